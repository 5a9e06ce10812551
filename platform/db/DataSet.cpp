#include "DataSet.h"

#include "DataSetBackend.h"
#include "FieldValue.h"
#include "FilterText.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "rtl/StringList.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace V = OrvoDbValue;

namespace {

const char* const SClosed = "Cannot perform this operation on a closed dataset";
const char* const SEmpty = "Cannot perform this operation on an empty dataset";
const char* const SNotEditing = "Dataset not in edit or insert mode";

} // namespace

// ---------------------------------------------------------------------------------------------
// TDataSet state

struct TDataSet::TPrivate {
    using TRow = TBackend::TRow;
    using TTerm = TBackend::TTerm;
    using TTerms = TBackend::TTerms;

    // Where the cursor stands: the current stored row (if any) and the rows of the scan fetched
    // after it, so that Next costs a query only once a page.
    struct TCursor {
        bool HasRow = false;
        TRow Row;
        QList<TRow> Page;
        int PageLimit = 0; // what the last page fetched asked for
        int PagesRead = 0;
        qsizetype PageNext = 0;
        bool MoreAfterPage = false;
        bool Eof = true;
        bool Bof = true;
    };

    std::unique_ptr<TBackend> Backend;
    bool Active = false;
    bool StreamedActive = false;
    TDataSetState State = dsInactive;
    std::vector<std::unique_ptr<TField>> Fields;

    QString Filter;
    bool Filtered = false;
    TTerms FilterTerms;
    bool FilterNeverMatches = false;

    mutable TCursor Cursor; // mutable: a row placed by its bookmark alone is read when first shown
    TCursor BeforeInsert;
    QVariantList Buffer;
    QList<bool> Modified;

    TDataSet* Q;

    explicit TPrivate(TDataSet* Owner)
        : Q(Owner) {}
    bool Editing() const { return State == dsEdit || State == dsInsert; }
    void CheckActive();
    void PostPending();
    void ApplyFilter(const QString& Text);
    void LoadFirst();
    bool MoveAfter(const QVariant& After);
    TTerms KeyTerms(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                    bool& Never) const;
    static TTerm KeyTerm(const TField* Field, TLocateOptions Options, const QVariantList& Values);
    using TTextVisit = std::function<void(const QStringView* Texts)>;
    // Visits the Rows rows of Read, Texts.size() texts each, as views into its characters.
    static void VisitTexts(const TBackend::TTexts& Read, qsizetype Rows, QList<QStringView>& Texts,
                           const TTextVisit& Visit);
    // Visits the texts of Row's Columns, made in Owned (the generic way, for back ends without texts).
    static void VisitStored(const TStoredRow& Row, const QList<int>& Columns, QStringList& Owned,
                            QList<QStringView>& Texts, const TTextVisit& Visit);
    // ForEachRowText's reading, of the rows matching Terms.
    void RowTexts(const QList<int>& Columns, const TTerms& Terms,
                  const std::function<void(const QStringView* Texts)>& Visit);
    void VisitRows(const TTerms& Terms, bool Never, const std::function<void()>& Visit);
    void LoadRow() const;
    QVariant CurrentValue(int Index) const;
    const QVariant& CurrentValueRef(int Index) const; // valid until the row changes
    void SetCurrentValue(int Index, const QVariant& Value);
    static void SetCurrent(TCursor& C, const TRow& Row);
    QString Label() const;
};

TDataSet::TDataSet(QObject* AOwner)
    : TComponent(AOwner)
    , d(std::make_unique<TPrivate>(this)) {}

TDataSet::~TDataSet() = default;

void TDataSet::SetBackend(std::unique_ptr<TBackend> Backend) {
    d->Backend = std::move(Backend);
}

TDataSet::TBackend* TDataSet::Backend() const {
    return d->Backend.get();
}

QByteArray TDataSet::ChangeStamp() const {
    return d->Backend ? d->Backend->ChangeStamp() : QByteArray();
}

std::optional<bool> TDataSet::CommittedElsewhere(const QByteArray& Before, const QByteArray& After) const {
    return d->Backend ? d->Backend->CommittedElsewhere(Before, After) : std::nullopt;
}

// The name that messages give the dataset: its component name, else its table's.
QString TDataSet::TPrivate::Label() const {
    if (!Q->objectName().isEmpty()) return Q->objectName();
    const QString Table = Backend ? Backend->TableName() : QString();
    return Table.isEmpty() ? QString::fromLatin1(Q->metaObject()->className()) : Table;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool TDataSet::Active() const {
    return d->Active;
}

void TDataSet::SetActive(bool Value) {
    if (ComponentState() & csLoading) {
        d->StreamedActive = Value; // the connection may not have been read yet
        return;
    }
    if (Value)
        Open();
    else
        Close();
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (d->StreamedActive) {
        d->StreamedActive = false;
        Open();
    }
}

void TDataSet::Open() {
    if (d->Active) return;
    if (!d->Backend) throw EDatabaseError(QStringLiteral("%1: The dataset has no storage").arg(d->Label()));
    const QList<TFieldDef> Defs = d->Backend->Open();
    for (int I = 0; I < Defs.size(); ++I)
        d->Fields.push_back(
            std::make_unique<TField>(this, I, Defs[I].Name, Defs[I].DataType, Defs[I].MaxInteger));
    d->Active = true;
    d->State = dsBrowse;
    try {
        if (d->Filtered) d->ApplyFilter(d->Filter);
        d->LoadFirst();
    } catch (...) {
        d->Fields.clear();
        d->Backend->Close();
        d->Active = false;
        d->State = dsInactive;
        d->Cursor = {};
        throw;
    }
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}

void TDataSet::Close() {
    if (!d->Active) return;
    d->Buffer.clear();
    d->Modified.clear();
    d->Fields.clear();
    d->Backend->Close();
    d->Active = false;
    d->State = dsInactive;
    d->Cursor = {};
    d->BeforeInsert = {};
    d->FilterTerms.clear();
    d->FilterNeverMatches = false;
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}

void TDataSet::TPrivate::CheckActive() {
    // Asked to be active while its document is read, and needed by a component whose Loaded ran
    // first: every reference is fixed by then, so it opens now instead of refusing.
    if (!Active && StreamedActive && Q->ComponentState().testFlag(csLoading)) {
        StreamedActive = false;
        Q->Open();
    }
    if (!Active) throw EDatabaseError(QString::fromLatin1(SClosed));
}

// A pending row into which nothing was written is dropped rather than stored: an add that failed
// before its first write must not leave a row of nulls behind at the next move.
void TDataSet::TPrivate::PostPending() {
    if (!Editing()) return;
    if (Modified.contains(true))
        Q->Post();
    else
        Q->Cancel();
}

// ---------------------------------------------------------------------------------------------
// Filter

QString TDataSet::Filter() const {
    return d->Filter;
}

bool TDataSet::Filtered() const {
    return d->Filtered;
}

void TDataSet::SetFilter(const QString& Value) {
    if (d->Active && d->Filtered) {
        d->PostPending();
        d->ApplyFilter(Value); // raises before anything changes
        d->Filter = Value;
        d->LoadFirst();
        Q_EMIT DataChanged();
        return;
    }
    d->Filter = Value;
}

void TDataSet::SetFiltered(bool Value) {
    if (Value == d->Filtered) return;
    if (!d->Active) {
        if (Value) ParseFilterText(d->Filter);
        d->Filtered = Value;
        return;
    }
    d->PostPending();
    if (Value) {
        d->ApplyFilter(d->Filter);
    } else {
        d->FilterTerms.clear();
        d->FilterNeverMatches = false;
    }
    d->Filtered = Value;
    d->LoadFirst();
    Q_EMIT DataChanged();
}

// A filter term compares the cell's text with the value. It becomes a comparison in the column's
// own type, which every engine can answer with an index, when the value is the text of exactly one
// stored value; otherwise no cell can show that text and the filter matches nothing.
void TDataSet::TPrivate::ApplyFilter(const QString& Text) {
    const QList<TFilterTerm> Parsed = ParseFilterText(Text);
    TTerms Terms;
    bool Never = false;
    for (const TFilterTerm& P : Parsed) {
        const TField* Field = Q->FieldByName(P.Column);
        TTerm Term;
        Term.Field = Field->Index();
        if (P.Value.isEmpty()) {
            // A null cell shows the empty text, and so does the empty string of a text column.
            Term.Values.append(QVariant());
            if (Field->DataType() == ftString) Term.Values.append(QStringLiteral(""));
        } else {
            QVariant Stored;
            if (V::TryStore(Field->DataType(), P.Value, Stored) && V::Text(Stored) == P.Value)
                Term.Values.append(Stored);
            else
                Never = true;
        }
        Terms.append(Term);
    }
    FilterTerms = Terms;
    FilterNeverMatches = Never;
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDataSet::TPrivate::SetCurrent(TCursor& C, const TRow& Row) {
    C = {};
    C.HasRow = true;
    C.Row = Row;
    C.MoreAfterPage = true;
    C.Eof = false;
    C.Bof = false;
}

void TDataSet::TPrivate::LoadFirst() {
    TCursor C;
    if (!FilterNeverMatches) {
        const int PageSize = Backend->PageSize();
        C.Page = Backend->Fetch(FilterTerms, QVariant(), PageSize);
        C.PageLimit = PageSize;
        C.PagesRead = 1;
        if (!C.Page.isEmpty()) {
            C.HasRow = true;
            C.Row = std::move(C.Page.first()); // a scan reads each row of its page once
            C.PageNext = 1;
            C.MoreAfterPage = C.Page.size() >= PageSize;
            C.Eof = false;
        }
    }
    C.Bof = true;
    Cursor = C;
}

// Moves to the row after the one named by After (the current row, or the one just deleted).
bool TDataSet::TPrivate::MoveAfter(const QVariant& After) {
    TCursor& C = Cursor;
    if (C.PageNext < C.Page.size()) {
        C.Row = std::move(C.Page[C.PageNext++]);
        return true;
    }
    if (!C.MoreAfterPage || FilterNeverMatches) return false;
    const int First = Backend->PageSize();
    const int PageSize =
        C.PagesRead < 2 ? First : std::min(C.PageLimit * 4, std::max(First, Backend->MaxPageSize()));
    C.PageLimit = PageSize;
    ++C.PagesRead;
    C.Page = Backend->Fetch(FilterTerms, After, PageSize);
    C.PageNext = 0;
    C.MoreAfterPage = C.Page.size() >= PageSize;
    if (C.Page.isEmpty()) return false;
    C.Row = std::move(C.Page[C.PageNext++]);
    return true;
}

void TDataSet::First() {
    d->CheckActive();
    d->PostPending();
    d->LoadFirst();
    Q_EMIT DataChanged();
}

void TDataSet::Next() {
    d->CheckActive();
    d->PostPending();
    TPrivate::TCursor& C = d->Cursor;
    if (C.Eof || !C.HasRow) return;
    C.Bof = false;
    if (!d->MoveAfter(C.Row.Bookmark)) {
        C.Eof = true; // the fields keep showing the last row
        C.Page.clear();
        C.PageNext = 0;
        C.MoreAfterPage = false;
    }
    Q_EMIT DataChanged();
}

bool TDataSet::Eof() const {
    return d->Cursor.Eof;
}

bool TDataSet::Bof() const {
    return d->Cursor.Bof;
}

bool TDataSet::IsEmpty() const {
    if (!d->Active) return true;
    if (d->State == dsInsert || d->Cursor.HasRow) return false;
    return d->FilterNeverMatches || d->Backend->Fetch(d->FilterTerms, QVariant(), 1).isEmpty();
}

// Turns Locate's arguments into terms for the back end; Never when a key value fits no cell of
// its column (the text "abc" for an integer column), so that nothing matches.
TDataSet::TBackend::TTerms TDataSet::TPrivate::KeyTerms(const QString& KeyFields, const QVariant& KeyValues,
                                                        TLocateOptions Options, bool& Never) const {
    QStringList Names;
    for (const QString& N : KeyFields.split(QLatin1Char(';')))
        if (!N.trimmed().isEmpty()) Names.append(N.trimmed());
    if (Names.isEmpty()) Q->FieldByName(KeyFields.trimmed()); // raises, naming what was given

    QVariantList Values;
    const int TypeId = KeyValues.metaType().id();
    if (TypeId == QMetaType::QVariantList)
        Values = KeyValues.toList();
    else if (TypeId == QMetaType::QStringList)
        for (const QString& S : KeyValues.toStringList())
            Values.append(S);
    else
        Values.append(KeyValues);
    if (Values.size() != Names.size())
        throw EDatabaseError(QStringLiteral("%1: %2 key fields given with %3 key values")
                                 .arg(Label())
                                 .arg(Names.size())
                                 .arg(Values.size()));

    TTerms Terms;
    Never = false;
    for (int I = 0; I < Names.size(); ++I) {
        const TField* Field = Q->FieldByName(Names[I]);
        TTerm Term = KeyTerm(Field, Options, {Values[I]});
        Never = Never || Term.Values.isEmpty();
        Terms.append(Term);
    }
    return Terms;
}

// A term matching any of Values in Field. A value that no cell of the column can hold (the text
// "abc" for an integer column, "" for a date) is left out: it matches nothing.
TDataSet::TBackend::TTerm TDataSet::TPrivate::KeyTerm(const TField* Field, TLocateOptions Options,
                                                      const QVariantList& Values) {
    TTerm Term;
    Term.Field = Field->Index();
    Term.CaseInsensitive = (Options & loCaseInsensitive) && Field->DataType() == ftString;
    QVariantList Wanted;
    bool NullOrEmpty = false;
    for (const QVariant& Value : Values) {
        const bool Blank = (Options & loNullIsEmpty) && Field->DataType() == ftString &&
                           (V::IsNull(Value) || Value.toString().isEmpty());
        if (!Blank)
            Wanted.append(Value);
        else if (!std::exchange(NullOrEmpty, true))
            Wanted << QVariant() << QVariant(QStringLiteral(""));
    }
    for (const QVariant& Value : Wanted) {
        QVariant Stored;
        if (!V::TryStore(Field->DataType(), Value, Stored)) continue;
        if (V::IsNull(Stored) && !V::IsNull(Value)) continue;
        if (Stored.metaType().id() == QMetaType::Double && qIsNaN(Stored.toDouble())) continue;
        Term.Values.append(Stored);
    }
    return Term;
}

bool TDataSet::Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options) {
    d->CheckActive();
    d->PostPending();
    bool Never = false;
    TPrivate::TTerms Terms = d->KeyTerms(KeyFields, KeyValues, Options, Never);
    if (Never || d->FilterNeverMatches) return false;
    Terms.append(d->FilterTerms);
    const QList<TPrivate::TRow> Found = d->Backend->Fetch(Terms, QVariant(), 1);
    if (Found.isEmpty()) return false;
    TPrivate::SetCurrent(d->Cursor, Found.first());
    Q_EMIT DataChanged();
    return true;
}

void TDataSet::ForEachMatch(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                            const std::function<void()>& Visit) {
    d->CheckActive();
    d->PostPending();
    bool Never = false;
    const TPrivate::TTerms Terms = d->KeyTerms(KeyFields, KeyValues, Options, Never);
    d->VisitRows(Terms, Never, Visit);
}

void TDataSet::ForEachMatchAny(const QString& KeyField, const QVariantList& Values, TLocateOptions Options,
                               const std::function<void()>& Visit) {
    d->CheckActive();
    d->PostPending();
    const TPrivate::TTerm Term = TPrivate::KeyTerm(FieldByName(KeyField.trimmed()), Options, Values);
    d->VisitRows({Term}, Term.Values.isEmpty(), Visit);
}

QStringList TDataSet::DistinctTexts(const QString& Column, TLocateOptions Options) {
    d->CheckActive();
    d->PostPending();
    const int Field = FieldByName(Column)->Index();
    const bool Folded = Options.testFlag(loCaseInsensitive);
    QStringList Result;
    if (d->FilterNeverMatches) return Result;
    TBackend* Backend = d->Backend.get();
    if (Backend->FetchDistinct(d->FilterTerms, Field, Folded, Result)) {
        Result.removeAll(QString());
        return Result;
    }
    // Read page by page as a scan reads, without moving the cursor.
    QSet<QString> Seen;
    auto Take = [&](QStringView Text) {
        if (Text.isEmpty()) return;
        QString T = Folded ? AsciiLowerCase(Text.toString()) : Text.toString();
        if (!Seen.contains(T)) {
            Seen.insert(T);
            Result.append(std::move(T));
        }
    };
    const int First = Backend->PageSize();
    const int Most = std::max(First, Backend->MaxPageSize());
    QVariant After;
    for (int Page = 0, Limit = First;; ++Page, Limit = Page < 2 ? First : std::min(Limit * 4, Most)) {
        TBackend::TTexts Read;
        qsizetype Rows = Backend->FetchTexts(d->FilterTerms, After, Limit, {Field}, Read);
        if (Rows >= 0) {
            qsizetype Start = 0;
            for (qsizetype R = 0; R < Rows; ++R) {
                Take(QStringView(Read.Chars).mid(Start, Read.Ends[R] - Start));
                Start = Read.Ends[R];
            }
            if (Rows > 0) After = Read.Last;
        } else {
            const QList<TStoredRow> Found = Backend->Fetch(d->FilterTerms, After, Limit);
            for (const TStoredRow& Row : Found)
                Take(V::Text(Row.Values.value(Field)));
            Rows = Found.size();
            if (Rows > 0) After = Found.last().Bookmark;
        }
        if (Rows < Limit) break;
    }
    return Result;
}

void TDataSet::ForEachMatchText(const QString& KeyField, const QVariantList& Values, TLocateOptions Options,
                                const QStringList& Columns,
                                const std::function<void(const QStringView* Texts)>& Visit) {
    d->CheckActive();
    d->PostPending();
    const TPrivate::TTerm Term = TPrivate::KeyTerm(FieldByName(KeyField.trimmed()), Options, Values);
    QList<int> Fields;
    for (const QString& Name : Columns)
        Fields.append(FieldByName(Name)->Index());
    if (Term.Values.isEmpty() || d->FilterNeverMatches) return;
    const TBackend::TTerms Terms = TBackend::TTerms{Term} + d->FilterTerms;
    const qsizetype Width = Fields.size();
    QList<QStringView> Texts(Width);
    TBackend::TTexts Read;
    // Every matching row at once, as ForEachMatchAny fetches them.
    const qsizetype Rows = d->Backend->FetchTexts(Terms, QVariant(), -1, Fields, Read);
    if (Rows >= 0) return TPrivate::VisitTexts(Read, Rows, Texts, Visit);
    QStringList Owned(Width);
    for (const TStoredRow& Row : d->Backend->Fetch(Terms, QVariant(), -1))
        TPrivate::VisitStored(Row, Fields, Owned, Texts, Visit);
}

// Page by page, as a scan fetches them, so that nothing stays open on the engine while Visit works.
void TDataSet::ForEachRowText(const QStringList& Columns,
                              const std::function<void(const QStringView* Texts)>& Visit) {
    d->CheckActive();
    d->PostPending();
    QList<int> Fields;
    for (const QString& Name : Columns)
        Fields.append(FieldByName(Name)->Index());
    d->RowTexts(Fields, d->FilterTerms, Visit);
    Q_EMIT DataChanged();
}

void TDataSet::ForEachRowTextExcept(const QStringList& Columns, const QString& ExceptField,
                                    const QVariantList& Values,
                                    const std::function<void(const QStringView* Texts)>& Visit) {
    d->CheckActive();
    d->PostPending();
    // Values no cell can hold exclude nothing, so the term keeps only the others.
    TPrivate::TTerm Term = TPrivate::KeyTerm(FieldByName(ExceptField.trimmed()), {}, Values);
    Term.Except = true;
    TPrivate::TTerms Terms = d->FilterTerms;
    Terms.append(Term);
    QList<int> Fields;
    for (const QString& Name : Columns)
        Fields.append(FieldByName(Name)->Index());
    d->RowTexts(Fields, Terms, Visit);
    Q_EMIT DataChanged();
}

void TDataSet::TPrivate::VisitTexts(const TBackend::TTexts& Read, qsizetype Rows, QList<QStringView>& Texts,
                                    const TTextVisit& Visit) {
    const qsizetype Width = Texts.size();
    qsizetype Start = 0, Next = 0;
    for (qsizetype R = 0; R < Rows; ++R) {
        for (qsizetype F = 0; F < Width; ++F) {
            const qsizetype End = Read.Ends[Next++];
            Texts[F] = QStringView(Read.Chars).mid(Start, End - Start);
            Start = End;
        }
        Visit(Texts.constData());
    }
}

void TDataSet::TPrivate::VisitStored(const TStoredRow& Row, const QList<int>& Columns, QStringList& Owned,
                                     QList<QStringView>& Texts, const TTextVisit& Visit) {
    for (qsizetype F = 0; F < Columns.size(); ++F) {
        Owned[F] = V::Text(Row.Values.value(Columns[F]));
        Texts[F] = Owned[F];
    }
    Visit(Texts.constData());
}

void TDataSet::TPrivate::RowTexts(const QList<int>& Columns, const TTerms& Terms,
                                  const std::function<void(const QStringView* Texts)>& Visit) {
    TPrivate* d = this;
    const qsizetype Width = Columns.size();
    TBackend* Engine = d->Backend.get();
    const int First = Engine->PageSize();
    const int Most = std::max(First, Engine->MaxPageSize());
    QList<QStringView> Texts(Width);
    QStringList Owned(Width); // the generic way: the texts of one row
    QVariant After;
    std::optional<TStoredRow> Last;
    bool More = !d->FilterNeverMatches;
    for (int Page = 0, Limit = First; More; ++Page, Limit = Page < 2 ? First : std::min(Limit * 4, Most)) {
        TBackend::TTexts Read;
        const qsizetype Rows = Engine->FetchTexts(Terms, After, Limit, Columns, Read);
        if (Rows >= 0) {
            VisitTexts(Read, Rows, Texts, Visit);
            More = Rows >= Limit;
            if (Rows > 0) {
                After = Read.Last;
                Last = TStoredRow{Read.Last, {}}; // its values are read when a field is
            }
            continue;
        }
        QList<TStoredRow> Found = Engine->Fetch(Terms, After, Limit);
        for (const TStoredRow& Row : std::as_const(Found))
            VisitStored(Row, Columns, Owned, Texts, Visit);
        More = Found.size() >= Limit;
        if (!Found.isEmpty()) {
            After = Found.last().Bookmark;
            Last = std::move(Found.last());
        }
    }
    TPrivate::TCursor& C = d->Cursor;
    if (Last) {
        TPrivate::SetCurrent(C, *Last);
        C.Eof = true;
        C.MoreAfterPage = false;
    } else {
        C = {}; // as First leaves an empty table
    }
}

// Fetches every matching row at once, so that nothing stays open on the engine while Visit works.
void TDataSet::TPrivate::VisitRows(const TTerms& KeyTerms, bool Never, const std::function<void()>& Visit) {
    QList<TRow> Rows;
    if (!Never && !FilterNeverMatches) Rows = Backend->Fetch(KeyTerms + FilterTerms, QVariant(), -1);
    TCursor& C = Cursor;
    C = {};
    for (const TRow& Row : Rows) {
        C.HasRow = true;
        C.Row = Row;
        C.Eof = false;
        Q_EMIT Q->DataChanged();
        Visit();
    }
    C.Eof = true;
    C.Bof = false;
    C.MoreAfterPage = false;
}

// ---------------------------------------------------------------------------------------------
// Fields

TField* TDataSet::FindField(const QString& FieldName) const {
    for (const auto& F : d->Fields)
        if (AsciiSameText(F->FieldName(), FieldName)) return F.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& FieldName) const {
    d->CheckActive();
    TField* F = FindField(FieldName);
    if (!F) throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(d->Label(), FieldName));
    return F;
}

QList<TField*> TDataSet::Fields() const {
    QList<TField*> Result;
    for (const auto& F : d->Fields)
        Result.append(F.get());
    return Result;
}

QStringList TDataSet::FieldNames() const {
    QStringList Names;
    if (d->Active) {
        for (const auto& F : d->Fields)
            Names.append(F->FieldName());
    } else if (d->Backend) {
        for (const TFieldDef& Def : d->Backend->FieldDefs())
            Names.append(Def.Name);
    }
    return Names;
}

void TDataSet::GetFieldNames(TStringList* List) const {
    const QStringList Names = FieldNames();
    List->Clear();
    for (const QString& N : Names)
        List->Add(N);
}

// A row that ShowRow placed with its bookmark alone: its values are read now (nulls when it is gone).
void TDataSet::TPrivate::LoadRow() const {
    if (!Cursor.HasRow || !Cursor.Row.Values.isEmpty() || Fields.empty()) return;
    if (const std::optional<TRow> Stored = Backend->Refetch(Cursor.Row.Bookmark))
        Cursor.Row = *Stored;
    else
        Cursor.Row.Values = QVariantList(static_cast<qsizetype>(Fields.size()));
}

QVariant TDataSet::TPrivate::CurrentValue(int Index) const {
    if (Editing()) return Buffer.value(Index);
    if (!Cursor.HasRow) return QVariant();
    LoadRow();
    return Cursor.Row.Values.value(Index);
}

const QVariant& TDataSet::TPrivate::CurrentValueRef(int Index) const {
    static const QVariant Null;
    if (Editing()) return Index >= 0 && Index < Buffer.size() ? Buffer.at(Index) : Null;
    if (!Cursor.HasRow) return Null;
    LoadRow();
    const QVariantList& Values = Cursor.Row.Values;
    return Index >= 0 && Index < Values.size() ? Values.at(Index) : Null;
}

void TDataSet::TPrivate::SetCurrentValue(int Index, const QVariant& Value) {
    if (!Editing()) throw EDatabaseError(QString::fromLatin1(SNotEditing));
    const TField* Field = Fields[static_cast<size_t>(Index)].get();
    Buffer[Index] = V::Store(Field->DataType(), Value, Field->FieldName());
    Modified[Index] = true;
    Q_EMIT Q->DataChanged();
}

// ---------------------------------------------------------------------------------------------
// Changing rows

void TDataSet::Append() {
    d->CheckActive();
    d->PostPending();
    d->BeforeInsert = d->Cursor;
    const int N = static_cast<int>(d->Fields.size());
    d->Buffer = QVariantList(N);
    d->Modified = QList<bool>(N, false);
    d->State = dsInsert;
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}

void TDataSet::Edit() {
    d->CheckActive();
    if (d->Editing()) return;
    if (!d->Cursor.HasRow) {
        Append();
        return;
    }
    d->LoadRow();
    d->Buffer = d->Cursor.Row.Values;
    d->Modified = QList<bool>(d->Buffer.size(), false);
    d->State = dsEdit;
    Q_EMIT StateChanged();
}

void TDataSet::Post() {
    d->CheckActive();
    if (!d->Editing()) throw EDatabaseError(QString::fromLatin1(SNotEditing));
    TPrivate::TCursor& C = d->Cursor;
    if (d->State == dsInsert) {
        // Stored at the end of table order and current; Next goes on after it.
        TPrivate::SetCurrent(C, d->Backend->Insert(d->Buffer, d->Modified));
    } else {
        const TPrivate::TRow Stored = d->Backend->Update(C.Row, d->Buffer, d->Modified);
        const bool Moved = Stored.Bookmark != C.Row.Bookmark;
        C.Row = Stored;
        if (Moved) { // the key changed: the fetched rows ahead are no longer those after it
            C.Page.clear();
            C.PageNext = 0;
            C.MoreAfterPage = true;
        }
    }
    d->State = dsBrowse;
    d->Buffer.clear();
    d->Modified.clear();
    d->BeforeInsert = {};
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}

void TDataSet::Cancel() {
    if (!d->Editing()) return;
    if (d->State == dsInsert) d->Cursor = d->BeforeInsert;
    d->BeforeInsert = {};
    d->State = dsBrowse;
    d->Buffer.clear();
    d->Modified.clear();
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}

void TDataSet::Delete() {
    d->CheckActive();
    if (d->State == dsInsert) {
        Cancel(); // the row being inserted is not stored yet
        return;
    }
    TPrivate::TCursor& C = d->Cursor;
    if (!C.HasRow) throw EDatabaseError(QString::fromLatin1(SEmpty));
    const QVariant Deleted = C.Row.Bookmark;
    d->Backend->Remove(Deleted);
    const bool WasEditing = d->State == dsEdit;
    d->State = dsBrowse;
    d->Buffer.clear();
    d->Modified.clear();
    C.Bof = false;
    if (d->MoveAfter(Deleted)) {
        C.Eof = false;
    } else {
        C.HasRow = false;
        C.Row = {};
        C.Eof = true;
        C.Page.clear();
        C.PageNext = 0;
        C.MoreAfterPage = false;
    }
    if (WasEditing) Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}

TDataSetState TDataSet::State() const {
    return d->State;
}

void TDataSet::CheckBrowseMode() {
    d->CheckActive();
    d->PostPending();
}

void TDataSet::RunExclusive(const std::function<void()>& Work) {
    if (!d->Backend) {
        Work();
        return;
    }
    d->Backend->RunExclusive(Work);
}

// ---------------------------------------------------------------------------------------------
// Look-ups of a TReadBatch

QList<TMatchTerm> TDataSet::LookupTerms(const TField* Field, const QVariantList& Values,
                                        TLocateOptions Options, bool& Never) const {
    const TPrivate::TTerm Term = TPrivate::KeyTerm(Field, Options, Values);
    QList<TMatchTerm> Terms = FilterTerms(Never);
    Never = Never || Term.Values.isEmpty();
    Terms.prepend(Term);
    return Terms;
}

QList<TMatchTerm> TDataSet::FilterTerms(bool& Never) const {
    d->CheckActive();
    Never = d->FilterNeverMatches;
    return d->FilterTerms;
}

void TDataSet::ShowRow(const TStoredRow* Row, bool PastEnd) {
    d->CheckActive();
    d->PostPending();
    TPrivate::TCursor& C = d->Cursor;
    if (Row)
        TPrivate::SetCurrent(C, *Row);
    else
        C = {};
    if (PastEnd) {
        C.Eof = true;
        C.Bof = false;
        C.MoreAfterPage = false;
    }
    Q_EMIT DataChanged();
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet* DataSet, int Index, QString FieldName, TFieldType DataType, qint64 MaxInteger)
    : FDataSet(DataSet)
    , FIndex(Index)
    , FFieldName(std::move(FieldName))
    , FDataType(DataType)
    , FMaxInteger(MaxInteger) {}

QVariant TField::Value() const {
    return FDataSet->d->CurrentValue(FIndex);
}

bool TField::IsNull() const {
    return V::IsNull(Value());
}

QString TField::AsString() const {
    // Text cells, the usual case, without a copy of the value.
    const QVariant& Stored = FDataSet->d->CurrentValueRef(FIndex);
    if (Stored.metaType().id() == QMetaType::QString && !Stored.isNull())
        return *static_cast<const QString*>(Stored.constData());
    return V::Text(Stored);
}

int TField::AsInteger() const {
    return V::AsInteger(Value(), FFieldName);
}

qint64 TField::AsLargeInt() const {
    return V::AsLargeInt(Value(), FFieldName);
}

bool TField::AsBoolean() const {
    return V::AsBoolean(Value(), FFieldName);
}

double TField::AsFloat() const {
    return V::AsFloat(Value(), FFieldName);
}

QDateTime TField::AsDateTime() const {
    return V::AsDateTime(Value(), FFieldName);
}

void TField::SetValue(const QVariant& Value) {
    FDataSet->d->SetCurrentValue(FIndex, Value);
}

void TField::SetAsString(const QString& Value) {
    SetValue(Value);
}

void TField::SetAsInteger(int Value) {
    SetValue(qlonglong(Value));
}

void TField::SetAsLargeInt(qint64 Value) {
    SetValue(qlonglong(Value));
}

void TField::SetAsBoolean(bool Value) {
    SetValue(Value);
}

void TField::SetAsFloat(double Value) {
    SetValue(Value);
}

void TField::SetAsDateTime(const QDateTime& Value) {
    SetValue(Value);
}

void TField::SetAsDateTime(const QDate& Value) {
    SetValue(Value);
}

void TField::SetAsDateTime(const QTime& Value) {
    SetValue(Value);
}

void TField::Clear() {
    SetValue(QVariant());
}

QDate CurrentDate() {
    return QDate::currentDate();
}

QTime CurrentTime() {
    return QTime::currentTime();
}
