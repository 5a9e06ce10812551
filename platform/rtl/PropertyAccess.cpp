#include "rtl/PropertyAccess.h"

#include "rtl/AsciiCase.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/StringList.h"

#include <QDate>
#include <QDateTime>
#include <QMetaEnum>
#include <QObject>
#include <QTime>

namespace {

const QString SUnknownProperty = QStringLiteral("Unknown property \"%1\"");
const QString SUnknownComponent = QStringLiteral("Unknown component \"%1\"");
const QString SInvalidValue = QStringLiteral("Invalid value \"%2\" for property \"%1\"");
const QString SReadOnly = QStringLiteral("Property \"%1\" cannot be written");

struct TPropertyTarget {
    QObject* Instance = nullptr;
    QMetaProperty Property;
};

QObject* ObjectValue(const QMetaProperty& P, const QObject* Instance) {
    return qvariant_cast<QObject*>(P.read(Instance));
}

// Resolves every segment but the last to an object, and the last to a property of it.
TPropertyTarget ResolvePath(QObject* Root, const QString& Path) {
    const QStringList Segments = Path.split(QLatin1Char('.'));
    if (!Root || Path.isEmpty() || Segments.contains(QString()))
        throw EPropertyError(SUnknownProperty.arg(Path));
    QObject* Current = Root;
    qsizetype First = 0;
    if (Segments.size() > 1) {
        if (QObject* Component = FindOwnedComponent(Root, Segments.first())) {
            Current = Component;
            First = 1;
        } else if (!HasPublishedProperty(Root, Segments.first())) {
            throw EPropertyError(SUnknownComponent.arg(Segments.first()));
        }
    }
    for (qsizetype I = First; I < Segments.size() - 1; ++I) {
        const QMetaProperty P = FindPublishedProperty(Current, Segments.at(I));
        if (!P.isValid() || !P.isReadable() || !P.metaType().flags().testFlag(QMetaType::PointerToQObject))
            throw EPropertyError(SUnknownProperty.arg(Path));
        Current = ObjectValue(P, Current);
        if (!Current) throw EPropertyError(SUnknownProperty.arg(Path));
    }
    const QMetaProperty P = FindPublishedProperty(Current, Segments.last());
    if (!P.isValid()) throw EPropertyError(SUnknownProperty.arg(Path));
    return {Current, P};
}

bool TextToBool(const QString& Text, bool& Ok) {
    Ok = true;
    if (AsciiSameText(Text, QStringLiteral("true")) || Text == QLatin1String("1")) return true;
    if (AsciiSameText(Text, QStringLiteral("false")) || Text == QLatin1String("0")) return false;
    Ok = false;
    return false;
}

// The value to write, or an invalid QVariant when Text does not fit the property.
QVariant TextToValue(QObject* Root, const QMetaProperty& P, const QString& Text) {
    bool Ok = false;
    if (P.isEnumType()) {
        const QMetaEnum E = P.enumerator();
        int Value = P.isFlagType() ? E.keysToValue(Text.toLatin1().constData(), &Ok)
                                   : E.keyToValue(Text.toLatin1().constData(), &Ok);
        if (!Ok) {
            Value = Text.toInt(&Ok);
            if (Ok && !P.isFlagType() && !E.valueToKey(Value)) Ok = false;
        }
        if (!Ok) return {};
        QVariant V(Value);
        return V.convert(P.metaType()) ? V : QVariant();
    }
    const QMetaType Type = P.metaType();
    switch (Type.id()) {
    case QMetaType::Bool: {
        const bool B = TextToBool(Text, Ok);
        return Ok ? QVariant(B) : QVariant();
    }
    case QMetaType::Int: {
        const int N = Text.toInt(&Ok);
        return Ok ? QVariant(N) : QVariant();
    }
    case QMetaType::UInt: {
        const uint N = Text.toUInt(&Ok);
        return Ok ? QVariant(N) : QVariant();
    }
    case QMetaType::LongLong: {
        const qlonglong N = Text.toLongLong(&Ok);
        return Ok ? QVariant(N) : QVariant();
    }
    case QMetaType::ULongLong: {
        const qulonglong N = Text.toULongLong(&Ok);
        return Ok ? QVariant(N) : QVariant();
    }
    case QMetaType::Double: {
        const double D = Text.toDouble(&Ok);
        return Ok ? QVariant(D) : QVariant();
    }
    case QMetaType::QString:
        return QVariant(Text);
    case QMetaType::QStringList:
        return QVariant(Text.isEmpty() ? QStringList() : Text.split(QLatin1Char(',')));
    case QMetaType::QDate: {
        const QDate D = QDate::fromString(Text, Qt::ISODate);
        return D.isValid() ? QVariant(D) : QVariant();
    }
    case QMetaType::QTime: {
        const QTime T = QTime::fromString(Text, Qt::ISODateWithMs);
        return T.isValid() ? QVariant(T) : QVariant();
    }
    case QMetaType::QDateTime: {
        const QDateTime T = QDateTime::fromString(Text, Qt::ISODateWithMs);
        return T.isValid() ? QVariant(T) : QVariant();
    }
    default:
        break;
    }
    if (Type.flags().testFlag(QMetaType::PointerToQObject) && IsComponentClass(Type.metaObject())) {
        QObject* Component = nullptr;
        if (!Text.isEmpty()) {
            Component = AsciiSameText(Root->objectName(), Text) ? Root : FindOwnedComponent(Root, Text);
            if (!Component) throw EPropertyError(SUnknownComponent.arg(Text));
            if (!Component->metaObject()->inherits(Type.metaObject())) return {};
        }
        return QVariant(Type, &Component);
    }
    return {};
}

} // namespace

QMetaProperty FindPublishedProperty(const QObject* Instance, const QString& Name) {
    if (!Instance || Name.isEmpty()) return {};
    const QMetaObject* Class = Instance->metaObject();
    int Index = Class->indexOfProperty(Name.toLatin1().constData());
    if (Index < 0 && Name.at(0).isUpper()) {
        QString QtName = Name;
        QtName[0] = QtName.at(0).toLower();
        Index = Class->indexOfProperty(QtName.toLatin1().constData());
    }
    return Index < 0 ? QMetaProperty() : Class->property(Index);
}

bool HasPublishedProperty(const QObject* Instance, const QString& Name) {
    return FindPublishedProperty(Instance, Name).isValid();
}

bool SetBoolProp(QObject* Instance, const QString& Name, bool Value) {
    const QMetaProperty P = FindPublishedProperty(Instance, Name);
    if (!P.isValid() || !P.isWritable()) return false;
    return P.write(Instance, QVariant(Value));
}

QVariant GetPropValue(const QObject* Instance, const QString& Name) {
    const QMetaProperty P = FindPublishedProperty(Instance, Name);
    if (!P.isValid() || !P.isReadable()) return {};
    return P.read(Instance);
}

void SetPropertyByPath(QObject* Root, const QString& Path, const QString& Text) {
    const TPropertyTarget Target = ResolvePath(Root, Path);
    const QMetaProperty& P = Target.Property;
    const QMetaType Type = P.metaType();
    // A string list is a sub-object: its entries are replaced, as the text "a,b,c" gives them.
    if (Type.flags().testFlag(QMetaType::PointerToQObject) && P.isReadable()) {
        if (auto* Strings = qobject_cast<TStringList*>(ObjectValue(P, Target.Instance))) {
            Strings->SetDelimitedText(Text);
            return;
        }
    }
    if (!P.isWritable()) throw EPropertyError(SReadOnly.arg(Path));
    const QVariant Value = TextToValue(Root, P, Text);
    if (!Value.isValid() || !P.write(Target.Instance, Value))
        throw EConvertError(SInvalidValue.arg(Path, Text));
}

QVariant GetPropertyByPath(QObject* Root, const QString& Path) {
    const TPropertyTarget Target = ResolvePath(Root, Path);
    if (!Target.Property.isReadable()) throw EPropertyError(SUnknownProperty.arg(Path));
    return Target.Property.read(Target.Instance);
}
