#pragma once

/// @file
/// Effective permissions with their sources: what a user holds and why, and who holds a permission.

#include "orvo/core/uSecControl.h"

#include <QList>
#include <QString>
#include <QStringList>

/// Where a permission reaches a user from: a grant to the user, and the groups whose grants give it.
struct TzorPermissionSources {
    bool Direct = false; ///< granted to the user directly
    /// The groups that give it, in group-table order, each named as the user's membership row names it.
    QStringList Groups;
    /// "direct", "via Staff", "via Staff, Admins" or "direct, via Staff"; empty without a source.
    QString Text() const;
};

/// One permission a user holds, as the resolution of a login of that user spells it.
struct TzorEffectivePermission {
    QString Permission;            ///< in the letter case the resolution keeps (the first found)
    TzorPermissionSources Sources; ///< where it comes from
};

/// What a login of one user would hold.
struct TzorEffectiveUser {
    bool Exists = false;  ///< the user table has a row of that name, found as a login finds it
    bool Enabled = false; ///< and that row lets a login in
    /// The permissions in the order of the resolution, each once.
    QList<TzorEffectivePermission> Permissions;
};

/// One holder of a permission: a row of the user table whose login would hold it.
struct TzorPermissionHolder {
    QString UserName;              ///< as the user table stores it
    bool Enabled = false;          ///< whether the row lets a login in
    TzorPermissionSources Sources; ///< where the permission reaches the user from
};

/// Reads effective permissions through a security manager's bindaries, by the rules of its
/// resolution: the same permissions, order and letter case as a login, sources as the grant and
/// membership tables say. Every answer costs a few indexed look-ups (a user's: the statement of a
/// login on SQL tables of one connection; a permission's: a few statements), never one per user,
/// group or grant; no cursor moves but those of the user table when a permission's holders are
/// many. The five tables must be open.
class TzorEffectivePermissions {
public:
    /// Reads through Manager's bindaries (not owned).
    explicit TzorEffectivePermissions(TzorSecurityManager* Manager);

    /// What a login of UserName would hold, with the sources of each permission.
    TzorEffectiveUser OfUser(const QString& UserName) const;
    /// The user rows whose login would hold Permission (letter case ignored), in user-table order,
    /// with the sources of each.
    QList<TzorPermissionHolder> HoldersOf(const QString& Permission) const;

    /// The default of NamedHoldersUpTo.
    static constexpr int DefaultNamedHoldersUpTo = 2'000;
    /// Holders are looked up by name up to this many; past it the user table is read whole, which
    /// then costs less than the look-up (and stays below the engines' limits on bound values).
    int NamedHoldersUpTo = DefaultNamedHoldersUpTo;

private:
    TzorSecurityManager* FManager;
};
