#include "OrvoDataModule.h"

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"
#include "rtl/PropertyAccess.h"
#include "uFormPolicy.h"
#include "uProxy.h"

namespace {

struct TTableName {
    const char* Table;
    const char* Source;
};
constexpr TTableName DefaultTables[] = {
    {"Users", "dsUsers"},
    {"UserPermissions", "dsUserPermissions"},
    {"Groups", "dsGroups"},
    {"GroupPermissions", "dsGroupPermissions"},
    {"GroupMembership", "dsGroupMembership"},
    {"Permissions", "dsPermissions"},
};

TDataSet* DataSetOf(const TzorBindary* Bindary, const char* Path) {
    TDataSet* DS = Bindary->DataSet();
    if (!DS)
        throw EDatabaseError(QStringLiteral("%1 has no data source with a dataset").arg(QLatin1String(Path)));
    return DS;
}

} // namespace

void RegisterOrvoClasses() {
    static const bool Done = [] {
        RegisterComponentClass<TDataModule>();
        RegisterComponentClass<TSqlConnection>();
        RegisterComponentClass<TSqlTable>();
        RegisterComponentClass<TMemTable>();
        RegisterComponentClass<TDataSource>();
        RegisterComponentClass<TzorSecurityManager>();
        RegisterComponentClass<TzorFormPolicy>();
        RegisterComponentClass<TzorProxy>();
        return true;
    }();
    (void)Done;
}

TOrvoDataModule::TOrvoDataModule(std::unique_ptr<QObject> Root)
    : FRoot(std::move(Root)) {}

TOrvoDataModule::~TOrvoDataModule() = default;

std::unique_ptr<TOrvoDataModule> TOrvoDataModule::ForDatabase(const QString& DatabaseURL) {
    auto Root = std::make_unique<TDataModule>();
    Root->SetName(QStringLiteral("Security"));
    auto* Connection = new TSqlConnection(Root.get());
    Connection->SetName(QStringLiteral("Connection"));
    Connection->SetDatabaseURL(DatabaseURL);
    QList<TDataSource*> Sources;
    for (const TTableName& Name : DefaultTables) {
        auto* Table = new TSqlTable(Root.get());
        Table->SetName(QLatin1String(Name.Table));
        Table->SetConnection(Connection);
        Table->SetTableName(QLatin1String(Name.Table));
        auto* Source = new TDataSource(Root.get());
        Source->SetName(QLatin1String(Name.Source));
        Source->SetDataSet(Table);
        Sources.append(Source);
    }
    auto* Manager = new TzorSecurityManager(Root.get());
    Manager->SetName(QStringLiteral("SecurityManager"));
    Manager->UserBindary()->SetDataSource(Sources[0]);
    Manager->UserBindary()->UserPermissions()->SetDataSource(Sources[1]);
    Manager->GroupBindary()->SetDataSource(Sources[2]);
    Manager->GroupBindary()->GroupPermissions()->SetDataSource(Sources[3]);
    Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Sources[4]);
    TzorPermissionBindary* Catalogue = Manager->PermissionBindary();
    Catalogue->SetDataSource(Sources[5]);
    Catalogue->SetItemField(QStringLiteral("Items"));
    Catalogue->SetActionField(QStringLiteral("Action"));
    Catalogue->SetFormNameField(QStringLiteral("FormName"));
    // The audit table, bound by BindAuditTable when the database has it.
    auto* Log = new TSqlTable(Root.get());
    Log->SetName(QStringLiteral("SecurityLog"));
    Log->SetConnection(Connection);
    Log->SetTableName(QLatin1String(TzorAuditBindary::DefaultTableName));
    auto* LogSource = new TDataSource(Root.get());
    LogSource->SetName(QStringLiteral("dsSecurityLog"));
    LogSource->SetDataSet(Log);
    return std::unique_ptr<TOrvoDataModule>(new TOrvoDataModule(std::move(Root)));
}

std::unique_ptr<TOrvoDataModule> TOrvoDataModule::FromFile(const QString& FileName) {
    RegisterOrvoClasses();
    std::unique_ptr<QObject> Root(LoadComponentFromFile(FileName));
    auto Module = std::unique_ptr<TOrvoDataModule>(new TOrvoDataModule(std::move(Root)));
    Module->Manager(); // a document without a manager is refused at once
    return Module;
}

void TOrvoDataModule::Set(const QString& Path, const QString& Value) {
    SetPropertyByPath(FRoot.get(), Path, Value);
}

TzorSecurityManager* TOrvoDataModule::Manager() const {
    for (QObject* C : OwnedComponents(FRoot.get()))
        if (auto* M = qobject_cast<TzorSecurityManager*>(C)) return M;
    throw EStreamError(QStringLiteral("The data module holds no TzorSecurityManager"));
}

TSecurityTables TOrvoDataModule::Tables() const {
    TzorSecurityManager* M = Manager();
    TSecurityTables T;
    T.Users = DataSetOf(M->UserBindary(), "UserBindary");
    T.UserPermissions = DataSetOf(M->UserBindary()->UserPermissions(), "UserBindary.UserPermissions");
    T.Groups = DataSetOf(M->GroupBindary(), "GroupBindary");
    T.GroupPermissions = DataSetOf(M->GroupBindary()->GroupPermissions(), "GroupBindary.GroupPermissions");
    T.GroupMembership =
        DataSetOf(M->GroupBindary()->GroupMembershipBindary(), "GroupBindary.GroupMembershipBindary");
    T.Permissions = DataSetOf(M->PermissionBindary(), "PermissionBindary");
    return T;
}

TSqlConnection* TOrvoDataModule::Connection() const {
    for (QObject* C : OwnedComponents(FRoot.get()))
        if (auto* Connection = qobject_cast<TSqlConnection*>(C)) return Connection;
    return nullptr;
}

TDataSet* TOrvoDataModule::AuditTable() const {
    if (TDataSet* Bound = Manager()->AuditBindary()->DataSet()) return Bound;
    for (QObject* C : OwnedComponents(FRoot.get()))
        if (auto* Source = qobject_cast<TDataSource*>(C); Source && Source->Name() == QLatin1String("dsSecurityLog"))
            return Source->DataSet();
    return nullptr;
}

bool TOrvoDataModule::BindAuditTable() {
    TzorAuditBindary* Audit = Manager()->AuditBindary();
    if (Audit->Configured()) return true;
    for (QObject* C : OwnedComponents(FRoot.get())) {
        auto* Source = qobject_cast<TDataSource*>(C);
        if (!Source || Source->Name() != QLatin1String("dsSecurityLog")) continue;
        auto* Table = qobject_cast<TSqlTable*>(Source->DataSet());
        if (!Table || !Table->Connection() || !Table->Connection()->TableNames().contains(Table->TableName()))
            return false;
        Audit->SetDataSource(Source);
        return true;
    }
    return false;
}

TOrvoDataModule::TOpenTables::TOpenTables(const TSecurityTables& Tables) {
    try {
        for (TDataSet* DS : Tables.All())
            if (!DS->Active()) {
                DS->Open();
                FOpened.append(DS);
            }
    } catch (...) {
        CloseOpened();
        throw;
    }
}

TOrvoDataModule::TOpenTables::~TOpenTables() {
    CloseOpened();
}

void TOrvoDataModule::TOpenTables::CloseOpened() {
    for (TDataSet* DS : FOpened) {
        try {
            DS->Close();
        } catch (...) {
        }
    }
    FOpened.clear();
}
