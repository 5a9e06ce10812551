#include "SqlConnection.h"

#include "FieldValue.h"
#include "SQLiteRows.h"

#include "rtl/Exception.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <mutex>

namespace {

const char* const SPasswordInURL =
    "Passwords are not accepted in database URLs; use PGPASSWORD or the password file";

QAtomicInteger<quint64> ConnectionCounter;

[[noreturn]] void RaiseSqlError(const QSqlError& Error, const char* Fallback) {
    const QString Text = Error.text().trimmed();
    throw EDatabaseError(Text.isEmpty() ? QString::fromLatin1(Fallback) : Text);
}

constexpr int BusyTimeoutMs = 10000;

thread_local TSqlWaitHook GWaitHook;

sqlite3* SQLiteHandle(const QSqlDatabase& Db) {
    const QVariant H = Db.driver() ? Db.driver()->handle() : QVariant();
    if (!H.isValid() || qstrcmp(H.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(H.constData());
}

PGconn* PostgreSQLHandle(const QSqlDatabase& Db) {
    const QVariant H = Db.driver() ? Db.driver()->handle() : QVariant();
    if (!H.isValid() || (qstrcmp(H.typeName(), "PGconn*") != 0 && qstrcmp(H.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(H.constData());
}

// Whether the connection is inside a transaction that the server keeps open (begun through any
// path: RunInWriteTransaction, QSqlDatabase::transaction, a BEGIN statement).
bool InTransaction(const QSqlDatabase& Db) {
    if (sqlite3* H = SQLiteHandle(Db)) return sqlite3_get_autocommit(H) == 0;
    if (PGconn* H = PostgreSQLHandle(Db)) return PQtransactionStatus(H) != PQTRANS_IDLE;
    return false;
}

// SQLite's wait for a lock held by another connection, in place of its sleeping busy time-out: the
// same overall time, spent in the thread's wait hook when it has one. A child of the driver, so it
// lives exactly as long as the handle it serves.
class TBusyWait : public QObject {
public:
    explicit TBusyWait(QObject* Driver)
        : QObject(Driver) {}

    static int Handler(void* Context, int Count) {
        auto* Self = static_cast<TBusyWait*>(Context);
        if (Count == 0) Self->FSince.start(); // a new wait
        const qint64 Left = BusyTimeoutMs - Self->FSince.elapsed();
        if (Left <= 0) return 0;
        // Short steps at first, as SQLite's own time-out does, so a lock released soon costs little.
        const int Step = static_cast<int>(std::min<qint64>(Left, Count < 4 ? 1 : Count < 16 ? 5 : 20));
        if (!GWaitHook || !GWaitHook(Step)) QThread::msleep(static_cast<unsigned long>(Step));
        return 1;
    }

private:
    QElapsedTimer FSince;
};

// One open physical connection of a thread's pool.
struct TPooled {
    QString Name; // Qt's connection name
    QString Key;  // connections with the same key are interchangeable
    QPointer<QObject> Statements;
    qint64 IdleSince = 0;
};

// A pooled connection taken by a component (identified by its state; Alive tells whether that still
// exists).
struct TLease {
    const void* Owner = nullptr;
    std::weak_ptr<void> Alive;
    TPooled Connection;

    bool Of(const void* State) const { return Owner == State && !Alive.expired(); }
};

struct TThreadPool {
    int IdleTimeoutMs = 60000;
    QList<TPooled> Idle;                    // the most recently used last
    QList<QList<TLease>> Requests;          // open requests, innermost last
    QList<QList<QList<TLease>>*> Suspended; // requests set aside by SuspendRequests
    QList<TLease> Pinned;                   // held by a transaction across the end of a request
    std::unique_ptr<QTimer> Timer;
    QElapsedTimer Clock;

    void Close(TPooled& C) {
        delete C.Statements.data(); // freed on the server while the connection is open
        {
            QSqlDatabase Db = QSqlDatabase::database(C.Name, false);
            Db.close();
        }
        QSqlDatabase::removeDatabase(C.Name);
    }

    // A connection back from a component: idle, kept for the transaction its component still has
    // open, or (the component gone) rolled back first.
    void GiveBack(TLease&& L) {
        QSqlDatabase Db = QSqlDatabase::database(L.Connection.Name, false);
        const PGconn* Pg = PostgreSQLHandle(Db);
        if (!Db.isOpen() || (Pg && PQstatus(Pg) != CONNECTION_OK)) {
            Db = QSqlDatabase();
            Close(L.Connection);
            return;
        }
        if (InTransaction(Db)) {
            if (!L.Alive.expired()) {
                Pinned.append(std::move(L));
                return;
            }
            Db.rollback();
            if (InTransaction(Db)) {
                Db = QSqlDatabase();
                Close(L.Connection);
                return;
            }
        }
        L.Connection.IdleSince = Clock.elapsed();
        Idle.append(std::move(L.Connection));
    }

    void CloseIdle() {
        const qint64 Now = Clock.elapsed();
        for (qsizetype I = Idle.size() - 1; I >= 0; --I)
            if (Now - Idle[I].IdleSince >= IdleTimeoutMs) {
                TPooled C = Idle.takeAt(I);
                Close(C);
            }
    }

    int Open() const {
        int N = static_cast<int>(Idle.size() + Pinned.size());
        for (const auto& R : Requests)
            N += static_cast<int>(R.size());
        for (const auto* Held : Suspended)
            for (const auto& R : *Held)
                N += static_cast<int>(R.size());
        return N;
    }
};

thread_local TThreadPool* GPool = nullptr;

} // namespace

void SetSqlWaitHook(TSqlWaitHook Hook) {
    GWaitHook = std::move(Hook);
}

void TSqlConnectionPool::Install(int IdleTimeoutMs) {
    if (!GPool) {
        GPool = new TThreadPool;
        GPool->Clock.start();
        GPool->Timer = std::make_unique<QTimer>();
        QObject::connect(GPool->Timer.get(), &QTimer::timeout, [] {
            if (GPool) GPool->CloseIdle();
        });
    }
    GPool->IdleTimeoutMs = std::max(0, IdleTimeoutMs);
    GPool->Timer->start(std::clamp(GPool->IdleTimeoutMs / 4, 10, 5000));
}

void TSqlConnectionPool::Uninstall() {
    TThreadPool* Pool = GPool;
    if (!Pool) return;
    GPool = nullptr;
    Pool->Timer.reset();
    for (auto& R : Pool->Requests)
        for (TLease& L : R)
            Pool->Close(L.Connection);
    for (auto* Held : Pool->Suspended)
        for (auto& R : *Held)
            for (TLease& L : R)
                Pool->Close(L.Connection);
    for (TLease& L : Pool->Pinned)
        Pool->Close(L.Connection);
    for (TPooled& C : Pool->Idle)
        Pool->Close(C);
    delete Pool;
}

bool TSqlConnectionPool::Installed() {
    return GPool != nullptr;
}

int TSqlConnectionPool::OpenConnections() {
    return GPool ? GPool->Open() : 0;
}

int TSqlConnectionPool::IdleConnections() {
    return GPool ? static_cast<int>(GPool->Idle.size()) : 0;
}

void TSqlConnectionPool::CloseIdle() {
    if (GPool) GPool->CloseIdle();
}

std::shared_ptr<void> TSqlConnectionPool::SuspendRequests() {
    if (!GPool || GPool->Requests.isEmpty()) return nullptr;
    auto Held = std::make_shared<QList<QList<TLease>>>(std::move(GPool->Requests));
    GPool->Requests.clear();
    GPool->Suspended.append(Held.get());
    return Held;
}

void TSqlConnectionPool::ResumeRequests(std::shared_ptr<void> Requests) {
    if (!Requests || !GPool) return;
    auto* Held = static_cast<QList<QList<TLease>>*>(Requests.get());
    GPool->Suspended.removeOne(Held);
    for (QList<TLease>& R : *Held)
        GPool->Requests.append(std::move(R));
    Held->clear();
}

TSqlConnectionPool::TRequest::TRequest() {
    if (GPool) GPool->Requests.append(QList<TLease>());
}

TSqlConnectionPool::TRequest::~TRequest() {
    TThreadPool* Pool = GPool;
    if (!Pool || Pool->Requests.isEmpty()) return;
    QList<TLease> Done = Pool->Requests.takeLast();
    // The transactions kept open before: those that have ended free their connections now.
    QList<TLease> Pinned;
    Pinned.swap(Pool->Pinned);
    for (TLease& L : Pinned)
        Pool->GiveBack(std::move(L));
    for (TLease& L : Done)
        Pool->GiveBack(std::move(L));
}

// The prepared statements of one thread's connection, by their text. A child of the connection's
// driver, so that it goes with the driver whichever thread removes the connection; used only by the
// thread the connection belongs to. Bounded: the least recently used goes when a new one would
// exceed Capacity (look-ups whose text varies with the number of values would otherwise pile up).
class TSqlConnection::TStatements : public QObject {
public:
    explicit TStatements(QObject* Driver)
        : QObject(Driver) {}

    static constexpr qsizetype Capacity = 128;

    struct TEntry {
        TSqlConnection::TQuery Query;
        quint64 LastUse = 0;
    };
    QHash<QString, TEntry> Entries;
    quint64 Uses = 0;

    // The cached statement for Sql, or null when there is none or a caller still reads it (a nested
    // use).
    TSqlConnection::TQuery Find(const QString& Sql) {
        const auto It = Entries.find(Sql);
        if (It == Entries.end() || It->Query.use_count() > 1) return nullptr;
        It->LastUse = ++Uses;
        return It->Query;
    }

    // Keeps Query under Sql and returns what it pushed out, for the caller to free.
    QList<TSqlConnection::TQuery> Keep(const QString& Sql, const TSqlConnection::TQuery& Query) {
        QList<TSqlConnection::TQuery> Evicted;
        if (Entries.contains(Sql)) return Evicted;
        while (Entries.size() >= Capacity) {
            auto Oldest = Entries.begin();
            for (auto It = Entries.begin(); It != Entries.end(); ++It)
                if (It->LastUse < Oldest->LastUse) Oldest = It;
            Evicted.append(Oldest->Query);
            Entries.erase(Oldest);
        }
        Entries.insert(Sql, TEntry{Query, ++Uses});
        return Evicted;
    }

    TSqlConnection::TQuery Take(const QString& Sql) { return Entries.take(Sql).Query; }
};

// The parsed URL and the per-thread connections. Shared with the thread-finished handlers, which
// may run after the component is gone.
struct TSqlConnection::TState {
    // From the URL.
    QString Path; // SQLite
    QString Host, User, DatabaseName, Schema, Options;
    int Port = -1;

    struct TThreadConnection {
        QString Name;
        QMetaObject::Connection Finished;
        QPointer<TStatements> Statements;
    };
    QMutex Lock;
    QHash<QThread*, TThreadConnection> Threads;
    QHash<QThread*, int> TransactionDepth; // RunInWriteTransaction calls under way per thread
    // Failed statements of a PostgreSQL transaction: an aborted transaction refuses the driver's
    // DEALLOCATE too, so they are freed once it has ended.
    QHash<QThread*, QList<TQuery>> Failed;

    // Adds Delta to the thread's depth and returns the new depth.
    int ChangeDepth(QThread* Thread, int Delta) {
        QList<TQuery> Free;
        QMutexLocker Guard(&Lock);
        const int Depth = TransactionDepth.value(Thread) + Delta;
        if (Depth > 0) {
            TransactionDepth.insert(Thread, Depth);
        } else {
            TransactionDepth.remove(Thread);
            Free = Failed.take(Thread);
        }
        Guard.unlock();
        return Depth; // Free goes here, outside the lock
    }

    void KeepIfInTransaction(QThread* Thread, const TQuery& Query) {
        QMutexLocker Guard(&Lock);
        if (TransactionDepth.value(Thread) > 0) Failed[Thread].append(Query);
    }

    TThreadConnection EntryFor(QThread* Thread) {
        QMutexLocker Guard(&Lock);
        return Threads.value(Thread);
    }

    bool InTransaction(QThread* Thread) {
        QMutexLocker Guard(&Lock);
        return TransactionDepth.value(Thread) > 0;
    }

    // Closes the connection of Thread; from another thread only the registration goes.
    void Drop(QThread* Thread) {
        TThreadConnection Entry;
        {
            QMutexLocker Guard(&Lock);
            Entry = Threads.take(Thread);
        }
        if (Entry.Name.isEmpty()) return;
        QObject::disconnect(Entry.Finished);
        if (Thread == QThread::currentThread()) {
            delete Entry.Statements.data(); // freed on the server while the connection is open
            QSqlDatabase Db = QSqlDatabase::database(Entry.Name, false);
            Db.close();
        }
        QSqlDatabase::removeDatabase(Entry.Name);
    }

    void DropAll() {
        QList<QThread*> All;
        {
            QMutexLocker Guard(&Lock);
            All = Threads.keys();
        }
        for (QThread* Thread : All)
            Drop(Thread);
    }
};

TSqlConnection::TSqlConnection(QObject* AOwner)
    : TComponent(AOwner)
    , FConnectionPrefix(QStringLiteral("orvo-sql-%1").arg(ConnectionCounter.fetchAndAddRelaxed(1) + 1))
    , FState(std::make_shared<TState>()) {}

TSqlConnection::~TSqlConnection() {
    FState->DropAll();
}

void TSqlConnection::SetDatabaseURL(const QString& Value) {
    auto State = std::make_shared<TState>();
    TEngine Engine = ekSQLite;
    const QString Url = Value.trimmed();
    // No message repeats the URL: it could hold the very password that it is refused for.
    if (Url.isEmpty()) {
        // no database
    } else if (Url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        QString Path = Url.mid(7);
        if (Path.startsWith(QLatin1String("//"))) Path = Path.mid(2);
        if (Path.isEmpty()) throw EDatabaseError(QStringLiteral("The database URL names no SQLite file"));
        State->Path = Path;
    } else if (Url.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
               Url.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        Engine = ekPostgreSQL;
        const QUrl Parsed(Url, QUrl::StrictMode);
        if (Parsed.userInfo().contains(QLatin1Char(':')) || !Parsed.password().isEmpty())
            throw EDatabaseError(QString::fromLatin1(SPasswordInURL));
        if (!Parsed.isValid())
            throw EDatabaseError(QStringLiteral("The PostgreSQL database URL is not valid"));
        State->Host = Parsed.host();
        State->Port = Parsed.port(-1);
        State->User = Parsed.userName();
        State->DatabaseName = Parsed.path().mid(1);
        QStringList Options;
        for (const auto& [Key, Item] : QUrlQuery(Parsed).queryItems(QUrl::FullyDecoded)) {
            if (Key == QLatin1String("schema")) {
                State->Schema = Item;
            } else if (Key == QLatin1String("sslmode") || Key == QLatin1String("connect_timeout") ||
                       Key == QLatin1String("application_name")) {
                if (Item.contains(QLatin1Char(';')))
                    throw EDatabaseError(
                        QStringLiteral("The database URL parameter %1 is not valid").arg(Key));
                Options.append(Key + QLatin1Char('=') + Item);
            } else {
                throw EDatabaseError(QStringLiteral("Unknown database URL parameter \"%1\"").arg(Key));
            }
        }
        State->Options = Options.join(QLatin1Char(';'));
    } else {
        throw EDatabaseError(QStringLiteral(
            "Unknown database URL scheme; use sqlite:PATH or postgresql://user@host:port/dbname"));
    }
    FState->DropAll();
    FState = State;
    FEngine = Engine;
    FDatabaseURL = Value;
}

QString TSqlConnection::SQLiteFile() const {
    return FEngine == ekSQLite ? FState->Path : QString();
}

QSqlDatabase TSqlConnection::Database() {
    return Database(nullptr);
}

QSqlDatabase TSqlConnection::Database(TStatements** Statements) {
    if (FDatabaseURL.trimmed().isEmpty())
        throw EDatabaseError(
            QStringLiteral("%1: No database URL set")
                .arg(objectName().isEmpty() ? QStringLiteral("TSqlConnection") : objectName()));
    if (GPool && !GPool->Requests.isEmpty()) return Pooled(Statements);
    QThread* Thread = QThread::currentThread();
    const TState::TThreadConnection Existing = FState->EntryFor(Thread);
    if (!Existing.Name.isEmpty()) {
        QSqlDatabase Db = QSqlDatabase::database(Existing.Name, false);
        if (Db.isOpen()) {
            if (Statements) *Statements = Existing.Statements.data();
            return Db;
        }
        Db = QSqlDatabase();
        FState->Drop(Thread);
    }
    const QString Name =
        FConnectionPrefix + QStringLiteral("-%1").arg(ConnectionCounter.fetchAndAddRelaxed(1) + 1);
    QSqlDatabase Db = OpenForThisThread(Name);
    std::weak_ptr<TState> Weak = FState;
    TState::TThreadConnection Entry;
    Entry.Name = Name;
    Entry.Statements = new TStatements(Db.driver());
    if (Statements) *Statements = Entry.Statements.data();
    if (Thread != thread()) // the owning thread's connection goes with the component
        Entry.Finished = QObject::connect(Thread, &QThread::finished, [Weak, Thread]() {
            if (const auto State = Weak.lock()) State->Drop(Thread);
        });
    QMutexLocker Guard(&FState->Lock);
    FState->Threads.insert(Thread, Entry);
    return Db;
}

// The connection this component holds in the thread's current request, or one taken from the pool
// (or opened) for it.
QSqlDatabase TSqlConnection::Pooled(TStatements** Statements) {
    TThreadPool& Pool = *GPool;
    const void* Owner = FState.get();
    auto Use = [&](const TLease& L) {
        QSqlDatabase Db = QSqlDatabase::database(L.Connection.Name, false);
        if (!Db.isOpen()) return QSqlDatabase();
        if (Statements) *Statements = static_cast<TStatements*>(L.Connection.Statements.data());
        return Db;
    };
    // A transaction kept open across requests goes on in its connection.
    for (const TLease& L : std::as_const(Pool.Pinned))
        if (L.Of(Owner))
            if (QSqlDatabase Db = Use(L); Db.isValid()) return Db;
    QList<TLease>& Request = Pool.Requests.last();
    for (qsizetype I = 0; I < Request.size(); ++I) {
        if (!Request[I].Of(Owner)) continue;
        if (QSqlDatabase Db = Use(Request[I]); Db.isValid()) return Db;
        TLease Broken = Request.takeAt(I);
        Pool.Close(Broken.Connection);
        break;
    }
    const QString Key = QString::number(FEngine) + QLatin1Char(' ') + FDatabaseURL.trimmed();
    TLease L;
    L.Owner = Owner;
    L.Alive = std::weak_ptr<void>(FState);
    for (qsizetype I = Pool.Idle.size() - 1; I >= 0 && L.Connection.Name.isEmpty(); --I) {
        if (Pool.Idle[I].Key != Key) continue;
        TPooled C = Pool.Idle.takeAt(I);
        if (QSqlDatabase::database(C.Name, false).isOpen())
            L.Connection = std::move(C);
        else
            Pool.Close(C);
    }
    if (L.Connection.Name.isEmpty()) {
        const QString Name = QStringLiteral("orvo-pool-%1").arg(ConnectionCounter.fetchAndAddRelaxed(1) + 1);
        QSqlDatabase Db = OpenForThisThread(Name);
        L.Connection.Name = Name;
        L.Connection.Key = Key;
        L.Connection.Statements = new TStatements(Db.driver());
    }
    Request.append(L);
    return Use(L);
}

QSqlDatabase TSqlConnection::OpenForThisThread(const QString& Name) {
    if (FEngine == ekSQLite) {
        // SQLite counts every allocation under one process-wide mutex unless told not to; with a
        // connection per thread that mutex is where the threads queue. Possible only before SQLite
        // is first used (else the call is refused, and nothing changes).
        static std::once_flag Once;
        std::call_once(Once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    }
    const QString Driver = FEngine == ekSQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(Driver))
        throw EDatabaseError(QStringLiteral("The Qt Sql driver %1 is not installed").arg(Driver));
    QString Failure;
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(Driver, Name);
        const TState& S = *FState;
        if (FEngine == ekSQLite) {
            Db.setDatabaseName(S.Path);
            Db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        } else {
            if (!S.Host.isEmpty()) Db.setHostName(S.Host);
            if (S.Port > 0) Db.setPort(S.Port);
            if (!S.User.isEmpty()) Db.setUserName(S.User);
            if (!S.DatabaseName.isEmpty()) Db.setDatabaseName(S.DatabaseName);
            Db.setConnectOptions(S.Options);
        }
        if (Db.open()) {
            if (sqlite3* Handle = SQLiteHandle(Db))
                sqlite3_busy_handler(Handle, &TBusyWait::Handler, new TBusyWait(Db.driver()));
            QSqlQuery Setup(Db);
            // Nothing is written on SQLite: a file keeps its journal mode, and a read-only file opens.
            const QString Sql = FEngine == ekSQLite || S.Schema.isEmpty()
                                    ? QString()
                                    : QStringLiteral("SET search_path TO ") + QuoteIdentifier(S.Schema);
            if (!Sql.isEmpty() && !Setup.exec(Sql)) Failure = Setup.lastError().text();
            Setup.finish();
            if (Failure.isEmpty()) return Db;
        } else {
            Failure = Db.lastError().text();
        }
        Db.close();
    }
    QSqlDatabase::removeDatabase(Name);
    throw EDatabaseError(Failure.trimmed().isEmpty() ? QStringLiteral("Cannot open the database") : Failure);
}

TSqlConnection::TQuery TSqlConnection::Run(const QString& Sql, const QVariantList& Params) {
    TStatements* Statements = nullptr;
    const QSqlDatabase Db = Database(&Statements);
    if (FTrace) FTrace(Sql);
    QThread* Thread = QThread::currentThread();
    // Statements pushed out of the cache are freed on the server, which an aborted PostgreSQL
    // transaction refuses: then they wait for its end.
    const auto Free = [&](const QList<TQuery>& Evicted) {
        if (FEngine == ekPostgreSQL)
            for (const TQuery& Q : Evicted)
                FState->KeepIfInTransaction(Thread, Q);
    };
    if (!Params.isEmpty() && Statements) {
        if (TQuery Cached = Statements->Find(Sql)) {
            if (Execute(*Cached, Sql, Params, false)) return Cached;
            const QSqlError Error = Cached->lastError();
            // PostgreSQL refuses a prepared statement whose result columns a schema change altered,
            // and one that the session no longer holds: prepared again, it runs (outside a
            // transaction, which the failure would have aborted).
            const bool Stale =
                FEngine == ekPostgreSQL && (Error.nativeErrorCode() == QLatin1String("0A000") ||
                                            Error.nativeErrorCode() == QLatin1String("26000"));
            if (!Stale) RaiseSqlError(Error, "The statement failed");
            Cached.reset();
            Free({Statements->Take(Sql)});
            if (FState->InTransaction(Thread)) RaiseSqlError(Error, "The statement failed");
        }
    }
    auto Query = std::make_shared<QSqlQuery>(Db);
    // Every caller reads its rows at once. On PostgreSQL a forward-only query would read them one by
    // one and lose them to any statement run in between (even the driver's own DEALLOCATE).
    Query->setForwardOnly(FEngine == ekSQLite);
    const bool Prepare = !Params.isEmpty();
    if (!Execute(*Query, Sql, Params, Prepare)) {
        const QSqlError Error = Query->lastError();
        if (FEngine == ekPostgreSQL) FState->KeepIfInTransaction(Thread, Query);
        RaiseSqlError(Error, "The statement failed");
    }
    if (Prepare && Statements) Free(Statements->Keep(Sql, Query));
    return Query;
}

OrvoDbSQLite::TResultCache* TSqlConnection::ResultCache() {
    if (FEngine != ekSQLite) return nullptr;
    const QSqlDatabase Db = Database(nullptr);
    return OrvoDbSQLite::TResultCache::Of(Db.driver(), SQLiteHandle(Db));
}

// Prepares Query for Sql when asked (else it is prepared already, or Params is empty), binds Params
// and executes it.
bool TSqlConnection::Execute(QSqlQuery& Query, const QString& Sql, const QVariantList& Params, bool Prepare) {
    if (Params.isEmpty()) return Query.exec(Sql);
    if (Prepare && !Query.prepare(Sql)) return false;
    for (int I = 0; I < Params.size(); ++I)
        Query.bindValue(I, OrvoDbValue::SqlBindValue(Params[I], FEngine == ekSQLite));
    return Query.exec();
}

void TSqlConnection::ExecSql(const QString& Sql, const QVariantList& Params) {
    Run(Sql, Params)->finish();
}

void TSqlConnection::RunInWriteTransaction(qint64 LockKey, const std::function<void()>& Work) {
    QThread* Thread = QThread::currentThread();
    const std::shared_ptr<TState> State = FState;
    const bool Outer = State->ChangeDepth(Thread, +1) == 1;
    struct TLeave {
        TState& S;
        QThread* T;
        ~TLeave() { S.ChangeDepth(T, -1); }
    } Leave{*State, Thread};
    // READ COMMITTED explicitly: under a stricter default the snapshot would be taken before the
    // lock is granted, and the look-up would miss the row that the previous holder committed.
    if (Outer)
        ExecSql(FEngine == ekSQLite ? QStringLiteral("BEGIN IMMEDIATE")
                                    : QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"));
    try {
        if (FEngine == ekPostgreSQL)
            ExecSql(QStringLiteral("SELECT pg_advisory_xact_lock(CAST(? AS bigint))"), {LockKey});
        Work();
        if (Outer) ExecSql(QStringLiteral("COMMIT"));
    } catch (...) {
        if (Outer) {
            try {
                ExecSql(QStringLiteral("ROLLBACK"));
            } catch (const Exception&) {
                // The error that ended the work is the one to report.
            }
        }
        throw;
    }
}

QStringList TSqlConnection::TableNames() {
    const QString Sql =
        FEngine == ekSQLite
            ? QStringLiteral(
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                  "ESCAPE '\\' ORDER BY name")
            : QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid) "
                             "AND n.nspname NOT IN ('pg_catalog', 'information_schema') ORDER BY 1");
    const TQuery Query = Run(Sql);
    QStringList Names;
    while (Query->next())
        Names.append(Query->value(0).toString());
    Query->finish();
    return Names;
}

QString TSqlConnection::QuoteIdentifier(const QString& Name) {
    QString Quoted = Name;
    Quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + Quoted + QLatin1Char('"');
}
