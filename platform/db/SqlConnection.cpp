#include "SqlConnection.h"

#include "FieldValue.h"
#include "SQLiteRows.h"

#include "rtl/Exception.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

#include <poll.h>
#include <sys/stat.h>

namespace {

const char* const SPasswordInURL =
    "Passwords are not accepted in database URLs; use PGPASSWORD or the password file";

QAtomicInteger<quint64> ConnectionCounter;

// What to do, after the database's text, for the conditions a reader can act on.
const char* const SAdviceConnectionLost =
    "the connection to the database server was lost or could not be made. Try again when the server "
    "is back.";
const char* const SAdviceBusy =
    "another connection holds the database's lock, so nothing was changed. Try again in a moment.";
const char* const SAdviceDiskFull =
    "the disk that holds the database is full. Free space on it, then try again.";
const char* const SAdviceReadOnlySQLite =
    "the database file, its folder or its file system takes no writes (a database in WAL mode "
    "writes beside its file even to be read). Give the program write access there, or set "
    "journal_mode=DELETE before the file goes onto read-only media.";
const char* const SAdviceReadOnlyServer =
    "the database server takes no writes (a standby, or a read-only transaction). Connect to the "
    "primary server.";
const char* const SAdviceCannotOpen =
    "check that the file's folder exists and that the program may write there (a database in WAL "
    "mode writes beside its file even to be read: on read-only media set journal_mode=DELETE first).";

TSqlFailure SQLiteFailure(int ExtendedCode) {
    switch (ExtendedCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return TSqlFailure::sfBusy;
    case SQLITE_FULL:
        return TSqlFailure::sfDiskFull;
    case SQLITE_READONLY:
        return TSqlFailure::sfReadOnly;
    case SQLITE_CANTOPEN:
        return TSqlFailure::sfCannotOpen;
    default:
        return TSqlFailure::sfOther;
    }
}

TSqlFailure PostgreSQLFailure(const QString& State) {
    if (State.startsWith(QLatin1String("08")) || State == QLatin1String("57P01") ||
        State == QLatin1String("57P02") || State == QLatin1String("57P03"))
        return TSqlFailure::sfConnectionLost;
    if (State == QLatin1String("55P03") || State == QLatin1String("40P01")) return TSqlFailure::sfBusy;
    if (State == QLatin1String("53100")) return TSqlFailure::sfDiskFull;
    if (State == QLatin1String("25006")) return TSqlFailure::sfReadOnly;
    return TSqlFailure::sfOther;
}

// libpq's own texts of a server it cannot reach (a failed connect carries no SQLSTATE).
bool UnreachableText(const QString& Text) {
    static const char* const Marks[] = {"Connection refused",
                                        "could not connect",
                                        "timeout expired",
                                        "server closed the connection",
                                        "no connection to the server",
                                        "the database system is",
                                        "Connection reset",
                                        "could not translate host"};
    for (const char* Mark : Marks)
        if (Text.contains(QLatin1String(Mark), Qt::CaseInsensitive)) return true;
    return false;
}

// The database's text of Error as one line: PostgreSQL's severity word, its SQLSTATE in brackets and
// its pointer into the statement go; its DETAIL and HINT stay.
QString DatabaseTextOf(const QSqlError& Error) {
    QString Text = Error.databaseText().trimmed();
    if (Text.isEmpty()) return Error.driverText().trimmed(); // Qt's own refusal is the only text
    const QString State = Error.nativeErrorCode();
    if (Text.endsWith(QLatin1Char('(') + State + QLatin1Char(')'))) // Qt adds it, empty or not
        Text = Text.chopped(State.size() + 2).trimmed();
    QStringList Lines;
    for (QString Line : Text.split(QLatin1Char('\n'))) {
        Line = Line.trimmed();
        if (Line.isEmpty() || Line.startsWith(QLatin1String("LINE ")) || Line == QLatin1String("^")) continue;
        for (const char* Severity : {"ERROR:", "FATAL:", "PANIC:"})
            if (Line.startsWith(QLatin1String(Severity))) Line = Line.mid(qstrlen(Severity)).trimmed();
        Lines.append(Line);
    }
    return Lines.join(QLatin1Char(' '));
}

} // namespace

ESqlError::ESqlError(TSqlFailure Failure, const QString& DatabaseText, bool SQLite, const QString& Message)
    : EDatabaseError([&] {
        if (!Message.isEmpty()) return Message;
        const char* Advice = nullptr;
        switch (Failure) {
        case TSqlFailure::sfConnectionLost:
            Advice = SAdviceConnectionLost;
            break;
        case TSqlFailure::sfBusy:
            Advice = SAdviceBusy;
            break;
        case TSqlFailure::sfDiskFull:
            Advice = SAdviceDiskFull;
            break;
        case TSqlFailure::sfReadOnly:
            Advice = SQLite ? SAdviceReadOnlySQLite : SAdviceReadOnlyServer;
            break;
        case TSqlFailure::sfCannotOpen:
            Advice = SAdviceCannotOpen;
            break;
        case TSqlFailure::sfOther:
            break;
        }
        if (!Advice) return DatabaseText;
        return DatabaseText.isEmpty() ? QString::fromLatin1(Advice)
                                      : DatabaseText + QLatin1String(": ") + QLatin1String(Advice);
    }())
    , FFailure(Failure)
    , FDatabaseText(DatabaseText) {}

ESqlError ESqlError::From(const QSqlError& Error, bool SQLite, bool ConnectionBroken,
                          const QString& Fallback) {
    QString Text = DatabaseTextOf(Error);
    TSqlFailure Failure = TSqlFailure::sfOther;
    if (SQLite) {
        bool Ok = false;
        const int Code = Error.nativeErrorCode().toInt(&Ok);
        if (Ok) Failure = SQLiteFailure(Code);
    } else {
        Failure = PostgreSQLFailure(Error.nativeErrorCode());
        if (Failure == TSqlFailure::sfOther &&
            (ConnectionBroken || (Error.nativeErrorCode().isEmpty() && UnreachableText(Text))))
            Failure = TSqlFailure::sfConnectionLost;
    }
    if (Text.isEmpty()) Text = Fallback;
    return ESqlError(Failure, Text, SQLite);
}

ESqlError ESqlError::FromSQLite(int ExtendedCode, const QString& DatabaseText) {
    return ESqlError(SQLiteFailure(ExtendedCode), DatabaseText.trimmed(), true);
}

TSqlFailure SqlFailureOf(const std::exception& E) {
    const auto* Sql = dynamic_cast<const ESqlError*>(&E);
    return Sql ? Sql->Failure() : TSqlFailure::sfOther;
}

namespace {

QAtomicInteger<int> BusyTimeoutMs = 10000;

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

// Whether a PostgreSQL connection is still there, as far as the client can tell without a round
// trip: the server that ends a session (a restart, pg_terminate_backend) sends its reason and
// closes the socket, which libpq reads here.
bool PostgreSQLAlive(PGconn* H) {
    if (PQstatus(H) != CONNECTION_OK) return false;
    pollfd P{PQsocket(H), POLLIN, 0};
    if (P.fd < 0) return false;
    // The reason comes first, the end of the stream after it: read until nothing more is waiting.
    for (int Reads = 0; Reads < 8 && ::poll(&P, 1, 0) > 0; ++Reads)
        if (!PQconsumeInput(H) || PQstatus(H) != CONNECTION_OK) return false;
    return PQstatus(H) == CONNECTION_OK;
}

// The SQLite file a connection opened (its device and inode), known to the whole process: another
// file moved to the same path shares the -wal and -shm files, by name, with the old one, so no
// connection may open it while one to the old file is still open here. A child of the connection's
// driver, so it lives exactly as long as the connection.
class TOpenFile : public QObject {
public:
    TOpenFile(QObject* Driver, const QString& Path, const struct stat& Info)
        : QObject(Driver)
        , FPath(QFileInfo(Path).absoluteFilePath())
        , FDevice(Info.st_dev)
        , FInode(Info.st_ino) {
        QMutexLocker Guard(&Lock());
        ++Open()[FPath][Identity()];
    }
    ~TOpenFile() override {
        QMutexLocker Guard(&Lock());
        auto& Files = Open()[FPath];
        if (--Files[Identity()] <= 0) Files.remove(Identity());
        if (Files.isEmpty()) Open().remove(FPath);
    }

    static TOpenFile* Of(const QSqlDatabase& Db) {
        if (!Db.driver()) return nullptr;
        for (QObject* Child : Db.driver()->children()) // no meta-object of its own, so no findChild
            if (auto* File = dynamic_cast<TOpenFile*>(Child)) return File;
        return nullptr;
    }
    // Whether the file at the path is still the one opened.
    bool Current() const {
        struct stat Info {};
        return ::stat(QFile::encodeName(FPath).constData(), &Info) == 0 && Info.st_dev == FDevice &&
               Info.st_ino == FInode;
    }
    // Whether this is the process's last connection to the path.
    bool Last() const {
        QMutexLocker Guard(&Lock());
        const auto& Files = Open().value(FPath);
        return Files.size() == 1 && Files.value(Identity()) == 1;
    }
    // Whether connections to a file that was at Path before the one there now are still open.
    static bool Replaced(const QString& Path, const struct stat& Now) {
        QMutexLocker Guard(&Lock());
        const auto& Files = Open().value(QFileInfo(Path).absoluteFilePath());
        return !Files.isEmpty() && (Files.size() > 1 || !Files.contains(IdentityOf(Now.st_dev, Now.st_ino)));
    }

private:
    using TIdentity = QPair<quint64, quint64>;
    static TIdentity IdentityOf(dev_t Device, ino_t Inode) { return {quint64(Device), quint64(Inode)}; }
    TIdentity Identity() const { return IdentityOf(FDevice, FInode); }
    static QMutex& Lock() {
        static QMutex M;
        return M;
    }
    static QHash<QString, QHash<TIdentity, int>>& Open() {
        static QHash<QString, QHash<TIdentity, int>> Files;
        return Files;
    }

    QString FPath;
    dev_t FDevice;
    ino_t FInode;
};

// Whether an open connection outside a transaction still reaches the database it opened: a
// PostgreSQL session that the server has not ended, a SQLite file still at its path.
bool StillCurrent(const QSqlDatabase& Db) {
    if (PGconn* H = PostgreSQLHandle(Db)) {
        if (PQstatus(H) == CONNECTION_OK && PQtransactionStatus(H) != PQTRANS_IDLE) return true;
        return PostgreSQLAlive(H);
    }
    if (sqlite3* H = SQLiteHandle(Db)) {
        if (sqlite3_get_autocommit(H) == 0) return true;
        const TOpenFile* File = TOpenFile::Of(Db);
        return !File || File->Current();
    }
    return true;
}

// Closes and removes Qt's connection Name; Statements are its prepared statements.
void CloseConnection(const QString& Name, QObject* Statements) {
    {
        QSqlDatabase Db = QSqlDatabase::database(Name, false);
        // Freed on the server while the connection is open; on a lost one they go with the driver,
        // without a DEALLOCATE that could only fail.
        const PGconn* Pg = PostgreSQLHandle(Db);
        if (!Pg || PQstatus(Pg) == CONNECTION_OK) delete Statements;
        // The last connection to a file that another has replaced moves what its -wal file holds into
        // the old file (gone with it) and empties it, so that the new file does not take it for its
        // own. (SQLite's own close leaves the -wal file of a moved database as it is.)
        if (sqlite3* H = SQLiteHandle(Db))
            if (const TOpenFile* File = TOpenFile::Of(Db); File && !File->Current() && File->Last())
                sqlite3_wal_checkpoint_v2(H, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        Db.close();
    }
    QSqlDatabase::removeDatabase(Name);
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
        const qint64 Left = BusyTimeoutMs.loadRelaxed() - Self->FSince.elapsed();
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

    void Close(TPooled& C) { CloseConnection(C.Name, C.Statements.data()); }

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

    // The connections idle for the time-out, and those that no longer reach their database.
    void CloseIdle() {
        const qint64 Now = Clock.elapsed();
        for (qsizetype I = Idle.size() - 1; I >= 0; --I)
            if (Now - Idle[I].IdleSince >= IdleTimeoutMs || !Usable(Idle[I])) {
                TPooled C = Idle.takeAt(I);
                Close(C);
            }
    }

    static bool Usable(const TPooled& C) {
        const QSqlDatabase Db = QSqlDatabase::database(C.Name, false);
        return Db.isOpen() && StillCurrent(Db);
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
thread_local quint64 GRequestSerial = 0; // requests begun on this thread, with a pool or without

} // namespace

void SetSQLiteBusyTimeout(int Milliseconds) {
    BusyTimeoutMs.storeRelaxed(std::max(0, Milliseconds));
}

int SQLiteBusyTimeout() {
    return BusyTimeoutMs.loadRelaxed();
}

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
    ++GRequestSerial;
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

    // Set when the connection is taken from a pool: its first statement may find it lost meanwhile.
    bool FirstUse = false;
    // Since the last statement ran: statements in close succession (one operation's) skip the check
    // that a connection used again after a pause gets.
    // A new request of the thread (TSqlConnectionPool::TRequest) always checks.
    QElapsedTimer SinceUse;
    quint64 Request = 0;
    static constexpr qint64 BurstNs = 1000000;
    bool InBurst() const {
        return Request == GRequestSerial && SinceUse.isValid() && SinceUse.nsecsElapsed() < BurstNs;
    }
    void Used() {
        SinceUse.start();
        Request = GRequestSerial;
    }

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
        if (Thread == QThread::currentThread())
            CloseConnection(Entry.Name, Entry.Statements.data());
        else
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
        const TStatements* Used = Existing.Statements.data();
        if (Db.isOpen() && ((Used && Used->InBurst()) || FState->InTransaction(Thread) || StillCurrent(Db))) {
            if (Statements) *Statements = Existing.Statements.data();
            return Db;
        }
        Db = QSqlDatabase();
        FState->Drop(Thread);
    }
    const QString Name =
        FConnectionPrefix + QStringLiteral("-%1").arg(ConnectionCounter.fetchAndAddRelaxed(1) + 1);
    TStatements* Opened = nullptr;
    QSqlDatabase Db = OpenForThisThread(Name, &Opened);
    std::weak_ptr<TState> Weak = FState;
    TState::TThreadConnection Entry;
    Entry.Name = Name;
    Entry.Statements = Opened;
    if (Statements) *Statements = Opened;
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
    // A connection found lost is replaced, unless a transaction of this component is under way:
    // that ends where it began (failing there), and no later statement of it runs elsewhere.
    const bool InWork = FState->InTransaction(QThread::currentThread());
    auto Use = [&](const TLease& L) {
        QSqlDatabase Db = QSqlDatabase::database(L.Connection.Name, false);
        if (!InWork) {
            if (!Db.isOpen()) return QSqlDatabase();
            if (const PGconn* Pg = PostgreSQLHandle(Db); Pg && PQstatus(Pg) != CONNECTION_OK)
                return QSqlDatabase();
        }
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
    // Every idle connection of the database is checked before one is taken: stale ones (another
    // SQLite file at the path, a PostgreSQL session the server ended) close first, so that no new
    // connection opens beside them.
    for (qsizetype I = Pool.Idle.size() - 1; I >= 0; --I) {
        if (Pool.Idle[I].Key != Key || TThreadPool::Usable(Pool.Idle[I])) continue;
        TPooled C = Pool.Idle.takeAt(I);
        Pool.Close(C);
    }
    for (qsizetype I = Pool.Idle.size() - 1; I >= 0; --I)
        if (Pool.Idle[I].Key == Key) {
            L.Connection = Pool.Idle.takeAt(I);
            if (auto* S = static_cast<TStatements*>(L.Connection.Statements.data())) S->FirstUse = true;
            break;
        }
    if (L.Connection.Name.isEmpty()) {
        const QString Name = QStringLiteral("orvo-pool-%1").arg(ConnectionCounter.fetchAndAddRelaxed(1) + 1);
        TStatements* Opened = nullptr;
        OpenForThisThread(Name, &Opened);
        L.Connection.Name = Name;
        L.Connection.Key = Key;
        L.Connection.Statements = Opened;
    }
    Request.append(L);
    return Use(L);
}

QSqlDatabase TSqlConnection::OpenForThisThread(const QString& Name, TStatements** Statements) {
    const TState& S = *FState;
    const bool InMemory = FEngine == ekSQLite && S.Path == QLatin1String(":memory:");
    if (FEngine == ekSQLite) {
        // SQLite counts every allocation under one process-wide mutex unless told not to; with a
        // connection per thread that mutex is where the threads queue. Possible only before SQLite
        // is first used (else the call is refused, and nothing changes).
        static std::once_flag Once;
        std::call_once(Once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
        struct stat Info {};
        const bool Exists = !InMemory && ::stat(QFile::encodeName(S.Path).constData(), &Info) == 0;
        if (!FCreateMissingFile && !InMemory && !Exists)
            throw ESqlError(TSqlFailure::sfCannotOpen, QString(), true,
                            QStringLiteral("The database file %1 does not exist").arg(S.Path));
        if (Exists && TOpenFile::Replaced(S.Path, Info))
            throw ESqlError(TSqlFailure::sfBusy, QString(), true,
                            QStringLiteral("The database file %1 was replaced while this program had it "
                                           "open; its connections to the old file are closing. Try again "
                                           "in a moment.")
                                .arg(S.Path));
    }
    const QString Driver = FEngine == ekSQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(Driver))
        throw EDatabaseError(QStringLiteral("The Qt Sql driver %1 is not installed").arg(Driver));
    QSqlError Failure;
    {
        QSqlDatabase Db = QSqlDatabase::addDatabase(Driver, Name);
        if (FEngine == ekSQLite) {
            QString Options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs.loadRelaxed());
            if (!FCreateMissingFile && !InMemory) {
                // Read-write without create, so that a file removed after the check above is not
                // made again empty.
                QString Uri = QFileInfo(S.Path).absoluteFilePath();
                Uri.replace(QLatin1Char('%'), QLatin1String("%25"))
                    .replace(QLatin1Char('?'), QLatin1String("%3f"))
                    .replace(QLatin1Char('#'), QLatin1String("%23"));
                Db.setDatabaseName(QLatin1String("file:") + Uri + QLatin1String("?mode=rw"));
                Options += QLatin1String(";QSQLITE_OPEN_URI");
            } else {
                Db.setDatabaseName(S.Path);
            }
            Db.setConnectOptions(Options);
        } else {
            if (!S.Host.isEmpty()) Db.setHostName(S.Host);
            if (S.Port > 0) Db.setPort(S.Port);
            if (!S.User.isEmpty()) Db.setUserName(S.User);
            if (!S.DatabaseName.isEmpty()) Db.setDatabaseName(S.DatabaseName);
            // The server's notices ("... already exists, skipping") are no news to anyone who reads
            // the program's output; warnings and errors still come.
            QString Options = QStringLiteral("options='-c client_min_messages=warning'");
            if (!S.Options.isEmpty()) Options += QLatin1Char(';') + S.Options;
            Db.setConnectOptions(Options);
        }
        if (Db.open()) {
            auto* Opened = new TStatements(Db.driver());
            if (sqlite3* Handle = SQLiteHandle(Db)) {
                sqlite3_busy_handler(Handle, &TBusyWait::Handler, new TBusyWait(Db.driver()));
                struct stat Info {};
                if (!InMemory && ::stat(QFile::encodeName(S.Path).constData(), &Info) == 0)
                    new TOpenFile(Db.driver(), S.Path, Info);
            }
            QSqlQuery Setup(Db);
            // Nothing is written on SQLite: a file keeps its journal mode, and a read-only file opens.
            const QString Sql = FEngine == ekSQLite || S.Schema.isEmpty()
                                    ? QString()
                                    : QStringLiteral("SET search_path TO ") + QuoteIdentifier(S.Schema);
            const bool Ok = Sql.isEmpty() || Setup.exec(Sql);
            if (!Ok) Failure = Setup.lastError();
            Setup.finish();
            if (Ok) {
                if (Statements) *Statements = Opened;
                return Db;
            }
            delete Opened;
        } else {
            Failure = Db.lastError();
        }
        Db.close();
    }
    QSqlDatabase::removeDatabase(Name);
    throw ESqlError::From(Failure, FEngine == ekSQLite, false, QStringLiteral("Cannot open the database"));
}

void TSqlConnection::DropBroken() {
    if (GPool && !GPool->Requests.isEmpty()) {
        QList<TLease>& Request = GPool->Requests.last();
        for (qsizetype I = 0; I < Request.size(); ++I)
            if (Request[I].Of(FState.get())) {
                TLease Broken = Request.takeAt(I);
                GPool->Close(Broken.Connection);
                return;
            }
        return;
    }
    FState->Drop(QThread::currentThread());
}

void TSqlConnection::Raise(const QSqlError& Error, const QSqlDatabase& Db) const {
    const PGconn* Pg = PostgreSQLHandle(Db);
    throw ESqlError::From(Error, FEngine == ekSQLite, Pg && PQstatus(Pg) != CONNECTION_OK,
                          QStringLiteral("The statement failed"));
}

TSqlConnection::TQuery TSqlConnection::Run(const QString& Sql, const QVariantList& Params) {
    TStatements* Statements = nullptr;
    QSqlDatabase Db = Database(&Statements);
    // The first statement on a connection taken from the pool may find that the server ended it
    // since its last use, in a way the check before could not see: run once more on a new one,
    // unless a transaction had begun on it (its work is lost with it; the caller must hear that).
    const bool MayRetry = Statements && std::exchange(Statements->FirstUse, false) &&
                          FEngine == ekPostgreSQL && !InTransaction(Db);
    QSqlError Error;
    TQuery Query = TryRun(Db, Statements, Sql, Params, Error);
    if (Statements) Statements->Used();
    if (Query) return Query;
    if (MayRetry) {
        const PGconn* Pg = PostgreSQLHandle(Db);
        const bool Lost = (Pg && PQstatus(Pg) != CONNECTION_OK) ||
                          SqlFailureOf(ESqlError::From(Error, false)) == TSqlFailure::sfConnectionLost;
        if (Lost) {
            Db = QSqlDatabase();
            DropBroken();
            Statements = nullptr;
            Db = Database(&Statements);
            if (Statements) Statements->FirstUse = false;
            Query = TryRun(Db, Statements, Sql, Params, Error);
            if (Statements) Statements->Used();
            if (Query) return Query;
        }
    }
    Raise(Error, Db);
}

TSqlConnection::TQuery TSqlConnection::TryRun(const QSqlDatabase& Db, TStatements* Statements,
                                              const QString& Sql, const QVariantList& Params,
                                              QSqlError& Error) {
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
            Error = Cached->lastError();
            // PostgreSQL refuses a prepared statement whose result columns a schema change altered,
            // and one that the session no longer holds: prepared again, it runs (outside a
            // transaction, which the failure would have aborted).
            const bool Stale =
                FEngine == ekPostgreSQL && (Error.nativeErrorCode() == QLatin1String("0A000") ||
                                            Error.nativeErrorCode() == QLatin1String("26000"));
            if (!Stale) return nullptr;
            Cached.reset();
            Free({Statements->Take(Sql)});
            if (FState->InTransaction(Thread)) return nullptr;
        }
    }
    auto Query = std::make_shared<QSqlQuery>(Db);
    // Every caller reads its rows at once. On PostgreSQL a forward-only query would read them one by
    // one and lose them to any statement run in between (even the driver's own DEALLOCATE).
    Query->setForwardOnly(FEngine == ekSQLite);
    const bool Prepare = !Params.isEmpty();
    if (!Execute(*Query, Sql, Params, Prepare)) {
        Error = Query->lastError();
        if (FEngine == ekPostgreSQL) FState->KeepIfInTransaction(Thread, Query);
        return nullptr;
    }
    if (Prepare && Statements) Free(Statements->Keep(Sql, Query));
    return Query;
}

QByteArray TSqlConnection::ChangeStamp() {
    const QSqlDatabase Db = Database(nullptr);
    if (InTransaction(Db)) return {};
    if (FEngine == ekSQLite) {
        OrvoDbSQLite::TResultCache* Cache = OrvoDbSQLite::TResultCache::Of(Db.driver(), SQLiteHandle(Db));
        const auto Stamp = Cache ? Cache->Stamp() : std::nullopt;
        if (!Stamp) return {};
        QByteArray Out;
        for (const quint64 Part :
             {Cache->Serial(), quint64(Stamp->DataVersion), quint64(Stamp->Changes), Stamp->Writes})
            Out.append(reinterpret_cast<const char*>(&Part), sizeof Part);
        return Out;
    }
    // Equal snapshots see the same transactions as committed, so they see the same rows.
    const TQuery Query = Run(QStringLiteral("SELECT CAST(pg_current_snapshot() AS text)"));
    const QByteArray Out = Query->next() ? Query->value(0).toString().toLatin1() : QByteArray();
    Query->finish();
    return Out;
}

std::optional<bool> TSqlConnection::CommittedElsewhere(const QByteArray& Before,
                                                       const QByteArray& After) const {
    if (FEngine != ekSQLite) return std::nullopt;
    // The connection's serial and the data version lead each token.
    constexpr qsizetype Others = 2 * sizeof(quint64);
    if (Before.size() < Others || After.size() < Others) return true;
    return Before.left(Others) != After.left(Others);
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
