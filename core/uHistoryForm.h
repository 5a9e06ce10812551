#pragma once

#include "orvo/core/uSecControl.h"

#include "orvo/vcl/Buttons.h"
#include "orvo/vcl/Forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTableView>

class THistoryModel;

/// The audit table's rows, newest first: all of them, or the history of one user or group under
/// every name it had, narrowed by a search box as the administrator types. The table view draws
/// only the rows in sight, so a long history opens as fast as a short one.
class TfrmHistory : public TForm {
    Q_OBJECT
public:
    /// Subject: "user alice" or "group Staff" for one history; empty for every row.
    TfrmHistory(TzorSecurityManager* Manager, const QString& Subject = QString(), QWidget* Parent = nullptr);
    ~TfrmHistory() override;

    /// Refills the rows from the audit table with those that hold the search text.
    void Fill();
    /// The rows shown, each as "time | who | where | action | subject | object | details".
    QStringList RowTexts() const;

    /// The named components of the form: each member has the object name it is named after and is
    /// owned by the form.
    /// @{
    QLabel* lblSearch;
    QLineEdit* edSearch;
    QLabel* lblCount;
    QTableView* tvHistory;
    TButton* btnClose;
    /// @}

private:
    QPointer<TzorSecurityManager> FManager;
    QStringList FSubjects;
    THistoryModel* FModel;
};
