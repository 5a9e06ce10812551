#pragma once

/// @file
/// The desktop editor of one group.

#include "orvo/core/uSecurityRules.h"

#include "orvo/db/DataSource.h"
#include "orvo/vcl/Buttons.h"
#include "orvo/vcl/DBCtrls.h"
#include "orvo/vcl/Forms.h"

#include <QLabel>
#include <QPointer>

#include <functional>

class TzorSecurityManager;

/// The modal editor of one group row, on the dataset the caller gives dsGroups: Enter presses OK,
/// Escape Cancel; the caller posts or cancels the row. OK closes only on a group name that may be
/// stored.
class TfrmEditGroup : public TForm {
    Q_OBJECT
public:
    /// The editor with its controls, owned by Parent (usually none: the code that opens it frees it).
    explicit TfrmEditGroup(QWidget* Parent = nullptr);

    /// @name The form's components
    /// @{

    /// The named components of the form: each member has the object name it is named after and is owned by
    /// the form.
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
    /// Stores the row when OK is pressed and the entries pass their checks, before the editor
    /// closes (set by the dialog; see RunEditorSave). Unset, the caller stores it afterwards.
    std::function<void()> OnSave;
    TDataSource* dsGroups;
    /// @}

    /// Whether another row of the group table holds the name already; set by the caller that opens
    /// the editor. Unset, only the form of the name is checked.
    std::function<bool(const QString& Name)> NameTaken;
    /// The manager whose tables the row belongs to; set by the caller. With it the name rule reads
    /// the columns' length, and a new group's name is checked for grants and memberships left under
    /// it (the administrator may clear them, keep them, or go back).
    QPointer<TzorSecurityManager> SecurityManager;

    /// Closing with mrOk first checks the group name: the core's name rule (see NameRefusal), not
    /// taken, and the rows left under a new group's name; otherwise says why and stays open.
    void done(int Result) override;

protected:
    /// Says why when Name may not be stored, and asks about the rows left under a new group's name.
    bool NameAccepted(const QString& Name);

    /// Puts the focus on the group name.
    void showEvent(QShowEvent* Event) override;
};

/// Both editors, for a row being added: when grant or membership rows name Name already, asks
/// whether to clear them first (Yes: cleared at once), keep them for the new user or group (No), or
/// go back to the editor (Cancel: false).
bool AcceptLeftovers(TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name);

/// Both editors' OK, once the entries pass their checks: runs Save (when set), which stores the row
/// while the editor is up. A locked database (another program holds its write lock) changed
/// nothing: one message says so, the details go to the log, and false keeps the editor open with
/// its entries, so that OK can be pressed again. Any other failure reaches the caller.
bool RunEditorSave(const std::function<void()>& Save);
