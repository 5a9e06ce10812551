#include "uIWSessionRights.h"

#include "uSecControl.h"

TzorLoginState zorCheckLogin(TzorSecurityManager* Manager) {
    if (!Manager || !Manager->LoggedIn()) return TzorLoginState::NotLoggedIn;
    // The user's row and grants in one statement on SQL tables (one round trip on PostgreSQL); it
    // moves no cursor and posts no pending edit, so a page in the middle of an edit keeps it.
    return Manager->RefreshLogin() ? TzorLoginState::Valid : TzorLoginState::Ended;
}
