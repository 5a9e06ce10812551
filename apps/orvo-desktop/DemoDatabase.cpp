#include "DemoDatabase.h"

#include "OrvoSchema.h"
#include "uFormPolicy.h"

#include "db/DataSet.h"

namespace {

// The policies of the main window. Each name is also the permission that lifts it, and the
// records double as the permission catalogue the administration dialog offers.
const QList<TDemoPolicy> MainPolicies{
    {QStringLiteral("Orders.Create"), QStringLiteral("btnNewOrder"), paDisable},
    {QStringLiteral("Orders.Edit"), QStringLiteral("edCustomer,edAmount"), paReadOnly},
    {QStringLiteral("Orders.Delete"), QStringLiteral("btnDeleteOrder"), paHide},
    {QStringLiteral("Reports.View"), QStringLiteral("actExport"), paDisable},
    {QStringLiteral("Audit.View"), QStringLiteral("tsAudit"), paHide},
    {QStringLiteral("Security.Admin"), QStringLiteral("actUsersAndPermissions,actFormPolicies,actHistory"), paDisable},
};

} // namespace

TDemoDatabase::TDemoDatabase(const QString& FileName)
    : FModule(TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + FileName)) {
    Manager()->PermissionBindary()->SetStorage(psTable);
    FCreated = !CreateSecuritySchema(*FModule).isEmpty();
    // Every change and login is recorded in the audit table that the schema includes.
    FModule->BindAuditTable();
    Manager()->AuditBindary()->SetLogLogins(true);
    // The demo keeps its tables open for as long as it runs.
    FOpen = std::make_unique<TOrvoDataModule::TOpenTables>(FModule->Tables());
    if (FCreated) FillDemoData(*FModule, QLatin1String(DemoFormName), MainPolicies);
}
