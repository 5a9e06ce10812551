#include "DesignerFixture.h"
#include "SecurityFixture.h"

#include "uBindary.h"
#include "uSecControl.h"

#include "rtl/Exception.h"
#include "support/NameRuleCases.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

using FormPolicyDesign::AddComponents;
using FormPolicyDesign::AddPolicies;
using FormPolicyDesign::AddToList;
using FormPolicyDesign::GetClassImage;
using FormPolicyDesign::SavePolicies;
using ::testing::ElementsAre;

namespace {

QStringList Texts(const QMenu* Menu) {
    QStringList Result;
    for (const QAction* A : Menu->actions())
        Result.append(A->isSeparator() ? QStringLiteral("-") : A->text());
    return Result;
}

// The texts of the visible entries of a menu.
QStringList VisibleTexts(const QMenu* Menu) {
    QStringList Result;
    for (const QAction* A : Menu->actions())
        if (A->isVisible()) Result.append(A->isSeparator() ? QStringLiteral("-") : A->text());
    return Result;
}

// Counts the key presses that reach a widget, other than Ctrl itself.
class TKeyCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* E) override {
        // QTest presses the modifier keys first; those pass on.
        if (E->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(E)->key() != Qt::Key_Control) ++Count;
        return false;
    }
};

// The designer on the designed form with three policies, one of them without items.
class DesignerForm : public ::testing::Test {
protected:
    void SetUp() override {
        D.Add("Orders.Edit", paReadOnly, {"edName", "cbPaid", "gone"});
        D.Add("Orders.Delete", paHide, {"btnDelete", "btnInPopup"});
        D.Add("Empty", paCustom, {});
    }
    void Fill() {
        AddComponents(W.Form.get(), D.Form.get());
        AddPolicies(W.Form.get(), D.Form.get(), D.Policy->GetPolicies());
    }
    void ShowFilled() {
        Fill();
        W.Show();
    }
    TTreeView* Policies() { return W.Form->tvPolicies; }
    TTreeView* Components() { return W.Form->tvComponents; }
    QToolButton* Down() {
        for (QToolButton* B : TypeButtons())
            if (B->isChecked()) return B;
        return nullptr;
    }
    QList<QToolButton*> TypeButtons() {
        return {W.Form->ToolButton2, W.Form->ToolButton3, W.Form->ToolButton4, W.Form->ToolButton7};
    }

    TDesignedForm D;
    TDesigner W;
};

TEST_F(DesignerForm, HasTheWrittenTextsHintsAndMenus) {
    TfrmFormPolicy* F = W.Form.get();
    EXPECT_EQ(F->windowTitle(), "Form Policy");
    const QList<QPair<QWidget*, QString>> Hints{
        {F->btnAddItem, "Add Policy (Ctrl+P)"},
        {F->btnRemoveItem, "Delete Policy (Ctrl+Del)"},
        {F->ToolButton2, "Set policy type as enable/disable"},
        {F->ToolButton3, "Set policy type as show/hide"},
        {F->ToolButton4, "Set policy type as custom action"},
        {F->ToolButton7, "Set policy type as readonly"},
        {F->btnAdd, "Add component (Ctrl+A)"},
    };
    for (const auto& [Widget, Hint] : Hints)
        EXPECT_EQ(Widget->toolTip(), Hint) << Widget->objectName().toStdString();
    EXPECT_EQ(F->lblPolicies->text(), " Policies:");
    EXPECT_EQ(F->lblComponents->text(), " Components:");
    EXPECT_EQ(F->lblHint->text(), "Right-click to toggle between \nEnable/Disable and Show/Hide");
    EXPECT_EQ(F->btnOK->text(), "OK");
    EXPECT_TRUE(F->btnOK->Default());
    EXPECT_EQ(F->btnOK->ModalResult(), mrOk);
    EXPECT_EQ(F->btnCancel->text(), "Cancel");
    EXPECT_TRUE(F->btnCancel->Cancel());
    EXPECT_EQ(F->btnCancel->ModalResult(), mrCancel);
    EXPECT_THAT(Texts(F->PopupMenu1),
                ElementsAre("&Enable/Disable", "&Show/Hide", "&Read-only", "&Custom action", "-", "Delete",
                            "-", "Expand all", "Collaps all"));
    EXPECT_THAT(Texts(F->PopupMenu2), ElementsAre("Expand all", "Collaps all"));
    // The tool bar: the two commands, the separator, then the four grouped type buttons.
    QStringList Bar;
    for (QAction* A : F->ToolBar1->actions())
        Bar.append(A->isSeparator() ? QStringLiteral("-") : F->ToolBar1->widgetForAction(A)->objectName());
    EXPECT_THAT(Bar, ElementsAre("btnAddItem", "btnRemoveItem", "-", "ToolButton2", "ToolButton3",
                                 "ToolButton4", "ToolButton7"));
    for (QToolButton* B : TypeButtons()) {
        EXPECT_FALSE(B->isEnabled()) << "disabled until a policy-tree node is selected";
        EXPECT_FALSE(B->isChecked());
    }
    EXPECT_TRUE(F->KeyPreview());
    EXPECT_TRUE(F->tvComponents->ReadOnly());
    EXPECT_EQ(F->tvComponents->DragMode(), dmAutomatic);
    EXPECT_FALSE(F->tvPolicies->HideSelection());
    EXPECT_EQ(F->FormPolicy(), nullptr);
    EXPECT_EQ(F->FormName(), "");
    // Every index the trees and buttons use has its image.
    for (const auto& [List, Count] :
         {std::pair{F->ilToolbar, 8}, {F->ilPolicies, 5}, {F->ilComponents, 10}}) {
        ASSERT_EQ(List->Count(), Count) << List->objectName().toStdString();
        for (int I = 0; I < Count; ++I)
            EXPECT_FALSE(List->Icon(I).isNull()) << List->objectName().toStdString() << ' ' << I;
    }
}

TEST_F(DesignerForm, LaysOutTheRegionsWithoutClippingTexts) {
    W.Show();
    TfrmFormPolicy* F = W.Form.get();
    EXPECT_EQ(F->size(), QSize(351, 265));
    EXPECT_EQ(F->ToolBar1->height(), 30);
    EXPECT_EQ(F->pnlBottom->height(), 33);
    EXPECT_EQ(F->pnlPolicies->width(), 145);
    EXPECT_EQ(F->Splitter1->handleWidth(), 5);
    EXPECT_EQ(F->pnlAdd->width(), 27);
    for (QWidget* L : std::initializer_list<QWidget*>{F->lblHint, F->lblPolicies, F->lblComponents}) {
        EXPECT_GE(L->width(), L->sizeHint().width()) << L->objectName().toStdString();
        EXPECT_GE(L->height(), L->sizeHint().height()) << L->objectName().toStdString();
    }
    for (TButton* B : {F->btnOK, F->btnCancel})
        EXPECT_GE(B->width(), B->fontMetrics().horizontalAdvance(B->text()) + 16) << B->text().toStdString();
}

TEST_F(DesignerForm, OffersTheSecurableComponentsByClassInTextOrder) {
    AddComponents(W.Form.get(), D.Form.get());
    // Not offered: the form policy (no Enabled, Visible or TabVisible), a widget inside another
    // window (the window itself is the form's), an unnamed widget, and the parts Qt makes inside
    // the page control, with their children.
    EXPECT_THAT(W.Images(Components()),
                ElementsAre("QAction:6", "QAction/actExport:0", "QCheckBox:4", "QCheckBox/cbPaid:0",
                            "QGroupBox:9", "QGroupBox/gbOrder:0", "QLabel:1", "QLabel/lbNote:0",
                            "QLineEdit:2", "QLineEdit/edName:0", "QPushButton:3", "QPushButton/btnDelete:0",
                            "QPushButton/btnSave:0", "QWidget:9", "QWidget/Popup:0", "TPageControl:9",
                            "TPageControl/pcDetails:0", "TTabSheet:9", "TTabSheet/tsAudit:0", "TzorProxy:9",
                            "TzorProxy/Proxy:0"));
    EXPECT_EQ(Components()->Selected(), Components()->topLevelItem(0));
    for (int I = 0; I < Components()->topLevelItemCount(); ++I)
        EXPECT_TRUE(Components()->topLevelItem(I)->isExpanded());
}

TEST_F(DesignerForm, AddToListKeepsOneNodePerExactClassNameInTextOrder) {
    AddToList(W.Form.get(), "btnb", "QPushButton");
    AddToList(W.Form.get(), "BtnA", "QPushButton");
    AddToList(W.Form.get(), "btnC", "QPushButton");
    AddToList(W.Form.get(), "other", "qpushbutton"); // another class node: the comparison is exact
    AddToList(W.Form.get(), "", "QPushButton");
    AddToList(W.Form.get(), "edA", "");
    AddToList(W.Form.get(), "edA", "AEdit");
    EXPECT_THAT(W.Lines(Components()),
                ElementsAre("AEdit", "AEdit/edA", "QPushButton", "QPushButton/BtnA", "QPushButton/btnb",
                            "QPushButton/btnC", "qpushbutton", "qpushbutton/other"));
    EXPECT_EQ(TTreeView::ImageIndex(W.Node(Components(), "qpushbutton")), 3);
}

TEST(GetClassImage, MapsTheClassTableIgnoringLetterCase) {
    const QList<QPair<QString, int>> Cases{
        {"TLabel", 1},    {"tlabel", 1},       {"TDBText", 1},        {"QLabel", 1},
        {"TEdit", 2},     {"TDBEdit", 2},      {"QLineEdit", 2},      {"TButton", 3},
        {"TBitBtn", 3},   {"QPushButton", 3},  {"TCheckBox", 4},      {"TDBCheckBox", 4},
        {"QCheckBox", 4}, {"TRadioButton", 5}, {"QRadioButton", 5},   {"TMenuItem", 6},
        {"QAction", 6},   {"TListBox", 7},     {"TDBListBox", 7},     {"QListWidget", 7},
        {"TMemo", 8},     {"TDBMemo", 8},      {"QPlainTextEdit", 8}, {"QTextEdit", 8},
        {"TIWLabel", 9},  {"TTabSheet", 9},    {"TSpeedButton", 9},   {"", 9},
        {"TLabel2", 9},
    };
    for (const auto& [Class, Index] : Cases)
        EXPECT_EQ(GetClassImage(Class), Index) << Class.toStdString();
}

TEST_F(DesignerForm, ListsThePoliciesWithTheComponentsTheFormOwns) {
    AddPolicies(W.Form.get(), D.Form.get(), D.Policy->GetPolicies());
    // "gone" names nothing and btnInPopup belongs to another window: both are left out.
    EXPECT_THAT(W.Images(Policies()),
                ElementsAre("Orders.Edit:3", "Orders.Edit/edName:4", "Orders.Edit/cbPaid:4",
                            "Orders.Delete:1", "Orders.Delete/btnDelete:4", "Empty:2"));
    EXPECT_TRUE(W.Node(Policies(), "Orders.Edit")->isExpanded());
}

TEST_F(DesignerForm, AddPolicyAppendsTheTypedNameUnchangedAndKeepsTheSelection) {
    ShowFilled();
    W.Click(Policies(), "Orders.Delete");
    W.Dialogs.AnswerInput(QStringLiteral("Reports.View"));
    W.Dialogs.AnswerInput(QStringLiteral(""));
    W.Dialogs.AnswerInput(std::nullopt);
    W.Dialogs.AnswerInput(QStringLiteral("Orders.Edit"));
    for (int I = 0; I < 3; ++I)
        QTest::mouseClick(W.Form->btnAddItem, Qt::LeftButton);
    QTest::keyClick(Policies(), Qt::Key_P, Qt::ControlModifier);

    // The empty name is refused by the one name rule; a name that exists already is accepted.
    EXPECT_THAT(W.Images(Policies()),
                ElementsAre("Orders.Edit:3", "Orders.Edit/edName:4", "Orders.Edit/cbPaid:4",
                            "Orders.Delete:1", "Orders.Delete/btnDelete:4", "Empty:2", "Reports.View:0",
                            "Orders.Edit:0"));
    ASSERT_EQ(W.Dialogs.Messages().size(), 5);
    EXPECT_EQ(W.Dialogs.Messages()[2].Text,
              "A permission name cannot be empty or blanks only, nor hold a line break or another control "
              "character.");
    for (const auto& M : W.Dialogs.Messages()) {
        if (M.Caption.isEmpty()) continue; // the refusal
        EXPECT_EQ(M.Caption, "New Policy");
        EXPECT_EQ(M.Text, "Enter policy name:");
    }
    EXPECT_THAT(W.Dialogs.InitialTexts,
                ElementsAre("NewPolicyName", "NewPolicyName", "NewPolicyName", "NewPolicyName"));
    EXPECT_EQ(Policies()->Selected(), W.Node(Policies(), "Orders.Delete"));
    EXPECT_EQ(W.Dialogs.Unexpected(), 0);
}

// A policy's name meets the one name rule of every path; a refused one says why and adds nothing.
TEST_F(DesignerForm, AddPolicyAppliesTheOneNameRule) {
    ShowFilled();
    for (const TNameRuleCase& C : NameRuleCases()) {
        SCOPED_TRACE(C.Why);
        const int Before = Policies()->topLevelItemCount();
        W.Dialogs.ClearMessages();
        W.Dialogs.AnswerInput(C.Name);
        QTest::mouseClick(W.Form->btnAddItem, Qt::LeftButton);
        EXPECT_EQ(Policies()->topLevelItemCount(), Before + (C.Refusal.isEmpty() ? 1 : 0));
        if (!C.Refusal.isEmpty()) {
            EXPECT_EQ(W.Dialogs.MessageTexts().last(), C.Refusal.arg("permission") + ".");
        }
    }
    EXPECT_EQ(W.Dialogs.Unexpected(), 0);
}

TEST_F(DesignerForm, DeleteAsksBeforeAPolicyButNotBeforeAnItem) {
    ShowFilled();
    QTest::mouseClick(W.Form->btnRemoveItem, Qt::LeftButton); // nothing selected: nothing at all
    EXPECT_TRUE(W.Dialogs.Messages().isEmpty());

    W.Click(Policies(), "Orders.Edit/cbPaid");
    QTest::mouseClick(W.Form->btnRemoveItem, Qt::LeftButton);
    EXPECT_TRUE(W.Dialogs.Messages().isEmpty());
    EXPECT_THAT(W.Lines(Policies()), ElementsAre("Orders.Edit", "Orders.Edit/edName", "Orders.Delete",
                                                 "Orders.Delete/btnDelete", "Empty"));

    W.Click(Policies(), "Orders.Edit");
    W.Dialogs.Answer(mrNo);
    QTest::mouseClick(W.Form->btnRemoveItem, Qt::LeftButton);
    ASSERT_EQ(W.Dialogs.Messages().size(), 1);
    EXPECT_EQ(W.Dialogs.Messages()[0].Text, "Are you sure you want to delete this Policy?");
    EXPECT_EQ(W.Dialogs.Messages()[0].DlgType, mtConfirmation);
    EXPECT_EQ(W.Dialogs.Messages()[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(Policies()->topLevelItemCount(), 3) << "No keeps the policy";

    W.Dialogs.Answer(mrYes);
    W.Form->miDelete->trigger();
    EXPECT_THAT(W.Lines(Policies()), ElementsAre("Orders.Delete", "Orders.Delete/btnDelete", "Empty"));

    W.Click(Policies(), "Empty");
    W.Dialogs.Answer(mrYes);
    QTest::keyClick(Policies(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_THAT(W.Lines(Policies()), ElementsAre("Orders.Delete", "Orders.Delete/btnDelete"));
    EXPECT_EQ(W.Dialogs.Unexpected(), 0);
    EXPECT_EQ(W.Dialogs.Pending(), 0);
}

TEST_F(DesignerForm, SetActionCommandsChangeOnlyAPolicyNode) {
    ShowFilled();
    W.Click(Policies(), "Orders.Edit");
    TfrmFormPolicy* F = W.Form.get();
    EXPECT_EQ(Down(), F->ToolButton7) << "paReadOnly";
    struct TCase {
        const char* Trigger;
        std::function<void()> Run;
        int Image;
        QToolButton* Button;
    };
    const auto Click = [](QToolButton* B) { return [B] { QTest::mouseClick(B, Qt::LeftButton); }; };
    const QList<TCase> Cases{
        {"ToolButton3", Click(F->ToolButton3), 1, F->ToolButton3},
        {"ToolButton4", Click(F->ToolButton4), 2, F->ToolButton4},
        {"ToolButton2", Click(F->ToolButton2), 0, F->ToolButton2},
        {"ToolButton7", Click(F->ToolButton7), 3, F->ToolButton7},
        {"&Show/Hide", [F] { F->miShowHide->trigger(); }, 1, F->ToolButton3},
        {"&Custom action", [F] { F->miCustomAction->trigger(); }, 2, F->ToolButton4},
        {"&Enable/Disable", [F] { F->miEnableDisable->trigger(); }, 0, F->ToolButton2},
        {"&Read-only", [F] { F->miReadOnly->trigger(); }, 3, F->ToolButton7},
    };
    for (const TCase& C : Cases) {
        C.Run();
        EXPECT_EQ(TTreeView::ImageIndex(W.Node(Policies(), "Orders.Edit")), C.Image) << C.Trigger;
        EXPECT_EQ(Down(), C.Button) << C.Trigger << ": the buttons show the policy's action";
    }

    // An item node: the buttons show its policy's action, and the commands change nothing.
    W.Click(Policies(), "Orders.Delete/btnDelete");
    EXPECT_EQ(Down(), F->ToolButton3);
    for (QToolButton* B : TypeButtons())
        EXPECT_TRUE(B->isEnabled());
    QTest::mouseClick(F->ToolButton7, Qt::LeftButton);
    F->miCustomAction->trigger();
    EXPECT_EQ(TTreeView::ImageIndex(W.Node(Policies(), "Orders.Delete")), 1);
    EXPECT_EQ(TTreeView::ImageIndex(W.Node(Policies(), "Orders.Delete/btnDelete")), 4);
    EXPECT_EQ(Down(), F->ToolButton3) << "the pressed button goes back to the policy's action";

    Policies()->SetSelected(nullptr);
    for (QToolButton* B : TypeButtons())
        EXPECT_FALSE(B->isEnabled());
    EXPECT_EQ(Down(), nullptr);
}

TEST_F(DesignerForm, PopupMenusOfferWhatFitsTheNodeAndRunTheirEntries) {
    ShowFilled();
    TfrmFormPolicy* F = W.Form.get();
    W.RightClick(Policies(), "Orders.Delete/btnDelete");
    ASSERT_TRUE(F->PopupMenu1->isVisible());
    EXPECT_THAT(VisibleTexts(F->PopupMenu1), ElementsAre("Delete", "Expand all", "Collaps all"));
    F->PopupMenu1->hide();

    W.RightClick(Policies(), "Orders.Delete");
    ASSERT_TRUE(F->PopupMenu1->isVisible());
    EXPECT_EQ(VisibleTexts(F->PopupMenu1), Texts(F->PopupMenu1));
    QTest::mouseClick(F->PopupMenu1, Qt::LeftButton, {},
                      F->PopupMenu1->actionGeometry(F->miReadOnly).center());
    EXPECT_FALSE(F->PopupMenu1->isVisible());
    EXPECT_EQ(TTreeView::ImageIndex(W.Node(Policies(), "Orders.Delete")), 3);

    F->miCollapseAll1->trigger();
    EXPECT_FALSE(W.Node(Policies(), "Orders.Edit")->isExpanded());
    F->miExpandAll1->trigger();
    EXPECT_TRUE(W.Node(Policies(), "Orders.Edit")->isExpanded());

    W.RightClick(Components(), "QPushButton");
    ASSERT_TRUE(F->PopupMenu2->isVisible());
    QTest::mouseClick(F->PopupMenu2, Qt::LeftButton, {},
                      F->PopupMenu2->actionGeometry(F->miCollapseAll2).center());
    EXPECT_FALSE(W.Node(Components(), "QPushButton")->isExpanded());
    F->miExpandAll2->trigger();
    EXPECT_TRUE(W.Node(Components(), "QPushButton")->isExpanded());
}

TEST_F(DesignerForm, DropsOnlyComponentNodesFromTheComponentsTree) {
    ShowFilled();
    W.Click(Components(), "QPushButton/btnSave");
    const QPoint OnPolicy = W.Centre(Policies(), "Orders.Edit");
    const QPoint Below(10, Policies()->viewport()->height() - 3);
    ASSERT_EQ(Policies()->GetNodeAt(Below.x(), Below.y()), nullptr);

    EXPECT_FALSE(W.DragToPolicies(Policies(), OnPolicy)) << "another source";
    EXPECT_FALSE(W.DragToPolicies(Components(), Below)) << "no node under the cursor";
    W.Click(Components(), "QPushButton");
    EXPECT_FALSE(W.DragToPolicies(Components(), OnPolicy)) << "a class node";
    EXPECT_THAT(W.Lines(Policies()), ElementsAre("Orders.Edit", "Orders.Edit/edName", "Orders.Edit/cbPaid",
                                                 "Orders.Delete", "Orders.Delete/btnDelete", "Empty"));

    W.Click(Components(), "QPushButton/btnSave");
    EXPECT_TRUE(W.DragToPolicies(Components(), OnPolicy));
    EXPECT_TRUE(W.DragToPolicies(Components(), W.Centre(Policies(), "Orders.Delete/btnDelete")))
        << "onto an item: into that item's policy";
    EXPECT_TRUE(W.DragToPolicies(Components(), W.Centre(Policies(), "Orders.Edit/edName")))
        << "listed already: nothing changes";
    Policies()->collapseAll();
    W.Click(Components(), "QLineEdit/edName");
    EXPECT_TRUE(W.DragToPolicies(Components(), W.Centre(Policies(), "Empty")));
    EXPECT_THAT(W.Images(Policies()),
                ElementsAre("Orders.Edit:3", "Orders.Edit/edName:4", "Orders.Edit/cbPaid:4",
                            "Orders.Edit/btnSave:4", "Orders.Delete:1", "Orders.Delete/btnDelete:4",
                            "Orders.Delete/btnSave:4", "Empty:2", "Empty/edName:4"));
    EXPECT_TRUE(W.Node(Policies(), "Orders.Edit")->isExpanded()) << "the tree is expanded after a drop";
}

TEST_F(DesignerForm, AddComponentTargetsTheSelectedPolicyNode) {
    ShowFilled();
    TfrmFormPolicy* F = W.Form.get();
    W.Click(Components(), "QAction/actExport");
    QTest::mouseClick(F->btnAdd, Qt::LeftButton); // no policy node selected
    W.Click(Policies(), "Orders.Delete/btnDelete");
    W.Click(Components(), "QAction");
    QTest::mouseClick(F->btnAdd, Qt::LeftButton); // a class node
    EXPECT_THAT(W.Lines(Policies()), ElementsAre("Orders.Edit", "Orders.Edit/edName", "Orders.Edit/cbPaid",
                                                 "Orders.Delete", "Orders.Delete/btnDelete", "Empty"));
    W.Click(Components(), "QAction/actExport");
    QTest::mouseClick(F->btnAdd, Qt::LeftButton);
    QTest::mouseClick(F->btnAdd, Qt::LeftButton);
    W.Click(Policies(), "Empty");
    W.Click(Components(), "TTabSheet/tsAudit");
    TKeyCounter Keys;
    Policies()->installEventFilter(&Keys);
    QTest::keyClick(Policies(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Keys.Count, 0) << "Ctrl+A is consumed";
    EXPECT_THAT(W.Lines(Policies()),
                ElementsAre("Orders.Edit", "Orders.Edit/edName", "Orders.Edit/cbPaid", "Orders.Delete",
                            "Orders.Delete/btnDelete", "Orders.Delete/actExport", "Empty", "Empty/tsAudit"));
}

TEST_F(DesignerForm, OtherKeysPassOnToTheFocusedControl) {
    ShowFilled();
    W.Click(Policies(), "Orders.Edit");
    TKeyCounter Keys;
    Policies()->installEventFilter(&Keys);
    W.Dialogs.AnswerInput(QStringLiteral("X"));
    QTest::keyClick(Policies(), Qt::Key_P, Qt::ControlModifier);
    W.Dialogs.Answer(mrNo);
    QTest::keyClick(Policies(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Keys.Count, 0) << "Ctrl+P and Ctrl+Delete are consumed";
    QTest::keyClick(Policies(), Qt::Key_Down);
    QTest::keyClick(Policies(), Qt::Key_P);
    EXPECT_EQ(Keys.Count, 2);
    EXPECT_EQ(Policies()->Selected(), W.Node(Policies(), "Orders.Edit/edName"));
    EXPECT_EQ(Policies()->topLevelItemCount(), 4);
    EXPECT_EQ(W.Dialogs.Unexpected(), 0);
}

TEST_F(DesignerForm, RefusesInPlaceEditingOfNodeTexts) {
    ShowFilled();
    W.Click(Policies(), "Orders.Edit");
    QTest::keyClick(Policies(), Qt::Key_F2);
    W.Click(Policies(), "Orders.Edit"); // a click on the selected node starts an edit too
    W.Click(Policies(), "Orders.Edit/edName");
    Policies()->editItem(W.Node(Policies(), "Orders.Edit/edName"));
    EXPECT_TRUE(Policies()->viewport()->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(W.Node(Policies(), "Orders.Edit")->text(0), "Orders.Edit");
}

TEST_F(DesignerForm, OkAndCancelCloseTheModalFormWithTheirResults) {
    Fill();
    W.Dialogs.OnShowModal(
        [](QDialog* Form) { QTest::mouseClick(static_cast<TfrmFormPolicy*>(Form)->btnOK, Qt::LeftButton); });
    EXPECT_EQ(W.Form->ShowModal(), mrOk);
    W.Dialogs.OnShowModal([](QDialog* Form) {
        QTest::keyClick(static_cast<TfrmFormPolicy*>(Form)->tvPolicies, Qt::Key_Escape);
    });
    EXPECT_EQ(W.Form->ShowModal(), mrCancel);
    EXPECT_EQ(W.Dialogs.Unexpected(), 0);
}

// The designer filled from the example form, as the README shows it.
TEST_F(DesignerForm, Screenshot) {
    ShowFilled();
    W.Form->resize(520, 380); // room for more of both trees than the opening size shows
    W.Click(Policies(), "Orders.Delete");
    W.Click(Components(), "QPushButton/btnSave");
    const QString Dir = QStringLiteral(ORVO_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(Dir));
    const QImage Shot = W.Form->grab().toImage();
    ASSERT_FALSE(Shot.isNull());
    EXPECT_TRUE(Shot.save(Dir + QStringLiteral("/form-policy-designer.png")));
}

// ---------------------------------------------------------------------------------------------
// With the permission table: deleting and saving stored policies.

// The designer with the designed form's policy bound to a manager on one back end.
class DesignerStorage : public TSecurityFixture {
protected:
    void TearDown() override {
        W.reset();
        D.reset();
        TSecurityFixture::TearDown();
    }
    void Prepare(const QList<QVariantList>& Stored, TzorPermissionStorage Storage) {
        W.reset(); // before the next one installs its dialog service
        D.reset();
        TSecurityRows Rows;
        Rows.Permissions = Stored;
        Build(Rows);
        Manager->PermissionBindary()->SetStorage(Storage);
        D = std::make_unique<TDesignedForm>();
        D->Policy->SetSecurityManager(Manager);
        W = std::make_unique<TDesigner>();
    }
    QList<QStringList> Stored() {
        return Rows(Permissions, {QStringLiteral("Permission"), QStringLiteral("Items"),
                                  QStringLiteral("Action"), QStringLiteral("FormName")});
    }

    std::unique_ptr<TDesignedForm> D;
    std::unique_ptr<TDesigner> W;
};

TEST_P(DesignerStorage, DeleteRemovesTheStoredRecordOnlyWithAFormPolicyOnAnOpenTable) {
    const QList<QVariantList> WithRecord{{"Orders.Edit", "edName", 3, "frmOrders"},
                                         {"Orders.Delete", "btnDelete", 1, "frmOrders"}};
    // The same name stored for another form only.
    const QList<QVariantList> Missing{{"Orders.Edit", "edName", 3, "frmOrders"},
                                      {"Orders.Delete", "btnDelete", 1, "frmOther"}};
    struct TCase {
        const char* Name;
        bool GiveFormPolicy;
        TzorPermissionStorage Storage;
        bool Open;
        QList<QVariantList> Rows;
        bool NodeGone;
        bool RecordGone;
        QString Message;
    };
    const QString NoRecord =
        QStringLiteral("Unable to delete non-existing permission \"Orders.Delete\" in the form "
                       "\"frmOrders\"");
    // A plain catalogue permission of the policy's name, which has no form.
    const QList<QVariantList> Catalogue{{"Orders.Edit", "edName", 3, "frmOrders"},
                                        {"Orders.Delete", "", 0, ""}};
    Q_UNUSED(NoRecord);
    const QList<TCase> Cases{
        {"no form policy", false, psTable, true, WithRecord, true, false, {}},
        {"table storage", true, psTable, true, WithRecord, true, true, {}},
        // Stored for no form of this name: it exists only in the designer and goes from it alone.
        {"stored for another form only", true, psTable, true, Missing, true, false, {}},
        {"a catalogue permission of that name", true, psTable, true, Catalogue, true, false, {}},
        {"form storage", true, psForm, true, WithRecord, true, false, {}},
        // Opened for the removal, and closed again: the record never stays behind a deleted node.
        {"table closed", true, psTable, false, WithRecord, true, true, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Prepare(C.Rows, C.Storage);
        const QList<QStringList> Before = Stored();
        if (C.Open) Permissions->Open();
        D->Add("Orders.Delete", paHide, {"btnDelete"});
        AddPolicies(W->Form.get(), D->Form.get(), D->Policy->GetPolicies());
        if (C.GiveFormPolicy) {
            W->Form->SetFormPolicy(D->Policy);
            W->Form->SetFormName(QStringLiteral("frmOrders"));
        }
        W->Show();
        W->Click(W->Form->tvPolicies, "Orders.Delete");
        W->Dialogs.Answer(mrYes);
        if (!C.Message.isEmpty()) W->Dialogs.Answer(mrOk);
        QTest::mouseClick(W->Form->btnRemoveItem, Qt::LeftButton);

        EXPECT_EQ(W->Form->tvPolicies->topLevelItemCount(), C.NodeGone ? 0 : 1);
        QList<QStringList> Expected = Before;
        if (C.RecordGone) Expected.removeAt(1);
        EXPECT_EQ(Permissions->Active(), C.Open);
        EXPECT_EQ(Stored(), Expected);
        const QStringList Messages = W->Dialogs.MessageTexts();
        if (C.Message.isEmpty()) {
            EXPECT_EQ(Messages.size(), 1);
        } else {
            ASSERT_EQ(Messages.size(), 2);
            EXPECT_EQ(Messages[1], C.Message);
            EXPECT_EQ(W->Dialogs.Messages()[1].DlgType, mtError);
        }
        EXPECT_EQ(W->Dialogs.Unexpected(), 0);
    }
}

TEST_P(DesignerStorage, SavePoliciesRefillsTheCollectionAndStoresEveryPolicy) {
    Prepare({{"Orders.Edit", "old", 0, "frmOrders"}, {"Orders.Edit", "other", 2, "frmOther"}}, psTable);
    D->Add("Orders.Edit", paDisable, {"btnSave"});
    TfrmFormPolicy* F = W->Form.get();
    AddPolicies(F, D->Form.get(), D->Policy->GetPolicies());
    F->SetFormPolicy(nullptr);
    F->AddItemNode(W->Node(F->tvPolicies, "Orders.Edit"), QStringLiteral("edName"));
    F->tvPolicies->SetImageIndex(W->Node(F->tvPolicies, "Orders.Edit"), paReadOnly);
    F->AddPolicyNode(QStringLiteral("Reports.View"), paHide);
    F->AddItemNode(F->AddPolicyNode(QStringLiteral("Orders.Delete"), paCustom), QStringLiteral("btnDelete"));
    ASSERT_FALSE(Permissions->Active());

    SavePolicies(F, D->Form.get(), D->Policy->GetPolicies());

    TzorPolicy* P = D->Policy->GetPolicies();
    ASSERT_EQ(P->Count(), 3);
    const QList<QStringList> Collection{
        {P->Items(0)->GetName(), QString::number(P->Items(0)->PolicyAction()),
         P->Items(0)->Items()->DelimitedText()},
        {P->Items(1)->GetName(), QString::number(P->Items(1)->PolicyAction()),
         P->Items(1)->Items()->DelimitedText()},
        {P->Items(2)->GetName(), QString::number(P->Items(2)->PolicyAction()),
         P->Items(2)->Items()->DelimitedText()},
    };
    EXPECT_EQ(Collection, (QList<QStringList>{{"Orders.Edit", "3", "btnSave,edName"},
                                              {"Reports.View", "1", ""},
                                              {"Orders.Delete", "2", "btnDelete"}}));
    // The form's record is updated; another form's record of the same name stays.
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "btnSave,edName", "3", "frmOrders"},
                                            {"Orders.Edit", "other", "2", "frmOther"},
                                            {"Reports.View", "", "1", "frmOrders"},
                                            {"Orders.Delete", "btnDelete", "2", "frmOrders"}}));
    EXPECT_FALSE(Permissions->Active()) << "closed again, as it was";
}

TEST_P(DesignerStorage, EditReloadsTheStoredPoliciesAndSavesThemAfterOk) {
    Prepare({{"Orders.Edit", "edName,gone", 3, "frmOrders"}, {"Orders.Delete", "btnDelete", 1, "frmOrders"}},
            psTable);
    D->Add("Streamed", paDisable, {"btnSave"}); // replaced by the stored policies
    QStringList Shown;
    W->Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        Shown = TDesigner::Lines(F->tvPolicies);
        TDesigner::Click(F->tvPolicies, "Orders.Edit");
        TDesigner::Click(F->tvComponents, "QPushButton/btnSave");
        QTest::mouseClick(F->btnAdd, Qt::LeftButton);
        QTest::mouseClick(F->btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(FormPolicyDesign::EditPolicies(D->Policy, false));
    EXPECT_THAT(Shown,
                ElementsAre("Orders.Edit", "Orders.Edit/edName", "Orders.Delete", "Orders.Delete/btnDelete"));
    // The name of a component the form no longer has is dropped on OK.
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "edName,btnSave", "3", "frmOrders"},
                                            {"Orders.Delete", "btnDelete", "1", "frmOrders"}}));
    EXPECT_EQ(D->Policy->GetPolicies()->Count(), 2);
    EXPECT_FALSE(Permissions->Active());
    EXPECT_EQ(W->Dialogs.Unexpected(), 0);
}

TEST_P(DesignerStorage, CancelKeepsTheStoredRecordsButDeletingStoredOnesIsImmediate) {
    Prepare({{"Orders.Edit", "edName", 3, "frmOrders"}, {"Orders.Delete", "btnDelete", 1, "frmOrders"}},
            psTable);
    D->Add("Streamed", paDisable, {"btnSave"});
    W->Dialogs.OnShowModal([](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        TDesigner::Click(F->tvPolicies, "Orders.Edit/edName");
        QTest::mouseClick(F->btnRemoveItem, Qt::LeftButton);
        QTest::mouseClick(F->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(FormPolicyDesign::EditPolicies(D->Policy, false));
    EXPECT_EQ(D->Policy->GetPolicies()->Count(), 2) << "the collection holds the stored policies";
    EXPECT_EQ(D->Policy->GetPolicies()->Items(0)->GetName(), "Orders.Edit");
    EXPECT_EQ(Stored().size(), 2);
    EXPECT_EQ(Stored()[0][1], "edName");

    // Given the form policy, the designer deletes a policy's record at once, even when cancelled.
    W->Dialogs.Answer(mrYes);
    W->Dialogs.OnShowModal([](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        TDesigner::Click(F->tvPolicies, "Orders.Delete");
        QTest::mouseClick(F->btnRemoveItem, Qt::LeftButton);
        QTest::mouseClick(F->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(FormPolicyDesign::EditPolicies(D->Policy, true));
    EXPECT_EQ(Stored(), (QList<QStringList>{{"Orders.Edit", "edName", "3", "frmOrders"}}));
    EXPECT_EQ(W->Dialogs.Unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DesignerStorage, ::testing::ValuesIn(AllBackends()), BackendName);

TEST(SavePolicies, RefusesWithoutAManagerDataSourceOrDataSetAndChangesNothing) {
    TDesignedForm D;
    D.Add("Kept", paHide, {"btnSave"});
    TDesigner W;
    W.Form->AddPolicyNode(QStringLiteral("New"), paDisable);
    TDataModule Root;
    auto* Manager = new TzorSecurityManager(&Root);
    auto* Source = new TDataSource(&Root);
    const QList<std::pair<std::function<void()>, QString>> Cases{
        {[] {}, "You must specify a SecurityManager."},
        {[&] { D.Policy->SetSecurityManager(Manager); },
         "You must specify a DataSource for the SecurityManager's PermissionBindary."},
        {[&] { Manager->PermissionBindary()->SetDataSource(Source); },
         "You must specify a DataSet for the DataSource of the SecurityManager's PermissionBindary."},
    };
    for (const auto& [Arrange, Message] : Cases) {
        Arrange();
        try {
            SavePolicies(W.Form.get(), D.Form.get(), D.Policy->GetPolicies());
            ADD_FAILURE() << "no exception for " << Message.toStdString();
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Message);
        }
        ASSERT_EQ(D.Policy->GetPolicies()->Count(), 1);
        EXPECT_EQ(D.Policy->GetPolicies()->Items(0)->GetName(), "Kept");
    }
}

} // namespace
