#include "DbTestHelpers.h"

#include "db/MemTable.h"
#include "db/ReadBatch.h"
#include "db/SQLiteRows.h"
#include "rtl/AsciiCase.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

// Batches of look-ups against the oracle: literal scans comparing cells as the callers' loops do.
// Tables are random but seeded, full of letter-case collisions, empty texts and nulls.

namespace {

const QVariant Null;
const QVariantList Names{QStringLiteral("ann"), QStringLiteral("ANN"), QStringLiteral("bo"),
                         QStringLiteral(""), Null};
const QVariantList Groups{QStringLiteral("Staff"), QStringLiteral("staff"), QStringLiteral("STAFF"),
                          QStringLiteral("ops"),   QStringLiteral(""),      Null};

// Whether a cell matches Value as a look-up with Options compares them: a null cell matches a null
// value, or with loNullIsEmpty an empty one.
bool CellMatches(const TField* Cell, const QVariant& Value, TLocateOptions Options) {
    if (Cell->IsNull()) return Value.isNull() || ((Options & loNullIsEmpty) && Value.toString().isEmpty());
    if (Value.isNull()) return false;
    return (Options & loCaseInsensitive) ? AsciiSameText(Cell->AsString(), Value.toString())
                                         : Cell->AsString() == Value.toString();
}

// The IDs of the rows of DS whose Field matches one of Values, in table order.
QStringList Scan(TDataSet* DS, const QString& Field, const QVariantList& Values, TLocateOptions Options) {
    QStringList Ids;
    for (DS->First(); !DS->Eof(); DS->Next())
        for (const QVariant& V : Values)
            if (CellMatches(DS->FieldByName(Field), V, Options)) {
                Ids.append(DS->FieldByName(QStringLiteral("ID"))->AsString());
                break;
            }
    return Ids;
}

QStringList Found(const TReadBatch& Batch, int Lookup, const TDataSet* DS) {
    QStringList Ids;
    for (qsizetype R = 0; R < Batch.RowCount(Lookup); ++R)
        Ids.append(Batch.AsString(Lookup, R, DS->FieldByName(QStringLiteral("ID"))));
    return Ids;
}

class ReadBatchTest : public TBackendTest {
protected:
    std::mt19937 Random{7};
    QVariant Pick(const QVariantList& From) {
        return From[std::uniform_int_distribution<int>(0, static_cast<int>(From.size()) - 1)(Random)];
    }
    // A memory copy of a table, for a batch that mixes engines.
    TMemTable* Copy(TDataSet* DS) {
        auto* M = new TMemTable(&Owner);
        for (const TField* F : DS->Fields())
            M->AddFieldDef(F->FieldName(), F->DataType());
        for (DS->First(); !DS->Eof(); DS->Next()) {
            QVariantList Row;
            for (const TField* F : DS->Fields())
                Row.append(F->Value());
            M->AppendRecord(Row);
        }
        M->Open();
        return M;
    }
    QObject Owner;
};

// Members(Name, Grp) and Grants(Grp, Perm): the members of a name, and the grants to the groups
// they name, for every combination of letter-case and null options, on one engine and mixed.
TEST_P(ReadBatchTest, SemiJoinsFindWhatTheSourcesValuesFind) {
    // Every batch here is counted as the statement it sends, also a repeat.
    OrvoDbSQLite::SetResultCaching(false);
    const auto Restore = qScopeGuard([] { OrvoDbSQLite::SetResultCaching(true); });
    QList<QVariantList> MemberRows, GrantRows;
    for (int I = 0; I < 60; ++I)
        MemberRows.append({Pick(Names), Pick(Groups)});
    for (int I = 0; I < 80; ++I)
        GrantRows.append({Pick(Groups), QStringLiteral("p%1").arg(I)});
    TDataSet* Members =
        Db->CreateTable(QStringLiteral("Members"),
                        {{QStringLiteral("Name"), ftString}, {QStringLiteral("Grp"), ftString}}, MemberRows);
    TDataSet* Grants =
        Db->CreateTable(QStringLiteral("Grants"),
                        {{QStringLiteral("Grp"), ftString}, {QStringLiteral("Perm"), ftString}}, GrantRows);
    Members->Open();
    Grants->Open();
    QList<QPair<TDataSet*, TDataSet*>> Pairs{{Members, Grants}};
    if (Db->Connection()) Pairs.append({Copy(Members), Grants}); // one look-up after the other

    // The oracle: the member rows of Name, their non-null groups, and the grants of those.
    const auto Oracle = [](TDataSet* M, TDataSet* G, const QVariant& Name, TLocateOptions Options,
                           QStringList& MemberIds, QVariantList& Values) {
        MemberIds = Scan(M, QStringLiteral("Name"), {Name}, loCaseInsensitive);
        Values.clear();
        for (M->First(); !M->Eof(); M->Next())
            if (MemberIds.contains(M->FieldByName(QStringLiteral("ID"))->AsString()) &&
                !M->FieldByName(QStringLiteral("Grp"))->IsNull())
                Values.append(M->FieldByName(QStringLiteral("Grp"))->AsString());
        return Scan(G, QStringLiteral("Grp"), Values, Options);
    };
    const QList<TLocateOptions> AllOptions{
        {}, loCaseInsensitive, loNullIsEmpty, TLocateOptions(loCaseInsensitive) | loNullIsEmpty};
    for (const auto& [M, G] : Pairs) {
        for (const QVariant& Name : Names + QVariantList{QStringLiteral("nobody")}) {
            for (const TLocateOptions Options : AllOptions) {
                SCOPED_TRACE(testing::Message()
                             << (M == Members ? "one engine" : "mixed") << ", name '" << Str(Name.toString())
                             << "'" << (Name.isNull() ? " (null)" : "") << ", options " << int(Options));
                QStringList MemberIds;
                QVariantList Values;
                const QStringList GrantIds = Oracle(M, G, Name, Options, MemberIds, Values);
                TReadBatch Batch;
                const int Found0 = Batch.AddMatch(M, QStringLiteral("Name"), {Name}, loCaseInsensitive);
                const int Found1 =
                    Batch.AddMatchIn(G, QStringLiteral("Grp"), Options, Found0, QStringLiteral("Grp"),
                                     {QStringLiteral("ID"), QStringLiteral("Perm")});
                int Statements = 0;
                if (Db->Connection()) Db->Connection()->SetTrace([&](const QString&) { ++Statements; });
                Batch.Run();
                if (Db->Connection()) Db->Connection()->SetTrace({});
                ASSERT_EQ(Found(Batch, Found0, M), MemberIds);
                ASSERT_EQ(Found(Batch, Found1, G), GrantIds);
                if (Db->Connection()) {
                    EXPECT_EQ(Statements, M == Members || !Values.isEmpty() ? 1 : 0);
                }
            }
        }
    }

    // A filter restricts a look-up as it restricts a scan.
    Grants->SetFilter(QStringLiteral("Grp='staff'"));
    Grants->SetFiltered(true);
    for (const QVariant& Name : Names) {
        QStringList MemberIds;
        QVariantList Values;
        const QStringList Expected = Oracle(Members, Grants, Name, loCaseInsensitive, MemberIds, Values);
        TReadBatch Batch;
        const int Of = Batch.AddMatch(Members, QStringLiteral("Name"), {Name}, loCaseInsensitive);
        const int Filtered =
            Batch.AddMatchIn(Grants, QStringLiteral("Grp"), loCaseInsensitive, Of, QStringLiteral("Grp"));
        Batch.Run();
        EXPECT_EQ(Found(Batch, Filtered, Grants), Expected) << Str(Name.toString());
    }
}

// Members limited by two earlier look-ups at once: the memberships of the groups granting some
// permissions that only the members of one name hold, against scans, on one engine and mixed.
TEST_P(ReadBatchTest, ALookUpLimitedByTwoSourcesFindsTheRowsBothAllow) {
    OrvoDbSQLite::SetResultCaching(false);
    const auto Restore = qScopeGuard([] { OrvoDbSQLite::SetResultCaching(true); });
    QList<QVariantList> MemberRows, GrantRows;
    for (int I = 0; I < 80; ++I)
        MemberRows.append({Pick(Names), Pick(Groups)});
    for (int I = 0; I < 40; ++I)
        GrantRows.append({Pick(Groups), QStringLiteral("p%1").arg(I % 3)});
    TDataSet* Members =
        Db->CreateTable(QStringLiteral("Members"),
                        {{QStringLiteral("Name"), ftString}, {QStringLiteral("Grp"), ftString}}, MemberRows);
    TDataSet* Grants =
        Db->CreateTable(QStringLiteral("Grants"),
                        {{QStringLiteral("Grp"), ftString}, {QStringLiteral("Perm"), ftString}}, GrantRows);
    Members->Open();
    Grants->Open();
    QList<TDataSet*> Limited{Members};
    if (Db->Connection()) Limited.append(Copy(Members));
    // The non-null cells of Field in the rows of DS whose ID is among Ids.
    const auto Cells = [](TDataSet* DS, const QStringList& Ids, const QString& Field) {
        QVariantList Values;
        for (DS->First(); !DS->Eof(); DS->Next())
            if (Ids.contains(DS->FieldByName(QStringLiteral("ID"))->AsString()) &&
                !DS->FieldByName(Field)->IsNull())
                Values.append(DS->FieldByName(Field)->AsString());
        return Values;
    };
    const QList<TLocateOptions> AllOptions{
        {}, loCaseInsensitive, loNullIsEmpty, TLocateOptions(loCaseInsensitive) | loNullIsEmpty};
    for (TDataSet* M : Limited)
        for (const QVariant& Name : Names)
            for (const QString& Permission :
                 {QStringLiteral("p0"), QStringLiteral("P1"), QStringLiteral("q")})
                for (const TLocateOptions Options : AllOptions) {
                    SCOPED_TRACE(testing::Message()
                                 << (M == Members ? "one engine" : "mixed") << ", name '"
                                 << Str(Name.toString()) << "'" << (Name.isNull() ? " (null)" : "") << ", "
                                 << Str(Permission) << ", options " << int(Options));
                    const QStringList OfName =
                        Scan(Members, QStringLiteral("Name"), {Name}, loCaseInsensitive);
                    const QStringList Granting =
                        Scan(Grants, QStringLiteral("Perm"), {Permission}, loCaseInsensitive);
                    const QStringList ByGroup = Scan(M, QStringLiteral("Grp"),
                                                     Cells(Grants, Granting, QStringLiteral("Grp")), Options);
                    const QStringList ByName =
                        Scan(M, QStringLiteral("Name"), Cells(Members, OfName, QStringLiteral("Name")),
                             Options & loCaseInsensitive);
                    QStringList Expected;
                    for (const QString& Id : ByGroup)
                        if (ByName.contains(Id)) Expected.append(Id);
                    TReadBatch Batch;
                    const int Of = Batch.AddMatch(Members, QStringLiteral("Name"), {Name}, loCaseInsensitive);
                    const int Grant =
                        Batch.AddMatch(Grants, QStringLiteral("Perm"), {Permission}, loCaseInsensitive);
                    const int Both =
                        Batch.AddMatchInBoth(M, QStringLiteral("Grp"), Options, Grant, QStringLiteral("Grp"),
                                             QStringLiteral("Name"), Of, QStringLiteral("Name"),
                                             {QStringLiteral("ID"), QStringLiteral("Grp")});
                    Batch.Run();
                    ASSERT_EQ(Found(Batch, Both, M), Expected);
                }
}

// The rows found are read without moving a cursor; GotoRow and GotoPastEnd then place it, and the
// fields show the row (read when first shown where the look-up read only some columns).
TEST_P(ReadBatchTest, PlacesACursorWhereAScanWouldLeaveIt) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Rows"),
                                  {{QStringLiteral("Name"), ftString}, {QStringLiteral("Note"), ftString}},
                                  {{QStringLiteral("a"), QStringLiteral("first")},
                                   {QStringLiteral("b"), QStringLiteral("second")},
                                   {QStringLiteral("A"), QStringLiteral("third")},
                                   {QStringLiteral("c"), QStringLiteral("fourth")}});
    T->Open();
    T->First();
    TReadBatch Batch;
    const int L = Batch.AddMatch(T, QStringLiteral("Name"), {QStringLiteral("a")}, loCaseInsensitive,
                                 {QStringLiteral("Name")});
    Batch.Run();
    ASSERT_EQ(Batch.RowCount(L), 2);
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Note"))->AsString()), "first") << "the cursor did not move";
    EXPECT_EQ(DatabaseErrorOf([&] { Batch.AsString(L, 0, T->FieldByName(QStringLiteral("Note"))); }),
              "Look-up 0 does not read the field 'Note'");

    Batch.GotoRow(L, 1);
    EXPECT_FALSE(T->Eof());
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Note"))->AsString()), "third");
    T->Next();
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Note"))->AsString()), "fourth");
    Batch.GotoPastEnd(L);
    EXPECT_TRUE(T->Eof());
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Note"))->AsString()), "third")
        << "showing the last row found";
    T->Edit();
    T->FieldByName(QStringLiteral("Note"))->SetAsString(QStringLiteral("edited"));
    T->Post();
    EXPECT_EQ(ScanText(T, QStringLiteral("Note")), "first,second,edited,fourth");
}

// Runs Sql on File from a process of its own, through SQLite's C API; whether it succeeded.
bool WriteFromAnotherProcess(const QString& File, const char* Sql) {
    const QByteArray Path = QFile::encodeName(File);
    const pid_t Child = fork();
    if (Child == 0) {
        sqlite3* Handle = nullptr;
        const bool Done =
            sqlite3_open_v2(Path.constData(), &Handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_busy_timeout(Handle, 10000) == SQLITE_OK &&
            sqlite3_exec(Handle, Sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(Handle);
        _exit(Done ? 0 : 1);
    }
    int Status = 0;
    return Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// A batch repeated over unchanged tables is answered from the rows read last time on SQLite (no
// statement runs); whatever changed since, on whatever path, the next batch sees it. Each change
// follows a repeat, so that an answer kept from before it would show.
TEST_P(ReadBatchTest, ARepeatSeesEveryChangeMadeSince) {
    TDataSet* T = Db->CreateTable(
        QStringLiteral("Grants"), {{QStringLiteral("Grp"), ftString}, {QStringLiteral("Perm"), ftString}},
        {{QStringLiteral("staff"), QStringLiteral("a")}, {QStringLiteral("ops"), QStringLiteral("b")}});
    T->Open();
    TSqlConnection* C = Db->Connection();
    const bool SQLite = Db->Backend() == TBackend::SQLite;
    int Statements = 0;
    if (C) C->SetTrace([&](const QString&) { ++Statements; });
    const auto Perms = [&] {
        TReadBatch Batch;
        const int L = Batch.AddMatch(T, QStringLiteral("Grp"), {QStringLiteral("STAFF")}, loCaseInsensitive,
                                     {QStringLiteral("Perm")});
        Batch.Run();
        QStringList Found;
        for (qsizetype R = 0; R < Batch.RowCount(L); ++R)
            Found.append(Batch.AsString(L, R, T->FieldByName(QStringLiteral("Perm"))));
        return Found.join(QLatin1Char(','));
    };
    // The repeat and then the batch after Change, which must find Expected.
    const auto After = [&](const char* What, const std::function<void()>& Change, const char* Expected) {
        SCOPED_TRACE(What);
        const QString Before = Perms();
        Statements = 0;
        EXPECT_EQ(Perms(), Before);
        if (C) {
            EXPECT_EQ(Statements, SQLite ? 0 : 1) << "the repeat";
        }
        Change();
        EXPECT_EQ(Str(Perms()), Expected);
    };
    const auto Raw = [&](const QString& Sql) {
        QSqlQuery Query(C->Database());
        ASSERT_TRUE(Query.exec(Sql)) << Str(Query.lastError().text());
    };
    const auto Append = [](TDataSet* DS, const char* Grp, const char* Perm) {
        DS->Append();
        DS->FieldByName(QStringLiteral("Grp"))->SetAsString(QString::fromLatin1(Grp));
        DS->FieldByName(QStringLiteral("Perm"))->SetAsString(QString::fromLatin1(Perm));
        DS->Post();
    };

    EXPECT_EQ(Str(Perms()), "a");
    After(
        "insert", [&] { Append(T, "Staff", "c"); }, "a,c");
    After(
        "update",
        [&] {
            ASSERT_TRUE(T->Locate(QStringLiteral("Perm"), QStringLiteral("a")));
            T->Edit();
            T->FieldByName(QStringLiteral("Perm"))->SetAsString(QStringLiteral("a2"));
            T->Post();
        },
        "a2,c");
    After(
        "delete",
        [&] {
            ASSERT_TRUE(T->Locate(QStringLiteral("Perm"), QStringLiteral("c")));
            T->Delete();
        },
        "a2");
    if (!C) return;
    After(
        "a statement of this connection that the data layer did not run",
        [&] { Raw(QStringLiteral("UPDATE \"Grants\" SET \"Perm\" = 'a3' WHERE \"Perm\" = 'a2'")); }, "a3");
    After(
        "another connection",
        [&] {
            TDataSet* Second = Db->OpenSecondView(QStringLiteral("Grants"));
            Second->Open();
            Append(Second, "STAFF", "d");
        },
        "a3,d");
    After(
        "a transaction rolled back",
        [&] {
            EXPECT_THROW(C->RunInWriteTransaction(1,
                                                  [&] {
                                                      Append(T, "staff", "e");
                                                      EXPECT_EQ(Str(Perms()), "a3,d,e");
                                                      EXPECT_EQ(Str(Perms()), "a3,d,e")
                                                          << "a repeat inside the transaction";
                                                      throw EDatabaseError(QStringLiteral("undone"));
                                                  }),
                         EDatabaseError);
        },
        "a3,d");
    if (!SQLite) return;
    After(
        "another process",
        [&] {
            ASSERT_TRUE(WriteFromAnotherProcess(C->SQLiteFile(),
                                                "INSERT INTO Grants (Grp, Perm) VALUES ('staff', 'f')"));
        },
        "a3,d,f");
    // Another table of the same columns takes the name: not one row changed.
    Raw(QStringLiteral("CREATE TABLE Other (ID INTEGER PRIMARY KEY, Grp TEXT, Perm TEXT)"));
    Raw(QStringLiteral("INSERT INTO Other (Grp, Perm) VALUES ('staff', 'g')"));
    After(
        "a schema change",
        [&] {
            Raw(QStringLiteral("ALTER TABLE Grants RENAME TO Old"));
            Raw(QStringLiteral("ALTER TABLE Other RENAME TO Grants"));
        },
        "g");
    After(
        "a temporary table of the same name",
        [&] { Raw(QStringLiteral("CREATE TEMP TABLE Grants AS SELECT * FROM main.Old")); }, "a3,d,f");
    // With another database attached, names may reach into it: nothing is answered from before.
    Raw(QStringLiteral("ATTACH DATABASE ':memory:' AS other"));
    Perms();
    Statements = 0;
    EXPECT_EQ(Str(Perms()), "a3,d,f");
    EXPECT_EQ(Statements, 1);
    Raw(QStringLiteral("DETACH DATABASE other"));
    C->SetTrace({});
}

// The answers a connection keeps are bounded: the last few batches, and none too large.
TEST_P(ReadBatchTest, TheAnswersKeptAreBounded) {
    if (Db->Backend() != TBackend::SQLite) GTEST_SKIP() << "only SQLite connections keep answers";
    QList<QVariantList> Rows;
    for (int G = 0; G < 10; ++G)
        Rows.append({QStringLiteral("g%1").arg(G), QStringLiteral("p%1").arg(G)});
    TDataSet* T =
        Db->CreateTable(QStringLiteral("Grants"),
                        {{QStringLiteral("Grp"), ftString}, {QStringLiteral("Perm"), ftString}}, Rows);
    Db->Connection()->ExecSql(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                       "INSERT INTO \"Grants\" (\"Grp\", \"Perm\") SELECT 'big', 'q' || i FROM n"));
    T->Open();
    int Statements = 0;
    Db->Connection()->SetTrace([&](const QString&) { ++Statements; });
    const auto StatementsOf = [&](const QString& Group, qsizetype Expected) {
        TReadBatch Batch;
        const int L = Batch.AddMatch(T, QStringLiteral("Grp"), {Group}, {}, {QStringLiteral("Perm")});
        Statements = 0;
        Batch.Run();
        EXPECT_EQ(Batch.RowCount(L), Expected) << Str(Group);
        return Statements;
    };
    StatementsOf(QStringLiteral("big"), 20000);
    EXPECT_EQ(StatementsOf(QStringLiteral("big"), 20000), 1) << "too large to keep";
    for (int G = 0; G < 9; ++G)
        StatementsOf(QStringLiteral("g%1").arg(G), 1);
    EXPECT_EQ(StatementsOf(QStringLiteral("g8"), 1), 0);
    EXPECT_EQ(StatementsOf(QStringLiteral("g1"), 1), 0);
    EXPECT_EQ(StatementsOf(QStringLiteral("g0"), 1), 1) << "the least recently used went first";
    Db->Connection()->SetTrace({});
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadBatchTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
