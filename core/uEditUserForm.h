#pragma once

/// @file
/// The desktop editor of one user.

#include "orvo/core/uSecurityRules.h"

#include "orvo/db/DataSource.h"
#include "orvo/vcl/Buttons.h"
#include "orvo/vcl/DBCtrls.h"
#include "orvo/vcl/Forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <functional>

class TzorSecurityManager;

/// The modal editor of one user row: its data-aware controls edit the current row of the dataset
/// that the caller gives dsUsers; the caller appends or edits the row first and posts or cancels it
/// after. OK closes only when the two password boxes hold the same text and the user name is one
/// that may be stored. The Enabled box shows whether the login lets the user in.
class TfrmEditUser : public TForm {
    Q_OBJECT
public:
    /// The editor with its controls, owned by Parent (usually none: the code that opens it frees it).
    explicit TfrmEditUser(QWidget* Parent = nullptr);

    /// Closes with mrOk when the password and its verification are equal (letter case included),
    /// the user name may be stored (the core's name rule, see NameRefusal) and is not held by
    /// another user (NameTaken), a typed password (any for a new user) passes the user bindary's
    /// password rule, and the administrator has decided about rows left under a new user's name.
    /// Otherwise says why and stays open.
    void btnOKClick(QObject* Sender);

    /// Whether another row of the user table holds the name already; set by the caller that opens
    /// the editor. Unset, only the form of the name is checked.
    std::function<bool(const QString& Name)> NameTaken;
    /// The manager whose user table the row belongs to; set by the caller. Unset, only the form of
    /// the name is checked.
    QPointer<TzorSecurityManager> SecurityManager;

    /// @name The form's components
    /// @{

    /// The named components of the form: each member has the object name it is named after and is owned by
    /// the form.
    QLabel* imgBanner;
    QLabel* lblUsername;
    TDBEdit* txtUsername;
    QLabel* lblFullName;
    TDBEdit* txtFullName;
    QLabel* lblPassword;
    TDBEdit* txtPassword;
    QLabel* lblPasswordVerify;
    QLineEdit* txtPasswordVerify;
    QLabel* lblAccessCount;
    TDBText* labAccessCount;
    TDBCheckBox* cbEnabled;
    QLabel* lblCreatedDate;
    TDBText* labCreatedDate;
    QLabel* lblLastAccess;
    TDBText* labLastAccess;
    TButton* btnOK;
    TButton* btnCancel;
    // "History...": shown only when OnHistory is set (by the dialog, for an existing row with an
    // audit table), which opens the history of what is edited.
    TButton* btnHistory;
    std::function<void()> OnHistory;
    /// Stores the row when OK is pressed and the entries pass their checks, before the editor
    /// closes (set by the dialog; see RunEditorSave). Unset, the caller stores it afterwards.
    std::function<void()> OnSave;
    TDataSource* dsUsers;
    /// @}

protected:
    /// Shows the Enabled box as the login reads the row.
    void showEvent(QShowEvent* Event) override;

private:
    void ShowEnabled();

    TFieldDataLink* FEnabledLink;
};
