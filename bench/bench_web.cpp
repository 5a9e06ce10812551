// The web security settings page at application scale: its first showing, what a session holds
// once it is shown, and the clicks on it (select, expand, search, scroll).
//
//   build/bench/bench_web [--benchmark_filter=...]
//   build/bench/bench_web --make-database 100k     (makes the database only and prints its path)
//
// Five scales (the same rows in the same order on every run), each with a catalogue of 1,000:
//   10k:     10,000 users,  1,000 groups,   100,000 user-permission rows,  20,000 group-permission
//            rows,  50,000 memberships;
//   100k:    100,000 users, 1,000 groups, 1,000,000 user-permission rows,  20,000 group-permission
//            rows, 100,000 memberships;
//   100kx10: every table of 10k ten times: 100,000 users, 10,000 groups, 1,000,000 user-permission
//            rows, 200,000 group-permission rows, 500,000 memberships;
//   1k and 1m: 1,000 and 1,000,000 users with 10 grants each (1m: 10,000 groups, 200,000 group
//            grants, 1,000,000 memberships; 1k: 100, 2,000 and 5,000).
// No grant or membership repeats a pair, as the unique indexes of `orvo init` demand.
// The SQLite databases are made once under $ORVO_BENCH_DIR (default /tmp) with the schema and
// indexes of `orvo init`, and reused. The first showing is what the first request for the page
// costs: Execute (opening the six tables, creating the page) and the first rendering (the four
// refills and the HTML of the page). A click is the async request the page's script sends; the
// first search of a session is measured on its own (BM_SecurityPageFirstSearch).

#include "BenchDatabase.h"
#include "OrvoDataModule.h"
#include "OrvoSchema.h"

#include "uIWSecDlg.h"

#include "db/SQLiteRows.h"
#include "db/SqlConnection.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <malloc.h>

#include <cstdio>
#include <memory>

namespace {

struct TScale {
    const char* Name;
    int Users, Groups, UserPermissions, GroupPermissions, Memberships, Catalogue;
};
constexpr TScale Scales[] = {
    {"1k", 1'000, 100, 10'000, 2'000, 5'000, 1'000},
    {"10k", 10'000, 1'000, 100'000, 20'000, 50'000, 1'000},
    {"100k", 100'000, 1'000, 1'000'000, 20'000, 100'000, 1'000},
    {"100kx10", 100'000, 10'000, 1'000'000, 200'000, 500'000, 1'000},
    {"1m", 1'000'000, 10'000, 10'000'000, 200'000, 1'000'000, 1'000},
};

QString DatabaseURL(const TScale& S) {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    const QString Suffix = S.Users == 10'000 ? QString() : QLatin1Char('-') + QLatin1String(S.Name);
    const QString File = QStringLiteral("%1/orvo-bench-web%2.db").arg(Dir, Suffix);
    return CachedBenchDatabase(File, [&](QSqlDatabase& Db) {
        auto Statement = [&Db](const char* Sql) { return BenchStatement(Db, Sql); };
        const auto Run = &BenchRun;
        QSqlQuery AddUser =
            Statement("INSERT INTO Users (UserName, Password, AccessCount, Enabled) VALUES (?, 'x', 0, 1)");
        QSqlQuery AddGroup = Statement("INSERT INTO Groups (GroupName) VALUES (?)");
        QSqlQuery AddPermission = Statement("INSERT INTO Permissions (Permission) VALUES (?)");
        QSqlQuery AddUserGrant =
            Statement("INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)");
        QSqlQuery AddGroupGrant =
            Statement("INSERT INTO GroupPermissions (Permission, UserName) VALUES (?, ?)");
        QSqlQuery AddMember = Statement("INSERT INTO GroupMembership (UserName, GroupName) VALUES (?, ?)");
        QRandomGenerator Random(11);
        auto Name = [](const char* Kind, quint32 N) { return QLatin1String(Kind) + QString::number(N); };
        for (int I = 0; I < S.Users; ++I)
            Run(AddUser, {Name("user", I)});
        for (int I = 0; I < S.Groups; ++I)
            Run(AddGroup, {Name("group", I)});
        for (int I = 0; I < S.Catalogue; ++I)
            Run(AddPermission, {Name("perm.", I)});
        // Each pair once, as the unique indexes of `orvo init` demand: a pair drawn again is drawn anew.
        auto Distinct = [&](QSqlQuery& Q, int Count, const char* First, int Firsts, const char* Second,
                            int Seconds) {
            TDistinctPairs Taken;
            for (int I = 0; I < Count;) {
                const quint32 A = Random.bounded(Firsts), B = Random.bounded(Seconds);
                if (!Taken.Take(A, B)) continue;
                Run(Q, {Name(First, A), Name(Second, B)});
                ++I;
            }
        };
        Distinct(AddUserGrant, S.UserPermissions, "perm.", S.Catalogue, "user", S.Users);
        Distinct(AddGroupGrant, S.GroupPermissions, "perm.", S.Catalogue, "group", S.Groups);
        Distinct(AddMember, S.Memberships, "user", S.Users, "group", S.Groups);
    });
}

// Bytes the process's heap holds (small blocks and mapped ones), after giving back what it can.
double HeapMB() {
    malloc_trim(0);
    const struct mallinfo2 M = mallinfo2();
    return static_cast<double>(M.uordblks + M.hblkhd) / (1024.0 * 1024.0);
}

// An administrator's session with the page shown, as after its first request.
struct TSession {
    explicit TSession(const QString& URL, TIWServerController* Controller)
        : Module(TOrvoDataModule::ForDatabase(URL))
        , App(std::make_unique<TIWApplication>(Controller)) {
        Dialog = new TzorIWSecurityDlg(Module->Root());
        Dialog->SetSecurityManager(Module->Manager());
    }
    ~TSession() {
        App.reset(); // the page before the tables it points at
        Module.reset();
    }
    TIWResponse Show() {
        {
            const TIWApplication::TScope Scope(App.get());
            Dialog->Execute();
        }
        TIWResponse Page = App->HandleGet();
        static const QRegularExpression Hidden(
            QStringLiteral(R"re(<input type="hidden" name="(__token|__form|__seq)" value="([^"]*)">)re"));
        const QString Html = QString::fromUtf8(Page.Body);
        for (auto It = Hidden.globalMatch(Html); It.hasNext();) {
            const auto M = It.next();
            Fields.insert(M.captured(1), M.captured(2));
        }
        return Page;
    }
    TIWSecDlgForm* Page() const { return qobject_cast<TIWSecDlgForm*>(App->ActiveForm()); }
    // An async event with the page's fields and Values; the answer's bytes.
    qsizetype Async(const QString& Event, const TIWPost& Values = {}) {
        TIWPost Post = Fields;
        for (auto It = Values.constBegin(); It != Values.constEnd(); ++It)
            Post.insert(It.key(), It.value());
        Post.insert(QStringLiteral("__event"), Event);
        const TIWResponse R = App->HandleAsync(Post);
        const QJsonObject Answer = QJsonDocument::fromJson(R.Body).object();
        if (R.Status != 200 || Answer.contains(QStringLiteral("reload"))) qFatal("%s", R.Body.constData());
        Fields.insert(QStringLiteral("__seq"), Answer.value(QStringLiteral("seq")).toString());
        return R.Body.size();
    }

    std::unique_ptr<TOrvoDataModule> Module;
    std::unique_ptr<TIWApplication> App;
    TzorIWSecurityDlg* Dialog = nullptr;
    TIWPost Fields;
};

// Html false: only Execute and the four refills of the first rendering, without the page's HTML.
void FirstRender(benchmark::State& State, const TScale& S, bool Html) {
    const QString URL = DatabaseURL(S);
    TIWServerController Controller;
    size_t Bytes = 0;
    int Items = 0;
    double SessionMB = 0;
    for (auto _ : State) {
        State.PauseTiming();
        const double Before = HeapMB();
        auto Session = std::make_unique<TSession>(URL, &Controller);
        State.ResumeTiming();
        TIWResponse Page;
        if (Html) {
            Page = Session->Show();
        } else {
            {
                const TIWApplication::TScope Scope(Session->App.get());
                Session->Dialog->Execute();
            }
            if (TIWSecDlgForm* Form = Session->Page()) Form->IWAppFormRender(Form);
        }
        State.PauseTiming();
        Bytes = static_cast<size_t>(Page.Body.size());
        if (TIWSecDlgForm* Form = Session->Page()) {
            Items = 0;
            for (const TIWTreeView* Tree : {Form->tvUsers, Form->tvPermissions, Form->tvGroups,
                                            Form->tvPermGroups, Form->tvGroupMembers, Form->tvUserMembers})
                Items += Tree->Items()->Count();
        }
        Page = {};
        SessionMB = HeapMB() - Before;
        Session.reset();
        State.ResumeTiming();
    }
    if (Html) State.counters["page_bytes"] = static_cast<double>(Bytes);
    State.counters["tree_items"] = Items;
    State.counters["session_MB"] = SessionMB;
}

// The floor under the refills: the six tables read once each through the data layer, with the
// columns the refills read: by a scan (rows made current one after the other; SQLite's rows read
// through its C API, or through Qt Sql with QtSql), or as texts alone (ForEachRowText, as the
// refills read them).
enum TRead { rdScan, rdScanQtSql, rdTexts };

void ReadTables(benchmark::State& State, const TScale& S, TRead How) {
    const QString URL = DatabaseURL(S);
    std::unique_ptr<TOrvoDataModule> Module = TOrvoDataModule::ForDatabase(URL);
    const TSecurityTables T = Module->Tables();
    const TOrvoDataModule::TOpenTables Open(T);
    const std::pair<TDataSet*, QStringList> Reads[] = {
        {T.Users, {QStringLiteral("UserName")}},
        {T.UserPermissions, {QStringLiteral("UserName"), QStringLiteral("Permission")}},
        {T.Groups, {QStringLiteral("GroupName")}},
        {T.GroupPermissions, {QStringLiteral("UserName"), QStringLiteral("Permission")}},
        {T.GroupMembership, {QStringLiteral("UserName"), QStringLiteral("GroupName")}},
        {T.Permissions, {QStringLiteral("Permission")}},
    };
    qint64 Rows = 0;
    OrvoDbSQLite::SetDirectReads(How != rdScanQtSql);
    for (auto _ : State) {
        Rows = 0;
        for (const auto& [Table, Columns] : Reads) {
            if (How == rdTexts) {
                const qsizetype Width = Columns.size();
                Table->ForEachRowText(Columns, [&](const QStringView* Texts) {
                    for (qsizetype I = 0; I < Width; ++I)
                        benchmark::DoNotOptimize(Texts[I].size());
                    ++Rows;
                });
                continue;
            }
            QList<TField*> Fields;
            for (const QString& C : Columns)
                Fields << Table->FieldByName(C);
            for (Table->First(); !Table->Eof(); Table->Next()) {
                for (TField* F : Fields)
                    benchmark::DoNotOptimize(F->AsString());
                ++Rows;
            }
        }
    }
    OrvoDbSQLite::SetDirectReads(true);
    State.counters["rows"] = static_cast<double>(Rows);
}

// The floor of a page that lists every user: the user names alone read as texts, as the refill
// reads them, each made a string of its own.
void ReadUserNames(benchmark::State& State, const TScale& S) {
    const std::unique_ptr<TOrvoDataModule> Module = TOrvoDataModule::ForDatabase(DatabaseURL(S));
    const TSecurityTables T = Module->Tables();
    const TOrvoDataModule::TOpenTables Open(T);
    qint64 Rows = 0;
    for (auto _ : State) {
        Rows = 0;
        T.Users->ForEachRowText({QStringLiteral("UserName")}, [&](const QStringView* Texts) {
            benchmark::DoNotOptimize(Texts[0].toString());
            ++Rows;
        });
    }
    State.counters["rows"] = static_cast<double>(Rows);
}

// A click on the shown page, over and over: each alternates between two states so that every
// request changes what the page shows.
enum TClick { ckSelect, ckExpand, ckSearch, ckScroll };

void Click(benchmark::State& State, const TScale& S, TClick Kind) {
    const QString URL = DatabaseURL(S);
    TIWServerController Controller;
    TSession Session(URL, &Controller);
    Session.Show();
    TIWSecDlgForm* Form = Session.Page();
    // Two users half-way down the list, and the scroll position at which the first is in view.
    const TIWTreeViewItems* Items = Form->tvUsers->Items();
    std::vector<int> Tops;
    for (int I = 0; I < Items->Count() && Tops.size() < size_t(S.Users / 2 + 2); ++I)
        if (Items->ParentIndex(I) < 0) Tops.push_back(I);
    const int A = Tops[Tops.size() - 2], B = Tops.back();
    const QString At = QString::number((S.Users / 2) * TIWTreeView::RowHeight);
    const QString Scroll = QStringLiteral("tvUsers");
    qsizetype Bytes = 0;
    bool Flip = false;
    for (auto _ : State) {
        Flip = !Flip;
        switch (Kind) {
        case ckSelect:
            Bytes = Session.Async(QStringLiteral("tvUsers:click:%1").arg(Flip ? A : B), {{Scroll, At}});
            break;
        case ckExpand:
            Bytes = Session.Async(Flip ? QStringLiteral("tvUsers:expand:%1").arg(A)
                                       : QStringLiteral("tvUsers:collapse:%1").arg(A),
                                  {{Scroll, At}});
            break;
        case ckSearch:
            Bytes = Session.Async(QStringLiteral("tvUsersSearch:asynckeyup"),
                                  {{QStringLiteral("tvUsersSearch"),
                                    Flip ? QStringLiteral("user4242") : QStringLiteral("user424")}});
            break;
        case ckScroll:
            Bytes =
                Session.Async(QStringLiteral("tvUsers:scroll"), {{Scroll, Flip ? At : QStringLiteral("0")}});
            break;
        }
    }
    State.counters["answer_bytes"] = static_cast<double>(Bytes);
}

// The page rendered again (a reload), the trees following changes made elsewhere: with nothing
// changed (one change token per database), after a grant made through another connection (the
// trees whose tables changed are read again), and the bare page that does not follow (the floor).
enum TReload { rlUnchanged, rlAfterGrant, rlBare };

void Reload(benchmark::State& State, const TScale& S, TReload Kind) {
    const QString URL = DatabaseURL(S);
    TIWServerController Controller;
    TSession Session(URL, &Controller);
    Session.Show();
    TIWSecDlgForm* Form = Session.Page();
    Form->FollowChanges = Kind != rlBare;
    // Another administrator: a grant given and withdrawn in turn, through a connection of its own.
    TSqlConnection Elsewhere;
    Elsewhere.SetDatabaseURL(URL);
    const QString Grant =
        QStringLiteral("INSERT INTO UserPermissions (Permission, UserName) VALUES ('bench.fresh', 'user7')");
    const QString Withdraw = QStringLiteral("DELETE FROM UserPermissions WHERE Permission = 'bench.fresh'");
    bool Granted = false;
    const int RefillsBefore = Form->ChangedRefills();
    qsizetype Bytes = 0;
    for (auto _ : State) {
        if (Kind == rlAfterGrant) {
            State.PauseTiming();
            Elsewhere.ExecSql(Granted ? Withdraw : Grant);
            Granted = !Granted;
            State.ResumeTiming();
        }
        Bytes = Session.App->HandleGet().Body.size();
    }
    if (Granted) Elsewhere.ExecSql(Withdraw);
    State.counters["refills"] = Form->ChangedRefills() - RefillsBefore;
    State.counters["page_bytes"] = static_cast<double>(Bytes);
}

// The first search after the page is shown, on a session of its own each time: a user's name
// (what the click benchmark's searches type) or a permission's, which leads to every holder of the
// permissions whose names contain it (at 1m, 11 permissions of 10,000 holders each).
void FirstSearch(benchmark::State& State, const TScale& S, const QString& Text) {
    const QString URL = DatabaseURL(S);
    TIWServerController Controller;
    qsizetype Bytes = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto Session = std::make_unique<TSession>(URL, &Controller);
        Session->Show();
        State.ResumeTiming();
        Bytes = Session->Async(QStringLiteral("tvUsersSearch:asynckeyup"),
                               {{QStringLiteral("tvUsersSearch"), Text}});
        State.PauseTiming();
        Session.reset();
        State.ResumeTiming();
    }
    State.counters["answer_bytes"] = static_cast<double>(Bytes);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--make-database")) {
        for (const TScale& S : Scales)
            if (QLatin1String(S.Name) == QLatin1String(argv[2])) {
                std::printf("%s\n", qPrintable(DatabaseURL(S).mid(7)));
                return 0;
            }
        std::fprintf(stderr, "bench_web: no scale %s (1k, 10k, 100k, 100kx10, 1m)\n", argv[2]);
        return 3;
    }
    for (const TScale& S : Scales) {
        const std::string Name = S.Name;
        benchmark::RegisterBenchmark(("BM_SecurityPageFirstRender_SQLite/" + Name).c_str(), FirstRender, S,
                                     true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(S.Users > 10'000 ? 3 : 5);
        benchmark::RegisterBenchmark(("BM_SecurityPageRefills_SQLite/" + Name).c_str(), FirstRender, S, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(S.Users > 10'000 ? 3 : 5);
        benchmark::RegisterBenchmark(("BM_ReadUserNames_SQLite/" + Name).c_str(), ReadUserNames, S)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(S.Users > 10'000 ? 3 : 5);
        const std::pair<const char*, TRead> Reads[] = {{"BM_ReadTables_SQLite/", rdScan},
                                                       {"BM_ReadTables_QtSql/", rdScanQtSql},
                                                       {"BM_ReadTablesText_SQLite/", rdTexts}};
        for (const auto& [Label, How] : Reads)
            benchmark::RegisterBenchmark((Label + Name).c_str(), ReadTables, S, How)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(S.Users > 10'000 ? 3 : 5);
        const std::pair<const char*, TReload> Reloads[] = {
            {"unchanged", rlUnchanged}, {"after_grant", rlAfterGrant}, {"bare", rlBare}};
        for (const auto& [Label, Kind] : Reloads)
            benchmark::RegisterBenchmark(("BM_SecurityPageReload_SQLite/" + Name + "/" + Label).c_str(),
                                         Reload, S, Kind)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(Kind == rlAfterGrant && S.Users > 10'000 ? 5 : 20);
        for (const auto& [Label, Text] : {std::pair<const char*, const char*>{"user", "user4242"},
                                          std::pair<const char*, const char*>{"permission", "perm.42"}})
            benchmark::RegisterBenchmark(("BM_SecurityPageFirstSearch_SQLite/" + Name + "/" + Label).c_str(),
                                         FirstSearch, S, QLatin1String(Text))
                ->Unit(benchmark::kMillisecond)
                ->Iterations(S.Users > 10'000 ? 3 : 5);
        const std::pair<const char*, TClick> Clicks[] = {
            {"select", ckSelect}, {"expand", ckExpand}, {"search", ckSearch}, {"scroll", ckScroll}};
        for (const auto& [Label, Kind] : Clicks)
            benchmark::RegisterBenchmark(("BM_SecurityPageClick_SQLite/" + Name + "/" + Label).c_str(), Click,
                                         S, Kind)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
