#include "SQLiteRows.h"

#include <charconv>

#include "DataSetBackend.h"
#include "FieldValue.h"
#include "SqlConnection.h"

#include "rtl/Exception.h"

#include <QAtomicInteger>
#include <QByteArrayView>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>

#include <sqlite3.h>

namespace OrvoDbSQLite {

namespace {

QAtomicInteger<int> Direct = 1;
QAtomicInteger<int> Caching = 1;

// Text as Qt Sql reads it: SQLite's own UTF-16 form. Valid UTF-8 (nearly every text) decodes to the
// same code units, and faster; SQLite's conversion of other bytes differs from Qt's, so those take
// SQLite's conversion as the driver does, also for the empty text (empty, not null).
QString Text(sqlite3_stmt* Statement, int Column) {
    const char* Bytes = reinterpret_cast<const char*>(sqlite3_column_text(Statement, Column));
    const int Size = sqlite3_column_bytes(Statement, Column);
    if (Bytes && Size > 0 && QByteArrayView(Bytes, Size).isValidUtf8()) return QString::fromUtf8(Bytes, Size);
    const void* Units = sqlite3_column_text16(Statement, Column);
    return QString(static_cast<const QChar*>(Units),
                   sqlite3_column_bytes16(Statement, Column) / static_cast<int>(sizeof(QChar)));
}

} // namespace

bool DirectReads() {
    return Direct.loadRelaxed() != 0;
}

void SetDirectReads(bool Value) {
    Direct.storeRelaxed(Value ? 1 : 0);
}

bool ResultCaching() {
    return Caching.loadRelaxed() != 0;
}

void SetResultCaching(bool Value) {
    Caching.storeRelaxed(Value ? 1 : 0);
}

TRowReader::TRowReader(QSqlQuery& Query)
    : FQuery(Query) {
    if (!DirectReads() || !Query.driver() || !Query.result()) return;
    const QVariant Handle = Query.result()->handle();
    if (Handle.isValid() && qstrcmp(Handle.typeName(), "sqlite3_stmt*") == 0)
        FStatement = *static_cast<sqlite3_stmt* const*>(Handle.constData());
}

// The driver steps to the first row when the query is executed and keeps its values; asking the
// query for it costs no step and leaves the statement on that row, whichever the driver's version.
bool TRowReader::Next() {
    if (!FStarted) {
        FStarted = true;
        return FQuery.next();
    }
    const int Result = sqlite3_step(FStatement);
    if (Result == SQLITE_ROW) return true;
    if (Result == SQLITE_DONE) return false;
    sqlite3* Db = sqlite3_db_handle(FStatement);
    const QString Message = QString::fromUtf8(sqlite3_errmsg(Db));
    const int Code = sqlite3_extended_errcode(Db);
    sqlite3_reset(FStatement);
    throw ESqlError::FromSQLite(Code, Message);
}

QVariant TRowReader::Value(int Column, TFieldType Type) const {
    switch (sqlite3_column_type(FStatement, Column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER: {
        const QVariant Integer(qlonglong(sqlite3_column_int64(FStatement, Column)));
        return Type == ftInteger ? Integer : OrvoDbValue::StoreLenient(Type, Integer);
    }
    case SQLITE_FLOAT:
        return OrvoDbValue::StoreLenient(Type, QVariant(sqlite3_column_double(FStatement, Column)));
    case SQLITE_BLOB:
        return OrvoDbValue::StoreLenient(
            Type, QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(FStatement, Column)),
                                      sqlite3_column_bytes(FStatement, Column))));
    default: {
        QVariant String(Text(FStatement, Column));
        return Type == ftString ? String : OrvoDbValue::StoreLenient(Type, String);
    }
    }
}

qint64 TRowReader::Integer(int Column) const {
    return sqlite3_column_int64(FStatement, Column);
}

bool TRowReader::HoldsInteger(int Column) const {
    return sqlite3_column_type(FStatement, Column) == SQLITE_INTEGER;
}

bool TRowReader::IsNull(int Column) const {
    return sqlite3_column_type(FStatement, Column) == SQLITE_NULL;
}

// ASCII text, the usual case, widened at once; everything else as its stored value reads.
QString TRowReader::AsString(int Column, TFieldType Type) const {
    if (Type == ftString && sqlite3_column_type(FStatement, Column) == SQLITE_TEXT) {
        const auto* Bytes = reinterpret_cast<const unsigned char*>(sqlite3_column_text(FStatement, Column));
        const int Size = sqlite3_column_bytes(FStatement, Column);
        unsigned char Any = 0;
        for (int I = 0; I < Size; ++I)
            Any |= Bytes[I];
        if (Bytes && Size > 0 && Any < 0x80)
            return QString::fromLatin1(reinterpret_cast<const char*>(Bytes), Size);
    }
    return OrvoDbValue::Text(Value(Column, Type));
}

// ASCII text, the usual case, widened in place; everything else as its stored value reads.
void TRowReader::AppendText(int Column, TFieldType Type, QString& Out) const {
    const int Stored = sqlite3_column_type(FStatement, Column);
    if (Stored == SQLITE_NULL) return; // a null reads as the empty text
    // Flags and whole numbers stored as integers, as their values read, without making the value.
    if (Stored == SQLITE_INTEGER && (Type == ftBoolean || Type == ftInteger)) {
        const qint64 I = sqlite3_column_int64(FStatement, Column);
        if (Type == ftBoolean) {
            Out += I != 0 ? QLatin1String("True") : QLatin1String("False");
            return;
        }
        char Digits[24];
        const auto End = std::to_chars(Digits, Digits + sizeof Digits, I).ptr;
        Out += QLatin1String(Digits, End - Digits);
        return;
    }
    if (Type == ftString && Stored == SQLITE_TEXT) {
        const auto* Bytes = reinterpret_cast<const unsigned char*>(sqlite3_column_text(FStatement, Column));
        const int Size = sqlite3_column_bytes(FStatement, Column);
        unsigned char Any = 0;
        for (int I = 0; I < Size; ++I)
            Any |= Bytes[I];
        if (Bytes && Any < 0x80) {
            const qsizetype At = Out.size();
            Out.resize(At + Size);
            char16_t* Units = reinterpret_cast<char16_t*>(Out.data()) + At;
            for (int I = 0; I < Size; ++I)
                Units[I] = Bytes[I];
            return;
        }
    }
    Out += OrvoDbValue::Text(Value(Column, Type));
}

TResultCache::TResultCache(QObject* Driver, sqlite3* Handle)
    : QObject(Driver) {
    Watch(Handle);
}

TResultCache* TResultCache::Of(QObject* Driver, sqlite3* Handle) {
    if (!Driver || !Handle) return nullptr;
    for (QObject* Child : Driver->children())
        if (auto* Cache = dynamic_cast<TResultCache*>(Child)) {
            if (Cache->FHandle != Handle) Cache->Watch(Handle); // the driver opened anew
            return Cache;
        }
    return new TResultCache(Driver, Handle);
}

void TResultCache::Watch(sqlite3* Handle) {
    static QAtomicInteger<quint64> Serials;
    FHandle = Handle;
    FSerial = Serials.fetchAndAddRelaxed(1) + 1;
    ++FWrites; // no stamp taken before equals one taken after
    Clear();
    sqlite3_trace_v2(Handle, SQLITE_TRACE_STMT | SQLITE_TRACE_CLOSE, &TResultCache::Traced, this);
}

// A handle closed is forgotten, so that one opened anew, even at the same address, is watched anew.
int TResultCache::Traced(unsigned Type, void* Context, void* Subject, void*) {
    auto* Self = static_cast<TResultCache*>(Context);
    if (Type == SQLITE_TRACE_CLOSE) {
        Self->FHandle = nullptr;
        Self->Clear();
    } else if (Type == SQLITE_TRACE_STMT && !sqlite3_stmt_readonly(static_cast<sqlite3_stmt*>(Subject))) {
        ++Self->FWrites;
    }
    return 0;
}

void TResultCache::Clear() {
    FEntries.clear();
    FCells = 0;
}

// The data version is read by a statement of its own, which starts a read: so it is current, and
// counts what other connections committed up to now. Prepared each time: a statement left open
// would keep the driver from closing the handle.
std::optional<TResultCache::TStamp> TResultCache::Stamp() {
    if (!FHandle || sqlite3_get_autocommit(FHandle) == 0 || sqlite3_db_name(FHandle, 2) != nullptr)
        return std::nullopt;
    sqlite3_stmt* Statement = nullptr;
    std::optional<TStamp> Now;
    if (sqlite3_prepare_v2(FHandle, "PRAGMA main.data_version", -1, &Statement, nullptr) == SQLITE_OK &&
        sqlite3_step(Statement) == SQLITE_ROW)
        Now = TStamp{sqlite3_column_int64(Statement, 0), sqlite3_total_changes64(FHandle), FWrites};
    sqlite3_finalize(Statement);
    if (!Now) return std::nullopt;
    if (*Now != FStamp) {
        Clear();
        FStamp = *Now;
    }
    return Now;
}

bool TResultCache::Find(const QByteArray& Key, const TStamp& Now, TRows& Rows) {
    if (Now != FStamp) return false;
    const auto It = FEntries.find(Key);
    if (It == FEntries.end()) return false;
    It->LastUse = ++FUses;
    Rows = It->Rows;
    return true;
}

void TResultCache::Keep(const QByteArray& Key, const TStamp& When, const TRows& Rows) {
    // A statement of this connection while the rows were read (a wait that served other work):
    // they may be newer than When, and a later state will not equal it anyway.
    if (!FHandle || When != FStamp || FWrites != When.Writes ||
        sqlite3_total_changes64(FHandle) != When.Changes)
        return;
    qsizetype Cells = 0;
    for (const QList<TStoredRow>& Part : Rows)
        for (const TStoredRow& Row : Part)
            Cells += 1 + Row.Values.size();
    if (Cells > MaxCells) return;
    if (const auto It = FEntries.find(Key); It != FEntries.end()) {
        FCells -= It->Cells;
        FEntries.erase(It);
    }
    while (!FEntries.isEmpty() && (FEntries.size() >= Capacity || FCells + Cells > MaxCells)) {
        auto Oldest = FEntries.begin();
        for (auto It = FEntries.begin(); It != FEntries.end(); ++It)
            if (It->LastUse < Oldest->LastUse) Oldest = It;
        FCells -= Oldest->Cells;
        FEntries.erase(Oldest);
    }
    FEntries.insert(Key, TEntry{Rows, Cells, ++FUses});
    FCells += Cells;
}

} // namespace OrvoDbSQLite
