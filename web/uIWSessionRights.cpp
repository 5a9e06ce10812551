#include "uIWSessionRights.h"

#include "uBindary.h"
#include "uSecControl.h"

#include "db/DataSet.h"

namespace {

// A row being edited or inserted belongs to a page in the middle of an operation: moving its
// cursor would lose the edit.
bool Editing(TDataSet* DataSet) {
    return DataSet && (DataSet->State() == dsEdit || DataSet->State() == dsInsert);
}

} // namespace

TzorLoginState zorCheckLogin(TzorSecurityManager* Manager) {
    if (!Manager || !Manager->LoggedIn()) return TzorLoginState::NotLoggedIn;
    TzorUserBindary* U = Manager->UserBindary();
    const QString User = Manager->CurrentUser();
    TDataSet* Users = U->RequireDataSet();
    if (!Editing(Users)) {
        // Locate takes a broken table for a missing row; the look-up is checked first, so that an
        // outage is an error and not the end of every login.
        U->CheckLookup(User);
        if (!Users->Active()) Users->Open();
        bool Exists = U->Locate(User);
        if (Exists && U->CaseSensitiveUsername())
            Exists = U->FieldByName(U->GetUserNameField())->AsString() == User;
        bool Enabled = false;
        if (Exists) {
            TField* Field = U->FieldByName(U->EnabledField());
            Enabled = Field->DataType() == ftBoolean ? Field->AsBoolean() : Field->AsInteger() == 1;
        }
        if (!Enabled) {
            Manager->Logout();
            return TzorLoginState::Ended;
        }
    }
    TzorGroupBindary* G = Manager->GroupBindary();
    if (!Editing(U->UserPermissions()->DataSet()) && !Editing(G->DataSet()) &&
        !Editing(G->GroupPermissions()->DataSet()) && !Editing(G->GroupMembershipBindary()->DataSet()))
        Manager->GetPermissions();
    return TzorLoginState::Valid;
}
