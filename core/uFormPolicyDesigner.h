#pragma once

/// @file
/// The desktop form-policy designer.

#include "orvo/core/uFormPolicy.h"

#include "orvo/vcl/Buttons.h"
#include "orvo/vcl/ComCtrls.h"
#include "orvo/vcl/Forms.h"
#include "orvo/vcl/ImgList.h"
#include "orvo/vcl/Menus.h"

#include <QPointer>
#include <QString>

class QAction;
class QButtonGroup;
class QLabel;
class QSplitter;
class QToolBar;
class QToolButton;
class QWidget;
class TzorPermissionBindary;

/// The modal form in which a developer edits the policies of one form: which named policies exist,
/// the action of each and the components each lists. Its caller fills both trees and, after OK,
/// reads the policies tree back (see the functions in FormPolicyDesign below).
class TfrmFormPolicy : public TForm {
    Q_OBJECT
    Q_PROPERTY(TzorFormPolicy* FormPolicy READ FormPolicy WRITE SetFormPolicy)
    Q_PROPERTY(QString FormName READ FormName WRITE SetFormName)
public:
    /// The image of an item node in ilPolicies (0 to 3 are the four actions).
    static constexpr int ItemImage = 4;

    /// The designer with its trees and tool bar, owned by AOwner (usually none: the code that opens it frees
    /// it).
    explicit TfrmFormPolicy(QWidget* AOwner = nullptr);
    ~TfrmFormPolicy() override;

    /// With a form policy set, deleting a policy also deletes its stored record at once.
    TzorFormPolicy* FormPolicy() const { return FZORFormPolicy; }
    /// Sets FormPolicy (not owned).
    void SetFormPolicy(TzorFormPolicy* Value) { FZORFormPolicy = Value; }
    /// The name of the designed form, under which deleted policies lose their stored records.
    QString FormName() const { return FFormName; }
    /// Sets FormName.
    void SetFormName(const QString& Value) { FFormName = Value; }
    /// The manager whose tables a new policy's name goes into, for the name rule's column lengths
    /// (see NameRefusal); FormPolicy's manager when unset, and the form of the name alone without
    /// either.
    TzorSecurityManager* NameRuleManager() const;
    /// Sets NameRuleManager (not owned).
    void SetNameRuleManager(TzorSecurityManager* Value) { FNameRuleManager = Value; }

    /// A policy node at the end of the policies tree: its image is the action's ordinal.
    TTreeNode* AddPolicyNode(const QString& PolicyName, int Action);
    /// An item node at the end of a policy node.
    TTreeNode* AddItemNode(TTreeNode* Policy, const QString& ComponentName);
    /// A component node under the class node ClassName (made when missing), both in text order.
    TTreeNode* AddComponentNode(const QString& ClassName, int ClassImage, const QString& ComponentName);

    /// @name Event handlers
    /// @{

    /// Commands, as the buttons, menu items and keys run them.
    void btnAddItemClick();    ///< Add policy
    void btnRemoveItemClick(); ///< Delete
    void ToolButton2Click() { SetSelectedAction(0); }
    void ToolButton3Click() { SetSelectedAction(1); }
    void ToolButton4Click() { SetSelectedAction(2); }
    void ToolButton7Click() { SetSelectedAction(3); }
    void btnAddClick(); ///< Add component
    void miExpandAll1Click() { tvPolicies->FullExpand(); }
    void miCollapseAll1Click() { tvPolicies->collapseAll(); }
    void miExpandAll2Click() { tvComponents->FullExpand(); }
    void miCollapseAll2Click() { tvComponents->collapseAll(); }
    /// @}

    /// @name Handlers of the trees, the splitter and the form
    /// @{

    /// Handlers of the trees, the splitter and the form.
    void tvPoliciesChange(TTreeNode* Node);
    void tvPoliciesDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept);
    void tvPoliciesDragDrop(QObject* Sender, QObject* Source, int X, int Y);
    void tvPoliciesEditing(TTreeNode* Node, bool& AllowEdit);
    void Splitter1Moved();
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);

    TImageList* ilToolbar;
    TImageList* ilPolicies;
    TImageList* ilComponents;

    QToolBar* ToolBar1;
    QToolButton* btnAddItem;
    QToolButton* btnRemoveItem;
    /// @}
    QAction* ToolButton1; ///< the separator
    /// @name The form's components
    /// @{

    /// The named components of the form: each member has the object name it is named after and is owned by
    /// the form.
    QToolButton* ToolButton2;
    QToolButton* ToolButton3;
    QToolButton* ToolButton4;
    QToolButton* ToolButton7;
    QButtonGroup* grpPolicyType;

    QSplitter* Splitter1;
    QWidget* pnlPolicies;
    QLabel* lblPolicies;
    TTreeView* tvPolicies;
    QWidget* pnlRight;
    QWidget* pnlAdd;
    TSpeedButton* btnAdd;
    QWidget* pnlComponents;
    QLabel* lblComponents;
    TTreeView* tvComponents;

    QWidget* pnlBottom;
    QLabel* lblHint;
    TButton* btnOK;
    TButton* btnCancel;

    TPopupMenu* PopupMenu1;
    QAction* miEnableDisable;
    QAction* miShowHide;
    QAction* miReadOnly;
    QAction* miCustomAction;
    QAction* miSeparator1;
    QAction* miDelete;
    QAction* miSeparator2;
    QAction* miExpandAll1;
    QAction* miCollapseAll1;
    TPopupMenu* PopupMenu2;
    QAction* miExpandAll2;
    QAction* miCollapseAll2;
    /// @}

private:
    void BuildImageLists();
    void BuildToolBar();
    void BuildTrees();
    void BuildBottom();
    void BuildMenus();
    /// Gives the selected policy node the action's image; nothing for an item node or no node.
    void SetSelectedAction(int Action);
    /// Adds the selected component node to the policy of the node at (X, Y), or of the selected
    /// policy-tree node when X + Y is not above 0.
    void AddComponentAt(int X, int Y);
    /// The type buttons: down for the action of Node's policy, enabled while a node is selected.
    void ShowPolicyType(TTreeNode* Node);

    QPointer<TzorFormPolicy> FZORFormPolicy;
    QString FFormName;
    QPointer<TzorSecurityManager> FNameRuleManager;
};

// Filling the designer from a designed form and its policies, and reading it back: the steps the
// form-policy property editor takes, here once so that every caller shares them. Root is the
// designed form (the component that owns the form policy).
namespace FormPolicyDesign {

/// Offers every component Root owns whose class has "Enabled", "Visible" or "TabVisible" (Qt's
/// internal parts, named "qt_...", are left out); the tree ends expanded, sorted, first node selected.
void AddComponents(TfrmFormPolicy* AForm, const QObject* Root);
/// Adds CompName under the class node ClassName; nothing when either is empty.
void AddToList(TfrmFormPolicy* AForm, const QString& CompName, const QString& ClassName);
/// One policy node per item of APolicy, with the entries that name a component of Root.
void AddPolicies(TfrmFormPolicy* AForm, const QObject* Root, const TzorPolicy* APolicy);
/// Refills Policies from the policies tree and stores every policy through the permission bindary
/// of the collection's form policy's manager (AddPermission with Root's name). Raises Exception,
/// changing nothing, when the form policy, its manager, data source or dataset is missing; a
/// dataset it opens it closes again.
void SavePolicies(TfrmFormPolicy* AForm, const QObject* Root, TzorPolicy* Policies);

/// The whole edit of FormPolicy's policies as the property editor runs it: fill, reload the stored
/// policies, show modally, save after OK. With DeleteStored the designer is given the form policy,
/// so a deleted policy's stored record goes at once (an application editing its own forms); the
/// property editor leaves it out. True when closed with OK.
bool EditPolicies(TzorFormPolicy* FormPolicy, bool DeleteStored);

} // namespace FormPolicyDesign
