#include "DbTestHelpers.h"

#include <QDate>

// ForEachRowText against the scan it stands for: the texts AsString reads, row by row, in table
// order, under the filter, across the pages a long table takes; and the dataset left as after the
// scan.

namespace {

class ForEachRowTextTest : public TBackendTest {
protected:
    // Name (text), Count (integer), Active (Boolean), Day (date): values of every kind, nulls, empty
    // texts, letters beyond ASCII; Rows of them, so that a scan takes several pages.
    TDataSet* Table(int Rows) {
        QList<QVariantList> Values;
        for (int I = 0; I < Rows; ++I) {
            const QVariant Name = I % 7 == 0   ? QVariant()
                                  : I % 7 == 1 ? QVariant(QStringLiteral(""))
                                  : I % 7 == 2 ? QVariant(QStringLiteral("Zoë %1").arg(I))
                                               : QVariant(QStringLiteral("n%1").arg(I % 50));
            Values.append({Name, I % 5 == 0 ? QVariant() : QVariant(qlonglong(I) * 1000003),
                           I % 3 == 0 ? QVariant() : QVariant(I % 2 == 0),
                           QVariant(QDate(2024, 1, 1).addDays(I))});
        }
        TDataSet* T = Db->CreateTable(QStringLiteral("Rows"),
                                      {{QStringLiteral("Name"), ftString},
                                       {QStringLiteral("Count"), ftInteger},
                                       {QStringLiteral("Active"), ftBoolean},
                                       {QStringLiteral("Day"), ftDate}},
                                      Values);
        T->Open();
        return T;
    }

    static QList<QStringList> Scanned(TDataSet* T, const QStringList& Columns) {
        QList<QStringList> Rows;
        for (T->First(); !T->Eof(); T->Next()) {
            QStringList Row;
            for (const QString& C : Columns)
                Row.append(T->FieldByName(C)->AsString());
            Rows.append(Row);
        }
        return Rows;
    }

    static QList<QStringList> Visited(TDataSet* T, const QStringList& Columns) {
        QList<QStringList> Rows;
        T->ForEachRowText(Columns, [&](const QStringView* Texts) {
            QStringList Row;
            for (qsizetype I = 0; I < Columns.size(); ++I)
                Row.append(Texts[I].toString());
            Rows.append(Row);
        });
        return Rows;
    }
};

TEST_P(ForEachRowTextTest, HandsOnTheTextsAScanReads) {
    TDataSet* T = Table(1500);
    const QStringList All{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Count"),
                          QStringLiteral("Active"), QStringLiteral("Day")};
    for (const QStringList& Columns :
         {All, QStringList{QStringLiteral("Day"), QStringLiteral("name")}, QStringList{}}) {
        const QList<QStringList> Expected = Scanned(T, Columns);
        EXPECT_EQ(Visited(T, Columns), Expected) << Str(Columns.join(QLatin1Char(',')));
    }
    // Under a filter, as the scan sees it.
    T->SetFilter(QStringLiteral("Name='n10'"));
    T->SetFiltered(true);
    const QList<QStringList> Expected = Scanned(T, All);
    EXPECT_FALSE(Expected.isEmpty());
    EXPECT_EQ(Visited(T, All), Expected);
}

TEST_P(ForEachRowTextTest, LeavesTheDatasetAsTheScanDoes) {
    TDataSet* T = Table(250);
    int Calls = 0;
    T->ForEachRowText({QStringLiteral("Name")}, [&](const QStringView*) { ++Calls; });
    EXPECT_EQ(Calls, 250);
    EXPECT_TRUE(T->Eof());
    EXPECT_FALSE(T->Bof());
    EXPECT_EQ(T->FieldByName(QStringLiteral("ID"))->AsInteger(), 250); // the last row shows
    EXPECT_EQ(Str(T->FieldByName(QStringLiteral("Day"))->AsString()), "2024-09-06");
    T->Next();
    EXPECT_TRUE(T->Eof());

    // A pending edit is posted first, and its text is what the visit sees.
    T->First();
    T->Edit();
    T->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("edited"));
    QStringList Names;
    T->ForEachRowText({QStringLiteral("Name")},
                      [&](const QStringView* Texts) { Names.append(Texts[0].toString()); });
    EXPECT_EQ(T->State(), dsBrowse);
    ASSERT_EQ(Names.size(), 250);
    EXPECT_EQ(Str(Names.first()), "edited");

    EXPECT_NE(DatabaseErrorOf([&] {
                  T->ForEachRowText({QStringLiteral("Nope")}, [](const QStringView*) {});
              }).find("Field 'Nope' not found"),
              std::string::npos);

    // An empty view: nothing is visited, and the dataset is as after First.
    T->SetFilter(QStringLiteral("Name='none'"));
    T->SetFiltered(true);
    Calls = 0;
    T->ForEachRowText({QStringLiteral("Name")}, [&](const QStringView*) { ++Calls; });
    EXPECT_EQ(Calls, 0);
    EXPECT_TRUE(T->Eof());
    EXPECT_TRUE(T->Bof());
    EXPECT_TRUE(T->FieldByName(QStringLiteral("Name"))->IsNull());
}

TEST_P(ForEachRowTextTest, ExceptLeavesOutExactlyTheRowsHoldingTheValues) {
    TDataSet* T = Table(1500);
    const QStringList Columns{QStringLiteral("ID"), QStringLiteral("Active"), QStringLiteral("Count")};
    const auto Except = [&](const QString& Field, const QVariantList& Values) {
        QList<QStringList> Rows;
        T->ForEachRowTextExcept(Columns, Field, Values, [&](const QStringView* Texts) {
            Rows.append({Texts[0].toString(), Texts[1].toString(), Texts[2].toString()});
        });
        return Rows;
    };
    // The scan's rows whose cell, as AsString reads it, is none of Texts (a null reading as "").
    const auto Oracle = [&](const QString& Field, const QStringList& Texts) {
        QList<QStringList> Rows;
        for (const QStringList& Row : Scanned(T, Columns + QStringList{Field}))
            if (!Texts.contains(Row.last())) Rows.append(Row.mid(0, 3));
        return Rows;
    };
    const QVariant Null;
    const struct {
        QString Field;
        QVariantList Values;
        QStringList Texts;
    } Cases[] = {
        {QStringLiteral("Active"), {true}, {QStringLiteral("True")}},
        {QStringLiteral("Active"), {true, Null}, {QStringLiteral("True"), QString()}},
        {QStringLiteral("Active"), {}, {}},
        {QStringLiteral("Count"),
         {qlonglong(1000003) * 7, qlonglong(1000003) * 8},
         {QStringLiteral("7000021"), QStringLiteral("8000024")}},
        {QStringLiteral("Count"), {QStringLiteral("abc")}, {}}, // no cell can hold it: nothing left out
        {QStringLiteral("Name"), {QStringLiteral("n10"), QStringLiteral("N11")}, {QStringLiteral("n10")}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(Str(C.Field) + " " + std::to_string(C.Values.size()));
        const QList<QStringList> Expected = Oracle(C.Field, C.Texts);
        EXPECT_EQ(Except(C.Field, C.Values), Expected);
    }
    EXPECT_TRUE(T->Eof());
    // Under a filter, as the scan sees it.
    T->SetFilter(QStringLiteral("Name='n10'"));
    T->SetFiltered(true);
    EXPECT_EQ(Except(QStringLiteral("Active"), {true}),
              Oracle(QStringLiteral("Active"), {QStringLiteral("True")}));
}

INSTANTIATE_TEST_SUITE_P(Backends, ForEachRowTextTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
