#include "uFormPolicyDesigner.h"

#include "uBindary.h"
#include "uFormPolicy.h"
#include "uSecControl.h"
#include "uSecurityRules.h"

#include "db/DataSet.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/PropertyAccess.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace {

const auto SCaption = QStringLiteral("Form Policy");
const auto SHintAddPolicy = QStringLiteral("Add Policy (Ctrl+P)");
const auto SHintDeletePolicy = QStringLiteral("Delete Policy (Ctrl+Del)");
const auto SHintEnableDisable = QStringLiteral("Set policy type as enable/disable");
const auto SHintShowHide = QStringLiteral("Set policy type as show/hide");
const auto SHintCustom = QStringLiteral("Set policy type as custom action");
const auto SHintReadOnly = QStringLiteral("Set policy type as readonly");
const auto SHintAddComponent = QStringLiteral("Add component (Ctrl+A)");
const auto SPolicies = QStringLiteral(" Policies:");
const auto SComponents = QStringLiteral(" Components:");
const auto SToggleHint = QStringLiteral("Right-click to toggle between \nEnable/Disable and Show/Hide");
const auto SOK = QStringLiteral("OK");
const auto SCancel = QStringLiteral("Cancel");
const auto SMenuEnableDisable = QStringLiteral("&Enable/Disable");
const auto SMenuShowHide = QStringLiteral("&Show/Hide");
const auto SMenuReadOnly = QStringLiteral("&Read-only");
const auto SMenuCustom = QStringLiteral("&Custom action");
const auto SMenuDelete = QStringLiteral("Delete");
const auto SMenuExpandAll = QStringLiteral("Expand all");
const auto SMenuCollapseAll = QStringLiteral("Collaps all");
const auto SNewPolicyCaption = QStringLiteral("New Policy");
const auto SNewPolicyPrompt = QStringLiteral("Enter policy name:");
const auto SNewPolicyName = QStringLiteral("NewPolicyName");
const auto SConfirmDelete = QStringLiteral("Are you sure you want to delete this Policy?");

// The images of each list, in index order (resources/designer.qrc, drawn by draw_images.py).
const char* const ToolbarImages[] = {"FP_ADD_POLICY", "FP_DELETE_POLICY", "FP_DISABLE",      "FP_HIDE",
                                     "FP_CUSTOM",     "FP_EXPAND_ALL",    "FP_COLLAPSE_ALL", "FP_READONLY"};
const char* const PolicyImages[] = {"FP_DISABLE", "FP_HIDE", "FP_CUSTOM", "FP_READONLY", "FP_ITEM"};
const char* const ComponentImages[] = {
    "FP_CLASS_COMPONENT",   "FP_CLASS_LABEL",    "FP_CLASS_EDIT",    "FP_CLASS_BUTTON", "FP_CLASS_CHECKBOX",
    "FP_CLASS_RADIOBUTTON", "FP_CLASS_MENUITEM", "FP_CLASS_LISTBOX", "FP_CLASS_MEMO",   "FP_CLASS_OTHER"};

// Tool-bar image indexes of the commands.
enum {
    tiAddPolicy = 0,
    tiDeletePolicy = 1,
    tiDisable = 2,
    tiHide = 3,
    tiCustom = 4,
    tiExpandAll = 5,
    tiCollapseAll = 6,
    tiReadOnly = 7
};

template <std::size_t N> void Fill(TImageList* List, const char* const (&Names)[N]) {
    for (const char* Name : Names)
        List->Add(QPixmap(QStringLiteral(":/designer/%1.png").arg(QLatin1String(Name))));
}

// Qt signals cannot carry exceptions: every handler a widget runs shows what it raises.
template <class F> auto Guarded(F Handler) {
    return [Handler](auto&&...) { RunGuarded(Handler); };
}

// Text order of the components tree: ASCII letter case ignored, then exact, so the order is the
// same on every machine.
bool TextLess(const QString& A, const QString& B) {
    const int Folded = AsciiCompareText(A, B);
    return Folded != 0 ? Folded < 0 : A < B;
}

// Where a node with Text goes among the children of Parent (the top level when null), after any
// equal texts.
int SortedPosition(const TTreeView* Tree, const TTreeNode* Parent, const QString& Text) {
    const int Count = Parent ? Parent->childCount() : Tree->topLevelItemCount();
    int Low = 0;
    int High = Count;
    while (Low < High) {
        const int Mid = (Low + High) / 2;
        const TTreeNode* Node = Parent ? Parent->child(Mid) : Tree->topLevelItem(Mid);
        if (TextLess(Text, Node->text(0)))
            High = Mid;
        else
            Low = Mid + 1;
    }
    return Low;
}

// Asks the form before an in-place edit of a policy-tree node starts; a refused edit opens no editor.
class TEditingGuard : public QStyledItemDelegate {
public:
    TEditingGuard(TfrmFormPolicy* Form, TTreeView* Tree)
        : QStyledItemDelegate(Tree)
        , FForm(Form)
        , FTree(Tree) {}

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        bool AllowEdit = true;
        RunGuarded([&] { FForm->tvPoliciesEditing(NodeOf(Index), AllowEdit); });
        return AllowEdit ? QStyledItemDelegate::createEditor(Parent, Option, Index) : nullptr;
    }

private:
    TTreeNode* NodeOf(const QModelIndex& Index) const {
        if (!Index.isValid()) return nullptr;
        TTreeNode* Parent = NodeOf(Index.parent());
        return Parent ? Parent->child(Index.row()) : FTree->topLevelItem(Index.row());
    }

    TfrmFormPolicy* FForm;
    TTreeView* FTree;
};

QWidget* Panel(QWidget* Parent, const char* Name) {
    auto* W = new QWidget(Parent);
    W->setObjectName(QLatin1String(Name));
    return W;
}

QLabel* Label(const QString& Text, QWidget* Parent, const char* Name) {
    auto* L = new QLabel(Text, Parent);
    L->setObjectName(QLatin1String(Name));
    return L;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TfrmFormPolicy

TfrmFormPolicy::TfrmFormPolicy(QWidget* AOwner)
    : TForm(AOwner) {
    setObjectName(QStringLiteral("frmFormPolicy"));
    setWindowTitle(SCaption);
    BuildImageLists();
    BuildToolBar();
    BuildTrees();
    BuildBottom();
    BuildMenus();

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(ToolBar1);
    Layout->addWidget(Splitter1, 1);
    Layout->addWidget(pnlBottom);
    SetClientSize(351, 265);

    SetKeyPreview(true);
    SetOnKeyDown(
        [this](QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) { FormKeyDown(Sender, Key, Shift); });
    ShowPolicyType(nullptr);
}

TfrmFormPolicy::~TfrmFormPolicy() = default;

void TfrmFormPolicy::BuildImageLists() {
    ilToolbar = new TImageList(this);
    ilToolbar->setObjectName(QStringLiteral("ilToolbar"));
    Fill(ilToolbar, ToolbarImages);
    ilPolicies = new TImageList(this);
    ilPolicies->setObjectName(QStringLiteral("ilPolicies"));
    Fill(ilPolicies, PolicyImages);
    ilComponents = new TImageList(this);
    ilComponents->setObjectName(QStringLiteral("ilComponents"));
    Fill(ilComponents, ComponentImages);
}

void TfrmFormPolicy::BuildToolBar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(30);
    ToolBar1->setIconSize(ilToolbar->Size());
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    auto Button = [this](const char* Name, int Image, const QString& Hint, bool Checkable) {
        auto* B = new QToolButton(ToolBar1);
        B->setObjectName(QLatin1String(Name));
        B->setIcon(ilToolbar->Icon(Image));
        B->setToolTip(Hint);
        B->setAutoRaise(true);
        B->setCheckable(Checkable);
        B->setFocusPolicy(Qt::NoFocus);
        ToolBar1->addWidget(B);
        return B;
    };
    btnAddItem = Button("btnAddItem", tiAddPolicy, SHintAddPolicy, false);
    btnRemoveItem = Button("btnRemoveItem", tiDeletePolicy, SHintDeletePolicy, false);
    ToolButton1 = ToolBar1->addSeparator();
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton2 = Button("ToolButton2", tiDisable, SHintEnableDisable, true);
    ToolButton3 = Button("ToolButton3", tiHide, SHintShowHide, true);
    ToolButton4 = Button("ToolButton4", tiCustom, SHintCustom, true);
    ToolButton7 = Button("ToolButton7", tiReadOnly, SHintReadOnly, true);
    // Grouped: pressing one releases the others.
    grpPolicyType = new QButtonGroup(this);
    grpPolicyType->setObjectName(QStringLiteral("grpPolicyType"));
    grpPolicyType->setExclusive(true);
    for (QToolButton* B : {ToolButton2, ToolButton3, ToolButton4, ToolButton7})
        grpPolicyType->addButton(B);

    connect(btnAddItem, &QToolButton::clicked, this, Guarded([this] { btnAddItemClick(); }));
    connect(btnRemoveItem, &QToolButton::clicked, this, Guarded([this] { btnRemoveItemClick(); }));
    connect(ToolButton2, &QToolButton::clicked, this, Guarded([this] { ToolButton2Click(); }));
    connect(ToolButton3, &QToolButton::clicked, this, Guarded([this] { ToolButton3Click(); }));
    connect(ToolButton4, &QToolButton::clicked, this, Guarded([this] { ToolButton4Click(); }));
    connect(ToolButton7, &QToolButton::clicked, this, Guarded([this] { ToolButton7Click(); }));
}

void TfrmFormPolicy::BuildTrees() {
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    Splitter1->setChildrenCollapsible(false);

    pnlPolicies = Panel(Splitter1, "pnlPolicies");
    lblPolicies = Label(SPolicies, pnlPolicies, "lblPolicies");
    tvPolicies = new TTreeView(pnlPolicies);
    tvPolicies->setObjectName(QStringLiteral("tvPolicies"));
    tvPolicies->SetImages(ilPolicies);
    tvPolicies->SetHideSelection(false);
    tvPolicies->SetReadOnly(false); // node texts are guarded by tvPoliciesEditing instead
    tvPolicies->setItemDelegate(new TEditingGuard(this, tvPolicies));
    tvPolicies->SetOnDragOver(
        [this](QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept) {
            tvPoliciesDragOver(Sender, Source, X, Y, State, Accept);
        });
    tvPolicies->SetOnDragDrop(
        [this](QObject* Sender, QObject* Source, int X, int Y) { tvPoliciesDragDrop(Sender, Source, X, Y); });
    connect(tvPolicies, &TTreeView::Change, this,
            [this](TTreeNode* Node) { RunGuarded([this, Node] { tvPoliciesChange(Node); }); });
    auto* Left = new QVBoxLayout(pnlPolicies);
    Left->setContentsMargins(0, 0, 0, 0);
    Left->setSpacing(2);
    Left->addWidget(lblPolicies);
    Left->addWidget(tvPolicies, 1);

    pnlRight = Panel(Splitter1, "pnlRight");
    pnlAdd = Panel(pnlRight, "pnlAdd");
    pnlAdd->setFixedWidth(27);
    btnAdd = new TSpeedButton(pnlAdd);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->SetFlat(true);
    btnAdd->SetHint(SHintAddComponent);
    btnAdd->setArrowType(Qt::LeftArrow); // into the policy on the left
    btnAdd->setFixedSize(23, 23);
    connect(btnAdd, &QToolButton::clicked, this, Guarded([this] { btnAddClick(); }));
    auto* Narrow = new QVBoxLayout(pnlAdd);
    Narrow->setContentsMargins(2, 24, 2, 0);
    Narrow->addWidget(btnAdd);
    Narrow->addStretch(1);

    pnlComponents = Panel(pnlRight, "pnlComponents");
    lblComponents = Label(SComponents, pnlComponents, "lblComponents");
    tvComponents = new TTreeView(pnlComponents);
    tvComponents->setObjectName(QStringLiteral("tvComponents"));
    tvComponents->SetImages(ilComponents);
    tvComponents->SetReadOnly(true);
    tvComponents->SetDragMode(dmAutomatic);
    auto* Right = new QVBoxLayout(pnlComponents);
    Right->setContentsMargins(0, 0, 0, 0);
    Right->setSpacing(2);
    Right->addWidget(lblComponents);
    Right->addWidget(tvComponents, 1);

    auto* RightRow = new QHBoxLayout(pnlRight);
    RightRow->setContentsMargins(0, 0, 0, 0);
    RightRow->setSpacing(0);
    RightRow->addWidget(pnlAdd);
    RightRow->addWidget(pnlComponents, 1);

    Splitter1->addWidget(pnlPolicies);
    Splitter1->addWidget(pnlRight);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({145, 201});
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
}

void TfrmFormPolicy::BuildBottom() {
    pnlBottom = Panel(this, "pnlBottom");
    pnlBottom->setFixedHeight(33);
    lblHint = Label(SToggleHint, pnlBottom, "lblHint");
    btnOK = new TButton(SOK, pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->SetModalResult(mrOk);
    btnOK->SetDefault(true);
    btnCancel = new TButton(SCancel, pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetCancel(true);
    for (TButton* B : {btnOK, btnCancel})
        B->setFixedWidth(75);
    auto* Row = new QHBoxLayout(pnlBottom);
    Row->setContentsMargins(4, 0, 4, 0);
    Row->setSpacing(4);
    Row->addWidget(lblHint, 1);
    Row->addWidget(btnOK);
    Row->addWidget(btnCancel);
}

void TfrmFormPolicy::BuildMenus() {
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->AttachTo(tvPolicies);
    auto Separator = [](TPopupMenu* Menu, const char* Name) {
        Menu->AddSeparator(Name);
        return Menu->actions().constLast();
    };
    miEnableDisable = PopupMenu1->AddItem(SMenuEnableDisable, "miEnableDisable");
    miShowHide = PopupMenu1->AddItem(SMenuShowHide, "miShowHide");
    miReadOnly = PopupMenu1->AddItem(SMenuReadOnly, "miReadOnly");
    miCustomAction = PopupMenu1->AddItem(SMenuCustom, "miCustomAction");
    miSeparator1 = Separator(PopupMenu1, "miSeparator1");
    miDelete = PopupMenu1->AddItem(SMenuDelete, "miDelete");
    miSeparator2 = Separator(PopupMenu1, "miSeparator2");
    miExpandAll1 = PopupMenu1->AddItem(SMenuExpandAll, "miExpandAll1");
    miCollapseAll1 = PopupMenu1->AddItem(SMenuCollapseAll, "miCollapseAll1");

    PopupMenu2 = new TPopupMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->AttachTo(tvComponents);
    miExpandAll2 = PopupMenu2->AddItem(SMenuExpandAll, "miExpandAll2");
    miCollapseAll2 = PopupMenu2->AddItem(SMenuCollapseAll, "miCollapseAll2");

    const QList<QPair<QAction*, int>> Icons{
        {miEnableDisable, tiDisable},    {miShowHide, tiHide},        {miReadOnly, tiReadOnly},
        {miCustomAction, tiCustom},      {miDelete, tiDeletePolicy},  {miExpandAll1, tiExpandAll},
        {miCollapseAll1, tiCollapseAll}, {miExpandAll2, tiExpandAll}, {miCollapseAll2, tiCollapseAll}};
    for (const auto& [Item, Image] : Icons)
        Item->setIcon(ilToolbar->Icon(Image));

    connect(miEnableDisable, &QAction::triggered, this, Guarded([this] { ToolButton2Click(); }));
    connect(miShowHide, &QAction::triggered, this, Guarded([this] { ToolButton3Click(); }));
    connect(miCustomAction, &QAction::triggered, this, Guarded([this] { ToolButton4Click(); }));
    connect(miReadOnly, &QAction::triggered, this, Guarded([this] { ToolButton7Click(); }));
    connect(miDelete, &QAction::triggered, this, Guarded([this] { btnRemoveItemClick(); }));
    connect(miExpandAll1, &QAction::triggered, this, [this] { miExpandAll1Click(); });
    connect(miCollapseAll1, &QAction::triggered, this, [this] { miCollapseAll1Click(); });
    connect(miExpandAll2, &QAction::triggered, this, [this] { miExpandAll2Click(); });
    connect(miCollapseAll2, &QAction::triggered, this, [this] { miCollapseAll2Click(); });
}

TTreeNode* TfrmFormPolicy::AddPolicyNode(const QString& PolicyName, int Action) {
    TTreeNode* Node = tvPolicies->AddNode(nullptr, PolicyName, Action);
    // Editable as tree nodes are, so that an edit started on one reaches tvPoliciesEditing.
    Node->setFlags(Node->flags() | Qt::ItemIsEditable);
    return Node;
}

TTreeNode* TfrmFormPolicy::AddItemNode(TTreeNode* Policy, const QString& ComponentName) {
    TTreeNode* Node = tvPolicies->AddNode(Policy, ComponentName, ItemImage);
    Node->setFlags(Node->flags() | Qt::ItemIsEditable);
    return Node;
}

TTreeNode* TfrmFormPolicy::AddComponentNode(const QString& ClassName, int ClassImage,
                                            const QString& ComponentName) {
    TTreeNode* ClassNode = nullptr;
    for (TTreeNode* Node = tvComponents->topLevelItem(0); Node; Node = TTreeView::NextSibling(Node))
        if (Node->text(0) == ClassName) {
            ClassNode = Node;
            break;
        }
    if (!ClassNode) {
        ClassNode = tvComponents->NewNode(ClassName, ClassImage);
        tvComponents->insertTopLevelItem(SortedPosition(tvComponents, nullptr, ClassName), ClassNode);
    }
    // A component node has no image of its own: it shows the list's first one, which no class gets.
    TTreeNode* Node = tvComponents->NewNode(ComponentName, 0);
    ClassNode->insertChild(SortedPosition(tvComponents, ClassNode, ComponentName), Node);
    return Node;
}

void TfrmFormPolicy::btnAddItemClick() {
    QString Name = SNewPolicyName;
    if (!InputQuery(SNewPolicyCaption, SNewPolicyPrompt, Name)) return;
    // A policy's name is a permission's name: the one name rule, nothing trimmed.
    if (const QString Refusal = NameRefusal(NameRuleManager(), nkPermission, Name); !Refusal.isEmpty()) {
        ShowMessage(Refusal + QLatin1Char('.'));
        return;
    }
    AddPolicyNode(Name, paDisable);
}

TzorSecurityManager* TfrmFormPolicy::NameRuleManager() const {
    if (FNameRuleManager) return FNameRuleManager.data();
    return FZORFormPolicy ? FZORFormPolicy->GetSecurityManager() : nullptr;
}

void TfrmFormPolicy::btnRemoveItemClick() {
    TTreeNode* Node = tvPolicies->Selected();
    if (!Node) return;
    if (!Node->parent()) {
        if (MessageDlg(SConfirmDelete, mtConfirmation, mbYes | mbNo) != mrYes) return;
        // The stored record goes with the node; a policy stored for no form of this name exists
        // only here and goes from the tree alone. A failed removal raises and keeps the node.
        if (FZORFormPolicy) FormPolicyDesign::RemoveStoredPolicy(FZORFormPolicy, FFormName, Node->text(0));
    }
    delete Node; // a policy goes with its items
}

void TfrmFormPolicy::SetSelectedAction(int Action) {
    TTreeNode* Node = tvPolicies->Selected();
    if (Node && !Node->parent()) {
        tvPolicies->SetImageIndex(Node, Action);
        tvPolicies->viewport()->update();
    }
    // The buttons keep showing the action of the selected node's policy, whichever way the
    // command came and whether or not it changed anything.
    ShowPolicyType(Node);
}

void TfrmFormPolicy::btnAddClick() {
    AddComponentAt(0, 0);
}

void TfrmFormPolicy::AddComponentAt(int X, int Y) {
    TTreeNode* Target = X + Y > 0 ? tvPolicies->GetNodeAt(X, Y) : tvPolicies->Selected();
    if (!Target) return;
    TTreeNode* Component = tvComponents->Selected();
    if (!Component || !Component->parent()) return; // only components, never their class nodes
    TTreeNode* Policy = TTreeView::TopLevel(Target);
    const QString Name = Component->text(0);
    for (int I = 0; I < Policy->childCount(); ++I)
        if (Policy->child(I)->text(0) == Name) return;
    AddItemNode(Policy, Name);
    tvPolicies->FullExpand();
}

void TfrmFormPolicy::ShowPolicyType(TTreeNode* Node) {
    const QList<QToolButton*> Buttons{ToolButton2, ToolButton3, ToolButton4, ToolButton7};
    for (QToolButton* B : Buttons)
        B->setEnabled(Node != nullptr);
    const int Action = Node ? TTreeView::ImageIndex(TTreeView::TopLevel(Node)) : -1;
    if (Action >= 0 && Action < Buttons.size()) {
        Buttons[Action]->setChecked(true);
        return;
    }
    // Nothing selected (or an action no button stands for): no button is down.
    grpPolicyType->setExclusive(false);
    for (QToolButton* B : Buttons)
        B->setChecked(false);
    grpPolicyType->setExclusive(true);
}

void TfrmFormPolicy::tvPoliciesChange(TTreeNode* Node) {
    ShowPolicyType(Node);
    if (!Node) return;
    const bool IsPolicy = !Node->parent();
    for (QAction* Item :
         {miEnableDisable, miShowHide, miCustomAction, miReadOnly, miSeparator1, miSeparator2})
        Item->setVisible(IsPolicy);
}

void TfrmFormPolicy::tvPoliciesDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State,
                                        bool& Accept) {
    Q_UNUSED(Sender);
    Q_UNUSED(State);
    const TTreeNode* Dragged = tvComponents->Selected();
    Accept = Source == tvComponents && tvPolicies->GetNodeAt(X, Y) && Dragged && Dragged->parent();
}

void TfrmFormPolicy::tvPoliciesDragDrop(QObject* Sender, QObject* Source, int X, int Y) {
    Q_UNUSED(Sender);
    Q_UNUSED(Source);
    AddComponentAt(X, Y);
}

void TfrmFormPolicy::tvPoliciesEditing(TTreeNode* Node, bool& AllowEdit) {
    Q_UNUSED(Node);
    AllowEdit = false; // policy names and item names are not edited in place
}

void TfrmFormPolicy::Splitter1Moved() {
    tvComponents->viewport()->update();
}

void TfrmFormPolicy::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    Q_UNUSED(Sender);
    if (!Shift.testFlag(Qt::ControlModifier)) return;
    const int Pressed = Key;
    switch (Pressed) {
    case Qt::Key_Delete:
    case Qt::Key_A:
    case Qt::Key_P:
        Key = 0; // consumed, also when the command raises
        break;
    default:
        return;
    }
    if (Pressed == Qt::Key_Delete)
        btnRemoveItemClick();
    else if (Pressed == Qt::Key_A)
        btnAddClick();
    else
        btnAddItemClick();
}

// ---------------------------------------------------------------------------------------------
// FormPolicyDesign

namespace FormPolicyDesign {

namespace {

// Parts Qt makes inside its own controls (a tab widget's tab bar, a spin box's line edit) and what
// sits in them (the tab bar's scroll buttons). The containers in which Qt keeps the application's
// own widgets (the pages of a tab widget, the contents of a scroll area) are not such parts.
bool IsQtInternal(const QObject* Component, const QObject* Root) {
    static const QStringList Holders{QStringLiteral("qt_tabwidget_stackedwidget"),
                                     QStringLiteral("qt_scrollarea_viewport")};
    for (const QObject* O = Component; O && O != Root; O = O->parent()) {
        const QString Name = O->objectName();
        const bool Internal = Name.startsWith(QLatin1String("qt_")) || Name.startsWith(QLatin1String("_q_"));
        if (Internal && (O == Component || !Holders.contains(Name))) return true;
    }
    return false;
}

bool IsSecurable(const QObject* Component) {
    for (const char* Property : {"Enabled", "Visible", "TabVisible"})
        if (HasPublishedProperty(Component, QLatin1String(Property))) return true;
    return false;
}

} // namespace

void AddComponents(TfrmFormPolicy* AForm, const QObject* Root) {
    for (QObject* Component : OwnedComponents(Root)) {
        if (IsQtInternal(Component, Root) || !IsSecurable(Component)) continue;
        AddToList(AForm, Component->objectName(), QString::fromLatin1(Component->metaObject()->className()));
    }
    AForm->tvComponents->FullExpand();
    // Kept in text order as nodes arrive, so the first node is the first in order.
    if (TTreeNode* First = AForm->tvComponents->topLevelItem(0)) AForm->tvComponents->SetSelected(First);
}

void AddToList(TfrmFormPolicy* AForm, const QString& CompName, const QString& ClassName) {
    if (CompName.isEmpty() || ClassName.isEmpty()) return;
    AForm->AddComponentNode(ClassName, GetClassImage(ClassName), CompName);
}

void AddPolicies(TfrmFormPolicy* AForm, const QObject* Root, const TzorPolicy* APolicy) {
    for (int I = 0; I < APolicy->Count(); ++I) {
        const TzorPolicyItem* Item = APolicy->Items(I);
        TTreeNode* Node = AForm->AddPolicyNode(Item->GetName(), Item->PolicyAction());
        for (const QString& Name : Item->Items()->ToStringList())
            if (FindOwnedComponent(Root, Name)) AForm->AddItemNode(Node, Name);
    }
    AForm->tvPolicies->FullExpand();
}

void SavePolicies(TfrmFormPolicy* AForm, const QObject* Root, TzorPolicy* Policies) {
    QList<TDesignedPolicy> Designed;
    for (TTreeNode* Node = AForm->tvPolicies->topLevelItem(0); Node; Node = TTreeView::NextSibling(Node)) {
        TDesignedPolicy& Policy = Designed.emplace_back();
        Policy.Name = Node->text(0);
        Policy.Action = TTreeView::ImageIndex(Node);
        for (int I = 0; I < Node->childCount(); ++I)
            Policy.Items.append(Node->child(I)->text(0));
    }
    StorePolicies(Policies, Designed, Root ? Root->objectName() : QString());
}

bool EditPolicies(TzorFormPolicy* FormPolicy, bool DeleteStored) {
    TzorPermissionBindary* Bindary = RequirePermissionBindary(FormPolicy);
    // Open while the designer runs, so that a deleted policy's record can go at once; left as the
    // developer had it afterwards, filter included.
    const TKeptDataSetView Kept(Bindary->DataSet(), true);
    const QObject* Root = FormPolicy->Owner();
    const QString FormName = Root ? Root->objectName() : QString();
    const auto Form = std::make_unique<TfrmFormPolicy>();
    Form->SetNameRuleManager(FormPolicy->GetSecurityManager());
    if (DeleteStored) {
        Form->SetFormPolicy(FormPolicy);
        Form->SetFormName(FormName);
    }
    AddComponents(Form.get(), Root);
    FormPolicy->LoadFromDataBase(FormName);
    AddPolicies(Form.get(), Root, FormPolicy->GetPolicies());
    if (Form->ShowModal() != mrOk) return false;
    SavePolicies(Form.get(), Root, FormPolicy->GetPolicies());
    return true;
}

} // namespace FormPolicyDesign
