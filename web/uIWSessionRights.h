#pragma once

/// @file
/// The check at the start of a logged-in session's request.

#include <QString>

class TzorSecurityManager;

/// What the check at the start of a logged-in session's request found.
enum class TzorLoginState {
    NotLoggedIn,     ///< nobody was logged in: nothing to check
    Valid,           ///< the user's row exists and is enabled; the grants were read again
    Ended,           ///< the row has gone or is disabled: the login was ended
    PasswordChanged, ///< the stored password is not the one this login saw: the login was ended
};

/// Checks, at the start of a request, that the logged-in user of Manager may still be: the row is
/// looked up as the login looks it up, the enabled column read by the login's rule, the stored
/// password compared with what the login saw of it (a keyed hash; a change made by another session
/// or another process ends this login, one made by this login does not), and the permissions read
/// again (so a grant withdrawn elsewhere, in another process too, takes effect now). A row that has
/// gone, is disabled or holds another password ends the login. The data layer's errors reach the
/// caller, the login still in force: the caller decides (a page would end it, so nothing stays
/// lifted while the database cannot say). The check reads past the datasets' cursors, so a row
/// being edited or inserted (a page in the middle of an operation) keeps its edit.
TzorLoginState zorCheckLogin(TzorSecurityManager* Manager);

/// For a page's command that needs Permission (the form-policy designer's "OK", say): the check of
/// zorCheckLogin made now, then whether the user holds Permission. False when nobody is logged in,
/// when the check ended the login, when the permission is not held, and when the database cannot
/// say (nothing runs that the tables cannot vouch for). An empty Permission asks for a login only.
bool zorStillHolds(TzorSecurityManager* Manager, const QString& Permission);
