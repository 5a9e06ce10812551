#pragma once

#include <QString>

class QSqlQuery;
struct pg_result;

// The rows of an executed QPSQL query read through libpq on the driver's own result (not installed;
// internal). Qt Sql makes a QVariant of every value it is asked for, converting the text again each
// time; this reads the text once, for the columns whose type says how Qt Sql would read them.
namespace OrvoDbPostgreSQL {

class TResultRows {
public:
    // Query is executed and holds its whole result (not forward-only). Valid() is false when it is no
    // PostgreSQL result, or direct reads are off (OrvoDbSQLite::DirectReads): then read it through
    // Qt Sql.
    explicit TResultRows(QSqlQuery& Query);

    bool Valid() const { return FResult != nullptr; }
    int Count() const;
    // Whether Column is of an integer type (Integer reads it) or a text type (Text reads it as Qt Sql
    // reads it, the client's encoding being UTF-8).
    bool IntegerColumn(int Column) const;
    bool TextColumn(int Column) const;
    bool IsNull(int Row, int Column) const;
    qint64 Integer(int Row, int Column) const;
    QString Text(int Row, int Column) const;

private:
    pg_result* FResult = nullptr;
};

} // namespace OrvoDbPostgreSQL
