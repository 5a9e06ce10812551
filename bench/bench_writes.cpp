// Adding one grant to a table of 2,000,000 grant rows, through the user bindary (the look-up and the
// insert as one exclusive step, committed), beside the floor: the same insert through SQLite's C
// API in a transaction of its own, prepared once. Each iteration makes one of each, one right after
// the other, on the same file, in write-ahead-log mode with SQLite's default durability (each commit
// waits for the disk). With the argument 0 the floor runs on a copy without the covering index of
// `orvo init`: what that index costs a write.
//
//   build/bench/bench_writes [--benchmark_filter=...]
//
// The database: the tables and indexes of `orvo init`, 100,000 users and 2,000,000 user grants (20
// of a catalogue of 1,000 each, no pair twice), made once under $ORVO_BENCH_DIR (default /tmp).

#include "BenchDatabase.h"
#include "OrvoDataModule.h"

#include "db/SqlConnection.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

constexpr int Users = 100'000, Grants = 2'000'000, Catalogue = 1'000;

QString Dir() {
    return qEnvironmentVariable("ORVO_BENCH_DIR", QDir::tempPath());
}

QString DatabaseFile() {
    const QString File = Dir() + QStringLiteral("/orvo-bench-writes.db");
    CachedBenchDatabase(File, [](QSqlDatabase& Db) {
        QSqlQuery User(Db), Grant(Db);
        User.prepare(QStringLiteral(
            "INSERT INTO Users (UserName, Password, AccessCount, Enabled) VALUES (?, 'x', 0, 1)"));
        Grant.prepare(QStringLiteral("INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)"));
        for (int I = 0; I < Users; ++I) {
            User.bindValue(0, QStringLiteral("user%1").arg(I));
            if (!User.exec()) qFatal("%s", qPrintable(User.lastError().text()));
        }
        QRandomGenerator Random(5);
        TDistinctPairs Taken;
        for (int I = 0; I < Grants;) {
            const quint32 P = Random.bounded(Catalogue), U = Random.bounded(Users);
            if (!Taken.Take(P, U)) continue;
            Grant.bindValue(0, QStringLiteral("perm.%1").arg(P));
            Grant.bindValue(1, QStringLiteral("user%1").arg(U));
            if (!Grant.exec()) qFatal("%s", qPrintable(Grant.lastError().text()));
            ++I;
        }
    });
    return File;
}

// The same file without the indexes that only make look-ups read less.
QString WithoutCoveringFile() {
    const QString File = Dir() + QStringLiteral("/orvo-bench-writes-nocovering.db");
    if (QFile::exists(File)) return File;
    const QString Temp = File + QStringLiteral(".part");
    QFile::remove(Temp);
    QFile::copy(DatabaseFile(), Temp);
    sqlite3* Db = nullptr;
    if (sqlite3_open(QFile::encodeName(Temp).constData(), &Db) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(Temp));
    for (const char* Sql :
         {"DROP INDEX ix_UserPermissions_UserName_ci_Permission",
          "CREATE INDEX ix_UserPermissions_UserName_ci ON UserPermissions (lower(UserName))"})
        if (sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) qFatal("%s", sqlite3_errmsg(Db));
    sqlite3_close(Db);
    QFile::rename(Temp, File);
    return File;
}

// Each run adds grants no run added before: a permission name of its own, to users spread over
// the table.
QString FreshPermission() {
    static const QString Run = QString::number(QRandomGenerator::global()->generate64(), 36);
    static int Next = 0;
    return QStringLiteral("new.%1.%2").arg(Run).arg(Next++);
}

QString SomeUser(int I) {
    return QStringLiteral("user%1").arg((I * 7919) % Users);
}

// The insert through SQLite's C API in a transaction of its own, prepared once.
class TFloor {
public:
    explicit TFloor(const QString& File) {
        if (sqlite3_open(QFile::encodeName(File).constData(), &FDb) != SQLITE_OK) qFatal("cannot open");
        sqlite3_busy_timeout(FDb, 5000);
        sqlite3_prepare_v2(FDb, "BEGIN", -1, &FBegin, nullptr);
        sqlite3_prepare_v2(FDb, "INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)", -1,
                           &FInsert, nullptr);
        sqlite3_prepare_v2(FDb, "COMMIT", -1, &FCommit, nullptr);
    }
    ~TFloor() {
        for (sqlite3_stmt* S : {FBegin, FInsert, FCommit})
            sqlite3_finalize(S);
        sqlite3_close(FDb);
    }
    bool Add(const QByteArray& User, const QByteArray& Permission) {
        sqlite3_step(FBegin);
        sqlite3_reset(FBegin);
        sqlite3_bind_text(FInsert, 1, Permission.constData(), int(Permission.size()), SQLITE_STATIC);
        sqlite3_bind_text(FInsert, 2, User.constData(), int(User.size()), SQLITE_STATIC);
        const bool Done = sqlite3_step(FInsert) == SQLITE_DONE;
        sqlite3_reset(FInsert);
        return sqlite3_step(FCommit) == SQLITE_DONE && (sqlite3_reset(FCommit), Done);
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt *FBegin = nullptr, *FInsert = nullptr, *FCommit = nullptr;
};

// Each iteration adds one grant through the bindary and one through the floor, one right after
// the other, so that both meet the same disk and load; the time reported is the bindary's, with
// the floor's and their ratio beside it. Covering false: the floor runs on the copy without the
// covering index (the bindary's figure is then the cost of that index).
void BM_AddGrant(benchmark::State& State) {
    const bool Covering = State.range(0) != 0;
    const std::unique_ptr<TOrvoDataModule> Module =
        TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + DatabaseFile());
    const TSecurityTables T = Module->Tables();
    const TOrvoDataModule::TOpenTables Open(T);
    TzorUserAccessBindary* UP = Module->Manager()->UserBindary()->UserPermissions();
    TFloor Floor(Covering ? DatabaseFile() : WithoutCoveringFile());
    QElapsedTimer Timer;
    qint64 BindaryNs = 0, FloorNs = 0;
    int I = 0;
    for (auto _ : State) {
        const QString User = SomeUser(I++), Permission = FreshPermission();
        const QByteArray User8 = SomeUser(I++).toUtf8(), Permission8 = FreshPermission().toUtf8();
        Timer.start();
        if (!UP->AddUserAccess(User, Permission)) State.SkipWithError("not added");
        const qint64 Bindary = Timer.nsecsElapsed();
        Timer.start();
        if (!Floor.Add(User8, Permission8)) State.SkipWithError("floor not added");
        const qint64 FloorSpent = Timer.nsecsElapsed();
        BindaryNs += Bindary;
        FloorNs += FloorSpent;
        State.SetIterationTime(Bindary / 1e9);
    }
    State.counters["floor_ms"] = FloorNs / 1e6 / double(State.iterations());
    State.counters["ratio"] = double(BindaryNs) / double(FloorNs);
    State.SetLabel(Covering ? "floor on the same file" : "floor without the covering index");
}

} // namespace

BENCHMARK(BM_AddGrant)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->Repetitions(3);

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
