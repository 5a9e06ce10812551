#include "vcl/VclClasses.h"

#include "rtl/JsonStream.h"
#include "vcl/PageControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QJsonArray>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include <type_traits>

namespace {

void Confine(const char* ClassName, const QStringList& Properties, QList<TStreamedValue> Values = {},
             TClassStreaming Streaming = {}) {
    Streaming.StoredProperties = Properties;
    Streaming.Values = std::move(Values);
    RegisterClassStreaming(QString::fromLatin1(ClassName), std::move(Streaming));
}

// Qt's stacked widgets show one page at a time and hide the others themselves.
bool IsStackPage(const QWidget* W) {
    return qobject_cast<const QStackedWidget*>(W->parentWidget()) != nullptr;
}

// The widget's own enabled setting, not the effective one that a disabled parent lowers.
TStreamedValue EnabledValue() {
    return {QStringLiteral("enabled"),
            [](const QObject* O) -> QJsonValue {
                return !static_cast<const QWidget*>(O)->testAttribute(Qt::WA_ForceDisabled);
            },
            [](QObject* O, const QJsonValue& J) {
                if (!J.isBool()) return false;
                static_cast<QWidget*>(O)->setEnabled(J.toBool());
                return true;
            }};
}

TStreamedValue HiddenValue() {
    return {QStringLiteral("Hidden"),
            [](const QObject* O) -> QJsonValue {
                const auto* W = static_cast<const QWidget*>(O);
                return !W->isWindow() && !IsStackPage(W) && W->isHidden();
            },
            [](QObject* O, const QJsonValue& J) {
                if (!J.isBool()) return false;
                auto* W = static_cast<QWidget*>(O);
                if (!W->isWindow() && !IsStackPage(W)) W->setHidden(J.toBool());
                return true;
            }};
}

bool ToStrings(const QJsonValue& J, QStringList& Strings) {
    if (!J.isArray()) return false;
    for (const QJsonValue& E : J.toArray()) {
        if (!E.isString()) return false;
        Strings.append(E.toString());
    }
    return true;
}

template <class TList> TStreamedValue ItemsValue() {
    return {QStringLiteral("Items"),
            [](const QObject* O) -> QJsonValue {
                const auto* L = static_cast<const TList*>(O);
                QJsonArray Texts;
                for (int I = 0; I < L->count(); ++I) {
                    if constexpr (std::is_same_v<TList, QComboBox>)
                        Texts.append(L->itemText(I));
                    else
                        Texts.append(L->item(I)->text());
                }
                return Texts;
            },
            [](QObject* O, const QJsonValue& J) {
                QStringList Texts;
                if (!ToStrings(J, Texts)) return false;
                auto* L = static_cast<TList*>(O);
                L->clear();
                L->addItems(Texts);
                return true;
            }};
}

TStreamedValue ShortcutValue() {
    return {QStringLiteral("Shortcut"),
            [](const QObject* O) -> QJsonValue {
                return static_cast<const QAction*>(O)->shortcut().toString(QKeySequence::PortableText);
            },
            [](QObject* O, const QJsonValue& J) {
                if (!J.isString()) return false;
                const QKeySequence Keys = QKeySequence::fromString(J.toString(), QKeySequence::PortableText);
                if (Keys.isEmpty() != J.toString().isEmpty()) return false;
                static_cast<QAction*>(O)->setShortcut(Keys);
                return true;
            }};
}

TStreamedValue SeparatorValue() {
    return {QStringLiteral("Separator"),
            [](const QObject* O) -> QJsonValue { return static_cast<const QAction*>(O)->isSeparator(); },
            [](QObject* O, const QJsonValue& J) {
                if (!J.isBool()) return false;
                static_cast<QAction*>(O)->setSeparator(J.toBool());
                return true;
            }};
}

// A control whose unnamed children are its own internals (a spin box's line edit, a combo box's).
TClassStreaming Control() {
    TClassStreaming S;
    S.UnnamedChildren = false;
    return S;
}

bool IsPlainWidget(const QObject* Child) {
    return Child->isWidgetType() && !static_cast<const QWidget*>(Child)->isWindow();
}

TClassStreaming TabWidgetChildren() {
    TClassStreaming S;
    // The pages sit in the internal page stack; other components owned by the control come after.
    S.Children = [](const QObject* O) {
        const auto* Tabs = static_cast<const QTabWidget*>(O);
        QObjectList Result;
        for (int I = 0; I < Tabs->count(); ++I)
            Result.append(Tabs->widget(I));
        for (QObject* Child : Tabs->children())
            if (!Child->isWidgetType()) Result.append(Child);
        return Result;
    };
    // A TTabSheet has made itself a page already.
    S.Adopt = [](QObject* Container, QObject* Child) {
        auto* Tabs = static_cast<QTabWidget*>(Container);
        if (!IsPlainWidget(Child)) return;
        auto* Page = static_cast<QWidget*>(Child);
        if (Tabs->indexOf(Page) < 0) Tabs->addTab(Page, Page->windowTitle());
    };
    return S;
}

TClassStreaming MainWindowChildren() {
    TClassStreaming S;
    S.Adopt = [](QObject* Container, QObject* Child) {
        auto* Window = static_cast<QMainWindow*>(Container);
        if (auto* Bar = qobject_cast<QMenuBar*>(Child))
            Window->setMenuBar(Bar);
        else if (auto* Status = qobject_cast<QStatusBar*>(Child))
            Window->setStatusBar(Status);
        else if (IsPlainWidget(Child) && !Window->centralWidget())
            Window->setCentralWidget(static_cast<QWidget*>(Child));
    };
    return S;
}

// A menu bar or a menu: its menus and the actions it owns.
template <class TMenuHolder> TClassStreaming MenuChildren() {
    TClassStreaming S;
    // A menu's own action, the one that shows it inside another menu, is Qt's.
    if constexpr (std::is_same_v<TMenuHolder, QMenu>)
        S.Children = [](const QObject* O) {
            const auto* Menu = static_cast<const QMenu*>(O);
            QObjectList Result = Menu->children();
            Result.removeAll(Menu->menuAction());
            return Result;
        };
    S.Adopt = [](QObject* Container, QObject* Child) {
        auto* Holder = static_cast<TMenuHolder*>(Container);
        if (auto* Menu = qobject_cast<QMenu*>(Child))
            Holder->addMenu(Menu);
        else if (auto* Action = qobject_cast<QAction*>(Child))
            Holder->addAction(Action);
    };
    return S;
}

TClassStreaming StatusBarChildren() {
    TClassStreaming S;
    S.Adopt = [](QObject* Container, QObject* Child) {
        if (IsPlainWidget(Child))
            static_cast<QStatusBar*>(Container)->addWidget(static_cast<QWidget*>(Child));
    };
    return S;
}

void RegisterStreaming() {
    TClassStreaming Container;
    Container.UnnamedChildren = true; // a form's or a group box's captions need no names
    Confine("QWidget",
            {"windowTitle", "toolTip", "statusTip", "whatsThis", "accessibleName", "accessibleDescription",
             "styleSheet"},
            {EnabledValue(), HiddenValue()}, Container);
    Confine("QFrame", {"frameShape", "frameShadow", "lineWidth", "midLineWidth"});
    Confine("QDialog", {"sizeGripEnabled", "modal"});
    Confine("QMainWindow", {"toolButtonStyle", "documentMode"}, {}, MainWindowChildren());
    Confine("QGroupBox", {"title", "alignment", "flat", "checkable", "checked"});
    Confine("QLabel",
            {"text", "textFormat", "scaledContents", "alignment", "wordWrap", "margin", "indent",
             "openExternalLinks", "textInteractionFlags"},
            {}, Control());
    Confine("QAbstractButton", {"text", "checkable", "checked", "autoRepeat", "autoExclusive"}, {},
            Control());
    Confine("QPushButton", {"default", "flat"});
    Confine("QToolButton", {"popupMode", "toolButtonStyle", "autoRaise", "arrowType"});
    Confine("QCheckBox", {"tristate"});
    Confine("QLineEdit",
            {"inputMask", "text", "maxLength", "frame", "echoMode", "alignment", "dragEnabled", "readOnly",
             "placeholderText", "clearButtonEnabled"},
            {}, Control());
    Confine("QAbstractScrollArea", {"verticalScrollBarPolicy", "horizontalScrollBarPolicy"}, {}, Control());
    Confine("QPlainTextEdit", {"tabChangesFocus", "lineWrapMode", "readOnly", "plainText",
                               "maximumBlockCount", "placeholderText"});
    Confine("QTextEdit",
            {"tabChangesFocus", "lineWrapMode", "readOnly", "html", "acceptRichText", "placeholderText"});
    Confine("QComboBox",
            {"editable", "currentIndex", "maxVisibleItems", "maxCount", "insertPolicy", "placeholderText",
             "duplicatesEnabled", "frame"},
            {ItemsValue<QComboBox>()}, Control());
    Confine("QAbstractSpinBox",
            {"wrapping", "frame", "alignment", "readOnly", "buttonSymbols", "specialValueText"}, {},
            Control());
    Confine("QSpinBox",
            {"suffix", "prefix", "minimum", "maximum", "singleStep", "value", "displayIntegerBase"});
    Confine("QAbstractItemView",
            {"editTriggers", "alternatingRowColors", "selectionMode", "selectionBehavior"});
    Confine("QListView", {"viewMode", "wordWrap"});
    Confine("QListWidget", {"currentRow", "sortingEnabled"}, {ItemsValue<QListWidget>()});
    Confine("QTabWidget",
            {"tabPosition", "tabShape", "elideMode", "usesScrollButtons", "documentMode", "tabsClosable",
             "movable", "tabBarAutoHide"},
            {}, TabWidgetChildren());
    Confine("QMenuBar", {"defaultUp"}, {}, MenuChildren<QMenuBar>());
    Confine("QMenu", {"tearOffEnabled", "title", "separatorsCollapsible", "toolTipsVisible"}, {},
            MenuChildren<QMenu>());
    Confine("QAction",
            {"checkable", "checked", "enabled", "text", "statusTip", "whatsThis", "shortcutContext",
             "autoRepeat", "visible", "menuRole"},
            {ShortcutValue(), SeparatorValue()});
    Confine("QStatusBar", {"sizeGripEnabled"}, {}, StatusBarChildren());
}

void RegisterClasses() {
    RegisterComponentClass<QWidget>();
    RegisterComponentClass<QDialog>();
    RegisterComponentClass<QMainWindow>();
    RegisterComponentClass<QFrame>();
    RegisterComponentClass<QGroupBox>();
    RegisterComponentClass<QLabel>();
    RegisterComponentClass<QPushButton>();
    RegisterComponentClass<QToolButton>();
    RegisterComponentClass<QCheckBox>();
    RegisterComponentClass<QRadioButton>();
    RegisterComponentClass<QLineEdit>();
    RegisterComponentClass<QPlainTextEdit>();
    RegisterComponentClass<QTextEdit>();
    RegisterComponentClass<QComboBox>();
    RegisterComponentClass<QSpinBox>();
    RegisterComponentClass<QListWidget>();
    RegisterComponentClass<QTabWidget>();
    RegisterComponentClass<QMenuBar>();
    RegisterComponentClass<QMenu>();
    RegisterComponentClass<QAction>();
    RegisterComponentClass<QStatusBar>();
    RegisterComponentClass<TPageControl>();
    RegisterComponentClass<TTabSheet>();
}

} // namespace

void RegisterVclClasses() {
    static const bool Registered = [] {
        RegisterStreaming();
        RegisterClasses();
        return true;
    }();
    (void)Registered;
}
