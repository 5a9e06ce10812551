#include "PropertyEditor.h"

#include "Designer.h"

#include "rtl/AsciiCase.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/PropertyAccess.h"
#include "rtl/StringList.h"

#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

const QString SInvalidType = QStringLiteral("A property editor is registered for no property type.");
const QString SMissingEditor = QStringLiteral("A property editor for \"%1\" has no factory.");
const QString SUnknownComponent = QStringLiteral("Unknown component \"%1\"");
const QString SInvalidValue = QStringLiteral("Invalid value \"%2\" for property \"%1\"");
const QString SReadOnly = QStringLiteral("Property \"%1\" cannot be written");
const QString SIndexOutOfBounds = QStringLiteral("List index out of bounds (%1)");

struct TRegistry {
    QMutex Lock;
    QList<TPropertyEditorRegistration> Entries;
};

TRegistry& Registry() {
    static TRegistry R;
    return R;
}

bool IsObjectPointer(QMetaType Type) {
    return Type.flags().testFlag(QMetaType::PointerToQObject) && Type.metaObject();
}

// The type of the registration covers the property's type: the same type, or for pointers a
// pointer to a subclass.
bool TypeMatches(QMetaType Registered, QMetaType Actual) {
    if (Registered == Actual) return true;
    return IsObjectPointer(Registered) && IsObjectPointer(Actual) &&
           Actual.metaObject()->inherits(Registered.metaObject());
}

bool Matches(const TPropertyEditorRegistration& Entry, const QObject* Instance,
             const QMetaProperty& Property) {
    return TypeMatches(Entry.PropertyType, Property.metaType()) &&
           (!Entry.ComponentClass || Instance->metaObject()->inherits(Entry.ComponentClass)) &&
           (Entry.PropertyName.isEmpty() ||
            AsciiSameText(Entry.PropertyName, QString::fromLatin1(Property.name())));
}

bool IsPublished(const QMetaObject* Class, const QMetaProperty& Property) {
    if (!Property.isValid() || !Property.isReadable() || !Property.isDesignable()) return false;
    // The object name is a name only for a component, and there Name stands for it where present.
    return qstrcmp(Property.name(), "objectName") != 0 ||
           (IsComponentClass(Class) && Class->indexOfProperty("Name") < 0);
}

std::optional<TPropertyEditorClass> DefaultEditorClass(const QObject* Instance,
                                                       const QMetaProperty& Property) {
    if (Property.isEnumType())
        return Property.isFlagType() ? PropertyEditorClass<TPropertyEditor>()
                                     : PropertyEditorClass<TEnumProperty>();
    const QMetaType Type = Property.metaType();
    if (IsObjectPointer(Type)) {
        if (IsComponentClass(Type.metaObject())) return PropertyEditorClass<TComponentProperty>();
        if (Type.metaObject()->inherits(&TStringList::staticMetaObject))
            return PropertyEditorClass<TStringListProperty>();
        return PropertyEditorClass<TClassProperty>();
    }
    switch (Type.id()) {
    case QMetaType::QString:
        if (qobject_cast<const TComponent*>(Instance) && qstrcmp(Property.name(), "Name") == 0)
            return PropertyEditorClass<TComponentNameProperty>();
        return PropertyEditorClass<TStringProperty>();
    case QMetaType::Bool:
        return PropertyEditorClass<TBoolProperty>();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QStringList:
        return PropertyEditorClass<TPropertyEditor>();
    default:
        return std::nullopt;
    }
}

QString ValueText(const QMetaProperty& Property, const QVariant& Value) {
    if (Property.isEnumType()) {
        const QMetaEnum E = Property.enumerator();
        const int N = Value.toInt();
        if (Property.isFlagType()) return QString::fromLatin1(E.valueToKeys(N));
        const char* Key = E.valueToKey(N);
        return Key ? QString::fromLatin1(Key) : QString::number(N);
    }
    if (IsObjectPointer(Property.metaType())) {
        const QObject* Object = qvariant_cast<QObject*>(Value);
        if (const auto* Strings = qobject_cast<const TStringList*>(Object)) return Strings->DelimitedText();
        return Object ? Object->objectName() : QString();
    }
    switch (Property.metaType().id()) {
    case QMetaType::Bool:
        return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QStringList:
        return Value.toStringList().join(QLatin1Char(','));
    default:
        return Value.toString();
    }
}

// The component a reference names: the root itself or one of its components.
QObject* FindReference(const QObject* Root, const QString& Name) {
    if (!Root) return nullptr;
    if (AsciiSameText(Root->objectName(), Name)) return const_cast<QObject*>(Root);
    return FindOwnedComponent(Root, Name);
}

// The properties of the objects that stand for the first one's Property, with the one editor
// class that applies to all of them.
std::unique_ptr<TPropertyEditor> MakeEditor(TDesigner* Designer, const QList<QObject*>& Objects,
                                            const QMetaProperty& Property) {
    const std::optional<TPropertyEditorClass> Class = GetEditorClass(Objects.first(), Property);
    if (!Class) return nullptr;
    QList<TEditedProperty> Properties{{Objects.first(), Property}};
    for (qsizetype I = 1; I < Objects.size(); ++I) {
        QObject* Other = Objects.at(I);
        const QMetaObject* OtherClass = Other->metaObject();
        const QMetaProperty Same = OtherClass->property(OtherClass->indexOfProperty(Property.name()));
        if (!IsPublished(OtherClass, Same) || Same.metaType() != Property.metaType()) return nullptr;
        const std::optional<TPropertyEditorClass> OtherEditor = GetEditorClass(Other, Same);
        if (!OtherEditor || OtherEditor->Type != Class->Type) return nullptr;
        Properties.append({Other, Same});
    }
    std::unique_ptr<TPropertyEditor> Editor = Class->Create(Designer, std::move(Properties));
    if (Objects.size() > 1 && !Editor->GetAttributes().testFlag(paMultiSelect)) return nullptr;
    return Editor;
}

bool UsableSelection(const QList<QObject*>& Objects) {
    return !Objects.isEmpty() && !Objects.contains(nullptr);
}

} // namespace

TPropertyEditor::TPropertyEditor(TDesigner* Designer, QList<TEditedProperty> Properties)
    : FDesigner(Designer)
    , FProperties(std::move(Properties)) {}

TPropertyEditor::~TPropertyEditor() = default;

TPropertyAttributes TPropertyEditor::GetAttributes() const {
    TPropertyAttributes Result = paMultiSelect | paRevertable;
    if (!GetPropInfo().isWritable()) Result |= paReadOnlyText;
    return Result;
}

QString TPropertyEditor::GetValue() const {
    return GetStrValue();
}

void TPropertyEditor::SetValue(const QString& Value) {
    SetStrValue(Value);
}

bool TPropertyEditor::AllEqual() const {
    const QVariant First = GetVarValue();
    for (int I = 1; I < PropCount(); ++I)
        if (GetVarValueAt(I) != First) return false;
    return true;
}

void TPropertyEditor::Edit() {
    const QStringList Values = ValueList();
    if (Values.isEmpty()) return;
    const QString Current = GetValue();
    const auto Found = std::find_if(Values.begin(), Values.end(),
                                    [&](const QString& Entry) { return AsciiSameText(Entry, Current); });
    const qsizetype Next = Found == Values.end() ? 0 : (Found - Values.begin() + 1) % Values.size();
    SetValue(Values.at(Next));
}

void TPropertyEditor::GetValues(const TGetStrProc& Proc) const {
    TStringList List;
    GetValueList(&List);
    for (int I = 0; I < List.Count(); ++I)
        Proc(List[I]);
}

void TPropertyEditor::GetValueList(TStringList*) const {}

TPropertyEditors TPropertyEditor::GetProperties() const {
    return {};
}

QStringList TPropertyEditor::ValueList() const {
    QStringList Values;
    GetValues([&](const QString& Value) { Values.append(Value); });
    if (GetAttributes().testFlag(paSortList))
        std::stable_sort(Values.begin(), Values.end(),
                         [](const QString& A, const QString& B) { return AsciiCompareText(A, B) < 0; });
    return Values;
}

QObject* TPropertyEditor::GetComponent(int Index) const {
    if (Index < 0 || Index >= PropCount()) throw EListError(SIndexOutOfBounds.arg(Index));
    return FProperties.at(Index).Instance;
}

QMetaProperty TPropertyEditor::GetPropInfo(int Index) const {
    if (Index < 0 || Index >= PropCount()) throw EListError(SIndexOutOfBounds.arg(Index));
    return FProperties.at(Index).Property;
}

QString TPropertyEditor::GetName() const {
    return QString::fromLatin1(GetPropInfo().name());
}

QMetaType TPropertyEditor::GetPropType() const {
    return GetPropInfo().metaType();
}

QVariant TPropertyEditor::GetVarValueAt(int Index) const {
    return GetPropInfo(Index).read(GetComponent(Index));
}

void TPropertyEditor::SetVarValue(const QVariant& Value) {
    bool Written = false;
    try {
        for (const TEditedProperty& Target : FProperties) {
            if (!Target.Property.isWritable())
                throw EPropertyError(SReadOnly.arg(QString::fromLatin1(Target.Property.name())));
            if (!Target.Property.write(Target.Instance, Value))
                throw EConvertError(
                    SInvalidValue.arg(QString::fromLatin1(Target.Property.name()), Value.toString()));
            Written = true;
        }
    } catch (...) {
        if (Written) Modified();
        throw;
    }
    Modified();
}

QString TPropertyEditor::GetStrValueAt(int Index) const {
    return ValueText(GetPropInfo(Index), GetVarValueAt(Index));
}

void TPropertyEditor::SetStrValue(const QString& Value) {
    bool Written = false;
    try {
        for (const TEditedProperty& Target : FProperties) {
            WriteText(Target, Value);
            Written = true;
        }
    } catch (...) {
        if (Written) Modified();
        throw;
    }
    Modified();
}

void TPropertyEditor::Modified() {
    if (FDesigner) FDesigner->Modified();
}

void TPropertyEditor::WriteText(const TEditedProperty& Target, const QString& Value) {
    const QMetaProperty& P = Target.Property;
    const QString Name = QString::fromLatin1(P.name());
    const QMetaType Type = P.metaType();
    // References name components of the designed root, not of the object that holds the property.
    if (IsObjectPointer(Type) && IsComponentClass(Type.metaObject())) {
        QObject* Component = nullptr;
        if (!Value.isEmpty()) {
            Component = FindReference(FDesigner ? FDesigner->Root() : nullptr, Value);
            if (!Component) throw EPropertyError(SUnknownComponent.arg(Value));
            if (!Component->metaObject()->inherits(Type.metaObject()))
                throw EConvertError(SInvalidValue.arg(Name, Value));
        }
        if (!P.isWritable()) throw EPropertyError(SReadOnly.arg(Name));
        if (!P.write(Target.Instance, QVariant(Type, &Component)))
            throw EConvertError(SInvalidValue.arg(Name, Value));
        return;
    }
    SetPropertyByPath(Target.Instance, Name, Value);
}

TPropertyAttributes TComponentNameProperty::GetAttributes() const {
    return TStringProperty::GetAttributes() & ~TPropertyAttributes(paMultiSelect);
}

TPropertyAttributes TBoolProperty::GetAttributes() const {
    return TPropertyEditor::GetAttributes() | paValueList | paSortList;
}

void TBoolProperty::GetValueList(TStringList* List) const {
    List->Add(QStringLiteral("False"));
    List->Add(QStringLiteral("True"));
}

TPropertyAttributes TEnumProperty::GetAttributes() const {
    return TPropertyEditor::GetAttributes() | paValueList | paSortList;
}

void TEnumProperty::GetValueList(TStringList* List) const {
    const QMetaEnum E = GetPropInfo().enumerator();
    for (int I = 0; I < E.keyCount(); ++I)
        List->Add(QString::fromLatin1(E.key(I)));
}

TPropertyAttributes TClassProperty::GetAttributes() const {
    return paMultiSelect | paSubProperties | paReadOnlyText;
}

QString TClassProperty::GetValue() const {
    const QMetaObject* Class = GetPropType().metaObject();
    return QStringLiteral("(%1)").arg(QString::fromLatin1(Class ? Class->className() : "unknown"));
}

void TClassProperty::SetValue(const QString&) {}

bool TClassProperty::AllEqual() const {
    return true;
}

TPropertyEditors TClassProperty::GetProperties() const {
    QList<QObject*> Nested;
    for (int I = 0; I < PropCount(); ++I)
        Nested.append(qvariant_cast<QObject*>(GetVarValueAt(I)));
    return GetComponentProperties(Designer(), Nested);
}

TPropertyAttributes TStringListProperty::GetAttributes() const {
    return paMultiSelect | paRevertable;
}

bool TStringListProperty::AllEqual() const {
    for (int I = 1; I < PropCount(); ++I)
        if (GetStrValueAt(I) != GetStrValue()) return false;
    return true;
}

TPropertyAttributes TComponentProperty::GetAttributes() const {
    return TPropertyEditor::GetAttributes() | paValueList | paSortList;
}

void TComponentProperty::GetValueList(TStringList* List) const {
    const QObject* Root = Designer() ? Designer()->Root() : nullptr;
    const QMetaObject* Class = GetPropType().metaObject();
    if (!Root || !Class) return;
    auto Offer = [&](const QObject* Candidate) {
        if (!Candidate->objectName().isEmpty() && Candidate->metaObject()->inherits(Class))
            List->Add(Candidate->objectName());
    };
    Offer(Root);
    for (const QObject* Component : OwnedComponents(Root))
        Offer(Component);
}

void RegisterPropertyEditor(QMetaType PropertyType, const QMetaObject* ComponentClass,
                            const QString& PropertyName, TPropertyEditorClass Editor) {
    if (!PropertyType.isValid()) throw EComponentError(SInvalidType);
    if (!Editor.Create) throw EComponentError(SMissingEditor.arg(QString::fromLatin1(PropertyType.name())));
    TRegistry& R = Registry();
    QMutexLocker Locker(&R.Lock);
    R.Entries.append({PropertyType, ComponentClass, PropertyName, std::move(Editor)});
}

QList<TPropertyEditorRegistration> PropertyEditorRegistrations() {
    TRegistry& R = Registry();
    QMutexLocker Locker(&R.Lock);
    return R.Entries;
}

void ResetPropertyEditors() {
    TRegistry& R = Registry();
    QMutexLocker Locker(&R.Lock);
    R.Entries.clear();
}

QList<QMetaProperty> PublishedProperties(const QObject* Instance) {
    QList<QMetaProperty> Result;
    if (!Instance) return Result;
    const QMetaObject* Class = Instance->metaObject();
    for (int I = 0; I < Class->propertyCount(); ++I)
        if (IsPublished(Class, Class->property(I))) Result.append(Class->property(I));
    return Result;
}

std::optional<TPropertyEditorClass> GetEditorClass(const QObject* Instance, const QMetaProperty& Property) {
    if (!Instance || !Property.isValid()) return std::nullopt;
    {
        TRegistry& R = Registry();
        QMutexLocker Locker(&R.Lock);
        for (auto Entry = R.Entries.crbegin(); Entry != R.Entries.crend(); ++Entry)
            if (Matches(*Entry, Instance, Property)) return Entry->Editor;
    }
    return DefaultEditorClass(Instance, Property);
}

std::unique_ptr<TPropertyEditor> GetPropertyEditor(TDesigner* Designer, const QList<QObject*>& Objects,
                                                   const QString& PropertyName) {
    if (!UsableSelection(Objects)) return nullptr;
    const QMetaProperty Property = FindPublishedProperty(Objects.first(), PropertyName);
    if (!IsPublished(Objects.first()->metaObject(), Property)) return nullptr;
    return MakeEditor(Designer, Objects, Property);
}

TPropertyEditors GetComponentProperties(TDesigner* Designer, const QList<QObject*>& Objects) {
    TPropertyEditors Result;
    if (!UsableSelection(Objects)) return Result;
    for (const QMetaProperty& Property : PublishedProperties(Objects.first()))
        if (std::unique_ptr<TPropertyEditor> Editor = MakeEditor(Designer, Objects, Property))
            Result.push_back(std::move(Editor));
    return Result;
}
