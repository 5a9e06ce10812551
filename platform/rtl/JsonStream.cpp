#include "rtl/JsonStream.h"

#include "rtl/Component.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QReadWriteLock>

namespace {

const QString SNotYet = QStringLiteral("Component documents are not available yet");

struct TRegistry {
    QReadWriteLock Lock;
    QHash<QString, TComponentFactory> Factories;
};

// The platform's own classes are registered on first use, so no static initialiser of a shared
// library has to run first.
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

} // namespace

void RegisterComponentClass(const QString& ClassName, TComponentFactory Factory) {
    TRegistry& R = Registry();
    QWriteLocker Locker(&R.Lock);
    R.Factories.insert(ClassName, std::move(Factory));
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

QJsonObject WriteComponentJson(const QObject*) {
    throw EStreamError(SNotYet);
}
QByteArray WriteComponentText(const QObject*) {
    throw EStreamError(SNotYet);
}
void SaveComponentToFile(const QObject*, const QString&) {
    throw EStreamError(SNotYet);
}
QObject* ReadComponentJson(const QJsonObject&, QObject*, bool) {
    throw EStreamError(SNotYet);
}
QObject* ReadComponentText(const QByteArray&, QObject*, bool) {
    throw EStreamError(SNotYet);
}
QObject* LoadComponentFromFile(const QString&, QObject*, bool) {
    throw EStreamError(SNotYet);
}
void ReadComponentInto(QObject*, const QJsonObject&, bool) {
    throw EStreamError(SNotYet);
}
