#include "DemoData.h"

#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uFormPolicy.h"

namespace {

struct TPolicyRow {
    const char* Permission;
    const char* Items; // components of the home page; none for a plain catalogue entry
    TPolicyAction Action;
};

// The catalogue: each entry that names components is also a stored policy of the home page.
const TPolicyRow Catalogue[] = {
    {"Orders.View", "", paDisable},
    {"Orders.Edit", "btNewOrder", paDisable},
    {"Orders.Delete", "btDeleteOrder", paHide},
    {"Orders.Notes", "edOrderNote", paReadOnly},
    {"Reports.View", "btReports", paDisable},
    {"Security.Admin", "btSecurity,btFormPolicies", paHide},
};

} // namespace

const QList<TDemoAccount>& DemoAccounts() {
    static const QList<TDemoAccount> Accounts{
        {QStringLiteral("alice"), QStringLiteral("alice-pw"),
         QStringLiteral("administrator: security settings, delete orders, reports")},
        {QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("staff who may create orders")},
        {QStringLiteral("dave"), QStringLiteral("dave-pw"),
         QStringLiteral("no group: sees every control secured")},
        {QStringLiteral("carol"), QStringLiteral("carol-pw"), QStringLiteral("disabled: cannot log in")},
    };
    return Accounts;
}

bool CreateDemoData(TOrvoDataModule& Module) {
    CreateSecuritySchema(Module);
    TzorSecurityManager* M = Module.Manager();
    const TOrvoDataModule::TOpenTables Open(Module.Tables());
    TzorUserBindary* U = M->UserBindary();
    TDataSet* Users = U->RequireDataSet();
    Users->First();
    if (!Users->Eof()) return false;

    const QString FullNames[] = {QStringLiteral("Alice Admin"), QStringLiteral("Bob Builder"),
                                 QStringLiteral("Dave Visitor"), QStringLiteral("Carol Gone")};
    int I = 0;
    for (const TDemoAccount& A : DemoAccounts()) {
        Users->Append();
        U->FieldByName(U->GetUserNameField())->SetAsString(A.UserName);
        U->FieldByName(U->FullNameField())->SetAsString(FullNames[I++]);
        U->FieldByName(U->PasswordField())->SetAsString(U->StoredPassword(A.Password));
        U->FieldByName(U->AccessCountField())->SetAsInteger(0);
        U->FieldByName(U->CreatedDateField())->SetAsDateTime(CurrentDate());
        U->FieldByName(U->CreatedTimeField())->SetAsDateTime(CurrentTime());
        U->FieldByName(U->EnabledField())->SetAsBoolean(A.UserName != QLatin1String("carol"));
        Users->Post();
    }

    TzorGroupBindary* G = M->GroupBindary();
    TDataSet* Groups = G->RequireDataSet();
    for (const auto& [Name, Description] :
         {std::pair{"Admins", "Administrators"}, std::pair{"Staff", "Everybody at work"}}) {
        Groups->Append();
        G->FieldByName(G->GetGroupNameField())->SetAsString(QLatin1String(Name));
        G->FieldByName(G->GroupDescriptionField())->SetAsString(QLatin1String(Description));
        Groups->Post();
    }

    TzorPermissionBindary* P = M->PermissionBindary();
    for (const TPolicyRow& Row : Catalogue) {
        const QString Items = QLatin1String(Row.Items);
        P->AddPermission(QLatin1String(Row.Permission), Items, Items.isEmpty() ? QString() : SDemoHomeForm,
                         Row.Action);
    }

    TzorGroupAccessBindary* GP = G->GroupPermissions();
    for (const char* Permission : {"Security.Admin", "Orders.Delete"})
        GP->AddGroupAccess(QStringLiteral("Admins"), QLatin1String(Permission));
    for (const char* Permission : {"Orders.View", "Reports.View", "Orders.Notes"})
        GP->AddGroupAccess(QStringLiteral("Staff"), QLatin1String(Permission));
    U->UserPermissions()->AddUserAccess(QStringLiteral("bob"), QStringLiteral("Orders.Edit"));

    TzorGroupMembershipBindary* GM = G->GroupMembershipBindary();
    GM->AddUserToGroup(QStringLiteral("alice"), QStringLiteral("Admins"));
    GM->AddUserToGroup(QStringLiteral("alice"), QStringLiteral("Staff"));
    GM->AddUserToGroup(QStringLiteral("bob"), QStringLiteral("Staff"));
    GM->AddUserToGroup(QStringLiteral("carol"), QStringLiteral("Staff"));
    return true;
}
