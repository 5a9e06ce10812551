#pragma once

#include "orvo/core/uSecControl.h"

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"
#include "orvo/iw/IWTreeView.h"

#include <QPointer>
#include <QString>
#include <QStringList>

/// The audit table's rows for administrators, newest first: all of them, or the history of one
/// user or group (under every name it had), narrowed by a search box as the administrator types.
/// The list loads only the rows in view. Shown over the page that opened it; Close goes back.
class TIWHistoryForm : public TIWAppForm {
    Q_OBJECT
public:
    /// Subject: "user alice" or "group Staff" for one history; empty for every row.
    TIWHistoryForm(TzorSecurityManager* Manager, const QString& Subject = QString(),
                   QObject* AOwner = nullptr);

    /// The named components of the page: each member has the object name it is named after and is
    /// owned by the page.
    /// @{
    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbSearch;
    TIWEdit* edSearch;
    TIWLabel* lbCount;
    TIWTreeView* tvHistory;
    TIWButton* btClose;
    /// @}

    /// Refills the list from the audit table with the rows that hold the search text.
    void Fill();
    /// "Close": back to the page that opened this one.
    void btCloseClick(QObject* Sender);

private:
    QPointer<TzorSecurityManager> FManager;
    QStringList FSubjects;
};
