#include <uSecControl.h>

#include <db/DataSource.h>
#include <db/MemTable.h>

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    TDataModule Module;
    auto Table = [&](QStringList Columns) {
        auto* T = new TMemTable(&Module);
        for (const QString& C : Columns)
            T->AddFieldDef(C, C == QLatin1String("Enabled") ? ftBoolean : ftString);
        T->Open();
        auto* S = new TDataSource(&Module);
        S->SetDataSet(T);
        return std::make_pair(T, S);
    };
    auto [Users, UsersSource] = Table({"UserName", "Password", "Enabled"});
    Users->AppendRecord({"alice", "secret", true});
    auto* Manager = new TzorSecurityManager(&Module);
    Manager->UserBindary()->SetDataSource(UsersSource);
    Manager->UserBindary()->UserPermissions()->SetDataSource(Table({"Permission", "UserName"}).second);
    Manager->GroupBindary()->SetDataSource(Table({"GroupName", "Description"}).second);
    Manager->GroupBindary()->GroupPermissions()->SetDataSource(Table({"Permission", "UserName"}).second);
    Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Table({"UserName", "GroupName"}).second);
    const bool In = Manager->Login("alice", "secret");
    std::printf("%s\n", In ? "logged in" : "refused");
    return In ? 0 : 1;
}
