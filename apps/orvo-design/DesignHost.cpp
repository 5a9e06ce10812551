#include "DesignHost.h"

#include "OrvoCommands.h"
#include "OrvoDataModule.h"
#include "OrvoUiForm.h"
#include "USecCoreReg.h"
#include "uIWSecuReg.h"

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "ide/Palette.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "vcl/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

const QString SDataAccessPage = QStringLiteral("Data Access");
const QString SAskSave = QStringLiteral("Save the changes to %1?");
const QString STitle = QStringLiteral("%1[*] - Orvo Design");
const QString SUiNotSaved =
    QStringLiteral("%1 is a Qt Designer form: edit it in Qt Designer; its policies are "
                   "kept in the permission table");
const QString SUsage = QStringLiteral("usage: orvo-design DOCUMENT.json | FORM.ui\n");

constexpr int ObjectRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;

QObject* ObjectOf(const QTreeWidgetItem* Item) {
    return Item ? Item->data(0, ObjectRole).value<QObject*>() : nullptr;
}

} // namespace

void TDesignHost::RegisterAll() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        RegisterOrvoFormClasses();
        // The host's own platform components, so a data module can be built from the palette.
        RegisterComponents(SDataAccessPage, {PaletteClass<TSqlConnection>(), PaletteClass<TSqlTable>(),
                                             PaletteClass<TMemTable>(), PaletteClass<TDataSource>()});
        USecCoreReg::Register();
        UIWSecuReg::Register();
    });
}

TDesignHost::TDesignHost() {
    setObjectName(QStringLiteral("DesignHost"));
    FPalette = new QTabWidget;
    FPalette->setObjectName(QStringLiteral("Palette"));
    FPalette->setDocumentMode(true);
    FComponents = new QTreeWidget;
    FComponents->setObjectName(QStringLiteral("Components"));
    FComponents->setHeaderLabels({QStringLiteral("Component"), QStringLiteral("Class")});
    FComponents->setRootIsDecorated(false);
    FComponents->setContextMenuPolicy(Qt::CustomContextMenu);
    FInspector = new QTreeWidget;
    FInspector->setObjectName(QStringLiteral("Inspector"));
    FInspector->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    FInspector->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    auto* Split = new QSplitter;
    Split->addWidget(FComponents);
    Split->addWidget(FInspector);
    Split->setStretchFactor(1, 2);
    auto* Central = new QWidget;
    auto* Layout = new QVBoxLayout(Central);
    Layout->addWidget(FPalette);
    Layout->addWidget(Split, 1);
    setCentralWidget(Central);

    QMenu* File = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* SaveAction =
        File->addAction(QStringLiteral("&Save"), this, [this] { RunGuarded([this] { Save(); }); });
    SaveAction->setObjectName(QStringLiteral("actSave"));
    SaveAction->setShortcut(QKeySequence::Save);
    File->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, &QWidget::close);

    connect(FComponents, &QTreeWidget::itemSelectionChanged, this, [this] {
        FSelection.clear();
        for (QTreeWidgetItem* Item : FComponents->selectedItems())
            FSelection.append(ObjectOf(Item));
        Later(&TDesignHost::RefreshInspector);
    });
    connect(FComponents, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) {
        if (QObject* C = ObjectOf(Item)) RunGuarded([&] { GetComponentEditor(C, this)->Edit(); });
    });
    connect(FComponents, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (QObject* C = ObjectOf(FComponents->itemAt(At)))
            VerbMenu(C)->popup(FComponents->viewport()->mapToGlobal(At));
    });
    BuildPalette();
    resize(900, 640);
    UpdateTitle();
}

TDesignHost::~TDesignHost() {
    // The rows' editors refer to the root's objects: they go first.
    FInspector->clear();
    FEditors.clear();
}

void TDesignHost::BuildPalette() {
    for (const QString& Page : PalettePages()) {
        auto* Bar = new QToolBar;
        Bar->setObjectName(Page);
        Bar->setIconSize({24, 24});
        for (const QMetaObject* Class : PaletteClasses(Page)) {
            const QString Name = QString::fromLatin1(Class->className());
            const QImage Bitmap = PaletteBitmap(Class);
            QAction* Add = Bar->addAction(Name);
            Add->setObjectName(Name);
            Add->setToolTip(Name);
            if (!Bitmap.isNull()) {
                // The bitmaps' clear colour is magenta: it shows the palette behind them.
                QImage Image = Bitmap.convertToFormat(QImage::Format_ARGB32);
                for (int Y = 0; Y < Image.height(); ++Y)
                    for (int X = 0; X < Image.width(); ++X)
                        if (Image.pixel(X, Y) == qRgb(255, 0, 255)) Image.setPixel(X, Y, qRgba(0, 0, 0, 0));
                Add->setIcon(QIcon(QPixmap::fromImage(Image)));
            }
            connect(Add, &QAction::triggered, this,
                    [this, Class] { RunGuarded([&] { CreateComponent(Class); }); });
        }
        FPalette->addTab(Bar, Page);
    }
}

void TDesignHost::Open(const QString& FileName) {
    std::unique_ptr<QObject> Root =
        OrvoUiForm::IsUiFile(FileName)
            ? std::unique_ptr<QObject>(OrvoUiForm::Load(FileName))
            : std::unique_ptr<QObject>(LoadComponentFromFile(FileName, nullptr, true));
    FInspector->clear();
    FEditors.clear();
    FSelection.clear();
    FRoot = std::move(Root);
    FFileName = FileName;
    FModified = false;
    RefreshComponents();
    RefreshInspector();
    UpdateTitle();
}

void TDesignHost::Save() {
    if (!FRoot) return;
    if (OrvoUiForm::IsUiFile(FFileName)) throw EStreamError(SUiNotSaved.arg(QFileInfo(FFileName).fileName()));
    SaveComponentToFile(FRoot.get(), FFileName);
    FModified = false;
    UpdateTitle();
}

QList<QObject*> TDesignHost::GetSelections() const {
    QList<QObject*> Result;
    for (const QPointer<QObject>& O : FSelection)
        if (O) Result.append(O);
    return Result;
}

void TDesignHost::SetSelections(const QList<QObject*>& Objects) {
    FSelection.clear();
    for (QObject* O : Objects)
        FSelection.append(O);
    Later(&TDesignHost::RefreshComponents);
}

void TDesignHost::Modified() {
    FModified = true;
    UpdateTitle();
    Later(&TDesignHost::RefreshComponents);
}

// Refreshes run after the handler that asked for them: the rows and editors they replace may be
// the ones running it.
void TDesignHost::Later(void (TDesignHost::*Refresh)()) {
    QTimer::singleShot(0, this, Refresh);
}

void TDesignHost::RefreshComponents() {
    const QList<QObject*> Selected = GetSelections();
    const QSignalBlocker Block(FComponents);
    FComponents->clear();
    if (!FRoot) return;
    QList<QObject*> Objects{FRoot.get()};
    Objects += OwnedComponents(FRoot.get());
    for (QObject* O : Objects) {
        auto* Item = new QTreeWidgetItem(
            FComponents, {O->objectName(), QString::fromLatin1(O->metaObject()->className())});
        Item->setData(0, ObjectRole, QVariant::fromValue(O));
        Item->setSelected(Selected.contains(O));
    }
    RefreshInspector();
}

void TDesignHost::RefreshInspector() {
    FInspector->clear();
    FEditors.clear();
    const QList<QObject*> Selected = GetSelections();
    if (Selected.isEmpty()) return;
    AddPropertyRows(nullptr, GetComponentProperties(this, Selected), QString());
}

void TDesignHost::AddPropertyRows(QTreeWidgetItem* Parent, TPropertyEditors Editors, const QString& Path) {
    for (std::unique_ptr<TPropertyEditor>& Editor : Editors) {
        const QString Name = Editor->GetName();
        auto* Item = Parent ? new QTreeWidgetItem(Parent, {Name}) : new QTreeWidgetItem(FInspector, {Name});
        Item->setData(0, PathRole, Path + Name);
        TPropertyEditor* E = Editor.get();
        FEditors.push_back(std::move(Editor));
        if (E->GetAttributes().testFlag(paSubProperties))
            AddPropertyRows(Item, E->GetProperties(), Path + Name + QLatin1Char('.'));
        FInspector->setItemWidget(Item, 1, ValueWidget(E));
    }
}

QWidget* TDesignHost::ValueWidget(TPropertyEditor* E) {
    const TPropertyAttributes A = E->GetAttributes();
    const QString Text = E->AllEqual() ? E->GetValue() : QString();
    const auto Commit = [this, E](const QString& Value) {
        if (Value == E->GetValue()) return;
        RunGuarded([&] { E->SetValue(Value); });
        Later(&TDesignHost::RefreshInspector);
    };
    QWidget* Value;
    if (A.testFlag(paValueList)) {
        auto* Box = new QComboBox;
        Box->setEditable(!A.testFlag(paReadOnlyText));
        Box->addItems(E->ValueList());
        Box->setCurrentText(Text);
        connect(Box, &QComboBox::textActivated, this, Commit);
        if (Box->lineEdit())
            connect(Box->lineEdit(), &QLineEdit::editingFinished, this,
                    [Box, Commit] { Commit(Box->currentText()); });
        Value = Box;
    } else {
        auto* Line = new QLineEdit(Text);
        Line->setReadOnly(A.testFlag(paReadOnlyText) || A.testFlag(paSubProperties) || A.testFlag(paDialog));
        if (!Line->isReadOnly())
            connect(Line, &QLineEdit::editingFinished, this, [Line, Commit] { Commit(Line->text()); });
        Value = Line;
    }
    if (!A.testFlag(paDialog)) return Value;
    auto* Row = new QWidget;
    auto* Layout = new QHBoxLayout(Row);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(Value, 1);
    auto* Ellipsis = new QToolButton;
    Ellipsis->setObjectName(QStringLiteral("Ellipsis"));
    Ellipsis->setText(QStringLiteral("..."));
    Layout->addWidget(Ellipsis);
    connect(Ellipsis, &QToolButton::clicked, this, [this, E] {
        RunGuarded([&] { E->Edit(); });
        Later(&TDesignHost::RefreshInspector);
    });
    return Row;
}

QMenu* TDesignHost::VerbMenu(QObject* Component) {
    FVerbMenu = std::make_unique<QMenu>();
    std::shared_ptr<TComponentEditor> Editor = GetComponentEditor(Component, this);
    for (int I = 0; I < Editor->GetVerbCount(); ++I) {
        QAction* Verb = FVerbMenu->addAction(Editor->GetVerb(I));
        connect(Verb, &QAction::triggered, this,
                [Editor, I] { RunGuarded([&] { Editor->ExecuteVerb(I); }); });
    }
    return FVerbMenu.get();
}

QTreeWidgetItem* TDesignHost::InspectorRow(const QString& Path) const {
    for (QTreeWidgetItemIterator It(FInspector); *It; ++It)
        if ((*It)->data(0, PathRole).toString() == Path) return *It;
    return nullptr;
}

void TDesignHost::UpdateTitle() {
    setWindowTitle(
        STitle.arg(FFileName.isEmpty() ? QStringLiteral("(none)") : QFileInfo(FFileName).fileName()));
    setWindowModified(FModified);
}

void TDesignHost::closeEvent(QCloseEvent* Event) {
    if (!FModified) {
        Event->accept();
        return;
    }
    const TModalResult Answer =
        MessageDlg(SAskSave.arg(QFileInfo(FFileName).fileName()), mtConfirmation, mbYes | mbNo | mbCancel);
    if (Answer == mrYes) RunGuarded([this] { Save(); });
    if (Answer == mrNo || (Answer == mrYes && !FModified))
        Event->accept();
    else
        Event->ignore();
}

int RunDesignHost(int argc, char** argv) {
    QApplication App(argc, argv);
    QStringList Arguments = App.arguments();
    Arguments.removeFirst();
    if (!Arguments.isEmpty() && Arguments.first() == QLatin1String("design")) Arguments.removeFirst();
    if (Arguments.size() != 1) {
        std::fputs(SUsage.toLocal8Bit().constData(), stderr);
        return 3;
    }
    TDesignHost::RegisterAll();
    TDesignHost Host;
    try {
        Host.Open(Arguments.first());
    } catch (const std::exception& E) {
        std::fprintf(stderr, "orvo-design: %s\n", E.what());
        return 4;
    }
    Host.show();
    return App.exec();
}
