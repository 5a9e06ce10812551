// The security settings dialog at application scale: its first showing, the first visit of each
// page, a jump to the end of and paging down each two-level tree, reading every child the trees
// hold, and each refresh.
//
//   build/bench/bench_dialog [--benchmark_filter=...]
//
// The argument "users" is the number of users: 10,000 users come with 1,000 groups, 100,000
// user-permission rows, 20,000 group-permission rows and 50,000 memberships; 100,000 users with ten
// times as many of each. The catalogue holds 1,000 permissions at both sizes. "worst" adds, at the
// top of the trees, a user holding every permission of the catalogue and a group holding every
// permission with every user as its member. The SQLite database of each kind is made once under
// $ORVO_BENCH_DIR (default /tmp) with the schema and indexes of `orvo init`, and reused.
//
// A showing is timed until the dialog has been painted (the events it posts are processed), after
// one untimed showing that warms the process up (fonts, the engine's page cache, the memory tables'
// indexes); the time of that first one is the counter cold_ms.

#include "BenchDatabase.h"
#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uSecDlgForm.h"
#include "uSecDlgMarks.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// The sizes of the tables for a number of users.
struct TSizes {
    int Users, Groups, UserPermissions, GroupPermissions, Memberships, Catalogue;
    bool Worst;
    explicit TSizes(int Users_, bool Worst_ = false)
        : Users(Users_)
        , Groups(Users_ / 10)
        , UserPermissions(Users_ * 10)
        , GroupPermissions(Users_ * 2)
        , Memberships(Users_ * 5)
        , Catalogue(1'000)
        , Worst(Worst_) {}
};

// Every row, in table order, to a sink with one method per table; the same rows on every run, no
// grant or membership twice.
template <class TSink> void Generate(const TSizes& S, TSink&& Sink) {
    QRandomGenerator Random(7);
    auto Name = [](const char* Kind, quint32 N) { return QLatin1String(Kind) + QString::number(N); };
    for (int I = 0; I < S.Users; ++I)
        Sink.User(Name("user", I));
    for (int I = 0; I < S.Groups; ++I)
        Sink.Group(Name("group", I));
    for (int I = 0; I < S.Catalogue; ++I)
        Sink.Permission(Name("perm.", I));
    TDistinctPairs UserGrants, GroupGrants, Members;
    if (S.Worst)
        for (int I = 0; I < S.Catalogue; ++I) {
            UserGrants.Take(I, 0);
            GroupGrants.Take(I, 0);
            Sink.UserPermission(Name("perm.", I), Name("user", 0));
            Sink.GroupPermission(Name("perm.", I), Name("group", 0));
        }
    // Each a permission drawn first, then a holder, as the rows always were; a pair drawn again is
    // drawn anew.
    for (int I = 0; I < S.UserPermissions;) {
        const quint32 P = Random.bounded(S.Catalogue), U = Random.bounded(S.Users);
        if (!UserGrants.Take(P, U)) continue;
        Sink.UserPermission(Name("perm.", P), Name("user", U));
        ++I;
    }
    for (int I = 0; I < S.GroupPermissions;) {
        const quint32 P = Random.bounded(S.Catalogue), G = Random.bounded(S.Groups);
        if (!GroupGrants.Take(P, G)) continue;
        Sink.GroupPermission(Name("perm.", P), Name("group", G));
        ++I;
    }
    if (S.Worst)
        for (int I = 0; I < S.Users; ++I) {
            Members.Take(I, 0);
            Sink.Membership(Name("user", I), Name("group", 0));
        }
    for (int I = 0; I < S.Memberships;) {
        const quint32 U = Random.bounded(S.Users), G = Random.bounded(S.Groups);
        if (!Members.Take(U, G)) continue;
        Sink.Membership(Name("user", U), Name("group", G));
        ++I;
    }
}

// Makes (once) the database: the tables and indexes of `orvo init`, then the rows in one transaction.
QString DatabaseURL(const TSizes& S) {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    // The first size keeps the name its database always had.
    const QString File = S.Users == 10'000 && !S.Worst
                             ? QStringLiteral("%1/orvo-bench-dialog.db").arg(Dir)
                             : QStringLiteral("%1/orvo-bench-dialog-%2%3.db")
                                   .arg(Dir)
                                   .arg(S.Users)
                                   .arg(S.Worst ? QStringLiteral("-worst") : QString());
    return CachedBenchDatabase(File, [&](QSqlDatabase& Db) {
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
    });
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
            auto* Src = new TDataSource(Root.get());
            Src->SetDataSet(DS);
            DS->Open();
            return Src;
        };
        Manager->UserBindary()->SetDataSource(Source(U));
        Manager->UserBindary()->UserPermissions()->SetDataSource(Source(UP));
        Manager->GroupBindary()->SetDataSource(Source(G));
        Manager->GroupBindary()->GroupPermissions()->SetDataSource(Source(GP));
        Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Source(M));
        Manager->PermissionBindary()->SetDataSource(Source(P));
    }
};

int ChildCount(const TTreeView* Tree) {
    int Count = 0;
    for (int I = 0; I < Tree->topLevelItemCount(); ++I)
        Count += Tree->topLevelItem(I)->childCount();
    return Count;
}

// Processes what showing, switching and scrolling post: layouts, then the painting that fills the
// nodes in view.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The tables of one benchmark: a SQLite database or memory tables, opened and bound to a manager.
struct TWorld {
    std::unique_ptr<TOrvoDataModule> Module;
    std::unique_ptr<TOrvoDataModule::TOpenTables> Open;
    std::unique_ptr<TMemoryWorld> Memory;
    TzorSecurityManager* Manager = nullptr;

    TWorld(const TSizes& S, bool Sql) {
        if (Sql) {
            Module = TOrvoDataModule::ForDatabase(DatabaseURL(S));
            Open = std::make_unique<TOrvoDataModule::TOpenTables>(Module->Tables());
            Manager = Module->Manager();
        } else {
            Memory = std::make_unique<TMemoryWorld>(S);
            Manager = Memory->Manager;
        }
    }
};

std::unique_ptr<TfrmPermissionsDlg> ShownDialog(TzorSecurityManager* Manager) {
    auto Dlg = std::make_unique<TfrmPermissionsDlg>();
    Dlg->SecurityManager = Manager;
    Dlg->show();
    Settle();
    return Dlg;
}

// Whether a shown dialog holds every user, group and permission, with the children in view read.
bool Holds(const TfrmPermissionsDlg& Dlg, const TSizes& S) {
    return Dlg.tvUsersUsers->topLevelItemCount() == S.Users &&
           Dlg.tvMembershipUsers->topLevelItemCount() == S.Users &&
           Dlg.tvGroupsGroups->topLevelItemCount() == S.Groups &&
           Dlg.tvMembershipGroups->topLevelItemCount() == S.Groups &&
           Dlg.tvUsersPermissions->topLevelItemCount() == S.Catalogue &&
           !TTreeView::IsPending(Dlg.tvUsersUsers->topLevelItem(0)) &&
           Dlg.tvUsersUsers->topLevelItem(0)->childCount() >= (S.Worst ? S.Catalogue : 0);
}

// Times showing a new dialog until it is painted; making and freeing it are not timed. "marks:0" is
// the bare dialog: no search boxes, counts or marks.
void BM_DialogFirstShowing(benchmark::State& State) {
    const TSizes S(int(State.range(1)), State.range(2) != 0);
    const TWorld World(S, State.range(0) == 0);
    QElapsedTimer Cold;
    Cold.start();
    if (!Holds(*ShownDialog(World.Manager), S)) State.SkipWithError("the trees do not hold the tables");
    State.counters["cold_ms"] = double(Cold.nsecsElapsed()) / 1e6;
    for (auto _ : State) {
        State.PauseTiming();
        auto Dlg = std::make_unique<TfrmPermissionsDlg>();
        Dlg->SecurityManager = World.Manager;
        if (State.range(3) == 0) {
            Dlg->SetShowSearch(false);
            Dlg->SetMarkDisabledUsers(false);
            Dlg->SetShowCounts(false);
            Dlg->SetMarkUnheldPermissions(false);
        }
        State.ResumeTiming();
        Dlg->show();
        Settle();
        State.PauseTiming();
        if (!Holds(*Dlg, S)) State.SkipWithError("the trees do not hold the tables");
        Dlg.reset();
        State.ResumeTiming();
    }
}
// The floor beside the first showing: reading the user names alone, as the dialog reads them first.
void BM_DialogFirstShowingFloor(benchmark::State& State) {
    const TSizes S(int(State.range(1)), State.range(2) != 0);
    const TWorld World(S, State.range(0) == 0);
    TzorUserBindary* Users = World.Manager->UserBindary();
    for (auto _ : State) {
        QStringList Names;
        Users->RequireDataSet()->ForEachRowText({Users->GetUserNameField()}, [&](const QStringView* Texts) {
            Names.append(Texts[0].toString());
        });
        if (Names.size() != S.Users) State.SkipWithError("the names do not match the table");
        benchmark::DoNotOptimize(Names);
    }
}

BENCHMARK(BM_DialogFirstShowing)
    ->ArgNames({"memory", "users", "worst", "marks"})
    ->Args({0, 10'000, 0, 1})
    ->Args({0, 100'000, 0, 1})
    ->Args({0, 100'000, 1, 1})
    ->Args({0, 1'000'000, 0, 1})
    ->Args({0, 1'000'000, 0, 0})
    ->Args({0, 1'000'000, 1, 1})
    ->Args({1, 10'000, 0, 1})
    ->Args({1, 100'000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_DialogFirstShowingFloor)
    ->ArgNames({"memory", "users", "worst"})
    ->Args({0, 10'000, 0})
    ->Args({0, 100'000, 0})
    ->Args({0, 100'000, 1})
    ->Args({0, 1'000'000, 0})
    ->Args({0, 1'000'000, 1})
    ->Args({1, 10'000, 0})
    ->Args({1, 100'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A search typed into the users tree's box until the narrowed tree is painted: the first one after
// a showing (which reads the full names), then one more letter; SQLite.
void BM_DialogSearch(benchmark::State& State) {
    const TSizes S(int(State.range(0)));
    const TWorld World(S, true);
    ShownDialog(World.Manager);
    for (auto _ : State) {
        State.PauseTiming();
        auto Dlg = ShownDialog(World.Manager);
        State.ResumeTiming();
        Dlg->Marks->edUsersSearch->setText(QStringLiteral("user4242"));
        Settle();
        Dlg->Marks->edUsersSearch->setText(QStringLiteral("user42421"));
        Settle();
        State.PauseTiming();
        if (Dlg->tvUsersUsers->model()->rowCount() < 1) State.SkipWithError("nothing found");
        Dlg.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_DialogSearch)
    ->ArgName("users")
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The first visit of the Groups (1) and the Membership (2) page on a dialog just shown, SQLite.
void BM_DialogFirstVisitOfAPage(benchmark::State& State) {
    const TSizes S(int(State.range(1)), State.range(2) != 0);
    const TWorld World(S, true);
    ShownDialog(World.Manager);
    for (auto _ : State) {
        State.PauseTiming();
        auto Dlg = ShownDialog(World.Manager);
        TTabSheet* Page = State.range(0) == 1 ? Dlg->tsGroups : Dlg->tsMembership;
        TTreeView* Tree = State.range(0) == 1 ? Dlg->tvGroupsGroups : Dlg->tvMembershipGroups;
        State.ResumeTiming();
        Dlg->pcPermissions->SetActivePage(Page);
        Settle();
        State.PauseTiming();
        if (TTreeView::IsPending(Tree->topLevelItem(0))) State.SkipWithError("the page was not filled");
        State.counters["first_node_children"] = Tree->topLevelItem(0)->childCount();
        Dlg.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_DialogFirstVisitOfAPage)
    ->ArgNames({"page", "users", "worst"})
    ->ArgsProduct({{1, 2}, {100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A jump to the end of a two-level tree (0 users, 1 groups, 2 membership) on its page, SQLite.
void BM_DialogJumpToTheEnd(benchmark::State& State) {
    const TSizes S(int(State.range(1)));
    const TWorld World(S, true);
    ShownDialog(World.Manager);
    for (auto _ : State) {
        State.PauseTiming();
        auto Dlg = ShownDialog(World.Manager);
        const int Which = int(State.range(0));
        TTreeView* Tree =
            QList<TTreeView*>{Dlg->tvUsersUsers, Dlg->tvGroupsGroups, Dlg->tvMembershipGroups}[Which];
        Dlg->pcPermissions->SetActivePage(
            QList<TTabSheet*>{Dlg->tsUsers, Dlg->tsGroups, Dlg->tsMembership}[Which]);
        Settle();
        State.ResumeTiming();
        Tree->scrollToBottom();
        Settle();
        State.PauseTiming();
        if (TTreeView::IsPending(Tree->topLevelItem(Tree->topLevelItemCount() - 1)))
            State.SkipWithError("the end was not filled");
        Dlg.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_DialogJumpToTheEnd)
    ->ArgNames({"tree", "users"})
    ->ArgsProduct({{0, 1, 2}, {100'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One page down a two-level tree (0 users, 1 groups, 2 membership) from its top, SQLite: the mean
// over 1,000 pages, including those that read the children coming into view, and the slowest page.
void BM_DialogPageDown(benchmark::State& State) {
    const TSizes S(int(State.range(1)));
    const TWorld World(S, true);
    auto Dlg = ShownDialog(World.Manager);
    const int Which = int(State.range(0));
    TTreeView* Tree =
        QList<TTreeView*>{Dlg->tvUsersUsers, Dlg->tvGroupsGroups, Dlg->tvMembershipGroups}[Which];
    Dlg->pcPermissions->SetActivePage(
        QList<TTabSheet*>{Dlg->tsUsers, Dlg->tsGroups, Dlg->tsMembership}[Which]);
    Settle();
    QScrollBar* Bar = Tree->verticalScrollBar();
    double Slowest = 0;
    for (auto _ : State) {
        QElapsedTimer Step;
        Step.start();
        Bar->setValue(Bar->value() + Bar->pageStep());
        Settle();
        Slowest = std::max(Slowest, double(Step.nsecsElapsed()) / 1e6);
    }
    State.counters["slowest_ms"] = Slowest;
    int Filled = 0;
    for (int I = 0; I < Tree->topLevelItemCount(); ++I)
        Filled += !TTreeView::IsPending(Tree->topLevelItem(I));
    State.counters["filled_nodes"] = Filled;
}
BENCHMARK(BM_DialogPageDown)
    ->ArgNames({"tree", "users"})
    ->ArgsProduct({{0, 1, 2}, {100'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

// Reading every child of the three two-level trees on a shown dialog (what a showing read before
// the trees filled their nodes on demand), SQLite; checks that they hold the tables.
void BM_DialogFillEverything(benchmark::State& State) {
    const TSizes S(int(State.range(0)));
    const TWorld World(S, true);
    for (auto _ : State) {
        State.PauseTiming();
        auto Dlg = ShownDialog(World.Manager);
        State.ResumeTiming();
        for (TTreeView* Tree : {Dlg->tvUsersUsers, Dlg->tvGroupsGroups, Dlg->tvMembershipGroups}) {
            QElapsedTimer Each;
            Each.start();
            Tree->FillAll();
            State.counters[Tree->objectName().toStdString() + "_ms"] = double(Each.nsecsElapsed()) / 1e6;
        }
        State.PauseTiming();
        if (ChildCount(Dlg->tvUsersUsers) != S.UserPermissions ||
            ChildCount(Dlg->tvGroupsGroups) != S.GroupPermissions ||
            ChildCount(Dlg->tvMembershipGroups) < S.Memberships * 99 / 100)
            State.SkipWithError("the trees do not hold the tables");
        Dlg.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_DialogFillEverything)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each refresh alone, on a dialog already shown, SQLite.
void BM_Refresh_SQLite(benchmark::State& State) {
    const TSizes S(int(State.range(1)));
    const TWorld World(S, true);
    auto Dlg = ShownDialog(World.Manager);
    for (auto _ : State) {
        switch (State.range(0)) {
        case 0:
            Dlg->RefreshUsers();
            break;
        case 1:
            Dlg->RefreshGroups(); // RefreshMembership expects its group nodes empty again
            break;
        case 2:
            Dlg->RefreshPermissions();
            break;
        default:
            State.PauseTiming();
            Dlg->RefreshGroups();
            State.ResumeTiming();
            Dlg->RefreshMembership();
        }
        Settle();
    }
    static const char* const Names[] = {"RefreshUsers", "RefreshGroups", "RefreshPermissions",
                                        "RefreshMembership"};
    State.SetLabel(Names[State.range(0)]);
}
BENCHMARK(BM_Refresh_SQLite)
    ->ArgNames({"refresh", "users"})
    ->ArgsProduct({{0, 1, 2, 3}, {10'000, 100'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
