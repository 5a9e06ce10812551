#pragma once

/// @file
/// The web security settings page.

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"
#include "orvo/iw/IWTreePath.h"
#include "orvo/iw/IWTreeView.h"

#include "orvo/core/uSecAdmin.h"
#include "orvo/core/uSecControl.h"
#include "orvo/core/uSecTableStamps.h"
#include "orvo/web/uIWSecurityChange.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TIWEditUserForm;
class TIWEditGroupForm;
class TIWEffectiveTab;
class TIWImpactCheck;
class TzorSecurityImpact;
struct TzorImpact;

/// The events of the administration pages; the same names and shape as the desktop dialog's.
using TzorUserEvent = std::function<void(QObject* Sender, const QString& UserName)>;
/// The group event of the administration pages (see TzorUserEvent).
using TzorGroupEvent = std::function<void(QObject* Sender, const QString& GroupName)>;

/// Whether the user editor page edits a user's row or adds one.
enum TUserState { userEdit, userAdd };
/// Whether the group editor page edits a group's row or adds one.
enum TGroupState { groupEdit, groupAdd };

/// The web security settings page: users with their permissions, groups with their permissions,
/// and groups with their members, beside the permission catalogue and the users from which new
/// assignments are taken. Every click on a tree item is a request that selects it; before every
/// response the page decides which buttons can be used. It works directly on the security
/// manager's bindaries and datasets.
class TIWSecDlgForm : public TIWAppForm {
    Q_OBJECT
    Q_PROPERTY(TzorUserEvent OnUserAdded READ OnUserAdded WRITE SetOnUserAdded STORED false)
    Q_PROPERTY(TzorUserEvent OnUserDeleted READ OnUserDeleted WRITE SetOnUserDeleted STORED false)
    Q_PROPERTY(TzorUserEvent OnUserEdited READ OnUserEdited WRITE SetOnUserEdited STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupAdded READ OnGroupAdded WRITE SetOnGroupAdded STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupDeleted READ OnGroupDeleted WRITE SetOnGroupDeleted STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupEdited READ OnGroupEdited WRITE SetOnGroupEdited STORED false)
    Q_PROPERTY(bool SearchFullNames MEMBER SearchFullNames)
    Q_PROPERTY(bool MarkDisabledUsers MEMBER MarkDisabledUsers)
    Q_PROPERTY(bool ShowCounts MEMBER ShowCounts)
    Q_PROPERTY(bool MarkUnheldPermissions MEMBER MarkUnheldPermissions)
    Q_PROPERTY(
        TzorSecurityChangeEvent OnSecurityChange READ OnSecurityChange WRITE SetOnSecurityChange STORED false)
    Q_PROPERTY(bool ShowEffective READ ShowEffective WRITE SetShowEffective)
public:
    /// The page with its controls, owned by AOwner (usually none: the page releases itself).
    explicit TIWSecDlgForm(QObject* AOwner = nullptr);

    /// The page's components, named as the page names them.
    TIWRegion* IWRegion2;
    /// @name The form's components
    /// @{

    /// The named components of the page: each member has the object name it is named after and is owned by
    /// the page.
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWTabControl* tabPermissions;
    TIWTabPage* IWTabControl1Page0;
    TIWTabPage* IWTabControl1Page1;
    TIWTabPage* IWTabControl1Page2;
    TIWLabel* lbUsers;
    TIWTreeView* tvUsers;
    TIWButton* btAddPermisson;
    TIWButton* btRemovePermission;
    TIWLabel* lbPermissions;
    TIWTreeView* tvPermissions;
    TIWButton* btAddUser;
    TIWButton* btEditUser;
    TIWButton* btRemove;
    TIWButton* btClose;
    TIWLabel* lbGroups;
    TIWTreeView* tvGroups;
    TIWButton* btAddPermGroup;
    TIWButton* btRemovePermGroup;
    TIWLabel* lbPermGroups;
    TIWTreeView* tvPermGroups;
    TIWButton* btAddGroup;
    TIWButton* btEditGroup;
    TIWButton* btRemoveGroup;
    TIWButton* btCloseGroup;
    TIWLabel* lbGroupMembers;
    TIWTreeView* tvGroupMembers;
    TIWButton* btAddPermMembers;
    TIWButton* btRemovePermMembers;
    TIWLabel* lbUserMembers;
    TIWTreeView* tvUserMembers;
    TIWButton* btRemoveMembers;
    TIWButton* btCloseMembers;
    /// @}

    /// @name Counts under the trees
    /// @{

    /// How many items the tree above holds ("10,009 users, 3 disabled"), shown while ShowCounts is on.
    TIWLabel* lbUsersCount;
    TIWLabel* lbPermissionsCount;
    TIWLabel* lbGroupsCount;
    TIWLabel* lbPermGroupsCount;
    TIWLabel* lbGroupMembersCount;
    TIWLabel* lbUserMembersCount;
    /// @}

    /// Given by the dialog component.
    QPointer<TzorSecurityManager> SecurityManager;
    /// False until the first rendering has filled the trees.
    bool IsPostBack = false;
    /// @name Related members
    /// @{

    /// The selection of the tree of the same name; -1 or an index past the end: none.
    int tvUsersIndex = -1;
    int tvPermissionsIndex = -1;
    int tvPermGroupsIndex = -1;
    int tvGroupsIndex = -1;
    int tvGroupMembersIndex = -1;
    int tvUserMembersIndex = -1;
    /// @}
    /// @name Related members
    /// @{

    /// The dialog's switches: a command switched off stays disabled whatever the selection.
    bool CanEditUser = true;
    bool CanDeleteUser = true;
    bool CanEditGroup = true;
    bool CanDeleteGroup = true;
    /// The editors of an existing user or group link its history in the audit table.
    bool ShowHistory = true;
    /// The search boxes of the trees that list users match a user's full name as well as the name.
    bool SearchFullNames = true;
    /// Disabled users are greyed in every tree and named "(disabled)" for screen readers.
    bool MarkDisabledUsers = true;
    /// Each tree says how many items it holds, under it.
    bool ShowCounts = true;
    /// Permissions of the catalogue that no user or group is granted are marked in both lists.
    bool MarkUnheldPermissions = true;
    /// Grants, withdrawals, membership changes and group removals say in the feedback line whom they
    /// reach; above ImpactThreshold users the first press only says so and a confirmed second one acts.
    bool ShowImpact = true;
    /// See ShowImpact.
    int ImpactThreshold = 20;
    /// The trees are read again when their tables changed elsewhere (see RefreshChanged).
    bool FollowChanges = true;
    /// @}

    /// Raised after the page added a user.
    TzorUserEvent OnUserAdded() const { return FOnUserAdded; }
    /// Sets OnUserAdded.
    void SetOnUserAdded(const TzorUserEvent& Value) { FOnUserAdded = Value; }
    /// Raised after the page deleted a user.
    TzorUserEvent OnUserDeleted() const { return FOnUserDeleted; }
    /// Sets OnUserDeleted.
    void SetOnUserDeleted(const TzorUserEvent& Value) { FOnUserDeleted = Value; }
    /// Raised after the page changed a user's row.
    TzorUserEvent OnUserEdited() const { return FOnUserEdited; }
    /// Sets OnUserEdited.
    void SetOnUserEdited(const TzorUserEvent& Value) { FOnUserEdited = Value; }
    /// Raised after the page added a group.
    TzorGroupEvent OnGroupAdded() const { return FOnGroupAdded; }
    /// Sets OnGroupAdded.
    void SetOnGroupAdded(const TzorGroupEvent& Value) { FOnGroupAdded = Value; }
    /// Raised after the page deleted a group.
    TzorGroupEvent OnGroupDeleted() const { return FOnGroupDeleted; }
    /// Sets OnGroupDeleted.
    void SetOnGroupDeleted(const TzorGroupEvent& Value) { FOnGroupDeleted = Value; }
    /// Raised after the page changed a group's row.
    TzorGroupEvent OnGroupEdited() const { return FOnGroupEdited; }
    /// Sets OnGroupEdited.
    void SetOnGroupEdited(const TzorGroupEvent& Value) { FOnGroupEdited = Value; }
    /// After every command, what it did (also when it changed nothing); the page shows its text in
    /// the feedback line either way.
    TzorSecurityChangeEvent OnSecurityChange() const { return FOnSecurityChange; }
    /// Sets OnSecurityChange.
    void SetOnSecurityChange(const TzorSecurityChangeEvent& Value) { FOnSecurityChange = Value; }
    /// Whether a user is being added or edited in the editor page, or neither.
    TUserState UserState() const { return FUserState; }
    /// Whether a group is being added or edited in the editor page, or neither.
    TGroupState GroupState() const { return FGroupState; }

    /// @name Event handlers
    /// @{

    /// The handlers of the page's components, named after the component and the event; the page's controls
    /// call them, and so may tests.
    void IWAppFormCreate(QObject* Sender);
    void IWAppFormRender(QObject* Sender);
    /// @}

    /// @name Related members
    /// @{

    /// Refill trees from the tables: users (tvUsers with their permissions, tvUserMembers), groups
    /// (tvGroups with their permissions, tvGroupMembers with groups only), the catalogue (tvPermissions,
    /// tvPermGroups) and the members under the groups of tvGroupMembers.
    void RefreshUsers();
    void RefreshGroups();
    void RefreshPermissions();
    void RefreshMembership();
    /// @}

    /// @name Event handlers
    /// @{

    /// The handlers of the page's components, named after the component and the event; the page's controls
    /// call them, and so may tests.
    void tvUsersTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void tvPermissionsTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void tvGroupsTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void tvPermGroupsTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void tvGroupMembersTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    void tvUserMembersTreeItemClick(QObject* Sender, TIWTreeViewItem* ATreeViewItem);
    /// @}

    /// @name Event handlers
    /// @{

    /// The handlers of the page's components, named after the component and the event; the page's controls
    /// call them, and so may tests.
    void btAddUserClick(QObject* Sender);
    void btEditUserClick(QObject* Sender);
    void btRemoveClick(QObject* Sender);
    void btAddPermissonClick(QObject* Sender);
    void btRemovePermissionClick(QObject* Sender);
    void btAddGroupClick(QObject* Sender);
    void btEditGroupClick(QObject* Sender);
    void btRemovePermGroupClick(QObject* Sender);
    void btAddPermGroupClick(QObject* Sender);
    void btAddPermMembersClick(QObject* Sender);
    void btRemovePermMembersClick(QObject* Sender);
    void btRemoveMembersClick(QObject* Sender);
    void btCloseClick(QObject* Sender);
    /// @}

    /// @name Related members
    /// @{

    /// The editors report back here once they have posted their row.
    void RefreshFromUserSubForm(QObject* Sender, const QString& UserName);
    void RefreshFromGroupSubForm(QObject* Sender, const QString& GroupName);
    /// @}

    /// The item at Index, or null for -1 or an index past the end.
    static TIWTreeViewItem* ItemAt(const TIWTreeView* Tree, int Index);

    /// @name Trees that show what the tables hold now
    /// @{

    /// Refills the trees whose tables changed since the page read them (a change made by another
    /// page, another process, `orvo`), keeping each tree's selection where its item still exists
    /// (opened items and the scroll position stay as the trees keep them). A selection whose item
    /// is gone is dropped, and the feedback line says so. Runs before every rendering of the whole
    /// page (a reload, a tab switch, the page after a command) and before every command; costs one
    /// small statement per database when nothing changed. Returns whether it refilled.
    bool RefreshChanged();
    /// How many times RefreshChanged refilled trees since the page opened.
    int ChangedRefills() const { return FChangedRefills; }
    /// @}
    /// The fourth tab, "Effective": a user's permissions with their sources, a permission's holders.
    TIWEffectiveTab* Effective;
    /// Whether the page shows the Effective tab (default true); false leaves the three tabs.
    bool ShowEffective() const;
    /// Sets ShowEffective.
    void SetShowEffective(bool Value);
    /// Reads the Effective tab's lists and answer again (at once when it is shown): the tables changed.
    void RefreshEffective();

private:
    TzorSecurityManager* Manager() const;
    /// Appends an item under the item at Parent (-1: top level) and returns its index; Distinct for
    /// names that seldom repeat (TIWTreeViewItems::AppendNamed).
    int AddItem(TIWTreeView* Tree, int Parent, const QString& PlainName, const TIWTreeItemLook& Look,
                bool Distinct = false);
    void Select(TIWTreeView* Tree, int& Index, TIWTreeViewItem* Item);
    /// After a refill the kept index designates a new item: it is shown selected, so that what a
    /// command would act on is what the page shows.
    void MarkSelection(TIWTreeView* Tree, int Index);
    TIWEditUserForm* NewUserEditor();
    TIWEditGroupForm* NewGroupEditor();
    /// Shows what a command did in the feedback line and reports it through OnSecurityChange.
    void Report(const TzorSecurityChange& Change);
    /// The same for a command that changed nothing, saying why.
    void ReportUnchanged(TzorSecurityChange Change, const QString& Why);
    /// The command that removes a user's row (from the users or the membership tab).
    bool DeleteUser(const QString& User);
    /// The trees' readers of children not read yet: the grants of the holders at Parents of Tree,
    /// and the members of the groups at Parents of tvGroupMembers among the users of tvUserMembers.
    void ReadGrants(TIWTreeView* Tree, TzorAccessBindary* Grants, const QString& HolderField,
                    const std::vector<int>& Parents);
    void ReadMembers(const std::vector<int>& Parents);
    /// A search's reader of Tree's pending grants: those of the holders with a grant whose permission
    /// contains Folded, found without reading the other holders' grants.
    void ReadMatchingGrants(TIWTreeView* Tree, TzorAccessBindary* Grants, const QString& HolderField,
                            const QString& Folded);
    /// The page's additions to the trees (full names, disabled users, counts, unheld permissions).
    struct TFindAndSee;
    TFindAndSee& Find();
    std::shared_ptr<TFindAndSee> FFind;
    /// Keeps which of the Users users read are disabled (by their order), marks them in tvUsers and
    /// tvUserMembers and updates the counts.
    void MarkUsers(std::vector<bool> Disabled, qsizetype Users);
    /// A member item of tvGroupMembers read for the user of that order: marked if disabled.
    void MarkMember(int Item, int User);
    /// Marks the catalogue's permissions that nobody is granted, and updates the permissions' counts.
    void MarkPermissions();
    /// Marks the catalogue's item at Index in both lists as held by no one, or takes the mark away.
    void MarkPermission(int Index, bool Unheld);
    /// After a grant or a withdrawal of Permission: whether anybody still holds it, marked.
    void PermissionChanged(const QString& Permission);
    void UpdateCounts();
    /// The search's matches by full name: the top-level user items of Tree whose user's full name
    /// contains Folded.
    void MatchFullNames(const TIWTreeView* Tree, const QString& Folded, std::vector<int>& Also);
    /// The users' full names in the users' order, read at the first need after a refill; empty when
    /// SearchFullNames is off or the table has no such column.
    const QList<QString>& FullNames();
    /// A search's reader of tvGroupMembers' pending members: those of the groups that can show a
    /// member whose name or full name contains Folded.
    void ReadMatchingMembers(const QString& Folded);
    /// An item's caption, selected (highlighted) or not.
    QString CaptionOf(const TIWTreeViewItem* Item, bool Selected) const;
    struct TMemberUsers;
    const TMemberUsers& MemberUsers();
    std::shared_ptr<TMemberUsers> FMemberUsers; ///< made when first needed after a refill
    /// The administration's operations on the manager's tables, recording this browser's address.
    TzorSecurityAdmin Admin() const;
    /// Whether a command may act now (see ShowImpact); Line is the impact line for the feedback, or
    /// the question when it may not.
    bool CheckImpact(TIWButton* Button, const std::function<TzorImpact(TzorSecurityImpact&)>& Count,
                     QString& Line);
    std::shared_ptr<TIWImpactCheck> FImpact;

    // Trees that show what the tables hold now.
    using TCommand = void (TIWSecDlgForm::*)(QObject*);
    /// Before a command: the trees brought up to date; false (and the line saying so) when an item
    /// the command would act on has gone meanwhile.
    bool BeforeCommand(TCommand Command);
    /// After a command (from Report, which every command ends with): what the page shows is what it
    /// wrote itself.
    void AfterCommand();
    /// The feedback line for a selection of Tree whose item has gone.
    QString GoneText(const TIWTreeView* Tree, const TIWTreePath& Path) const;
    TzorTableStamps FStamps;
    int FChangedRefills = 0;
    std::vector<std::pair<const TIWTreeView*, TIWTreePath>> FGone; ///< by the last RefreshChanged

    TUserState FUserState = userAdd;
    TGroupState FGroupState = groupAdd;
    /// A refill ran in this request: its working memory goes back to the system once rendered.
    bool FRefilled = false;
    void ReleaseWorkingMemory();
    TzorUserEvent FOnUserAdded;
    TzorUserEvent FOnUserDeleted;
    TzorUserEvent FOnUserEdited;
    TzorGroupEvent FOnGroupAdded;
    TzorGroupEvent FOnGroupDeleted;
    TzorGroupEvent FOnGroupEdited;
    TzorSecurityChangeEvent FOnSecurityChange;
};
