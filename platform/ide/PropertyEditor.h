#pragma once

/// @file
/// Property editors of the design-time interface and their registry.

#include <QFlags>
#include <QList>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <vector>

class TDesigner;
class TStringList;

// Property editors: how the object inspector of the design host shows and changes one published
// property of the selected objects (components, or the persistent settings objects they publish).
// An editor is made for one edit and reads and writes the Q_PROPERTYs of its objects through the
// meta-object system, so setters and their side effects run. Registrations choose the editor by
// property type, class and property name; a default by the kind of the type applies otherwise.

/// What a property editor offers the design host for its property.
enum TPropertyAttribute {
    paValueList = 0x01,     ///< offers a drop-down of the values GetValues gives
    paSubProperties = 0x02, ///< expands into the properties of the nested object (GetProperties)
    paDialog = 0x04,        ///< has an ellipsis button that runs Edit
    paMultiSelect = 0x08,   ///< offered when several objects are selected
    paSortList = 0x10,      ///< the value list is shown sorted
    paReadOnlyText = 0x20,  ///< the text cannot be typed in (not paReadOnly: that is a policy action)
    paRevertable = 0x40,    ///< may be set back to the value of a new instance
};
/// A combination of TPropertyAttribute values.
Q_DECLARE_FLAGS(TPropertyAttributes, TPropertyAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(TPropertyAttributes)

/// One edited object with its property (each object's own meta-property: the objects of a
/// selection may be of different classes).
struct TEditedProperty {
    QObject* Instance = nullptr; ///< the edited object
    QMetaProperty Property;      ///< its property
};

/// Receives one value of a property editor's value list.
using TGetStrProc = std::function<void(const QString& Value)>;

class TPropertyEditor;
/// Property editors, owned by the list.
using TPropertyEditors = std::vector<std::unique_ptr<TPropertyEditor>>;

/// The base editor: shows the value as text and converts typed text to the property's type
/// (numbers, enumeration keys, "True"/"False", ISO dates, comma-separated string lists, component
/// names), writing every selected object and then telling the designer. Subclasses override the
/// virtual operations as the classic interface names them.
class TPropertyEditor {
public:
    /// Properties holds one entry per selected object, the first being the one shown. Designer may
    /// be null: nothing is then told of changes, and component names are looked up nowhere.
    TPropertyEditor(TDesigner* Designer, QList<TEditedProperty> Properties);
    virtual ~TPropertyEditor();
    TPropertyEditor(const TPropertyEditor&) = delete;
    TPropertyEditor& operator=(const TPropertyEditor&) = delete;

    /// paMultiSelect | paRevertable, and paReadOnlyText for a property without a setter.
    virtual TPropertyAttributes GetAttributes() const;
    /// The text of the first object's value.
    virtual QString GetValue() const;
    /// Converts the text and writes it into every object (EConvertError when it does not fit,
    /// EPropertyError without a setter), then reports Modified.
    virtual void SetValue(const QString& Value);
    /// Whether the value is the same for every object, so that the inspector may show it.
    virtual bool AllEqual() const;
    /// The ellipsis button or a double-click: by default the value steps to the next entry of the
    /// value list (after the last, the first), so a double-click toggles a Boolean.
    virtual void Edit();
    /// Passes each entry of GetValueList to Proc, in list order.
    virtual void GetValues(const TGetStrProc& Proc) const;
    /// Adds the values offered in the drop-down to List; the default offers none.
    virtual void GetValueList(TStringList* List) const;
    /// The editors of the sub-properties (paSubProperties); the default has none.
    virtual TPropertyEditors GetProperties() const;

    /// What GetValues gives, sorted (ASCII case ignored) when the attributes ask for it.
    QStringList ValueList() const;

    /// The designer told of changes (not owned), or null.
    TDesigner* Designer() const { return FDesigner; }
    /// The number of objects whose property is edited.
    int PropCount() const { return static_cast<int>(FProperties.size()); }
    /// The edited object at Index (0 is the first selected one).
    QObject* GetComponent(int Index) const;
    /// The property of the edited object at Index.
    QMetaProperty GetPropInfo(int Index = 0) const;
    /// The property's name as it is published.
    QString GetName() const;
    /// The type of the property.
    QMetaType GetPropType() const;

    /// The value of the first edited object.
    QVariant GetVarValue() const { return GetVarValueAt(0); }
    /// The value of the edited object at Index.
    QVariant GetVarValueAt(int Index) const;
    /// Writes the value into every object as it is (no conversion), then reports Modified.
    void SetVarValue(const QVariant& Value);
    /// The value of the first edited object as the editor shows it.
    QString GetStrValue() const { return GetStrValueAt(0); }
    /// The value of the edited object at Index as the editor shows it (GetValue).
    QString GetStrValueAt(int Index) const;
    /// The conversion and writing of SetValue. Modified is reported once the first object has been
    /// written, also when a later object refuses the value, so the designer never misses a change.
    void SetStrValue(const QString& Value);
    /// Tells the designer that the designed root changed.
    void Modified();

private:
    void WriteText(const TEditedProperty& Target, const QString& Value);

    TDesigner* FDesigner;
    QList<TEditedProperty> FProperties;
};

/// The editor of string properties, and the base of editors that offer names for one.
class TStringProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
};

/// A component's Name: one per component, so it is not offered for a multiple selection.
class TComponentNameProperty : public TStringProperty {
public:
    using TStringProperty::TStringProperty;
    TPropertyAttributes GetAttributes() const override;
};

/// Booleans: a drop-down of "False" and "True".
class TBoolProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    void GetValueList(TStringList* List) const override;
};

/// Enumerations: a drop-down of the keys.
class TEnumProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    void GetValueList(TStringList* List) const override;
};

/// A nested persistent object (a settings object, a collection): shown as "(ClassName)" of the
/// property's type and expanded into its own properties.
class TClassProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    QString GetValue() const override;
    void SetValue(const QString& Value) override;
    bool AllEqual() const override;
    /// The properties common to the nested objects of every selected object; none when one is null.
    TPropertyEditors GetProperties() const override;
};

/// A string list: its entries as comma-separated text, written into the list the getter returns.
class TStringListProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    /// Each object has a list of its own: their entries are compared.
    bool AllEqual() const override;
};

/// A reference to another component, by name: a drop-down of the designed root's components (and
/// the root) of the property's class; the empty text clears the reference.
class TComponentProperty : public TPropertyEditor {
public:
    using TPropertyEditor::TPropertyEditor;
    TPropertyAttributes GetAttributes() const override;
    void GetValueList(TStringList* List) const override;
};

/// An editor class as the registry keeps it: its type, to tell editors apart, and its factory.
struct TPropertyEditorClass {
    std::type_index Type = typeid(void); ///< identifies the editor class
    std::function<std::unique_ptr<TPropertyEditor>(TDesigner*, QList<TEditedProperty>)>
        Create; ///< makes an editor for one edit
};

/// The registry's entry for the editor class TEditor.
template <class TEditor> TPropertyEditorClass PropertyEditorClass() {
    static_assert(std::is_base_of_v<TPropertyEditor, TEditor>,
                  "a property editor derives from TPropertyEditor");
    return {typeid(TEditor), [](TDesigner* Designer, QList<TEditedProperty> Properties) {
                return std::unique_ptr<TPropertyEditor>(new TEditor(Designer, std::move(Properties)));
            }};
}

/// One registration: the editor for properties of PropertyType, where ComponentClass (null: any class) and
/// PropertyName (empty: any name) match.
struct TPropertyEditorRegistration {
    QMetaType PropertyType; ///< the type of the properties
    const QMetaObject* ComponentClass =
        nullptr;                 ///< the class (and subclasses) whose properties it edits, or null
    QString PropertyName;        ///< the name of the property, or empty
    TPropertyEditorClass Editor; ///< the editor
};

/// Registers Editor for the properties of PropertyType, of ComponentClass and its subclasses (null:
/// of any class), named PropertyName (ASCII case ignored; empty: any name). A pointer type also
/// covers pointers to its subclasses (an editor for TPersistent* edits every nested object). Where
/// several registrations match a property, the latest wins. EComponentError for an invalid type or an
/// editor without a factory. Thread-safe.
void RegisterPropertyEditor(QMetaType PropertyType, const QMetaObject* ComponentClass,
                            const QString& PropertyName, TPropertyEditorClass Editor);
/// Every registration, oldest first.
QList<TPropertyEditorRegistration> PropertyEditorRegistrations();
/// Forgets every registration (for tests; the defaults stay).
void ResetPropertyEditors();

/// The published properties of an object, in declaration order (base classes first): the readable,
/// designable ones. objectName only for a component class that does not publish Name (a Qt widget).
QList<QMetaProperty> PublishedProperties(const QObject* Instance);
/// The editor class for the property of the object: the latest matching registration, else the
/// default for the kind of its type (string, Boolean, enumeration, number, date, string list, nested
/// object, component reference); none for a type no editor handles (events, geometry).
std::optional<TPropertyEditorClass> GetEditorClass(const QObject* Instance, const QMetaProperty& Property);
/// An editor of the published property PropertyName common to every object, or null when an
/// object lacks it or has it of another type, when their editor classes differ, or when several
/// objects are given and the editor does not allow a multiple selection.
std::unique_ptr<TPropertyEditor> GetPropertyEditor(TDesigner* Designer, const QList<QObject*>& Objects,
                                                   const QString& PropertyName);
/// The editors of every published property common to the objects, in the first object's order,
/// under the same rules as GetPropertyEditor.
TPropertyEditors GetComponentProperties(TDesigner* Designer, const QList<QObject*>& Objects);
