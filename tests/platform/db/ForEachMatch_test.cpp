#include "DbTestHelpers.h"

#include "db/MemTable.h"
#include "rtl/AsciiCase.h"

#include <algorithm>
#include <random>

// ForEachMatch against the oracle: a literal First/Next scan comparing each row the way the
// callers' own loops do (exact, or ASCII-folded; a null cell matches only a null key). Tables are
// random but seeded, full of letter-case collisions, duplicates and nulls, and change between rounds
// so that the memory table's maintained indexes are checked too.

namespace {

const QVariant Null;

QVariantList Pool(std::initializer_list<QVariant> Values) {
    return QVariantList(Values);
}

const QVariantList Names =
    Pool({QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("ANN"), QStringLiteral("bob"),
          QStringLiteral("Bob"), QStringLiteral("é"), QStringLiteral("É"), QStringLiteral("zoë"),
          QStringLiteral("ZOË"), QStringLiteral(""), Null});
const QVariantList Groups =
    Pool({QStringLiteral("Admins"), QStringLiteral("admins"), QStringLiteral("ADMINS"),
          QStringLiteral("Users"), QStringLiteral("users"), QStringLiteral(""), Null});

bool CellMatches(TField* Field, const QVariant& Key, bool CaseInsensitive) {
    if (Key.isNull()) return Field->IsNull();
    if (Field->IsNull()) return false;
    return CaseInsensitive ? AsciiSameText(Field->AsString(), Key.toString())
                           : Field->AsString() == Key.toString();
}

QString RowText(TDataSet* T) {
    return T->FieldByName(QStringLiteral("Seq"))->AsString() + QLatin1Char('|') +
           T->FieldByName(QStringLiteral("Name"))->AsString() + QLatin1Char('|') +
           T->FieldByName(QStringLiteral("Grp"))->AsString();
}

QStringList Oracle(TDataSet* T, const QStringList& Fields, const QVariantList& Keys, bool CaseInsensitive) {
    QStringList Rows;
    for (T->First(); !T->Eof(); T->Next()) {
        bool Match = true;
        for (int I = 0; I < Fields.size(); ++I)
            Match = Match && CellMatches(T->FieldByName(Fields[I]), Keys[I], CaseInsensitive);
        if (Match) Rows.append(RowText(T));
    }
    return Rows;
}

QStringList OracleAny(TDataSet* T, const QString& Field, const QVariantList& Keys, bool CaseInsensitive) {
    QStringList Rows;
    for (T->First(); !T->Eof(); T->Next())
        if (std::any_of(Keys.begin(), Keys.end(), [&](const QVariant& K) {
                return CellMatches(T->FieldByName(Field), K, CaseInsensitive);
            }))
            Rows.append(RowText(T));
    return Rows;
}

class ForEachMatchTest : public TBackendTest {
protected:
    std::mt19937 Random;

    QVariant Pick(const QVariantList& From) {
        return From[std::uniform_int_distribution<int>(0, static_cast<int>(From.size()) - 1)(Random)];
    }
    int Below(int N) { return std::uniform_int_distribution<int>(0, N - 1)(Random); }

    void CompareWithOracle(TDataSet* T, int Queries) {
        for (int Q = 0; Q < Queries; ++Q) {
            const bool Two = Below(2) == 0;
            const QStringList Fields = Two ? QStringList{QStringLiteral("Name"), QStringLiteral("Grp")}
                                           : QStringList{QStringLiteral("Name")};
            QVariantList Keys{Below(8) == 0 ? QVariant(QStringLiteral("nobody")) : Pick(Names)};
            if (Two) Keys.append(Pick(Groups));
            const QVariant KeyValues = Two ? QVariant(Keys) : Keys[0];
            for (const bool CaseInsensitive : {false, true}) {
                SCOPED_TRACE(testing::Message() << Str(Fields.join(QLatin1Char(';'))) << " = "
                                                << Str(QVariant(Keys).toStringList().join(QLatin1Char(';')))
                                                << (Keys.contains(Null) ? " (with null)" : "")
                                                << (CaseInsensitive ? " case-insensitive" : " exact"));
                const TLocateOptions Options =
                    CaseInsensitive ? TLocateOptions(loCaseInsensitive) : TLocateOptions();
                const QStringList Expected = Oracle(T, Fields, Keys, CaseInsensitive);
                QStringList Visited;
                T->ForEachMatch(Fields.join(QLatin1Char(';')), KeyValues, Options,
                                [&] { Visited.append(RowText(T)); });
                ASSERT_EQ(Visited, Expected);
                EXPECT_TRUE(T->Eof());
                ASSERT_EQ(T->Locate(Fields.join(QLatin1Char(';')), KeyValues, Options), !Expected.isEmpty());
                if (!Expected.isEmpty()) {
                    ASSERT_EQ(RowText(T), Expected.first());
                }
            }
        }
    }

    void CompareAnyWithOracle(TDataSet* T, int Queries) {
        for (int Q = 0; Q < Queries; ++Q) {
            QVariantList Keys;
            for (int K = Below(4); K > 0; --K) // none to three names, repeats and nulls included
                Keys.append(Pick(Names));
            for (const bool CaseInsensitive : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "any of " << Str(QVariant(Keys).toStringList().join(QLatin1Char(';')))
                             << (Keys.contains(Null) ? " (with null)" : "")
                             << (CaseInsensitive ? " case-insensitive" : " exact"));
                const QStringList Expected = OracleAny(T, QStringLiteral("Name"), Keys, CaseInsensitive);
                QStringList Visited;
                T->ForEachMatchAny(QStringLiteral("Name"), Keys,
                                   CaseInsensitive ? TLocateOptions(loCaseInsensitive) : TLocateOptions(),
                                   [&] { Visited.append(RowText(T)); });
                ASSERT_EQ(Visited, Expected);
                // The same rows read as texts, the cursor left where it was.
                T->First();
                const QString Current = RowText(T);
                QStringList Read;
                T->ForEachMatchText(
                    QStringLiteral("Name"), Keys,
                    CaseInsensitive ? TLocateOptions(loCaseInsensitive) : TLocateOptions(),
                    {QStringLiteral("Seq"), QStringLiteral("Name"), QStringLiteral("Grp")},
                    [&](const QStringView* Texts) {
                        Read.append(
                            QStringList{Texts[0].toString(), Texts[1].toString(), Texts[2].toString()}.join(
                                QLatin1Char('|')));
                    });
                ASSERT_EQ(Read, Expected);
                EXPECT_EQ(RowText(T), Current);
            }
        }
    }

    // Renames, regroups, deletes and appends rows through the dataset.
    void Mutate(TDataSet* T, int& NextSeq, int Changes) {
        for (int C = 0; C < Changes; ++C) {
            const int Seq = 1 + Below(NextSeq - 1);
            const int Kind = Below(4);
            if (Kind == 3) {
                T->Append();
                T->FieldByName(QStringLiteral("Seq"))->SetAsInteger(NextSeq++);
                T->FieldByName(QStringLiteral("Name"))->SetValue(Pick(Names));
                T->FieldByName(QStringLiteral("Grp"))->SetValue(Pick(Groups));
                T->Post();
            } else if (T->Locate(QStringLiteral("Seq"), Seq)) {
                if (Kind == 2) {
                    T->Delete();
                } else {
                    T->Edit();
                    T->FieldByName(Kind == 0 ? QStringLiteral("Name") : QStringLiteral("Grp"))
                        ->SetValue(Pick(Kind == 0 ? Names : Groups));
                    T->Post();
                }
            }
        }
    }
};

TEST_P(ForEachMatchTest, VisitsExactlyWhatALiteralScanFinds) {
    for (const unsigned Seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << Seed);
        Random.seed(Seed);
        QList<QVariantList> Rows;
        int NextSeq = 1;
        for (int I = 0; I < 150; ++I) // more than a page of the SQL scans
            Rows.append({NextSeq++, Pick(Names), Pick(Groups)});
        TDataSet* T = Db->CreateTable(QStringLiteral("Members%1").arg(Seed),
                                      {{QStringLiteral("Seq"), ftInteger},
                                       {QStringLiteral("Name"), ftString},
                                       {QStringLiteral("Grp"), ftString}},
                                      Rows);
        T->Open();
        CompareWithOracle(T, 12);
        CompareAnyWithOracle(T, 6);
        Mutate(T, NextSeq, 40);
        CompareWithOracle(T, 12);
        CompareAnyWithOracle(T, 6);
        // Under a filter, both see only the filtered rows.
        T->SetFilter(QStringLiteral("Grp='Admins'"));
        T->SetFiltered(true);
        CompareWithOracle(T, 6);
        CompareAnyWithOracle(T, 3);
        Mutate(T, NextSeq, 10);
        CompareWithOracle(T, 6);
        T->SetFiltered(false);
        if (HasFatalFailure()) return;
    }
}

TEST_P(ForEachMatchTest, LeavesTheDatasetPastTheLastMatch) {
    TDataSet* T = Db->CreateTable(QStringLiteral("Grants"),
                                  {{QStringLiteral("Name"), ftString}, {QStringLiteral("Perm"), ftString}},
                                  {{QStringLiteral("ann"), QStringLiteral("a")},
                                   {QStringLiteral("bob"), QStringLiteral("b")},
                                   {QStringLiteral("ANN"), QStringLiteral("c")},
                                   {QStringLiteral("cy"), QStringLiteral("d")}});
    T->Open();
    QStringList Perms;
    T->ForEachMatch(QStringLiteral("Name"), QStringLiteral("Ann"), loCaseInsensitive,
                    [&] { Perms.append(T->FieldByName(QStringLiteral("Perm"))->AsString()); });
    EXPECT_EQ(Perms, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_TRUE(T->Eof());
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Perm"))->AsString()), "c");
    // A write made while nothing is scanning is seen by the next call.
    ASSERT_TRUE(T->Locate(QStringLiteral("Perm"), QStringLiteral("d")));
    T->Edit();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("aNN"));
    T->Post();
    Perms.clear();
    T->ForEachMatch(QStringLiteral("Name"), QStringLiteral("Ann"), loCaseInsensitive,
                    [&] { Perms.append(T->FieldByName(QStringLiteral("Perm"))->AsString()); });
    EXPECT_EQ(Perms, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(ScanText(T, QStringLiteral("Perm")), "a,b,c,d");
}

INSTANTIATE_TEST_SUITE_P(Backends, ForEachMatchTest, testing::ValuesIn(AllBackends()), BackendName);

// Each set of columns a filter or look-up names gets an index; a table that meets many such sets
// in its life keeps a bounded number of them and still answers every one.
TEST(MemTableIndexes, ManyColumnSetsKeepABoundedNumberOfIndexes) {
    TMemTable T;
    const QStringList Columns{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (const QString& C : Columns)
        T.AddFieldDef(C, ftString);
    T.AppendRecord({QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")});
    T.AppendRecord({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x")});
    T.Open();
    for (int N = 1; N < 500; ++N) {
        QStringList Terms; // a different list of columns each round: A, B, C, AA, AB, ...
        bool OnB = false;
        for (int V = N; V > 0; V /= 4) {
            const int Column = V % 4 == 0 ? 0 : V % 4 - 1;
            Terms.append(Columns[Column] + QStringLiteral("='x'"));
            OnB = OnB || Column == 1;
        }
        T.SetFilter(Terms.join(QStringLiteral(" AND ")));
        T.SetFiltered(true);
        EXPECT_EQ(ScanText(&T, QStringLiteral("B")), OnB ? "x" : "x,y") << Str(T.Filter());
        T.SetFiltered(false);
        EXPECT_TRUE(T.Locate(QStringLiteral("B;C"), QVariantList{QStringLiteral("y"), QStringLiteral("x")}));
    }
    EXPECT_LE(T.IndexCount(), 32);
}

// Slots of deleted rows are reclaimed once they outnumber the rows left, while a scan deletes; the
// rows keep their numbers, so the scan goes on where it stood, and every look-up still finds what a
// scan finds, by text (exact or ignoring case) and by number.
TEST(MemTableIndexes, CompactingKeepsTheRowsAndWhatTheirLookupsFind) {
    TMemTable T;
    T.AddFieldDef(QStringLiteral("Seq"), ftInteger);
    T.AddFieldDef(QStringLiteral("Name"), ftString);
    T.AddFieldDef(QStringLiteral("Grp"), ftString);
    QStringList Kept;
    for (int I = 0; I < 3000; ++I) {
        T.AppendRecord({I, Names[I % Names.size()], Groups[I % Groups.size()]});
        if (I % 7 == 0) Kept.append(QString::number(I));
    }
    T.Open();
    EXPECT_TRUE(T.Locate(QStringLiteral("Seq"), 2996)); // the number's index, built before the deletes
    for (T.First(); !T.Eof();)
        if (T.FieldByName(QStringLiteral("Seq"))->AsInteger() % 7 != 0)
            T.Delete();
        else
            T.Next();
    EXPECT_EQ(T.RecordCount(), Kept.size());
    EXPECT_EQ(ScanColumn(&T, QStringLiteral("Seq")), Kept);
    for (const QVariant& Name : Names)
        for (const bool Fold : {false, true}) {
            QStringList Visited;
            T.ForEachMatch(QStringLiteral("Name"), Name,
                           Fold ? TLocateOptions(loCaseInsensitive) : TLocateOptions(),
                           [&] { Visited.append(RowText(&T)); });
            EXPECT_EQ(Visited, Oracle(&T, {QStringLiteral("Name")}, {Name}, Fold)) << Str(Name.toString());
        }
    ASSERT_TRUE(T.Locate(QStringLiteral("Seq"), 2989));
    T.Next();
    EXPECT_EQ(T.FieldByName(QStringLiteral("Seq"))->AsInteger(), 2996);
    EXPECT_FALSE(T.Locate(QStringLiteral("Seq"), 2995));

    T.Append();
    T.FieldByName(QStringLiteral("Seq"))->SetAsInteger(5000);
    T.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("New"));
    T.Post();
    EXPECT_EQ(ScanColumn(&T, QStringLiteral("Seq")).last(), QStringLiteral("5000"));
    ASSERT_TRUE(T.Locate(QStringLiteral("Name"), QStringLiteral("NEW"), loCaseInsensitive));
    EXPECT_EQ(T.FieldByName(QStringLiteral("Seq"))->AsInteger(), 5000);
}

} // namespace
