#include "DbTestHelpers.h"

#include "db/MemTable.h"
#include "db/ReadBatch.h"
#include "rtl/AsciiCase.h"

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

INSTANTIATE_TEST_SUITE_P(Backends, ReadBatchTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
