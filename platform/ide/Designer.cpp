#include "Designer.h"

#include "rtl/AsciiCase.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"

#include <memory>

namespace {

const QString SNoClass = QStringLiteral("A component cannot be created without a class.");
const QString SNoRoot = QStringLiteral("There is no root to add a %1 to.");
const QString SNotRegistered = QStringLiteral("The class %1 is not registered.");
const QString SCannotOwn = QStringLiteral("A %1 cannot be placed on %2.");

bool NameTaken(const QObject* Root, const QString& Name) {
    return AsciiSameText(Root->objectName(), Name) || FindOwnedComponent(Root, Name);
}

// The part of a class name that makes a component's name: no namespace, no "T" or "Q" prefix.
QString NameBase(const QString& ClassName) {
    QString Base = ClassName.section(QLatin1String("::"), -1);
    // The class prefix goes: "TDataSource" and "QPushButton" name "DataSource1" and "PushButton1",
    // and a T before a lower-case vendor prefix too ("TzorFormPolicy" names "zorFormPolicy1");
    // a plain word such as "Tree" keeps its letter.
    const auto HasUpperAfter = [&Base](qsizetype From) {
        for (qsizetype I = From; I < Base.size(); ++I)
            if (Base.at(I).isUpper()) return true;
        return false;
    };
    const bool Prefixed = Base.size() > 1 && (Base.at(1).isUpper() || (Base.at(0) == QLatin1Char('T') &&
                                                                        HasUpperAfter(2)));
    if (Prefixed && (Base.at(0) == QLatin1Char('T') || Base.at(0) == QLatin1Char('Q'))) Base.remove(0, 1);
    return Base;
}

} // namespace

QString TDesigner::UniqueName(const QString& ClassName) const {
    const QString Base = NameBase(ClassName);
    const QObject* R = Root();
    for (int N = 1;; ++N) {
        const QString Name = Base + QString::number(N);
        if (!R || !NameTaken(R, Name)) return Name;
    }
}

QObject* TDesigner::CreateComponent(const QMetaObject* Class) {
    if (!Class) throw EComponentError(SNoClass);
    const QString ClassName = QString::fromLatin1(Class->className());
    QObject* R = Root();
    if (!R) throw EComponentError(SNoRoot.arg(ClassName));
    if (!IsComponentClassRegistered(ClassName)) throw EComponentError(SNotRegistered.arg(ClassName));
    std::unique_ptr<QObject> Created(CreateRegisteredComponent(ClassName, R));
    if (!Created || Created->parent() != R) throw EComponentError(SCannotOwn.arg(ClassName, R->objectName()));
    const QString Name = UniqueName(ClassName);
    if (auto* Component = qobject_cast<TComponent*>(Created.get()))
        Component->SetName(Name);
    else
        Created->setObjectName(Name);
    QObject* Result = Created.release();
    SetSelections({Result});
    Modified();
    return Result;
}

THeadlessDesigner::THeadlessDesigner(QObject* Root)
    : FRoot(Root) {}

QList<QObject*> THeadlessDesigner::GetSelections() const {
    QList<QObject*> Result;
    for (const QPointer<QObject>& Selected : FSelections)
        if (Selected) Result.append(Selected);
    return Result;
}

void THeadlessDesigner::SetSelections(const QList<QObject*>& Objects) {
    FSelections.clear();
    for (QObject* Object : Objects)
        FSelections.append(Object);
}
