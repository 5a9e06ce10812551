#pragma once

#include "orvo/rtl/Component.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

/// @file
/// Documents of the suite: a root component (a form or a data module) with its owned components,
/// their class names, names and stored published properties, nested persistent objects, collections
/// (arrays of items), string lists (arrays of strings) and references to other components by name.
///
///   { "class": "TDataModule", "name": "Security",
///     "properties": { "UserBindary": { "DataSource": "dsUsers", "PasswordField": "Pwd" } },
///     "components": [ { "class": "TDataSource", "name": "dsUsers", "properties": {...} } ] }
///
/// A component entry may hold "components" of its own: they are created with it as QObject parent
/// (a widget inside a group box). A property is written when its value differs from the one a new
/// instance of the class has, or when the class lists it in Q_CLASSINFO("OrvoAlwaysStored", "A,B").
/// Reading creates registered classes by name, sets csLoading, reads the properties, fixes the
/// references, then calls Loaded on every component read, in reading order: the root first, then
/// each entry before the entries inside it.
/// Errors raise EStreamError naming the path (for example "SecurityManager.UserBindary.PasswrdField").
///
/// Details callers rely on:
/// - Written: the stored, readable and writable properties of the class (objectName/Name are the
///   entry's "name"); nested objects, collections and string lists need only a getter, since they
///   are read into the object the getter returns. Properties of other types (events, geometry) are
///   not written. Collection items are written in full, as arrays of objects of their properties.
/// - Values: Booleans, numbers and strings as JSON; Q_ENUM values by key (read: key or number);
///   QDate/QTime/QDateTime as ISO text; component references (TComponent, Qt widgets and actions)
///   by name or null; other QObject pointers as nested objects.
/// - "components" of an entry are its QObject children that are TComponents or instances of
///   registered classes: named ones (names beginning "qt_" or "_q_" are Qt's internals and are left
///   out), and unnamed ones where the parent's class keeps unnamed children (UnnamedChildren below).
///   An entry whose name matches a component its parent already owns with the same class (made by
///   the parent's constructor, or a form built in code) is read into it; unnamed entries are read
///   into the parent's unnamed children of their class that a document would hold, in turn.
/// - Properties are set in the class's declaration order; references are set after every component
///   of the document exists, resolved by name: the root, its owned components, then any component
///   read. A reference to an unnamed component cannot be written (EStreamError). A QObject* property
///   that holds null reads a name as a reference.
/// - Reading costs in proportion to the size of the document: names are checked and references
///   resolved through indexes, and the components the reader creates do not announce themselves to
///   their owner's components (opInsert); Loaded tells them that the document is read.
/// - A class may place the instances the reader creates for it inside its own internal containers:
///   an entry then still counts as owned by its parent entry.
/// - On an error ReadComponentJson frees what it created; ReadComponentInto frees the components
///   it added. Exceptions of setters and of SetName come back as EStreamError with the path.

/// Makes a new component of one class, owned by Owner (which may be null).
using TComponentFactory = std::function<QObject*(QObject* Owner)>;

/// The classes documents can name. TDataModule is registered by the library itself. The writer also
/// calls the factory with a null owner for the prototype instance it compares values against, so a
/// factory must accept a null owner. Registration is thread-safe; register at start-up.
void RegisterComponentClass(const QString& ClassName, TComponentFactory Factory);
/// Whether documents can name the class ClassName.
bool IsComponentClassRegistered(const QString& ClassName);
/// A new component of the registered class ClassName, owned by Owner; null when the class is not
/// registered. The caller owns it when Owner is null.
QObject* CreateRegisteredComponent(const QString& ClassName, QObject* Owner);

/// A value of a class that is not a published property of it, streamed under Name. Get returns
/// QJsonValue::Undefined for "nothing to write"; Set returns false when the value does not fit.
struct TStreamedValue {
    QString Name;                                                        ///< the key in the document
    std::function<QJsonValue(const QObject* Instance)> Get;              ///< the value to write
    std::function<bool(QObject* Instance, const QJsonValue& Value)> Set; ///< reads it back
};

/// How documents treat a class that cannot say so through its own declarations (Qt's classes).
struct TClassStreaming {
    /// Confines the properties that this class itself declares (not those of its base classes or of
    /// derived classes) to these names when writing; unset, every stored property is written.
    /// Reading still accepts any published property.
    std::optional<QStringList> StoredProperties;
    /// Values of this class and of derived classes, written when they differ from the prototype's,
    /// read before the published properties (a list's items before its current index). A value's
    /// name takes a key before a published property of the same name does.
    QList<TStreamedValue> Values;
    /// The children whose entries an entry holds, in order, for a class that keeps them inside
    /// internal containers of its own; unset, QObject::children(). The nearest class that sets it
    /// applies to derived classes.
    std::function<QObjectList(const QObject* Instance)> Children;
    /// Places a child the reader created for an entry of this class, once the child's properties
    /// and components are read (a main window's menu bar, a tab widget's page). Inherited likewise.
    std::function<void(QObject* Container, QObject* Child)> Adopt;
    /// Whether the unnamed children of this class are parts of the document (a group box's caption)
    /// rather than the class's own internals (an editable combo box's line edit). The nearest class
    /// that sets it decides; when none does, a TComponent keeps them and other classes do not.
    std::optional<bool> UnnamedChildren;
};

/// Replaces the streaming settings of the class. Thread-safe, like RegisterComponentClass.
void RegisterClassStreaming(const QString& ClassName, TClassStreaming Streaming);

namespace JsonStreamDetail {
/// A widget class takes its parent as a QWidget*. The parent type is spelled through T, so QWidget
/// is only needed (complete) when T is a widget, and then T's own header has brought it in.
template <class T> QObject* NewWidget(QObject* Owner) {
    using TParent = std::remove_pointer_t<decltype(std::declval<T&>().parentWidget())>;
    return new T(Owner && Owner->isWidgetType() ? static_cast<TParent*>(Owner) : nullptr);
}
} // namespace JsonStreamDetail

/// Constructs T from its owner: T(QObject*) for components and other objects, T(TComponent*) for
/// classes that insist on a component owner, T(QWidget*) for widgets; an owner of the wrong kind
/// gives a null parent, which the reader reports as an error.
template <class T> QObject* NewComponent(QObject* Owner) {
    if constexpr (std::is_constructible_v<T, QObject*>)
        return new T(Owner);
    else if constexpr (std::is_constructible_v<T, TComponent*>)
        return new T(qobject_cast<TComponent*>(Owner));
    else
        return JsonStreamDetail::NewWidget<T>(Owner);
}

/// Registers T under its class name, made by NewComponent<T>.
template <class T> void RegisterComponentClass() {
    RegisterComponentClass(QString::fromLatin1(T::staticMetaObject.className()), &NewComponent<T>);
}

/// The document of Root and its owned components; EStreamError when a reference names an unnamed
/// component.
QJsonObject WriteComponentJson(const QObject* Root);
/// WriteComponentJson as indented JSON text.
QByteArray WriteComponentText(const QObject* Root);
/// Writes WriteComponentText to FileName, replacing the file only once it is written whole;
/// EStreamError when it cannot be written.
void SaveComponentToFile(const QObject* Root, const QString& FileName);

/// Creates the root of the document with Owner as its owner. With Designing, every component read
/// gets csDesigning before Loaded runs.
QObject* ReadComponentJson(const QJsonObject& Document, QObject* Owner = nullptr, bool Designing = false);
/// ReadComponentJson on JSON text; EStreamError naming the offset when the text is not JSON.
QObject* ReadComponentText(const QByteArray& Text, QObject* Owner = nullptr, bool Designing = false);
/// ReadComponentText on the file's contents; EStreamError naming the file when it cannot be read.
QObject* LoadComponentFromFile(const QString& FileName, QObject* Owner = nullptr, bool Designing = false);
/// Reads the document's properties and components into an existing root of the document's class.
void ReadComponentInto(QObject* Root, const QJsonObject& Document, bool Designing = false);
