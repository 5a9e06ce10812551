#include "DbTestHelpers.h"

#include "db/SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

namespace {

// This thread's pool for the length of a test.
struct TPoolScope {
    explicit TPoolScope(int IdleTimeoutMs = 60000) { TSqlConnectionPool::Install(IdleTimeoutMs); }
    ~TPoolScope() { TSqlConnectionPool::Uninstall(); }
};

qint64 Scalar(TSqlConnection& C, const QString& Sql) {
    QSqlQuery Q(C.Database());
    if (!Q.exec(Sql) || !Q.next()) return -1;
    return Q.value(0).toLongLong();
}

// The condition and message of the ESqlError that Action raises.
struct TRaised {
    TSqlFailure Failure = TSqlFailure::sfOther;
    std::string Message = "(no error)";
};
TRaised RaisedBy(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ESqlError& E) {
        return {E.Failure(), Str(E.Message())};
    } catch (const EDatabaseError& E) {
        return {TSqlFailure::sfOther, "not an ESqlError: " + Str(E.Message())};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// PostgreSQL: a session the server ended while the connection was idle

class PostgreSQLLostConnection : public testing::Test {
protected:
    void SetUp() override {
        ORVO_REQUIRE_BACKEND(TBackend::PostgreSQL);
        Db = std::make_unique<TTestDatabase>(TBackend::PostgreSQL);
        Db->Connection()->ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)"));
        C.SetDatabaseURL(Db->DatabaseURL());
    }
    // Ends the server session of C's connection on this thread, as an administrator's
    // pg_terminate_backend or a restart does (57P01), and waits until it has gone.
    void TerminateSession() {
        const qint64 Pid = Scalar(C, QStringLiteral("SELECT pg_backend_pid()"));
        ASSERT_GT(Pid, 0);
        EXPECT_EQ(Scalar(*Db->Connection(),
                         QStringLiteral("SELECT CAST(pg_terminate_backend(%1, 30000) AS INTEGER)").arg(Pid)),
                  1);
    }
    qint64 Rows() { return Scalar(*Db->Connection(), QStringLiteral("SELECT COUNT(*) FROM t")); }

    std::unique_ptr<TTestDatabase> Db;
    TSqlConnection C;
};

// Between two requests (and between two statements of a thread without a pool) the session ends:
// the next statement runs on a new connection.
TEST_F(PostgreSQLLostConnection, TheNextUseOpensANewConnection) {
    for (const bool Pooled : {true, false}) {
        SCOPED_TRACE(Pooled ? "pooled" : "one connection per thread");
        std::unique_ptr<TPoolScope> Pool(Pooled ? new TPoolScope : nullptr);
        {
            const TSqlConnectionPool::TRequest Request;
            C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {1});
            TerminateSession();
        }
        const TSqlConnectionPool::TRequest Request;
        EXPECT_EQ(DatabaseErrorOf([&] { C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {2}); }),
                  "(no error)");
        EXPECT_EQ(DatabaseErrorOf([&] { C.ExecSql(QStringLiteral("SELECT a FROM t WHERE a = ?"), {2}); }),
                  "(no error)");
    }
    EXPECT_EQ(Rows(), 4);
}

// The session ends after the connection was taken and checked, before its first statement: that
// statement is run once more on a new connection.
TEST_F(PostgreSQLLostConnection, TheFirstStatementOfARequestIsRetriedOnce) {
    const TPoolScope Pool;
    {
        const TSqlConnectionPool::TRequest Request;
        C.ExecSql(QStringLiteral("SELECT a FROM t WHERE a = ?"), {0});
    }
    const TSqlConnectionPool::TRequest Request;
    C.Database(); // taken from the pool, found alive
    TerminateSession();
    int Traced = 0;
    C.SetTrace([&](const QString&) { ++Traced; });
    EXPECT_EQ(DatabaseErrorOf([&] { C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {3}); }),
              "(no error)");
    C.SetTrace({});
    EXPECT_EQ(Traced, 2);
    EXPECT_EQ(Rows(), 1);
}

// A transaction that did work on the lost connection is not run again elsewhere: the caller hears
// of the lost connection, the work is gone, and the next request works again.
TEST_F(PostgreSQLLostConnection, ATransactionThatDidWorkIsNotRetried) {
    const TPoolScope Pool;
    {
        const TSqlConnectionPool::TRequest Request;
        const TRaised Raised = RaisedBy([&] {
            C.RunInWriteTransaction(1, [&] {
                C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {4});
                TerminateSession();
                C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {5});
            });
        });
        EXPECT_EQ(Raised.Failure, TSqlFailure::sfConnectionLost) << Raised.Message;
        EXPECT_NE(Raised.Message.find("Try again when the server is back."), std::string::npos)
            << Raised.Message;
        EXPECT_EQ(Raised.Message.find("QPSQL"), std::string::npos) << Raised.Message;
    }
    EXPECT_EQ(Rows(), 0);
    const TSqlConnectionPool::TRequest Request;
    EXPECT_EQ(DatabaseErrorOf([&] {
                  C.RunInWriteTransaction(
                      1, [&] { C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {6}); });
              }),
              "(no error)");
    EXPECT_EQ(Rows(), 1);
}

// The server's notices are no output of the program's ("relation ... already exists, skipping").
TEST_F(PostgreSQLLostConnection, NoticesAreNotPrinted) {
    static QStringList Printed;
    Printed.clear();
    const QtMessageHandler Before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& M) { Printed << M; });
    TSqlConnection Fresh;
    Fresh.SetDatabaseURL(Db->DatabaseURL());
    Fresh.ExecSql(QStringLiteral("CREATE TABLE IF NOT EXISTS t (a INTEGER)"));
    Fresh.ExecSql(QStringLiteral("CREATE INDEX IF NOT EXISTS t_a ON t (a)"));
    Fresh.ExecSql(QStringLiteral("CREATE INDEX IF NOT EXISTS t_a ON t (a)"));
    qInstallMessageHandler(Before);
    EXPECT_EQ(Printed, QStringList());
}

// ---------------------------------------------------------------------------------------------
// SQLite: another file moved over the database

class SQLiteReplacedFile : public testing::Test {
protected:
    void SetUp() override {
        Path = Dir.filePath(QStringLiteral("app.db"));
        Make(Path, 1);
        C.SetDatabaseURL(QStringLiteral("sqlite:") + Path);
    }
    // A WAL database whose table t holds the rows 1..N.
    static void Make(const QString& File, int N) {
        TSqlConnection Maker;
        Maker.SetDatabaseURL(QStringLiteral("sqlite:") + File);
        Maker.ExecSql(QStringLiteral("PRAGMA journal_mode=WAL"));
        Maker.ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)"));
        Maker.ExecSql(QStringLiteral("CREATE INDEX t_b ON t (b)"));
        for (int I = 1; I <= N; ++I)
            Maker.ExecSql(QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)"), {I, QString::number(I)});
    }
    // What a fresh connection finds in the file.
    std::string Check() {
        TSqlConnection Fresh;
        Fresh.SetDatabaseURL(QStringLiteral("sqlite:") + Path);
        QSqlQuery Q(Fresh.Database());
        Q.exec(QStringLiteral("PRAGMA integrity_check"));
        QStringList Lines;
        while (Q.next())
            Lines << Q.value(0).toString();
        return Str(Lines.join(QLatin1Char(' ')));
    }

    QTemporaryDir Dir;
    QString Path;
    TSqlConnection C;
};

// An operator moves a new database over the file between two requests: the next request reads the
// new file, writes to it, and the file stays whole.
TEST_F(SQLiteReplacedFile, TheNextUseReadsTheNewFile) {
    for (const bool Pooled : {true, false}) {
        SCOPED_TRACE(Pooled ? "pooled" : "one connection per thread");
        std::unique_ptr<TPoolScope> Pool(Pooled ? new TPoolScope : nullptr);
        const QString New = Dir.filePath(QStringLiteral("new.db"));
        {
            const TSqlConnectionPool::TRequest Request;
            C.ExecSql(QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)"), {1000, QStringLiteral("old")});
        }
        Make(New, 50); // outside a request: closed when made, as a copy made elsewhere would be
        ASSERT_EQ(::rename(QFile::encodeName(New).constData(), QFile::encodeName(Path).constData()), 0);
        {
            const TSqlConnectionPool::TRequest Request;
            EXPECT_EQ(Scalar(C, QStringLiteral("SELECT COUNT(*) FROM t")), 50);
            for (int I = 51; I <= 300; ++I)
                C.ExecSql(QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)"), {I, QString::number(I)});
        }
        EXPECT_EQ(Check(), "ok");
        const TSqlConnectionPool::TRequest Request;
        EXPECT_EQ(Scalar(C, QStringLiteral("SELECT COUNT(*) FROM t")), 300);
    }
}

// A file removed under the program is not made again empty when the connection may not create it.
TEST_F(SQLiteReplacedFile, AConnectionThatMayNotCreateRefusesAMissingFile) {
    TSqlConnection NoCreate;
    NoCreate.SetCreatesMissingFile(false);
    NoCreate.SetDatabaseURL(QStringLiteral("sqlite:") + Path);
    EXPECT_EQ(Scalar(NoCreate, QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    const QString Odd = Dir.filePath(QStringLiteral("a?b#c%d.db"));
    Make(Odd, 2);
    NoCreate.SetDatabaseURL(QStringLiteral("sqlite:") + Odd);
    EXPECT_EQ(Scalar(NoCreate, QStringLiteral("SELECT COUNT(*) FROM t")), 2);

    NoCreate.SetDatabaseURL(QStringLiteral("sqlite:") + Path);
    NoCreate.ExecSql(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(QFile::remove(Path));
    const TSqlConnectionPool::TRequest Next; // the next request checks the connection
    const std::string Error = DatabaseErrorOf([&] { NoCreate.ExecSql(QStringLiteral("SELECT 1")); });
    EXPECT_EQ(Error, "The database file " + Str(Path) + " does not exist");
    EXPECT_FALSE(QFile::exists(Path));
    NoCreate.SetDatabaseURL(QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("missing/x.db")));
    EXPECT_NE(DatabaseErrorOf([&] { NoCreate.ExecSql(QStringLiteral("SELECT 1")); }).find("does not exist"),
              std::string::npos);
    EXPECT_FALSE(QDir(Dir.filePath(QStringLiteral("missing"))).exists());
}

// ---------------------------------------------------------------------------------------------
// The messages users read

// The database's text without Qt Sql's words, and for the conditions one can act on, what to do.
TEST(SqlErrorMessages, SayWhatHappenedAndWhatToDo) {
    QTemporaryDir Dir;
    TSqlConnection C;
    C.SetDatabaseURL(QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("m.db")));
    C.ExecSql(QStringLiteral("CREATE TABLE t (a TEXT)"));
    const struct {
        const char* Case;
        std::function<void()> Action;
        TSqlFailure Failure;
        const char* Message;
    } Cases[] = {
        {"syntax", [&] { C.ExecSql(QStringLiteral("SELEC 1")); }, TSqlFailure::sfOther,
         "near \"SELEC\": syntax error"},
        {"full disk",
         [&] {
             C.ExecSql(QStringLiteral("PRAGMA max_page_count = 2"));
             C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {QString(20000, QLatin1Char('x'))});
         },
         TSqlFailure::sfDiskFull,
         "database or disk is full: the disk that holds the database is full. Free space on it, then try "
         "again."},
        {"read-only",
         [&] {
             C.ExecSql(QStringLiteral("PRAGMA query_only = 1"));
             C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("x")});
         },
         TSqlFailure::sfReadOnly,
         "attempt to write a readonly database: the database file, its folder or its file system takes "
         "no writes (a database in WAL mode writes beside its file even to be read). Give the program "
         "write access there, or set journal_mode=DELETE before the file goes onto read-only media."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Case);
        const TRaised Raised = RaisedBy(Case.Action);
        EXPECT_EQ(Raised.Failure, Case.Failure);
        EXPECT_EQ(Raised.Message, Case.Message);
    }
}

TEST(SqlErrorMessages, PostgreSQLTextsLoseQtsWordsAndTheStatementPointer) {
    ORVO_REQUIRE_BACKEND(TBackend::PostgreSQL);
    TTestDatabase Db(TBackend::PostgreSQL);
    TSqlConnection* C = Db.Connection();
    const TRaised Raised =
        RaisedBy([&] { C->ExecSql(QStringLiteral("SELECT a FROM nosuch WHERE a = ?"), {1}); });
    EXPECT_EQ(Raised.Failure, TSqlFailure::sfOther);
    EXPECT_EQ(Raised.Message, "relation \"nosuch\" does not exist");
    TSqlConnection Away;
    Away.SetDatabaseURL(QStringLiteral("postgresql://postgres@127.0.0.1:1/postgres"));
    const TRaised Refused = RaisedBy([&] { Away.ExecSql(QStringLiteral("SELECT 1")); });
    EXPECT_EQ(Refused.Failure, TSqlFailure::sfConnectionLost) << Refused.Message;
    EXPECT_EQ(Refused.Message.find("QPSQL"), std::string::npos) << Refused.Message;
}

} // namespace
