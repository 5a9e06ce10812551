#include "DemoDatabase.h"

#include "OrvoSchema.h"
#include "uFormPolicy.h"

#include "db/DataSet.h"

namespace {

struct TDemoGroup {
    const char* Name;
    const char* Description;
    QStringList Permissions;
    QStringList Members;
};

struct TDemoPolicy {
    const char* Name;
    TPolicyAction Action;
    const char* Items;
};

const TDemoGroup DemoGroups[] = {
    {"Admins", "Administrators", {"Orders.Delete", "Audit.View", "Security.Admin"}, {"alice"}},
    {"Staff", "Everybody at work", {"Orders.Create", "Reports.View"}, {"alice", "bob"}},
};

// Grants made to single users.
const QPair<const char*, const char*> DemoUserGrants[] = {{"alice", "Orders.Edit"}, {"bob", "Orders.Edit"}};

// The policies of the main window. Each name is also the permission that lifts it, and the
// records double as the permission catalogue the administration dialog offers.
const TDemoPolicy DemoPolicies[] = {
    {"Orders.Create", paDisable, "btnNewOrder"},
    {"Orders.Edit", paReadOnly, "edCustomer,edAmount"},
    {"Orders.Delete", paHide, "btnDeleteOrder"},
    {"Reports.View", paDisable, "actExport"},
    {"Audit.View", paHide, "tsAudit"},
    {"Security.Admin", paDisable, "actUsersAndPermissions,actFormPolicies"},
};

} // namespace

TDemoDatabase::TDemoDatabase(const QString& FileName)
    : FModule(TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + FileName)) {
    Manager()->PermissionBindary()->SetStorage(psTable);
    FCreated = !CreateSecuritySchema(*FModule).isEmpty();
    // The demo keeps its tables open for as long as it runs.
    FOpen = std::make_unique<TOrvoDataModule::TOpenTables>(FModule->Tables());
    if (FCreated) FillDemoData();
}

void TDemoDatabase::FillDemoData() {
    TzorUserBindary* Users = Manager()->UserBindary();
    TDataSet* UserTable = FModule->Tables().Users;
    for (const TDemoUser& U : DemoUsers) {
        UserTable->Append();
        Users->FieldByName(Users->GetUserNameField())->SetAsString(QLatin1String(U.Name));
        Users->FieldByName(Users->FullNameField())->SetAsString(QLatin1String(U.FullName));
        Users->FieldByName(Users->PasswordField())
            ->SetAsString(Users->StoredPassword(QLatin1String(U.Password)));
        Users->FieldByName(Users->AccessCountField())->SetAsInteger(0);
        Users->FieldByName(Users->CreatedDateField())->SetAsDateTime(CurrentDate());
        Users->FieldByName(Users->CreatedTimeField())->SetAsDateTime(CurrentTime());
        Users->FieldByName(Users->EnabledField())->SetAsBoolean(true);
        UserTable->Post();
    }
    TzorGroupBindary* Groups = Manager()->GroupBindary();
    TDataSet* GroupTable = FModule->Tables().Groups;
    for (const TDemoGroup& G : DemoGroups) {
        GroupTable->Append();
        Groups->FieldByName(Groups->GetGroupNameField())->SetAsString(QLatin1String(G.Name));
        Groups->FieldByName(Groups->GroupDescriptionField())->SetAsString(QLatin1String(G.Description));
        GroupTable->Post();
        for (const QString& P : G.Permissions)
            Groups->GroupPermissions()->AddGroupAccess(QLatin1String(G.Name), P);
        for (const QString& Member : G.Members)
            Groups->GroupMembershipBindary()->AddUserToGroup(Member, QLatin1String(G.Name));
    }
    for (const auto& [User, Permission] : DemoUserGrants)
        Users->UserPermissions()->AddUserAccess(QLatin1String(User), QLatin1String(Permission));
    for (const TDemoPolicy& P : DemoPolicies)
        Manager()->PermissionBindary()->AddPermission(QLatin1String(P.Name), QLatin1String(P.Items),
                                                      QLatin1String(DemoFormName), P.Action);
}
