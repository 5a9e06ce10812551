#include "DbTestHelpers.h"

#include "db/SqlConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

namespace {

const char* const SPassword =
    "Passwords are not accepted in database URLs; use PGPASSWORD or the password file";

TEST(SqlConnection, DatabaseURLs) {
    const struct {
        const char* URL;
        const char* Error; // nullptr: accepted
        TSqlConnection::TEngine Engine;
    } Cases[] = {
        {"sqlite:/tmp/orvo.db", nullptr, TSqlConnection::ekSQLite},
        {"sqlite:relative.db", nullptr, TSqlConnection::ekSQLite},
        {"postgresql://app@127.0.0.1:5432/sales", nullptr, TSqlConnection::ekPostgreSQL},
        {"postgres://app@db.example/sales?schema=orvo&sslmode=require", nullptr,
         TSqlConnection::ekPostgreSQL},
        {"postgresql://app:secret@127.0.0.1:5432/sales", SPassword, {}},
        {"postgresql://app:@127.0.0.1/sales", SPassword, {}},
        {"postgresql://app@127.0.0.1/sales?password=secret",
         "Unknown database URL parameter \"password\"",
         {}},
        {"sqlite:", "The database URL names no SQLite file", {}},
        {"mysql://app:secret@127.0.0.1/sales",
         "Unknown database URL scheme; use sqlite:PATH or postgresql://user@host:port/dbname",
         {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.URL);
        TSqlConnection C;
        C.SetDatabaseURL(QStringLiteral("sqlite:/tmp/before.db"));
        const std::string Error = DatabaseErrorOf([&] { C.SetDatabaseURL(QString::fromLatin1(Case.URL)); });
        if (Case.Error) {
            EXPECT_EQ(Error, Case.Error);
            EXPECT_EQ(Str(C.DatabaseURL()), "sqlite:/tmp/before.db"); // a refused URL changes nothing
        } else {
            EXPECT_EQ(Error, "(no error)");
            EXPECT_EQ(C.Engine(), Case.Engine);
        }
    }
}

TEST(SqlConnection, StatementErrorsCarryTheDriversText) {
    QTemporaryDir Dir;
    TSqlConnection C;
    C.SetDatabaseURL(QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("a.db")));
    const std::string Error = DatabaseErrorOf([&] { C.ExecSql(QStringLiteral("SELEC 1")); });
    EXPECT_NE(Error.find("syntax error"), std::string::npos) << Error;
    C.ExecSql(QStringLiteral("CREATE TABLE t (a TEXT)"));
    C.ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("x'); DROP TABLE t; --")});
    EXPECT_EQ(C.TableNames(), QStringList{QStringLiteral("t")});
}

TEST(SqlConnection, EachThreadHasItsOwnConnectionUntilItFinishes) {
    QTemporaryDir Dir;
    const QStringList Before = QSqlDatabase::connectionNames();
    {
        TSqlConnection C;
        C.SetDatabaseURL(QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("t.db")));
        C.ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)"));
        const QString Main = C.Database().connectionName();
        QString Worker;
        std::string WorkerError;
        QThread* Thread = QThread::create([&] {
            try {
                Worker = C.Database().connectionName();
                C.ExecSql(QStringLiteral("INSERT INTO t VALUES (1)"));
            } catch (const EDatabaseError& E) {
                WorkerError = Str(E.Message());
            }
        });
        Thread->start();
        ASSERT_TRUE(Thread->wait(30000));
        delete Thread;
        EXPECT_EQ(WorkerError, "");
        EXPECT_FALSE(Worker.isEmpty());
        EXPECT_NE(Worker, Main);
        // The finished thread's connection is gone; this thread's stays.
        EXPECT_FALSE(QSqlDatabase::connectionNames().contains(Worker));
        EXPECT_TRUE(QSqlDatabase::connectionNames().contains(Main));
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), Before);
}

} // namespace

namespace {

// The statements this session of PostgreSQL holds prepared whose text contains Text.
int PreparedOnServer(TSqlConnection* C, const QString& Text) {
    QSqlQuery Q(C->Database());
    Q.exec(QStringLiteral("SELECT statement FROM pg_prepared_statements"));
    int N = 0;
    while (Q.next())
        N += Q.value(0).toString().contains(Text) ? 1 : 0;
    return N;
}

// A statement with bound values is prepared once per connection and reused; it still runs after a
// schema change alters its result, and the statements kept stay bounded.
TEST(SqlConnectionStatements, ArePreparedOnceAndReusedOnPostgreSQL) {
    ORVO_REQUIRE_BACKEND(TBackend::PostgreSQL);
    TTestDatabase Db(TBackend::PostgreSQL);
    TSqlConnection* C = Db.Connection();
    C->ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    C->ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {1});
    for (int I = 0; I < 20; ++I)
        C->ExecSql(QStringLiteral("SELECT a FROM t WHERE a = ?"), {I});
    EXPECT_EQ(PreparedOnServer(C, QStringLiteral("SELECT a FROM t WHERE a = $1")), 1);

    C->ExecSql(QStringLiteral("ALTER TABLE t ALTER COLUMN a TYPE BIGINT"));
    EXPECT_EQ(DatabaseErrorOf([&] { C->ExecSql(QStringLiteral("SELECT a FROM t WHERE a = ?"), {1}); }),
              "(no error)");

    for (int I = 0; I < 300; ++I)
        C->ExecSql(QStringLiteral("SELECT a + %1 FROM t WHERE a = ?").arg(I), {1});
    EXPECT_LE(PreparedOnServer(C, QStringLiteral("FROM t WHERE a = $1")), 130);
}

} // namespace

namespace {

// This thread's pool for the length of a test.
struct TPoolScope {
    explicit TPoolScope(int IdleTimeoutMs) { TSqlConnectionPool::Install(IdleTimeoutMs); }
    ~TPoolScope() { TSqlConnectionPool::Uninstall(); }
};

// Qt Sql connections of this process that the pool opened.
int PooledOnQt() {
    int N = 0;
    for (const QString& Name : QSqlDatabase::connectionNames())
        N += Name.startsWith(QLatin1String("orvo-pool-")) ? 1 : 0;
    return N;
}

qint64 CountOf(TSqlConnection& C, int Value) {
    QSqlQuery Q(C.Database());
    Q.prepare(QStringLiteral("SELECT COUNT(*) FROM t WHERE a = ?"));
    Q.addBindValue(Value);
    if (!Q.exec() || !Q.next()) return -1;
    return Q.value(0).toLongLong();
}

class SqlConnectionPool : public TBackendTest {
protected:
    void SetUp() override {
        TBackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Db->Connection()->ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    }
    std::unique_ptr<TSqlConnection> Component() {
        auto C = std::make_unique<TSqlConnection>();
        C->SetDatabaseURL(Db->DatabaseURL());
        return C;
    }
};

// Many components on one thread hold a connection only while a request uses it; a nested request
// takes connections of its own; idle ones close after the time-out.
TEST_P(SqlConnectionPool, RequestsShareTheThreadsConnections) {
    const TPoolScope Pool(150);
    std::vector<std::unique_ptr<TSqlConnection>> Sessions;
    for (int I = 0; I < 20; ++I)
        Sessions.push_back(Component());
    for (int Round = 0; Round < 2; ++Round)
        for (auto& C : Sessions) {
            const TSqlConnectionPool::TRequest Request;
            C->ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {1});
        }
    EXPECT_EQ(CountOf(*Db->Connection(), 1), 40);
    EXPECT_EQ(TSqlConnectionPool::OpenConnections(), 1);
    EXPECT_EQ(PooledOnQt(), 1);
    {
        const TSqlConnectionPool::TRequest Outer;
        const QString OuterName = Sessions[0]->Database().connectionName();
        {
            const TSqlConnectionPool::TRequest Nested;
            EXPECT_NE(Sessions[0]->Database().connectionName(), OuterName);
            EXPECT_EQ(CountOf(*Sessions[1], 1), 40);
            EXPECT_EQ(TSqlConnectionPool::OpenConnections(), 3);
        }
        EXPECT_EQ(Sessions[0]->Database().connectionName(), OuterName);
    }
    EXPECT_EQ(TSqlConnectionPool::IdleConnections(), 3);
    QElapsedTimer Waited;
    Waited.start();
    while (TSqlConnectionPool::OpenConnections() > 0 && Waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(TSqlConnectionPool::OpenConnections(), 0);
    EXPECT_EQ(PooledOnQt(), 0);
}

// A transaction open at the end of a request keeps its connection for the next request of the same
// component, unseen by others until it commits; a component gone with one open is rolled back, so
// its lock holds up no one.
TEST_P(SqlConnectionPool, ATransactionOutlivesTheRequest) {
    const TPoolScope Pool(60000);
    auto A = Component(), B = Component();
    {
        const TSqlConnectionPool::TRequest Request;
        A->ExecSql(QStringLiteral("BEGIN"));
        A->ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {5});
    }
    {
        const TSqlConnectionPool::TRequest Request;
        EXPECT_EQ(CountOf(*B, 5), 0);
        EXPECT_EQ(CountOf(*A, 5), 1); // its own uncommitted row
    }
    EXPECT_EQ(TSqlConnectionPool::OpenConnections(), 2);
    {
        const TSqlConnectionPool::TRequest Request;
        EXPECT_EQ(DatabaseErrorOf([&] { A->ExecSql(QStringLiteral("COMMIT")); }), "(no error)");
    }
    {
        const TSqlConnectionPool::TRequest Request;
        EXPECT_EQ(CountOf(*B, 5), 1);
    }
    {
        const TSqlConnectionPool::TRequest Request;
        auto Gone = Component();
        Gone->RunInWriteTransaction(1, [] {}); // the component's own path works inside a request
        Gone->ExecSql(QStringLiteral("BEGIN"));
        Gone->ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {7});
    }
    const TSqlConnectionPool::TRequest Request;
    EXPECT_EQ(DatabaseErrorOf([&] { B->ExecSql(QStringLiteral("INSERT INTO t VALUES (?)"), {8}); }),
              "(no error)");
    EXPECT_EQ(CountOf(*B, 7), 0);
    EXPECT_EQ(CountOf(*B, 8), 1);
}

INSTANTIATE_TEST_SUITE_P(SqlEngines, SqlConnectionPool,
                         testing::Values(TBackend::SQLite, TBackend::PostgreSQL), BackendName);

// A statement that meets a lock held by another connection waits in the thread's hook, and fails
// with SQLite's own error once the time-out has passed.
TEST(SqlConnectionBusy, ALockedDatabaseIsWaitedOutInTheThreadsHook) {
    QTemporaryDir Dir;
    const QString Url = QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("busy.db"));
    TSqlConnection Holder, Waiter;
    Holder.SetDatabaseURL(Url);
    Waiter.SetDatabaseURL(Url);
    Holder.ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    Waiter.ExecSql(QStringLiteral("SELECT COUNT(*) FROM t"));
    int Calls = 0;
    SetSqlWaitHook([&](int Ms) {
        EXPECT_GT(Ms, 0);
        if (++Calls == 3) Holder.ExecSql(QStringLiteral("COMMIT")); // what another session would do
        return true;
    });
    Holder.ExecSql(QStringLiteral("BEGIN EXCLUSIVE"));
    EXPECT_EQ(DatabaseErrorOf([&] { Waiter.ExecSql(QStringLiteral("INSERT INTO t VALUES (1)")); }),
              "(no error)");
    EXPECT_EQ(Calls, 3);

    Calls = 0;
    SetSqlWaitHook([&](int) { return ++Calls > 0; });
    Holder.ExecSql(QStringLiteral("BEGIN EXCLUSIVE"));
    QElapsedTimer Waited;
    Waited.start();
    const std::string Error =
        DatabaseErrorOf([&] { Waiter.ExecSql(QStringLiteral("INSERT INTO t VALUES (2)")); });
    SetSqlWaitHook({});
    Holder.ExecSql(QStringLiteral("ROLLBACK"));
    EXPECT_NE(Error.find("database is locked"), std::string::npos) << Error;
    EXPECT_GE(Waited.elapsed(), 9000);
    EXPECT_GT(Calls, 100);
}

} // namespace
