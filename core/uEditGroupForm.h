#pragma once

#include "db/DataSource.h"
#include "vcl/Buttons.h"
#include "vcl/DBCtrls.h"
#include "vcl/Forms.h"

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
    // "History...": shown only when OnHistory is set (by the dialog, for an existing row with an
    // audit table), which opens the history of what is edited.
    TButton* btnHistory;
    std::function<void()> OnHistory;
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
