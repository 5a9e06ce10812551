#pragma once

#include "orvo/db/DataSource.h"
#include "orvo/vcl/Buttons.h"
#include "orvo/vcl/DBCtrls.h"
#include "orvo/vcl/Forms.h"

#include <QLabel>

#include <functional>

// The modal editor of one group row, on the dataset the caller gives dsGroups: Enter presses OK,
// Escape Cancel; the caller posts or cancels the row. OK closes only on a group name that may be
// stored.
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

    // Whether another row of the group table holds the name already; set by the caller that opens
    // the editor. Unset, only the form of the name is checked.
    std::function<bool(const QString& Name)> NameTaken;

    // Closing with mrOk first checks the group name: not empty or blanks only, no control
    // character, not taken; otherwise says why and stays open.
    void done(int Result) override;

protected:
    void showEvent(QShowEvent* Event) override;
};
