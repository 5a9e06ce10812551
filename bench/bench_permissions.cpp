// Permission resolution and login at application scale, on SQLite and in memory.
//
//   build/bench/bench_permissions [--benchmark_filter=...]
//
// The tables are those of PermissionData.h (about 10,000 users, 1,000,000 user-permission rows,
// 11,000 groups, 100,000 memberships, 1,000,000 group-permission rows). The SQLite databases are made
// once under $ORVO_BENCH_DIR (default /tmp) and reused: one with the look-up indexes of `orvo init`,
// one with covering indexes besides. Each resolution figure is the mean over the users of its kind
// (the named user, 1,000 typical users drawn at random, the users in 1 to 1,000 groups) and comes
// with the engine's floor for the same users, measured in the same run: the same look-ups as one
// join over covering indexes, through SQLite's C API with the statement prepared once. On SQLite
// each is measured cold (another connection changed the database before each resolution, so
// nothing kept from before may answer), warm (the same user resolved just before, tables
// unchanged) and with the answers for unchanged tables switched off.

#include "PermissionData.h"

#include "uSecControl.h"

#include "db/DataSource.h"
#include "db/MemTable.h"
#include "db/ReadBatch.h"
#include "db/SQLiteRows.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <map>
#include <memory>

namespace {

using namespace PermissionData;

const char* const Schema[] = {
    "CREATE TABLE Users (ID INTEGER PRIMARY KEY, UserName TEXT, FullName TEXT, Password TEXT, "
    "AccessCount INTEGER, CreatedDate DATE, CreatedTime TIME, Enabled BOOLEAN, LastAccess DATE, LastAccTime "
    "TIME)",
    "CREATE TABLE UserPermissions (ID INTEGER PRIMARY KEY, Permission TEXT, UserName TEXT)",
    "CREATE TABLE Groups (ID INTEGER PRIMARY KEY, GroupName TEXT, Description TEXT)",
    "CREATE TABLE GroupMembership (ID INTEGER PRIMARY KEY, UserName TEXT, GroupName TEXT)",
    "CREATE TABLE GroupPermissions (ID INTEGER PRIMARY KEY, Permission TEXT, UserName TEXT)",
    // The look-up indexes of orvo init (not unique here: the random rows repeat pairs).
    "CREATE INDEX ix_u ON Users (lower(UserName))",
    "CREATE INDEX ix_up ON UserPermissions (lower(UserName), Permission)",
    "CREATE INDEX ix_up_exact ON UserPermissions (UserName)",
    "CREATE INDEX ix_up_pair ON UserPermissions (lower(Permission), lower(UserName))",
    "CREATE INDEX ix_g ON Groups (lower(GroupName))",
    "CREATE INDEX ix_gm ON GroupMembership (lower(UserName), lower(GroupName))",
    "CREATE INDEX ix_gm_user ON GroupMembership (lower(UserName), GroupName)",
    "CREATE INDEX ix_gm_group ON GroupMembership (lower(GroupName), UserName)",
    "CREATE INDEX ix_gp ON GroupPermissions (UserName, Permission)",
    "CREATE INDEX ix_gp_pair ON GroupPermissions (lower(Permission), lower(UserName))",
};

// The covering indexes of the floor: every column a look-up reads is in its index.
const char* const Covering[] = {
    "CREATE INDEX cx_up ON UserPermissions (lower(UserName), Permission)",
    "CREATE INDEX cx_gm ON GroupMembership (lower(UserName), GroupName)",
    "CREATE INDEX cx_gp ON GroupPermissions (UserName, Permission)",
};

const TSizes Full;

// Makes (once) the SQLite file, with the covering indexes or without.
QString SqliteFile(const TSizes& S, bool WithCovering) {
    const QString Dir = qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
    // "init2": made with the indexes of orvo init since they hold what a login reads.
    const QString File = QStringLiteral("%1/orvo-bench-resolution-%2-%3-init2%4.db")
                             .arg(Dir)
                             .arg(S.UserPermissions)
                             .arg(S.GroupPermissions)
                             .arg(WithCovering ? QStringLiteral("-covering") : QString());
    if (QFile::exists(File)) return File;
    const QString Temp = File + QStringLiteral(".part");
    QFile::remove(Temp);
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-make"));
        Db.setDatabaseName(Temp);
        if (!Db.open()) qFatal("cannot create %s", qPrintable(Temp));
        QSqlQuery Q(Db);
        QStringList Statements;
        for (const char* Sql : Schema)
            Statements.append(QString::fromLatin1(Sql));
        if (WithCovering)
            for (const char* Sql : Covering)
                Statements.append(QString::fromLatin1(Sql));
        for (const QString& Sql : Statements)
            if (!Q.exec(Sql)) qFatal("%s", qPrintable(Q.lastError().text()));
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
        if (!Q.exec(QStringLiteral("ANALYZE"))) qFatal("%s", qPrintable(Q.lastError().text()));
        Db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
    QFile::rename(Temp, File);
    return File;
}

// A manager bound to five datasets (the catalogue unused here).
struct TWorld {
    std::unique_ptr<TDataModule> Root = std::make_unique<TDataModule>();
    TzorSecurityManager* Manager = new TzorSecurityManager(Root.get());
    TSqlConnection* Connection = nullptr;
    QList<TDataSet*> Tables;
    qint64 Statements = 0;
    QString LastStatement;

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
        if (Connection)
            Connection->SetTrace([this](const QString& Sql) {
                ++Statements;
                LastStatement = Sql;
            });
    }
};

// Made once for all benchmarks, and freed at the end of main, while Qt is still there.
std::map<bool, std::unique_ptr<TWorld>> SqliteWorlds;
std::unique_ptr<TWorld> TheMemoryWorld;

TWorld* SqliteWorld(bool WithCovering) {
    std::unique_ptr<TWorld>& W = SqliteWorlds[WithCovering];
    if (W) return W.get();
    W = std::make_unique<TWorld>();
    W->Connection = new TSqlConnection(W->Root.get());
    W->Connection->SetDatabaseURL(QStringLiteral("sqlite:") + SqliteFile(Full, WithCovering));
    QList<TDataSet*> T;
    for (const char* Name : {"Users", "UserPermissions", "Groups", "GroupMembership", "GroupPermissions"}) {
        auto* Table = new TSqlTable(W->Root.get());
        Table->SetConnection(W->Connection);
        Table->SetTableName(QLatin1String(Name));
        T.append(Table);
    }
    W->Bind(T);
    return W.get();
}

// What loading the memory tables cost: rows appended, values encoded and indexed as they come.
struct TMemoryLoad {
    double Seconds = 0;
    qint64 Bytes = 0;
    double FirstResolutionMs = 0;
};
TMemoryLoad MemoryLoad;

TWorld* MemoryWorld() {
    std::unique_ptr<TWorld>& W = TheMemoryWorld;
    if (W) return W.get();
    const qint64 Before = ResidentBytes();
    QElapsedTimer Timer;
    Timer.start();
    W = std::make_unique<TWorld>();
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
    Generate(Full, Sink);
    W->Bind({U, UP, G, M, GP});
    MemoryLoad.Seconds = Timer.nsecsElapsed() / 1e9;
    MemoryLoad.Bytes = ResidentBytes() - Before;
    Timer.restart();
    W->Manager->ResolvePermissions(QStringLiteral("u0"));
    MemoryLoad.FirstResolutionMs = Timer.nsecsElapsed() / 1e6;
    return W.get();
}

// The floor: the same look-ups as one join over covering indexes, prepared once, through SQLite's
// C API; each permission's text is read, nothing else is done with it.
class TSqliteFloor {
public:
    TSqliteFloor() {
        const QByteArray File = QFile::encodeName(SqliteFile(Full, true));
        if (sqlite3_open_v2(File.constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("cannot open %s", File.constData());
        const char* Sql =
            "SELECT Permission FROM ("
            " SELECT 0 AS Part, 0 AS GroupKey, p.rowid AS RowKey, p.Permission FROM UserPermissions p"
            "  WHERE lower(p.UserName) = ?1"
            " UNION ALL"
            " SELECT 1, g.rowid, gp.rowid, gp.Permission FROM GroupMembership m"
            "  JOIN Groups g ON lower(g.GroupName) = lower(m.GroupName)"
            "  JOIN GroupPermissions gp ON gp.UserName = m.GroupName"
            "  WHERE lower(m.UserName) = ?1)"
            " ORDER BY Part, GroupKey, RowKey";
        if (sqlite3_prepare_v2(FDb, Sql, -1, &FStmt, nullptr) != SQLITE_OK) qFatal("%s", sqlite3_errmsg(FDb));
    }
    ~TSqliteFloor() {
        sqlite3_finalize(FStmt);
        sqlite3_close(FDb);
    }
    qint64 Run(const QString& User) {
        const QByteArray Key = AsciiLowerCase(User).toUtf8();
        sqlite3_reset(FStmt);
        sqlite3_bind_text(FStmt, 1, Key.constData(), static_cast<int>(Key.size()), SQLITE_TRANSIENT);
        qint64 Bytes = 0;
        while (sqlite3_step(FStmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(FStmt, 0));
            Bytes += sqlite3_column_bytes(FStmt, 0);
        }
        return Bytes;
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
};

// The resolution's own statement alone, prepared once and stepped through SQLite's C API, every
// value of every row read in its own type (texts as UTF-8) and nothing else done with it: what
// SQLite itself spends.
class TStatementAlone {
public:
    TStatementAlone(const QString& File, const QString& Sql) {
        if (sqlite3_open_v2(QFile::encodeName(File).constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            qFatal("cannot open %s", qPrintable(File));
        const QByteArray Text = Sql.toUtf8();
        if (sqlite3_prepare_v2(FDb, Text.constData(), -1, &FStmt, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(FDb));
    }
    ~TStatementAlone() {
        sqlite3_finalize(FStmt);
        sqlite3_close(FDb);
    }
    // Every value bound is the user name, folded (the resolution binds nothing else).
    qint64 Run(const QString& User, qint64* Rows = nullptr) {
        const QByteArray Key = AsciiLowerCase(User).toUtf8();
        sqlite3_reset(FStmt);
        for (int I = 1; I <= sqlite3_bind_parameter_count(FStmt); ++I)
            sqlite3_bind_text(FStmt, I, Key.constData(), static_cast<int>(Key.size()), SQLITE_TRANSIENT);
        qint64 Bytes = 0, Count = 0;
        const int Columns = sqlite3_column_count(FStmt);
        while (sqlite3_step(FStmt) == SQLITE_ROW) {
            ++Count;
            for (int C = 0; C < Columns; ++C) {
                if (sqlite3_column_type(FStmt, C) == SQLITE_INTEGER) {
                    Bytes += sqlite3_column_int64(FStmt, C) & 1;
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_text(FStmt, C));
                    Bytes += sqlite3_column_bytes(FStmt, C);
                }
            }
        }
        if (Rows) *Rows = Count;
        return Bytes;
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
};

// The mean time of Run per user for Users, in microseconds, over half a second at least.
template <class TRunner> double MeanMicroseconds(TRunner& Runner, const QStringList& Users) {
    for (const QString& U : Users) // warm, as the resolution's own iterations are
        Runner.Run(U);
    QElapsedTimer Timer;
    Timer.start();
    int Runs = 0;
    while (Timer.nsecsElapsed() < 500'000'000 || Runs < static_cast<int>(Users.size()))
        benchmark::DoNotOptimize(Runner.Run(Users[Runs++ % Users.size()]));
    return Timer.nsecsElapsed() / 1e3 / Runs;
}

// The floor's mean time per user for Users, in microseconds.
double FloorMicroseconds(const QStringList& Users) {
    static TSqliteFloor Floor;
    return MeanMicroseconds(Floor, Users);
}

// Another connection that changes a table the resolution does not read, so that the database has
// changed since the last resolution: what a resolution after any write elsewhere meets. In a
// rollback-journal database (these are) that also empties every other connection's page cache.
class TToucher {
public:
    explicit TToucher(const QString& File) {
        if (sqlite3_open_v2(QFile::encodeName(File).constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            qFatal("cannot open %s", qPrintable(File));
        sqlite3_busy_timeout(FDb, 10000);
        Exec("PRAGMA synchronous = OFF");
        Exec("CREATE TABLE IF NOT EXISTS BenchTouch (ID INTEGER PRIMARY KEY, N INTEGER)");
        if (sqlite3_prepare_v2(FDb, "INSERT OR REPLACE INTO BenchTouch (ID, N) VALUES (1, ?)", -1, &FStmt,
                               nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(FDb));
    }
    ~TToucher() {
        sqlite3_finalize(FStmt);
        sqlite3_close(FDb);
    }
    void Touch() {
        sqlite3_reset(FStmt);
        sqlite3_bind_int64(FStmt, 1, ++FCount);
        if (sqlite3_step(FStmt) != SQLITE_DONE) qFatal("%s", sqlite3_errmsg(FDb));
    }

private:
    void Exec(const char* Sql) {
        if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) qFatal("%s", sqlite3_errmsg(FDb));
    }
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
    qint64 FCount = 0;
};

TToucher& ToucherOf(bool WithCovering) {
    static std::map<bool, std::unique_ptr<TToucher>> Touchers;
    std::unique_ptr<TToucher>& T = Touchers[WithCovering];
    if (!T) T = std::make_unique<TToucher>(SqliteFile(Full, WithCovering));
    return *T;
}

// The floor's mean time per user when the database changed just before each run (the change not
// timed), in microseconds.
double ColdFloorMicroseconds(const QStringList& Users, TToucher& Touch) {
    static TSqliteFloor Floor;
    qint64 Nanoseconds = 0;
    int Runs = 0;
    QElapsedTimer Timer;
    while (Nanoseconds < 300'000'000 || Runs < static_cast<int>(Users.size())) {
        Touch.Touch();
        Timer.start();
        benchmark::DoNotOptimize(Floor.Run(Users[Runs++ % Users.size()]));
        Nanoseconds += Timer.nsecsElapsed();
    }
    return Nanoseconds / 1e3 / Runs;
}

// How the tables stand at each resolution: the answers kept for unchanged tables switched off (the
// statement runs every time, the page cache warm); changed since the last resolution by another
// connection (cold); unchanged since a resolution of the same user just before (warm).
enum TTables { tbNoCache, tbCold, tbWarm };
const char* const TablesName[] = {"no answer cache", "cold", "warm"};

// Runs Work (one resolution or check of User) for the users of a kind in turn, with the tables as
// Tables says, timing only Work (manual time); reports the mean statements per resolution and
// returns the mean time of one, in microseconds.
double TimeEach(benchmark::State& State, TWorld* W, const QStringList& Users, TTables Tables, TToucher* Touch,
                const std::function<void(const QString&)>& Work) {
    OrvoDbSQLite::SetResultCaching(Tables != tbNoCache);
    qsizetype Next = 0;
    qint64 Statements = 0, Nanoseconds = 0;
    QElapsedTimer Timer;
    for (auto _ : State) {
        const QString& User = Users[Next++ % Users.size()];
        if (Tables == tbWarm) Work(User);
        if (Tables == tbCold && Touch) Touch->Touch();
        const qint64 Before = W->Statements;
        Timer.start();
        Work(User);
        const qint64 Spent = Timer.nsecsElapsed();
        Statements += W->Statements - Before;
        Nanoseconds += Spent;
        State.SetIterationTime(Spent / 1e9);
    }
    OrvoDbSQLite::SetResultCaching(true);
    if (W->Connection) State.counters["statements"] = double(Statements) / double(State.iterations());
    return Nanoseconds / 1e3 / double(State.iterations());
}

// Resolves the users of a kind in turn; reports the mean permissions and statements per resolution,
// and returns the mean time of one, in microseconds.
double Resolve(benchmark::State& State, TWorld* W, const QStringList& Users, TTables Tables = tbNoCache,
               TToucher* Touch = nullptr) {
    qint64 Permissions = 0, Runs = 0;
    const double Mean = TimeEach(State, W, Users, Tables, Touch, [&](const QString& User) {
        Permissions += W->Manager->ResolvePermissions(User).size();
        ++Runs;
    });
    State.counters["permissions"] = double(Permissions) / double(Runs);
    return Mean;
}

// Arguments: covering indexes (0 or 1), the kind of user, how the tables stand (TTables). Besides
// the floor (page cache warm) the cold runs report the floor with the same change before each run
// (floor_cold_us) and their ratio to it.
void BM_Resolve_SQLite(benchmark::State& State) {
    const bool WithCovering = State.range(0) != 0;
    const QStringList Users = UsersOf(Full, static_cast<int>(State.range(1)));
    const auto Tables = static_cast<TTables>(State.range(2));
    State.SetLabel(std::string(KindName(static_cast<int>(State.range(1)))) +
                   (WithCovering ? ", covering indexes, " : ", orvo init indexes, ") + TablesName[Tables]);
    TWorld* W = SqliteWorld(WithCovering);
    TToucher& Touch = ToucherOf(WithCovering);
    // ORVO_GRANT_CHAIN=0: the read batch, attributed by the manager, in place of the grant chain
    // (TGrantChain, the default).
    TGrantChain::SetEnabled(qEnvironmentVariable("ORVO_GRANT_CHAIN") != QLatin1String("0"));
    const double Mean = Resolve(State, W, Users, Tables, &Touch);
    const double Floor = FloorMicroseconds(Users);
    State.counters["floor_us"] = Floor;
    State.counters["ratio"] = Mean / Floor;
    if (Tables == tbCold) {
        const double ColdFloor = ColdFloorMicroseconds(Users, ToucherOf(true)); // the floor's own file
        State.counters["floor_cold_us"] = ColdFloor;
        State.counters["ratio_cold"] = Mean / ColdFloor;
    }
    if (Tables == tbWarm || W->LastStatement.isEmpty()) return;
    TStatementAlone Alone(SqliteFile(Full, WithCovering), W->LastStatement);
    qint64 Rows = 0;
    Alone.Run(Users.first(), &Rows);
    State.counters["statement_us"] = MeanMicroseconds(Alone, Users);
    State.counters["statement_rows"] = static_cast<double>(Rows);
}

void ResolutionArgs(benchmark::internal::Benchmark* B) {
    for (int Kind = ukNamed; Kind <= ukIn1000; ++Kind)
        B->Args({0, Kind, tbCold});
    for (int Kind = ukNamed; Kind <= ukIn1000; ++Kind)
        for (const int Tables : {tbNoCache, tbCold, tbWarm})
            B->Args({1, Kind, Tables});
}
BENCHMARK(BM_Resolve_SQLite)->Apply(ResolutionArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The check of a logged-in session at each request: the user's row and permissions read again.
// Arguments: the kind of user, how the tables stand (TTables).
void BM_CheckUser_SQLite(benchmark::State& State) {
    const QStringList Users = UsersOf(Full, static_cast<int>(State.range(0)));
    const auto Tables = static_cast<TTables>(State.range(1));
    State.SetLabel(std::string(KindName(static_cast<int>(State.range(0)))) + ", " + TablesName[Tables]);
    TWorld* W = SqliteWorld(true);
    TimeEach(State, W, Users, Tables, &ToucherOf(true), [&](const QString& User) {
        if (!W->Manager->CheckUser(User).Enabled) State.SkipWithError("user refused");
    });
}
BENCHMARK(BM_CheckUser_SQLite)
    ->ArgsProduct({{ukTypical, ukIn1, ukIn1000}, {tbNoCache, tbCold, tbWarm}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Resolve_Memory(benchmark::State& State) {
    const QStringList Users = UsersOf(Full, static_cast<int>(State.range(0)));
    State.SetLabel(KindName(static_cast<int>(State.range(0))));
    Resolve(State, MemoryWorld(), Users);
}
BENCHMARK(BM_Resolve_Memory)->DenseRange(ukNamed, ukIn1000)->Unit(benchmark::kMicrosecond);

// Loading the memory tables (2,002,080 grant rows among 2,124,195), reported on its own: the time
// to append the rows (values encoded and indexed as they come), the memory they take, and the first
// resolution after loading.
void BM_MemoryTableLoad(benchmark::State& State) {
    for (auto _ : State)
        MemoryWorld();
    State.counters["load_s"] = MemoryLoad.Seconds;
    State.counters["MB"] = double(MemoryLoad.Bytes) / 1e6;
    State.counters["first_resolution_ms"] = MemoryLoad.FirstResolutionMs;
}
BENCHMARK(BM_MemoryTableLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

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

void BM_LiteralScan_SQLite(benchmark::State& State) {
    TWorld* W = SqliteWorld(false);
    for (auto _ : State)
        benchmark::DoNotOptimize(LiteralPermissions(W->Manager, QStringLiteral("u0")));
}
BENCHMARK(BM_LiteralScan_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LiteralScan_Memory(benchmark::State& State) {
    TWorld* W = MemoryWorld();
    for (auto _ : State)
        benchmark::DoNotOptimize(LiteralPermissions(W->Manager, QStringLiteral("u0")));
}
BENCHMARK(BM_LiteralScan_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Login_SQLite(benchmark::State& State) {
    TWorld* W = SqliteWorld(false);
    for (auto _ : State)
        if (!W->Manager->Login(QStringLiteral("u0"), QStringLiteral("pw")))
            State.SkipWithError("login refused");
    if (W->Manager->CurrentPermissions()->Count() != 120) State.SkipWithError("wrong permission count");
}
BENCHMARK(BM_Login_SQLite)->Unit(benchmark::kMillisecond);

void BM_HasPermission(benchmark::State& State) {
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
    TMemTable* Grants = Table({"Permission", "UserName"});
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
    SqliteWorlds.clear();
    TheMemoryWorld.reset();
    return 0;
}
