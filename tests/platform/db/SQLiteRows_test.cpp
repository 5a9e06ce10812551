#include "DbTestHelpers.h"

#include "db/FieldValue.h"
#include "db/ReadBatch.h"
#include "db/SQLiteRows.h"
#include "db/SqlConnection.h"
#include "db/SqlTable.h"

#include <QTemporaryDir>

#include <cstring>
#include <limits>

namespace {

// The cells of every column of an awkward table, read through SQLite's C API and through Qt Sql.
class SQLiteRowsTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Connection.SetDatabaseURL(QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("rows.db")));
        Connection.ExecSql(QStringLiteral("PRAGMA encoding = '%1'").arg(QLatin1String(GetParam())));
    }
    void TearDown() override { OrvoDbSQLite::SetDirectReads(true); }

    TSqlTable* Table(const QString& Name) {
        auto* T = new TSqlTable(&Owner);
        T->SetConnection(&Connection);
        T->SetTableName(Name);
        T->Open();
        return T;
    }

    QTemporaryDir Dir;
    QObject Owner;
    TSqlConnection Connection;
};

// Every column type the tables know, and one without a declared type.
const char* const SColumns[] = {"T TEXT",  "I INTEGER",   "B BOOLEAN", "R REAL",    "D DATE",
                                "TM TIME", "DT DATETIME", "BL BLOB",   "N NUMERIC", "U"};

// Each value goes into every column, where the column's affinity converts it or keeps it as it is.
const char* const SValues[] = {"NULL",
                               "''",
                               "' '",
                               "'plain'",
                               "'Grüße ünd €'",
                               "'😀 x'",
                               "CAST(X'C328' AS TEXT)",     // not UTF-8
                               "CAST(X'C080' AS TEXT)",     // an overlong form
                               "CAST(X'EDA080' AS TEXT)",   // a surrogate
                               "CAST(X'F4908080' AS TEXT)", // past the last code point
                               "CAST(X'610062' AS TEXT)",   // an embedded NUL
                               "0",
                               "1",
                               "-1",
                               "2147483648",
                               "9223372036854775807",
                               "-9223372036854775808",
                               "'9223372036854775808'",
                               "1.5",
                               "-0.0",
                               "0.1",
                               "3.0",
                               "1e308",
                               "-1e-300",
                               "X''",
                               "X'00FF'",
                               "X'C3A9'",
                               "' 42 '",
                               "'42'",
                               "'1.5'",
                               "'1e5'",
                               "'true'",
                               "'T'",
                               "'No'",
                               "'2024-02-29'",
                               "'2024-02-29 12:34:56'",
                               "'2024-02-29T12:34:56.789'",
                               "'12:34:56'",
                               "'not a date'"};

// The same stored value: both null, or of one type and equal (numbers to the bit, texts also in
// being null or empty).
testing::AssertionResult Same(const QVariant& A, const QVariant& B) {
    const auto Describe = [](const QVariant& V) {
        return std::string(V.typeName() ? V.typeName() : "null") + " '" + Str(V.toString()) + "'";
    };
    const bool NullA = OrvoDbValue::IsNull(A), NullB = OrvoDbValue::IsNull(B);
    bool Equal = NullA == NullB;
    if (Equal && !NullA) {
        Equal = A.metaType() == B.metaType();
        if (Equal && A.metaType().id() == QMetaType::Double) {
            const double X = A.toDouble(), Y = B.toDouble();
            Equal = std::memcmp(&X, &Y, sizeof X) == 0;
        } else if (Equal && A.metaType().id() == QMetaType::QString) {
            Equal = A.toString() == B.toString() && A.toString().isNull() == B.toString().isNull();
        } else if (Equal) {
            Equal = A == B;
        }
    }
    if (Equal) return testing::AssertionSuccess();
    return testing::AssertionFailure() << Describe(A) << " against " << Describe(B);
}

using TCells = QList<QVariantList>; // rows of the key and every field

// The whole table by a scan, then each row by Locate and by a read batch.
TCells ReadAll(TSqlTable* T) {
    TCells Cells;
    const QList<TField*> Fields = T->Fields();
    for (T->First(); !T->Eof(); T->Next()) {
        QVariantList Row;
        for (const TField* F : Fields)
            Row.append(F->Value());
        Cells.append(Row);
    }
    QVariantList Keys;
    for (const QVariantList& Row : TCells(Cells))
        Keys.append(Row.first());
    for (const QVariant& Key : Keys) {
        EXPECT_TRUE(T->Locate(QStringLiteral("ID"), Key));
        QVariantList Row;
        for (const TField* F : Fields)
            Row.append(F->Value());
        Cells.append(Row);
    }
    TReadBatch Batch;
    const int All = Batch.AddMatch(T, QStringLiteral("ID"), Keys, {});
    Batch.Run();
    for (qsizetype R = 0; R < Batch.RowCount(All); ++R) {
        QVariantList Row;
        for (const TField* F : Fields)
            Row.append(Batch.Value(All, R, F));
        Cells.append(Row);
    }
    return Cells;
}

TEST_P(SQLiteRowsTest, EveryValueReadsAsQtSqlReadsIt) {
    QStringList Columns;
    for (const char* C : SColumns)
        Columns.append(QLatin1String(C));
    Connection.ExecSql(QStringLiteral("CREATE TABLE Awkward (ID INTEGER PRIMARY KEY, %1)")
                           .arg(Columns.join(QLatin1String(", "))));
    for (const char* Value : SValues) {
        QStringList Cells;
        for (qsizetype I = 0; I < Columns.size(); ++I)
            Cells.append(QString::fromUtf8(Value));
        Connection.ExecSql(
            QStringLiteral("INSERT INTO Awkward VALUES (NULL, %1)").arg(Cells.join(QLatin1String(", "))));
    }
    TSqlTable* T = Table(QStringLiteral("Awkward"));
    const TCells Direct = ReadAll(T);
    OrvoDbSQLite::SetDirectReads(false);
    const TCells ThroughQt = ReadAll(T);
    OrvoDbSQLite::SetDirectReads(true);

    const qsizetype Rows = std::size(SValues);
    ASSERT_EQ(Direct.size(), 3 * Rows);
    ASSERT_EQ(ThroughQt.size(), 3 * Rows);
    const QStringList Names = T->FieldNames();
    for (qsizetype R = 0; R < Direct.size(); ++R)
        for (qsizetype F = 0; F < Names.size(); ++F)
            EXPECT_TRUE(Same(Direct[R][F], ThroughQt[R][F]))
                << SValues[R % Rows] << " in " << Str(Names[F]) << " (read " << R / Rows << ")";

    // A whole-table read of texts gives what the fields of the scan read, on both paths.
    for (const bool DirectReads : {true, false}) {
        OrvoDbSQLite::SetDirectReads(DirectReads);
        qsizetype R = 0;
        T->ForEachRowText(Names, [&](const QStringView* Texts) {
            for (qsizetype F = 0; F < Names.size(); ++F)
                EXPECT_EQ(Str(Texts[F].toString()), Str(OrvoDbValue::Text(Direct[R][F])))
                    << SValues[R] << " in " << Str(Names[F]) << (DirectReads ? "" : " through Qt Sql");
            ++R;
        });
        EXPECT_EQ(R, Rows);
    }
    OrvoDbSQLite::SetDirectReads(true);

    // And what they are: the values that need care come through whole.
    const auto Cell = [&](const char* Value, const char* Field) {
        const qsizetype R =
            std::find(std::begin(SValues), std::end(SValues), std::string_view(Value)) - std::begin(SValues);
        return Direct[R][Names.indexOf(QLatin1String(Field))];
    };
    EXPECT_EQ(Cell("9223372036854775807", "I"), QVariant(std::numeric_limits<qlonglong>::max()));
    EXPECT_EQ(Cell("-9223372036854775808", "T"), QVariant(QStringLiteral("-9223372036854775808")));
    EXPECT_EQ(Cell("'Grüße ünd €'", "T"), QVariant(QStringLiteral("Grüße ünd €")));
    EXPECT_EQ(Cell("'😀 x'", "U"), QVariant(QStringLiteral("😀 x")));
    if (GetParam() == std::string_view("UTF-8")) { // in UTF-16 the bytes are other characters
        EXPECT_EQ(Cell("CAST(X'610062' AS TEXT)", "T").toString().size(), 3);
    }
    EXPECT_EQ(Cell("1.5", "R"), QVariant(1.5));
    EXPECT_EQ(Cell("'42'", "I"), QVariant(qlonglong(42)));
    EXPECT_EQ(Cell("'2024-02-29 12:34:56'", "DT"),
              QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56))));
    EXPECT_EQ(Cell("1", "B"), QVariant(true));
    EXPECT_TRUE(Cell("''", "T").toString().isEmpty() && !Cell("''", "T").toString().isNull());
    EXPECT_TRUE(OrvoDbValue::IsNull(Cell("NULL", "T")));
}

// A scan reads pages that grow as it goes on: each row once, in table order, in a few statements.
TEST_P(SQLiteRowsTest, ALongScanReadsEveryRowOnceInFewStatements) {
    Connection.ExecSql(QStringLiteral("CREATE TABLE Many (ID INTEGER PRIMARY KEY, Name TEXT)"));
    Connection.ExecSql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                      "WHERE i < 10000) INSERT INTO Many SELECT i, 'n' || i FROM n"));
    TSqlTable* T = Table(QStringLiteral("Many"));
    for (const bool Direct : {true, false}) {
        OrvoDbSQLite::SetDirectReads(Direct);
        int Selects = 0;
        Connection.SetTrace([&](const QString& Sql) { Selects += Sql.startsWith(QLatin1String("SELECT")); });
        qlonglong Expected = 0;
        for (T->First(); !T->Eof(); T->Next()) {
            ++Expected;
            ASSERT_EQ(T->FieldByName(QStringLiteral("ID"))->AsLargeInt(), Expected);
            ASSERT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()),
                      "n" + std::to_string(Expected));
        }
        Connection.SetTrace(nullptr);
        EXPECT_EQ(Expected, 10000);
        EXPECT_LE(Selects, 15); // 100, 100, 400, then 800 at a time (a page of 100 each: 100)
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, SQLiteRowsTest, testing::Values("UTF-8", "UTF-16le"),
                         [](const testing::TestParamInfo<const char*>& Info) {
                             return Info.index == 0 ? std::string("Utf8") : std::string("Utf16");
                         });

} // namespace
