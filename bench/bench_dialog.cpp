// The first showing of the security settings dialog (its four refreshes) at application scale.
//
//   build/bench/bench_dialog [--benchmark_filter=...]
//
// Each benchmark's argument is the number of users: 10,000 users come with 1,000 groups, 100,000
// user-permission rows, 20,000 group-permission rows and 50,000 memberships; 100,000 users with ten
// times as many of each. The catalogue holds 1,000 permissions at both sizes. The SQLite database of
// each size is made once under $ORVO_BENCH_DIR (default /tmp) with the schema and indexes of
// `orvo init`, and reused.

#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uSecDlgForm.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// The sizes of the tables for a number of users.
struct TSizes {
    int Users, Groups, UserPermissions, GroupPermissions, Memberships, Catalogue;
    explicit TSizes(int Users_)
        : Users(Users_)
        , Groups(Users_ / 10)
        , UserPermissions(Users_ * 10)
        , GroupPermissions(Users_ * 2)
        , Memberships(Users_ * 5)
        , Catalogue(1'000) {}
};

// Every row, in table order, to a sink with one method per table; the same rows on every run.
template <class TSink> void Generate(const TSizes& S, TSink&& Sink) {
    QRandomGenerator Random(7);
    auto User = [&] { return QStringLiteral("user%1").arg(Random.bounded(S.Users)); };
    auto Group = [&] { return QStringLiteral("group%1").arg(Random.bounded(S.Groups)); };
    auto Perm = [&] { return QStringLiteral("perm.%1").arg(Random.bounded(S.Catalogue)); };
    for (int I = 0; I < S.Users; ++I)
        Sink.User(QStringLiteral("user%1").arg(I));
    for (int I = 0; I < S.Groups; ++I)
        Sink.Group(QStringLiteral("group%1").arg(I));
    for (int I = 0; I < S.Catalogue; ++I)
        Sink.Permission(QStringLiteral("perm.%1").arg(I));
    for (int I = 0; I < S.UserPermissions; ++I)
        Sink.UserPermission(Perm(), User());
    for (int I = 0; I < S.GroupPermissions; ++I)
        Sink.GroupPermission(Perm(), Group());
    for (int I = 0; I < S.Memberships; ++I)
        Sink.Membership(User(), Group());
}

// Makes (once) the database: the tables and indexes of `orvo init`, then the rows in one transaction.
QString DatabaseURL(const TSizes& S) {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    // The first size keeps the name its database always had.
    const QString File = S.Users == 10'000
                             ? QStringLiteral("%1/orvo-bench-dialog.db").arg(Dir)
                             : QStringLiteral("%1/orvo-bench-dialog-%2.db").arg(Dir).arg(S.Users);
    const QString URL = QStringLiteral("sqlite:") + File;
    if (QFile::exists(File)) return URL;
    const QString Temp = File + QStringLiteral(".part");
    QFile::remove(Temp);
    {
        std::unique_ptr<TOrvoDataModule> Module =
            TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + Temp);
        CreateSecuritySchema(*Module);
    }
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
        Db.setDatabaseName(Temp);
        if (!Db.open()) qFatal("cannot open %s", qPrintable(Temp));
        Db.transaction();
        struct TSink {
            QSqlQuery U, G, P, UP, GP, M;
            explicit TSink(const QSqlDatabase& Db)
                : U(Db)
                , G(Db)
                , P(Db)
                , UP(Db)
                , GP(Db)
                , M(Db) {
                U.prepare(
                    "INSERT INTO Users (UserName, Password, AccessCount, Enabled) VALUES (?, 'x', 0, 1)");
                G.prepare("INSERT INTO Groups (GroupName) VALUES (?)");
                P.prepare("INSERT INTO Permissions (Permission) VALUES (?)");
                UP.prepare("INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)");
                GP.prepare("INSERT INTO GroupPermissions (Permission, UserName) VALUES (?, ?)");
                M.prepare("INSERT INTO GroupMembership (UserName, GroupName) VALUES (?, ?)");
            }
            static void Run(QSqlQuery& Q, const QVariantList& V) {
                for (int I = 0; I < V.size(); ++I)
                    Q.bindValue(I, V[I]);
                if (!Q.exec()) qFatal("%s", qPrintable(Q.lastError().text()));
            }
            void User(const QString& N) { Run(U, {N}); }
            void Group(const QString& N) { Run(G, {N}); }
            void Permission(const QString& N) { Run(P, {N}); }
            void UserPermission(const QString& P_, const QString& N) { Run(UP, {P_, N}); }
            void GroupPermission(const QString& P_, const QString& N) { Run(GP, {P_, N}); }
            void Membership(const QString& U_, const QString& G_) { Run(M, {U_, G_}); }
        } Sink(Db);
        Generate(S, Sink);
        Db.commit();
        Db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
    QFile::rename(Temp, File);
    return URL;
}

// The same rows in memory tables, bound to a manager with the default field names.
struct TMemoryWorld {
    std::unique_ptr<TDataModule> Root = std::make_unique<TDataModule>();
    TzorSecurityManager* Manager = new TzorSecurityManager(Root.get());

    explicit TMemoryWorld(const TSizes& S) {
        auto Table = [&](std::initializer_list<const char*> Columns) {
            auto* M = new TMemTable(Root.get());
            for (const char* C : Columns)
                M->AddFieldDef(QLatin1String(C), ftString);
            return M;
        };
        TMemTable* U = Table({"UserName", "Password"});
        TMemTable* UP = Table({"Permission", "UserName"});
        TMemTable* G = Table({"GroupName", "Description"});
        TMemTable* GP = Table({"Permission", "UserName"});
        TMemTable* M = Table({"UserName", "GroupName"});
        TMemTable* P = Table({"Permission"});
        struct TSink {
            TMemTable *U, *UP, *G, *GP, *M, *P;
            void User(const QString& N) { U->AppendRecord({N, QStringLiteral("x")}); }
            void Group(const QString& N) { G->AppendRecord({N}); }
            void Permission(const QString& N) { P->AppendRecord({N}); }
            void UserPermission(const QString& P_, const QString& N) { UP->AppendRecord({P_, N}); }
            void GroupPermission(const QString& P_, const QString& N) { GP->AppendRecord({P_, N}); }
            void Membership(const QString& U_, const QString& G_) { M->AppendRecord({U_, G_}); }
        } Sink{U, UP, G, GP, M, P};
        Generate(S, Sink);
        auto Source = [&](TDataSet* DS) {
            auto* S = new TDataSource(Root.get());
            S->SetDataSet(DS);
            DS->Open();
            return S;
        };
        Manager->UserBindary()->SetDataSource(Source(U));
        Manager->UserBindary()->UserPermissions()->SetDataSource(Source(UP));
        Manager->GroupBindary()->SetDataSource(Source(G));
        Manager->GroupBindary()->GroupPermissions()->SetDataSource(Source(GP));
        Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Source(M));
        Manager->PermissionBindary()->SetDataSource(Source(P));
    }
};

int ChildCount(const QTreeWidget* Tree) {
    int Count = 0;
    for (int I = 0; I < Tree->topLevelItemCount(); ++I)
        Count += Tree->topLevelItem(I)->childCount();
    return Count;
}

// Times showing a new dialog (the four refreshes and the layout); making and freeing it is not timed.
void ShowDialogs(benchmark::State& State, TzorSecurityManager* Manager, const TSizes& S) {
    for (auto _ : State) {
        State.PauseTiming();
        auto Dlg = std::make_unique<TfrmPermissionsDlg>();
        Dlg->SecurityManager = Manager;
        State.ResumeTiming();
        Dlg->show();
        QCoreApplication::processEvents();
        State.PauseTiming();
        if (Dlg->tvUsersUsers->topLevelItemCount() != S.Users ||
            Dlg->tvGroupsGroups->topLevelItemCount() != S.Groups ||
            Dlg->tvUsersPermissions->topLevelItemCount() != S.Catalogue ||
            TTreeView::IsPending(Dlg->tvUsersUsers->topLevelItem(0)))
            State.SkipWithError("the trees do not hold the tables");
        Dlg.reset();
        State.ResumeTiming();
    }
}

void BM_DialogFirstShowing_SQLite(benchmark::State& State) {
    const TSizes S(int(State.range(0)));
    std::unique_ptr<TOrvoDataModule> Module = TOrvoDataModule::ForDatabase(DatabaseURL(S));
    const TOrvoDataModule::TOpenTables Open(Module->Tables());
    ShowDialogs(State, Module->Manager(), S);
}
BENCHMARK(BM_DialogFirstShowing_SQLite)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DialogFirstShowing_Memory(benchmark::State& State) {
    const TSizes S(int(State.range(0)));
    TMemoryWorld World(S);
    ShowDialogs(State, World.Manager, S);
}
BENCHMARK(BM_DialogFirstShowing_Memory)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
