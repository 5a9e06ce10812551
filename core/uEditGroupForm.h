#pragma once

#include "db/DataSource.h"
#include "vcl/Buttons.h"
#include "vcl/DBCtrls.h"
#include "vcl/Forms.h"

#include <QLabel>

// The modal editor of one group row, on the dataset the caller gives dsGroups: Enter presses OK,
// Escape Cancel. It has no code of its own; the caller posts or cancels the row.
class TfrmEditGroup : public TForm {
    Q_OBJECT
public:
    explicit TfrmEditGroup(QWidget* Parent = nullptr);

    QLabel* imgBanner;
    QLabel* lblGroupName;
    TDBEdit* txtGroupName;
    QLabel* lblGroupDescription;
    TDBEdit* txtGroupDescription;
    TButton* btnOK;
    TButton* btnCancel;
    TDataSource* dsGroups;

protected:
    void showEvent(QShowEvent* Event) override;
};
