#include "DbTestHelpers.h"

#include "db/SqlConnection.h"
#include "rtl/AsciiCase.h"

#include <QSet>

// DistinctTexts against the literal scan it stands for: each text AsString reads once (folded with
// loCaseInsensitive), the empty text and nulls left out, under the filter; whether an index leads
// with the column, with its folded form, or with neither, and whatever the index looks like.

namespace {

class DistinctTextsTest : public TBackendTest {
protected:
    TDataSet* Table() {
        QList<QVariantList> Values;
        for (int I = 0; I < 1500; ++I) {
            const QVariant Name = I % 9 == 0   ? QVariant()
                                  : I % 9 == 1 ? QVariant(QStringLiteral(""))
                                  : I % 9 == 2 ? QVariant(QStringLiteral("Zoë.%1").arg(I % 4))
                                  : I % 9 == 3 ? QVariant(QStringLiteral("ZOË.%1").arg(I % 4))
                                  : I % 2      ? QVariant(QStringLiteral("Perm.%1").arg(I % 40))
                                               : QVariant(QStringLiteral("perm.%1").arg(I % 30));
            Values.append({Name, QVariant(I % 3)});
        }
        return Db->CreateTable(QStringLiteral("Grants"),
                               {{QStringLiteral("Name"), ftString}, {QStringLiteral("Kind"), ftInteger}},
                               Values);
    }

    static QSet<QString> Literal(TDataSet* T, bool Folded) {
        QSet<QString> Texts;
        for (T->First(); !T->Eof(); T->Next()) {
            const QString Text = T->FieldByName(QStringLiteral("Name"))->AsString();
            if (!Text.isEmpty()) Texts.insert(Folded ? AsciiLowerCase(Text) : Text);
        }
        return Texts;
    }
};

TEST_P(DistinctTextsTest, GivesEachTextOfTheScanOnceWhateverTheIndexes) {
    TDataSet* T = Table();
    TSqlConnection* C = Db->Connection();
    const bool SQLite = C && C->Engine() == TSqlConnection::ekSQLite;
    const QString Folded = SQLite ? QStringLiteral("lower(\"Name\")")
                                  : QStringLiteral("translate(\"Name\", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                                                   "'abcdefghijklmnopqrstuvwxyz')");
    const struct {
        const char* Why;
        QString Index;                        // the columns of an index made first ("" none)
        QString Where;                        // its condition (a partial index)
        bool LooseScanPlain, LooseScanFolded; // whether the engine then steps through the index
    } Cases[] = {
        {"no index", QString(), QString(), false, false},
        {"an index on the column and another", QStringLiteral("\"Name\", \"Kind\""), QString(), true, false},
        {"an index on the folded column", Folded + QStringLiteral(", \"Kind\""), QString(), false, true},
        {"an index led by another column", QStringLiteral("\"Kind\", \"Name\""), QString(), false, false},
        {"a partial index", QStringLiteral("\"Name\""), QStringLiteral("\"Kind\" = 1"), false, false},
    };
    int Made = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        QString Index;
        if (C && !Case.Index.isEmpty()) {
            Index = QStringLiteral("ix_distinct_%1").arg(++Made);
            C->ExecSql(QStringLiteral("CREATE INDEX %1 ON \"Grants\" (%2)%3")
                           .arg(Index, Case.Index,
                                Case.Where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Case.Where));
        }
        T->Close();
        T->Open(); // the indexes are looked at once per opening
        T->First();
        T->Next();
        const QString Current = T->FieldByName(QStringLiteral("ID"))->AsString();
        for (const bool Fold : {false, true}) {
            int LooseScans = 0;
            if (C)
                C->SetTrace([&](const QString& Sql) {
                    LooseScans += Sql.startsWith(QLatin1String("WITH RECURSIVE"));
                });
            const QStringList Found =
                T->DistinctTexts(QStringLiteral("Name"), Fold ? loCaseInsensitive : TLocateOptions());
            if (C) C->SetTrace({});
            EXPECT_EQ(QSet<QString>(Found.begin(), Found.end()), Literal(T, Fold)) << "folded " << Fold;
            EXPECT_EQ(Found.size(), QSet<QString>(Found.begin(), Found.end()).size()) << "each once";
            if (C) {
                EXPECT_EQ(LooseScans, (Fold ? Case.LooseScanFolded : Case.LooseScanPlain) ? 1 : 0);
            }
            T->First();
            T->Next();
        }
        EXPECT_EQ(T->FieldByName(QStringLiteral("ID"))->AsString(), Current) << "the cursor stays";
        if (!Index.isEmpty()) C->ExecSql(QStringLiteral("DROP INDEX ") + Index);
    }
    // Under a filter, the texts of the rows the filter lets through.
    T->SetFilter(QStringLiteral("Kind='1'"));
    T->SetFiltered(true);
    const QStringList Found = T->DistinctTexts(QStringLiteral("Name"), loCaseInsensitive);
    EXPECT_EQ(QSet<QString>(Found.begin(), Found.end()), Literal(T, true));
    EXPECT_NE(
        DatabaseErrorOf([&] { T->DistinctTexts(QStringLiteral("Nope")); }).find("Field 'Nope' not found"),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, DistinctTextsTest, testing::ValuesIn(AllBackends()), BackendName);

} // namespace
