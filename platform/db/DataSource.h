#pragma once

#include "orvo/rtl/Component.h"

class TDataSet;

// Points at a dataset and carries its change notices to data-aware controls.
class TDataSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
public:
    explicit TDataSource(QObject* AOwner = nullptr);

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* Value);

    void Notification(QObject* AComponent, TOperation Operation) override;

Q_SIGNALS:
    void DataChange();
    void StateChange();

private:
    TDataSet* FDataSet = nullptr;
};
