#include "ReadBatch.h"

#include "DataSetBackend.h"
#include "FieldValue.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QSet>

#include <atomic>

namespace V = OrvoDbValue;

struct TReadBatch::TPrivate {
    struct TEntry {
        TDataSet* DataSet = nullptr;
        TDataSet::TBackend::TLookup Lookup;
        TLocateOptions Options; // of a semi-join, for answering it by values
        QList<bool> Readable;   // by field: whether the look-up reads it
    };
    QList<TEntry> Entries;
    QList<QList<TStoredRow>> Rows;
    bool Ran = false;

    const TEntry& At(int Lookup) const {
        if (Lookup < 0 || Lookup >= Entries.size())
            throw EDatabaseError(QStringLiteral("There is no look-up %1 in this batch").arg(Lookup));
        return Entries[Lookup];
    }
    // The fields Columns names, by index; a name the dataset lacks raises.
    static QList<int> FieldIndexes(const TDataSet* DataSet, const QStringList& Columns) {
        QList<int> Indexes;
        for (const QString& Name : Columns)
            Indexes.append(DataSet->FieldByName(Name.trimmed())->Index());
        return Indexes;
    }
    static QList<bool> ReadableOf(const TDataSet* DataSet, const QList<int>& Columns) {
        QList<bool> Readable(DataSet->Fields().size(), Columns.isEmpty());
        for (const int F : Columns)
            Readable[F] = true;
        return Readable;
    }
    const TStoredRow& RowAt(int Lookup, qsizetype Row) const {
        At(Lookup);
        if (!Ran || Row < 0 || Row >= Rows[Lookup].size())
            throw EDatabaseError(QStringLiteral("Look-up %1 found no row %2").arg(Lookup).arg(Row));
        return Rows[Lookup][Row];
    }
    void RunOneByOne();
};

TReadBatch::TReadBatch()
    : d(std::make_unique<TPrivate>()) {}

TReadBatch::~TReadBatch() = default;

int TReadBatch::AddMatch(TDataSet* DataSet, const QString& KeyField, const QVariantList& Values,
                         TLocateOptions Options, const QStringList& Columns) {
    const TField* Field = DataSet->FieldByName(KeyField.trimmed());
    TPrivate::TEntry E;
    E.DataSet = DataSet;
    E.Lookup.Backend = DataSet->Backend();
    E.Lookup.Columns = TPrivate::FieldIndexes(DataSet, Columns);
    E.Lookup.Terms = DataSet->LookupTerms(Field, Values, Options, E.Lookup.Never);
    E.Readable = TPrivate::ReadableOf(DataSet, E.Lookup.Columns);
    d->Entries.append(E);
    d->Ran = false;
    return static_cast<int>(d->Entries.size() - 1);
}

int TReadBatch::AddMatchIn(TDataSet* DataSet, const QString& KeyField, TLocateOptions Options, int Source,
                           const QString& SourceField, const QStringList& Columns) {
    const TPrivate::TEntry& From = d->At(Source);
    const TField* Field = DataSet->FieldByName(KeyField.trimmed());
    const TField* FromField = From.DataSet->FieldByName(SourceField.trimmed());
    TPrivate::TEntry E;
    E.DataSet = DataSet;
    E.Options = Options;
    TDataSet::TBackend::TLookup& L = E.Lookup;
    L.Backend = DataSet->Backend();
    L.Columns = TPrivate::FieldIndexes(DataSet, Columns);
    L.Terms = DataSet->FilterTerms(L.Never);
    L.Never = L.Never || From.Lookup.Never;
    L.Source = Source;
    L.Field = Field->Index();
    L.SourceField = FromField->Index();
    L.CaseInsensitive =
        (Options & loCaseInsensitive) && Field->DataType() == ftString && FromField->DataType() == ftString;
    L.NullIsEmpty = (Options & loNullIsEmpty) && Field->DataType() == ftString;
    E.Readable = TPrivate::ReadableOf(DataSet, L.Columns);
    d->Entries.append(E);
    d->Ran = false;
    return static_cast<int>(d->Entries.size() - 1);
}

int TReadBatch::AddMatchInBoth(TDataSet* DataSet, const QString& KeyField, TLocateOptions Options, int Source,
                               const QString& SourceField, const QString& AlsoField, int AlsoSource,
                               const QString& AlsoSourceField, const QStringList& Columns) {
    const TPrivate::TEntry& From = d->At(AlsoSource);
    const TField* Field = DataSet->FieldByName(AlsoField.trimmed());
    const TField* FromField = From.DataSet->FieldByName(AlsoSourceField.trimmed());
    const bool Never = From.Lookup.Never;
    const int I = AddMatchIn(DataSet, KeyField, Options, Source, SourceField, Columns);
    TDataSet::TBackend::TLookup& L = d->Entries[I].Lookup;
    L.Never = L.Never || Never;
    L.AlsoSource = AlsoSource;
    L.AlsoField = Field->Index();
    L.AlsoSourceField = FromField->Index();
    L.AlsoCaseInsensitive =
        (Options & loCaseInsensitive) && Field->DataType() == ftString && FromField->DataType() == ftString;
    return I;
}

void TReadBatch::Run() {
    d->Rows = QList<QList<TStoredRow>>(d->Entries.size());
    d->Ran = false;
    QList<TDataSet::TBackend::TLookup> Lookups;
    TDataSet::TBackend* First = nullptr;
    for (const TPrivate::TEntry& E : d->Entries) {
        Lookups.append(E.Lookup);
        if (!First && !E.Lookup.Never) First = E.Lookup.Backend;
    }
    if (First && !First->FetchTogether(Lookups, d->Rows)) d->RunOneByOne();
    d->Ran = true;
}

// Each look-up with one fetch; a semi-join by the values its sources found, both as terms of the
// fetch, so that the dataset's own matching decides.
void TReadBatch::TPrivate::RunOneByOne() {
    Rows = QList<QList<TStoredRow>>(Entries.size());
    // The distinct non-null values a column holds in a look-up's rows, folded when Fold.
    const auto ValuesOf = [this](int Source, int SourceField, bool Fold) {
        QVariantList Values;
        QSet<QString> SeenText; // the usual case
        QSet<QByteArray> Seen;
        for (const TStoredRow& Row : Rows[Source]) {
            const QVariant& Value = Row.Values.at(SourceField);
            if (V::IsNull(Value)) continue;
            bool New = false;
            if (Value.metaType().id() == QMetaType::QString) {
                const QString Text = Fold ? AsciiLowerCase(Value.toString()) : Value.toString();
                New = !SeenText.contains(Text);
                if (New) SeenText.insert(Text);
            } else {
                QByteArray Key;
                V::AppendMatchKey(Key, Value, Fold);
                New = !Seen.contains(Key);
                if (New) Seen.insert(Key);
            }
            if (New) Values.append(Value);
        }
        return Values;
    };
    for (qsizetype I = 0; I < Entries.size(); ++I) {
        const TEntry& E = Entries[I];
        const TDataSet::TBackend::TLookup& L = E.Lookup;
        if (L.Never) continue;
        if (L.Source < 0) {
            Rows[I] = L.Backend->Fetch(L.Terms, QVariant(), -1);
            continue;
        }
        const QVariantList Values = ValuesOf(L.Source, L.SourceField, L.CaseInsensitive);
        if (Values.isEmpty()) continue;
        bool Never = false;
        QList<TMatchTerm> Terms =
            E.DataSet->LookupTerms(E.DataSet->Fields().at(L.Field), Values, E.Options, Never);
        if (L.AlsoSource >= 0) {
            const QVariantList Also = ValuesOf(L.AlsoSource, L.AlsoSourceField, L.AlsoCaseInsensitive);
            if (Also.isEmpty()) continue;
            bool AlsoNever = false; // its filter terms are those above: only the key term is added
            Terms.append(E.DataSet
                             ->LookupTerms(E.DataSet->Fields().at(L.AlsoField), Also,
                                           E.Options & loCaseInsensitive, AlsoNever)
                             .first());
            Never = Never || AlsoNever;
        }
        if (!Never) Rows[I] = L.Backend->Fetch(Terms, QVariant(), -1);
    }
}

qsizetype TReadBatch::RowCount(int Lookup) const {
    d->At(Lookup);
    return d->Ran ? d->Rows[Lookup].size() : 0;
}

const QVariant& TReadBatch::Value(int Lookup, qsizetype Row, const TField* Field) const {
    const TStoredRow& Found = d->RowAt(Lookup, Row);
    const TPrivate::TEntry& E = d->Entries[Lookup];
    const int Index = Field->Index();
    if (Field->DataSet() != E.DataSet || !E.Readable.value(Index) || Index >= Found.Values.size())
        throw EDatabaseError(
            QStringLiteral("Look-up %1 does not read the field '%2'").arg(Lookup).arg(Field->FieldName()));
    return Found.Values[Index];
}

bool TReadBatch::IsNull(int Lookup, qsizetype Row, const TField* Field) const {
    return V::IsNull(Value(Lookup, Row, Field));
}

QString TReadBatch::AsString(int Lookup, qsizetype Row, const TField* Field) const {
    return V::Text(Value(Lookup, Row, Field));
}

int TReadBatch::AsInteger(int Lookup, qsizetype Row, const TField* Field) const {
    return V::AsInteger(Value(Lookup, Row, Field), Field->FieldName());
}

bool TReadBatch::AsBoolean(int Lookup, qsizetype Row, const TField* Field) const {
    return V::AsBoolean(Value(Lookup, Row, Field), Field->FieldName());
}

// A row read in part is placed by its bookmark, and the dataset reads it when it is shown.
void TReadBatch::GotoRow(int Lookup, qsizetype Row) {
    const TPrivate::TEntry& E = d->At(Lookup);
    const TStoredRow& Found = d->RowAt(Lookup, Row);
    const TStoredRow Placed{Found.Bookmark, E.Lookup.Columns.isEmpty() ? Found.Values : QVariantList()};
    E.DataSet->ShowRow(&Placed, false);
}

void TReadBatch::GotoPastEnd(int Lookup) {
    const TPrivate::TEntry& E = d->At(Lookup);
    if (!d->Ran || d->Rows[Lookup].isEmpty()) {
        E.DataSet->ShowRow(nullptr, true);
        return;
    }
    const TStoredRow& Last = d->Rows[Lookup].last();
    const TStoredRow Placed{Last.Bookmark, E.Lookup.Columns.isEmpty() ? Last.Values : QVariantList()};
    E.DataSet->ShowRow(&Placed, true);
}

// ---------------------------------------------------------------------------------------------

struct TGrantChain::TPrivate {
    TDataSet::TBackend::TChain Chain;
    TDataSet::TBackend::TChainRows Rows;
    TDataSet *Direct = nullptr, *Members = nullptr, *Groups = nullptr, *Grants = nullptr;
    bool Usable = true;
    bool Ran = false;
};

TGrantChain::TGrantChain(TTable Direct, const QVariantList& DirectValues, TLocateOptions DirectOptions,
                         TTable Members, const QVariant& MemberValue, TTable Groups, TTable Grants)
    : d(std::make_unique<TPrivate>()) {
    d->Direct = Direct.DataSet;
    d->Members = Members.DataSet;
    d->Groups = Groups.DataSet;
    d->Grants = Grants.DataSet;
    bool Never = false;
    const auto Lookup = [&](const TTable& T, QList<TMatchTerm> Terms) {
        TDataSet::TBackend::TLookup L;
        L.Backend = T.DataSet->Backend();
        L.Terms = std::move(Terms);
        L.Field = T.Key->Index();
        L.Columns = {T.Value->Index()};
        d->Usable = d->Usable && T.Key->DataType() == ftString && T.Value->DataType() == ftString;
        return L;
    };
    TDataSet::TBackend::TChain& C = d->Chain;
    C.Direct = Lookup(Direct, Direct.DataSet->LookupTerms(Direct.Key, DirectValues, DirectOptions, Never));
    C.Members =
        Lookup(Members, Members.DataSet->LookupTerms(Members.Key, {MemberValue}, loCaseInsensitive, Never));
    C.Groups = Lookup(Groups, Groups.DataSet->FilterTerms(Never));
    C.Grants = Lookup(Grants, Grants.DataSet->FilterTerms(Never));
    // A look-up that can find nothing is the batch's to answer: rare, and its rules are there.
    d->Usable = d->Usable && !Never;
}

TGrantChain::~TGrantChain() = default;

namespace {
std::atomic<bool> ChainEnabled{true};
} // namespace

bool TGrantChain::Enabled() {
    return ChainEnabled.load(std::memory_order_relaxed);
}

void TGrantChain::SetEnabled(bool Value) {
    ChainEnabled.store(Value, std::memory_order_relaxed);
}

bool TGrantChain::Run() {
    d->Chain.OnSQLite = Enabled();
    d->Ran = d->Usable && d->Chain.Direct.Backend->FetchChain(d->Chain, d->Rows);
    return d->Ran;
}

const QStringList& TGrantChain::Permissions() const {
    return d->Rows.Permissions;
}

void TGrantChain::WithSources() {
    d->Chain.WithSources = true;
}

const QList<int>& TGrantChain::Sources() const {
    return d->Rows.Sources;
}

const QStringList& TGrantChain::SourceGroups() const {
    return d->Rows.SourceGroups;
}

void TGrantChain::PlaceCursors() {
    if (!d->Ran) return;
    const auto Place = [](TDataSet* DS, const QVariant& Bookmark, bool PastEnd) {
        if (Bookmark.isNull()) {
            DS->ShowRow(nullptr, true);
            return;
        }
        const TStoredRow Placed{Bookmark, QVariantList()};
        DS->ShowRow(&Placed, PastEnd);
    };
    const TDataSet::TBackend::TChainRows& R = d->Rows;
    Place(d->Direct, R.LastDirect, true);
    Place(d->Groups, R.LastGroup, true);
    if (R.LastGroup.isNull()) return;
    Place(d->Grants, R.LastGrant, true);
    Place(d->Members, R.Membership, false);
}
