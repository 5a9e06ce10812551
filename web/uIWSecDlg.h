#pragma once

/// @file
/// The web security dialog component.

#include "orvo/web/uIWSecDlgForm.h"

#include "orvo/rtl/Component.h"

#include <QPointer>
#include <QString>

/// The component a web application places on a form to offer administrators the security
/// settings page: it holds the manager, the page's texts, six switches that take commands away and
/// six events reporting added, edited and deleted users and groups. Execute shows the page without
/// waiting for it.
class TzorIWSecurityDlg : public TComponent {
    Q_OBJECT
    Q_MOC_INCLUDE("uSecControl.h")
    Q_PROPERTY(bool CanAddUser READ CanAddUser WRITE SetCanAddUser)
    Q_PROPERTY(bool CanDeleteUser READ CanDeleteUser WRITE SetCanDeleteUser)
    Q_PROPERTY(bool CanEditUser READ CanEditUser WRITE SetCanEditUser)
    Q_PROPERTY(bool CanAddGroup READ CanAddGroup WRITE SetCanAddGroup)
    Q_PROPERTY(bool CanDeleteGroup READ CanDeleteGroup WRITE SetCanDeleteGroup)
    Q_PROPERTY(bool ShowHistory READ ShowHistory WRITE SetShowHistory)
    Q_PROPERTY(bool ShowEffective READ ShowEffective WRITE SetShowEffective)
    Q_PROPERTY(bool ShowImpact READ ShowImpact WRITE SetShowImpact)
    Q_PROPERTY(bool FollowChanges READ FollowChanges WRITE SetFollowChanges)
    Q_PROPERTY(int ImpactThreshold READ ImpactThreshold WRITE SetImpactThreshold)
    Q_PROPERTY(bool CanEditGroup READ CanEditGroup WRITE SetCanEditGroup)
    Q_PROPERTY(bool SearchFullNames READ SearchFullNames WRITE SetSearchFullNames)
    Q_PROPERTY(bool MarkDisabledUsers READ MarkDisabledUsers WRITE SetMarkDisabledUsers)
    Q_PROPERTY(bool ShowCounts READ ShowCounts WRITE SetShowCounts)
    Q_PROPERTY(bool MarkUnheldPermissions READ MarkUnheldPermissions WRITE SetMarkUnheldPermissions)
    Q_PROPERTY(QString FormCaption READ FormCaption WRITE SetFormCaption)
    Q_PROPERTY(QString UsersCaption READ UsersCaption WRITE SetUsersCaption)
    Q_PROPERTY(QString GroupsCaption READ GroupsCaption WRITE SetGroupsCaption)
    Q_PROPERTY(QString MembershipCaption READ MembershipCaption WRITE SetMembershipCaption)
    Q_PROPERTY(bool ShowGroups READ ShowGroups WRITE SetShowGroups)
    Q_PROPERTY(TzorSecurityManager* SecurityManager READ SecurityManager WRITE SetSecurityManager)
    Q_PROPERTY(TzorUserEvent OnUserAdded READ OnUserAdded WRITE SetOnUserAdded STORED false)
    Q_PROPERTY(TzorUserEvent OnUserDeleted READ OnUserDeleted WRITE SetOnUserDeleted STORED false)
    Q_PROPERTY(TzorUserEvent OnUserEdited READ OnUserEdited WRITE SetOnUserEdited STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupAdded READ OnGroupAdded WRITE SetOnGroupAdded STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupDeleted READ OnGroupDeleted WRITE SetOnGroupDeleted STORED false)
    Q_PROPERTY(TzorGroupEvent OnGroupEdited READ OnGroupEdited WRITE SetOnGroupEdited STORED false)
    Q_PROPERTY(
        TzorSecurityChangeEvent OnSecurityChange READ OnSecurityChange WRITE SetOnSecurityChange STORED false)
public:
    /// A dialog component with every command offered and no manager, owned by AOwner (its form).
    explicit TzorIWSecurityDlg(QObject* AOwner = nullptr);
    ~TzorIWSecurityDlg() override;

    /// Whether the page offers adding a user (true by default).
    bool CanAddUser() const { return FCanAddUser; }
    /// Sets CanAddUser.
    void SetCanAddUser(bool Value) { FCanAddUser = Value; }
    /// Whether the page offers deleting a user.
    bool CanDeleteUser() const { return FCanDeleteUser; }
    /// Sets CanDeleteUser.
    void SetCanDeleteUser(bool Value) { FCanDeleteUser = Value; }
    /// Whether the page offers editing a user.
    bool CanEditUser() const { return FCanEditUser; }
    /// Sets CanEditUser.
    void SetCanEditUser(bool Value) { FCanEditUser = Value; }
    /// Whether the page offers adding a group.
    bool CanAddGroup() const { return FCanAddGroup; }
    /// Sets CanAddGroup.
    void SetCanAddGroup(bool Value) { FCanAddGroup = Value; }
    /// Whether the page offers deleting a group.
    bool CanDeleteGroup() const { return FCanDeleteGroup; }
    /// Sets CanDeleteGroup.
    void SetCanDeleteGroup(bool Value) { FCanDeleteGroup = Value; }
    /// The user and group editors offer the audit table's history of what they edit (when the
    /// manager has an audit table); false keeps the bare editors.
    bool ShowHistory() const { return FShowHistory; }
    /// Sets ShowHistory.
    void SetShowHistory(bool Value) { FShowHistory = Value; }
    /// Whether the page has the Effective tab: a user's permissions with their sources, a
    /// permission's holders (default true).
    bool ShowEffective() const { return FShowEffective; }
    /// Sets ShowEffective.
    void SetShowEffective(bool Value) { FShowEffective = Value; }
    /// Grants, withdrawals, membership changes and group removals say in the feedback line whom they
    /// reach (true by default); false keeps the bare lines.
    bool ShowImpact() const { return FShowImpact; }
    /// Sets ShowImpact.
    void SetShowImpact(bool Value) { FShowImpact = Value; }
    /// With ShowImpact, a change that reaches more users than this (20 by default) is only shown on
    /// the first press; the button then asks, and a confirmed second press makes it.
    int ImpactThreshold() const { return FImpactThreshold; }
    /// Sets ImpactThreshold.
    void SetImpactThreshold(int Value) { FImpactThreshold = Value; }
    /// The trees follow changes made elsewhere (another page, another program, `orvo`): they are
    /// read again when their tables changed, at each rendering of the page and before each command
    /// (true by default); false leaves them as the page's own commands made them.
    bool FollowChanges() const { return FFollowChanges; }
    /// Sets FollowChanges.
    void SetFollowChanges(bool Value) { FFollowChanges = Value; }
    /// Whether the page offers editing a group.
    bool CanEditGroup() const { return FCanEditGroup; }
    /// Sets CanEditGroup.
    void SetCanEditGroup(bool Value) { FCanEditGroup = Value; }
    /// The searches of the trees that list users match full names too (true by default).
    bool SearchFullNames() const { return FSearchFullNames; }
    /// Sets SearchFullNames.
    void SetSearchFullNames(bool Value) { FSearchFullNames = Value; }
    /// Disabled users are greyed in every tree and noted "(disabled)" for screen readers (true by default).
    bool MarkDisabledUsers() const { return FMarkDisabledUsers; }
    /// Sets MarkDisabledUsers.
    void SetMarkDisabledUsers(bool Value) { FMarkDisabledUsers = Value; }
    /// Each tree says under it how many items it holds (true by default).
    bool ShowCounts() const { return FShowCounts; }
    /// Sets ShowCounts.
    void SetShowCounts(bool Value) { FShowCounts = Value; }
    /// Permissions of the catalogue that nobody is granted are marked (true by default).
    bool MarkUnheldPermissions() const { return FMarkUnheldPermissions; }
    /// Sets MarkUnheldPermissions.
    void SetMarkUnheldPermissions(bool Value) { FMarkUnheldPermissions = Value; }
    /// The page's title; empty keeps the page's own.
    QString FormCaption() const { return FFormCaption; }
    /// Sets FormCaption.
    void SetFormCaption(const QString& Value) { FFormCaption = Value; }
    /// The caption of the Users tab; empty keeps the page's own.
    QString UsersCaption() const { return FUsersCaption; }
    /// Sets UsersCaption.
    void SetUsersCaption(const QString& Value) { FUsersCaption = Value; }
    /// The caption of the Groups tab; empty keeps the page's own.
    QString GroupsCaption() const { return FGroupsCaption; }
    /// Sets GroupsCaption.
    void SetGroupsCaption(const QString& Value) { FGroupsCaption = Value; }
    /// The caption of the Membership tab; empty keeps the page's own.
    QString MembershipCaption() const { return FMembershipCaption; }
    /// Sets MembershipCaption.
    void SetMembershipCaption(const QString& Value) { FMembershipCaption = Value; }
    /// Whether the Groups and Membership tabs are shown (true by default).
    bool ShowGroups() const { return FShowGroups; }
    /// Sets ShowGroups.
    void SetShowGroups(bool Value) { FShowGroups = Value; }
    /// The manager whose tables the page shows (not owned), or null.
    TzorSecurityManager* SecurityManager() const {
        return qobject_cast<TzorSecurityManager*>(FSecurityManager.data());
    }
    /// Stores the reference when it differs; a manager that goes away reads as none.
    void SetSecurityManager(TzorSecurityManager* Value);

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
    /// Every command of the page, with what it did (see TIWSecDlgForm::OnSecurityChange): where an
    /// application records who changed what.
    TzorSecurityChangeEvent OnSecurityChange() const { return FOnSecurityChange; }
    /// Sets OnSecurityChange.
    void SetOnSecurityChange(const TzorSecurityChangeEvent& Value) { FOnSecurityChange = Value; }

    /// As TComponent::Loaded: the document has been read.
    void Loaded() override;
    /// Forgets the manager when it goes.
    void Notification(QObject* AComponent, TOperation Operation) override;

    /// Opens the manager's six tables, creates and configures the security page and shows it; always
    /// false, since the page is not waited for. Without a manager, or with a bindary that lacks its
    /// data source or dataset, raises Exception ("You must specify a ...") and shows nothing.
    bool Execute();

    /// @name Raising the events
    /// @{

    /// Each calls its event when assigned, with this component as sender and the name unchanged.
    void TriggerUserAdded(QObject* Sender, const QString& UserName);
    void TriggerUserDeleted(QObject* Sender, const QString& UserName);
    void TriggerUserEdited(QObject* Sender, const QString& UserName);
    void TriggerGroupAdded(QObject* Sender, const QString& GroupName);
    void TriggerGroupDeleted(QObject* Sender, const QString& GroupName);
    void TriggerGroupEdited(QObject* Sender, const QString& GroupName);
    /// @}

private:
    /// Held as a plain object: the removal notice comes while the manager is being destroyed, when
    /// it is no manager any more, and a typed pointer to it would be a wrong downcast.
    QPointer<QObject> FSecurityManager;
    QString FFormCaption;
    QString FUsersCaption;
    QString FGroupsCaption;
    QString FMembershipCaption;
    bool FShowGroups = true;
    TzorUserEvent FOnUserAdded;
    TzorUserEvent FOnUserDeleted;
    TzorUserEvent FOnUserEdited;
    TzorGroupEvent FOnGroupAdded;
    TzorGroupEvent FOnGroupDeleted;
    TzorGroupEvent FOnGroupEdited;
    TzorSecurityChangeEvent FOnSecurityChange;
    bool FCanAddUser = true;
    bool FCanDeleteUser = true;
    bool FCanEditUser = true;
    bool FCanAddGroup = true;
    bool FCanEditGroup = true;
    bool FCanDeleteGroup = true;
    bool FShowHistory = true;
    bool FShowEffective = true;
    bool FShowImpact = true;
    bool FFollowChanges = true;
    int FImpactThreshold = 20;
    bool FSearchFullNames = true;
    bool FMarkDisabledUsers = true;
    bool FShowCounts = true;
    bool FMarkUnheldPermissions = true;
};

/// The datasets of the manager's six bindaries in the order the web dialogs open them; Exception
/// in the "You must specify a ..." wording naming the first missing piece. Only the user bindary's
/// pair when UsersOnly.
QList<TDataSet*> RequireSecurityDataSets(TzorSecurityManager* Manager, bool UsersOnly = false);
