#pragma once

#include "DataSet.h"

#include <QVariant>

class QSqlQuery;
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
    // Appends to Out the text of that cell as TField::AsString reads it.
    void AppendText(int Column, TFieldType Type, QString& Out) const;

private:
    QSqlQuery& FQuery;
    sqlite3_stmt* FStatement = nullptr;
    bool FStarted = false;
};

} // namespace OrvoDbSQLite
