#pragma once

#include "DataSet.h"

#include <QHash>
#include <QObject>
#include <QVariant>

#include <optional>

class QSqlQuery;
struct TStoredRow;
struct sqlite3;
struct sqlite3_stmt;

// Rows of an executed QSQLITE query read through SQLite's C API on the driver's own statement (not
// installed; internal). Qt Sql would make a QVariant of every value and copy it twice before the
// data layer stores it; this reader makes the stored value at once, and the very value that Qt Sql's
// reading followed by the column's conversion (OrvoDbValue::StoreLenient) gives.
namespace OrvoDbSQLite {

// Whether the SQL tables read SQLite rows through this reader (the default) or through Qt Sql; the
// tests and benchmarks compare the two. Process-wide.
bool DirectReads();
void SetDirectReads(bool Value);
// Whether batch statements are answered from TResultCache while the tables are unchanged (the
// default). Process-wide; for comparing the two in benchmarks.
bool ResultCaching();
void SetResultCaching(bool Value);

class TRowReader {
public:
    // Query is executed and positioned before its first row. Valid() is false when it is no SQLite
    // statement or direct reads are off: then read it through Qt Sql.
    explicit TRowReader(QSqlQuery& Query);

    bool Valid() const { return FStatement != nullptr; }
    // Moves to the next row; false past the last. EDatabaseError when SQLite fails to step.
    bool Next();
    // The cell of Column in the stored form of a field of type Type.
    QVariant Value(int Column, TFieldType Type) const;
    qint64 Integer(int Column) const;
    // Whether the cell of Column holds an integer (so that Value of an integer field is Integer's).
    bool HoldsInteger(int Column) const;
    bool IsNull(int Column) const;
    // The cell as TField::AsString reads it for a field of type Type.
    QString AsString(int Column, TFieldType Type) const;
    // Appends to Out the text of that cell as TField::AsString reads it.
    void AppendText(int Column, TFieldType Type, QString& Out) const;

private:
    QSqlQuery& FQuery;
    sqlite3_stmt* FStatement = nullptr;
    bool FStarted = false;
};

// The rows of the last few batch statements of one SQLite connection, each with the database's
// change state when it was read, so that a repeat over unchanged tables costs no reading. The state
// is exact or nothing is answered: what other connections and processes committed (the main
// database's data version, read afresh each time), and every statement of this connection that is
// not a read, whichever path ran it (seen as it starts). Nothing is kept or answered inside a
// transaction or while another database is attached. A child of the connection's driver, so it
// lives as long as the handle it watches; bounded in entries and in cells.
class TResultCache : public QObject {
public:
    using TRows = QList<QList<TStoredRow>>;
    struct TStamp {
        qint64 DataVersion = 0;
        qint64 Changes = 0; // this connection's rows changed since it opened
        quint64 Writes = 0; // this connection's statements that are not reads
        bool operator==(const TStamp&) const = default;
    };

    static constexpr qsizetype Capacity = 8;
    static constexpr qsizetype MaxCells = 40000; // a cell: a row's bookmark or one of its values

    // The cache of the driver's connection, made on first use; null when Driver is no SQLite one.
    static TResultCache* Of(QObject* Driver, sqlite3* Handle);

    // The change state now, or none when rows read now may be neither kept nor answered.
    std::optional<TStamp> Stamp();
    // Tells this cache from every other one made in the process, and from itself before its handle
    // was opened anew: stamps are comparable only under the same serial.
    quint64 Serial() const { return FSerial; }
    // The rows kept under Key when the state was Now.
    bool Find(const QByteArray& Key, const TStamp& Now, TRows& Rows);
    // Keeps Rows, read after the state When was taken, under Key.
    void Keep(const QByteArray& Key, const TStamp& When, const TRows& Rows);

private:
    TResultCache(QObject* Driver, sqlite3* Handle);
    void Watch(sqlite3* Handle);
    void Clear();
    static int Traced(unsigned Type, void* Context, void* Subject, void* Detail);

    struct TEntry {
        TRows Rows;
        qsizetype Cells = 0;
        quint64 LastUse = 0;
    };
    sqlite3* FHandle = nullptr; // null once it closed
    quint64 FSerial = 0;
    quint64 FWrites = 0;
    TStamp FStamp; // of every entry
    QHash<QByteArray, TEntry> FEntries;
    qsizetype FCells = 0;
    quint64 FUses = 0;
};

} // namespace OrvoDbSQLite
