#pragma once

/// @file
/// The web editor page of one group.

#include "orvo/core/uSecAdmin.h"
#include "orvo/web/uIWSecDlgForm.h"

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"
#include "orvo/iw/IWDBControls.h"

#include "orvo/db/DataSource.h"

#include <QPointer>
#include <functional>

/// The page on which an administrator enters or changes one group, on the row that the security
/// page has appended or put into edit state. "OK" posts it and reports the name back, unless the
/// group name may not be stored; "Cancel" cancels it. A new group's name that grant or membership
/// rows name already is said so first: "OK" again keeps them for the group, "Clear and add" clears
/// them first.
class TIWEditGroupForm : public TIWAppForm {
    Q_OBJECT
    Q_PROPERTY(TzorGroupEvent OnChange READ OnChange WRITE SetOnChange STORED false)
public:
    /// The page with its controls, owned by AOwner (usually none: the page releases itself).
    explicit TIWEditGroupForm(QObject* AOwner = nullptr);

    /// @name The form's components
    /// @{

    /// The named components of the page: each member has the object name it is named after and is owned by
    /// the page.
    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbGroupName;
    TIWDBEdit* edGroupName;
    TIWLabel* lbGroupDescription;
    TIWDBEdit* edGroupDescription;
    TIWButton* cbOK;
    TIWButton* btCancel;
    /// @}
    TIWButton* btClearLeftovers; ///< shown while rows are left under the typed name
    /// The audit table's history of the group, for an existing group; hidden unless the security
    /// page shows it.
    TIWButton* btHistory;
    TDataSource* dsGroups; ///< the data source whose current row the page edits; set by the security page

    /// Set by the security page: the row as stored when the edit began (empty for a new group), so
    /// that a changed name carries the grants and memberships of the old one along (through
    /// SecurityManager; without one the row is posted alone).
    TzorRowImage StoredRow;
    /// What the last OK carried to a new name, for the security page's feedback line.
    TzorCarried Carried;
    /// Whether another row of the group table holds the name already; set by the security page.
    /// Unset, only the form of the name is checked.
    std::function<bool(const QString& Name)> NameTaken;
    /// The manager whose tables the row belongs to; set by the security page. Unset, only the form
    /// of the name is checked and no leftovers are looked for.
    QPointer<TzorSecurityManager> SecurityManager;

    /// Raised after the page posted the group's row.
    TzorGroupEvent OnChange() const { return FOnChange; }
    /// Sets OnChange.
    void SetOnChange(const TzorGroupEvent& Value) { FOnChange = Value; }

    /// @name Event handlers
    /// @{

    /// The handlers of the page's components, named after the component and the event; the page's controls
    /// call them, and so may tests.
    void cbOKClick(QObject* Sender);
    void btCancelClick(QObject* Sender);
    void btClearLeftoversClick(QObject* Sender);
    void btHistoryClick(QObject* Sender);
    /// @}

private:
    void Save(bool Clear);

    TzorGroupEvent FOnChange;
    QString FLeftoversShownFor; ///< the name whose leftovers the administrator has been told of
};
