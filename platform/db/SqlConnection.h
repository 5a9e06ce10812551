#pragma once

#include "orvo/rtl/Component.h"
#include "orvo/rtl/Exception.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QSqlError;

namespace OrvoDbSQLite {
class TResultCache;
}

/// What went wrong in the database itself, where the one who reads the message can do something
/// about it.
enum class TSqlFailure {
    sfOther,          ///< the database's own text says it all (syntax, a constraint, a missing table)
    sfConnectionLost, ///< the server went away or cannot be reached now (PostgreSQL class 08, 57P0x)
    sfBusy,           ///< another connection holds a lock the statement needs
    sfDiskFull,       ///< the disk (or the server's) has no room for the write
    sfReadOnly,       ///< the file, its folder, its file system or the server takes no writes
    sfCannotOpen,     ///< SQLite cannot open the file (a missing folder, no access)
};

/// The error of a failed statement or connection: the message users read is the database's own
/// text, without Qt Sql's words ("Unable to fetch row"), followed for a known condition by what to
/// do. Raised in one place of the data layer; catch it as EDatabaseError, test Failure() to tell an
/// outage or a busy database from a request that is wrong.
class ESqlError : public EDatabaseError {
public:
    /// Message: the whole text, in place of the database's text and the advice for Failure.
    ESqlError(TSqlFailure Failure, const QString& DatabaseText, bool SQLite,
              const QString& Message = QString());
    /// From Qt Sql's error. ConnectionBroken: the connection was found dead after the failure.
    static ESqlError From(const QSqlError& Error, bool SQLite, bool ConnectionBroken = false,
                          const QString& Fallback = QString());
    /// From SQLite's extended result code and its message (for reads through SQLite's own API).
    static ESqlError FromSQLite(int ExtendedCode, const QString& DatabaseText);

    /// The condition behind the error, for callers that act on it (retry, report an outage).
    TSqlFailure Failure() const { return FFailure; }
    /// The database's text alone, without the advice.
    const QString& DatabaseText() const { return FDatabaseText; }

private:
    TSqlFailure FFailure;
    QString FDatabaseText;
};

/// The condition behind an error of the data layer: sfOther for any error that is no ESqlError.
TSqlFailure SqlFailureOf(const std::exception& E);

/// A database reached through Qt Sql: "sqlite:PATH" (the default engine) or
/// "postgresql://user@host:port/dbname" (also "postgres://"; the password comes from PGPASSWORD or
/// the password file, never from the URL). PostgreSQL URLs take the parameters schema=NAME (the
/// connection's search_path, so that several applications or test runs share one database),
/// sslmode, connect_timeout and application_name. A Qt Sql connection belongs to the thread that
/// opened it, so this component keeps one per thread that uses it, opened on first use and closed
/// when that thread finishes.
///
/// Outside a transaction, a connection is checked before it is used again (when a pool hands it out;
/// on a thread without a pool, in each new TSqlConnectionPool::TRequest and after a pause of a
/// millisecond or more, so that the statements of one operation cost no check): a PostgreSQL connection
/// that the server ended meanwhile (a restart, pg_terminate_backend) and a SQLite connection whose
/// file has been replaced or removed (another file now at the path) are closed, and a new one opened.
/// The first statement on a connection taken from a thread's pool that fails because the connection
/// was lost is run once more on a new one; a statement inside a transaction never is.
class TSqlConnection : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseURL READ DatabaseURL WRITE SetDatabaseURL)
public:
    /// The database engine a URL names.
    enum TEngine { ekSQLite, ekPostgreSQL };
    Q_ENUM(TEngine)

    /// A connection without a URL, owned by AOwner; nothing is opened until a table needs it.
    explicit TSqlConnection(QObject* AOwner = nullptr);
    ~TSqlConnection() override; ///< closes and removes every per-thread connection

    /// The URL of the database.
    QString DatabaseURL() const { return FDatabaseURL; }
    /// EDatabaseError for an unknown scheme or parameter, or a URL that carries a password.
    /// Connections opened for the previous URL are closed.
    void SetDatabaseURL(const QString& Value);
    /// The engine DatabaseURL names.
    TEngine Engine() const { return FEngine; }
    QString SQLiteFile() const; ///< the file of a sqlite: URL; empty for PostgreSQL
    /// Whether opening a SQLite file that does not exist creates it (the default). Off, the open
    /// fails with "The database file PATH does not exist", and a file removed while the program
    /// runs is not made again empty.
    bool CreatesMissingFile() const { return FCreateMissingFile; }
    /// Sets CreatesMissingFile, for the connections opened from now on.
    void SetCreatesMissingFile(bool Value) { FCreateMissingFile = Value; }

    /// This thread's open connection; EDatabaseError with the driver's message when it fails.
    QSqlDatabase Database();
    /// Runs one statement with bound values (for schema work); EDatabaseError on failure.
    void ExecSql(const QString& Sql, const QVariantList& Params = {});
    /// Runs Work in one transaction of this thread's connection that holds a write lock before Work
    /// reads anything, so that a look-up and the writes that depend on it are one step for every
    /// writer that goes through here: on SQLite the database's write lock (BEGIN IMMEDIATE), on
    /// PostgreSQL the advisory transaction lock LockKey, which waits for every other holder of the
    /// same key. Commits when Work returns; rolls back and passes the error on when it raises. A call
    /// made inside Work joins the transaction (on PostgreSQL adding its own key). Work must not write
    /// to the same SQLite file through another connection: that write would wait for this lock.
    void RunInWriteTransaction(qint64 LockKey, const std::function<void()>& Work);
    QStringList TableNames(); ///< the tables a TSqlTable can open, by name
    /// A token of what this thread's connection sees committed in the whole database: two equal
    /// tokens mean that nothing was committed in between, by this connection or any other (SQLite:
    /// the data version and this connection's own writes; PostgreSQL: the current snapshot, which
    /// names the transactions still running, so it changes with every commit on the server). Cheap:
    /// one small statement. Empty inside a transaction, where no such token can be had.
    QByteArray ChangeStamp();
    /// Whether another connection or process committed between two tokens of ChangeStamp: exactly
    /// on SQLite (its data version counts only others' commits; true also when the connection was
    /// opened anew in between); none on PostgreSQL, whose snapshot counts this connection's own
    /// commits alike.
    std::optional<bool> CommittedElsewhere(const QByteArray& Before, const QByteArray& After) const;
    /// "Name" with embedded quotes doubled, valid on both engines. (The drivers' own escaping splits
    /// names at dots and passes names that already start with a quote unchanged.)
    QString QuoteIdentifier(const QString& Name);

    /// Reports the text of every statement this component runs (bound values are not part of it):
    /// for logging, for checking query plans and for counting the statements of an operation.
    void SetTrace(std::function<void(const QString& Sql)> Trace) { FTrace = std::move(Trace); }

private:
    friend class TSqlTable;
    friend class TReadBatch;
    struct TState;
    class TStatements;

    /// Runs Sql with Params bound and returns the executed query for reading; callers finish it
    /// before they return, so no statement stays open between calls. A statement with bound values
    /// is prepared once per thread's connection and reused while it stays among the most recently
    /// used; one without runs as it is (also schema changes, which PostgreSQL cannot prepare).
    using TQuery = std::shared_ptr<QSqlQuery>;
    TQuery Run(const QString& Sql, const QVariantList& Params = {});
    /// SQLite: the rows of recent batch statements on this thread's connection; null on PostgreSQL.
    OrvoDbSQLite::TResultCache* ResultCache();
    QSqlDatabase Database(TStatements** Statements);
    QSqlDatabase Pooled(TStatements** Statements);
    QSqlDatabase OpenForThisThread(const QString& Name, TStatements** Statements);
    /// Runs Sql once on Db; null with Error set when it fails.
    TQuery TryRun(const QSqlDatabase& Db, TStatements* Statements, const QString& Sql,
                  const QVariantList& Params, QSqlError& Error);
    /// Closes this thread's connection of this component (after it was found lost).
    void DropBroken();
    [[noreturn]] void Raise(const QSqlError& Error, const QSqlDatabase& Db) const;
    bool Execute(QSqlQuery& Query, const QString& Sql, const QVariantList& Params, bool Prepare);

    QString FDatabaseURL;
    TEngine FEngine = ekSQLite;
    bool FCreateMissingFile = true;
    QString FConnectionPrefix;
    std::shared_ptr<TState> FState;
    std::function<void(const QString&)> FTrace;
};

/// The physical connections of one thread, shared by every TSqlConnection used there. Where a pool
/// is installed, a component takes a connection when a request of the thread first needs one and
/// gives it back when that request ends (TRequest), so a thread serving many users holds as many
/// connections as it has requests under way, not one per component; a connection that an open
/// transaction holds stays with its component until the transaction ends. Connections left idle
/// for IdleTimeout are closed. A thread without a pool, and work outside a request, keep one
/// connection per component and thread.
class TSqlConnectionPool {
public:
    /// Creates this thread's pool (replacing the settings of one already there). Milliseconds.
    static void Install(int IdleTimeoutMs);
    /// Closes this thread's pooled connections and removes the pool. Call before the thread ends.
    static void Uninstall();
    /// Whether this thread has a pool.
    static bool Installed();
    /// Open physical connections of this thread's pool: leased, kept by a transaction, idle.
    static int OpenConnections();
    /// The pool's connections that no request and no transaction holds.
    static int IdleConnections();
    /// Closes the connections idle for the time-out now (a timer also does it on its own).
    static void CloseIdle();

    /// One request of the thread: the connections taken inside go back when it ends (on a thread
    /// without a pool it only marks its connections for the check before their next use). Requests may
    /// nest (a request that waits lets another run on the same thread); a nested one takes
    /// connections of its own, even through the same component.
    class TRequest {
    public:
        TRequest();
        ~TRequest();
        TRequest(const TRequest&) = delete;
        TRequest& operator=(const TRequest&) = delete;
    };

    /// For a scheduler that interleaves requests on one thread (one waits while another runs): takes
    /// the thread's open requests, with the connections they hold, out of the way (null when there
    /// are none), and puts such a set back when its request runs again. Connections held so stay
    /// the held request's own and are counted among the open ones.
    static std::shared_ptr<void> SuspendRequests();
    /// Puts back a set of requests that SuspendRequests took.
    static void ResumeRequests(std::shared_ptr<void> Requests);
};

/// What a thread does while a statement waits for a SQLite lock that another connection holds.
/// Without a hook the thread sleeps between attempts. With one, the hook is called with the time to
/// wait (milliseconds) and returns whether it waited (false: it cannot wait that way here, so the
/// thread sleeps): a web server's session thread serves other sessions meanwhile. The time-out of the
/// wait as a whole stays SQLiteBusyTimeout() either way.
using TSqlWaitHook = std::function<bool(int Milliseconds)>;
void SetSqlWaitHook(TSqlWaitHook Hook); ///< for the calling thread; empty removes it

/// How long a SQLite statement waits for a lock that another connection holds before it fails with
/// a busy error (TSqlFailure::sfBusy): 10 s unless set. Process-wide; milliseconds.
void SetSQLiteBusyTimeout(int Milliseconds);
int SQLiteBusyTimeout();
