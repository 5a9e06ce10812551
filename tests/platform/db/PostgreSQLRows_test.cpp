#include "DbTestHelpers.h"

#include "db/PostgreSQLRows.h"
#include "db/SQLiteRows.h"
#include "db/SqlConnection.h"

#include <QSqlQuery>

#include <memory>

namespace {

// Every cell of a table of awkward values, read through libpq on the driver's result and through Qt
// Sql: the columns the reader claims read alike, and the others it leaves to Qt Sql.
TEST(PostgreSQLRows, ReadTheCellsItTakesAsQtSqlReadsThem) {
    ORVO_REQUIRE_BACKEND(TBackend::PostgreSQL);
    TTestDatabase Db(TBackend::PostgreSQL);
    TSqlConnection* C = Db.Connection();
    C->ExecSql(QStringLiteral("CREATE TABLE r (id INTEGER, s SMALLINT, i INTEGER, b BIGINT, t TEXT, "
                              "v VARCHAR(20), c CHAR(4), n NUMERIC, f BOOLEAN)"));
    C->ExecSql(QStringLiteral("INSERT INTO r VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                              "(2, -32768, -2147483648, -9223372036854775808, '', '', '', 1.5, true), "
                              "(3, 32767, 2147483647, 9223372036854775807, 'Grüße ünd €', '😀 x', 'ab', "
                              "0, false), (4, 0, -1, 42, 'plain', ' lead', 'é', -2, NULL)"));
    const int Integers[] = {1, 2, 3}, Texts[] = {4, 5, 6}, Others[] = {7, 8};
    // Prepared, with a value bound, and not forward-only, as the data layer runs its look-ups.
    auto Run = [&](const QString& Sql) {
        auto Query = std::make_unique<QSqlQuery>(C->Database());
        EXPECT_TRUE(Query->prepare(Sql));
        Query->bindValue(0, 0);
        EXPECT_TRUE(Query->exec());
        return Query;
    };
    const auto Query =
        Run(QStringLiteral("SELECT id, s, i, b, t, v, c, n, f FROM r WHERE id > ? ORDER BY id"));
    const OrvoDbPostgreSQL::TResultRows Rows(*Query);
    ASSERT_TRUE(Rows.Valid());
    ASSERT_EQ(Rows.Count(), 4);
    for (const int Column : Integers)
        EXPECT_TRUE(Rows.IntegerColumn(Column) && !Rows.TextColumn(Column)) << Column;
    for (const int Column : Texts)
        EXPECT_TRUE(Rows.TextColumn(Column) && !Rows.IntegerColumn(Column)) << Column;
    for (const int Column : Others)
        EXPECT_FALSE(Rows.TextColumn(Column) || Rows.IntegerColumn(Column)) << Column;
    for (int Row = 0; Query->next(); ++Row) {
        SCOPED_TRACE(Row);
        for (const int Column : Integers) {
            EXPECT_EQ(Rows.IsNull(Row, Column), Query->value(Column).isNull()) << Column;
            if (!Rows.IsNull(Row, Column)) {
                EXPECT_EQ(Rows.Integer(Row, Column), Query->value(Column).toLongLong()) << Column;
            }
        }
        for (const int Column : Texts) {
            EXPECT_EQ(Rows.IsNull(Row, Column), Query->value(Column).isNull()) << Column;
            if (!Rows.IsNull(Row, Column)) {
                EXPECT_EQ(Rows.Text(Row, Column), Query->value(Column).toString()) << Column;
            }
        }
    }
    Query->finish();

    OrvoDbSQLite::SetDirectReads(false);
    const auto Again = Run(QStringLiteral("SELECT id FROM r WHERE id > ?"));
    EXPECT_FALSE(OrvoDbPostgreSQL::TResultRows(*Again).Valid()) << "reads through Qt Sql when told to";
    OrvoDbSQLite::SetDirectReads(true);
}

} // namespace
