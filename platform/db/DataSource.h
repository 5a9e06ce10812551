#pragma once

#include "orvo/rtl/Component.h"

class TDataSet;

/// Points at a dataset and carries its change notices to data-aware controls.
class TDataSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
public:
    /// A data source owned by AOwner, pointing at no dataset.
    explicit TDataSource(QObject* AOwner = nullptr);

    /// The dataset pointed at (not owned), or null.
    TDataSet* DataSet() const { return FDataSet; }
    /// Points at Value, registering for its removal notice, and tells the controls.
    void SetDataSet(TDataSet* Value);

    /// Forgets the dataset when it goes.
    void Notification(QObject* AComponent, TOperation Operation) override;

Q_SIGNALS:
    /// The current row of the dataset moved or its values changed.
    void DataChange();
    /// The dataset was opened or closed, or its row state changed.
    void StateChange();

private:
    TDataSet* FDataSet = nullptr;
};
