#include "MemTable.h"

#include "DataSetBackend.h"
#include "FieldValue.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <vector>

namespace V = OrvoDbValue;

// The rows of a TMemTable with hash indexes over the column sets (and letter-case options) that
// lookups ask for, built on first use and kept up to date by every write. Row numbers only grow, so
// a number is also the row's place in table order, and each index keeps its row numbers sorted:
// "the matching rows after this one" is a hash look-up and a binary search.
class TMemTable::TMemBackend final : public TDataSet::TBackend {
public:
    QList<TFieldDef> Defs;
    std::map<qint64, QVariantList> Rows;
    qint64 NextId = 1;

    QString TableName() const override { return QString(); }
    QList<TFieldDef> FieldDefs() override { return Defs; }
    QList<TFieldDef> Open() override { return Defs; }
    int PageSize() const override { return 256; }

    QList<TRow> Fetch(const TTerms& Terms, const QVariant& After, int Limit) override {
        QList<TRow> Result;
        const qint64 AfterId = After.isValid() ? After.toLongLong() : 0;
        const auto Full = [&] { return Limit >= 0 && Result.size() >= Limit; };
        if (Limit == 0) return Result;
        if (Terms.isEmpty()) {
            for (auto It = Rows.upper_bound(AfterId); It != Rows.end() && !Full(); ++It)
                Result.append(TRow{It->first, It->second});
            return Result;
        }
        // The index answers the terms whose combinations of values stay few (usually there is exactly
        // one); any further term is checked on each row it gives, so that many terms of several
        // values each (the empty text matches a null too) cannot multiply the keys without bound.
        TTerms Keyed;
        QList<QPair<TTerm, QSet<QByteArray>>> Checked;
        qsizetype Combinations = 1;
        for (const TTerm& T : Terms) {
            if (Keyed.isEmpty() || Combinations * T.Values.size() <= MaxKeys) {
                Keyed.append(T);
                Combinations *= T.Values.size();
                continue;
            }
            QSet<QByteArray> Accepted;
            for (const QVariant& Value : T.Values)
                Accepted.insert(MatchKey(Value, T.CaseInsensitive));
            Checked.append({T, Accepted});
        }
        QList<QByteArray> Keys{QByteArray()};
        for (const TTerm& T : Keyed) {
            QList<QByteArray> Longer;
            for (const QByteArray& Key : Keys)
                for (const QVariant& Value : T.Values) {
                    QByteArray K = Key;
                    V::AppendMatchKey(K, Value, T.CaseInsensitive);
                    Longer.append(K);
                }
            Keys = Longer;
        }
        const TIndex& Index = IndexFor(Keyed);
        std::vector<qint64> Ids;
        for (const QByteArray& Key : Keys) {
            const auto Found = Index.Ids.constFind(Key);
            if (Found != Index.Ids.constEnd())
                Ids.insert(Ids.end(), std::upper_bound(Found->begin(), Found->end(), AfterId), Found->end());
        }
        if (Keys.size() > 1) { // values that fold alike give the same rows
            std::sort(Ids.begin(), Ids.end());
            Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
        }
        for (auto It = Ids.begin(); It != Ids.end() && !Full(); ++It) {
            const QVariantList& Values = Rows.at(*It);
            const bool Matches = std::all_of(Checked.begin(), Checked.end(), [&](const auto& C) {
                return C.second.contains(MatchKey(Values.at(C.first.Field), C.first.CaseInsensitive));
            });
            if (Matches) Result.append(TRow{*It, Values});
        }
        return Result;
    }

    std::optional<TRow> Refetch(const QVariant& Bookmark) override {
        const auto It = Rows.find(Bookmark.toLongLong());
        if (It == Rows.end()) return std::nullopt;
        return TRow{It->first, It->second};
    }

    TRow Insert(const QVariantList& Values, const QList<bool>& Assigned) override {
        QVariantList Row(Defs.size());
        for (qsizetype I = 0; I < Row.size() && I < Values.size(); ++I)
            if (Assigned.value(I)) Row[I] = Values[I];
        return Add(Row);
    }

    TRow Add(const QVariantList& Values) {
        const qint64 Id = NextId++;
        Rows[Id] = Values;
        for (auto& [Signature, Index] : Indexes)
            Index.Ids[Index.KeyOf(Values)].push_back(Id); // the largest number: stays sorted
        return TRow{Id, Values};
    }

    TRow Update(const TRow& Row, const QVariantList& Values, const QList<bool>& Changed) override {
        const qint64 Id = Row.Bookmark.toLongLong();
        const auto It = Rows.find(Id);
        if (It == Rows.end()) throw EDatabaseError(QStringLiteral("The row being posted no longer exists"));
        QVariantList New = It->second;
        for (qsizetype I = 0; I < New.size() && I < Values.size(); ++I)
            if (Changed.value(I)) New[I] = Values[I];
        for (auto& [Signature, Index] : Indexes) {
            const QByteArray OldKey = Index.KeyOf(It->second);
            const QByteArray NewKey = Index.KeyOf(New);
            if (OldKey != NewKey) {
                Index.Erase(OldKey, Id);
                std::vector<qint64>& Ids = Index.Ids[NewKey];
                Ids.insert(std::lower_bound(Ids.begin(), Ids.end(), Id), Id);
            }
        }
        It->second = New;
        return TRow{Id, New};
    }

    void Remove(const QVariant& Bookmark) override {
        const qint64 Id = Bookmark.toLongLong();
        const auto It = Rows.find(Id);
        if (It == Rows.end()) return;
        for (auto& [Signature, Index] : Indexes)
            Index.Erase(Index.KeyOf(It->second), Id);
        Rows.erase(It);
    }

    void DropIndexes() { Indexes.clear(); }
    int IndexCount() const { return static_cast<int>(Indexes.size()); }

    // The most index keys one fetch looks up; terms beyond are checked row by row.
    static constexpr qsizetype MaxKeys = 64;

    // Every distinct set of filter or key columns would otherwise keep an index for as long as the
    // table lives; the least recently used goes when a new one would exceed this.
    static constexpr size_t MaxIndexes = 32;

private:
    static QByteArray MatchKey(const QVariant& Value, bool Fold) {
        QByteArray Key;
        V::AppendMatchKey(Key, Value, Fold);
        return Key;
    }

    struct TIndex {
        QList<QPair<int, bool>> Columns; // field and whether it folds ASCII letter case
        QHash<QByteArray, std::vector<qint64>> Ids;
        quint64 LastUse = 0;

        QByteArray KeyOf(const QVariantList& Values) const {
            QByteArray Key;
            for (const auto& [Field, Fold] : Columns)
                V::AppendMatchKey(Key, Values.at(Field), Fold);
            return Key;
        }
        void Erase(const QByteArray& Key, qint64 Id) {
            const auto Found = Ids.find(Key);
            if (Found == Ids.end()) return;
            const auto It = std::lower_bound(Found->begin(), Found->end(), Id);
            if (It != Found->end() && *It == Id) Found->erase(It);
            if (Found->empty()) Ids.erase(Found);
        }
    };
    std::map<QByteArray, TIndex> Indexes; // by the columns and options they answer
    quint64 Uses = 0;

    // Built on first use for a set of columns; kept up to date by every write after that.
    const TIndex& IndexFor(const TTerms& Terms) {
        QByteArray Signature;
        for (const TTerm& T : Terms)
            Signature += QByteArray::number(T.Field) + (T.CaseInsensitive ? "i;" : "e;");
        auto It = Indexes.find(Signature);
        if (It != Indexes.end()) {
            It->second.LastUse = ++Uses;
            return It->second;
        }
        if (Indexes.size() >= MaxIndexes)
            Indexes.erase(std::min_element(Indexes.begin(), Indexes.end(), [](const auto& A, const auto& B) {
                return A.second.LastUse < B.second.LastUse;
            }));
        TIndex Index;
        Index.LastUse = ++Uses;
        for (const TTerm& T : Terms)
            Index.Columns.append({T.Field, T.CaseInsensitive});
        for (const auto& [Id, Values] : Rows)
            Index.Ids[Index.KeyOf(Values)].push_back(Id);
        return Indexes.emplace(Signature, std::move(Index)).first->second;
    }
};

namespace {

QString Label(const TMemTable* Table) {
    return Table->objectName().isEmpty() ? QStringLiteral("TMemTable") : Table->objectName();
}

} // namespace

TMemTable::TMemTable(QObject* AOwner)
    : TDataSet(AOwner)
    , FStore(new TMemBackend) {
    SetBackend(std::unique_ptr<TBackend>(FStore));
}

void TMemTable::AddFieldDef(const QString& Name, TFieldType DataType) {
    if (Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot add a field to an open dataset").arg(Label(this)));
    for (const TFieldDef& Def : FStore->Defs)
        if (AsciiSameText(Def.Name, Name))
            throw EDatabaseError(QStringLiteral("%1: Duplicate field name '%2'").arg(Label(this), Name));
    FStore->Defs.append(TFieldDef{Name, DataType});
    for (auto& [Id, Values] : FStore->Rows)
        Values.append(QVariant());
    FStore->DropIndexes();
}

void TMemTable::AppendRecord(const QVariantList& Values) {
    const QList<TFieldDef>& Defs = FStore->Defs;
    if (Values.size() > Defs.size())
        throw EDatabaseError(QStringLiteral("%1: %2 values given for %3 fields")
                                 .arg(Label(this))
                                 .arg(Values.size())
                                 .arg(Defs.size()));
    QVariantList Row(Defs.size());
    for (qsizetype I = 0; I < Values.size(); ++I)
        Row[I] = V::Store(Defs[I].DataType, Values[I], Defs[I].Name);
    FStore->Add(Row);
}

int TMemTable::RecordCount() const {
    return static_cast<int>(FStore->Rows.size());
}

int TMemTable::IndexCount() const {
    return FStore->IndexCount();
}
