#pragma once

/// @file
/// The web editor page of one user.

#include "orvo/core/uSecAdmin.h"
#include "orvo/web/uIWSecDlgForm.h"

#include "orvo/iw/IWAppForm.h"
#include "orvo/iw/IWControls.h"
#include "orvo/iw/IWDBControls.h"

#include "orvo/db/DataSource.h"

#include <QPointer>

#include <functional>

/// The page on which an administrator enters or changes one user. Its data-aware entries work on
/// the row that the security page has appended or put into edit state; the two password entries
/// start empty and are bound to nothing. "OK" stores a typed password through the user bindary's
/// safe storage, posts the row and reports the name back; "Cancel" cancels the row. A user name
/// that may not be stored (the core's name rule) is refused, so is a typed password (any for a new
/// user) that the user bindary's password rule refuses, and a typed password never turns into an
/// empty one: the browser shows the entries empty again after a refused post, so the password is
/// asked again. A new user's name that grant or membership rows name already is said so first:
/// "OK" again keeps them for the user, "Clear and add" clears them first.
class TIWEditUserForm : public TIWAppForm {
    Q_OBJECT
    Q_PROPERTY(TzorUserEvent OnChange READ OnChange WRITE SetOnChange STORED false)
public:
    /// The page with its controls, owned by AOwner (usually none: the page releases itself).
    explicit TIWEditUserForm(QObject* AOwner = nullptr);

    /// @name The form's components
    /// @{

    /// The named components of the page: each member has the object name it is named after and is owned by
    /// the page.
    TIWRegion* IWRegion2;
    TIWImageFile* IWImageFile1;
    TIWLabel* lbFormPolicy;
    TIWRegion* IWRegion1;
    TIWLabel* lbUserName;
    TIWDBEdit* edUserName;
    TIWLabel* lbFullName;
    TIWDBEdit* edFullName;
    TIWLabel* lbPassword;
    TIWEdit* edPassword;
    TIWLabel* lbVerify;
    TIWEdit* edVerify;
    TIWLabel* IWLabel1;
    TIWDBLabel* lbAccessCount;
    TIWLabel* IWLabel3;
    TIWDBLabel* lbCreatedDate;
    TIWLabel* IWLabel5;
    TIWDBLabel* lbLastAccess;
    TIWDBCheckBox* cbEnabled;
    TIWButton* cbOK;
    TIWButton* btCancel;
    /// @}
    TIWButton* btClearLeftovers; ///< shown while rows are left under the typed name
    /// The audit table's history of the user, for an existing user; hidden unless the security
    /// page shows it.
    TIWButton* btHistory;
    TDataSource* dsUsers; ///< the data source whose current row the page edits; set by the security page

    /// The manager whose tables the row belongs to; set by the security page. Unset, only the form of the
    /// name is checked and no leftovers are looked for.
    QPointer<TzorSecurityManager> SecurityManager;
    /// The user's row as stored when the edit began (empty for a new user), set by the security
    /// page: a changed name carries the grants and memberships of the old one along.
    TzorRowImage StoredRow;
    /// What the last OK carried to a new name, for the security page's feedback line.
    TzorCarried Carried;
    /// Whether another row of the user table holds the name already; set by the security page.
    /// Unset, only the form of the name is checked.
    std::function<bool(const QString& Name)> NameTaken;

    /// Raised after the page posted the user's row.
    TzorUserEvent OnChange() const { return FOnChange; }
    /// Sets OnChange.
    void SetOnChange(const TzorUserEvent& Value) { FOnChange = Value; }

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

    /// The check box shows what the login decides (see cbOKClick's unit).
    void ShowEnabled();

    TzorUserEvent FOnChange;
    /// A typed password was lost with a refused post: a new user's password must be typed again.
    bool FRetypePassword = false;
    QString FLeftoversShownFor; ///< the name whose leftovers the administrator has been told of
};
