#include "DbTestHelpers.h"

#include "db/SqlConnection.h"
#include "rtl/StringList.h"

#include <QDate>
#include <QTime>

namespace {

class DataSetTest : public TBackendTest {
protected:
    TDataSet* People() {
        TDataSet* T = Db->CreateTable(QStringLiteral("People"),
                                      {{QStringLiteral("Name"), ftString},
                                       {QStringLiteral("Town"), ftString},
                                       {QStringLiteral("Age"), ftInteger}},
                                      {{QStringLiteral("Ann"), QStringLiteral("Oslo"), 30},
                                       {QStringLiteral("Bob"), QStringLiteral("Rome"), 41},
                                       {QStringLiteral("Cy"), QVariant(), QVariant()}});
        T->Open();
        return T;
    }
};

TEST_P(DataSetTest, ScanVisitsEveryRowOnceInTableOrder) {
    TDataSet* T = People();
    EXPECT_TRUE(T->Bof());
    EXPECT_FALSE(T->Eof());
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy");
    // Past the end the fields still show the last row, and Next stays there.
    EXPECT_TRUE(T->Eof());
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "Cy");
    T->Next();
    EXPECT_TRUE(T->Eof());
    EXPECT_EQ(ScanText(T, QStringLiteral("ID")), "1,2,3");
}

TEST_P(DataSetTest, EmptyTableIsAtEofAtOnce) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Nobody"), {{QStringLiteral("Name"), ftString}});
    T->Open();
    EXPECT_TRUE(T->Eof());
    EXPECT_TRUE(T->IsEmpty());
    T->First();
    EXPECT_TRUE(T->Eof());
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "");
    EXPECT_FALSE(T->Locate(QStringLiteral("Name"), QStringLiteral("x")));
}

TEST_P(DataSetTest, RowsSurviveCloseAndOpen) {
    TDataSet* T = People();
    T->Close();
    EXPECT_FALSE(T->Active());
    EXPECT_EQ(T->State(), dsInactive);
    T->SetActive(true);
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy");
}

TEST_P(DataSetTest, FieldNamesIncludeTheKeyAndFoldCase) {
    TDataSet* T = People();
    EXPECT_EQ(Str(T->FieldNames().join(QLatin1Char(','))), "ID,Name,Town,Age");
    TStringList List;
    List.Add(QStringLiteral("stale"));
    T->GetFieldNames(&List);
    EXPECT_EQ(Str(List.DelimitedText()), "ID,Name,Town,Age");
    EXPECT_EQ(T->FieldByName(QStringLiteral("tOWN")), T->FieldByName(QStringLiteral("Town")));
    EXPECT_EQ(T->FieldByName(QStringLiteral("Age"))->DataType(), ftInteger);
    // Listed while closed too: the field-name editors of a designer ask a closed table.
    T->Close();
    EXPECT_EQ(Str(T->FieldNames().join(QLatin1Char(','))), "ID,Name,Town,Age");
}

TEST_P(DataSetTest, MissingColumnRaisesNamingColumnAndTable) {
    TDataSet* T = People();
    EXPECT_EQ(DatabaseErrorOf([&] { T->FieldByName(QStringLiteral("Nope")); }),
              "People: Field 'Nope' not found");
    EXPECT_EQ(T->FindField(QStringLiteral("Nope")), nullptr);
    EXPECT_EQ(DatabaseErrorOf([&] { T->Locate(QStringLiteral("Nope"), QStringLiteral("x")); }),
              "People: Field 'Nope' not found");
    EXPECT_EQ(
        DatabaseErrorOf([&] {
            T->Locate(QStringLiteral("Name;Nope"), QVariantList{QStringLiteral("Ann"), QStringLiteral("x")});
        }),
        "People: Field 'Nope' not found");
    EXPECT_EQ(
        DatabaseErrorOf([&] { T->ForEachMatch(QStringLiteral("Nope"), QStringLiteral("x"), {}, [] {}); }),
        "People: Field 'Nope' not found");
    // A name that looks like SQL is just a name that is not there.
    EXPECT_EQ(DatabaseErrorOf([&] { T->FieldByName(QStringLiteral("Name\" FROM x; --")); }),
              "People: Field 'Name\" FROM x; --' not found");
}

TEST_P(DataSetTest, ClosedDatasetRefusesEveryCursorOperation) {
    TDataSet* T = People();
    T->Close();
    const std::pair<const char*, std::function<void()>> Operations[] = {
        {"First", [&] { T->First(); }},
        {"Next", [&] { T->Next(); }},
        {"Locate", [&] { T->Locate(QStringLiteral("Name"), QStringLiteral("Ann")); }},
        {"Append", [&] { T->Append(); }},
        {"Edit", [&] { T->Edit(); }},
        {"Post", [&] { T->Post(); }},
        {"Delete", [&] { T->Delete(); }},
        {"FieldByName", [&] { T->FieldByName(QStringLiteral("Name")); }},
        {"ForEachMatch", [&] { T->ForEachMatch(QStringLiteral("Name"), QStringLiteral("Ann"), {}, [] {}); }},
    };
    for (const auto& [Name, Operation] : Operations)
        EXPECT_EQ(DatabaseErrorOf(Operation), "Cannot perform this operation on a closed dataset") << Name;
}

struct TLocateCase {
    const char* Fields;
    QVariant Values;
    TLocateOptions Options;
    int ExpectedId; // 0: not found
};

TEST_P(DataSetTest, LocateFindsFirstMatchWithAsciiFoldingOnly) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Users"),
                                  {{QStringLiteral("Name"), ftString}, {QStringLiteral("Town"), ftString}},
                                  {{QStringLiteral("ann"), QStringLiteral("Oslo")},
                                   {QStringLiteral("Ann"), QStringLiteral("Rome")},
                                   {QStringLiteral("ANN"), QStringLiteral("Oslo")},
                                   {QStringLiteral("é"), QStringLiteral("x")},
                                   {QStringLiteral("É"), QStringLiteral("y")},
                                   {QStringLiteral("bob"), QVariant()},
                                   {QStringLiteral(""), QStringLiteral("z")}});
    T->Open();
    const TLocateOptions CI = loCaseInsensitive;
    const TLocateCase Cases[] = {
        {"Name", QStringLiteral("Ann"), {}, 2},
        {"Name", QStringLiteral("ANN"), {}, 3},
        {"Name", QStringLiteral("aNN"), {}, 0},
        {"Name", QStringLiteral("aNN"), CI, 1},
        {"name", QVariantList{QStringLiteral("ANN")}, {}, 3},
        {"Name", QStringLiteral("É"), {}, 5},
        {"Name", QStringLiteral("É"), CI, 5}, // only ASCII letters fold
        {"Name", QStringLiteral("é"), CI, 4},
        {"Name;Town", QVariantList{QStringLiteral("ANN"), QStringLiteral("oslo")}, {}, 0},
        {"Name;Town", QVariantList{QStringLiteral("ANN"), QStringLiteral("oslo")}, CI, 1},
        {"Name; Town", QVariantList{QStringLiteral("aNn"), QStringLiteral("ROME")}, CI, 2},
        {"Town;Name", QVariantList{QStringLiteral("Oslo"), QStringLiteral("ANN")}, {}, 3},
        {"Town", QVariant(), {}, 6},           // a null key finds a null cell
        {"Town", QStringLiteral(""), {}, 0},   // ... and "" does not
        {"Name", QStringLiteral(""), CI, 7},   // "" finds the empty string
        {"ID", QStringLiteral("4"), {}, 4},    // the text of an integer
        {"ID", QStringLiteral("four"), {}, 0}, // no integer reads "four"
        {"ID;Name", QVariantList{5, QStringLiteral("é")}, CI, 0},
        // Null and empty text as one, where a table leaves a column either way.
        {"Town", QStringLiteral(""), loNullIsEmpty, 6},
        {"Name", QVariant(), loNullIsEmpty, 7},
        {"Name;Town", QVariantList{QStringLiteral("BOB"), QString()}, CI | loNullIsEmpty, 6},
        {"ID", QStringLiteral(""), loNullIsEmpty, 0}, // text columns only
    };
    for (const TLocateCase& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << C.Fields << " = " << Str(C.Values.toString()) << " options " << C.Options.toInt());
        T->First();
        T->Next(); // stands on ID 2 before each search
        const bool Found = T->Locate(QString::fromLatin1(C.Fields), C.Values, C.Options);
        EXPECT_EQ(Found, C.ExpectedId != 0);
        // A failed search leaves the current row where it was.
        EXPECT_EQ(T->FieldByName(QStringLiteral("ID"))->AsInteger(), C.ExpectedId ? C.ExpectedId : 2);
        EXPECT_FALSE(T->Eof());
    }
    EXPECT_THROW(T->Locate(QStringLiteral("Name;Town"), QStringLiteral("ann")), EDatabaseError);
}

TEST_P(DataSetTest, AppendPostStoresAtEndAndMakesCurrent) {
    TDataSet* T = People();
    T->Locate(QStringLiteral("Name"), QStringLiteral("Ann"));
    T->Append();
    EXPECT_EQ(T->State(), dsInsert);
    TField* Name = T->FieldByName(QStringLiteral("Name"));
    EXPECT_TRUE(Name->IsNull());
    Name->SetAsString(QStringLiteral("Dan"));
    T->FieldByName(QStringLiteral("Age"))->SetAsInteger(7);
    EXPECT_EQ(Str(Name->AsString()), "Dan");
    T->Post();
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(Str(Name->AsString()), "Dan");
    EXPECT_FALSE(T->Eof());
    T->Next();
    EXPECT_TRUE(T->Eof()); // nothing after the new row
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy,Dan");
    EXPECT_TRUE(T->Locate(QStringLiteral("Name;Age"), QVariantList{QStringLiteral("Dan"), 7}));
    EXPECT_TRUE(T->FieldByName(QStringLiteral("Town"))->IsNull()); // never assigned
}

TEST_P(DataSetTest, CancelOfAppendReturnsToTheRowBefore) {
    TDataSet* T = People();
    T->Locate(QStringLiteral("Name"), QStringLiteral("Bob"));
    T->Append();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Dan"));
    T->Cancel();
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "Bob");
    T->Next();
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "Cy");
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy");
}

TEST_P(DataSetTest, EditPostWritesInPlaceAndCancelDiscards) {
    TDataSet* T = People();
    ASSERT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("Bob")));
    T->Edit();
    EXPECT_EQ(T->State(), dsEdit);
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Bobby"));
    T->FieldByName(QStringLiteral("Town"))->Clear();
    T->Post();
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "Bobby");
    EXPECT_EQ(T->FieldByName(QStringLiteral("Age"))->AsInteger(), 41); // untouched columns stay

    T->Edit();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Robert"));
    T->Cancel();
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "Bobby");

    T->Close();
    T->Open();
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bobby,Cy");
    ASSERT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("Bobby")));
    EXPECT_TRUE(T->FieldByName(QStringLiteral("Town"))->IsNull());
}

TEST_P(DataSetTest, MovingPostsThePendingChange) {
    TDataSet* T = People();
    T->Edit();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Anna"));
    T->Next();
    EXPECT_EQ(T->State(), dsBrowse);
    T->Append();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Dan"));
    EXPECT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("Dan")));
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Anna,Bob,Cy,Dan");
}

// An add that failed before its first write (a misconfigured column) leaves an untouched insert
// behind; whatever moves the cursor next must drop it, not store a row of nulls.
TEST_P(DataSetTest, MovingCancelsAnInsertNothingWasWrittenInto) {
    TDataSet* T = People();
    const std::pair<const char*, std::function<void()>> Moves[] = {
        {"First", [&] { T->First(); }},
        {"Next", [&] { T->Next(); }},
        {"Locate", [&] { T->Locate(QStringLiteral("Name"), QStringLiteral("Bob")); }},
        {"ForEachMatch", [&] { T->ForEachMatch(QStringLiteral("Name"), QStringLiteral("Bob"), {}, [] {}); }},
        {"Append", [&] { T->Append(); }},
        {"Filtered", [&] { T->SetFiltered(true); }},
    };
    for (const auto& [Name, Move] : Moves) {
        SCOPED_TRACE(Name);
        T->SetFiltered(false);
        T->Locate(QStringLiteral("Name"), QStringLiteral("Ann"));
        T->Append();
        EXPECT_THROW(T->FieldByName(QStringLiteral("NoSuchColumn")), EDatabaseError);
        Move();
        T->Cancel(); // Append's own insert
        EXPECT_EQ(T->State(), dsBrowse);
        T->SetFiltered(false);
        EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy");
    }
    // An explicit Post still stores the untouched row, with the engine's defaults.
    T->Append();
    T->Post();
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy,");
}

TEST_P(DataSetTest, WritesNeedEditOrInsertState) {
    TDataSet* T = People();
    EXPECT_EQ(
        DatabaseErrorOf([&] { T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("x")); }),
        "Dataset not in edit or insert mode");
    EXPECT_EQ(DatabaseErrorOf([&] { T->Post(); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy");
}

TEST_P(DataSetTest, EditOnAnEmptyDatasetStartsAnInsert) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Nobody"), {{QStringLiteral("Name"), ftString}});
    T->Open();
    T->Edit();
    EXPECT_EQ(T->State(), dsInsert);
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("First"));
    T->Post();
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "First");
}

TEST_P(DataSetTest, DeleteMakesTheNextRowCurrent) {
    TDataSet* T = People();
    ASSERT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("Ann")));
    T->Delete();
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "Bob");
    EXPECT_FALSE(T->Eof());
    // Edit then Delete removes the stored row, not a pending copy.
    ASSERT_TRUE(T->Locate(QStringLiteral("Name"), QStringLiteral("Cy")));
    T->Edit();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("changed"));
    T->Delete();
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_TRUE(T->Eof()); // Cy was the last row
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Bob");
    T->First();
    T->Delete();
    EXPECT_TRUE(T->Eof());
    EXPECT_TRUE(T->IsEmpty());
    EXPECT_EQ(DatabaseErrorOf([&] { T->Delete(); }), "Cannot perform this operation on an empty dataset");
    T->Close();
    T->Open();
    EXPECT_TRUE(T->IsEmpty());
}

TEST_P(DataSetTest, DeleteDuringInsertDiscardsTheNewRow) {
    TDataSet* T = People();
    T->Locate(QStringLiteral("Name"), QStringLiteral("Bob"));
    T->Append();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Dan"));
    T->Delete();
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Name"))->AsString()), "Bob");
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy");
}

TEST_P(DataSetTest, NullsReadAsEmptyZeroAndFalse) {
    const QList<TColumn> Columns = {{QStringLiteral("S"), ftString},   {QStringLiteral("I"), ftInteger},
                                    {QStringLiteral("B"), ftBoolean},  {QStringLiteral("F"), ftFloat},
                                    {QStringLiteral("D"), ftDate},     {QStringLiteral("T"), ftTime},
                                    {QStringLiteral("DT"), ftDateTime}};
    TDataSet* T = Db->CreateTable(QStringLiteral("Nulls"), Columns, {{}});
    T->Open();
    for (const TColumn& C : Columns) {
        SCOPED_TRACE(Str(C.Name));
        TField* F = T->FieldByName(C.Name);
        EXPECT_EQ(F->DataType(), C.Type);
        EXPECT_TRUE(F->IsNull());
        EXPECT_EQ(Str(F->AsString()), "");
        if (C.Type != ftDate && C.Type != ftTime && C.Type != ftDateTime) {
            EXPECT_EQ(F->AsInteger(), 0);
            EXPECT_FALSE(F->AsBoolean());
        }
        EXPECT_FALSE(F->AsDateTime().isValid());
    }
}

// An empty text is a value, whatever QString holds it: it is stored as '' (not null) and found
// by an empty key, on every engine alike.
TEST_P(DataSetTest, EmptyTextIsNeverNull) {
    TDataSet* T = People();
    T->Append();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QString());
    T->FieldByName(QStringLiteral("Town"))->SetAsString(QStringLiteral(""));
    T->Post();
    T->Close();
    T->Open();
    ASSERT_TRUE(T->Locate(QStringLiteral("Name;Town"), QVariantList{QString(), QStringLiteral("")}));
    EXPECT_FALSE(T->FieldByName(QStringLiteral("Name"))->IsNull());
    EXPECT_FALSE(T->FieldByName(QStringLiteral("Town"))->IsNull());
    EXPECT_FALSE(T->Locate(QStringLiteral("Name"), QVariant())) << "the new row holds text, not null";
}

TEST_P(DataSetTest, BooleanAndDateTimeColumnsRoundTrip) {
    TDataSet* T =
        Db->CreateTable(QStringLiteral("Stamps"),
                        {{QStringLiteral("B"), ftBoolean},
                         {QStringLiteral("D"), ftDate},
                         {QStringLiteral("T"), ftTime},
                         {QStringLiteral("DT"), ftDateTime},
                         {QStringLiteral("F"), ftFloat},
                         {QStringLiteral("S"), ftString}},
                        {{false, QDate(2001, 2, 3), QTime(4, 5, 6),
                          QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), 0.25, QStringLiteral("x")}});
    T->Open();
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("B"))->AsString()), "False");
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("DT"))->AsString()), "2001-02-03T04:05:06");

    const QDateTime When(QDate(2024, 2, 29), QTime(13, 14, 15));
    T->Append();
    T->FieldByName(QStringLiteral("B"))->SetAsBoolean(true);
    T->FieldByName(QStringLiteral("D"))->SetAsDateTime(When); // keeps the date
    T->FieldByName(QStringLiteral("T"))->SetAsDateTime(When); // keeps the time of day
    T->FieldByName(QStringLiteral("DT"))->SetAsDateTime(When);
    T->FieldByName(QStringLiteral("F"))->SetAsFloat(2.5);
    T->FieldByName(QStringLiteral("S"))->SetAsDateTime(When); // text gets ISO 8601
    T->Post();
    T->Close();
    T->Open();
    ASSERT_TRUE(T->Locate(QStringLiteral("B"), true));
    EXPECT_TRUE(T->FieldByName(QStringLiteral("B"))->AsBoolean());
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("B"))->AsString()), "True");
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("D"))->AsString()), "2024-02-29");
    EXPECT_EQ(T->FieldByName(QStringLiteral("D"))->AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("T"))->AsString()), "13:14:15");
    EXPECT_EQ(T->FieldByName(QStringLiteral("T"))->AsDateTime(),
              QDateTime(QDate(1899, 12, 30), QTime(13, 14, 15)));
    EXPECT_EQ(T->FieldByName(QStringLiteral("DT"))->AsDateTime(), When);
    EXPECT_EQ(T->FieldByName(QStringLiteral("F"))->AsFloat(), 2.5);
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("S"))->AsString()), "2024-02-29T13:14:15");
    // Stored values are found again by value.
    T->First();
    EXPECT_TRUE(
        T->Locate(QStringLiteral("D;T;DT"), QVariantList{QDate(2024, 2, 29), QTime(13, 14, 15), When}));
    EXPECT_TRUE(T->FieldByName(QStringLiteral("B"))->AsBoolean());
    EXPECT_TRUE(T->Locate(QStringLiteral("B;D"), QVariantList{false, QStringLiteral("2001-02-03")}));

    // What a login writes: today at 00:00 into a date column, the time of day into a time column.
    T->Edit();
    T->FieldByName(QStringLiteral("D"))->SetAsDateTime(CurrentDate());
    T->FieldByName(QStringLiteral("T"))->SetAsDateTime(CurrentTime());
    T->Post();
    EXPECT_EQ(T->FieldByName(QStringLiteral("D"))->AsDateTime().date(), QDate::currentDate());
    EXPECT_EQ(T->FieldByName(QStringLiteral("T"))->AsDateTime().date(), QDate(1899, 12, 30));
}

// A date, a time of day and a date-time written into each kind of column: a text column gets
// exactly what was written, with no invented date or time, and every form reads back.
TEST_P(DataSetTest, DatesAndTimesGoInAsWhatTheyAre) {
    const QDate Day(2026, 12, 24);
    const QTime Clock(9, 38, 56);
    const QDate Zero(1899, 12, 30);
    const struct {
        TFieldType Type;
        QVariant Written;
        const char* Text;
        QDateTime Read;
    } Cases[] = {
        {ftString, Day, "2026-12-24", Day.startOfDay()},
        {ftString, Clock, "09:38:56", QDateTime(Zero, Clock)},
        {ftString, QDateTime(Day, Clock), "2026-12-24T09:38:56", QDateTime(Day, Clock)},
        {ftDate, Day, "2026-12-24", Day.startOfDay()},
        {ftTime, Clock, "09:38:56", QDateTime(Zero, Clock)},
        {ftDateTime, Day, "2026-12-24T00:00:00", Day.startOfDay()},
        {ftDateTime, Clock, "1899-12-30T09:38:56", QDateTime(Zero, Clock)},
        {ftDate, QDateTime(Day, Clock), "2026-12-24", Day.startOfDay()},
        {ftTime, QDateTime(Day, Clock), "09:38:56", QDateTime(Zero, Clock)},
    };
    int Row = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << "case " << Row);
        TDataSet* T = Db->CreateTable(QStringLiteral("When%1").arg(Row++), {{QStringLiteral("V"), C.Type}});
        T->Open();
        T->Append();
        TField* F = T->FieldByName(QStringLiteral("V"));
        if (C.Written.metaType().id() == QMetaType::QDate)
            F->SetAsDateTime(C.Written.toDate());
        else if (C.Written.metaType().id() == QMetaType::QTime)
            F->SetAsDateTime(C.Written.toTime());
        else
            F->SetAsDateTime(C.Written.toDateTime());
        T->Post();
        T->Close();
        T->Open();
        F = T->FieldByName(QStringLiteral("V"));
        EXPECT_EQ(Str(F->AsString()), C.Text);
        EXPECT_EQ(F->AsDateTime(), C.Read);
    }
}

// Integers read and write in 64 bits, and a field tells the largest value its column holds.
TEST_P(DataSetTest, IntegersHold64BitsAndKnowTheirColumnsRange) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Big"), {{QStringLiteral("N"), ftInteger}});
    if (GetParam() == TBackend::PostgreSQL)
        Db->Connection()->ExecSql(QStringLiteral("ALTER TABLE \"Big\" ALTER COLUMN \"N\" TYPE BIGINT"));
    const qint64 Max = std::numeric_limits<qint64>::max();
    T->Open();
    T->Append();
    T->FieldByName(QStringLiteral("N"))->SetAsLargeInt(Max);
    T->Post();
    T->Close();
    T->Open();
    TField* N = T->FieldByName(QStringLiteral("N"));
    EXPECT_EQ(N->AsLargeInt(), Max);
    EXPECT_EQ(Str(N->AsString()), "9223372036854775807");
    EXPECT_EQ(N->MaxInteger(), Max);
    EXPECT_EQ(DatabaseErrorOf([&] { N->AsInteger(); }),
              "'9223372036854775807' is not a valid integer value for field 'N'");

    if (GetParam() != TBackend::PostgreSQL) return;
    TDataSet* Narrow = Db->CreateTable(QStringLiteral("Narrow"),
                                       {{QStringLiteral("S"), ftInteger}, {QStringLiteral("I"), ftInteger}});
    Db->Connection()->ExecSql(QStringLiteral("ALTER TABLE \"Narrow\" ALTER COLUMN \"S\" TYPE SMALLINT"));
    Narrow->Open();
    EXPECT_EQ(Narrow->FieldByName(QStringLiteral("S"))->MaxInteger(), 32767);
    EXPECT_EQ(Narrow->FieldByName(QStringLiteral("I"))->MaxInteger(), 2147483647);
}

// Each A='' matches an empty text or a null; forty of them must not multiply into 2^40 look-ups.
TEST_P(DataSetTest, AFilterOfManyTermsIsAnsweredAtOnce) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Many"),
                                  {{QStringLiteral("A"), ftString}, {QStringLiteral("B"), ftString}},
                                  {{QVariant(), QStringLiteral("x")},
                                   {QStringLiteral(""), QStringLiteral("x")},
                                   {QStringLiteral(""), QStringLiteral("y")},
                                   {QStringLiteral("a"), QStringLiteral("x")},
                                   {QStringLiteral(""), QVariant()}});
    T->Open();
    QStringList Terms;
    for (int I = 0; I < 40; ++I)
        Terms.append(QStringLiteral("A=''"));
    T->SetFilter(Terms.join(QStringLiteral(" AND ")) + QStringLiteral(" AND B='x'"));
    T->SetFiltered(true);
    EXPECT_EQ(ScanText(T, QStringLiteral("ID")), "1,2");
    T->SetFilter(Terms.join(QStringLiteral(" AND ")) + QStringLiteral(" AND B=''"));
    EXPECT_EQ(ScanText(T, QStringLiteral("ID")), "5");
}

struct TConversionCase {
    TFieldType Type;
    std::function<void(TField*)> Write;
    const char* Stored; // AsString after Post and a fresh read; nullptr: the write raises
};

TEST_P(DataSetTest, WritesConvertToTheColumnType) {
    const auto AsString = [](const char* S) {
        return [S](TField* F) { F->SetAsString(QString::fromUtf8(S)); };
    };
    const auto AsInteger = [](int I) { return [I](TField* F) { F->SetAsInteger(I); }; };
    const auto AsBoolean = [](bool B) { return [B](TField* F) { F->SetAsBoolean(B); }; };
    const TConversionCase Cases[] = {
        {ftBoolean, AsBoolean(true), "True"},
        {ftInteger, AsBoolean(true), "1"},
        {ftInteger, AsBoolean(false), "0"},
        {ftString, AsBoolean(false), "False"},
        {ftString, AsInteger(-12), "-12"},
        {ftBoolean, AsString("yes"), "True"},
        {ftBoolean, AsString("n"), "False"},
        {ftBoolean, AsString("maybe"), nullptr},
        {ftInteger, AsString(" 42 "), "42"},
        {ftInteger, AsString("4x"), nullptr},
        {ftInteger, AsString(""), ""},
        {ftFloat, AsString("1.5"), "1.5"},
        {ftDate, AsString("2020-01-31"), "2020-01-31"},
        {ftDate, AsString("31.01.2020"), nullptr},
        {ftTime, AsString("23:59:58"), "23:59:58"},
        {ftDateTime, AsString("2020-01-31 23:59:58"), "2020-01-31T23:59:58"},
        {ftDateTime, AsString("23:59:58"), "1899-12-30T23:59:58"}, // a time of day as text
        {ftDate, AsInteger(3), nullptr},
    };
    int Row = 0;
    for (const TConversionCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "case " << Row);
        const QString Name = QStringLiteral("Conv%1").arg(Row++);
        TDataSet* T = Db->CreateTable(Name, {{QStringLiteral("V"), C.Type}});
        T->Open();
        T->Append();
        TField* F = T->FieldByName(QStringLiteral("V"));
        if (!C.Stored) {
            EXPECT_THROW(C.Write(F), EDatabaseError);
            T->Cancel();
            continue;
        }
        C.Write(F);
        T->Post();
        T->Close();
        T->Open();
        EXPECT_EQ(Str(T->FieldByName(QStringLiteral("V"))->AsString()), C.Stored);
    }
}

TEST_P(DataSetTest, ReadsConvertWithTheSystemsMessages) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Texts"), {{QStringLiteral("V"), ftString}},
                                  {{QStringLiteral("12")},
                                   {QStringLiteral("x1")},
                                   {QStringLiteral("Yes")},
                                   {QStringLiteral("f")},
                                   {QStringLiteral("")},
                                   {QStringLiteral("?")}});
    T->Open();
    TField* V = T->FieldByName(QStringLiteral("V"));
    EXPECT_EQ(V->AsInteger(), 12);
    T->Next();
    EXPECT_EQ(DatabaseErrorOf([&] { V->AsInteger(); }), "'x1' is not a valid integer value for field 'V'");
    T->Next();
    EXPECT_TRUE(V->AsBoolean());
    T->Next();
    EXPECT_FALSE(V->AsBoolean());
    T->Next();
    EXPECT_FALSE(V->AsBoolean());
    T->Next();
    EXPECT_EQ(DatabaseErrorOf([&] { V->AsBoolean(); }), "'?' is not a valid boolean value for field 'V'");

    TDataSet* N = Db->CreateTable(QStringLiteral("Numbers"), {{QStringLiteral("V"), ftInteger}}, {{0}, {5}});
    N->Open();
    EXPECT_FALSE(N->FieldByName(QStringLiteral("V"))->AsBoolean());
    N->Next();
    EXPECT_TRUE(N->FieldByName(QStringLiteral("V"))->AsBoolean());
}

TEST_P(DataSetTest, FilterShowsOnlyExactMatches) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Policies"),
                                  {{QStringLiteral("Form"), ftString}, {QStringLiteral("Item"), ftString}},
                                  {{QStringLiteral("Main"), QStringLiteral("a")},
                                   {QStringLiteral("O'Brien"), QStringLiteral("b")},
                                   {QStringLiteral("main"), QStringLiteral("c")},
                                   {QStringLiteral("O'Brien"), QStringLiteral("d")},
                                   {QVariant(), QStringLiteral("e")},
                                   {QStringLiteral(""), QStringLiteral("f")}});
    T->Open();
    T->SetFilter(QStringLiteral("Form='O''Brien'"));
    T->SetFiltered(true);
    EXPECT_EQ(ScanText(T, QStringLiteral("Item")), "b,d");
    EXPECT_FALSE(T->Locate(QStringLiteral("Item"), QStringLiteral("a")));
    EXPECT_TRUE(T->Locate(QStringLiteral("Item"), QStringLiteral("d")));
    int Visited = 0;
    T->ForEachMatch(QStringLiteral("Item"), QStringLiteral("a"), {}, [&] { ++Visited; });
    EXPECT_EQ(Visited, 0);

    T->SetFilter(QStringLiteral("Form = 'Main'")); // changing the text of an active filter
    EXPECT_EQ(ScanText(T, QStringLiteral("Item")), "a");
    T->SetFilter(QStringLiteral("Form='O''Brien' and Item='d'"));
    EXPECT_EQ(ScanText(T, QStringLiteral("Item")), "d");
    T->SetFilter(QStringLiteral("Form=''")); // a null cell shows the empty text too
    EXPECT_EQ(ScanText(T, QStringLiteral("Item")), "e,f");

    T->SetFiltered(false);
    T->SetFilter(QString());
    EXPECT_EQ(ScanText(T, QStringLiteral("Item")), "a,b,c,d,e,f");
}

TEST_P(DataSetTest, FilterComparesTheTextOfTypedColumns) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Typed"),
                                  {{QStringLiteral("N"), ftInteger}, {QStringLiteral("B"), ftBoolean}},
                                  {{3, true}, {30, false}, {3, false}, {QVariant(), QVariant()}});
    T->Open();
    const std::pair<const char*, const char*> Cases[] = {
        {"N='3'", "1,3"}, {"N='03'", ""}, {"N='x'", ""}, {"B='True'", "1"}, {"B='true'", ""}, {"N=''", "4"},
    };
    for (const auto& [Filter, Ids] : Cases) {
        SCOPED_TRACE(Filter);
        T->SetFiltered(false);
        T->SetFilter(QString::fromLatin1(Filter));
        T->SetFiltered(true);
        EXPECT_EQ(ScanText(T, QStringLiteral("ID")), Ids);
    }
}

TEST_P(DataSetTest, BadFilterRaisesWhenSwitchedOn) {
    TDataSet* T = People();
    const char* Bad[] = {"Name=O'Brien", "Name='x' OR 1=1", "Name='x'; DROP TABLE People", "Nope='x'"};
    for (const char* Text : Bad) {
        SCOPED_TRACE(Text);
        T->SetFilter(QString::fromLatin1(Text));
        EXPECT_THROW(T->SetFiltered(true), EDatabaseError);
        EXPECT_FALSE(T->Filtered());
        EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Ann,Bob,Cy");
    }
    // Switched on while closed: the unknown column shows when the table opens.
    T->Close();
    T->SetFilter(QStringLiteral("Nope='x'"));
    T->SetFiltered(true);
    EXPECT_EQ(DatabaseErrorOf([&] { T->Open(); }), "People: Field 'Nope' not found");
    EXPECT_FALSE(T->Active());
    T->SetFilter(QStringLiteral("Town='Rome'"));
    T->Open();
    EXPECT_EQ(ScanText(T, QStringLiteral("Name")), "Bob");
}

TEST_P(DataSetTest, HostileValuesAreStoredAndFoundLiterally) {
    const QStringList Values = {QStringLiteral("'; DROP TABLE Notes; --"),
                                QStringLiteral("\" OR 1=1"),
                                QStringLiteral("O'Brien"),
                                QStringLiteral("a\\'b"),
                                QStringLiteral("%_*"),
                                QStringLiteral("Robert'); DELETE FROM Notes;--"),
                                QStringLiteral("?")};
    TDataSet* T = Db->CreateTable(QStringLiteral("Notes"), {{QStringLiteral("Text"), ftString}});
    T->Open();
    for (const QString& V : Values) {
        T->Append();
        T->FieldByName(QStringLiteral("Text"))->SetAsString(V);
        T->Post();
    }
    EXPECT_EQ(ScanColumn(T, QStringLiteral("Text")), Values);
    for (const QString& V : Values) {
        SCOPED_TRACE(Str(V));
        ASSERT_TRUE(T->Locate(QStringLiteral("Text"), V, loCaseInsensitive));
        EXPECT_EQ(T->FieldByName(QStringLiteral("Text"))->AsString(), V);
        int Visited = 0;
        T->ForEachMatch(QStringLiteral("Text"), V, {}, [&] { ++Visited; });
        EXPECT_EQ(Visited, 1);
        QString Quoted = V;
        Quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        T->SetFilter(QStringLiteral("Text='") + Quoted + QLatin1Char('\''));
        T->SetFiltered(true);
        EXPECT_EQ(ScanColumn(T, QStringLiteral("Text")), QStringList{V});
        T->SetFiltered(false);
    }
    EXPECT_FALSE(T->Locate(QStringLiteral("Text"), QStringLiteral("' OR '1'='1")));
    T->Close();
    T->Open();
    EXPECT_EQ(ScanColumn(T, QStringLiteral("Text")).size(), Values.size());
    if (TSqlConnection* C = Db->Connection()) {
        EXPECT_TRUE(C->TableNames().contains(QStringLiteral("Notes")));
    }
}

TEST_P(DataSetTest, SignalsFollowStateAndData) {
    TDataSet* T = People();
    int States = 0, Data = 0;
    QObject::connect(T, &TDataSet::StateChanged, [&] { ++States; });
    QObject::connect(T, &TDataSet::DataChanged, [&] { ++Data; });
    T->Next();
    EXPECT_EQ(States, 0);
    EXPECT_EQ(Data, 1);
    T->Edit();
    EXPECT_EQ(States, 1);
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("B"));
    EXPECT_EQ(Data, 2);
    T->Post();
    EXPECT_EQ(States, 2);
    T->Close();
    EXPECT_EQ(States, 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataSetTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
