#pragma once

/// @file
/// The desktop security settings dialog.

#include "orvo/core/uSecControl.h"
#include "orvo/core/uSecTableStamps.h"

#include "orvo/vcl/Buttons.h"
#include "orvo/vcl/ComCtrls.h"
#include "orvo/vcl/Forms.h"
#include "orvo/vcl/ImgList.h"
#include "orvo/vcl/Menus.h"
#include "orvo/vcl/PageControl.h"

#include <QLabel>
#include <QSplitter>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TfrmEditGroup;
class TfrmEditUser;
class TEffectiveTab;
class TSecDlgMarks;

/// Told of a change the dialog made to the user UserName; Sender is the dialog.
using TzorUserEvent = std::function<void(QObject* Sender, const QString& UserName)>;
/// Told of a change the dialog made to the group GroupName; Sender is the dialog.
using TzorGroupEvent = std::function<void(QObject* Sender, const QString& GroupName)>;

/// The desktop administration dialog: every user, group, permission and membership of one security
/// manager's tables in six trees on three pages, with the commands that change them. It owns no data:
/// every command reads and writes the tables through the manager's bindaries at once, and the trees
/// are filled anew from the tables whenever they may have changed. The children of the two-level
/// trees are read when they come into view or a command works on them: showing the dialog reads the
/// grants and memberships of what is in view, not of every user and group. The caller opens the six
/// datasets and assigns SecurityManager before showing it.
class TfrmPermissionsDlg : public TForm {
    Q_OBJECT
    Q_PROPERTY(TzorUserEvent OnUserAdded READ OnUserAdded WRITE SetOnUserAdded STORED false)
    Q_PROPERTY(TzorUserEvent OnUserDeleted READ OnUserDeleted WRITE SetOnUserDeleted STORED false)
    Q_PROPERTY(TzorUserEvent OnUserEdited READ OnUserEdited WRITE SetOnUserEdited STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupAdded READ OnGroupAdded WRITE SetOnGroupAdded STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupDeleted READ OnGroupDeleted WRITE SetOnGroupDeleted STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupEdited READ OnGroupEdited WRITE SetOnGroupEdited STORED false)
    Q_PROPERTY(bool ShowHistory READ ShowHistory WRITE SetShowHistory)
    Q_PROPERTY(bool ShowEffective READ ShowEffective WRITE SetShowEffective)
    Q_PROPERTY(bool ShowImpact READ ShowImpact WRITE SetShowImpact)
    Q_PROPERTY(bool FollowChanges READ FollowChanges WRITE SetFollowChanges)
    Q_PROPERTY(int ImpactThreshold READ ImpactThreshold WRITE SetImpactThreshold)
    Q_PROPERTY(bool ShowSearch READ ShowSearch WRITE SetShowSearch)
    Q_PROPERTY(bool MarkDisabledUsers READ MarkDisabledUsers WRITE SetMarkDisabledUsers)
    Q_PROPERTY(bool ShowCounts READ ShowCounts WRITE SetShowCounts)
    Q_PROPERTY(bool MarkUnheldPermissions READ MarkUnheldPermissions WRITE SetMarkUnheldPermissions)
public:
    /// The images of ilImages: a user node,
    static constexpr int imgUser = 0;
    static constexpr int imgGroup = 1;      ///< a group node
    static constexpr int imgPermission = 2; ///< a permission node

    /// The dialog with its pages, trees and buttons, owned by Parent (usually none: the code that opens it
    /// frees it).
    explicit TfrmPermissionsDlg(QWidget* Parent = nullptr);
    ~TfrmPermissionsDlg() override;

    /// The manager whose tables the dialog shows; not owned, assigned before the dialog is shown.
    TzorSecurityManager* SecurityManager = nullptr;

    /// Users with their grants (Users page) and the users list (Membership page).
    void RefreshUsers();
    /// Groups with their grants (Groups page) and the group nodes of the Membership page, left
    /// without members: RefreshMembership runs after it.
    void RefreshGroups();
    /// The permission catalogue, on the Users and the Groups page.
    void RefreshPermissions();
    /// Under each group of the Membership page, its members among the listed users, in list order.
    void RefreshMembership();

    /// Refills the trees whose tables changed since the dialog read them (a change made by another
    /// program, another instance, `orvo`, or this program elsewhere), keeping each tree's current
    /// node, open nodes and scroll position where the nodes still exist. Runs when the dialog's
    /// window becomes active again (after a command that was running then); costs one small
    /// statement per database when nothing changed. Returns whether it refilled.
    bool RefreshChanged();
    /// How many times RefreshChanged refilled trees since the dialog was shown.
    int ChangedRefills() const { return FChangedRefills; }
    /// Whether the trees follow changes made elsewhere when the window is active again (true by
    /// default); false leaves them as the dialog's own commands made them.
    bool FollowChanges() const { return FFollowChanges; }
    /// Sets FollowChanges.
    void SetFollowChanges(bool Value) { FFollowChanges = Value; }

    /// For applications: grant or withdraw a permission of the user (group) of the user (group)
    /// table's current row. Nothing is refreshed; the dialog's own commands do not use these.
    void AddUserPermission(const QString& Permission);
    /// Withdraws Permission from the user of the user table's current row (see AddUserPermission).
    void RemoveUserPermission(const QString& Permission);
    /// Grants Permission to the group of the group table's current row (see AddUserPermission).
    void AddGroupPermission(const QString& Permission);
    /// Withdraws Permission from the group of the group table's current row (see AddUserPermission).
    void RemoveGroupPermission(const QString& Permission);

    /// Raised after the dialog added a user.
    TzorUserEvent OnUserAdded() const { return FOnUserAdded; }
    /// Sets OnUserAdded.
    void SetOnUserAdded(const TzorUserEvent& Value) { FOnUserAdded = Value; }
    /// Raised after the dialog deleted a user.
    TzorUserEvent OnUserDeleted() const { return FOnUserDeleted; }
    /// Sets OnUserDeleted.
    void SetOnUserDeleted(const TzorUserEvent& Value) { FOnUserDeleted = Value; }
    /// Raised after the dialog changed a user's row.
    TzorUserEvent OnUserEdited() const { return FOnUserEdited; }
    /// Sets OnUserEdited.
    void SetOnUserEdited(const TzorUserEvent& Value) { FOnUserEdited = Value; }
    /// Raised after the dialog added a group.
    TzorGroupEvent OnGroupAdded() const { return FOnGroupAdded; }
    /// Sets OnGroupAdded.
    void SetOnGroupAdded(const TzorGroupEvent& Value) { FOnGroupAdded = Value; }
    /// Raised after the dialog deleted a group.
    TzorGroupEvent OnGroupDeleted() const { return FOnGroupDeleted; }
    /// Sets OnGroupDeleted.
    void SetOnGroupDeleted(const TzorGroupEvent& Value) { FOnGroupDeleted = Value; }
    /// The user and group editors offer "History..." of what they edit when the manager has an
    /// audit table; false keeps the bare editors.
    bool ShowHistory() const { return FShowHistory; }
    /// Sets ShowHistory.
    void SetShowHistory(bool Value) { FShowHistory = Value; }
    /// Grants and withdrawals on groups, membership changes and group removals say whom they reach:
    /// in lblImpact after the change, and in the question where the dialog asks one (true by default).
    bool ShowImpact() const { return FShowImpact; }
    /// Sets ShowImpact.
    void SetShowImpact(bool Value) { FShowImpact = Value; }
    /// With ShowImpact, a change that reaches more users than this (20 by default) is asked about
    /// first; No leaves everything as it was.
    int ImpactThreshold() const { return FImpactThreshold; }
    /// Sets ImpactThreshold.
    void SetImpactThreshold(int Value) { FImpactThreshold = Value; }
    /// Raised after the dialog changed a group's row.
    TzorGroupEvent OnGroupEdited() const { return FOnGroupEdited; }
    /// Sets OnGroupEdited.
    void SetOnGroupEdited(const TzorGroupEvent& Value) { FOnGroupEdited = Value; }

    /// @name Event handlers
    /// @{

    /// Handlers. The widgets run them (see the constructor); errors they raise reach the caller
    /// here, and the platform's message box when a widget ran them.
    void FormShow(QObject* Sender);
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void btnAddUserClick(QObject* Sender);
    void btnEditUserClick(QObject* Sender);
    void btnDeleteUserClick(QObject* Sender);
    void btnAddGroupClick(QObject* Sender);
    void btnEditGroupClick(QObject* Sender);
    void btnDeleteGroupClick(QObject* Sender);
    void btnPermissionToUserClick(QObject* Sender);
    void btnPermissionToGroupClick(QObject* Sender);
    void btnUserToGroupClick(QObject* Sender);
    void btnRemoveMembershipClick(QObject* Sender);
    void tvUsersUsersDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept);
    void tvGroupsGroupsDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State,
                                bool& Accept);
    void tvMembershipGroupsDragOver(QObject* Sender, QObject* Source, int X, int Y, TDragState State,
                                    bool& Accept);
    /// The drop on any of the three left trees; Sender is the tree dropped on.
    void tvUsersUsersDragDrop(QObject* Sender, QObject* Source, int X, int Y);
    void tvMembershipGroupsChange(QObject* Sender, TTreeNode* Node);
    void Splitter1Moved(QObject* Sender);
    void Splitter2Moved(QObject* Sender);
    void Splitter3Moved(QObject* Sender);
    /// "&Copy Permissions" and "&Paste Permissions" of popUsers, then of popGroups.
    void Cut1Click(QObject* Sender);
    void PastePermissions1Click(QObject* Sender);
    void Cut2Click(QObject* Sender);
    void PastePermissions2Click(QObject* Sender);
    /// @}

    /// The page control of the Users, Groups and Membership pages.
    TPageControl* pcPermissions;
    TImageList* ilImages; ///< the images of the trees' nodes (imgUser, imgGroup, imgPermission)

    /// @name The form's components
    /// @{

    /// The named components of the form: each member has the object name it is named after and is owned by
    /// the form.
    TTabSheet* tsUsers;
    QLabel* lblUsersUsers;
    TTreeView* tvUsersUsers;
    QSplitter* Splitter1;
    TSpeedButton* btnPermissionToUser;
    TSpeedButton* btnDelUserPermission;
    QLabel* lblUsersPermissions;
    TTreeView* tvUsersPermissions;
    TButton* btnAddUser;
    TButton* btnEditUser;
    TButton* btnDeleteUser;
    TBitBtn* btnOK;
    TPopupMenu* popUsers;
    QAction* AddUser1;
    QAction* EditUser1;
    QAction* Remove1;
    QAction* Cut1;
    QAction* PastePermissions1;

    TTabSheet* tsGroups;
    QLabel* lblGroupsGroups;
    TTreeView* tvGroupsGroups;
    QSplitter* Splitter2;
    TSpeedButton* btnPermissionToGroup;
    TSpeedButton* btnDelGroupPermission;
    QLabel* lblGroupsPermissions;
    TTreeView* tvGroupsPermissions;
    TButton* btnAddGroup;
    TButton* btnEditGroup;
    TButton* btnDeleteGroup;
    TBitBtn* BitBtn1;
    TPopupMenu* popGroups;
    QAction* AddGroup1;
    QAction* EditGroup1;
    QAction* Remove2;
    QAction* Cut2;
    QAction* PastePermissions2;

    TTabSheet* tsMembership;
    QLabel* lblMembershipGroups;
    TTreeView* tvMembershipGroups;
    QSplitter* Splitter3;
    TSpeedButton* btnUserToGroup;
    TSpeedButton* btnDelUserFromGroup;
    QLabel* lblMembershipUsers;
    TTreeView* tvMembershipUsers;
    TButton* btnRemoveMembership;
    TBitBtn* BitBtn6;
    /// @}
    /// Below the pages: whom the last change reached (see ShowImpact); hidden while empty.
    QLabel* lblImpact;

    /// The fourth tab, "Effective": a user's permissions with their sources, a permission's holders.
    TEffectiveTab* Effective;
    /// Whether the dialog shows the Effective tab (default true); false leaves the three tabs.
    bool ShowEffective() const;
    /// Sets ShowEffective.
    void SetShowEffective(bool Value);
    /// Reads the Effective tab's lists and answer again (at once when it is current): the tables changed.
    void RefreshEffective();

    /// @name Search, counts and marks on the trees
    /// @{

    /// The search boxes over the users and groups trees, the count labels under the trees, and the
    /// marks of disabled users and of permissions no one holds (see TSecDlgMarks).
    TSecDlgMarks* Marks;
    /// The users and the groups tree have a search box matching names and users' full names (default true).
    bool ShowSearch() const;
    /// Sets ShowSearch.
    void SetShowSearch(bool Value);
    /// Disabled users are greyed, with "(disabled)" for screen readers, in every tree (default true).
    bool MarkDisabledUsers() const;
    /// Sets MarkDisabledUsers; it takes effect at the next refresh.
    void SetMarkDisabledUsers(bool Value);
    /// Each tree says how many items it holds in a label under it (default true).
    bool ShowCounts() const;
    /// Sets ShowCounts.
    void SetShowCounts(bool Value);
    /// Catalogue permissions that no grant names are marked (default true).
    bool MarkUnheldPermissions() const;
    /// Sets MarkUnheldPermissions.
    void SetMarkUnheldPermissions(bool Value);
    /// @}

protected:
    /// Runs FormShow when the dialog is shown.
    void showEvent(QShowEvent* Event) override;
    /// Regaining the focus shows what the tables hold now (RefreshChanged).
    void changeEvent(QEvent* Event) override;

private:
    /// Replaces Node by its top-level ancestor and, unless that has a child captioned exactly
    /// Caption, adds one and lets Node hold it.
    void AddChild(TTreeView* Tree, TTreeNode*& Node, const QString& Caption, int ImageIndex);
    /// The manager's bindaries; an Exception when the dialog has no manager.
    TzorSecurityManager* Manager() const;
    TzorUserBindary* Users() const { return Manager()->UserBindary(); }
    TzorGroupBindary* Groups() const { return Manager()->GroupBindary(); }
    /// The user (group) editor bound to the bindary's dataset; released when the pointer goes.
    struct TReleaseForm {
        void operator()(TForm* Form) const;
    };
    std::unique_ptr<TfrmEditUser, TReleaseForm> NewUserEditor();
    std::unique_ptr<TfrmEditGroup, TReleaseForm> NewGroupEditor();
    /// Fills Holders with a node per name and its grants, and List with a node per name. The grants
    /// are read when a node is first needed, unless the grant table cannot be read that way.
    void FillHolders(TTreeView* Holders, TTreeView* List, const QStringList& Names, int ImageIndex,
                     TzorAccessBindary* Grants, const QString& HolderField);
    /// The same by the plain loop over the grant table, raising where it raises.
    void FillLiterally(TTreeView* Holders, TTreeView* List, const QStringList& Names, int ImageIndex,
                       TzorAccessBindary* Grants, const QString& HolderField);
    /// Adds under each of Holders its grants: the rows naming it exactly, in table order.
    void FillGrants(TTreeView* Tree, const QList<TTreeNode*>& Holders, TzorAccessBindary* Grants,
                    const QString& HolderField);
    /// Adds under each of the group nodes its members among the users listed when RefreshMembership ran.
    void FillMembers(const QList<TTreeNode*>& GroupNodes);
    /// Grants Target every permission Source holds directly that Target does not hold yet.
    void PasteUserPermissions(const QString& Source, TTreeNode* Target);
    void PasteGroupPermissions(const QString& Source, TTreeNode* Target);

    /// The user (group) remembered by "&Copy Permissions": its name, because a rebuild of the tree
    /// frees the node it was copied from.
    std::optional<QString> CurrentCopy;
    std::optional<QString> CurrentGroupCopy;
    /// The users list as the last RefreshMembership read it, for the group nodes it left pending.
    struct TListedUsers;
    std::unique_ptr<TListedUsers> FListedUsers;
    TzorUserEvent FOnUserAdded;
    TzorUserEvent FOnUserDeleted;
    TzorUserEvent FOnUserEdited;
    TzorGroupEvent FOnGroupAdded;
    TzorGroupEvent FOnGroupDeleted;
    TzorGroupEvent FOnGroupEdited;
    bool FShowHistory = true;
    // Trees that show what the tables hold now.
    TzorTableStamps FStamps;
    bool FStampsTaken = false;
    bool FFollowChanges = true;
    int FChangedRefills = 0;
    int FCommandDepth = 0;             ///< commands running (with their editors and questions)
    bool FRefreshAfterCommand = false; ///< activated while one ran
    bool FShowImpact = true;
    int FImpactThreshold = 20;
    /// Whether a command may act: the impact Count gives is shown in lblImpact and added to Question
    /// (the dialog's own, when it asks one), or asked about above ImpactThreshold.
    bool ImpactAllows(const std::function<struct TzorImpact(class TzorSecurityImpact&)>& Count,
                      const QString& Question = {});
};

/// Exported for applications; nothing in the suite assigns or reads it.
extern TfrmPermissionsDlg* frmPermissionsDlg;
