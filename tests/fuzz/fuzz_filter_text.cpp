// The filter parser on any text, and the parsed filter applied to a table with a column of every
// type. Parsing either gives terms or raises EDatabaseError; the terms written back in the
// canonical form parse to the same terms; filtering raises nothing but EDatabaseError and shows
// only rows that match every term.
#include "db/FilterText.h"
#include "db/MemTable.h"
#include "rtl/Exception.h"

#include <QDate>
#include <QStringList>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString Canonical(const QList<TFilterTerm>& Terms) {
    QStringList Parts;
    for (const TFilterTerm& T : Terms) {
        QString Value = T.Value;
        Value.replace(QLatin1Char('\''), QLatin1String("''"));
        Parts.append(T.Column + QLatin1String("='") + Value + QLatin1Char('\''));
    }
    return Parts.join(QLatin1String(" AND "));
}

void Check(bool Condition) {
    if (!Condition) std::abort();
}

TMemTable& Table() {
    static TMemTable* T = [] {
        auto* Table = new TMemTable;
        const std::pair<const char*, TFieldType> Columns[] = {
            {"S", ftString}, {"I", ftInteger}, {"B", ftBoolean}, {"F", ftFloat},
            {"D", ftDate},   {"T", ftTime},    {"DT", ftDateTime}};
        for (const auto& [Name, Type] : Columns)
            Table->AddFieldDef(QLatin1String(Name), Type);
        Table->AppendRecord({QStringLiteral("O'Brien"), 42, true, 1.5, QDate(2020, 1, 31), QTime(9, 38, 56),
                             QDateTime(QDate(2020, 1, 31), QTime(10, 0))});
        Table->AppendRecord({QStringLiteral(""), -7, false, 0.0, QDate(1899, 12, 30), QTime(0, 0),
                             QDateTime(QDate(1899, 12, 30), QTime(0, 0))});
        Table->AppendRecord({});
        return Table;
    }();
    return *T;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QString Text = QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    QList<TFilterTerm> Terms;
    try {
        Terms = ParseFilterText(Text);
    } catch (const EDatabaseError&) {
        return 0;
    }
    for (const TFilterTerm& T : Terms)
        Check(!T.Column.isEmpty());
    const QList<TFilterTerm> Again = ParseFilterText(Canonical(Terms));
    Check(Again.size() == Terms.size());
    for (qsizetype I = 0; I < Terms.size(); ++I)
        Check(Again[I].Column == Terms[I].Column && Again[I].Value == Terms[I].Value);

    TMemTable& T = Table();
    try {
        T.SetFiltered(false);
        T.Open();
        T.SetFilter(Text);
        T.SetFiltered(true);
        for (T.First(); !T.Eof(); T.Next())
            for (const TFilterTerm& Term : Terms)
                Check(T.FieldByName(Term.Column)->AsString() == Term.Value);
    } catch (const EDatabaseError&) {
    }
    T.SetFiltered(false);
    T.SetFilter(QString());
    return 0;
}
