#include "uIWSessionRights.h"

#include "uSecControl.h"

#include "rtl/Exception.h"

TzorLoginState zorCheckLogin(TzorSecurityManager* Manager) {
    if (!Manager || !Manager->LoggedIn()) return TzorLoginState::NotLoggedIn;
    // The user's row and grants in one statement on SQL tables (one round trip on PostgreSQL); it
    // moves no cursor and posts no pending edit, so a page in the middle of an edit keeps it.
    bool PasswordChanged = false;
    if (Manager->RefreshLogin(&PasswordChanged)) return TzorLoginState::Valid;
    return PasswordChanged ? TzorLoginState::PasswordChanged : TzorLoginState::Ended;
}

bool zorStillHolds(TzorSecurityManager* Manager, const QString& Permission) {
    try {
        if (zorCheckLogin(Manager) != TzorLoginState::Valid) return false;
    } catch (const Exception&) {
        return false;
    }
    return Permission.isEmpty() || Manager->HasPermission(Permission);
}
