// Adding one grant to a table of 2,000,000 grant rows, through the user bindary (the look-up and the
// insert as one exclusive step, committed), beside the floor: the same insert through SQLite's C
// API in a transaction of its own, prepared once. Both run on the same file, in write-ahead-log
// mode with SQLite's default durability (each commit waits for the disk), one after the other.
// Also the floor on a copy without the covering indexes of `orvo init`: what those cost a write.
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

void BM_AddGrant_Bindary(benchmark::State& State) {
    const std::unique_ptr<TOrvoDataModule> Module =
        TOrvoDataModule::ForDatabase(QStringLiteral("sqlite:") + DatabaseFile());
    const TSecurityTables T = Module->Tables();
    const TOrvoDataModule::TOpenTables Open(T);
    TzorUserAccessBindary* UP = Module->Manager()->UserBindary()->UserPermissions();
    int I = 0;
    for (auto _ : State) {
        State.PauseTiming();
        const QString User = SomeUser(I++), Permission = FreshPermission();
        State.ResumeTiming();
        if (!UP->AddUserAccess(User, Permission)) State.SkipWithError("not added");
    }
}

void Floor(benchmark::State& State, const QString& File) {
    sqlite3* Db = nullptr;
    if (sqlite3_open(QFile::encodeName(File).constData(), &Db) != SQLITE_OK) qFatal("cannot open");
    sqlite3_busy_timeout(Db, 5000);
    sqlite3_stmt *Begin = nullptr, *Insert = nullptr, *Commit = nullptr;
    sqlite3_prepare_v2(Db, "BEGIN", -1, &Begin, nullptr);
    sqlite3_prepare_v2(Db, "INSERT INTO UserPermissions (Permission, UserName) VALUES (?, ?)", -1, &Insert,
                       nullptr);
    sqlite3_prepare_v2(Db, "COMMIT", -1, &Commit, nullptr);
    int I = 0;
    for (auto _ : State) {
        State.PauseTiming();
        const QByteArray User = SomeUser(I++).toUtf8(), Permission = FreshPermission().toUtf8();
        State.ResumeTiming();
        sqlite3_step(Begin);
        sqlite3_reset(Begin);
        sqlite3_bind_text(Insert, 1, Permission.constData(), int(Permission.size()), SQLITE_STATIC);
        sqlite3_bind_text(Insert, 2, User.constData(), int(User.size()), SQLITE_STATIC);
        if (sqlite3_step(Insert) != SQLITE_DONE) State.SkipWithError(sqlite3_errmsg(Db));
        sqlite3_reset(Insert);
        if (sqlite3_step(Commit) != SQLITE_DONE) State.SkipWithError(sqlite3_errmsg(Db));
        sqlite3_reset(Commit);
    }
    for (sqlite3_stmt* S : {Begin, Insert, Commit})
        sqlite3_finalize(S);
    sqlite3_close(Db);
}

void BM_AddGrant_Floor(benchmark::State& State) {
    Floor(State, DatabaseFile());
}

void BM_AddGrant_FloorWithoutCoveringIndexes(benchmark::State& State) {
    Floor(State, WithoutCoveringFile());
}

} // namespace

// Bindary and floor in turn, three times, so that both meet the same load.
BENCHMARK(BM_AddGrant_Bindary)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3);
BENCHMARK(BM_AddGrant_Floor)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3);
BENCHMARK(BM_AddGrant_FloorWithoutCoveringIndexes)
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
