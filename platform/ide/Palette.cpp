#include "Palette.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

const QString SMissingClass = QStringLiteral("A palette class of page \"%1\" has no meta-object.");
const QString SMissingFactory = QStringLiteral("The palette class %1 has no factory.");

struct TPalettePage {
    QString Name;
    QList<const QMetaObject*> Classes;
};

struct TPalette {
    QMutex Lock;
    QList<TPalettePage> Pages;
    QSet<QString> ClassNames;
};

TPalette& Palette() {
    static TPalette P;
    return P;
}

QString ClassNameOf(const QMetaObject* Class) {
    return QString::fromLatin1(Class->className());
}

} // namespace

void RegisterComponents(const QString& Page, const QList<TPaletteClass>& Classes) {
    for (const TPaletteClass& Entry : Classes) {
        if (!Entry.Class) throw EComponentError(SMissingClass.arg(Page));
        if (!Entry.Factory) throw EComponentError(SMissingFactory.arg(ClassNameOf(Entry.Class)));
    }
    TPalette& P = Palette();
    QMutexLocker Locker(&P.Lock);
    TPalettePage* Target = nullptr;
    for (TPalettePage& Existing : P.Pages)
        if (Existing.Name == Page) Target = &Existing;
    for (const TPaletteClass& Entry : Classes) {
        const QString Name = ClassNameOf(Entry.Class);
        if (P.ClassNames.contains(Name)) continue;
        if (!Target) {
            P.Pages.append({Page, {}});
            Target = &P.Pages.last();
        }
        Target->Classes.append(Entry.Class);
        P.ClassNames.insert(Name);
        RegisterComponentClass(Name, Entry.Factory);
    }
}

QStringList PalettePages() {
    TPalette& P = Palette();
    QMutexLocker Locker(&P.Lock);
    QStringList Names;
    for (const TPalettePage& Page : P.Pages)
        Names.append(Page.Name);
    return Names;
}

QList<const QMetaObject*> PaletteClasses(const QString& Page) {
    TPalette& P = Palette();
    QMutexLocker Locker(&P.Lock);
    for (const TPalettePage& Existing : P.Pages)
        if (Existing.Name == Page) return Existing.Classes;
    return {};
}

void ResetPalette() {
    TPalette& P = Palette();
    QMutexLocker Locker(&P.Lock);
    P.Pages.clear();
    P.ClassNames.clear();
}

QImage PaletteBitmap(const QMetaObject* Class) {
    if (!Class) return {};
    return QImage(QStringLiteral(":/") + AsciiUpperCase(ClassNameOf(Class)));
}
