#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

// Documents of the suite: a root component (a form or a data module) with its owned components,
// their class names, names and stored published properties, nested persistent objects, collections
// (arrays of items), string lists (arrays of strings) and references to other components by name.
//
//   { "class": "TDataModule", "name": "Security",
//     "properties": { "UserBindary": { "DataSource": "dsUsers", "PasswordField": "Pwd" } },
//     "components": [ { "class": "TDataSource", "name": "dsUsers", "properties": {...} } ] }
//
// A component entry may hold "components" of its own: they are created with it as QObject parent
// (a widget inside a group box). A property is written when its value differs from the one a new
// instance of the class has, or when the class lists it in Q_CLASSINFO("OrvoAlwaysStored", "A,B").
// Reading creates registered classes by name, sets csLoading, reads the properties, fixes the
// references, then calls Loaded on every component read, in reading order.
// Errors raise EStreamError naming the path (for example "SecurityManager.UserBindary.PasswrdField").

using TComponentFactory = std::function<QObject*(QObject* Owner)>;

void RegisterComponentClass(const QString& ClassName, TComponentFactory Factory);
bool IsComponentClassRegistered(const QString& ClassName);
QObject* CreateRegisteredComponent(const QString& ClassName, QObject* Owner);

namespace JsonStreamDetail {
// A widget class takes its parent as a QWidget*. The parent type is spelled through T, so QWidget
// is only needed (complete) when T is a widget, and then T's own header has brought it in.
template <class T> QObject* NewWidget(QObject* Owner) {
    using TParent = std::remove_pointer_t<decltype(std::declval<T&>().parentWidget())>;
    return new T(Owner && Owner->isWidgetType() ? static_cast<TParent*>(Owner) : nullptr);
}
} // namespace JsonStreamDetail

// Registers T under its class name. T is constructed from its owner: T(QObject*) for components and
// other objects, T(QWidget*) for widgets (given a null parent when the owner is not a widget, which
// the reader reports as an error).
template <class T> void RegisterComponentClass() {
    RegisterComponentClass(QString::fromLatin1(T::staticMetaObject.className()),
                           [](QObject* Owner) -> QObject* {
                               if constexpr (std::is_constructible_v<T, QObject*>)
                                   return new T(Owner);
                               else
                                   return JsonStreamDetail::NewWidget<T>(Owner);
                           });
}

QJsonObject WriteComponentJson(const QObject* Root);
QByteArray WriteComponentText(const QObject* Root);
void SaveComponentToFile(const QObject* Root, const QString& FileName);

// Creates the root of the document with Owner as its owner. With Designing, every component read
// gets csDesigning before Loaded runs.
QObject* ReadComponentJson(const QJsonObject& Document, QObject* Owner = nullptr, bool Designing = false);
QObject* ReadComponentText(const QByteArray& Text, QObject* Owner = nullptr, bool Designing = false);
QObject* LoadComponentFromFile(const QString& FileName, QObject* Owner = nullptr, bool Designing = false);
// Reads the document's properties and components into an existing root of the document's class.
void ReadComponentInto(QObject* Root, const QJsonObject& Document, bool Designing = false);
