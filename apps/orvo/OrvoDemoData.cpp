#include "OrvoDemoData.h"

#include "OrvoDataModule.h"

#include "db/DataSet.h"

const QList<TDemoUser>& DemoUsers() {
    static const QList<TDemoUser> Users{
        {QStringLiteral("alice"),
         QStringLiteral("Alice Admin"),
         QStringLiteral("alice-pw"),
         true,
         {QStringLiteral("Admins"), QStringLiteral("Staff")},
         {},
         QStringLiteral("administrator (groups Admins and Staff)")},
        {QStringLiteral("bob"),
         QStringLiteral("Bob Builder"),
         QStringLiteral("bob-pw"),
         true,
         {QStringLiteral("Staff")},
         {QStringLiteral("Orders.Edit")},
         QStringLiteral("staff (group Staff) with the direct grant Orders.Edit")},
        {QStringLiteral("carol"),
         QStringLiteral("Carol Gone"),
         QStringLiteral("carol-pw"),
         false,
         {QStringLiteral("Staff")},
         {},
         QStringLiteral("disabled: the login is refused")},
        {QStringLiteral("dave"),
         QStringLiteral("Dave Visitor"),
         QStringLiteral("dave-pw"),
         true,
         {},
         {},
         QStringLiteral("no group, no grant: every secured control stays secured")},
    };
    return Users;
}

const QList<TDemoGroup>& DemoGroups() {
    static const QList<TDemoGroup> Groups{
        {QStringLiteral("Admins"),
         QStringLiteral("Administrators"),
         {QStringLiteral("Security.Admin"), QStringLiteral("Orders.Delete"), QStringLiteral("Audit.View")}},
        {QStringLiteral("Staff"),
         QStringLiteral("Everybody at work"),
         {QStringLiteral("Orders.View"), QStringLiteral("Orders.Create"), QStringLiteral("Reports.View"),
          QStringLiteral("Orders.Notes")}},
    };
    return Groups;
}

const QStringList& DemoPermissions() {
    static const QStringList Permissions{
        QStringLiteral("Orders.View"),   QStringLiteral("Orders.Create"),  QStringLiteral("Orders.Edit"),
        QStringLiteral("Orders.Delete"), QStringLiteral("Orders.Notes"),   QStringLiteral("Reports.View"),
        QStringLiteral("Audit.View"),    QStringLiteral("Security.Admin"),
    };
    return Permissions;
}

void FillDemoData(TOrvoDataModule& Module, const QString& FormName, const QList<TDemoPolicy>& Policies) {
    TzorSecurityManager* M = Module.Manager();
    TzorUserBindary* U = M->UserBindary();
    TDataSet* Users = U->RequireDataSet();
    for (const TDemoUser& D : DemoUsers()) {
        Users->Append();
        U->FieldByName(U->GetUserNameField())->SetAsString(D.UserName);
        U->FieldByName(U->FullNameField())->SetAsString(D.FullName);
        U->FieldByName(U->PasswordField())->SetAsString(U->StoredPassword(D.Password));
        U->FieldByName(U->AccessCountField())->SetAsInteger(0);
        U->FieldByName(U->CreatedDateField())->SetAsDateTime(CurrentDate());
        U->FieldByName(U->CreatedTimeField())->SetAsDateTime(CurrentTime());
        U->FieldByName(U->EnabledField())->SetAsBoolean(D.Enabled);
        Users->Post();
    }

    TzorGroupBindary* G = M->GroupBindary();
    TDataSet* Groups = G->RequireDataSet();
    for (const TDemoGroup& D : DemoGroups()) {
        Groups->Append();
        G->FieldByName(G->GetGroupNameField())->SetAsString(D.Name);
        G->FieldByName(G->GroupDescriptionField())->SetAsString(D.Description);
        Groups->Post();
        for (const QString& Permission : D.Grants)
            G->GroupPermissions()->AddGroupAccess(D.Name, Permission);
    }
    for (const TDemoUser& D : DemoUsers()) {
        for (const QString& Group : D.Groups)
            G->GroupMembershipBindary()->AddUserToGroup(D.UserName, Group);
        for (const QString& Permission : D.Grants)
            U->UserPermissions()->AddUserAccess(D.UserName, Permission);
    }

    TzorPermissionBindary* P = M->PermissionBindary();
    for (const QString& Permission : DemoPermissions()) {
        const auto Policy = std::find_if(Policies.begin(), Policies.end(),
                                         [&](const TDemoPolicy& D) { return D.Permission == Permission; });
        if (Policy == Policies.end())
            P->AddPermission(Permission, QString(), QString(), paDisable);
        else
            P->AddPermission(Permission, Policy->Items, FormName, Policy->Action);
    }
}
