#include "DbTestHelpers.h"

#include "db/SqlConnection.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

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
