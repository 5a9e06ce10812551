#include "DemoData.h"

#include "OrvoDataModule.h"
#include "OrvoSchema.h"

namespace {

// The home page's policies, each stored under the catalogue entry of its permission.
const QList<TDemoPolicy> HomePolicies{
    {QStringLiteral("Orders.Edit"), QStringLiteral("btNewOrder"), paDisable},
    {QStringLiteral("Orders.Delete"), QStringLiteral("btDeleteOrder"), paHide},
    {QStringLiteral("Orders.Notes"), QStringLiteral("edOrderNote"), paReadOnly},
    {QStringLiteral("Reports.View"), QStringLiteral("btReports"), paDisable},
    {QStringLiteral("Security.Admin"), QStringLiteral("btSecurity,btFormPolicies,btHistory"), paHide},
};

} // namespace

bool CreateDemoData(TOrvoDataModule& Module) {
    CreateSecuritySchema(Module);
    const TOrvoDataModule::TOpenTables Open(Module.Tables());
    TDataSet* Users = Module.Manager()->UserBindary()->RequireDataSet();
    Users->First();
    if (!Users->Eof()) return false;
    FillDemoData(Module, SDemoHomeForm, HomePolicies);
    return true;
}
