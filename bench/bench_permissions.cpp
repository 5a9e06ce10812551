// Permission resolution and login at application scale.
//
//   build/bench/bench_permissions [--benchmark_filter=...]
//
// The SQLite database of each scale is made once under $ORVO_BENCH_DIR (default /tmp) and reused.

#include "uSecControl.h"

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// Table sizes at scale 1 (the figures the targets name); a scale divides them.
struct TSizes {
    int Users = 10'000;
    int UserPermissions = 1'000'000;
    int Groups = 10'000;
    int Memberships = 100'000;
    int GroupPermissions = 1'000'000;
    TSizes Scaled(int Divisor) const {
        return {Users / Divisor, UserPermissions / Divisor, Groups / Divisor, Memberships / Divisor,
                GroupPermissions / Divisor};
    }
};

// The rows: user "u0" holds 20 direct grants and is a member of groups g0..g4 with 20 grants
// each; every other row is spread at random over the other users, groups and 5,000 permissions.
template <class TSink> void Generate(const TSizes& S, TSink&& Sink) {
    QRandomGenerator Random(42);
    auto User = [&] { return QStringLiteral("u%1").arg(1 + Random.bounded(S.Users - 1)); };
    auto Group = [&] { return QStringLiteral("g%1").arg(5 + Random.bounded(S.Groups - 5)); };
    auto Perm = [&] { return QStringLiteral("perm.%1").arg(Random.bounded(5000)); };
    for (int I = 0; I < S.Users; ++I)
        Sink.User(QStringLiteral("u%1").arg(I));
    for (int I = 0; I < 20; ++I)
        Sink.UserPermission(QStringLiteral("direct.%1").arg(I), QStringLiteral("u0"));
    for (int I = 20; I < S.UserPermissions; ++I)
        Sink.UserPermission(Perm(), User());
    for (int I = 0; I < S.Groups; ++I)
        Sink.Group(QStringLiteral("g%1").arg(I));
    for (int I = 0; I < 5; ++I)
        Sink.Membership(QStringLiteral("u0"), QStringLiteral("g%1").arg(I));
    for (int I = 5; I < S.Memberships; ++I)
        Sink.Membership(User(), Group());
    for (int G = 0; G < 5; ++G)
        for (int I = 0; I < 20; ++I)
            Sink.GroupPermission(QStringLiteral("group%1.%2").arg(G).arg(I), QStringLiteral("g%1").arg(G));
    for (int I = 100; I < S.GroupPermissions; ++I)
        Sink.GroupPermission(Perm(), Group());
}

const char* const Schema[] = {
    "CREATE TABLE Users (ID INTEGER PRIMARY KEY, UserName TEXT, FullName TEXT, Password TEXT, "
    "AccessCount INTEGER, CreatedDate DATE, CreatedTime TIME, Enabled BOOLEAN, LastAccess DATE, LastAccTime "
    "TIME)",
    "CREATE TABLE UserPermissions (ID INTEGER PRIMARY KEY, Permission TEXT, UserName TEXT)",
    "CREATE TABLE Groups (ID INTEGER PRIMARY KEY, GroupName TEXT, Description TEXT)",
    "CREATE TABLE GroupMembership (ID INTEGER PRIMARY KEY, UserName TEXT, GroupName TEXT)",
    "CREATE TABLE GroupPermissions (ID INTEGER PRIMARY KEY, Permission TEXT, UserName TEXT)",
    // The indexes orvo init creates for these look-ups.
    "CREATE INDEX ix_u ON Users (lower(UserName))",
    "CREATE INDEX ix_up ON UserPermissions (lower(UserName))",
    "CREATE INDEX ix_g ON Groups (lower(GroupName))",
    "CREATE INDEX ix_gm ON GroupMembership (lower(UserName), lower(GroupName))",
    "CREATE INDEX ix_gp ON GroupPermissions (UserName)",
};

// Makes (once) the SQLite file of one scale.
QString SqliteFile(const TSizes& S) {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    const QString File =
        QStringLiteral("%1/orvo-bench-%2-%3.db").arg(Dir).arg(S.UserPermissions).arg(S.GroupPermissions);
    if (QFile::exists(File)) return File;
    const QString Temp = File + QStringLiteral(".part");
    QFile::remove(Temp);
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
        Db.setDatabaseName(Temp);
        if (!Db.open()) qFatal("cannot create %s", qPrintable(Temp));
        QSqlQuery Q(Db);
        for (const char* Sql : Schema)
            if (!Q.exec(QString::fromLatin1(Sql))) qFatal("%s", qPrintable(Q.lastError().text()));
        Db.transaction();
        struct TSink {
            QSqlDatabase& Db;
            QSqlQuery U{Db}, UP{Db}, G{Db}, M{Db}, GP{Db};
            explicit TSink(QSqlDatabase& D)
                : Db(D) {
                U.prepare(
                    "INSERT INTO Users (UserName, Password, AccessCount, Enabled) VALUES (?, 'pw', 0, 1)");
                UP.prepare("INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)");
                G.prepare("INSERT INTO Groups (GroupName) VALUES (?)");
                M.prepare("INSERT INTO GroupMembership (UserName, GroupName) VALUES (?, ?)");
                GP.prepare("INSERT INTO GroupPermissions (Permission, UserName) VALUES (?, ?)");
            }
            static void Run(QSqlQuery& Q, const QVariantList& V) {
                for (int I = 0; I < V.size(); ++I)
                    Q.bindValue(I, V[I]);
                if (!Q.exec()) qFatal("%s", qPrintable(Q.lastError().text()));
            }
            void User(const QString& N) { Run(U, {N}); }
            void UserPermission(const QString& P, const QString& N) { Run(UP, {P, N}); }
            void Group(const QString& N) { Run(G, {N}); }
            void Membership(const QString& U_, const QString& G_) { Run(M, {U_, G_}); }
            void GroupPermission(const QString& P, const QString& G_) { Run(GP, {P, G_}); }
        } Sink(Db);
        Generate(S, Sink);
        Db.commit();
        Db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
    QFile::rename(Temp, File);
    return File;
}

// A manager bound to six datasets (the catalogue unused here).
struct TWorld {
    std::unique_ptr<TDataModule> Root = std::make_unique<TDataModule>();
    TzorSecurityManager* Manager = new TzorSecurityManager(Root.get());
    QList<TDataSet*> Tables;

    void Bind(const QList<TDataSet*>& T) {
        Tables = T;
        auto Source = [&](TDataSet* DS) {
            auto* S = new TDataSource(Root.get());
            S->SetDataSet(DS);
            return S;
        };
        Manager->UserBindary()->SetDataSource(Source(T[0]));
        Manager->UserBindary()->UserPermissions()->SetDataSource(Source(T[1]));
        Manager->GroupBindary()->SetDataSource(Source(T[2]));
        Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Source(T[3]));
        Manager->GroupBindary()->GroupPermissions()->SetDataSource(Source(T[4]));
        for (TDataSet* DS : T)
            DS->Open();
        // Hashing is measured elsewhere: the application's own encoding keeps it out of the figure.
        Manager->SetOnEncrypt([](QObject*, const QString& Plain, QString& Encrypted) { Encrypted = Plain; });
    }
};

std::unique_ptr<TWorld> SqliteWorld(const TSizes& S) {
    auto W = std::make_unique<TWorld>();
    auto* Connection = new TSqlConnection(W->Root.get());
    Connection->SetDatabaseURL(QStringLiteral("sqlite:") + SqliteFile(S));
    QList<TDataSet*> T;
    for (const char* Name : {"Users", "UserPermissions", "Groups", "GroupMembership", "GroupPermissions"}) {
        auto* Table = new TSqlTable(W->Root.get());
        Table->SetConnection(Connection);
        Table->SetTableName(QLatin1String(Name));
        T.append(Table);
    }
    W->Bind(T);
    return W;
}

std::unique_ptr<TWorld> MemoryWorld(const TSizes& S) {
    auto W = std::make_unique<TWorld>();
    auto Table = [&](std::initializer_list<const char*> Columns) {
        auto* M = new TMemTable(W->Root.get());
        for (const char* C : Columns)
            M->AddFieldDef(QLatin1String(C),
                           QLatin1String(C) == QLatin1String("Enabled") ? ftBoolean : ftString);
        return M;
    };
    TMemTable* U = Table({"UserName", "Password", "Enabled"});
    TMemTable* UP = Table({"Permission", "UserName"});
    TMemTable* G = Table({"GroupName", "Description"});
    TMemTable* M = Table({"UserName", "GroupName"});
    TMemTable* GP = Table({"Permission", "UserName"});
    struct TSink {
        TMemTable *U, *UP, *G, *M, *GP;
        void User(const QString& N) { U->AppendRecord({N, QStringLiteral("pw"), true}); }
        void UserPermission(const QString& P, const QString& N) { UP->AppendRecord({P, N}); }
        void Group(const QString& N) { G->AppendRecord({N}); }
        void Membership(const QString& U_, const QString& G_) { M->AppendRecord({U_, G_}); }
        void GroupPermission(const QString& P, const QString& G_) { GP->AppendRecord({P, G_}); }
    } Sink{U, UP, G, M, GP};
    Generate(S, Sink);
    W->Bind({U, UP, G, M, GP});
    return W;
}

// The loops of the resolution as a plain scan does them, for the ratio.
int LiteralPermissions(TzorSecurityManager* M, const QString& User) {
    QStringList List;
    auto Add = [&](const QString& P) {
        for (const QString& E : List)
            if (AsciiSameText(E, P)) return;
        List.append(P);
    };
    TzorUserAccessBindary* UPB = M->UserBindary()->UserPermissions();
    TDataSet* UP = UPB->DataSet();
    for (UP->First(); !UP->Eof(); UP->Next())
        if (AsciiUpperCase(UP->FieldByName(UPB->UserNameField())->AsString()) == AsciiUpperCase(User))
            Add(UP->FieldByName(UPB->GetPermissionField())->AsString());
    TzorGroupBindary* GB = M->GroupBindary();
    TzorGroupMembershipBindary* MB = GB->GroupMembershipBindary();
    TzorGroupAccessBindary* GPB = GB->GroupPermissions();
    TDataSet *G = GB->DataSet(), *MS = MB->DataSet(), *GP = GPB->DataSet();
    for (G->First(); !G->Eof(); G->Next()) {
        if (!MB->Locate(QVariantList{User, G->FieldByName(GB->GetGroupNameField())->AsString()})) continue;
        const QString Stored = MS->FieldByName(MB->GetGroupNameField())->AsString();
        for (GP->First(); !GP->Eof(); GP->Next())
            if (GP->FieldByName(GPB->GroupNameField())->AsString() == Stored)
                Add(GP->FieldByName(GPB->GetPermissionField())->AsString());
    }
    return static_cast<int>(List.size());
}

const TSizes Full;

void CheckList(benchmark::State& State, TzorSecurityManager* M) {
    if (M->CurrentPermissions()->Count() != 120) State.SkipWithError("wrong permission count");
}

void BM_GetPermissions_SQLite(benchmark::State& State) {
    auto W = SqliteWorld(Full.Scaled(static_cast<int>(State.range(0))));
    for (auto _ : State) {
        W->Manager->ResolvePermissions(QStringLiteral("u0"));
    }
    if (W->Manager->ResolvePermissions(QStringLiteral("u0")).size() != 120)
        State.SkipWithError("wrong permission count");
}
BENCHMARK(BM_GetPermissions_SQLite)->Arg(100)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LiteralScan_SQLite(benchmark::State& State) {
    auto W = SqliteWorld(Full.Scaled(static_cast<int>(State.range(0))));
    for (auto _ : State)
        benchmark::DoNotOptimize(LiteralPermissions(W->Manager, QStringLiteral("u0")));
    if (LiteralPermissions(W->Manager, QStringLiteral("u0")) != 120)
        State.SkipWithError("wrong permission count");
}
BENCHMARK(BM_LiteralScan_SQLite)->Arg(100)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GetPermissions_Memory(benchmark::State& State) {
    auto W = MemoryWorld(Full.Scaled(static_cast<int>(State.range(0))));
    W->Manager->ResolvePermissions(QStringLiteral("u0")); // builds the indexes once
    for (auto _ : State)
        benchmark::DoNotOptimize(W->Manager->ResolvePermissions(QStringLiteral("u0")));
}
BENCHMARK(BM_GetPermissions_Memory)->Arg(100)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LiteralScan_Memory(benchmark::State& State) {
    auto W = MemoryWorld(Full.Scaled(static_cast<int>(State.range(0))));
    for (auto _ : State)
        benchmark::DoNotOptimize(LiteralPermissions(W->Manager, QStringLiteral("u0")));
}
BENCHMARK(BM_LiteralScan_Memory)->Arg(100)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Login_SQLite(benchmark::State& State) {
    auto W = SqliteWorld(Full.Scaled(static_cast<int>(State.range(0))));
    for (auto _ : State)
        if (!W->Manager->Login(QStringLiteral("u0"), QStringLiteral("pw")))
            State.SkipWithError("login refused");
    CheckList(State, W->Manager);
}
BENCHMARK(BM_Login_SQLite)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HasPermission(benchmark::State& State) {
    TMemTable* Grants = nullptr;
    TWorld W;
    auto Table = [&](std::initializer_list<const char*> Columns) {
        auto* M = new TMemTable(W.Root.get());
        for (const char* C : Columns)
            M->AddFieldDef(QLatin1String(C),
                           QLatin1String(C) == QLatin1String("Enabled") ? ftBoolean : ftString);
        return M;
    };
    TMemTable* Users = Table({"UserName", "Password", "Enabled"});
    Users->AppendRecord({QStringLiteral("u0"), QStringLiteral("pw"), true});
    Grants = Table({"Permission", "UserName"});
    for (int I = 0; I < 1000; ++I)
        Grants->AppendRecord(
            {QStringLiteral("Module%1.Permission%2").arg(I % 37).arg(I), QStringLiteral("u0")});
    W.Bind({Users, Grants, Table({"GroupName", "Description"}), Table({"UserName", "GroupName"}),
            Table({"Permission", "UserName"})});
    if (!W.Manager->Login(QStringLiteral("u0"), QStringLiteral("pw"))) State.SkipWithError("login refused");
    const QStringList Probes{QStringLiteral("MODULE0.PERMISSION999"), QStringLiteral("module1.permission1"),
                             QStringLiteral("Module9.Missing")};
    int I = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(W.Manager->HasPermission(Probes[I++ % 3]));
}
BENCHMARK(BM_HasPermission)->Unit(benchmark::kNanosecond);

// The cost of the stored form at its default parameters (m = 64 MiB, t = 2).
void BM_PasswordHash_Default(benchmark::State& State) {
    TzorSecurityManager M;
    const QString Stored = M.UserBindary()->StoredPassword(QStringLiteral("correct horse"));
    for (auto _ : State)
        benchmark::DoNotOptimize(M.UserBindary()->PasswordMatches(Stored, QStringLiteral("correct horse")));
}
BENCHMARK(BM_PasswordHash_Default)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
