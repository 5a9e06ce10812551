#include "rtl/JsonStream.h"

#include "rtl/AsciiCase.h"
#include "rtl/Collection.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/PropertyAccess.h"
#include "rtl/StringList.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPointer>
#include <QReadWriteLock>
#include <QSaveFile>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

const QString SInvalidDocument = QStringLiteral("Invalid document: %1 at offset %2");
const QString SNotAnObject = QStringLiteral("Invalid document: the document is not an object");
const QString SInvalidEntry = QStringLiteral("Invalid entry at \"%1\"");
const QString SUnknownClass = QStringLiteral("Unknown class \"%1\" at \"%2\"");
const QString SCannotCreate = QStringLiteral("Cannot create a %1 at \"%2\"");
const QString SCannotOwn = QStringLiteral("A %1 cannot be owned by \"%2\" at \"%3\"");
const QString SWrongRoot = QStringLiteral("Cannot read a %1 into a %2");
const QString SUnknownProperty = QStringLiteral("Unknown property \"%1\"");
const QString SReadOnlyProperty = QStringLiteral("Property \"%1\" cannot be written");
const QString SInvalidValue = QStringLiteral("Invalid value for property \"%1\"");
const QString SOutOfRange = QStringLiteral(": a whole number from %1 to %2");
const QString SUnknownReference = QStringLiteral("Unknown component \"%1\" referenced by \"%2\"");
const QString SUnnamedReference = QStringLiteral("The component referenced by \"%1\" has no name");
const QString SErrorAt = QStringLiteral("%1 at \"%2\"");
const QString SCannotOpen = QStringLiteral("Cannot open \"%1\": %2");
const QString SCannotWrite = QStringLiteral("Cannot write \"%1\": %2");
const QString SRootPath = QStringLiteral("(root)");

const QString KClass = QStringLiteral("class");
const QString KName = QStringLiteral("name");
const QString KProperties = QStringLiteral("properties");
const QString KComponents = QStringLiteral("components");

// Registry

struct TRegistry {
    QReadWriteLock Lock;
    QHash<QString, TComponentFactory> Factories;
    QHash<QString, TClassStreaming> Streaming;
};

// The platform's own classes are registered on first use, so that no static initialiser of a
// shared library has to have run first.
TRegistry& Registry() {
    static TRegistry* R = [] {
        auto* New = new TRegistry;
        New->Factories.insert(QStringLiteral("TDataModule"),
                              [](QObject* Owner) -> QObject* { return new TDataModule(Owner); });
        return New;
    }();
    return *R;
}

TComponentFactory FindFactory(const QString& ClassName) {
    TRegistry& R = Registry();
    QReadLocker Locker(&R.Lock);
    return R.Factories.value(ClassName);
}

// What the class streaming settings of a class and its bases come to, for one class.
struct TStreamingPlan {
    QSet<int> Skipped; // property indices left out by a confinement
    QList<TStreamedValue> Values;
    std::function<QObjectList(const QObject*)> Children;
    std::function<void(QObject*, QObject*)> Adopt;
    bool UnnamedChildren = false;
};

TStreamingPlan PlanFor(const QMetaObject* Class) {
    TStreamingPlan Plan;
    Plan.UnnamedChildren = Class->inherits(&TComponent::staticMetaObject);
    TRegistry& R = Registry();
    QReadLocker Locker(&R.Lock);
    if (R.Streaming.isEmpty()) return Plan;
    std::optional<bool> Unnamed;
    std::vector<const TClassStreaming*> Chain; // the most derived class first
    for (const QMetaObject* M = Class; M; M = M->superClass()) {
        const auto Found = R.Streaming.constFind(QString::fromLatin1(M->className()));
        if (Found == R.Streaming.cend()) continue;
        Chain.push_back(&Found.value());
        if (Found->StoredProperties)
            for (int I = M->propertyOffset(); I < M->propertyCount(); ++I)
                if (!Found->StoredProperties->contains(QString::fromLatin1(M->property(I).name())))
                    Plan.Skipped.insert(I);
        if (!Plan.Children) Plan.Children = Found->Children;
        if (!Plan.Adopt) Plan.Adopt = Found->Adopt;
        if (!Unnamed) Unnamed = Found->UnnamedChildren;
    }
    if (Unnamed) Plan.UnnamedChildren = *Unnamed;
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
        Plan.Values.append((*It)->Values);
    return Plan;
}

// Plans by class, for the length of one read or write.
class TPlanCache {
public:
    const TStreamingPlan& Of(const QMetaObject* Class) {
        auto Found = FPlans.find(Class);
        if (Found == FPlans.end()) Found = FPlans.emplace(Class, PlanFor(Class)).first;
        return Found->second;
    }

private:
    std::map<const QMetaObject*, TStreamingPlan> FPlans;
};

// The children whose entries an entry holds, in order.
QObjectList ChildrenOf(const TStreamingPlan& Plan, const QObject* Object) {
    return Plan.Children ? Plan.Children(Object) : Object->children();
}

// TComponents always; other objects when their class is registered and they are not Qt internals
// (the clear button action of a line edit is a named QAction, an editable combo box's line edit an
// unnamed QLineEdit of a class that keeps no unnamed children).
bool IsWrittenComponent(const QObject* Object, const TStreamingPlan& ParentPlan) {
    if (qobject_cast<const TComponent*>(Object)) return true;
    if (qobject_cast<const TPersistent*>(Object) ||
        !IsComponentClassRegistered(QString::fromLatin1(Object->metaObject()->className())))
        return false;
    const QString Name = Object->objectName();
    if (Name.isEmpty()) return ParentPlan.UnnamedChildren;
    return !Name.startsWith(QLatin1String("qt_")) && !Name.startsWith(QLatin1String("_q_"));
}

qsizetype IndexOfValue(const TStreamingPlan& Plan, const QString& Name) {
    for (qsizetype I = 0; I < Plan.Values.size(); ++I)
        if (Plan.Values.at(I).Name == Name) return I;
    return -1;
}

// Property kinds

enum class TKind {
    None, // not streamable (events, geometry, fonts, ...)
    Bool,
    Integer,
    Double,
    String,
    StringValues, // a QStringList value
    Date,
    Time,
    DateTime,
    Enum,
    Flags,
    Reference,  // a component, by name
    Nested,     // a persistent sub-object, as an object of its properties
    Collection, // a TCollection, as an array of item objects
    StringList, // a TStringList, as an array of strings
};

QObject* ObjectValue(const QMetaProperty& P, const QObject* Instance) {
    return qvariant_cast<QObject*>(P.read(Instance));
}

QString Join(const QString& Path, const QString& Name) {
    return Path.isEmpty() ? Name : Path + QLatin1Char('.') + Name;
}

QString Shown(const QString& Path) {
    return Path.isEmpty() ? SRootPath : Path;
}

QString ClassNameOf(const QObject* Object) {
    return QString::fromLatin1(Object->metaObject()->className());
}

TKind KindOf(const QMetaProperty& P, const QObject* Instance) {
    if (P.isEnumType()) return P.isFlagType() ? TKind::Flags : TKind::Enum;
    const QMetaType Type = P.metaType();
    switch (Type.id()) {
    case QMetaType::Bool:
        return TKind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TKind::Double;
    case QMetaType::QString:
        return TKind::String;
    case QMetaType::QStringList:
        return TKind::StringValues;
    case QMetaType::QDate:
        return TKind::Date;
    case QMetaType::QTime:
        return TKind::Time;
    case QMetaType::QDateTime:
        return TKind::DateTime;
    default:
        break;
    }
    if (Type.flags().testFlag(QMetaType::IsEnumeration))
        return TKind::Integer; // an enumeration without Q_ENUM: only its ordinal is known
    if (!Type.flags().testFlag(QMetaType::PointerToQObject)) return TKind::None;
    const QObject* Value = Instance ? ObjectValue(P, Instance) : nullptr;
    const QMetaObject* Class = Value ? Value->metaObject() : Type.metaObject();
    if (!Class) return TKind::None;
    if (IsComponentClass(Class)) return TKind::Reference;
    if (Class->inherits(&TCollection::staticMetaObject)) return TKind::Collection;
    if (Class->inherits(&TStringList::staticMetaObject)) return TKind::StringList;
    return TKind::Nested;
}

bool IsSubObject(TKind Kind) {
    return Kind == TKind::Nested || Kind == TKind::Collection || Kind == TKind::StringList;
}

bool IsStreamed(const QMetaProperty& P, TKind Kind) {
    if (Kind == TKind::None || !P.isStored() || !P.isReadable()) return false;
    if (qstrcmp(P.name(), "objectName") == 0 || qstrcmp(P.name(), "Name") == 0) return false;
    // Sub-objects are read into the object the getter returns, so they need no setter.
    return P.isWritable() || IsSubObject(Kind);
}

QSet<QByteArray> AlwaysStored(const QMetaObject* Class) {
    QSet<QByteArray> Result;
    for (int I = 0; I < Class->classInfoCount(); ++I) {
        const QMetaClassInfo Info = Class->classInfo(I);
        if (qstrcmp(Info.name(), "OrvoAlwaysStored") != 0) continue;
        for (const QByteArray& Name : QByteArray(Info.value()).split(','))
            if (!Name.trimmed().isEmpty()) Result.insert(Name.trimmed());
    }
    return Result;
}

// Scalar values

QJsonValue ScalarToJson(const QMetaProperty& P, TKind Kind, const QVariant& V) {
    switch (Kind) {
    case TKind::Bool:
        return V.toBool();
    case TKind::Integer:
        if (P.metaType().id() == QMetaType::ULongLong) return static_cast<double>(V.toULongLong());
        return static_cast<qint64>(V.toLongLong());
    case TKind::Double:
        return V.toDouble();
    case TKind::String:
        return V.toString();
    case TKind::StringValues:
        return QJsonArray::fromStringList(V.toStringList());
    case TKind::Date:
        return V.toDate().toString(Qt::ISODate);
    case TKind::Time:
        return V.toTime().toString(Qt::ISODateWithMs);
    case TKind::DateTime:
        return V.toDateTime().toString(Qt::ISODateWithMs);
    case TKind::Enum: {
        const int Value = V.toInt();
        if (const char* Key = P.enumerator().valueToKey(Value)) return QString::fromLatin1(Key);
        return Value;
    }
    case TKind::Flags: {
        const int Value = V.toInt();
        const QByteArray Keys = P.enumerator().valueToKeys(Value);
        if (!Keys.isEmpty() && P.enumerator().keysToValue(Keys.constData()) == Value)
            return QString::fromLatin1(Keys);
        return Value;
    }
    default:
        return {};
    }
}

// The smallest and largest value of an integer property's type (an enumeration without Q_ENUM
// counts as int).
std::pair<qlonglong, qulonglong> IntegerRange(const QMetaType& Type) {
    auto Of = [](auto Zero) {
        using T = decltype(Zero);
        return std::pair<qlonglong, qulonglong>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    };
    switch (Type.id()) {
    case QMetaType::UInt:
        return Of(0u);
    case QMetaType::LongLong:
        return Of(0LL);
    case QMetaType::ULongLong:
        return Of(0ULL);
    case QMetaType::Long:
        return Of(0L);
    case QMetaType::ULong:
        return Of(0UL);
    case QMetaType::Short:
        return Of(short(0));
    case QMetaType::UShort:
        return Of(static_cast<unsigned short>(0));
    case QMetaType::SChar:
        return Of(static_cast<signed char>(0));
    case QMetaType::UChar:
        return Of(static_cast<unsigned char>(0));
    default:
        return Of(0);
    }
}

// A JSON number as a value of an integer type: invalid unless it is whole and the type holds it.
// JSON numbers arrive as doubles; a cast of one outside the type would wrap (4294967298 into an
// int reads as 2) or, beyond 64 bits, be undefined, so the range is checked on the double first.
QVariant WholeNumber(const QMetaType& Type, double D) {
    if (!std::isfinite(D) || std::floor(D) != D) return {};
    const auto [Min, Max] = IntegerRange(Type);
    constexpr double Two63 = 9223372036854775808.0; // 2^63, exactly a double
    if (D < 0) {
        if (D < -Two63 || static_cast<qlonglong>(D) < Min) return {};
        return QVariant(static_cast<qlonglong>(D));
    }
    if (D >= 2 * Two63 || static_cast<qulonglong>(D) > Max) return {};
    if (D >= Two63) return QVariant(static_cast<qulonglong>(D));
    return QVariant(static_cast<qlonglong>(D));
}

// A whole number that the property's integer type cannot hold.
bool OutOfRange(const QMetaProperty& P, TKind Kind, const QJsonValue& J) {
    if (!J.isDouble() || (Kind != TKind::Integer && Kind != TKind::Enum && Kind != TKind::Flags))
        return false;
    const double D = J.toDouble();
    if (std::isfinite(D) && std::floor(D) != D) return false;
    return !WholeNumber(Kind == TKind::Integer ? P.metaType() : QMetaType::fromType<int>(), D).isValid();
}

// Why a number does not fit an integer property, for the error message.
QString RangeText(const QMetaProperty& P) {
    const auto [Min, Max] = IntegerRange(P.isEnumType() ? QMetaType::fromType<int>() : P.metaType());
    return SOutOfRange.arg(Min).arg(Max);
}

// The value for the property, or an invalid QVariant when the JSON value does not fit.
QVariant JsonToScalar(const QMetaProperty& P, TKind Kind, const QJsonValue& J) {
    QVariant V;
    switch (Kind) {
    case TKind::Bool:
        if (J.isBool()) V = J.toBool();
        break;
    case TKind::Integer:
        if (J.isDouble()) V = WholeNumber(P.metaType(), J.toDouble());
        break;
    case TKind::Double:
        if (J.isDouble()) V = J.toDouble();
        break;
    case TKind::String:
        if (J.isString()) V = J.toString();
        break;
    case TKind::StringValues:
        if (J.isArray()) {
            QStringList Strings;
            for (const QJsonValue& E : J.toArray()) {
                if (!E.isString()) return {};
                Strings.append(E.toString());
            }
            V = Strings;
        }
        break;
    case TKind::Date:
        if (J.isString()) {
            const QDate D = QDate::fromString(J.toString(), Qt::ISODate);
            if (D.isValid() || J.toString().isEmpty()) V = D;
        }
        break;
    case TKind::Time:
        if (J.isString()) {
            const QTime T = QTime::fromString(J.toString(), Qt::ISODateWithMs);
            if (T.isValid() || J.toString().isEmpty()) V = T;
        }
        break;
    case TKind::DateTime:
        if (J.isString()) {
            const QDateTime T = QDateTime::fromString(J.toString(), Qt::ISODateWithMs);
            if (T.isValid() || J.toString().isEmpty()) V = T;
        }
        break;
    case TKind::Enum:
    case TKind::Flags: {
        const QMetaEnum E = P.enumerator();
        bool Ok = false;
        int Value = 0;
        if (J.isString()) {
            const QByteArray Key = J.toString().toLatin1();
            Value = Kind == TKind::Flags ? E.keysToValue(Key.constData(), &Ok)
                                         : E.keyToValue(Key.constData(), &Ok);
        } else if (J.isDouble()) {
            const QVariant Whole = WholeNumber(QMetaType::fromType<int>(), J.toDouble());
            Value = Whole.toInt();
            Ok = Whole.isValid() && (Kind == TKind::Flags || E.valueToKey(Value) != nullptr);
        }
        if (Ok) V = Value;
        break;
    }
    default:
        break;
    }
    if (V.isValid() && V.metaType() != P.metaType() && !V.convert(P.metaType())) return {};
    return V;
}

} // namespace

// Writing

// Writes a component tree; a property is written when it differs from the value of a new instance.
class TComponentWriter {
public:
    TComponentWriter() = default;

    QJsonObject WriteEntry(const QObject* Component, const QString& Path) {
        QJsonObject Entry;
        Entry.insert(KClass, ClassNameOf(Component));
        Entry.insert(KName, Component->objectName());
        const QJsonObject Properties = WriteProperties(Component, Prototype(Component->metaObject()), Path);
        if (!Properties.isEmpty()) Entry.insert(KProperties, Properties);
        QJsonArray Components;
        int Index = 0;
        const TStreamingPlan& Plan = FPlans.Of(Component->metaObject());
        for (const QObject* Child : ChildrenOf(Plan, Component)) {
            if (!Child || !IsWrittenComponent(Child, Plan)) continue;
            const QString ChildPath = Child->objectName().isEmpty()
                                          ? Join(Path, QStringLiteral("components[%1]").arg(Index))
                                          : Child->objectName();
            Components.append(WriteEntry(Child, ChildPath));
            ++Index;
        }
        if (!Components.isEmpty()) Entry.insert(KComponents, Components);
        return Entry;
    }

private:
    // A new instance of the class with no owner, or null when the class cannot be created.
    const QObject* Prototype(const QMetaObject* Class) {
        auto Found = FPrototypes.find(Class);
        if (Found != FPrototypes.end()) return Found->second.get();
        std::unique_ptr<QObject> New(
            CreateRegisteredComponent(QString::fromLatin1(Class->className()), nullptr));
        if (New && New->metaObject() != Class) New.reset();
        const QObject* Result = New.get();
        FPrototypes.emplace(Class, std::move(New));
        return Result;
    }

    // Without a prototype (collection items) every scalar is written, and sub-objects when not empty.
    QJsonObject WriteProperties(const QObject* Object, const QObject* Proto, const QString& Path) {
        QJsonObject Result;
        const QMetaObject* Class = Object->metaObject();
        if (Proto && Proto->metaObject() != Class) Proto = nullptr;
        const QSet<QByteArray> Always = AlwaysStored(Class);
        const TStreamingPlan& Plan = FPlans.Of(Class);
        for (int I = 0; I < Class->propertyCount(); ++I) {
            if (Plan.Skipped.contains(I)) continue;
            const QMetaProperty P = Class->property(I);
            const TKind Kind = KindOf(P, Object);
            if (!IsStreamed(P, Kind)) continue;
            const QString Name = QString::fromLatin1(P.name());
            const QString PropPath = Join(Path, Name);
            const bool Forced = Always.contains(QByteArray(P.name()));
            switch (Kind) {
            case TKind::Nested: {
                const QObject* Value = ObjectValue(P, Object);
                if (!Value) break;
                const QJsonObject Sub =
                    WriteProperties(Value, Proto ? ObjectValue(P, Proto) : nullptr, PropPath);
                if (!Sub.isEmpty() || Forced) Result.insert(Name, Sub);
                break;
            }
            case TKind::Collection: {
                const auto* Items = qobject_cast<const TCollection*>(ObjectValue(P, Object));
                const auto* ProtoItems =
                    Proto ? qobject_cast<const TCollection*>(ObjectValue(P, Proto)) : nullptr;
                if (!Items || (Items->Count() == 0 && !Forced && !(ProtoItems && ProtoItems->Count() > 0)))
                    break;
                QJsonArray Array;
                for (int Item = 0; Item < Items->Count(); ++Item)
                    Array.append(WriteProperties(Items->GetItem(Item), nullptr,
                                                 PropPath + QStringLiteral("[%1]").arg(Item)));
                Result.insert(Name, Array);
                break;
            }
            case TKind::StringList: {
                const auto* Strings = qobject_cast<const TStringList*>(ObjectValue(P, Object));
                const auto* ProtoStrings =
                    Proto ? qobject_cast<const TStringList*>(ObjectValue(P, Proto)) : nullptr;
                if (!Strings) break;
                const QStringList Default = ProtoStrings ? ProtoStrings->ToStringList() : QStringList();
                if (Forced || Strings->ToStringList() != Default)
                    Result.insert(Name, QJsonArray::fromStringList(Strings->ToStringList()));
                break;
            }
            case TKind::Reference: {
                const QJsonValue Value = ReferenceJson(ObjectValue(P, Object), PropPath, true);
                if (Forced || !Proto || Value != ReferenceJson(ObjectValue(P, Proto), PropPath, false))
                    Result.insert(Name, Value);
                break;
            }
            default: {
                const QJsonValue Value = ScalarToJson(P, Kind, P.read(Object));
                if (Forced || !Proto || Value != ScalarToJson(P, Kind, P.read(Proto)))
                    Result.insert(Name, Value);
                break;
            }
            }
        }
        // After the properties: a value takes its key before a property does when reading.
        for (const TStreamedValue& V : Plan.Values) {
            const QJsonValue Value = V.Get(Object);
            if (!Value.isUndefined() && (!Proto || Value != V.Get(Proto))) Result.insert(V.Name, Value);
        }
        return Result;
    }

    // A prototype's reference to an unnamed object differs from every written value.
    static QJsonValue ReferenceJson(const QObject* Target, const QString& Path, bool Strict) {
        if (!Target) return QJsonValue::Null;
        if (Target->objectName().isEmpty()) {
            if (Strict) throw EStreamError(SUnnamedReference.arg(Path));
            return QJsonValue::Undefined;
        }
        return Target->objectName();
    }

    std::map<const QMetaObject*, std::unique_ptr<QObject>> FPrototypes;
    TPlanCache FPlans;
};

// Reading

// Reads a document into new or existing components; a friend of TComponent for csLoading, for
// naming against its own index and for holding the insert notices of what it creates.
class TComponentReader {
public:
    explicit TComponentReader(bool Designing)
        : FDesigning(Designing) {}

    QObject* ReadRoot(const QJsonObject& Document, QObject* Owner) {
        const QString Path = Document.value(KName).toString();
        QObject* Root = CreateEntry(Owner, Document, Path, nullptr);
        FRoot = Root;
        try {
            Begin(Root);
            ReadBody(Root, Document, Path);
            FixReferences();
            CallLoaded();
        } catch (...) {
            delete Root;
            throw;
        }
        return Root;
    }

    void ReadInto(QObject* Root, const QJsonObject& Document) {
        const QJsonValue Class = Document.value(KClass);
        const QString Path = Document.value(KName).toString();
        if (!Class.isString()) throw EStreamError(SInvalidEntry.arg(Shown(Path)));
        if (Class.toString() != ClassNameOf(Root) && !Root->inherits(Class.toString().toLatin1().constData()))
            throw EStreamError(SWrongRoot.arg(Class.toString(), ClassNameOf(Root)));
        FRoot = Root;
        try {
            if (!Path.isEmpty()) SetName(Root, Path, Path);
            Begin(Root);
            ReadBody(Root, Document, Path);
            FixReferences();
            CallLoaded();
        } catch (...) {
            // Leave the root as it was in structure: remove what this read added.
            for (qsizetype I = FCreated.size() - 1; I >= 0; --I)
                delete FCreated.at(I).data();
            for (const QPointer<QObject>& Object : std::as_const(FRead))
                if (auto* Component = qobject_cast<TComponent*>(Object.data()))
                    Component->SetStateFlag(csLoading, false);
            throw;
        }
    }

private:
    struct TFixup {
        QPointer<QObject> Instance;
        QMetaProperty Property;
        QString Name;
        QString Path;
    };

    // Objects by folded name; the first one in order where several share a name.
    using TNameIndex = QHash<QString, QPointer<QObject>>;

    static void Index(TNameIndex& Names, QObject* Object) {
        if (Object->objectName().isEmpty()) return;
        const QString Key = AsciiUpperCase(Object->objectName());
        if (!Names.contains(Key)) Names.insert(Key, Object);
    }

    // What a parent held before its entries were read: components by name (as FindOwnedComponent
    // finds them), and the unnamed children a document would hold, by class in order.
    struct TExisting {
        TNameIndex Named;
        QHash<QString, QList<QPointer<QObject>>> Unnamed;
        QHash<QString, qsizetype> NextUnnamed;
    };

    TExisting ExistingOf(QObject* Parent) {
        TExisting Existing;
        for (QObject* C : OwnedComponents(Parent))
            Index(Existing.Named, C);
        const TStreamingPlan& Plan = FPlans.Of(Parent->metaObject());
        for (QObject* C : ChildrenOf(Plan, Parent))
            if (C && C->objectName().isEmpty() && !FReadSet.contains(C) && IsWrittenComponent(C, Plan))
                Existing.Unnamed[ClassNameOf(C)].append(C);
        return Existing;
    }

    // The existing component an entry is read into, or null.
    QObject* TakeExisting(TExisting& Existing, const QString& Name, const QString& ClassName) const {
        if (!Name.isEmpty()) {
            QObject* Found = Existing.Named.value(AsciiUpperCase(Name));
            if (Found && !FReadSet.contains(Found) && ClassNameOf(Found) == ClassName &&
                AsciiSameText(Found->objectName(), Name))
                return Found;
            return nullptr;
        }
        const auto Candidates = Existing.Unnamed.constFind(ClassName);
        if (Candidates == Existing.Unnamed.cend()) return nullptr;
        qsizetype& Next = Existing.NextUnnamed[ClassName];
        while (Next < Candidates->size()) {
            QObject* Found = Candidates->at(Next++);
            if (Found && Found->objectName().isEmpty() && !FReadSet.contains(Found)) return Found;
        }
        return nullptr;
    }

    // Whether the factory put the object under Owner, directly or inside one of Owner's internal
    // containers (a page control keeps its sheets in its page stack).
    static bool IsPlaced(const QObject* Object, const QObject* Owner) {
        if (!Owner) return Object->parent() == nullptr;
        for (const QObject* P = Object->parent(); P; P = P->parent())
            if (P == Owner) return true;
        return false;
    }

    // Existing null: the entry is always created (the root of ReadRoot).
    QObject* CreateEntry(QObject* Parent, const QJsonObject& Entry, const QString& Path, TExisting* Existing,
                         bool* Created = nullptr) {
        const QJsonValue Class = Entry.value(KClass);
        const QJsonValue NameValue = Entry.value(KName);
        if (!Class.isString() || !(NameValue.isString() || NameValue.isUndefined()))
            throw EStreamError(SInvalidEntry.arg(Shown(Path)));
        const QString ClassName = Class.toString();
        const QString Name = NameValue.toString();
        // Components that the parent's constructor made (or a form built in code) are read into.
        if (Existing)
            if (QObject* Found = TakeExisting(*Existing, Name, ClassName)) {
                SetName(Found, Name, Path);
                return Found;
            }
        if (!IsComponentClassRegistered(ClassName))
            throw EStreamError(SUnknownClass.arg(ClassName, Shown(Path)));
        QObject* Object = nullptr;
        TComponent::HoldInsertNotices(true);
        try {
            Object = CreateRegisteredComponent(ClassName, Parent);
        } catch (...) {
            TComponent::HoldInsertNotices(false);
            throw;
        }
        TComponent::HoldInsertNotices(false);
        if (!Object) throw EStreamError(SCannotCreate.arg(ClassName, Shown(Path)));
        if (!IsPlaced(Object, Parent)) {
            delete Object;
            throw EStreamError(
                SCannotOwn.arg(ClassName, Parent ? Parent->objectName() : QString(), Shown(Path)));
        }
        FCreated.append(Object);
        try {
            NameCreated(Object, Name, Path);
        } catch (...) {
            delete Object;
            throw;
        }
        if (Created) *Created = true;
        return Object;
    }

    // Renames an existing object: only letter case can change, so the scope is asked directly.
    static void SetName(QObject* Object, const QString& Name, const QString& Path) {
        if (Object->objectName() == Name) return;
        if (auto* Component = qobject_cast<TComponent*>(Object)) {
            try {
                Component->SetName(Name);
            } catch (const EStreamError&) {
                throw;
            } catch (const Exception& E) {
                throw EStreamError(SErrorAt.arg(E.Message(), Shown(Path)));
            }
        } else {
            Object->setObjectName(Name);
        }
    }

    // The names taken in a naming scope: what the scope held when first asked, and since then what
    // this read named in it and what the constructors of the objects it created put there.
    TNameIndex& NamesOf(const QObject* Scope) {
        auto Found = FScopeNames.find(Scope);
        if (Found == FScopeNames.end()) {
            Found = FScopeNames.emplace(Scope, TNameIndex()).first;
            for (QObject* C : OwnedComponents(Scope))
                Index(Found->second, C);
        }
        return Found->second;
    }

    // SetName's question, answered from the index; an entry that no longer holds is checked against
    // the scope itself.
    static bool IsTaken(TNameIndex& Names, const QObject* Scope, const QObject* Object, const QString& Name) {
        const QString Key = AsciiUpperCase(Name);
        const auto Found = Names.find(Key);
        if (Found == Names.end()) return false;
        const QObject* Holder = Found->data();
        if (Holder && Holder != Object && AsciiSameText(Holder->objectName(), Name) &&
            NamingScope(Holder) == Scope)
            return true;
        Names.erase(Found);
        for (QObject* C : OwnedComponents(Scope))
            if (C != Object && AsciiSameText(C->objectName(), Name)) {
                Names.insert(Key, C);
                return true;
            }
        return false;
    }

    // Names an object this read created, as TComponent::SetName would, without walking its scope.
    void NameCreated(QObject* Object, const QString& Name, const QString& Path) {
        const QObject* Scope = NamingScope(Object);
        TNameIndex* Names = Scope ? &NamesOf(Scope) : nullptr;
        if (Object->objectName() != Name) {
            if (auto* Component = qobject_cast<TComponent*>(Object)) {
                try {
                    Component->SetUniqueName(Name, !Name.isEmpty() && Names &&
                                                       IsTaken(*Names, Scope, Object, Name));
                } catch (const Exception& E) {
                    throw EStreamError(SErrorAt.arg(E.Message(), Shown(Path)));
                }
            } else {
                Object->setObjectName(Name);
            }
        }
        if (!Names) return;
        Index(*Names, Object);
        if (!Object->children().isEmpty())
            for (QObject* C : OwnedComponents(Object))
                if (NamingScope(C) == Scope) Index(*Names, C);
    }

    void Begin(QObject* Object) {
        FRead.append(Object);
        FReadSet.insert(Object);
        if (auto* Component = qobject_cast<TComponent*>(Object)) {
            Component->SetStateFlag(csLoading, true);
            if (FDesigning) Component->SetDesigning(true);
        }
    }

    void ReadBody(QObject* Object, const QJsonObject& Entry, const QString& Path) {
        const QJsonValue Properties = Entry.value(KProperties);
        if (!Properties.isUndefined()) {
            if (!Properties.isObject()) throw EStreamError(SInvalidEntry.arg(Shown(Path)));
            ReadProperties(Object, Properties.toObject(), Path);
        }
        const QJsonValue Components = Entry.value(KComponents);
        if (Components.isUndefined()) return;
        if (!Components.isArray()) throw EStreamError(SInvalidEntry.arg(Shown(Path)));
        const QJsonArray Array = Components.toArray();
        if (Array.isEmpty()) return;
        TExisting Existing = ExistingOf(Object);
        for (qsizetype I = 0; I < Array.size(); ++I) {
            const QJsonObject Child = Array.at(I).toObject();
            const QString Name = Child.value(KName).toString();
            const QString ChildPath =
                Name.isEmpty() ? Join(Path, QStringLiteral("components[%1]").arg(I)) : Name;
            if (!Array.at(I).isObject()) throw EStreamError(SInvalidEntry.arg(ChildPath));
            bool Created = false;
            QObject* Component = CreateEntry(Object, Child, ChildPath, &Existing, &Created);
            Begin(Component);
            ReadBody(Component, Child, ChildPath);
            if (!Created) continue;
            if (const auto& Adopt = FPlans.Of(Object->metaObject()).Adopt) {
                try {
                    Adopt(Object, Component);
                } catch (const EStreamError&) {
                    throw;
                } catch (const Exception& E) {
                    throw EStreamError(SErrorAt.arg(E.Message(), ChildPath));
                }
            }
        }
    }

    // Streamed values first, then the properties in the order the class declares them, whatever the
    // order of the keys.
    void ReadProperties(QObject* Object, const QJsonObject& Properties, const QString& Path) {
        const TStreamingPlan& Plan = FPlans.Of(Object->metaObject());
        std::vector<std::pair<qsizetype, QString>> Values;
        std::vector<std::pair<int, QString>> Order;
        for (auto It = Properties.begin(); It != Properties.end(); ++It) {
            if (const qsizetype V = IndexOfValue(Plan, It.key()); V >= 0) {
                Values.emplace_back(V, It.key());
                continue;
            }
            const QMetaProperty P = FindPublishedProperty(Object, It.key());
            if (!P.isValid() || It.key() == QLatin1String("objectName") || It.key() == QLatin1String("Name"))
                throw EStreamError(SUnknownProperty.arg(Join(Path, It.key())));
            Order.emplace_back(P.propertyIndex(), It.key());
        }
        std::sort(Values.begin(), Values.end());
        std::sort(Order.begin(), Order.end());
        for (const auto& [Index, Key] : Values) {
            const QString PropPath = Join(Path, Key);
            try {
                if (!Plan.Values.at(Index).Set(Object, Properties.value(Key)))
                    throw EStreamError(SInvalidValue.arg(PropPath));
            } catch (const EStreamError&) {
                throw;
            } catch (const Exception& E) {
                throw EStreamError(SErrorAt.arg(E.Message(), PropPath));
            }
        }
        for (const auto& [Index, Key] : Order) {
            const QString PropPath = Join(Path, Key);
            try {
                ReadValue(Object, Object->metaObject()->property(Index), Properties.value(Key), PropPath);
            } catch (const EStreamError&) {
                throw;
            } catch (const Exception& E) {
                throw EStreamError(SErrorAt.arg(E.Message(), PropPath));
            }
        }
    }

    void ReadValue(QObject* Object, const QMetaProperty& P, const QJsonValue& J, const QString& Path) {
        TKind Kind = KindOf(P, Object);
        // A QObject* property that holds nothing yet cannot tell a sub-object from a reference by its
        // value: a name (or null) in the document makes it a reference.
        if (Kind == TKind::Nested && (J.isString() || J.isNull()) && !ObjectValue(P, Object))
            Kind = TKind::Reference;
        if (Kind == TKind::None || !P.isReadable()) throw EStreamError(SInvalidValue.arg(Path));
        if (!P.isWritable() && !IsSubObject(Kind)) throw EStreamError(SReadOnlyProperty.arg(Path));
        switch (Kind) {
        case TKind::Nested: {
            QObject* Value = ObjectValue(P, Object);
            if (!Value || !J.isObject()) throw EStreamError(SInvalidValue.arg(Path));
            ReadProperties(Value, J.toObject(), Path);
            return;
        }
        case TKind::Collection: {
            auto* Items = qobject_cast<TCollection*>(ObjectValue(P, Object));
            if (!Items || !J.isArray()) throw EStreamError(SInvalidValue.arg(Path));
            const QJsonArray Array = J.toArray();
            for (const QJsonValue& E : Array)
                if (!E.isObject()) throw EStreamError(SInvalidValue.arg(Path));
            Items->Clear();
            for (qsizetype I = 0; I < Array.size(); ++I)
                ReadProperties(Items->Add(), Array.at(I).toObject(), Path + QStringLiteral("[%1]").arg(I));
            return;
        }
        case TKind::StringList: {
            auto* Strings = qobject_cast<TStringList*>(ObjectValue(P, Object));
            QStringList Values;
            if (!Strings || !J.isArray()) throw EStreamError(SInvalidValue.arg(Path));
            for (const QJsonValue& E : J.toArray()) {
                if (!E.isString()) throw EStreamError(SInvalidValue.arg(Path));
                Values.append(E.toString());
            }
            Strings->SetStringList(Values);
            return;
        }
        case TKind::Reference:
            if (J.isNull()) {
                QObject* None = nullptr;
                P.write(Object, QVariant(P.metaType(), &None));
            } else if (J.isString()) {
                FFixups.append({Object, P, J.toString(), Path});
            } else {
                throw EStreamError(SInvalidValue.arg(Path));
            }
            return;
        default: {
            const QVariant Value = JsonToScalar(P, Kind, J);
            if (!Value.isValid() && OutOfRange(P, Kind, J))
                throw EStreamError(SInvalidValue.arg(Path) + RangeText(P));
            if (!Value.isValid() || !P.write(Object, Value)) throw EStreamError(SInvalidValue.arg(Path));
            return;
        }
        }
    }

    // The root, its owned components, then any component read: the first found by that name.
    QObject* SearchReferenced(const QString& Name) const {
        if (AsciiSameText(FRoot->objectName(), Name)) return FRoot;
        if (QObject* Found = FindOwnedComponent(FRoot, Name)) return Found;
        // Components nested inside other components of the document are not owned by the root.
        for (const QPointer<QObject>& Object : FRead)
            if (Object && AsciiSameText(Object->objectName(), Name)) return Object;
        return nullptr;
    }

    // SearchReferenced through indexes made once; where an entry no longer holds (a setter renamed
    // or freed a component) or nothing is indexed, the search itself decides.
    QObject* FindReferenced(const QString& Name) {
        if (AsciiSameText(FRoot->objectName(), Name)) return FRoot;
        if (!FReferencesIndexed) {
            for (QObject* C : OwnedComponents(FRoot))
                Index(FOwnedNames, C);
            for (const QPointer<QObject>& Object : std::as_const(FRead))
                if (Object) Index(FReadNames, Object);
            FReferencesIndexed = true;
        }
        const QString Key = AsciiUpperCase(Name);
        for (const TNameIndex* Names : {&FOwnedNames, &FReadNames}) {
            const auto Found = Names->constFind(Key);
            if (Found == Names->cend()) continue;
            if (*Found && AsciiSameText((*Found)->objectName(), Name)) return *Found;
            break;
        }
        return SearchReferenced(Name);
    }

    void FixReferences() {
        for (const TFixup& F : std::as_const(FFixups)) {
            if (!F.Instance) continue;
            QObject* Target = FindReferenced(F.Name);
            if (!Target) throw EStreamError(SUnknownReference.arg(F.Name, F.Path));
            const QMetaObject* Wanted = F.Property.metaType().metaObject();
            if (Wanted && !Target->metaObject()->inherits(Wanted))
                throw EStreamError(SInvalidValue.arg(F.Path));
            try {
                if (!F.Property.write(F.Instance, QVariant(F.Property.metaType(), &Target)))
                    throw EStreamError(SInvalidValue.arg(F.Path));
            } catch (const EStreamError&) {
                throw;
            } catch (const Exception& E) {
                throw EStreamError(SErrorAt.arg(E.Message(), F.Path));
            }
        }
    }

    void CallLoaded() {
        const QList<QPointer<QObject>> Read = FRead;
        for (const QPointer<QObject>& Object : Read)
            if (auto* Component = qobject_cast<TComponent*>(Object.data())) Component->Loaded();
    }

    bool FDesigning;
    QObject* FRoot = nullptr;
    QList<QPointer<QObject>> FRead;
    QSet<const QObject*> FReadSet;
    QList<QPointer<QObject>> FCreated;
    QList<TFixup> FFixups;
    TPlanCache FPlans;
    std::unordered_map<const QObject*, TNameIndex> FScopeNames;
    TNameIndex FOwnedNames, FReadNames;
    bool FReferencesIndexed = false;
};

void RegisterComponentClass(const QString& ClassName, TComponentFactory Factory) {
    TRegistry& R = Registry();
    QWriteLocker Locker(&R.Lock);
    R.Factories.insert(ClassName, std::move(Factory));
}

void RegisterClassStreaming(const QString& ClassName, TClassStreaming Streaming) {
    TRegistry& R = Registry();
    QWriteLocker Locker(&R.Lock);
    R.Streaming.insert(ClassName, std::move(Streaming));
}

bool IsComponentClassRegistered(const QString& ClassName) {
    TRegistry& R = Registry();
    QReadLocker Locker(&R.Lock);
    return R.Factories.contains(ClassName);
}

QObject* CreateRegisteredComponent(const QString& ClassName, QObject* Owner) {
    const TComponentFactory Factory = FindFactory(ClassName);
    return Factory ? Factory(Owner) : nullptr;
}

QJsonObject WriteComponentJson(const QObject* Root) {
    TComponentWriter Writer;
    return Writer.WriteEntry(Root, Root->objectName());
}

QByteArray WriteComponentText(const QObject* Root) {
    return QJsonDocument(WriteComponentJson(Root)).toJson(QJsonDocument::Indented);
}

void SaveComponentToFile(const QObject* Root, const QString& FileName) {
    const QByteArray Text = WriteComponentText(Root);
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly) || File.write(Text) != Text.size() || !File.commit())
        throw EStreamError(SCannotWrite.arg(FileName, File.errorString()));
}

QObject* ReadComponentJson(const QJsonObject& Document, QObject* Owner, bool Designing) {
    TComponentReader Reader(Designing);
    return Reader.ReadRoot(Document, Owner);
}

namespace {

QJsonObject ParseDocument(const QByteArray& Text) {
    QJsonParseError Error;
    const QJsonDocument Document = QJsonDocument::fromJson(Text, &Error);
    if (Error.error != QJsonParseError::NoError)
        throw EStreamError(SInvalidDocument.arg(Error.errorString()).arg(Error.offset));
    if (!Document.isObject()) throw EStreamError(SNotAnObject);
    return Document.object();
}

} // namespace

QObject* ReadComponentText(const QByteArray& Text, QObject* Owner, bool Designing) {
    return ReadComponentJson(ParseDocument(Text), Owner, Designing);
}

QObject* LoadComponentFromFile(const QString& FileName, QObject* Owner, bool Designing) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly)) throw EStreamError(SCannotOpen.arg(FileName, File.errorString()));
    return ReadComponentText(File.readAll(), Owner, Designing);
}

void ReadComponentInto(QObject* Root, const QJsonObject& Document, bool Designing) {
    TComponentReader Reader(Designing);
    Reader.ReadInto(Root, Document);
}
