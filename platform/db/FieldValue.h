#pragma once

#include "DataSet.h"

#include <QByteArray>
#include <QVariant>

// Value rules shared by the dataset, its fields and the back ends (not installed; internal).
// A stored value is null (an invalid QVariant) or of its column's form: QString, qlonglong, bool,
// double, QDate, QTime or QDateTime.
namespace OrvoDbValue {

bool IsNull(const QVariant& Value);

// Value in the stored form of a column of type Type; false when it does not fit.
bool TryStore(TFieldType Type, const QVariant& Value, QVariant& Result);
// As TryStore, raising EDatabaseError "'<text>' is not a valid <kind> value for field '<name>'".
QVariant Store(TFieldType Type, const QVariant& Value, const QString& FieldName);
// As TryStore, but a value that does not fit stays as it came (rows written by other programs).
QVariant StoreLenient(TFieldType Type, const QVariant& Value);

// The text a field shows: "True"/"False", ISO 8601 dates, "" for null.
QString Text(const QVariant& Value);

int AsInteger(const QVariant& Value, const QString& FieldName);
qint64 AsLargeInt(const QVariant& Value, const QString& FieldName);
bool AsBoolean(const QVariant& Value, const QString& FieldName);
double AsFloat(const QVariant& Value, const QString& FieldName);
QDateTime AsDateTime(const QVariant& Value, const QString& FieldName);

// Appends an unambiguous encoding of a stored value to Key; two values encode alike exactly when
// they compare equal (strings ASCII-folded when Fold), and a null encodes as a null only.
void AppendMatchKey(QByteArray& Key, const QVariant& Value, bool Fold);

// The value as Qt Sql binds it: dates and times as ISO text (the PostgreSQL driver would send a
// date-time as UTC with a zone, shifting it against a column without zone), Booleans as 1/0 on SQLite.
QVariant SqlBindValue(const QVariant& Value, bool SQLite);

} // namespace OrvoDbValue
