#include "rtl/Persistent.h"

#include "rtl/Component.h"
#include "rtl/Exception.h"

#include <QMetaProperty>

namespace {

const QString SAssignError = QStringLiteral("Cannot assign a %1 to a %2");
const QString SNullObject = QStringLiteral("null object");

QObject* ObjectValue(const QMetaProperty& P, const QObject* Instance) {
    return qvariant_cast<QObject*>(P.read(Instance));
}

void AssignProperties(QObject* Target, const QObject* Source);

// A nested sub-object is copied into the target's own one, never replaced.
void AssignNested(QObject* Target, const QObject* Source) {
    auto* PTarget = qobject_cast<TPersistent*>(Target);
    auto* PSource = qobject_cast<const TPersistent*>(Source);
    if (PTarget && PSource)
        PTarget->Assign(PSource);
    else if (Target->metaObject() == Source->metaObject())
        AssignProperties(Target, Source);
    else
        throw EConvertError(SAssignError.arg(QString::fromLatin1(Source->metaObject()->className()),
                                             QString::fromLatin1(Target->metaObject()->className())));
}

void AssignProperties(QObject* Target, const QObject* Source) {
    const QMetaObject* Class = Target->metaObject();
    for (int I = 0; I < Class->propertyCount(); ++I) {
        const QMetaProperty P = Class->property(I);
        if (!P.isStored() || !P.isReadable() || qstrcmp(P.name(), "objectName") == 0) continue;
        if (P.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            QObject* SourceValue = ObjectValue(P, Source);
            const QMetaObject* ValueClass =
                SourceValue ? SourceValue->metaObject() : P.metaType().metaObject();
            if (IsComponentClass(ValueClass)) {
                if (P.isWritable()) P.write(Target, P.read(Source)); // a reference: the same component
                continue;
            }
            QObject* TargetValue = ObjectValue(P, Target);
            if (TargetValue && SourceValue) AssignNested(TargetValue, SourceValue);
            continue;
        }
        if (P.isWritable()) P.write(Target, P.read(Source));
    }
}

} // namespace

TPersistent::TPersistent(QObject* Parent)
    : QObject(Parent) {}

void TPersistent::Assign(const TPersistent* Source) {
    if (Source == this) return;
    const QString TargetClass = QString::fromLatin1(metaObject()->className());
    if (!Source) throw EConvertError(SAssignError.arg(SNullObject, TargetClass));
    if (Source->metaObject() != metaObject())
        throw EConvertError(
            SAssignError.arg(QString::fromLatin1(Source->metaObject()->className()), TargetClass));
    AssignProperties(this, Source);
}
