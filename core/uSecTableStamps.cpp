#include "uSecTableStamps.h"

#include "uSecControl.h"

#include "db/DataSet.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"

#include <QHash>

TzorTableStamps TzorTableStamps::Take(TzorSecurityManager* Manager) {
    TzorTableStamps Out;
    if (!Manager) return Out;
    TzorUserBindary* U = Manager->UserBindary();
    TzorGroupBindary* G = Manager->GroupBindary();
    const std::array<TDataSet*, stTableCount> Tables{U->DataSet(),
                                                     U->UserPermissions()->DataSet(),
                                                     G->DataSet(),
                                                     G->GroupPermissions()->DataSet(),
                                                     G->GroupMembershipBindary()->DataSet(),
                                                     Manager->PermissionBindary()->DataSet()};
    // A SQL table's token is its database's: one statement per connection.
    QHash<TSqlConnection*, QByteArray> OfConnection;
    for (int T = 0; T < stTableCount; ++T) {
        TDataSet* DS = Tables[T];
        Out.FTables[T] = DS;
        if (!DS) { // a table the manager is not given never changes
            Out.FStamps[T] = QByteArrayLiteral("none");
            continue;
        }
        const auto* Sql = qobject_cast<TSqlTable*>(DS);
        TSqlConnection* C = Sql ? Sql->Connection() : nullptr;
        if (!C) {
            Out.FStamps[T] = DS->ChangeStamp();
            continue;
        }
        auto It = OfConnection.find(C);
        if (It == OfConnection.end()) It = OfConnection.insert(C, DS->ChangeStamp());
        Out.FStamps[T] = It.value();
    }
    return Out;
}

bool TzorTableStamps::Changed(const TzorTableStamps& Before, TzorSecurityTable Table) const {
    const QByteArray& Now = FStamps[Table];
    return Now.isEmpty() || Now != Before.FStamps[Table];
}

bool TzorTableStamps::AnyChanged(const TzorTableStamps& Before) const {
    for (int T = 0; T < stTableCount; ++T)
        if (Changed(Before, TzorSecurityTable(T))) return true;
    return false;
}

bool TzorTableStamps::ChangedElsewhereSince(const TzorTableStamps& Before) const {
    for (int T = 0; T < stTableCount; ++T) {
        if (!Changed(Before, TzorSecurityTable(T)) || !FTables[T]) continue;
        const std::optional<bool> Elsewhere = FTables[T]->CommittedElsewhere(Before.FStamps[T], FStamps[T]);
        if (Elsewhere && *Elsewhere) return true;
    }
    return false;
}

TzorChangedTrees TzorTableStamps::Trees(const TzorTableStamps& Before) const {
    TzorChangedTrees Out;
    Out.Users = Changed(Before, stUsers) || Changed(Before, stUserGrants);
    const bool Groups = Changed(Before, stGroups) || Changed(Before, stGroupGrants);
    // The membership tab lists both users and groups; its members hang under the group items.
    Out.Members = Out.Users || Groups || Changed(Before, stMembership);
    Out.Catalogue = Changed(Before, stCatalogue);
    return Out;
}
