#pragma once

/// @file
/// The web form-policy designer page.

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"
#include "orvo/iw/IWTreeView.h"

#include "orvo/core/uFormPolicy.h"
#include "orvo/web/uIWSecurityChange.h"

#include <QPointer>
#include <QString>

/// The web page in which an administrator designs the policies of one form: named policies, each
/// with an action and a list of the form's components. The form-policy dialog fills its two trees
/// and shows it. The page edits the trees only; "OK" turns the policies tree back into the form
/// policy's collection and stores every policy, while "Delete Policy" removes a stored policy at
/// once.
class TIWFormPolicyDesigner : public TIWAppForm {
    Q_OBJECT
public:
    /// The images the page refers to, registered by the form-policy dialog.
    static const QString SPolicyImage;    ///< the heading
    static const QString SComponentImage; ///< a component, in either tree
    static const QString SClassImage;     ///< a class of components
    /// The image of an action by its ordinal (disable, hide, custom, read-only); "" for another value.
    static QString ActionImage(int Action);
    /// A policy item's action value while no action has been chosen, and that of a component item.
    static constexpr int NoAction = -1;

    /// The page with its controls, owned by AOwner (usually none: the page releases itself).
    explicit TIWFormPolicyDesigner(QObject* AOwner = nullptr);

    /// The page's components, named as the page names them.
    TIWRegion* IWRegion2;
    /// @name The form's components
    /// @{

    /// The named components of the page: each member has the object name it is named after and is owned by
    /// the page.
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWEdit* edAddPolicy;
    TIWButton* btAddPolicy;
    TIWButton* btDelPolicy;
    TIWLabel* lbWarning;
    TIWLabel* lbPolicies;
    TIWTreeView* tvPolicies;
    TIWRadioGroup* rgPolicyType;
    TIWButton* btAddComp;
    TIWButton* btDelComp;
    TIWLabel* lbComponents;
    TIWTreeView* tvComponents;
    TIWButton* btOK;
    TIWButton* btCancel;
    /// @}

    /// The form policy being designed and the name of its owner: "Delete Policy" removes the
    /// stored records through them.
    TzorFormPolicy* FormPolicy() const { return FFormPolicy.data(); }
    /// Sets FormPolicy (not owned).
    void SetFormPolicy(TzorFormPolicy* Value) { FFormPolicy = Value; }
    /// The name of the form whose policies are designed.
    QString FormName() const { return FFormName; }
    /// Sets FormName.
    void SetFormName(const QString& Value) { FFormName = Value; }
    /// The permission "OK" and "Delete Policy" need (empty: none). Each checks it afresh against
    /// the tables before it stores anything, so a user demoted elsewhere, by another process too,
    /// stores nothing: the page closes with a message instead.
    QString RequiredPermission() const { return FRequiredPermission; }
    /// Sets RequiredPermission.
    void SetRequiredPermission(const QString& Value) { FRequiredPermission = Value; }
    /// Each stored change: a policy deleted, and every policy "OK" saves (Permission holds the
    /// policy's name, Form the form's).
    TzorSecurityChangeEvent OnPolicyChange() const { return FOnPolicyChange; }
    /// Sets OnPolicyChange.
    void SetOnPolicyChange(const TzorSecurityChangeEvent& Value) { FOnPolicyChange = Value; }

    /// The selection of the tree of the same name; -1 or an index past the end: none.
    int PoliciesIndex = -1;
    int ComponentsIndex = -1; ///< the same for the components tree
    /// The form policy's collection, emptied and refilled by "OK"; not owned.
    QPointer<TzorPolicy> FZorPolicy;
    /// The name of the form that owns the dialog, stored with every saved policy.
    QString ParentFormName;

    /// The page's creation event: nothing is selected yet.
    void IWAppFormCreate(QObject* Sender);
    /// Before every response: which commands the selection allows.
    void IWAppFormRender(QObject* Sender);
    /// While the administrator types a policy name: "Add Policy" follows whether there is one.
    void edAddPolicyAsyncKeyUp(QObject* Sender);
    /// @name Event handlers
    /// @{

    /// The handlers of the page's components, named after the component and the event; the page's controls
    /// call them, and so may tests.
    void tvPoliciesTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void tvComponentsTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void rgPolicyTypeClick(QObject* Sender);
    void btAddPolicyClick(QObject* Sender);
    void btDelPolicyClick(QObject* Sender);
    void btAddCompClick(QObject* Sender);
    void btDelCompClick(QObject* Sender);
    void btOKClick(QObject* Sender);
    void btCancelClick(QObject* Sender);
    /// @}

    /// Moves the highlight of Tree from the item at OldIndex (none for -1) to Item; the indexes stay.
    void SelectTVItem(TIWTreeViewItem* Item, TIWTreeView* Tree, int OldIndex);
    /// Refills FZorPolicy from the policies tree and stores every policy (with ParentFormName) in the
    /// permission table; a policy without a chosen type is stored as paDisable.
    void SavePolicies();

    /// Appends an item to Tree: its caption is the escaped plain name, its action value Action.
    static TIWTreeViewItem* AddItem(TIWTreeView* Tree, TIWTreeViewItem* Parent, const QString& PlainName,
                                    int Action, const QString& Image, bool EveryState);
    /// The item at Index, or null for -1 or an index past the end.
    static TIWTreeViewItem* ItemAt(const TIWTreeView* Tree, int Index);
    /// Names every item of tvComponents "li" followed by its index. Adding an item moves no other,
    /// so the items named before keep their names and only the new ones are named.
    void NameComponentItems();

private:
    /// The fresh check of RequiredPermission; false (the page closed, the visitor told) when the
    /// user may no longer store policies.
    bool MayStore();

    QPointer<TzorFormPolicy> FFormPolicy;
    QString FFormName;
    QString FRequiredPermission;
    int FNamedComponents = 0;
    TzorSecurityChangeEvent FOnPolicyChange;
};
