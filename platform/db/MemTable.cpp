#include "MemTable.h"

#include "DataSetBackend.h"
#include "FieldValue.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace V = OrvoDbValue;

namespace {

// Chains of row slots per key of one column, each in ascending slot order (which is table order):
// Next links a slot to the next one of the same key. Slots and keys are stored plus one, so that
// zero means "none".
struct TChains {
    struct THead {
        quint32 First = 0, Last = 0, Count = 0;
    };
    std::vector<quint32> Next; // by slot

    static void Link(std::vector<quint32>& Next, THead& H, quint32 Slot) {
        const quint32 S = Slot + 1;
        if (H.Last == 0) {
            H.First = H.Last = S;
            Next[Slot] = 0;
        } else if (S > H.Last) { // the usual case: a new row, the largest slot
            Next[H.Last - 1] = S;
            Next[Slot] = 0;
            H.Last = S;
        } else if (S < H.First) {
            Next[Slot] = H.First;
            H.First = S;
        } else {
            quint32 P = H.First;
            while (Next[P - 1] != 0 && Next[P - 1] < S)
                P = Next[P - 1];
            Next[Slot] = Next[P - 1];
            Next[P - 1] = S;
        }
        ++H.Count;
    }

    static void Unlink(std::vector<quint32>& Next, THead& H, quint32 Slot) {
        const quint32 S = Slot + 1;
        if (H.First == S) {
            H.First = Next[Slot];
            if (H.Last == S) H.Last = 0;
        } else {
            quint32 P = H.First;
            while (P != 0 && Next[P - 1] != S)
                P = Next[P - 1];
            if (P == 0) return; // not in this chain
            Next[P - 1] = Next[Slot];
            if (H.Last == S) H.Last = P;
        }
        Next[Slot] = 0;
        --H.Count;
    }
};

QByteArray MatchKey(const QVariant& Value, bool Fold) {
    QByteArray Key;
    V::AppendMatchKey(Key, Value, Fold);
    return Key;
}

bool IsStringKind(const QVariant& Value) {
    const int Id = Value.metaType().id();
    return Id == QMetaType::QString || Id == QMetaType::QByteArray || Id == QMetaType::QChar;
}

} // namespace

// One column of a memory table in compact form. Text (and any value without a scalar form) is
// kept once per distinct value, each cell a 32-bit code into that dictionary; integers, Booleans,
// floats, dates and times are kept as 64-bit scalars. A text column's index is kept from the first
// row on: a chain of slots per class of values that fold alike, so that a look-up, exact or
// ignoring letter case, walks only the rows it may find; a scalar column's index is built on its
// first look-up and kept up to date from then on.
class TMemColumn {
public:
    enum TMode { mText, mScalar, mVariant };

    // Alive: the table's flags by slot (deleted rows stay out of the index).
    TMemColumn(TFieldType Type, const std::vector<bool>* Alive)
        : FType(Type)
        , FAlive(Alive) {
        switch (Type) {
        case ftInteger:
        case ftBoolean:
        case ftFloat:
        case ftDate:
        case ftTime:
            FMode = mScalar;
            break;
        case ftDateTime:
            FMode = mVariant;
            break;
        default:
            FMode = mText;
        }
        FIndexed = FMode != mScalar;
    }

    bool Indexed() const { return FIndexed; }

    // Appends the cell of a new slot (the largest).
    void Append(quint32 Slot, const QVariant& Value) {
        CheckFits(Value);
        if (FMode == mScalar) {
            FScalars.push_back(0);
            FNulls.push_back(true);
        } else {
            FCodes.push_back(0);
        }
        if (FIndexed) FChains.Next.push_back(0);
        Store(Slot, Value);
        if (FIndexed) TChains::Link(FChains.Next, HeadOf(Slot), Slot);
    }

    void Set(quint32 Slot, const QVariant& Value) {
        CheckFits(Value);
        if (FIndexed) TChains::Unlink(FChains.Next, HeadOf(Slot), Slot);
        Store(Slot, Value);
        if (FIndexed) TChains::Link(FChains.Next, HeadOf(Slot), Slot);
    }

    // Takes a deleted slot out of the index; its cell stays until the table is compacted.
    void Forget(quint32 Slot) {
        if (FIndexed) TChains::Unlink(FChains.Next, HeadOf(Slot), Slot);
    }

    QVariant Value(quint32 Slot) const {
        if (FMode == mScalar) return FNulls[Slot] ? QVariant() : Decode(FScalars[Slot]);
        const quint32 Code = FCodes[Slot];
        if (Code == 0) return QVariant();
        return FMode == mText ? QVariant(FStrings[Code - 1]) : FVariants[Code - 1];
    }

    // What a look-up of Values (with folding or without) matches in this column.
    struct TMatch {
        bool Null = false;
        std::vector<quint32> Codes;  // text or variant: exact codes, or classes when folded
        std::vector<qint64> Scalars; // scalar: canonical values
        bool Folded = false;
        bool Empty() const { return !Null && Codes.empty() && Scalars.empty(); }
    };
    TMatch Match(const QVariantList& Values, bool Fold) {
        TMatch M;
        M.Folded = Fold && FMode != mScalar;
        for (const QVariant& Value : Values) {
            if (V::IsNull(Value)) {
                M.Null = true;
                continue;
            }
            if (FMode == mScalar) {
                qint64 Raw = 0;
                if (Encode(Value, Raw)) M.Scalars.push_back(Canonical(Raw));
                continue;
            }
            const quint32 Key = FMode == mText ? TextKey(Value, M.Folded) : VariantKey(Value, M.Folded);
            if (Key != 0) M.Codes.push_back(Key);
        }
        // Sorted, so that a row is checked with a binary search, whatever the number of values.
        std::sort(M.Codes.begin(), M.Codes.end());
        M.Codes.erase(std::unique(M.Codes.begin(), M.Codes.end()), M.Codes.end());
        std::sort(M.Scalars.begin(), M.Scalars.end());
        M.Scalars.erase(std::unique(M.Scalars.begin(), M.Scalars.end()), M.Scalars.end());
        return M;
    }

    bool Matches(const TMatch& M, quint32 Slot) const {
        if (FMode == mScalar) {
            if (FNulls[Slot]) return M.Null;
            return std::binary_search(M.Scalars.begin(), M.Scalars.end(), Canonical(FScalars[Slot]));
        }
        const quint32 Code = FCodes[Slot];
        if (Code == 0) return M.Null;
        return std::binary_search(M.Codes.begin(), M.Codes.end(), M.Folded ? FClassOf[Code - 1] : Code);
    }

    // The rows a match may find, by their chains' lengths; builds a scalar index on first use.
    quint64 Estimate(const TMatch& M) {
        BuildIndex();
        quint64 N = M.Null ? NullHead().Count : 0;
        for (const TChains::THead* H : Heads(M))
            N += H->Count;
        return N;
    }

    // The slots a match may find, ascending, from slot From on.
    void Candidates(const TMatch& M, quint32 From, std::vector<quint32>& Slots) {
        std::vector<const TChains::THead*> Chains = Heads(M);
        if (M.Null) Chains.push_back(&NullHead());
        for (const TChains::THead* H : Chains)
            for (quint32 S = H->First; S != 0; S = FChains.Next[S - 1])
                if (S - 1 >= From) Slots.push_back(S - 1);
        if (Chains.size() > 1) std::sort(Slots.begin(), Slots.end());
    }

    // Drops every cell: the table is being compacted and its rows appended again.
    void Clear() {
        const bool WasIndexed = FIndexed;
        *this = TMemColumn(FType, FAlive);
        FIndexed = WasIndexed;
    }

    // Extends a column added to a table that has rows: every row reads null.
    void Fill(quint32 Slots) {
        for (quint32 S = 0; S < Slots; ++S)
            Append(S, QVariant());
    }

private:
    TFieldType FType;
    const std::vector<bool>* FAlive;
    TMode FMode = mText;
    bool FIndexed = true;

    // Text and variant: a code per slot into the distinct values, and each value's class of values
    // that fold alike (the index's key).
    std::vector<quint32> FCodes;
    std::vector<quint32> FClassOf; // by code - 1: the class (1-based)
    QList<QString> FStrings;
    QHash<QString, quint32> FTextCodes;
    // A member's text: its class.
    std::unordered_map<QString, quint32, TAsciiFoldedHash, TAsciiFoldedEqual> FClasses;
    QList<QVariant> FVariants;
    QHash<QByteArray, quint32> FVariantCodes, FVariantClasses;
    // Scalar: the value's bits per slot; nulls apart.
    std::vector<qint64> FScalars;
    std::vector<bool> FNulls;

    // The index: a text or variant column by class (0 for null), a scalar one by canonical value.
    TChains FChains;
    std::vector<TChains::THead> FClassHeads{1};
    QHash<qint64, TChains::THead> FScalarHeads;
    TChains::THead FScalarNulls;

    TChains::THead& NullHead() { return FMode == mScalar ? FScalarNulls : FClassHeads[0]; }

    TChains::THead& HeadOf(quint32 Slot) {
        if (FMode == mScalar) return FNulls[Slot] ? FScalarNulls : FScalarHeads[Canonical(FScalars[Slot])];
        const quint32 Code = FCodes[Slot];
        return FClassHeads[Code == 0 ? 0 : FClassOf[Code - 1]];
    }

    std::vector<const TChains::THead*> Heads(const TMatch& M) const {
        std::vector<const TChains::THead*> Result;
        if (FMode == mScalar) {
            for (const qint64 Key : M.Scalars) {
                const auto It = FScalarHeads.constFind(Key);
                if (It != FScalarHeads.constEnd()) Result.push_back(&*It);
            }
        } else {
            std::vector<quint32> Classes;
            for (const quint32 Key : M.Codes)
                Classes.push_back(M.Folded ? Key : FClassOf[Key - 1]);
            std::sort(Classes.begin(), Classes.end());
            Classes.erase(std::unique(Classes.begin(), Classes.end()), Classes.end());
            for (const quint32 Class : Classes)
                Result.push_back(&FClassHeads[Class]);
        }
        return Result;
    }

    void BuildIndex() {
        if (FIndexed) return;
        FIndexed = true;
        const quint32 Slots = static_cast<quint32>(FScalars.size());
        FChains.Next.assign(Slots, 0);
        for (quint32 S = 0; S < Slots; ++S)
            if ((*FAlive)[S]) TChains::Link(FChains.Next, HeadOf(S), S);
    }

    // The dataset hands every value over in its column's stored form (FieldValue.h).
    void CheckFits(const QVariant& Value) const {
        qint64 Raw = 0;
        if (V::IsNull(Value) || FMode == mVariant ||
            (FMode == mText ? Value.metaType().id() == QMetaType::QString : Encode(Value, Raw)))
            return;
        throw EDatabaseError(QStringLiteral("A memory table column of type %1 cannot hold a value of type %2")
                                 .arg(int(FType))
                                 .arg(QString::fromLatin1(Value.metaType().name())));
    }

    // A scalar column's form of Value; false when it has none.
    bool Encode(const QVariant& Value, qint64& Raw) const {
        switch (Value.metaType().id()) {
        case QMetaType::LongLong:
            if (FType != ftInteger) return false;
            Raw = Value.toLongLong();
            return true;
        case QMetaType::Bool:
            if (FType != ftBoolean) return false;
            Raw = Value.toBool() ? 1 : 0;
            return true;
        case QMetaType::Double:
            if (FType != ftFloat) return false;
            Raw = std::bit_cast<qint64>(Value.toDouble());
            return true;
        case QMetaType::QDate:
            if (FType != ftDate) return false;
            Raw = Value.toDate().toJulianDay();
            return true;
        case QMetaType::QTime: {
            if (FType != ftTime) return false;
            const QTime T = Value.toTime();
            Raw = T.isValid() ? T.msecsSinceStartOfDay() : -1;
            return true;
        }
        default:
            return false;
        }
    }

    QVariant Decode(qint64 Raw) const {
        switch (FType) {
        case ftInteger:
            return qlonglong(Raw);
        case ftBoolean:
            return Raw != 0;
        case ftFloat:
            return std::bit_cast<double>(Raw);
        case ftDate:
            return QDate::fromJulianDay(Raw);
        default:
            return Raw < 0 ? QTime() : QTime::fromMSecsSinceStartOfDay(static_cast<int>(Raw));
        }
    }

    // Scalars that compare equal share one canonical form: -0 and 0, every NaN, an invalid time
    // and midnight (as the data layer's match keys have it).
    qint64 Canonical(qint64 Raw) const {
        if (FType == ftFloat) {
            const double D = std::bit_cast<double>(Raw);
            if (D == 0) return 0;
            if (std::isnan(D)) return std::bit_cast<qint64>(std::numeric_limits<double>::quiet_NaN());
        }
        if (FType == ftTime && Raw < 0) return 0;
        return Raw;
    }

    void Store(quint32 Slot, const QVariant& Value) {
        if (FMode == mScalar) {
            qint64 Raw = 0;
            const bool Null = V::IsNull(Value);
            if (!Null) Encode(Value, Raw);
            FScalars[Slot] = Raw;
            FNulls[Slot] = Null;
            return;
        }
        FCodes[Slot] =
            V::IsNull(Value) ? 0 : (FMode == mText ? AddText(Value.toString()) : AddVariant(Value));
    }

    // A text's code, or with Folded its class; 0 when no cell holds it.
    quint32 TextKey(const QVariant& Value, bool Folded) const {
        if (!IsStringKind(Value)) return 0; // no text cell equals a value of another kind
        const QString S = Value.toString();
        if (!Folded) return FTextCodes.value(S, 0);
        const auto It = FClasses.find(S);
        return It == FClasses.end() ? 0 : It->second;
    }

    quint32 AddText(const QString& S) {
        if (const quint32 Code = FTextCodes.value(S, 0)) return Code;
        FStrings.append(S);
        const quint32 Code = static_cast<quint32>(FStrings.size());
        FTextCodes.insert(S, Code);
        auto [It, New] = FClasses.try_emplace(S, static_cast<quint32>(FClassHeads.size()));
        if (New) FClassHeads.emplace_back();
        FClassOf.push_back(It->second);
        return Code;
    }

    // A value's code, or with Folded its class; 0 when no cell holds it.
    quint32 VariantKey(const QVariant& Value, bool Folded) const {
        return Folded ? FVariantClasses.value(MatchKey(Value, true), 0)
                      : FVariantCodes.value(MatchKey(Value, false), 0);
    }

    quint32 AddVariant(const QVariant& Value) {
        const QByteArray Key = MatchKey(Value, false);
        if (const quint32 Code = FVariantCodes.value(Key, 0)) return Code;
        FVariants.append(Value);
        const quint32 Code = static_cast<quint32>(FVariants.size());
        FVariantCodes.insert(Key, Code);
        const QByteArray Folded = MatchKey(Value, true);
        quint32 Class = FVariantClasses.value(Folded, 0);
        if (Class == 0) {
            Class = static_cast<quint32>(FClassHeads.size());
            FVariantClasses.insert(Folded, Class);
            FClassHeads.emplace_back();
        }
        FClassOf.push_back(Class);
        return Code;
    }
};

// The rows of a TMemTable: a slot per row in table order, with the columns in compact form. A
// row's bookmark is its number, which only grows; slots of deleted rows are reclaimed when they
// outnumber the rows left, by compacting (the numbers stay).
class TMemTable::TMemBackend final : public TDataSet::TBackend {
public:
    QList<TFieldDef> Defs;
    std::vector<TMemColumn> Columns;

    QString TableName() const override { return QString(); }
    QList<TFieldDef> FieldDefs() override { return Defs; }
    QList<TFieldDef> Open() override { return Defs; }
    int PageSize() const override { return 256; }
    // The writes to this table since it was made: only this process writes it.
    QByteArray ChangeStamp() override { return QByteArray::number(FWritesSeen); }

    void AddColumn(const TFieldDef& Def) {
        ++FWritesSeen;
        Defs.append(Def);
        Columns.emplace_back(Def.DataType, &FAlive);
        Columns.back().Fill(Slots());
        // Deleted slots are not in the other columns' index; drop them from this one too.
        for (quint32 S = 0; S < Slots(); ++S)
            if (!FAlive[S]) Columns.back().Forget(S);
    }

    int RowCount() const { return static_cast<int>(FLive); }
    int IndexCount() const {
        return static_cast<int>(
            std::count_if(Columns.begin(), Columns.end(), [](const TMemColumn& C) { return C.Indexed(); }));
    }

    TRow Add(const QVariantList& Values) {
        ++FWritesSeen;
        const quint32 Slot = Slots();
        FAlive.push_back(true);
        if (!FIds.empty()) FIds.push_back(FNextId);
        ++FNextId;
        for (qsizetype I = 0; I < qsizetype(Columns.size()); ++I)
            Columns[I].Append(Slot, Values.value(I));
        ++FLive;
        return Row(Slot);
    }

    QList<TRow> Fetch(const TTerms& Terms, const QVariant& After, int Limit) override {
        QList<TRow> Result;
        if (Limit == 0) return Result;
        const quint32 From = FirstSlotAfter(After);
        const auto Full = [&] { return Limit >= 0 && Result.size() >= Limit; };
        if (Terms.isEmpty()) {
            for (quint32 S = From; S < Slots() && !Full(); ++S)
                if (FAlive[S]) Result.append(Row(S));
            return Result;
        }
        std::vector<TMemColumn::TMatch> Matches;
        qsizetype Driver = -1;
        quint64 Fewest = std::numeric_limits<quint64>::max();
        for (const TTerm& T : Terms) {
            TMemColumn& Column = Columns[T.Field];
            Matches.push_back(Column.Match(T.Values, T.CaseInsensitive));
            // An Except term finds what its index does not: the rows are visited one by one.
            if (T.Except) continue;
            if (Matches.back().Empty()) return Result;
            const quint64 N = Column.Estimate(Matches.back());
            if (N < Fewest) {
                Fewest = N;
                Driver = qsizetype(Matches.size() - 1);
            }
        }
        const auto Take = [&](quint32 S) {
            bool All = true;
            for (qsizetype I = 0; I < Terms.size() && All; ++I)
                All = Columns[Terms[I].Field].Matches(Matches[I], S) != Terms[I].Except;
            if (All) Result.append(Row(S));
        };
        if (Driver < 0) {
            for (quint32 S = From; S < Slots() && !Full(); ++S)
                if (FAlive[S]) Take(S);
            return Result;
        }
        std::vector<quint32> Candidates;
        Columns[Terms[Driver].Field].Candidates(Matches[Driver], From, Candidates);
        for (const quint32 S : Candidates) {
            if (Full()) break;
            Take(S);
        }
        return Result;
    }

    std::optional<TRow> Refetch(const QVariant& Bookmark) override {
        const qint64 Slot = SlotOf(Bookmark.toLongLong());
        if (Slot < 0) return std::nullopt;
        return Row(quint32(Slot));
    }

    TRow Insert(const QVariantList& Values, const QList<bool>& Assigned) override {
        QVariantList Row(Defs.size());
        for (qsizetype I = 0; I < Row.size() && I < Values.size(); ++I)
            if (Assigned.value(I)) Row[I] = Values[I];
        return Add(Row);
    }

    TRow Update(const TRow& Old, const QVariantList& Values, const QList<bool>& Changed) override {
        const qint64 Slot = SlotOf(Old.Bookmark.toLongLong());
        if (Slot < 0) throw EDatabaseError(QStringLiteral("The row being posted no longer exists"));
        ++FWritesSeen;
        for (qsizetype I = 0; I < qsizetype(Columns.size()) && I < Values.size(); ++I)
            if (Changed.value(I)) Columns[I].Set(quint32(Slot), Values[I]);
        return Row(quint32(Slot));
    }

    void Remove(const QVariant& Bookmark) override {
        const qint64 Slot = SlotOf(Bookmark.toLongLong());
        if (Slot < 0) return;
        ++FWritesSeen;
        for (TMemColumn& Column : Columns)
            Column.Forget(quint32(Slot));
        FAlive[Slot] = false;
        --FLive;
        if (Slots() - FLive > 1024 && Slots() - FLive > FLive) Compact();
    }

private:
    std::vector<bool> FAlive; // by slot
    quint64 FWritesSeen = 0;
    std::vector<qint64> FIds; // by slot, once a row number differs from its slot + 1
    qint64 FNextId = 1;
    quint32 FLive = 0;

    quint32 Slots() const { return static_cast<quint32>(FAlive.size()); }
    qint64 IdOf(quint32 Slot) const { return FIds.empty() ? qint64(Slot) + 1 : FIds[Slot]; }

    // The live slot of row number Id, or -1.
    qint64 SlotOf(qint64 Id) const {
        qint64 Slot = -1;
        if (FIds.empty()) {
            Slot = Id - 1;
        } else {
            const auto It = std::lower_bound(FIds.begin(), FIds.end(), Id);
            if (It != FIds.end() && *It == Id) Slot = It - FIds.begin();
        }
        return Slot >= 0 && Slot < qint64(Slots()) && FAlive[Slot] ? Slot : -1;
    }

    quint32 FirstSlotAfter(const QVariant& After) const {
        if (!After.isValid()) return 0;
        const qint64 Id = After.toLongLong();
        if (FIds.empty()) return quint32(std::clamp<qint64>(Id, 0, Slots()));
        return quint32(std::upper_bound(FIds.begin(), FIds.end(), Id) - FIds.begin());
    }

    TRow Row(quint32 Slot) const {
        TRow R;
        R.Bookmark = IdOf(Slot);
        R.Values.reserve(qsizetype(Columns.size()));
        for (const TMemColumn& Column : Columns)
            R.Values.append(Column.Value(Slot));
        return R;
    }

    // Moves the live rows to the front, keeping their numbers, and drops what only deleted rows held.
    void Compact() {
        std::vector<qint64> Ids;
        std::vector<QVariantList> Rows;
        for (quint32 S = 0; S < Slots(); ++S)
            if (FAlive[S]) {
                Ids.push_back(IdOf(S));
                Rows.push_back(Row(S).Values);
            }
        for (TMemColumn& Column : Columns)
            Column.Clear();
        FAlive.assign(Rows.size(), true);
        FLive = quint32(Rows.size());
        for (quint32 S = 0; S < FLive; ++S)
            for (qsizetype I = 0; I < qsizetype(Columns.size()); ++I)
                Columns[I].Append(S, Rows[S].value(I));
        FIds = std::move(Ids);
        bool Dense = true;
        for (quint32 S = 0; S < FLive && Dense; ++S)
            Dense = FIds[S] == qint64(S) + 1;
        if (Dense && FNextId == qint64(FLive) + 1) FIds.clear();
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
    FStore->AddColumn(TFieldDef{Name, DataType});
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
    return FStore->RowCount();
}

int TMemTable::IndexCount() const {
    return FStore->IndexCount();
}
