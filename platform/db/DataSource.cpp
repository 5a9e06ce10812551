#include "DataSource.h"

#include "DataSet.h"

TDataSource::TDataSource(QObject* AOwner)
    : TComponent(AOwner) {}

void TDataSource::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet) return;
    if (FDataSet) {
        QObject::disconnect(FDataSet, nullptr, this, nullptr);
        RemoveFreeNotification(FDataSet);
    }
    FDataSet = Value;
    if (FDataSet) {
        FreeNotification(FDataSet);
        connect(FDataSet, &TDataSet::StateChanged, this, &TDataSource::StateChange);
        connect(FDataSet, &TDataSet::DataChanged, this, &TDataSource::DataChange);
    }
    // The controls on this source now show another dataset (or none).
    Q_EMIT StateChange();
    Q_EMIT DataChange();
}

void TDataSource::Notification(QObject* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDataSet) {
        QObject::disconnect(FDataSet, nullptr, this, nullptr);
        FDataSet = nullptr;
        Q_EMIT StateChange();
        Q_EMIT DataChange();
    }
}
