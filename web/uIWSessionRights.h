#pragma once

class TzorSecurityManager;

// What the check at the start of a logged-in session's request found.
enum class TzorLoginState {
    NotLoggedIn, // nobody was logged in: nothing to check
    Valid,       // the user's row exists and is enabled; the grants were read again
    Ended,       // the row has gone or is disabled: the login was ended
};

// Checks, at the start of a request, that the logged-in user of Manager may still be: the row is
// looked up as the login looks it up, the enabled column read by the login's rule, and the
// permissions read again (so a grant withdrawn elsewhere, in another process too, takes effect
// now). A row that has gone or is disabled ends the login. The data layer's errors reach the
// caller, the login still in force: the caller decides (a page would end it, so nothing stays
// lifted while the database cannot say). The check reads past the datasets' cursors, so a row
// being edited or inserted (a page in the middle of an operation) keeps its edit.
TzorLoginState zorCheckLogin(TzorSecurityManager* Manager);
