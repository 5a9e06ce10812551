#pragma once

/// @file
/// What an administration view needs to tell whether the security tables changed since it read them.

#include <QByteArray>
#include <QPointer>

#include <array>

class TDataSet;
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

/// Which trees of an administration view depend on tables that changed (TzorTableStamps::Trees).
struct TzorChangedTrees {
    bool Users = false;     ///< the users and their grants: the users tree and the member list
    bool Members = false;   ///< the groups, their grants or the memberships (members hang under groups)
    bool Catalogue = false; ///< the permission catalogue: the two permission lists
    /// Whether any tree must be read again.
    bool Any() const { return Users || Members || Catalogue; }
};

/// The change tokens (TDataSet::ChangeStamp) of a manager's six security tables at one moment. A
/// view takes them when it reads the tables and, later, asks which changed since: one cheap
/// statement per database instead of reading the tables again. A table whose token cannot be had
/// (inside a transaction) counts as changed; one the manager is not given (no data source) never
/// changes.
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
    /// The trees of the security dialog and page that must be read again since Before.
    TzorChangedTrees Trees(const TzorTableStamps& Before) const;
    /// Whether a table that changed between Before and these tokens was changed elsewhere (another
    /// connection, another process), where the engine can tell that apart from this program's own
    /// commits (SQLite); false where it cannot (PostgreSQL, memory tables) and where nothing changed.
    bool ChangedElsewhereSince(const TzorTableStamps& Before) const;
    /// Forgets the token of Table, for a view that did not read it again: it counts as changed
    /// against these tokens.
    void Forget(TzorSecurityTable Table) { FStamps[Table].clear(); }

private:
    std::array<QByteArray, stTableCount> FStamps{};
    std::array<QPointer<TDataSet>, stTableCount> FTables{};
};
