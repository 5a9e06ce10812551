// The Effective tab of the web security page: its opening and the answers to a pick, on the
// server, beside floors measured in the same run.
//
//   build/bench/bench_effective [--benchmark_filter=...]
//   build/bench/bench_effective --make-database 100k     (makes the database only and prints its path)
//
// Three scales (the same rows on every run), with the schema and indexes of `orvo init`:
//   10k:  10,000 users, 1,000 groups, 100,000 grants;  100k: 100,000 users, 1,000 groups, 1,000,000 grants;
//   1m:   1,000,000 users, 10,000 groups, 10,000,000 grants (its database takes a long time to make).
// Of the grants, 10 % go to groups (100 per group at 100k) and the rest to users; every user is a
// member of three groups at random. Besides: "in1000", a member of the first 1,000 groups; the permission
// "common", granted to the group "staff" (whose members are half of the users) and directly to a
// fifth of the users, so that most users hold it; a typical user holds some 9 direct grants and
// some 30 through groups.
//
// Measured, each as the server does it (the posts a browser sends, the page rendered after them):
//   Open:         showing the tab (the tab's post and the rendering, which reads the two lists);
//   PickUser/typical, PickUser/in1000, PickPermission/common, PickPermission/typical: the click
//                 on a picker item (the async request) with its answer.
// Floors: the same rows read by one prepared statement through SQLite's C API (the lists for Open,
// the user's grants with their groups, the permission's direct and group holders), and the rows
// alone; the ratios are the figures that count on a shared machine.

#include "BenchDatabase.h"
#include "OrvoDataModule.h"

#include "uIWEffectiveTab.h"
#include "uIWSecDlg.h"
#include "uIWSecDlgForm.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct TScale {
    const char* Name;
    int Users, Groups, Grants;
};
constexpr TScale Scales[] = {{"10k", 10'000, 1'000, 100'000},
                             {"100k", 100'000, 1'000, 1'000'000},
                             {"1m", 1'000'000, 10'000, 10'000'000}};
constexpr int Catalogue = 1'000;
constexpr int GroupsPerUser = 3;

QString Name(const char* Kind, quint32 N) {
    return QLatin1String(Kind) + QString::number(N);
}

QString DatabaseFile(const TScale& S) {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    return QStringLiteral("%1/orvo-bench-effective-%2.db").arg(Dir, QLatin1String(S.Name));
}

QString DatabaseURL(const TScale& S) {
    return CachedBenchDatabase(DatabaseFile(S), [&](QSqlDatabase& Db) {
        auto Statement = [&Db](const char* Sql) { return BenchStatement(Db, Sql); };
        const auto Run = &BenchRun;
        QSqlQuery AddUser =
            Statement("INSERT INTO Users (UserName, Password, AccessCount, Enabled) VALUES (?, 'x', 0, ?)");
        QSqlQuery AddGroup = Statement("INSERT INTO Groups (GroupName) VALUES (?)");
        QSqlQuery AddPermission = Statement("INSERT INTO Permissions (Permission) VALUES (?)");
        QSqlQuery AddUserGrant =
            Statement("INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)");
        QSqlQuery AddGroupGrant =
            Statement("INSERT INTO GroupPermissions (Permission, UserName) VALUES (?, ?)");
        QSqlQuery AddMember = Statement("INSERT INTO GroupMembership (UserName, GroupName) VALUES (?, ?)");
        QRandomGenerator Random(22);
        // Every 50th user is disabled, so the holders' lists show both kinds.
        for (int I = 0; I < S.Users; ++I)
            Run(AddUser, {Name("user", I), I % 50 == 49 ? 0 : 1});
        Run(AddUser, {QStringLiteral("in1000"), 1});
        Run(AddGroup, {QStringLiteral("staff")});
        for (int I = 0; I < S.Groups; ++I)
            Run(AddGroup, {Name("group", I)});
        Run(AddPermission, {QStringLiteral("common")});
        for (int I = 0; I < Catalogue; ++I)
            Run(AddPermission, {Name("perm.", I)});
        const int GroupGrants = S.Grants / 10;
        const int UserGrants = S.Grants - GroupGrants;
        int Made = 0;
        // "common": to staff, and directly to every fifth user.
        Run(AddGroupGrant, {QStringLiteral("common"), QStringLiteral("staff")});
        for (int I = 0; I < S.Users; I += 5, ++Made)
            Run(AddUserGrant, {QStringLiteral("common"), Name("user", I)});
        TDistinctPairs Taken;
        while (Made < UserGrants) {
            const quint32 P = Random.bounded(Catalogue), U = Random.bounded(S.Users);
            if (!Taken.Take(P, U)) continue;
            Run(AddUserGrant, {Name("perm.", P), Name("user", U)});
            ++Made;
        }
        TDistinctPairs GroupTaken;
        for (int I = 0; I < GroupGrants - 1;) {
            const quint32 P = Random.bounded(Catalogue), G = Random.bounded(S.Groups);
            if (!GroupTaken.Take(P, G)) continue;
            Run(AddGroupGrant, {Name("perm.", P), Name("group", G)});
            ++I;
        }
        for (int U = 0; U < S.Users; ++U) {
            if (U % 2 == 0) Run(AddMember, {Name("user", U), QStringLiteral("staff")});
            QList<quint32> Mine;
            while (Mine.size() < GroupsPerUser) {
                const quint32 G = Random.bounded(S.Groups);
                if (Mine.contains(G)) continue;
                Mine.append(G);
                Run(AddMember, {Name("user", U), Name("group", G)});
            }
        }
        for (int G = 0; G < std::min(S.Groups, 1'000); ++G)
            Run(AddMember, {QStringLiteral("in1000"), Name("group", G)});
    });
}

// An administrator's session with the page shown, as after its first request.
struct TSession {
    explicit TSession(const QString& URL, TIWServerController* Controller)
        : Module(TOrvoDataModule::ForDatabase(URL))
        , App(std::make_unique<TIWApplication>(Controller)) {
        Dialog = new TzorIWSecurityDlg(Module->Root());
        Dialog->SetSecurityManager(Module->Manager());
        {
            const TIWApplication::TScope Scope(App.get());
            Dialog->Execute();
        }
        Remember(App->HandleGet());
    }
    ~TSession() {
        App.reset(); // the page before the tables it points at
        Module.reset();
    }
    void Remember(const TIWResponse& Page) {
        static const QRegularExpression Hidden(
            QStringLiteral(R"re(<input type="hidden" name="(__token|__form|__seq)" value="([^"]*)">)re"));
        const QString Html = QString::fromUtf8(Page.Body);
        for (auto It = Hidden.globalMatch(Html); It.hasNext();) {
            const auto M = It.next();
            Fields.insert(M.captured(1), M.captured(2));
        }
    }
    TIWSecDlgForm* Page() const { return qobject_cast<TIWSecDlgForm*>(App->ActiveForm()); }
    // A post of the page (answered by a redirect) and the page that the browser then fetches.
    qsizetype Post(const QString& Event) {
        TIWPost Post = Fields;
        Post.insert(QStringLiteral("__event"), Event);
        App->HandlePost(Post);
        const TIWResponse Page = App->HandleGet();
        Remember(Page);
        return Page.Body.size();
    }
    // An async event; the answer's bytes.
    qsizetype Async(const QString& Event) {
        TIWPost Post = Fields;
        Post.insert(QStringLiteral("__event"), Event);
        const TIWResponse R = App->HandleAsync(Post);
        const QJsonObject Answer = QJsonDocument::fromJson(R.Body).object();
        if (R.Status != 200 || Answer.contains(QStringLiteral("reload"))) qFatal("%s", R.Body.constData());
        Fields.insert(QStringLiteral("__seq"), Answer.value(QStringLiteral("seq")).toString());
        return R.Body.size();
    }
    int IndexOf(const TIWTreeView* Tree, const QString& Item) const {
        for (int I = 0; I < Tree->Items()->Count(); ++I)
            if (Tree->Items()->PlainName(I) == Item) return I;
        qFatal("no item %s", qPrintable(Item));
    }

    std::unique_ptr<TOrvoDataModule> Module;
    std::unique_ptr<TIWApplication> App;
    TzorIWSecurityDlg* Dialog = nullptr;
    TIWPost Fields;
};

// One session per scale, made at its first benchmark and kept for the others; gone before main ends.
std::unique_ptr<TSession> Sessions[std::size(Scales)];

std::unique_ptr<TSession>& SessionOf(const TScale& S, TIWServerController* Controller) {
    auto& Session = Sessions[&S - Scales];
    if (!Session) Session = std::make_unique<TSession>(DatabaseURL(S), Controller);
    return Session;
}

TIWServerController& Controller() {
    static TIWServerController C;
    return C;
}

void Open(benchmark::State& State, const TScale& S) {
    TSession& Session = *SessionOf(S, &Controller());
    TIWEffectiveTab* Tab = Session.Page()->Effective;
    qsizetype Bytes = 0;
    for (auto _ : State) {
        State.PauseTiming();
        Session.Post(QStringLiteral("tabPermissions:tab:0"));
        Tab->RefreshEffective(); // read again at the next showing, as after a command
        State.ResumeTiming();
        Bytes = Session.Post(QStringLiteral("tabPermissions:tab:3"));
    }
    State.counters["page_bytes"] = double(Bytes);
    State.counters["users"] = Tab->tvEffectiveUsers->Items()->Count();
}

enum TPickKind { pkTypicalUser, pkUserIn1000, pkCommonPermission, pkTypicalPermission };
const char* const PickNames[] = {"PickUser/typical", "PickUser/in1000", "PickPermission/common",
                                 "PickPermission/typical"};

void Pick(benchmark::State& State, const TScale& S, TPickKind Kind) {
    TSession& Session = *SessionOf(S, &Controller());
    TIWEffectiveTab* Tab = Session.Page()->Effective;
    Session.Post(QStringLiteral("tabPermissions:tab:3"));
    const bool User = Kind == pkTypicalUser || Kind == pkUserIn1000;
    const TIWTreeView* Tree = User ? Tab->tvEffectiveUsers : Tab->tvEffectivePermissions;
    const QString Item = Kind == pkTypicalUser        ? QStringLiteral("user4242")
                         : Kind == pkUserIn1000       ? QStringLiteral("in1000")
                         : Kind == pkCommonPermission ? QStringLiteral("common")
                                                      : QStringLiteral("perm.421");
    const QString Event =
        QStringLiteral("%1:click:%2").arg(Tree->objectName()).arg(Session.IndexOf(Tree, Item));
    // Between two measured clicks a small pick (a user with a few permissions), so that every
    // measured answer carries its rows to the browser (an answer equal to the page's sends nothing)
    // and replaces a small one.
    const TIWTreeView* Users = Tab->tvEffectiveUsers;
    const QString Between = QStringLiteral("%1:click:%2")
                                .arg(Users->objectName())
                                .arg(Session.IndexOf(Users, Kind == pkTypicalUser ? QStringLiteral("user1")
                                                                                  : QStringLiteral("user0")));
    qsizetype Bytes = 0;
    for (auto _ : State) {
        State.PauseTiming();
        Session.Async(Between);
        State.ResumeTiming();
        Bytes = Session.Async(Event);
    }
    State.counters["answer_bytes"] = double(Bytes);
    State.counters["rows"] = Tab->tvEffective->Items()->Count();
}

// The floors: one prepared statement through SQLite's C API, every row stepped through and its texts
// read.
struct TFloor {
    sqlite3* Db = nullptr;
    explicit TFloor(const TScale& S) {
        DatabaseURL(S);
        if (sqlite3_open_v2(DatabaseFile(S).toUtf8().constData(), &Db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            qFatal("cannot open the database");
    }
    ~TFloor() { sqlite3_close(Db); }
    qint64 Rows(const char* Sql, const QByteArray& Parameter) {
        sqlite3_stmt* Statement = nullptr;
        if (sqlite3_prepare_v2(Db, Sql, -1, &Statement, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(Db));
        if (!Parameter.isNull()) sqlite3_bind_text(Statement, 1, Parameter.constData(), -1, SQLITE_STATIC);
        qint64 N = 0, Chars = 0;
        while (sqlite3_step(Statement) == SQLITE_ROW) {
            ++N;
            for (int C = 0; C < sqlite3_column_count(Statement); ++C)
                Chars += sqlite3_column_bytes(Statement, C);
        }
        sqlite3_finalize(Statement);
        benchmark::DoNotOptimize(Chars);
        return N;
    }
};

const char* const SListsFloor =
    "SELECT UserName, Enabled FROM Users UNION ALL SELECT Permission, NULL FROM Permissions";
const char* const SUserFloor =
    "SELECT Permission, NULL FROM UserPermissions WHERE lower(UserName) = lower(?1) UNION ALL "
    "SELECT p.Permission, m.GroupName FROM GroupMembership m JOIN GroupPermissions p ON p.UserName = "
    "m.GroupName "
    "WHERE lower(m.UserName) = lower(?1)";
const char* const SPermissionFloor =
    "SELECT u.UserName, u.Enabled FROM Users u WHERE lower(u.UserName) IN ("
    "SELECT lower(UserName) FROM UserPermissions WHERE lower(Permission) = lower(?1) UNION "
    "SELECT lower(m.UserName) FROM GroupPermissions p JOIN GroupMembership m ON lower(m.GroupName) = "
    "lower(p.UserName) "
    "WHERE lower(p.Permission) = lower(?1))";

void Floor(benchmark::State& State, const TScale& S, int What) {
    TFloor F(S);
    const char* Sql = What < 0 ? SListsFloor : (What <= pkUserIn1000 ? SUserFloor : SPermissionFloor);
    const QByteArray Parameter = What == pkTypicalUser         ? QByteArray("user4242")
                                 : What == pkUserIn1000        ? QByteArray("in1000")
                                 : What == pkCommonPermission  ? QByteArray("common")
                                 : What == pkTypicalPermission ? QByteArray("perm.421")
                                                               : QByteArray();
    qint64 Rows = 0;
    for (auto _ : State)
        Rows = F.Rows(Sql, Parameter);
    State.counters["rows"] = double(Rows);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication Application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--make-database") == 0) {
        for (const TScale& S : Scales)
            if (QLatin1String(S.Name) == QLatin1String(argv[2])) {
                std::printf("%s\n", qPrintable(DatabaseURL(S)));
                return 0;
            }
        return 2;
    }
    for (const TScale& S : Scales) {
        const std::string Scale = S.Name;
        benchmark::RegisterBenchmark(("Effective/Open/" + Scale).c_str(),
                                     [&S](benchmark::State& St) { Open(St, S); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("Floor/Lists/" + Scale).c_str(), [&S](benchmark::State& St) {
            Floor(St, S, -1);
        })->Unit(benchmark::kMillisecond);
        for (int K = pkTypicalUser; K <= pkTypicalPermission; ++K) {
            benchmark::RegisterBenchmark(("Effective/" + std::string(PickNames[K]) + "/" + Scale).c_str(),
                                         [&S, K](benchmark::State& St) { Pick(St, S, TPickKind(K)); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Floor/" + std::string(PickNames[K]) + "/" + Scale).c_str(),
                                         [&S, K](benchmark::State& St) { Floor(St, S, K); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& Session : Sessions)
        Session.reset();
    return 0;
}
