#include "FieldValue.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>

namespace OrvoDbValue {

namespace {

enum class TKind { Null, String, Integer, Boolean, Float, Date, Time, DateTime, Other };

TKind KindOf(const QVariant& V) {
    if (IsNull(V)) return TKind::Null;
    switch (V.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return TKind::String;
    case QMetaType::Bool:
        return TKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TKind::Float;
    case QMetaType::QDate:
        return TKind::Date;
    case QMetaType::QTime:
        return TKind::Time;
    case QMetaType::QDateTime:
        return V.toDateTime().isValid() ? TKind::DateTime : TKind::Null;
    default:
        return TKind::Other;
    }
}

const QDate ZeroDate(1899, 12, 30);

QString KindName(TFieldType Type) {
    switch (Type) {
    case ftInteger:
        return QStringLiteral("integer");
    case ftBoolean:
        return QStringLiteral("boolean");
    case ftFloat:
        return QStringLiteral("floating point");
    case ftDate:
        return QStringLiteral("date");
    case ftTime:
        return QStringLiteral("time");
    case ftDateTime:
        return QStringLiteral("date and time");
    default:
        return QStringLiteral("string");
    }
}

[[noreturn]] void RaiseInvalid(const QVariant& Value, TFieldType Type, const QString& FieldName) {
    throw EDatabaseError(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                             .arg(Text(Value), KindName(Type), FieldName));
}

bool ParseInteger(const QString& S, qlonglong& Result) {
    bool Ok = false;
    Result = S.trimmed().toLongLong(&Ok);
    return Ok;
}

// First letter T/Y true, F/N false (the way Boolean texts are typed); 0 when it is neither.
int ParseBoolean(const QString& S) {
    if (S.isEmpty()) return -1;
    switch (S.at(0).unicode()) {
    case u'T':
    case u't':
    case u'Y':
    case u'y':
        return 1;
    case u'F':
    case u'f':
    case u'N':
    case u'n':
        return -1;
    default:
        return 0;
    }
}

bool ParseFloat(const QString& S, double& Result) {
    bool Ok = false;
    Result = S.trimmed().toDouble(&Ok); // the C locale, whatever the user's
    return Ok;
}

QTime ParseTime(const QString& S) {
    QTime T = QTime::fromString(S, Qt::ISODateWithMs);
    if (!T.isValid()) T = QTime::fromString(S, Qt::ISODate);
    return T;
}

// "yyyy-MM-ddThh:mm:ss", also with a blank for the T (SQLite's own form) or without a time.
QDateTime ParseDateTime(const QString& Text) {
    QString S = Text.trimmed();
    if (S.size() > 10 && S.at(10) == u' ') S[10] = u'T';
    if (S.size() == 10) {
        const QDate D = QDate::fromString(S, Qt::ISODate);
        return D.isValid() ? D.startOfDay() : QDateTime();
    }
    QDateTime DT = QDateTime::fromString(S, Qt::ISODateWithMs);
    if (!DT.isValid()) DT = QDateTime::fromString(S, Qt::ISODate);
    return DT;
}

bool StoreString(TFieldType Type, const QString& S, QVariant& Result) {
    if (Type == ftString) {
        Result = S;
        return true;
    }
    if (S.trimmed().isEmpty()) {
        Result = QVariant(); // an empty entry in a typed column means "no value"
        return true;
    }
    switch (Type) {
    case ftInteger: {
        qlonglong I = 0;
        if (!ParseInteger(S, I)) return false;
        Result = I;
        return true;
    }
    case ftBoolean: {
        const int B = ParseBoolean(S);
        if (B == 0) return false;
        Result = B > 0;
        return true;
    }
    case ftFloat: {
        double D = 0;
        if (!ParseFloat(S, D)) return false;
        Result = D;
        return true;
    }
    case ftDate: {
        const QString T = S.trimmed();
        QDate D = QDate::fromString(T.left(10), Qt::ISODate);
        if (T.size() > 10 && !ParseDateTime(T).isValid()) D = QDate();
        if (!D.isValid()) return false;
        Result = D;
        return true;
    }
    case ftTime: {
        const QString T = S.trimmed();
        QTime Time = ParseTime(T);
        if (!Time.isValid()) {
            const QDateTime DT = ParseDateTime(T);
            if (T.size() > 10 && DT.isValid()) Time = DT.time();
        }
        if (!Time.isValid()) return false;
        Result = Time;
        return true;
    }
    case ftDateTime: {
        QDateTime DT = ParseDateTime(S);
        if (!DT.isValid()) {
            const QTime T = ParseTime(S.trimmed()); // the text form of a time of day
            if (T.isValid()) DT = QDateTime(ZeroDate, T);
        }
        if (!DT.isValid()) return false;
        Result = DT;
        return true;
    }
    default:
        Result = S;
        return true;
    }
}

bool StoreNumber(TFieldType Type, bool IsFloat, qlonglong I, double D, QVariant& Result) {
    switch (Type) {
    case ftString:
        Result = IsFloat ? QString::number(D, 'g', QLocale::FloatingPointShortest) : QString::number(I);
        return true;
    case ftInteger:
        if (IsFloat) {
            if (!std::isfinite(D) || std::fabs(D) >= 9.2e18) return false;
            Result = static_cast<qlonglong>(std::llround(D));
        } else {
            Result = I;
        }
        return true;
    case ftBoolean:
        Result = IsFloat ? D != 0 : I != 0;
        return true;
    case ftFloat:
        Result = IsFloat ? D : static_cast<double>(I);
        return true;
    default:
        return false;
    }
}

} // namespace

bool IsNull(const QVariant& Value) {
    return !Value.isValid() || Value.isNull();
}

bool TryStore(TFieldType Type, const QVariant& Value, QVariant& Result) {
    switch (KindOf(Value)) {
    case TKind::Null:
        Result = QVariant();
        return true;
    case TKind::String:
        return StoreString(Type, Value.toString(), Result);
    case TKind::Boolean: {
        const bool B = Value.toBool();
        if (Type == ftString) {
            Result = B ? QStringLiteral("True") : QStringLiteral("False");
            return true;
        }
        return StoreNumber(Type, false, B ? 1 : 0, 0, Result);
    }
    case TKind::Integer:
        return StoreNumber(Type, false, Value.toLongLong(), 0, Result);
    case TKind::Float:
        return StoreNumber(Type, true, 0, Value.toDouble(), Result);
    case TKind::Date: {
        const QDate D = Value.toDate();
        if (Type == ftString)
            Result = D.toString(Qt::ISODate);
        else if (Type == ftDate)
            Result = D;
        else if (Type == ftDateTime)
            Result = D.startOfDay();
        else if (Type == ftTime)
            Result = QTime(0, 0); // a date is a date-time at 00:00
        else
            return false;
        return true;
    }
    case TKind::Time: {
        const QTime T = Value.toTime();
        if (Type == ftString)
            Result = T.toString(QStringLiteral("hh:mm:ss"));
        else if (Type == ftTime)
            Result = T;
        else if (Type == ftDateTime)
            Result = QDateTime(ZeroDate, T);
        else if (Type == ftDate)
            Result = ZeroDate; // a time of day is a date-time on the zero date
        else
            return false;
        return true;
    }
    case TKind::DateTime: {
        const QDateTime DT = Value.toDateTime();
        if (Type == ftString)
            Result = DT.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
        else if (Type == ftDate)
            Result = DT.date();
        else if (Type == ftTime)
            Result = DT.time();
        else if (Type == ftDateTime)
            Result = DT;
        else
            return false;
        return true;
    }
    case TKind::Other:
        break;
    }
    if (!Value.canConvert<QString>()) return false;
    return StoreString(Type, Value.toString(), Result);
}

QVariant Store(TFieldType Type, const QVariant& Value, const QString& FieldName) {
    QVariant Result;
    if (!TryStore(Type, Value, Result)) RaiseInvalid(Value, Type, FieldName);
    return Result;
}

QVariant StoreLenient(TFieldType Type, const QVariant& Value) {
    QVariant Result;
    return TryStore(Type, Value, Result) ? Result : Value;
}

QString Text(const QVariant& Value) {
    switch (KindOf(Value)) {
    case TKind::Null:
        return QString();
    case TKind::Boolean:
        return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TKind::Float:
        return QString::number(Value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case TKind::Date:
        return Value.toDate().toString(Qt::ISODate);
    case TKind::Time:
        return Value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case TKind::DateTime:
        return Value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    default:
        return Value.toString();
    }
}

qint64 AsLargeInt(const QVariant& Value, const QString& FieldName) {
    qlonglong I = 0;
    switch (KindOf(Value)) {
    case TKind::Null:
        return 0;
    case TKind::Boolean:
    case TKind::Integer:
        I = Value.toLongLong();
        break;
    case TKind::Float: {
        QVariant R;
        if (!StoreNumber(ftInteger, true, 0, Value.toDouble(), R)) RaiseInvalid(Value, ftInteger, FieldName);
        I = R.toLongLong();
        break;
    }
    case TKind::String:
    case TKind::Other:
        if (!ParseInteger(Value.toString(), I)) RaiseInvalid(Value, ftInteger, FieldName);
        break;
    default:
        RaiseInvalid(Value, ftInteger, FieldName);
    }
    return I;
}

int AsInteger(const QVariant& Value, const QString& FieldName) {
    const qint64 I = AsLargeInt(Value, FieldName);
    if (I < std::numeric_limits<int>::min() || I > std::numeric_limits<int>::max())
        RaiseInvalid(Value, ftInteger, FieldName);
    return static_cast<int>(I);
}

bool AsBoolean(const QVariant& Value, const QString& FieldName) {
    switch (KindOf(Value)) {
    case TKind::Null:
        return false;
    case TKind::Boolean:
        return Value.toBool();
    case TKind::Integer:
        return Value.toLongLong() != 0;
    case TKind::Float:
        return Value.toDouble() != 0;
    case TKind::String:
    case TKind::Other: {
        const QString S = Value.toString();
        if (S.isEmpty()) return false;
        const int B = ParseBoolean(S);
        if (B == 0) RaiseInvalid(Value, ftBoolean, FieldName);
        return B > 0;
    }
    default:
        RaiseInvalid(Value, ftBoolean, FieldName);
    }
}

double AsFloat(const QVariant& Value, const QString& FieldName) {
    switch (KindOf(Value)) {
    case TKind::Null:
        return 0;
    case TKind::Boolean:
        return Value.toBool() ? 1 : 0;
    case TKind::Integer:
        return static_cast<double>(Value.toLongLong());
    case TKind::Float:
        return Value.toDouble();
    case TKind::String:
    case TKind::Other: {
        double D = 0;
        if (!ParseFloat(Value.toString(), D)) RaiseInvalid(Value, ftFloat, FieldName);
        return D;
    }
    default:
        RaiseInvalid(Value, ftFloat, FieldName);
    }
}

QDateTime AsDateTime(const QVariant& Value, const QString& FieldName) {
    switch (KindOf(Value)) {
    case TKind::Null:
        return QDateTime();
    case TKind::Date:
        return Value.toDate().startOfDay();
    case TKind::Time:
        return QDateTime(ZeroDate, Value.toTime());
    case TKind::DateTime:
        return Value.toDateTime();
    case TKind::String:
    case TKind::Other: {
        const QDateTime DT = ParseDateTime(Value.toString());
        if (DT.isValid()) return DT;
        const QTime T = ParseTime(Value.toString().trimmed());
        if (T.isValid()) return QDateTime(ZeroDate, T);
        RaiseInvalid(Value, ftDateTime, FieldName);
    }
    default:
        RaiseInvalid(Value, ftDateTime, FieldName);
    }
}

void AppendMatchKey(QByteArray& Key, const QVariant& Value, bool Fold) {
    switch (KindOf(Value)) {
    case TKind::Null:
        Key += 'N';
        break;
    case TKind::String: {
        const QString S = Fold ? AsciiLowerCase(Value.toString()) : Value.toString();
        Key += 'S' + QByteArray::number(S.size()) + ':';
        Key.append(reinterpret_cast<const char*>(S.utf16()), S.size() * 2);
        break;
    }
    case TKind::Boolean:
        Key += Value.toBool() ? "B1" : "B0";
        break;
    case TKind::Integer:
        Key += 'I' + QByteArray::number(Value.toLongLong());
        break;
    case TKind::Float: {
        const double D = Value.toDouble();
        Key += 'F' + QByteArray::number(D == 0 ? 0.0 : D, 'g', 17); // -0 equals 0
        break;
    }
    case TKind::Date:
        Key += 'D' + QByteArray::number(Value.toDate().toJulianDay());
        break;
    case TKind::Time:
        Key += 'T' + QByteArray::number(Value.toTime().msecsSinceStartOfDay());
        break;
    case TKind::DateTime:
        Key += 'X' + QByteArray::number(Value.toDateTime().toMSecsSinceEpoch());
        break;
    case TKind::Other: {
        const QString S = Value.toString();
        Key += 'O' + QByteArray::number(S.size()) + ':';
        Key.append(reinterpret_cast<const char*>(S.utf16()), S.size() * 2);
        break;
    }
    }
    Key += '\x1f';
}

QVariant SqlBindValue(const QVariant& Value, bool SQLite) {
    switch (KindOf(Value)) {
    case TKind::Null:
        return QVariant();
    case TKind::Boolean:
        return SQLite ? QVariant(qlonglong(Value.toBool() ? 1 : 0)) : QVariant(Value.toBool());
    case TKind::Date:
        return Value.toDate().toString(Qt::ISODate);
    case TKind::Time: {
        const QTime T = Value.toTime();
        return T.toString(T.msec() ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
    }
    case TKind::DateTime: {
        const QDateTime DT = Value.toDateTime();
        return DT.toString(DT.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case TKind::String:
        // Qt Sql binds a null QString as NULL; a string value is text, also when it is empty.
        if (Value.metaType().id() == QMetaType::QString && Value.toString().isNull())
            return QVariant(QStringLiteral(""));
        return Value;
    default:
        return Value;
    }
}

} // namespace OrvoDbValue
