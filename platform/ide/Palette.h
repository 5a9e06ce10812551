#pragma once

/// @file
/// The component palette of the design host.

#include "orvo/rtl/Component.h"
#include "orvo/rtl/JsonStream.h"

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <type_traits>

// The component palette of the design host: named pages, each with its component classes in the
// order they were registered, and the bitmap of each class. Libraries fill it from their
// registration units at start-up; component and property editors get registries of their own,
// keyed by the same meta-objects.

/// A class as the palette offers it: its meta-object and the factory that makes an instance for
/// the designed root (documents create it through the same factory).
struct TPaletteClass {
    const QMetaObject* Class = nullptr; ///< the class
    TComponentFactory Factory;          ///< makes an instance owned by the designed root
};

/// T must declare Q_OBJECT: the palette knows it by the class name of its own meta-object.
template <class T> TPaletteClass PaletteClass() {
    static_assert(std::is_base_of_v<QObject, T>, "a palette class is a QObject");
    return {&T::staticMetaObject, &NewComponent<T>};
}

/// Appends the classes to the page, creating the page after the existing ones, and registers each
/// with the documents (RegisterComponentClass) so that the design host can create and stream it.
/// A class, known by its class name, has one place on the palette: registering it again, on the
/// same page or another, changes neither the palette nor its document factory, so that a
/// registration unit may run twice. A page appears with its first class. An entry without a class
/// or a factory raises EComponentError and nothing of the call is registered. Thread-safe; the
/// classes of one call stay together.
void RegisterComponents(const QString& Page, const QList<TPaletteClass>& Classes);

/// The pages in the order they appeared; page names compare exactly.
QStringList PalettePages();
/// The classes of the page in registration order; empty for an unknown page.
QList<const QMetaObject*> PaletteClasses(const QString& Page);

/// Empties the palette (for tests). The classes stay registered with the documents.
void ResetPalette();

/// The image of the Qt resource named after the class name in capitals (":/TDATASOURCE" for
/// TDataSource), whether or not the class is registered; a null image when there is none.
QImage PaletteBitmap(const QMetaObject* Class);
