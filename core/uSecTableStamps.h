#pragma once

/// @file
/// What an administration view needs to tell whether the security tables changed since it read them.

#include <QByteArray>

#include <array>

class TzorSecurityManager;

/// The security tables of a manager, as a view of them depends on them.
enum TzorSecurityTable {
    stUsers,       ///< the user bindary's table
    stUserGrants,  ///< the user-permission bindary's table
    stGroups,      ///< the group bindary's table
    stGroupGrants, ///< the group-permission bindary's table
    stMembership,  ///< the membership bindary's table
    stCatalogue,   ///< the permission bindary's table
    stTableCount   ///< the number of tables
};

/// The change tokens (TDataSet::ChangeStamp) of a manager's six security tables at one moment. A
/// view takes them when it reads the tables and, later, asks which changed since: one cheap
/// statement per database instead of reading the tables again. A table whose token cannot be had
/// (no dataset, inside a transaction) counts as changed.
class TzorTableStamps {
public:
    /// No tokens: every table counts as changed against it.
    TzorTableStamps() = default;
    /// The tokens of Manager's tables now; tables of one SQL connection share one statement.
    static TzorTableStamps Take(TzorSecurityManager* Manager);
    /// Whether Table may have changed between Before and these tokens.
    bool Changed(const TzorTableStamps& Before, TzorSecurityTable Table) const;
    /// Whether any table may have changed between Before and these tokens.
    bool AnyChanged(const TzorTableStamps& Before) const;
    /// Forgets the token of Table, for a view that did not read it again: it counts as changed
    /// against these tokens.
    void Forget(TzorSecurityTable Table) { FStamps[Table].clear(); }

private:
    std::array<QByteArray, stTableCount> FStamps{};
};
