#pragma once

#include <QMetaProperty>
#include <QString>
#include <QVariant>

class QObject;

/// @file
/// Published properties by name. The system's spelling is tried first and then Qt's spelling of
/// the same name (first letter in lower case: Enabled -> enabled, ReadOnly -> readOnly), so the
/// application's own Qt widgets answer to the system's names.

/// The property, or an invalid QMetaProperty when the class has none by either spelling.
QMetaProperty FindPublishedProperty(const QObject* Instance, const QString& Name);
/// Whether Instance's class publishes a property Name (by either spelling).
bool HasPublishedProperty(const QObject* Instance, const QString& Name);
/// Writes a Boolean through the property's setter, so the setter's side effects run. False when
/// there is no such writable property. Exceptions thrown by the setter reach the caller.
bool SetBoolProp(QObject* Instance, const QString& Name, bool Value);
/// Reads a property by name; an invalid QVariant when there is none.
QVariant GetPropValue(const QObject* Instance, const QString& Name);

/// Converts Text to the property's type (Boolean "true"/"false", integers, enumeration names or
/// ordinals, strings, and component references by name resolved among Root's owned components)
/// and writes it. Path is "Component.Property" or "Component.Nested.Property"; its first segment
/// may also be a property of Root itself. Raises EPropertyError naming the whole path when a
/// segment names nothing (or, for the first of several segments, "Unknown component"), or when the
/// property has no setter, and EConvertError when the text does not fit the property. A string-list
/// property takes the text as comma-separated entries; the empty text clears a reference.
void SetPropertyByPath(QObject* Root, const QString& Path, const QString& Text);
/// The value of the property that Path names, resolved as SetPropertyByPath resolves it; raises
/// EPropertyError naming the path when a segment names nothing.
QVariant GetPropertyByPath(QObject* Root, const QString& Path);
