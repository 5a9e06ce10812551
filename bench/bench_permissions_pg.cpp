// Permission resolution on PostgreSQL, beside the SQLite figures of bench_permissions.
//
//   ./scripts/bench-pg [--benchmark_filter=...]      a throw-away server, as ./scripts/test starts one
//   ORVO_BENCH_PG_URL=postgresql://user@host:port/db build/bench/bench_permissions_pg
//
// The tables of PermissionData.h are loaded once into the schema orvo_bench_resolution of
// that database (with COPY), with the look-up indexes of `orvo init`, and reused while it stays;
// covering indexes are added for the second half of the runs. Each figure is the mean over the
// users of its kind and comes with the floor measured in the same run and the same indexes: the
// same look-ups as one prepared join through libpq.

#include "PermissionData.h"

#include "uSecControl.h"

#include "db/DataSource.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

using namespace PermissionData;

const TSizes Full;
const char* const SchemaName = "orvo_bench_resolution";
const char* const Ready = "orvo_bench_resolution.\"Ready\"";

// The ASCII folding of the data layer, spelled as it spells it.
QString Fold(const char* Column) {
    return TSqlTable::CaseInsensitiveKeyExpression(TSqlConnection::ekPostgreSQL,
                                                   QStringLiteral("\"%1\"").arg(QLatin1String(Column)));
}

QByteArray BaseURL() {
    return qgetenv("ORVO_BENCH_PG_URL");
}

PGconn* Connect() {
    PGconn* Connection = PQconnectdb(BaseURL().constData());
    if (PQstatus(Connection) != CONNECTION_OK) qFatal("PostgreSQL: %s", PQerrorMessage(Connection));
    return Connection;
}

void Exec(PGconn* Connection, const QString& Sql) {
    PGresult* R = PQexec(Connection, Sql.toUtf8().constData());
    const ExecStatusType Status = PQresultStatus(R);
    if (Status != PGRES_COMMAND_OK && Status != PGRES_TUPLES_OK)
        qFatal("%s: %s", qPrintable(Sql), PQerrorMessage(Connection));
    PQclear(R);
}

// Rows of one table through COPY.
class TCopy {
public:
    TCopy(PGconn* Connection, const QString& Sql)
        : FConnection(Connection) {
        PGresult* R = PQexec(Connection, Sql.toUtf8().constData());
        if (PQresultStatus(R) != PGRES_COPY_IN) qFatal("%s: %s", qPrintable(Sql), PQerrorMessage(Connection));
        PQclear(R);
    }
    void Row(const QStringList& Values) {
        FBuffer += Values.join(QLatin1Char('\t')).toUtf8() + '\n';
        if (FBuffer.size() > (1 << 20)) Flush();
    }
    void End() {
        Flush();
        if (PQputCopyEnd(FConnection, nullptr) != 1) qFatal("COPY: %s", PQerrorMessage(FConnection));
        PGresult* R = PQgetResult(FConnection);
        if (PQresultStatus(R) != PGRES_COMMAND_OK) qFatal("COPY: %s", PQerrorMessage(FConnection));
        PQclear(R);
    }

private:
    void Flush() {
        if (!FBuffer.isEmpty() && PQputCopyData(FConnection, FBuffer.constData(), int(FBuffer.size())) != 1)
            qFatal("COPY: %s", PQerrorMessage(FConnection));
        FBuffer.clear();
    }
    PGconn* FConnection;
    QByteArray FBuffer;
};

// Loads the tables once: a marker table says that a complete load is there.
void EnsureTables() {
    PGconn* C = Connect();
    PGresult* R = PQexec(C, (QByteArray("SELECT 1 FROM ") + Ready).constData());
    const bool Loaded = PQresultStatus(R) == PGRES_TUPLES_OK;
    PQclear(R);
    if (Loaded) {
        PQfinish(C);
        return;
    }
    Exec(C, QStringLiteral("SET client_min_messages TO warning"));
    Exec(C, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(QLatin1String(SchemaName)));
    Exec(C, QStringLiteral("CREATE SCHEMA %1").arg(QLatin1String(SchemaName)));
    Exec(C, QStringLiteral("SET search_path TO %1").arg(QLatin1String(SchemaName)));
    for (const char* Sql :
         {"CREATE TABLE \"Users\" (\"ID\" BIGSERIAL PRIMARY KEY, \"UserName\" TEXT, \"FullName\" TEXT, "
          "\"Password\" TEXT, \"AccessCount\" BIGINT, \"CreatedDate\" DATE, \"CreatedTime\" TIME, "
          "\"Enabled\" "
          "BOOLEAN, \"LastAccess\" DATE, \"LastAccTime\" TIME)",
          "CREATE TABLE \"UserPermissions\" (\"ID\" BIGSERIAL PRIMARY KEY, \"Permission\" TEXT, \"UserName\" "
          "TEXT)",
          "CREATE TABLE \"Groups\" (\"ID\" BIGSERIAL PRIMARY KEY, \"GroupName\" TEXT, \"Description\" TEXT)",
          "CREATE TABLE \"GroupMembership\" (\"ID\" BIGSERIAL PRIMARY KEY, \"UserName\" TEXT, \"GroupName\" "
          "TEXT)",
          "CREATE TABLE \"GroupPermissions\" (\"ID\" BIGSERIAL PRIMARY KEY, \"Permission\" TEXT, "
          "\"UserName\" TEXT)"})
        Exec(C, QString::fromLatin1(Sql));
    // One COPY per table, each fed by its own pass over the generator.
    struct TOneTable {
        TCopy* Copy;
        int Table;
        void User(const QString& N) {
            if (Table == 0) Copy->Row({N, QStringLiteral("pw"), QStringLiteral("0"), QStringLiteral("t")});
        }
        void UserPermission(const QString& P, const QString& N) {
            if (Table == 1) Copy->Row({P, N});
        }
        void Group(const QString& N) {
            if (Table == 2) Copy->Row({N});
        }
        void Membership(const QString& U, const QString& G) {
            if (Table == 3) Copy->Row({U, G});
        }
        void GroupPermission(const QString& P, const QString& G) {
            if (Table == 4) Copy->Row({P, G});
        }
    };
    const char* const Copies[] = {
        "COPY \"Users\" (\"UserName\", \"Password\", \"AccessCount\", \"Enabled\") FROM STDIN",
        "COPY \"UserPermissions\" (\"Permission\", \"UserName\") FROM STDIN",
        "COPY \"Groups\" (\"GroupName\") FROM STDIN",
        "COPY \"GroupMembership\" (\"UserName\", \"GroupName\") FROM STDIN",
        "COPY \"GroupPermissions\" (\"Permission\", \"UserName\") FROM STDIN",
    };
    for (int Table = 0; Table < 5; ++Table) {
        TCopy Copy(C, QString::fromLatin1(Copies[Table]));
        Generate(Full, TOneTable{&Copy, Table});
        Copy.End();
    }
    // The look-up indexes of orvo init (not unique here: the random rows repeat pairs).
    const QStringList Indexes{
        QStringLiteral("CREATE INDEX ON \"Users\" (%1)").arg(Fold("UserName")),
        QStringLiteral("CREATE INDEX ON \"UserPermissions\" (%1)").arg(Fold("UserName")),
        QStringLiteral("CREATE INDEX ON \"UserPermissions\" (\"UserName\")"),
        QStringLiteral("CREATE INDEX ON \"UserPermissions\" (%1, %2)")
            .arg(Fold("Permission"), Fold("UserName")),
        QStringLiteral("CREATE INDEX ON \"Groups\" (%1)").arg(Fold("GroupName")),
        QStringLiteral("CREATE INDEX ON \"GroupMembership\" (%1, %2)")
            .arg(Fold("UserName"), Fold("GroupName")),
        QStringLiteral("CREATE INDEX ON \"GroupPermissions\" (\"UserName\")"),
        QStringLiteral("CREATE INDEX ON \"GroupPermissions\" (%1, %2)")
            .arg(Fold("Permission"), Fold("UserName")),
    };
    for (const QString& Sql : Indexes)
        Exec(C, Sql);
    Exec(C, QStringLiteral("VACUUM ANALYZE"));
    Exec(C, QStringLiteral("CREATE TABLE %1 (\"Done\" BOOLEAN)").arg(QLatin1String(Ready)));
    PQfinish(C);
}

// A manager bound to the five tables through the data layer, on the benchmark's schema.
struct TWorld {
    TDataModule Root;
    TzorSecurityManager* Manager = new TzorSecurityManager(&Root);
    TSqlConnection* Connection = new TSqlConnection(&Root);
    qint64 Statements = 0;

    TWorld() {
        QUrl Url(QString::fromUtf8(BaseURL()));
        QUrlQuery Query(Url);
        Query.addQueryItem(QStringLiteral("schema"), QLatin1String(SchemaName));
        Url.setQuery(Query);
        Connection->SetDatabaseURL(Url.toString());
        QList<TDataSet*> T;
        for (const char* Name :
             {"Users", "UserPermissions", "Groups", "GroupMembership", "GroupPermissions"}) {
            auto* Table = new TSqlTable(&Root);
            Table->SetConnection(Connection);
            Table->SetTableName(QLatin1String(Name));
            Table->Open();
            T.append(Table);
        }
        auto Source = [&](TDataSet* DS) {
            auto* S = new TDataSource(&Root);
            S->SetDataSet(DS);
            return S;
        };
        Manager->UserBindary()->SetDataSource(Source(T[0]));
        Manager->UserBindary()->UserPermissions()->SetDataSource(Source(T[1]));
        Manager->GroupBindary()->SetDataSource(Source(T[2]));
        Manager->GroupBindary()->GroupMembershipBindary()->SetDataSource(Source(T[3]));
        Manager->GroupBindary()->GroupPermissions()->SetDataSource(Source(T[4]));
        Connection->SetTrace([this](const QString&) { ++Statements; });
    }
};

// The covering indexes: every column a look-up reads is in its index, so that PostgreSQL can answer
// from the index alone (the tables are vacuumed after loading).
const QStringList Covering{
    QStringLiteral("CREATE INDEX cx_up ON \"UserPermissions\" (%1) INCLUDE (\"Permission\", \"ID\")")
        .arg(Fold("UserName")),
    QStringLiteral("CREATE INDEX cx_gm ON \"GroupMembership\" (%1) INCLUDE (\"GroupName\", \"ID\")")
        .arg(Fold("UserName")),
    QStringLiteral("CREATE INDEX cx_g ON \"Groups\" (%1) INCLUDE (\"GroupName\", \"ID\")")
        .arg(Fold("GroupName")),
    QStringLiteral(
        "CREATE INDEX cx_gp ON \"GroupPermissions\" (\"UserName\") INCLUDE (\"Permission\", \"ID\")"),
};

// Creates or drops the covering indexes, as the benchmark asks.
void UseCovering(bool Wanted) {
    static int State = -1;
    if (State == int(Wanted)) return;
    PGconn* C = Connect();
    Exec(C, QStringLiteral("SET search_path TO %1").arg(QLatin1String(SchemaName)));
    Exec(C, QStringLiteral("SET client_min_messages TO warning"));
    for (const char* Name : {"cx_up", "cx_gm", "cx_g", "cx_gp"})
        Exec(C, QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(Name)));
    if (Wanted) {
        for (const QString& Sql : Covering)
            Exec(C, Sql);
        Exec(C, QStringLiteral("ANALYZE"));
    }
    PQfinish(C);
    State = int(Wanted);
}

std::unique_ptr<TWorld> TheWorld;

TWorld* World(bool WithCovering) {
    if (!TheWorld) {
        EnsureTables();
        TheWorld = std::make_unique<TWorld>();
    }
    UseCovering(WithCovering);
    return TheWorld.get();
}

// The floor: the same look-ups as one join, prepared once, through libpq; each permission's text
// is read, nothing else is done with it.
class TPostgreSQLFloor {
public:
    TPostgreSQLFloor()
        : FConnection(Connect()) {
        Exec(FConnection, QStringLiteral("SET search_path TO %1").arg(QLatin1String(SchemaName)));
        const QString Sql =
            QStringLiteral("SELECT \"Permission\" FROM ("
                           " SELECT 0 AS part, 0::bigint AS group_key, p.\"ID\" AS row_key, p.\"Permission\""
                           "  FROM \"UserPermissions\" p WHERE %1 = $1"
                           " UNION ALL"
                           " SELECT 1, g.\"ID\", gp.\"ID\", gp.\"Permission\" FROM \"GroupMembership\" m"
                           "  JOIN \"Groups\" g ON %2 = %3"
                           "  JOIN \"GroupPermissions\" gp ON gp.\"UserName\" = m.\"GroupName\""
                           "  WHERE %4 = $1) AS found"
                           " ORDER BY part, group_key, row_key")
                .arg(TSqlTable::CaseInsensitiveKeyExpression(TSqlConnection::ekPostgreSQL,
                                                             QStringLiteral("p.\"UserName\"")),
                     TSqlTable::CaseInsensitiveKeyExpression(TSqlConnection::ekPostgreSQL,
                                                             QStringLiteral("g.\"GroupName\"")),
                     TSqlTable::CaseInsensitiveKeyExpression(TSqlConnection::ekPostgreSQL,
                                                             QStringLiteral("m.\"GroupName\"")),
                     TSqlTable::CaseInsensitiveKeyExpression(TSqlConnection::ekPostgreSQL,
                                                             QStringLiteral("m.\"UserName\"")));
        PGresult* R = PQprepare(FConnection, "floor", Sql.toUtf8().constData(), 1, nullptr);
        if (PQresultStatus(R) != PGRES_COMMAND_OK) qFatal("%s", PQerrorMessage(FConnection));
        PQclear(R);
    }
    ~TPostgreSQLFloor() { PQfinish(FConnection); }
    qint64 Run(const QString& User) {
        const QByteArray Key = AsciiLowerCase(User).toUtf8();
        const char* Values[] = {Key.constData()};
        PGresult* R = PQexecPrepared(FConnection, "floor", 1, Values, nullptr, nullptr, 0);
        if (PQresultStatus(R) != PGRES_TUPLES_OK) qFatal("%s", PQerrorMessage(FConnection));
        qint64 Bytes = 0;
        for (int I = 0, N = PQntuples(R); I < N; ++I) {
            benchmark::DoNotOptimize(PQgetvalue(R, I, 0));
            Bytes += PQgetlength(R, I, 0);
        }
        PQclear(R);
        return Bytes;
    }

private:
    PGconn* FConnection;
};

std::unique_ptr<TPostgreSQLFloor> TheFloor;

// The floor's mean time per user for Users, in microseconds.
double FloorMicroseconds(const QStringList& Users) {
    if (!TheFloor) TheFloor = std::make_unique<TPostgreSQLFloor>();
    TPostgreSQLFloor& Floor = *TheFloor;
    for (const QString& U : Users)
        Floor.Run(U);
    QElapsedTimer Timer;
    Timer.start();
    int Runs = 0;
    while (Timer.nsecsElapsed() < 500'000'000 || Runs < static_cast<int>(Users.size()))
        benchmark::DoNotOptimize(Floor.Run(Users[Runs++ % Users.size()]));
    return Timer.nsecsElapsed() / 1e3 / Runs;
}

bool Available(benchmark::State& State) {
    if (!BaseURL().isEmpty()) return true;
    State.SkipWithError("set ORVO_BENCH_PG_URL, or run ./scripts/bench-pg");
    return false;
}

void BM_Resolve_PostgreSQL(benchmark::State& State) {
    if (!Available(State)) return;
    const bool WithCovering = State.range(0) != 0;
    const QStringList Users = UsersOf(Full, static_cast<int>(State.range(1)));
    State.SetLabel(std::string(KindName(static_cast<int>(State.range(1)))) +
                   (WithCovering ? ", covering indexes" : ", orvo init indexes"));
    TWorld* W = World(WithCovering);
    qsizetype Next = 0;
    qint64 Permissions = 0;
    const qint64 StatementsBefore = W->Statements;
    QElapsedTimer Timer;
    Timer.start();
    for (auto _ : State)
        Permissions += W->Manager->ResolvePermissions(Users[Next++ % Users.size()]).size();
    const double Mean = Timer.nsecsElapsed() / 1e3 / double(State.iterations());
    State.counters["permissions"] = double(Permissions) / double(State.iterations());
    State.counters["statements"] = double(W->Statements - StatementsBefore) / double(State.iterations());
    const double Floor = FloorMicroseconds(Users);
    State.counters["floor_us"] = Floor;
    State.counters["ratio"] = Mean / Floor;
}
void ResolutionArgs(benchmark::internal::Benchmark* B) {
    for (const int WithCovering : {0, 1})
        for (int Kind = ukNamed; Kind <= ukIn1000; ++Kind)
            B->Args({WithCovering, Kind});
}
BENCHMARK(BM_Resolve_PostgreSQL)->Apply(ResolutionArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The check of a logged-in session at each request: the user's row and permissions read again
// (with the covering indexes).
void BM_CheckUser_PostgreSQL(benchmark::State& State) {
    if (!Available(State)) return;
    const QStringList Users = UsersOf(Full, static_cast<int>(State.range(0)));
    State.SetLabel(KindName(static_cast<int>(State.range(0))));
    TWorld* W = World(true);
    qsizetype Next = 0;
    const qint64 StatementsBefore = W->Statements;
    for (auto _ : State)
        if (!W->Manager->CheckUser(Users[Next++ % Users.size()]).Enabled) State.SkipWithError("user refused");
    State.counters["statements"] = double(W->Statements - StatementsBefore) / double(State.iterations());
}
BENCHMARK(BM_CheckUser_PostgreSQL)
    ->Arg(ukTypical)
    ->Arg(ukIn1)
    ->Arg(ukIn1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheWorld.reset(); // while Qt is still there
    TheFloor.reset();
    return 0;
}
