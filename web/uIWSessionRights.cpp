#include "uIWSessionRights.h"

#include "uBindary.h"
#include "uSecControl.h"

#include "db/DataSet.h"

TzorLoginState zorCheckLogin(TzorSecurityManager* Manager) {
    if (!Manager || !Manager->LoggedIn()) return TzorLoginState::NotLoggedIn;
    TzorUserBindary* U = Manager->UserBindary();
    const QString User = Manager->CurrentUser();
    // Locate takes a broken table for a missing row; the look-up is checked first, so that an
    // outage is an error and not the end of every login.
    U->CheckLookup(User);
    TDataSet* Users = U->RequireDataSet();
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
    Manager->GetPermissions();
    return TzorLoginState::Valid;
}
