// Whom a change reaches, counted before it is made: a grant to a group of 10,000 and of 100,000
// members, the withdrawal, the group's removal, and one membership, on the SQLite database of
// `orvo init`, on memory tables with the same rows and, when ORVO_BENCH_PG_URL is set, on PostgreSQL.
//
//   build/bench/bench_impact [--benchmark_filter=...] [--benchmark_repetitions=10]
//   ./scripts/bench-pg --impact [--benchmark_filter=PG]      # on a throw-away PostgreSQL server
//
// The database holds 110,000 users, each a member of 3 of 1,000 small groups (10 grants each) and
// holding 5 direct grants of 500 permissions; "big10k" has the first 10,000 users as members and
// "big100k" the first 100,000, each granting 10 permissions. It is made once under $ORVO_BENCH_DIR
// (default /tmp) and reused. Each SQLite benchmark of a group reports beside its time the floor: the
// group's members and their user rows (the least a count must read) by one join over the same
// indexes through SQLite's C API, prepared once, in the same run (counters floor_ms and ratio).
#include "BenchDatabase.h"
#include "OrvoDataModule.h"
#include "OrvoSchema.h"
#include "uSecImpact.h"

#include "db/DataSource.h"
#include "db/MemTable.h"

#include "db/SqlTable.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

constexpr int Users = 110'000, SmallGroups = 1'000, Permissions = 500;

template <class TSink> void Generate(TSink&& Sink) {
    QRandomGenerator Random(11);
    auto Name = [](const char* Kind, quint32 N) { return QLatin1String(Kind) + QString::number(N); };
    for (int I = 0; I < Users; ++I)
        Sink.User(Name("user", I));
    for (int I = 0; I < SmallGroups; ++I)
        Sink.Group(Name("group", I));
    Sink.Group(QStringLiteral("big10k"));
    Sink.Group(QStringLiteral("big100k"));
    TDistinctPairs Direct, Grants, Members;
    for (int U = 0; U < Users; ++U)
        for (int K = 0; K < 5;) {
            const quint32 P = Random.bounded(Permissions);
            if (!Direct.Take(P, U)) continue;
            Sink.UserPermission(Name("perm.", P), Name("user", U));
            ++K;
        }
    for (int G = 0; G < SmallGroups; ++G)
        for (int K = 0; K < 10;) {
            const quint32 P = Random.bounded(Permissions);
            if (!Grants.Take(P, G)) continue;
            Sink.GroupPermission(Name("perm.", P), Name("group", G));
            ++K;
        }
    for (int K = 0; K < 10; ++K) {
        Sink.GroupPermission(Name("perm.", K * 7), QStringLiteral("big10k"));
        Sink.GroupPermission(Name("perm.", K * 11), QStringLiteral("big100k"));
    }
    for (int U = 0; U < Users; ++U)
        for (int K = 0; K < 3;) {
            const quint32 G = Random.bounded(SmallGroups);
            if (!Members.Take(U, G)) continue;
            Sink.Membership(Name("user", U), Name("group", G));
            ++K;
        }
    for (int U = 0; U < 100'000; ++U) {
        if (U < 10'000) Sink.Membership(Name("user", U), QStringLiteral("big10k"));
        Sink.Membership(Name("user", U), QStringLiteral("big100k"));
    }
}

QString DatabaseFile() {
    return QStringLiteral("%1/orvo-bench-impact.db")
        .arg(qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath()));
}

QString Database() {
    return CachedBenchDatabase(DatabaseFile(), [](QSqlDatabase& Db) {
        struct TSink {
            QSqlQuery U, G, UP, GP, M;
            explicit TSink(const QSqlDatabase& Db)
                : U(Db)
                , G(Db)
                , UP(Db)
                , GP(Db)
                , M(Db) {
                U.prepare(
                    "INSERT INTO Users (UserName, Password, AccessCount, Enabled) VALUES (?, 'x', 0, 1)");
                G.prepare("INSERT INTO Groups (GroupName) VALUES (?)");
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
            void UserPermission(const QString& P, const QString& N) { Run(UP, {P, N}); }
            void GroupPermission(const QString& P, const QString& N) { Run(GP, {P, N}); }
            void Membership(const QString& U_, const QString& G_) { Run(M, {U_, G_}); }
        } Sink(Db);
        Generate(Sink);
    });
}

// The module on the benchmark's database, its tables open.
struct TSqlWorld {
    std::unique_ptr<TOrvoDataModule> Module = TOrvoDataModule::ForDatabase(Database());
    TSqlWorld() {
        for (TDataSet* DS : Module->Tables().All())
            DS->Open();
    }
    TzorSecurityManager* Manager() const { return Module->Manager(); }
};

TSqlWorld& Sql() {
    static TSqlWorld World;
    return World;
}

// The same rows in memory tables.
struct TMemoryWorld {
    std::unique_ptr<TDataModule> Root = std::make_unique<TDataModule>();
    TzorSecurityManager* Manager = new TzorSecurityManager(Root.get());
    TMemoryWorld() {
        auto Table = [&](std::initializer_list<const char*> Columns) {
            auto* T = new TMemTable(Root.get());
            for (const char* C : Columns)
                T->AddFieldDef(QLatin1String(C),
                               QLatin1String(C) == QLatin1String("Enabled") ? ftBoolean : ftString);
            T->Open();
            auto* S = new TDataSource(Root.get());
            S->SetDataSet(T);
            return std::pair{T, S};
        };
        auto [U, SU] = Table({"UserName", "Password", "Enabled"});
        auto [G, SG] = Table({"GroupName"});
        auto [UP, SUP] = Table({"Permission", "UserName"});
        auto [GP, SGP] = Table({"Permission", "UserName"});
        auto [M, SM] = Table({"UserName", "GroupName"});
        struct TSink {
            TMemTable *U, *G, *UP, *GP, *M;
            void User(const QString& N) { U->AppendRecord({N, QStringLiteral("x"), true}); }
            void Group(const QString& N) { G->AppendRecord({N}); }
            void UserPermission(const QString& P, const QString& N) { UP->AppendRecord({P, N}); }
            void GroupPermission(const QString& P, const QString& N) { GP->AppendRecord({P, N}); }
            void Membership(const QString& U_, const QString& G_) { M->AppendRecord({U_, G_}); }
        } Sink{U, G, UP, GP, M};
        Generate(Sink);
        Manager->UserBindary()->SetDataSource(SU);
        Manager->UserBindary()->UserPermissions()->SetDataSource(SUP);
        Manager->GroupBindary()->SetDataSource(SG);
        Manager->GroupBindary()->GroupPermissions()->SetDataSource(SGP);
        Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(SM);
    }
};

TMemoryWorld& Memory() {
    static TMemoryWorld World;
    return World;
}

// The floor: the group's members with their user rows' enabled flags, the least any count must read,
// by one join over the indexes of `orvo init`, through SQLite's C API, prepared once.
class TSqliteFloor {
public:
    TSqliteFloor() {
        if (sqlite3_open_v2(qPrintable(DatabaseFile()), &FDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            qFatal("cannot open the benchmark database");
        const char* Sql = "SELECT m.UserName, u.Enabled FROM GroupMembership m "
                          "JOIN Users u ON lower(u.UserName) = lower(m.UserName) "
                          "WHERE lower(m.GroupName) = lower(?1)";
        if (sqlite3_prepare_v2(FDb, Sql, -1, &FStatement, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(FDb));
    }
    ~TSqliteFloor() {
        sqlite3_finalize(FStatement);
        sqlite3_close(FDb);
    }
    // The rows read; their text is touched as the count reads it.
    qint64 Run(const QByteArray& Group) {
        sqlite3_bind_text(FStatement, 1, Group.constData(), int(Group.size()), SQLITE_STATIC);
        qint64 Bytes = 0;
        while (sqlite3_step(FStatement) == SQLITE_ROW)
            Bytes += sqlite3_column_bytes(FStatement, 0) + sqlite3_column_int(FStatement, 1);
        sqlite3_reset(FStatement);
        return Bytes;
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStatement = nullptr;
};

double FloorMilliseconds(const QByteArray& Group) {
    static TSqliteFloor Floor;
    constexpr int Runs = 5;
    QElapsedTimer Timer;
    Timer.start();
    for (int I = 0; I < Runs; ++I)
        benchmark::DoNotOptimize(Floor.Run(Group));
    return Timer.nsecsElapsed() / 1e6 / Runs;
}

const char* GroupOf(int Members) {
    return Members == 10'000 ? "big10k" : "big100k";
}

// Runs Count once per iteration and reports, beside the time, the floor for the group's rows and
// the ratio of the mean wall time to it.
template <class F> void Measure(benchmark::State& State, const QByteArray& Group, F&& Count) {
    QElapsedTimer Timer;
    qint64 Nanoseconds = 0;
    for (auto _ : State) {
        Timer.start();
        benchmark::DoNotOptimize(Count());
        Nanoseconds += Timer.nsecsElapsed();
    }
    const double Mean = Nanoseconds / 1e6 / double(State.iterations());
    const double Floor = FloorMilliseconds(Group);
    State.counters["floor_ms"] = Floor;
    State.counters["ratio"] = Mean / Floor;
}

// The second argument: 0 a permission some 20 small groups grant (typical), 1 one that the group of
// 100,000 members grants too, whose members are then read as well (worst).
QString PermissionFor(benchmark::State& State, bool Revoke) {
    if (State.range(1) == 0) return Revoke ? QStringLiteral("perm.7") : QStringLiteral("perm.1");
    return Revoke ? QStringLiteral("perm.0") : QStringLiteral("perm.11");
}

void BM_GrantImpact_SQLite(benchmark::State& State) {
    const QString Group = QLatin1String(GroupOf(int(State.range(0))));
    const QString Permission = PermissionFor(State, false);
    TzorSecurityImpact Impact(Sql().Manager());
    const TzorImpact First = Impact.GrantGroup(Group, Permission);
    State.counters["users"] = First.Users;
    State.counters["already"] = First.Already;
    Measure(State, Group.toUtf8(), [&] { return Impact.GrantGroup(Group, Permission).Users; });
}
BENCHMARK(BM_GrantImpact_SQLite)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_RevokeImpact_SQLite(benchmark::State& State) {
    const QString Group = QLatin1String(GroupOf(int(State.range(0))));
    const QString Permission =
        State.range(0) == 100'000 ? QStringLiteral("perm.11") : PermissionFor(State, true);
    TzorSecurityImpact Impact(Sql().Manager());
    const TzorImpact First = Impact.RevokeGroup(Group, Permission);
    State.counters["users"] = First.Users;
    State.counters["keep"] = First.Already;
    Measure(State, Group.toUtf8(), [&] { return Impact.RevokeGroup(Group, Permission).Users; });
}
BENCHMARK(BM_RevokeImpact_SQLite)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_RemoveGroupImpact_SQLite(benchmark::State& State) {
    const QString Group = QLatin1String(GroupOf(int(State.range(0))));
    TzorSecurityImpact Impact(Sql().Manager());
    Measure(State, Group.toUtf8(), [&] { return Impact.RemoveGroup(Group).Users; });
}
BENCHMARK(BM_RemoveGroupImpact_SQLite)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_AddMemberImpact_SQLite(benchmark::State& State) {
    TzorSecurityImpact Impact(Sql().Manager());
    for (auto _ : State)
        benchmark::DoNotOptimize(
            Impact.AddMember(QStringLiteral("user100500"), QStringLiteral("big10k")).Users);
}
BENCHMARK(BM_AddMemberImpact_SQLite)->Unit(benchmark::kMillisecond);

void BM_GrantImpact_Memory(benchmark::State& State) {
    const QString Group = QLatin1String(GroupOf(int(State.range(0))));
    TzorSecurityImpact Impact(Memory().Manager);
    for (auto _ : State)
        benchmark::DoNotOptimize(Impact.GrantGroup(Group, QStringLiteral("perm.1")).Users);
}
BENCHMARK(BM_GrantImpact_Memory)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// PostgreSQL, when ORVO_BENCH_PG_URL names a database (./scripts/bench-pg starts a throw-away
// server): the same rows, loaded once with COPY into the tables and indexes of `orvo init`.
QString PgURL() {
    return qEnvironmentVariable("ORVO_BENCH_PG_URL");
}

PGconn* PgConnect() {
    PGconn* C = PQconnectdb(PgURL().toUtf8().constData());
    if (PQstatus(C) != CONNECTION_OK) qFatal("PostgreSQL: %s", PQerrorMessage(C));
    return C;
}

void PgExec(PGconn* C, const QByteArray& Sql) {
    PGresult* R = PQexec(C, Sql.constData());
    if (PQresultStatus(R) != PGRES_COMMAND_OK && PQresultStatus(R) != PGRES_TUPLES_OK)
        qFatal("%s: %s", Sql.constData(), PQerrorMessage(C));
    PQclear(R);
}

void EnsurePgTables() {
    PGconn* C = PgConnect();
    PGresult* Ready = PQexec(C, "SELECT 1 FROM \"ImpactBenchReady\"");
    const bool Loaded = PQresultStatus(Ready) == PGRES_TUPLES_OK;
    PQclear(Ready);
    if (!Loaded) {
        {
            std::unique_ptr<TOrvoDataModule> Module = TOrvoDataModule::ForDatabase(PgURL());
            CreateSecuritySchema(*Module);
        }
        struct TCopy {
            PGconn* C;
            int Table;
            QByteArray Buffer;
            void Row(int T, const QStringList& Values) {
                if (T != Table) return;
                Buffer += Values.join(QLatin1Char('\t')).toUtf8() + '\n';
                if (Buffer.size() > (1 << 20)) Flush();
            }
            void Flush() {
                if (!Buffer.isEmpty() && PQputCopyData(C, Buffer.constData(), int(Buffer.size())) != 1)
                    qFatal("COPY: %s", PQerrorMessage(C));
                Buffer.clear();
            }
            void User(const QString& N) {
                Row(0, {N, QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("t")});
            }
            void UserPermission(const QString& P, const QString& N) { Row(1, {P, N}); }
            void Group(const QString& N) { Row(2, {N}); }
            void Membership(const QString& U, const QString& G) { Row(3, {U, G}); }
            void GroupPermission(const QString& P, const QString& G) { Row(4, {P, G}); }
        };
        const char* const Copies[] = {
            "COPY \"Users\" (\"UserName\", \"Password\", \"AccessCount\", \"Enabled\") FROM STDIN",
            "COPY \"UserPermissions\" (\"Permission\", \"UserName\") FROM STDIN",
            "COPY \"Groups\" (\"GroupName\") FROM STDIN",
            "COPY \"GroupMembership\" (\"UserName\", \"GroupName\") FROM STDIN",
            "COPY \"GroupPermissions\" (\"Permission\", \"UserName\") FROM STDIN",
        };
        for (int Table = 0; Table < 5; ++Table) {
            PGresult* R = PQexec(C, Copies[Table]);
            if (PQresultStatus(R) != PGRES_COPY_IN) qFatal("%s: %s", Copies[Table], PQerrorMessage(C));
            PQclear(R);
            TCopy Copy{C, Table, {}};
            Generate(Copy);
            Copy.Flush();
            if (PQputCopyEnd(C, nullptr) != 1) qFatal("COPY: %s", PQerrorMessage(C));
            R = PQgetResult(C);
            if (PQresultStatus(R) != PGRES_COMMAND_OK) qFatal("COPY: %s", PQerrorMessage(C));
            PQclear(R);
        }
        PgExec(C, "VACUUM ANALYZE");
        PgExec(C, "CREATE TABLE \"ImpactBenchReady\" (\"Done\" BOOLEAN)");
    }
    PQfinish(C);
}

struct TPgWorld {
    std::unique_ptr<TOrvoDataModule> Module;
    TPgWorld() {
        EnsurePgTables();
        Module = TOrvoDataModule::ForDatabase(PgURL());
        for (TDataSet* DS : Module->Tables().All())
            DS->Open();
    }
};

// The floor on PostgreSQL: the statement of the SQLite floor through libpq, prepared once.
class TPgFloor {
public:
    TPgFloor()
        : FConnection(PgConnect()) {
        const auto Fold = [](const char* Column) {
            return TSqlTable::CaseInsensitiveKeyExpression(TSqlConnection::ekPostgreSQL,
                                                           QLatin1String(Column));
        };
        const QString Sql =
            QStringLiteral("SELECT m.\"UserName\", u.\"Enabled\" FROM \"GroupMembership\" m JOIN "
                           "\"Users\" u ON %1 = %2 WHERE %3 = %4")
                .arg(Fold("u.\"UserName\""), Fold("m.\"UserName\""), Fold("m.\"GroupName\""),
                     Fold("$1::text"));
        PGresult* R = PQprepare(FConnection, "floor", Sql.toUtf8().constData(), 1, nullptr);
        if (PQresultStatus(R) != PGRES_COMMAND_OK) qFatal("%s", PQerrorMessage(FConnection));
        PQclear(R);
    }
    ~TPgFloor() { PQfinish(FConnection); }
    qint64 Run(const QByteArray& Group) {
        const char* Values[] = {Group.constData()};
        PGresult* R = PQexecPrepared(FConnection, "floor", 1, Values, nullptr, nullptr, 0);
        if (PQresultStatus(R) != PGRES_TUPLES_OK) qFatal("%s", PQerrorMessage(FConnection));
        qint64 Bytes = 0;
        for (int I = 0, N = PQntuples(R); I < N; ++I)
            Bytes += PQgetlength(R, I, 0) + PQgetlength(R, I, 1);
        PQclear(R);
        return Bytes;
    }

private:
    PGconn* FConnection;
};

// Runs Count once per iteration on PostgreSQL and reports beside the time the floor for the group's
// rows through libpq, measured after the iterations, and the ratio to it.
template <class F> void MeasurePg(benchmark::State& State, const QString& Group, F&& Count) {
    static TPgFloor Floor;
    QElapsedTimer Timer;
    qint64 Nanoseconds = 0;
    for (auto _ : State) {
        Timer.start();
        benchmark::DoNotOptimize(Count());
        Nanoseconds += Timer.nsecsElapsed();
    }
    Timer.start();
    constexpr int Runs = 5;
    for (int I = 0; I < Runs; ++I)
        benchmark::DoNotOptimize(Floor.Run(Group.toUtf8()));
    const double FloorMs = Timer.nsecsElapsed() / 1e6 / Runs;
    State.counters["floor_ms"] = FloorMs;
    State.counters["ratio"] = Nanoseconds / 1e6 / double(State.iterations()) / FloorMs;
}

TzorSecurityManager* PgManager() {
    static TPgWorld World;
    return World.Module->Manager();
}

void BM_GrantImpact_PG(benchmark::State& State) {
    if (PgURL().isEmpty())
        return State.SkipWithError("ORVO_BENCH_PG_URL is not set (see ./scripts/bench-pg)");
    const QString Group = QLatin1String(GroupOf(int(State.range(0))));
    const QString Permission = PermissionFor(State, false);
    TzorSecurityImpact Impact(PgManager());
    State.counters["users"] = Impact.GrantGroup(Group, Permission).Users;
    MeasurePg(State, Group, [&] { return Impact.GrantGroup(Group, Permission).Users; });
}
BENCHMARK(BM_GrantImpact_PG)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_RevokeImpact_PG(benchmark::State& State) {
    if (PgURL().isEmpty())
        return State.SkipWithError("ORVO_BENCH_PG_URL is not set (see ./scripts/bench-pg)");
    const QString Group = QLatin1String(GroupOf(int(State.range(0))));
    const QString Permission = PermissionFor(State, true);
    TzorSecurityImpact Impact(PgManager());
    State.counters["users"] = Impact.RevokeGroup(Group, Permission).Users;
    MeasurePg(State, Group, [&] { return Impact.RevokeGroup(Group, Permission).Users; });
}
BENCHMARK(BM_RevokeImpact_PG)->Args({10'000, 0})->Args({10'000, 1})->Unit(benchmark::kMillisecond);

void BM_RemoveGroupImpact_PG(benchmark::State& State) {
    if (PgURL().isEmpty())
        return State.SkipWithError("ORVO_BENCH_PG_URL is not set (see ./scripts/bench-pg)");
    const QString Group = QLatin1String(GroupOf(int(State.range(0))));
    TzorSecurityImpact Impact(PgManager());
    MeasurePg(State, Group, [&] { return Impact.RemoveGroup(Group).Users; });
}
BENCHMARK(BM_RemoveGroupImpact_PG)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
