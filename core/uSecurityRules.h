#pragma once

/// @file
/// The rules for names of users, groups and permissions, what is left under a name, and new passwords.

#include <QString>
#include <QStringList>

class TDataSet;
class TzorSecurityManager;

// The rules that every path writing the security tables applies alike (the desktop and web
// editors, the designers and the command-line tool): which names may be stored, what is left in
// the tables under a name, and which new passwords are accepted.

// ---------------------------------------------------------------------------------------------
// Names

/// What a name names; a policy's name is a permission's name.
enum TzorNameKind { nkUser, nkGroup, nkPermission };

/// Where no column that a name goes into declares a length, names are held to this many characters.
inline constexpr int DefaultNameLimit = 255;

/// The most characters a text column of DS holds when its SQL table declares a length (VARCHAR(50),
/// CHAR(20)); 0 when it declares none or DS is no SQL table.
int DeclaredTextLength(TDataSet* DS, const QString& Column);

/// The length a name of Kind may have: the shortest that a column it goes into declares, read from
/// the database each time (a table may change under a running application), or DefaultNameLimit.
struct TzorNameLimit {
    int Length = DefaultNameLimit; ///< the most characters a name may have
    QString Column;                ///< "Table.Column" of the declaring column; empty for the default
};
/// The TzorNameLimit of names of Kind under Manager's tables; database errors reach the caller.
TzorNameLimit NameLengthLimit(const TzorSecurityManager* Manager, TzorNameKind Kind);

/// Why Name cannot be stored as a name of Kind, one sentence without a closing full stop; empty
/// when it can. Not empty or blanks only, no line break or other control character, no blank at
/// either end (a login would have to type it, and nothing shows it), and no longer than
/// NameLengthLimit, counted in characters. Nothing is trimmed: the caller shows the reason.
/// Without a manager only the form of the name is checked.
QString NameRefusal(const TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name);

/// "user", "group" or "permission".
QString NameKindWord(TzorNameKind Kind);

// ---------------------------------------------------------------------------------------------
// What is left under a name

/// The grant and membership rows that name a user (or group) as the look-ups read them: a user's
/// grants by the login's rule for user names, memberships and group grants ignoring letter case.
/// A user or group added under that name would hold them at once.
struct TzorLeftovers {
    int Grants = 0;      ///< grant rows
    int Memberships = 0; ///< membership rows
    /// Whether any row is left.
    bool Any() const { return Grants > 0 || Memberships > 0; }
    /// "2 grants and 1 membership".
    QString Text() const;
};

/// The tables must be open; nothing moves but their cursors. Kind is nkUser or nkGroup.
TzorLeftovers LeftoversOf(TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name);
/// Deletes the rows LeftoversOf counts, each table as one step against its other writers.
void ClearLeftovers(TzorSecurityManager* Manager, TzorNameKind Kind, const QString& Name);
/// What an editor says before it adds Name over leftovers; it adds the choices it offers.
QString LeftoversNotice(TzorNameKind Kind, const QString& Name, const TzorLeftovers& Left);

// ---------------------------------------------------------------------------------------------
// New passwords

/// The parts of the password rule; 0 switches a part off (see TzorUserBindary's settings).
struct TzorPasswordRule {
    int MinLength = 8;       ///< the fewest characters
    int MaxLength = 128;     ///< the most characters
    int NameCheckLength = 3; ///< the shortest user name the password may not contain
    int MinScore = 2;        ///< the zxcvbn score to reach
};

/// zxcvbn's score, 0 (guessed at once) to 4 (beyond 10^10 guesses), of Password, with Hints (the
/// user name, the full name) counted as words an attacker tries first.
int PasswordScore(const QString& Password, const QStringList& Hints = {});

/// Why Password cannot be a new password of UserName under Rule, and what would do; empty when it
/// can. Lengths count characters. Hints go to the strength estimate with the user name.
QString PasswordRuleRefusal(const TzorPasswordRule& Rule, const QString& UserName, const QString& Password,
                            const QStringList& Hints = {});
