#include "VclTestHelpers.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "rtl/PropertyAccess.h"
#include "vcl/PageControl.h"
#include "vcl/VclClasses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <memory>

// A non-visual component of a form that refers to widgets and actions of the form by name.
class TTestLink : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QWidget* Control READ Control WRITE SetControl)
    Q_PROPERTY(QObject* Target READ Target WRITE SetTarget)
public:
    explicit TTestLink(QObject* AOwner = nullptr)
        : TComponent(AOwner) {}
    QWidget* Control() const { return FControl; }
    void SetControl(QWidget* Value) { FControl = Value; }
    QObject* Target() const { return FTarget; }
    void SetTarget(QObject* Value) { FTarget = Value; }

private:
    QWidget* FControl = nullptr;
    QObject* FTarget = nullptr;
};

namespace {

QJsonObject Json(const char* Text) {
    return QJsonDocument::fromJson(Text).object();
}

template <class T> T* Find(const QObject* Root, const char* Name) {
    return qobject_cast<T*>(FindOwnedComponent(Root, QLatin1String(Name)));
}

// The order form of an application, built in code: a page control inside a group box, widgets on
// its sheets, an action, a non-visual component referring to a widget on a sheet, and a help
// window of its own.
class OrderFormTest : public ::testing::Test {
protected:
    OrderFormTest() {
        RegisterVclClasses();
        RegisterComponentClass<TTestLink>();
        Form = std::make_unique<QDialog>();
        Form->setObjectName(QStringLiteral("frmOrders"));
        Form->setWindowTitle(QStringLiteral("Orders"));
        auto* Layout = new QVBoxLayout(Form.get());
        Group = Named(new QGroupBox(QStringLiteral("Order"), Form.get()), "gbOrder");
        auto* GroupLayout = new QVBoxLayout(Group);
        Pages = Named(new TPageControl(Group), "pcOrder");
        GroupLayout->addWidget(Pages);
        General = Named(new TTabSheet(Pages), "tsGeneral");
        General->SetCaption(QStringLiteral("General"));
        Customer = Named(new QLineEdit(QStringLiteral("ACME"), General), "edCustomer");
        Customer->setReadOnly(true);
        Customer->setClearButtonEnabled(true); // Qt adds a named internal action
        Paid = Named(new QCheckBox(QStringLiteral("Paid"), General), "cbPaid");
        Paid->setChecked(true);
        Rights = Named(new TTabSheet(Pages), "tsRights");
        Rights->SetCaption(QStringLiteral("Rights"));
        Rights->SetTabEnabled(false);
        Grant = Named(new QPushButton(QStringLiteral("Grant"), Rights), "btnGrant");
        Grant->setEnabled(false);
        Audit = Named(new TTabSheet(Pages), "tsAudit");
        Audit->SetCaption(QStringLiteral("Audit"));
        Audit->SetTabVisible(false);
        Ok = Named(new QPushButton(QStringLiteral("OK"), Form.get()), "btnOk");
        Ok->setDefault(true);
        Layout->addWidget(Group);
        Layout->addWidget(Ok);
        Save = Named(new QAction(QStringLiteral("&Save"), Form.get()), "actSave");
        Link = new TTestLink(Form.get());
        Link->SetName(QStringLiteral("lnkGrant"));
        Link->SetControl(Grant);
        Link->SetTarget(Save);
        Help = Named(new QDialog(Form.get()), "dlgHelp");
        Named(new QPushButton(QStringLiteral("?"), Help), "btnHelp");
    }

    std::unique_ptr<QDialog> Form;
    QGroupBox* Group;
    TPageControl* Pages;
    TTabSheet *General, *Rights, *Audit;
    QLineEdit* Customer;
    QCheckBox* Paid;
    QPushButton *Grant, *Ok;
    QAction* Save;
    TTestLink* Link;
    QDialog* Help;
};

TEST_F(OrderFormTest, FindsWidgetsOnTabSheetsButNotInsideAWindowOfItsOwn) {
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("edcustomer")), Customer);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("tsRights")), Rights);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("btnGrant")), Grant);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("dlgHelp")), Help);
    EXPECT_EQ(FindOwnedComponent(Form.get(), QStringLiteral("btnHelp")), nullptr);
}

TEST_F(OrderFormTest, PoliciesWriteBooleansByTheSystemsNames) {
    struct TCase {
        const char* Component;
        const char* Property;
        bool Value;
        std::function<bool()> Took;
    };
    const TCase Cases[] = {
        {"tsAudit", "TabVisible", true, [this] { return Pages->isTabVisible(2); }},
        {"tsRights", "TabEnabled", true, [this] { return Pages->isTabEnabled(1); }},
        {"tsGeneral", "TabVisible", false, [this] { return !Pages->isTabVisible(0); }},
        {"btnOk", "Enabled", false, [this] { return !Ok->isEnabled(); }},
        {"edCustomer", "ReadOnly", false, [this] { return !Customer->isReadOnly(); }},
        {"cbPaid", "Visible", false, [this] { return Paid->isHidden(); }},
        {"actSave", "Enabled", false, [this] { return !Save->isEnabled(); }},
        {"tsRights", "Enabled", false, [this] { return !Rights->isEnabled() && !Grant->isEnabled(); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Component) + "." + C.Property);
        QObject* Target = FindOwnedComponent(Form.get(), QLatin1String(C.Component));
        ASSERT_NE(Target, nullptr);
        EXPECT_TRUE(SetBoolProp(Target, QLatin1String(C.Property), C.Value));
        EXPECT_TRUE(C.Took());
    }
    EXPECT_FALSE(SetBoolProp(Ok, QStringLiteral("TabVisible"), false));
    EXPECT_FALSE(SetBoolProp(Ok, QStringLiteral("ReadOnly"), true));
}

// Only what the form set is written; sheets are the page control's components, in page order. Qt
// disables a page with its tab, so tsRights is disabled too.
const char* const OrderDocument = R"({
  "class": "QDialog", "name": "frmOrders", "properties": {"windowTitle": "Orders"},
  "components": [
    {"class": "QGroupBox", "name": "gbOrder", "properties": {"title": "Order"}, "components": [
      {"class": "TPageControl", "name": "pcOrder", "properties": {"ActivePageIndex": 0}, "components": [
        {"class": "TTabSheet", "name": "tsGeneral", "properties": {"Caption": "General"}, "components": [
          {"class": "QLineEdit", "name": "edCustomer",
           "properties": {"clearButtonEnabled": true, "readOnly": true, "text": "ACME"}},
          {"class": "QCheckBox", "name": "cbPaid", "properties": {"checked": true, "text": "Paid"}}]},
        {"class": "TTabSheet", "name": "tsRights",
         "properties": {"Caption": "Rights", "TabEnabled": false, "enabled": false}, "components": [
          {"class": "QPushButton", "name": "btnGrant", "properties": {"enabled": false, "text": "Grant"}}]},
        {"class": "TTabSheet", "name": "tsAudit", "properties": {"Caption": "Audit", "TabVisible": false}}]}]},
    {"class": "QPushButton", "name": "btnOk", "properties": {"default": true, "text": "OK"}},
    {"class": "QAction", "name": "actSave", "properties": {"text": "&Save"}},
    {"class": "TTestLink", "name": "lnkGrant", "properties": {"Control": "btnGrant", "Target": "actSave"}},
    {"class": "QDialog", "name": "dlgHelp", "components": [
      {"class": "QPushButton", "name": "btnHelp", "properties": {"text": "?"}}]}]
})";

TEST_F(OrderFormTest, TheFormsDocumentHoldsWhatWasSetAndReadsBackIntoAnEquivalentForm) {
    Form->show(); // a shown form reads "visible" true everywhere: none of it may be written
    const QJsonObject Document = WriteComponentJson(Form.get());
    EXPECT_EQ(Document, Json(OrderDocument));

    std::unique_ptr<QObject> Read(ReadComponentJson(Document));
    auto* Copy = qobject_cast<QDialog*>(Read.get());
    ASSERT_NE(Copy, nullptr);
    EXPECT_FALSE(Copy->isVisible());
    EXPECT_EQ(Copy->windowTitle(), QStringLiteral("Orders"));
    auto* CopyPages = Find<TPageControl>(Copy, "pcOrder");
    ASSERT_NE(CopyPages, nullptr);
    EXPECT_EQ(CopyPages->parent(), Find<QGroupBox>(Copy, "gbOrder"));
    ASSERT_EQ(CopyPages->PageCount(), 3);
    EXPECT_EQ(CopyPages->Pages(0)->objectName(), QStringLiteral("tsGeneral"));
    EXPECT_EQ(CopyPages->Pages(2)->objectName(), QStringLiteral("tsAudit"));
    EXPECT_EQ(CopyPages->tabText(1), QStringLiteral("Rights"));
    EXPECT_FALSE(CopyPages->isTabEnabled(1));
    EXPECT_FALSE(CopyPages->isTabVisible(2));
    EXPECT_EQ(CopyPages->ActivePage(), CopyPages->Pages(0));

    auto* CopyCustomer = Find<QLineEdit>(Copy, "edCustomer");
    ASSERT_NE(CopyCustomer, nullptr);
    EXPECT_EQ(CopyCustomer->parent(), CopyPages->Pages(0));
    EXPECT_EQ(CopyCustomer->text(), QStringLiteral("ACME"));
    EXPECT_TRUE(CopyCustomer->isReadOnly());
    EXPECT_TRUE(Find<QCheckBox>(Copy, "cbPaid")->isChecked());
    auto* CopyGrant = Find<QPushButton>(Copy, "btnGrant");
    ASSERT_NE(CopyGrant, nullptr);
    EXPECT_FALSE(CopyGrant->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(Copy, "btnOk")->isDefault());
    auto* CopySave = Find<QAction>(Copy, "actSave");
    ASSERT_NE(CopySave, nullptr);
    EXPECT_EQ(CopySave->text(), QStringLiteral("&Save"));

    auto* CopyLink = Find<TTestLink>(Copy, "lnkGrant");
    ASSERT_NE(CopyLink, nullptr);
    EXPECT_EQ(CopyLink->Control(), CopyGrant);
    EXPECT_EQ(CopyLink->Target(), CopySave);
    auto* CopyHelp = Find<QDialog>(Copy, "dlgHelp");
    ASSERT_NE(CopyHelp, nullptr);
    EXPECT_TRUE(CopyHelp->isWindow());
    EXPECT_NE(FindOwnedComponent(CopyHelp, QStringLiteral("btnHelp")), nullptr);

    EXPECT_EQ(WriteComponentJson(Copy), Document);
}

TEST_F(OrderFormTest, AWidgetsOwnHiddenAndEnabledSettingsAreWrittenNotTheEffectiveOnes) {
    Group->setEnabled(false); // Qt now reads every widget inside as disabled
    Paid->hide();
    Form->show();
    const QJsonObject Document = WriteComponentJson(Form.get());
    const QByteArray Text = QJsonDocument(Document).toJson();
    EXPECT_FALSE(Text.contains("\"visible\"")) << Text.toStdString();

    std::unique_ptr<QObject> Read(ReadComponentJson(Document));
    auto* CopyGroup = Find<QGroupBox>(Read.get(), "gbOrder");
    ASSERT_NE(CopyGroup, nullptr);
    EXPECT_FALSE(CopyGroup->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(Read.get(), "cbPaid")->isHidden());
    EXPECT_FALSE(Find<QLineEdit>(Read.get(), "edCustomer")->isHidden());
    EXPECT_EQ(WriteComponentJson(Read.get()), Document);
    CopyGroup->setEnabled(true);
    EXPECT_TRUE(Find<QLineEdit>(Read.get(), "edCustomer")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(Read.get(), "btnGrant")->isEnabled()); // disabled itself
}

// A main window: its menu bar, status bar and central widget, lists with items, a plain tab widget.
TEST(MainWindowDocumentTest, ContainersGetTheirChildrenBackInPlace) {
    RegisterVclClasses();
    QMainWindow Window;
    Window.setObjectName(QStringLiteral("frmMain"));
    QMenuBar* Bar = Named(Window.menuBar(), "mnuMain");
    QMenu* File = Named(Bar->addMenu(QStringLiteral("&File")), "mnuFile");
    QAction* Open = Named(File->addAction(QStringLiteral("&Open")), "actOpen");
    Open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    QStatusBar* Status = Named(Window.statusBar(), "sbMain");
    Status->addWidget(Named(new QLabel(QStringLiteral("Ready")), "lblState"));
    auto* Central = Named(new QWidget, "wCentral");
    Window.setCentralWidget(Central);
    auto* States = Named(new QComboBox(Central), "cbState");
    States->addItems({QStringLiteral("Open"), QStringLiteral("Closed")});
    States->setCurrentIndex(1);
    auto* Users = Named(new QListWidget(Central), "lbUsers");
    Users->addItems({QStringLiteral("ann"), QStringLiteral("bob")});
    Users->setCurrentRow(1);
    auto* Tabs = Named(new QTabWidget(Central), "tabs");
    auto* Page = Named(new QWidget, "pgOne");
    Page->setWindowTitle(QStringLiteral("One"));
    Tabs->addTab(Page, QStringLiteral("One"));

    const QJsonObject Document = WriteComponentJson(&Window);
    std::unique_ptr<QObject> Read(ReadComponentJson(Document));
    auto* Copy = qobject_cast<QMainWindow*>(Read.get());
    ASSERT_NE(Copy, nullptr);
    auto* CopyBar = Find<QMenuBar>(Copy, "mnuMain");
    ASSERT_NE(CopyBar, nullptr);
    EXPECT_EQ(Copy->menuBar(), CopyBar);
    auto* CopyFile = Find<QMenu>(Copy, "mnuFile");
    ASSERT_NE(CopyFile, nullptr);
    EXPECT_TRUE(CopyBar->actions().contains(CopyFile->menuAction()));
    EXPECT_EQ(CopyFile->title(), QStringLiteral("&File"));
    // A menu is a window of its own: its actions are found through it, not through the form.
    auto* CopyOpen = qobject_cast<QAction*>(FindOwnedComponent(CopyFile, QStringLiteral("actOpen")));
    ASSERT_NE(CopyOpen, nullptr);
    EXPECT_TRUE(CopyFile->actions().contains(CopyOpen));
    EXPECT_EQ(CopyOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(Copy->statusBar(), Find<QStatusBar>(Copy, "sbMain"));
    EXPECT_EQ(Find<QLabel>(Copy, "lblState")->parent(), Copy->statusBar());
    EXPECT_EQ(Copy->centralWidget(), Find<QWidget>(Copy, "wCentral"));
    auto* CopyStates = Find<QComboBox>(Copy, "cbState");
    ASSERT_NE(CopyStates, nullptr);
    EXPECT_EQ(CopyStates->count(), 2);
    EXPECT_EQ(CopyStates->currentText(), QStringLiteral("Closed"));
    EXPECT_EQ(Find<QListWidget>(Copy, "lbUsers")->currentItem()->text(), QStringLiteral("bob"));
    auto* CopyTabs = Find<QTabWidget>(Copy, "tabs");
    ASSERT_NE(CopyTabs, nullptr);
    ASSERT_EQ(CopyTabs->count(), 1);
    EXPECT_EQ(CopyTabs->widget(0)->objectName(), QStringLiteral("pgOne"));
    EXPECT_EQ(CopyTabs->tabText(0), QStringLiteral("One"));

    EXPECT_EQ(WriteComponentJson(Copy), Document);
}

TEST(FormDocumentErrorTest, WhatCannotBeReadIsNamed) {
    RegisterVclClasses();
    struct TCase {
        const char* Document;
        const char* Message;
    };
    const TCase Cases[] = {
        {R"({"class": "QDialog", "name": "frmA", "components": [
             {"class": "QSlider", "name": "sldVolume"}]})",
         R"(Unknown class "QSlider" at "sldVolume")"},
        {R"({"class": "QDialog", "name": "frmA", "components": [
             {"class": "QComboBox", "name": "cbState", "properties": {"Items": "Open"}}]})",
         R"(Invalid value for property "cbState.Items")"},
        {R"({"class": "QDialog", "name": "frmA", "components": [
             {"class": "QPushButton", "name": "btnOk", "properties": {"Hidden": 1}}]})",
         R"(Invalid value for property "btnOk.Hidden")"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Message);
        try {
            delete ReadComponentText(C.Document);
            ADD_FAILURE() << "no error";
        } catch (const EStreamError& E) {
            EXPECT_EQ(E.Message(), QLatin1String(C.Message));
        }
    }
}

// A form as an application builds it in code: captions and boxes without names around the named
// entries, a menu with an unnamed action and a separator, an editable combo box (whose line edit
// is Qt's own), and a main window whose bars and central widget Qt made without names.
struct TUnnamedForm {
    std::unique_ptr<QWidget> Form = std::make_unique<QWidget>();
    QLabel* Caption = new QLabel(QStringLiteral("Customer:"), Form.get());
    QGroupBox* Box = new QGroupBox(QStringLiteral("Order"), Form.get());
    QLabel* Amount = new QLabel(QStringLiteral("Amount:"), Box);
    QLineEdit* Customer = Named(new QLineEdit(Box), "edCustomer");
    QComboBox* State = Named(new QComboBox(Form.get()), "cbState");
    QMenu* Menu = Named(new QMenu(QStringLiteral("&File"), Form.get()), "mnuFile");

    TUnnamedForm() {
        Form->setObjectName(QStringLiteral("frmOrders"));
        State->setEditable(true);
        Menu->addAction(QStringLiteral("&Print"));
        Menu->addSeparator();
    }
};

TEST(UnnamedComponentTest, AFormReadsBackWithEveryComponentNamedOrNot) {
    RegisterVclClasses();
    TUnnamedForm Original;
    const QJsonObject Document = WriteComponentJson(Original.Form.get());
    std::unique_ptr<QObject> Read(ReadComponentJson(Document));
    auto* Form = qobject_cast<QWidget*>(Read.get());
    ASSERT_NE(Form, nullptr);

    const QList<QLabel*> Labels = Form->findChildren<QLabel*>();
    ASSERT_EQ(Labels.size(), 2);
    EXPECT_EQ(Labels.at(0)->text(), QStringLiteral("Customer:"));
    EXPECT_EQ(Labels.at(0)->parent(), Form);
    auto* Customer = Find<QLineEdit>(Form, "edCustomer");
    ASSERT_NE(Customer, nullptr);
    auto* Box = qobject_cast<QGroupBox*>(Customer->parent());
    ASSERT_NE(Box, nullptr);
    EXPECT_EQ(Box->title(), QStringLiteral("Order"));
    EXPECT_EQ(Labels.at(1)->parent(), Box);
    EXPECT_EQ(Labels.at(1)->text(), QStringLiteral("Amount:"));
    // Qt's own parts are not written: one line edit in the combo box, one action for the menu.
    EXPECT_EQ(Find<QComboBox>(Form, "cbState")->findChildren<QLineEdit*>().size(), 1);
    auto* Menu = Find<QMenu>(Form, "mnuFile");
    ASSERT_NE(Menu, nullptr);
    ASSERT_EQ(Menu->actions().size(), 2);
    EXPECT_EQ(Menu->actions().at(0)->text(), QStringLiteral("&Print"));
    EXPECT_TRUE(Menu->actions().at(1)->isSeparator());
    EXPECT_EQ(Menu->findChildren<QAction*>(Qt::FindDirectChildrenOnly).size(), 3);
    EXPECT_EQ(WriteComponentJson(Form), Document);

    // Read into a form built by the same code, the unnamed entries go into the unnamed widgets
    // of their class in turn, and nothing is added.
    Original.Amount->setText(QStringLiteral("Total:"));
    TUnnamedForm Built;
    const int Before = Built.Form->findChildren<QObject*>().size();
    ReadComponentInto(Built.Form.get(), WriteComponentJson(Original.Form.get()));
    EXPECT_EQ(Built.Form->findChildren<QObject*>().size(), Before);
    EXPECT_EQ(Built.Amount->text(), QStringLiteral("Total:"));
    EXPECT_EQ(Built.Menu->actions().size(), 2);

    QMainWindow Window;
    Window.setObjectName(QStringLiteral("frmMain"));
    Window.menuBar()->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("&Undo"));
    Window.statusBar()->addWidget(new QLabel(QStringLiteral("Ready")));
    Window.setCentralWidget(new QGroupBox(QStringLiteral("Main")));
    Named(new QPushButton(QStringLiteral("OK"), Window.centralWidget()), "btnOk");
    std::unique_ptr<QObject> ReadWindow(ReadComponentJson(WriteComponentJson(&Window)));
    auto* Copy = qobject_cast<QMainWindow*>(ReadWindow.get());
    ASSERT_NE(Copy, nullptr);
    auto* Central = qobject_cast<QGroupBox*>(Copy->centralWidget());
    ASSERT_NE(Central, nullptr);
    EXPECT_EQ(Find<QPushButton>(Copy, "btnOk")->parent(), Central);
    ASSERT_EQ(Copy->menuBar()->actions().size(), 1);
    QMenu* Edit = Copy->menuBar()->actions().at(0)->menu();
    ASSERT_NE(Edit, nullptr);
    EXPECT_EQ(Edit->title(), QStringLiteral("&Edit"));
    ASSERT_EQ(Edit->actions().size(), 1);
    EXPECT_EQ(Edit->actions().at(0)->text(), QStringLiteral("&Undo"));
    const QList<QLabel*> Status = Copy->statusBar()->findChildren<QLabel*>();
    ASSERT_EQ(Status.size(), 1);
    EXPECT_EQ(Status.at(0)->text(), QStringLiteral("Ready"));
    EXPECT_EQ(WriteComponentJson(Copy), WriteComponentJson(&Window));
}

// A page control placed on the very sheet that names it as its page control would make the sheet
// its own ancestor.
TEST(FormDocumentErrorTest, ASheetCannotBecomeAPageOfAControlOnItself) {
    RegisterVclClasses();
    const char* const Documents[] = {
        R"({"class": "QWidget", "name": "frmA", "components": [
             {"class": "TTabSheet", "name": "tsLoop", "properties": {"PageControl": "pcInner"},
              "components": [{"class": "TPageControl", "name": "pcInner"}]}]})",
        R"({"class": "QWidget", "name": "frmA", "components": [
             {"class": "TPageControl", "name": "pcOuter", "components": [
               {"class": "TTabSheet", "name": "tsLoop", "properties": {"PageControl": "pcInner"},
                "components": [{"class": "QGroupBox", "name": "gbInner", "components": [
                  {"class": "TPageControl", "name": "pcInner"}]}]}]}]})",
    };
    for (const char* Document : Documents) {
        try {
            delete ReadComponentText(Document);
            ADD_FAILURE() << "no error for " << Document;
        } catch (const EStreamError& E) {
            EXPECT_EQ(E.Message(),
                      QStringLiteral("Tab sheet \"tsLoop\" cannot be a page of \"pcInner\", which lies on "
                                     "it at \"tsLoop.PageControl\""));
        }
    }
    // In code the same call is refused, and the sheet stays where it was.
    TPageControl Outer;
    auto* Sheet = Named(new TTabSheet(&Outer), "tsLoop");
    auto* Inner = Named(new TPageControl(Sheet), "pcInner");
    EXPECT_THROW(Sheet->SetPageControl(Inner), EComponentError);
    EXPECT_EQ(Sheet->PageControl(), &Outer);
    EXPECT_EQ(Inner->PageCount(), 0);
}

} // namespace

#include "VclClasses_test.moc"
