#pragma once

/// @file
/// Whom a change of grants, memberships or groups would reach, counted before it is made.

#include "orvo/core/uSecAdmin.h"
#include "orvo/core/uSecControl.h"

#include <QList>
#include <QString>
#include <QStringList>

/// The administration changes whose reach is counted.
enum TzorImpactKind {
    ikGrantGroup,   ///< a permission granted to a group
    ikRevokeGroup,  ///< a permission withdrawn from a group
    ikAddMember,    ///< a user made a member of a group
    ikRemoveMember, ///< a user's membership of a group ended
    ikRemoveGroup,  ///< a group removed with its grants and memberships
    ikGrantUser,    ///< a permission granted to a user directly
    ikRevokeUser    ///< a permission withdrawn from a user directly
};

/// What a change would do to the users' permissions, as a login would resolve them before and after
/// it. Users are the rows of the user table; disabled users are counted like the others (a login of
/// theirs is refused, but `orvo explain` and `orvo user show` list what they hold) and Disabled says
/// how many of them are disabled.
struct TzorImpact {
    TzorImpactKind Kind = ikGrantGroup; ///< the change counted
    /// arDone: the change would be made; arUnchanged: it would find nothing to do (held already, not
    /// held, a member already, not a member); arNoHolder: the user or group is not there.
    TzorAdminResult Result = arNoHolder;
    QString User;       ///< the user of a membership change, as the user table stores it when found
    QString Group;      ///< the group, as the group table stores it when found
    QString Permission; ///< the permission of a grant or withdrawal, as given
    /// The users the change reaches: grant and withdrawal, the group's members for whom the group's
    /// grant counts (a user's own grant: the user); a membership change, the user (the rows of that
    /// name); a group removal, its members.
    int Users = 0;
    /// Grant: of Users, those who hold the permission already (directly or through another group);
    /// withdrawal: those who keep it through another source. Zero for the other kinds.
    int Already = 0;
    int Disabled = 0; ///< of Users, those whose row is disabled
    /// Membership add: the permissions the user gains; removal: those the user loses; group removal:
    /// those of the group's permissions that some member loses. In the order of the group's grants.
    QStringList Permissions;
    /// Membership add: the group's permissions the user holds already; removal: those the user keeps
    /// through another source; group removal: those every member keeps.
    QStringList Held;
    /// Group removal: for each of Permissions, how many users lose it.
    QList<int> Losers;

    /// Whether the change would be made (Result is arDone).
    bool Applies() const { return Result == arDone; }
    /// How many users would gain (grant) or lose (withdrawal) the permission.
    int Changed() const { return Users - Already; }
    /// The feedback line, e.g. "Granting Orders.Delete to Staff gives it to 12 users (3 hold it
    /// already)."; empty when the change would not be made.
    QString Text() const;
};

/// Counts the reach of a change on one security manager's tables, through its bindaries' settings and
/// with the resolution's rules (see TzorSecurityManager::GetPermissions), changing nothing and
/// recording nothing. Each count reads only the rows that concern the group or user named, in one
/// batch of look-ups (one statement on SQL tables of one connection), whatever the number of members.
class TzorSecurityImpact {
public:
    /// The counts on Manager's tables; an Exception without a manager. The tables must be open.
    explicit TzorSecurityImpact(TzorSecurityManager* Manager);

    /// Granting Permission to Group (as TzorSecurityAdmin::GrantGroup would).
    TzorImpact GrantGroup(const QString& Group, const QString& Permission);
    /// Withdrawing Permission from Group (as TzorSecurityAdmin::RevokeGroup would).
    TzorImpact RevokeGroup(const QString& Group, const QString& Permission);
    /// Making User a member of Group (as TzorSecurityAdmin::AddMember would).
    TzorImpact AddMember(const QString& User, const QString& Group);
    /// Ending User's membership of Group (as TzorSecurityAdmin::RemoveMember would).
    TzorImpact RemoveMember(const QString& User, const QString& Group);
    /// Removing Group with its grants and memberships (as TzorSecurityAdmin::RemoveGroup would).
    TzorImpact RemoveGroup(const QString& Group);
    /// Granting Permission to User directly (as TzorSecurityAdmin::GrantUser would).
    TzorImpact GrantUser(const QString& User, const QString& Permission);
    /// Withdrawing User's own grant of Permission (as TzorSecurityAdmin::RevokeUser would).
    TzorImpact RevokeUser(const QString& User, const QString& Permission);

private:
    /// The one count behind all kinds: reads the rows, makes the change on a copy, compares.
    TzorImpact Count(TzorImpactKind Kind, const QString& User, const QString& Group,
                     const QString& Permission);
    TzorSecurityManager* FManager; ///< not owned
};
