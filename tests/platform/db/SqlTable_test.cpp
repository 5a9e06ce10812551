#include "DbTestHelpers.h"

#include "db/SqlConnection.h"
#include "db/SqlTable.h"
#include "rtl/AsciiCase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

class SqlTableTest : public TBackendTest {
protected:
    TSqlConnection* C() { return Db->Connection(); }
    bool SQLite() const { return GetParam() == TBackend::SQLite; }
    QString Q(const QString& Name) { return C()->QuoteIdentifier(Name); }
    // A key the engine fills in by itself.
    QString AutoKey() const {
        return SQLite() ? QStringLiteral("INTEGER PRIMARY KEY") : QStringLiteral("SERIAL PRIMARY KEY");
    }

    TSqlTable* Table(const QString& Name) {
        auto* T = new TSqlTable(&Owner);
        T->SetConnection(C());
        T->SetTableName(Name);
        return T;
    }

    // The plan the engine makes for a statement the table ran, its placeholders filled with text.
    QString Plan(QString Sql) {
        Sql.replace(QLatin1Char('?'), QStringLiteral("'x'"));
        QSqlQuery Query(C()->Database());
        const QString Explain = SQLite() ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN ");
        EXPECT_TRUE(Query.exec(Explain + Sql)) << Str(Query.lastError().text());
        QStringList Lines;
        while (Query.next()) {
            QStringList Columns;
            for (int I = 0; I < Query.record().count(); ++I)
                Columns.append(Query.value(I).toString());
            Lines.append(Columns.join(QLatin1Char(' ')));
        }
        return Lines.join(QLatin1Char('\n'));
    }

    QObject Owner;
};

TEST_P(SqlTableTest, RefusesAMissingTable) {
    TSqlTable* T = Table(QStringLiteral("Nope"));
    EXPECT_EQ(DatabaseErrorOf([&] { T->Open(); }), "Table \"Nope\" does not exist");
    EXPECT_FALSE(T->Active());
}

TEST_P(SqlTableTest, TableNamesIgnoreAsciiLetterCase) {
    Db->CreateTable(QStringLiteral("People"), {{QStringLiteral("Name"), ftString}}, {{QStringLiteral("a")}});
    EXPECT_TRUE(C()->TableNames().contains(QStringLiteral("People")));
    TSqlTable* T = Table(QStringLiteral("PEOPLE"));
    T->Open();
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "a");
}

TEST_P(SqlTableTest, KeysThatGiveTableOrder) {
    struct TCase {
        const char* Create; // %1: the quoted table name
        const char* Error;  // nullptr: opens
    };
    const TCase SQLiteCases[] = {
        {"CREATE TABLE %1 (Name TEXT)", nullptr}, // the hidden rowid
        {"CREATE TABLE %1 (K TEXT PRIMARY KEY, Name TEXT) WITHOUT ROWID",
         "Table \"%1\" has neither a rowid nor a single integer primary key"},
        {"CREATE TABLE %1 (K INTEGER PRIMARY KEY, Name TEXT) WITHOUT ROWID", nullptr},
        {"CREATE TABLE %1 (A INTEGER, B INTEGER, Name TEXT, PRIMARY KEY (A, B))", nullptr},
    };
    const TCase PostgreSQLCases[] = {
        {"CREATE TABLE %1 (Name TEXT)",
         "Table \"%1\" has no single-column primary key, which gives a table its order"},
        {"CREATE TABLE %1 (A INTEGER, B INTEGER, Name TEXT, PRIMARY KEY (A, B))",
         "Table \"%1\" has no single-column primary key, which gives a table its order"},
        {"CREATE TABLE %1 (K TEXT PRIMARY KEY, Name TEXT)", nullptr},
    };
    int N = 0;
    for (const TCase& Case : SQLite()
                                 ? QList<TCase>(std::begin(SQLiteCases), std::end(SQLiteCases))
                                 : QList<TCase>(std::begin(PostgreSQLCases), std::end(PostgreSQLCases))) {
        SCOPED_TRACE(Case.Create);
        const QString Name = QStringLiteral("keys%1").arg(N++);
        C()->ExecSql(QString::fromLatin1(Case.Create).arg(Q(Name)));
        TSqlTable* T = Table(Name);
        if (Case.Error) {
            EXPECT_EQ(DatabaseErrorOf([&] { T->Open(); }), Str(QString::fromLatin1(Case.Error).arg(Name)));
            continue;
        }
        T->Open();
        EXPECT_FALSE(T->FieldNames().contains(QStringLiteral("rowid")));
        for (const auto& [Value, Key] : {std::pair{"b", "2"}, std::pair{"a", "1"}, std::pair{"c", "3"}}) {
            T->Append();
            for (TField* F : T->Fields())
                F->SetAsString(
                    QString::fromLatin1(AsciiSameText(F->FieldName(), QStringLiteral("Name")) ? Value : Key));
            T->Post();
        }
        T->Close();
        T->Open();
        // Table order is the key: insertion order for the rowid, key order otherwise.
        const bool ByInsertion = N == 1 || (SQLite() && N == 4);
        EXPECT_EQ(ScanText(T, QStringLiteral("Name")), ByInsertion ? "b,a,c" : "a,b,c");
        T->Locate(QStringLiteral("Name"), QStringLiteral("a"));
        T->Delete();
        EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "b,c");
    }
}

TEST_P(SqlTableTest, ColumnTypesComeFromTheDatabase) {
    const QList<QPair<const char*, TFieldType>> SQLiteTypes = {
        {"BOOLEAN", ftBoolean},     {"INT", ftInteger},        {"BIGINT", ftInteger},
        {"DATETIME", ftDateTime},   {"TIMESTAMP", ftDateTime}, {"DATE", ftDate},
        {"TIME", ftTime},           {"REAL", ftFloat},         {"DOUBLE", ftFloat},
        {"NUMERIC(10,2)", ftFloat}, {"DECIMAL", ftFloat},      {"FLOAT", ftFloat},
        {"VARCHAR(20)", ftString},  {"TEXT", ftString},        {"", ftString},
        {"BLOB", ftString}};
    const QList<QPair<const char*, TFieldType>> PostgreSQLTypes = {{"BOOLEAN", ftBoolean},
                                                                   {"SMALLINT", ftInteger},
                                                                   {"INTEGER", ftInteger},
                                                                   {"BIGINT", ftInteger},
                                                                   {"REAL", ftFloat},
                                                                   {"DOUBLE PRECISION", ftFloat},
                                                                   {"NUMERIC(10,2)", ftFloat},
                                                                   {"DATE", ftDate},
                                                                   {"TIME", ftTime},
                                                                   {"TIMESTAMP", ftDateTime},
                                                                   {"TIMESTAMPTZ", ftDateTime},
                                                                   {"VARCHAR(20)", ftString},
                                                                   {"TEXT", ftString},
                                                                   {"UUID", ftString},
                                                                   {"flag", ftBoolean}};
    const auto& Types = SQLite() ? SQLiteTypes : PostgreSQLTypes;
    if (!SQLite()) C()->ExecSql(QStringLiteral("CREATE DOMAIN flag AS BOOLEAN"));
    QStringList Columns{QStringLiteral("ID INTEGER PRIMARY KEY")};
    for (int I = 0; I < Types.size(); ++I)
        Columns.append(QStringLiteral("c%1 %2").arg(I).arg(QString::fromLatin1(Types[I].first)));
    C()->ExecSql(QStringLiteral("CREATE TABLE typed (%1)").arg(Columns.join(QStringLiteral(", "))));
    TSqlTable* T = Table(QStringLiteral("typed"));
    T->Open();
    for (int I = 0; I < Types.size(); ++I)
        EXPECT_EQ(T->FieldByName(QStringLiteral("c%1").arg(I))->DataType(), Types[I].second)
            << Types[I].first;
}

TEST_P(SqlTableTest, PostShowsTheDefaultsOfTheDatabase) {
    C()->ExecSql(QStringLiteral("CREATE TABLE defaults (ID %1, Name TEXT, Kind TEXT DEFAULT 'plain', "
                                "Count INTEGER DEFAULT 5)")
                     .arg(AutoKey()));
    TSqlTable* T = Table(QStringLiteral("defaults"));
    T->Open();
    T->Append();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("x"));
    T->FieldByName(QStringLiteral("ID"))->SetAsInteger(40);
    T->Post();
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Kind"))->AsString()), "plain");
    EXPECT_EQ(T->FieldByName(QStringLiteral("Count"))->AsInteger(), 5);
    T->Append();
    T->Post(); // nothing assigned at all
    EXPECT_EQ(T->FieldByName(QStringLiteral("Count"))->AsInteger(), 5);
    EXPECT_EQ(ScanText(T, QStringLiteral("ID")), SQLite() ? "40,41" : "1,40");
}

TEST_P(SqlTableTest, NamesWithQuotesAreQuotedNotSpliced) {
    const QString Name = QStringLiteral("We\"ird. \"name");
    C()->ExecSql(QStringLiteral("CREATE TABLE %1 (%2 %3, %4 TEXT)")
                     .arg(Q(Name), Q(QStringLiteral("ID")), AutoKey(), Q(QStringLiteral("Co\"l.x"))));
    EXPECT_EQ(Str(C()->QuoteIdentifier(QStringLiteral("a\"b"))), "\"a\"\"b\"");
    TSqlTable* T = Table(Name);
    T->Open();
    T->Append();
    T->FieldByName(QStringLiteral("co\"l.X"))->SetAsString(QStringLiteral("v"));
    T->Post();
    EXPECT_TRUE(T->Locate(QStringLiteral("Co\"l.x"), QStringLiteral("V"), loCaseInsensitive));
    T->SetFilter(QStringLiteral("ID='1'"));
    T->SetFiltered(true);
    EXPECT_EQ(ScanText(T, QStringLiteral("Co\"l.x")), "v");
}

TEST_P(SqlTableTest, LookupsUseAnIndexOnTheirExpression) {
    QList<QVariantList> Rows;
    for (int I = 0; I < 300; ++I)
        Rows.append({QStringLiteral("user%1").arg(I), QStringLiteral("group%1").arg(I % 7)});
    TDataSet* T = Db->CreateTable(
        QStringLiteral("Logins"),
        {{QStringLiteral("UserName"), ftString}, {QStringLiteral("GroupName"), ftString}}, Rows);
    const TSqlConnection::TEngine E = C()->Engine();
    const QString User = Q(QStringLiteral("UserName")), Group = Q(QStringLiteral("GroupName"));
    C()->ExecSql(QStringLiteral("CREATE INDEX logins_user_ci ON %1 (%2)")
                     .arg(Q(QStringLiteral("Logins")), TSqlTable::CaseInsensitiveKeyExpression(E, User)));
    C()->ExecSql(QStringLiteral("CREATE INDEX logins_pair_ci ON %1 (%2, %3)")
                     .arg(Q(QStringLiteral("Logins")), TSqlTable::CaseInsensitiveKeyExpression(E, User),
                          TSqlTable::CaseInsensitiveKeyExpression(E, Group)));
    C()->ExecSql(
        QStringLiteral("CREATE INDEX logins_user ON %1 (%2)").arg(Q(QStringLiteral("Logins")), User));
    if (SQLite())
        C()->ExecSql(QStringLiteral("ANALYZE"));
    else
        C()->ExecSql(QStringLiteral("SET enable_seqscan TO off")); // a small table would be scanned anyway
    T->Open();
    QStringList Selects;
    C()->SetTrace([&](const QString& Sql) { Selects.append(Sql); });

    const struct {
        const char* Fields;
        QVariant Values;
        TLocateOptions Options;
        const char* Index;
    } Cases[] = {
        {"UserName", QStringLiteral("USER7"), loCaseInsensitive, "logins_user_ci"},
        {"UserName", QStringLiteral("user7"), {}, "logins_user"},
        {"UserName;GroupName", QVariantList{QStringLiteral("User7"), QStringLiteral("GROUP0")},
         loCaseInsensitive, "logins_pair_ci|logins_user_ci"}, // either answers it from an index
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Fields);
        for (const bool ByLocate : {false, true}) {
            Selects.clear();
            int Visited = 0;
            if (ByLocate)
                EXPECT_TRUE(T->Locate(QString::fromLatin1(Case.Fields), Case.Values, Case.Options));
            else
                T->ForEachMatch(QString::fromLatin1(Case.Fields), Case.Values, Case.Options,
                                [&] { ++Visited; });
            EXPECT_EQ(Visited, ByLocate ? 0 : 1);
            ASSERT_EQ(Selects.size(), 1) << Str(Selects.join(QLatin1Char('\n'))); // one statement
            const QString P = Plan(Selects.first());
            const QStringList Indexes = QString::fromLatin1(Case.Index).split(QLatin1Char('|'));
            EXPECT_TRUE(
                std::any_of(Indexes.begin(), Indexes.end(), [&](const QString& I) { return P.contains(I); }))
                << Str(Selects.first()) << "\n"
                << Str(P);
            EXPECT_FALSE(P.contains(QLatin1String(SQLite() ? "SCAN" : "Seq Scan"))) << Str(P);
        }
    }
    C()->SetTrace({});
}

TEST_P(SqlTableTest, ForgetsAConnectionThatIsDestroyed) {
    auto* Connection = new TSqlConnection(&Owner);
    Connection->SetDatabaseURL(Db->DatabaseURL());
    Db->CreateTable(QStringLiteral("People"), {{QStringLiteral("Name"), ftString}}, {{QStringLiteral("a")}});
    TSqlTable* T = Table(QStringLiteral("People"));
    T->SetConnection(Connection);
    T->Open();
    delete Connection;
    EXPECT_FALSE(T->Active());
    EXPECT_EQ(T->Connection(), nullptr);
    EXPECT_EQ(DatabaseErrorOf([&] { T->Open(); }), "People: No connection assigned");
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlTableTest, testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

// Two connections to one database, as two processes or two web sessions would have them.
class SharedTableTest : public TBackendTest {};

TEST_P(SharedTableTest, WritesOfOneConnectionAreSeenThroughTheOther) {
    QList<QVariantList> Rows;
    for (int I = 1; I <= 250; ++I)
        Rows.append({QStringLiteral("n%1").arg(I)});
    TDataSet* A = Db->CreateTable(QStringLiteral("Shared"), {{QStringLiteral("Name"), ftString}}, Rows);
    TDataSet* B = Db->OpenSecondView(QStringLiteral("Shared"));
    ASSERT_NE(B, nullptr);
    A->Open();
    B->Open();

    // A stands half-way through a scan, past its first page of rows.
    QStringList SeenByA;
    for (A->First(); SeenByA.size() < 150; A->Next())
        SeenByA.append(A->FieldByName(QStringLiteral("Name"))->AsString());

    // B's writes go through while A's scan is unfinished, and A's locates see them.
    B->Append();
    B->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("fromB"));
    B->Post();
    ASSERT_TRUE(B->Locate(QStringLiteral("Name"), QStringLiteral("n5")));
    B->Edit();
    B->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("n5 by B"));
    B->Post();
    ASSERT_TRUE(B->Locate(QStringLiteral("Name"), QStringLiteral("n7")));
    B->Delete();

    // A writes in the middle of its scan; B sees it at once (nothing left uncommitted on A).
    A->Edit();
    A->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("n151 by A"));
    A->Post();
    EXPECT_TRUE(B->Locate(QStringLiteral("Name"), QStringLiteral("n151 by A")));

    for (; !A->Eof(); A->Next())
        SeenByA.append(A->FieldByName(QStringLiteral("Name"))->AsString());
    EXPECT_EQ(SeenByA.size(), 251); // the original rows plus B's, appended after where A stood
    EXPECT_EQ(Str(SeenByA.last()), "fromB");

    EXPECT_TRUE(A->Locate(QStringLiteral("Name"), QStringLiteral("fromB")));
    EXPECT_TRUE(A->Locate(QStringLiteral("Name"), QStringLiteral("n5 by B")));
    EXPECT_FALSE(A->Locate(QStringLiteral("Name"), QStringLiteral("n7")));
    // A scan that starts now sees the table as committed now.
    const QStringList Fresh = ScanColumn(A, QStringLiteral("Name"));
    EXPECT_EQ(Fresh.size(), 250);
    EXPECT_EQ(Str(Fresh[4]), "n5 by B");
    EXPECT_EQ(Str(Fresh[5]), "n6");
    EXPECT_EQ(Str(Fresh[6]), "n8");
    EXPECT_EQ(ScanColumn(B, QStringLiteral("Name")), Fresh);
}

TEST_P(SharedTableTest, ALeftOverScanDoesNotHoldBackAnotherWriter) {
    TDataSet* A =
        Db->CreateTable(QStringLiteral("Counters"), {{QStringLiteral("N"), ftInteger}}, {{1}, {2}, {3}});
    TDataSet* B = Db->OpenSecondView(QStringLiteral("Counters"));
    A->Open(); // stands on the first row, never finished
    B->Open();
    for (int I = 0; I < 20; ++I) {
        ASSERT_TRUE(B->Locate(QStringLiteral("N"), I + 1));
        B->Edit();
        B->FieldByName(QStringLiteral("N"))->SetAsInteger(I + 2);
        B->Post();
        ASSERT_TRUE(A->Locate(QStringLiteral("N"), I + 2)) << "after write " << I;
    }
}

// What RunExclusive does on the engines: its writes are seen by others only when it returns, a
// raised error takes all of them back, and a call made inside it joins it, also on another table.
TEST_P(SharedTableTest, RunExclusiveCommitsOrRollsBackAsOneStep) {
    TDataSet* A = Db->CreateTable(QStringLiteral("Names"), {{QStringLiteral("Name"), ftString}});
    TDataSet* Other = Db->CreateTable(QStringLiteral("Others"), {{QStringLiteral("Name"), ftString}});
    TDataSet* B = Db->OpenSecondView(QStringLiteral("Names"));
    for (TDataSet* DS : {A, Other, B})
        DS->Open();
    auto Add = [](TDataSet* DS, const QString& Name) {
        DS->Append();
        DS->FieldByName(QStringLiteral("Name"))->SetAsString(Name);
        DS->Post();
    };
    A->RunExclusive([&] {
        Add(A, QStringLiteral("kept"));
        EXPECT_FALSE(B->Locate(QStringLiteral("Name"), QStringLiteral("kept"))) << "seen before it returned";
    });
    EXPECT_TRUE(B->Locate(QStringLiteral("Name"), QStringLiteral("kept")));

    const std::string Error = DatabaseErrorOf([&] {
        A->RunExclusive([&] {
            Add(A, QStringLiteral("undone"));
            Other->RunExclusive([&] { Add(Other, QStringLiteral("undone too")); });
            throw EDatabaseError(QStringLiteral("stop"));
        });
    });
    EXPECT_EQ(Error, "stop");
    EXPECT_EQ(ScanText(B, QStringLiteral("Name")), "kept");
    EXPECT_EQ(ScanText(Other, QStringLiteral("Name")), "");
    Add(A, QStringLiteral("after")); // the connection is out of the transaction again
    EXPECT_TRUE(B->Locate(QStringLiteral("Name"), QStringLiteral("after")));
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedTableTest, testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

} // namespace
