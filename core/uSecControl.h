#pragma once

/// @file
/// The security manager: logins, the logged-in user's permissions and the form policies attached to it.

#include "orvo/core/uAuditBindary.h"
#include "orvo/core/uBindary.h"

#include "orvo/rtl/AsciiCase.h"
#include "orvo/rtl/Component.h"
#include "orvo/rtl/StringList.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_set>

/// Told of a refused login with the user name and the password typed (never log the password).
using TzorFailedLoginDetailEvent =
    std::function<void(QObject* Sender, const QString& UserName, const QString& Password)>;
/// Told of the right password of a disabled user.
using TzorDisabledLoginEvent = std::function<void(QObject* Sender, const QString& UserName)>;
/// Something failed that must not fail what was being done (a login's accounting, the upgrade of
/// its stored password): Text says what and why, for the application's log.
using TzorWarningEvent = std::function<void(QObject* Sender, const QString& Text)>;

class TzorFormPolicy;

/// What CheckUser finds of a user.
struct TzorUserCheck {
    bool Exists = false;     ///< the user's row is found as Login finds it
    bool Enabled = false;    ///< and enabled as Login decides
    QStringList Permissions; ///< as a login would now compute them; empty unless both hold
    /// TzorUserBindary::PasswordStamp of the stored password; empty unless the row exists
    QByteArray PasswordStamp;
};

/// How a login ended: logged in; refused (an unknown user name or a wrong password); or a right
/// password of a disabled user.
enum TzorLoginResult { lrLoggedIn, lrRefused, lrDisabled };

/// The component at the centre: logs users in against the user table, records each login, holds the
/// logged-in user's permissions and the form policies attached to it.
class TzorSecurityManager : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(TzorUserBindary* UserBindary READ UserBindary WRITE SetUserBindary)
    Q_PROPERTY(TzorGroupBindary* GroupBindary READ GroupBindary WRITE SetGroupBindary)
    Q_PROPERTY(TzorPermissionBindary* PermissionBindary READ PermissionBindary WRITE SetPermissionBindary)
    Q_PROPERTY(TzorAuditBindary* AuditBindary READ AuditBindary WRITE SetAuditBindary)
    Q_PROPERTY(QString Version READ GetVersion WRITE SetVersion)
    Q_PROPERTY(TzorEncryptEvent OnEncrypt READ GetOnEncrypt WRITE SetOnEncrypt STORED false)
    Q_PROPERTY(TNotifyEvent OnBeforeLogin READ OnBeforeLogin WRITE SetOnBeforeLogin STORED false)
    Q_PROPERTY(TNotifyEvent OnFailedLogin READ OnFailedLogin WRITE SetOnFailedLogin STORED false)
    Q_PROPERTY(TzorFailedLoginDetailEvent OnFailedLoginDetail READ OnFailedLoginDetail WRITE
                   SetOnFailedLoginDetail STORED false)
    Q_PROPERTY(TNotifyEvent OnSuccessfulLogin READ OnSuccessfulLogin WRITE SetOnSuccessfulLogin STORED false)
    Q_PROPERTY(
        TzorDisabledLoginEvent OnDisabledLogin READ OnDisabledLogin WRITE SetOnDisabledLogin STORED false)
    Q_PROPERTY(TzorWarningEvent OnWarning READ OnWarning WRITE SetOnWarning STORED false)
public:
    /// The suite's version, which the Version property always reads.
    static constexpr auto VersionText = "2.4.2.2";

    /// A manager owned by AOwner (its form or data module), with its three bindaries and nobody logged in.
    explicit TzorSecurityManager(QObject* AOwner = nullptr);
    ~TzorSecurityManager() override;

    /// True when the user is now logged in; see the login rules on the user bindary.
    bool Login(const QString& Username, const QString& Password);
    /// Login, with the same checks, events and effects, telling also why a login failed: a caller
    /// that must tell a disabled user from a wrong password needs no event for it.
    TzorLoginResult LoginResult(const QString& Username, const QString& Password);
    /// Ends the login: empties the permission list and applies every attached form policy, so the forms are
    /// secured again.
    void Logout();
    /// Stores a new password for the logged-in user.
    void ModifyPassword(const QString& NewPassword);

    /// Whether a user is logged in.
    bool LoggedIn() const { return FLoggedIn; }
    /// The user name of the login as typed; empty while nobody is logged in.
    QString CurrentUser() const { return FCurrentUser; }
    /// The logged-in user's permissions in the order found; empty while nobody is logged in.
    const TStringList* CurrentPermissions() const { return FCurrentPermissions; }
    /// The attached form policies, in order of attachment.
    const QList<QPointer<QObject>>& Policies() const { return FPolicies; }

    /// A setting streamed with the manager; the manager works the same either way.
    bool Active() const { return FActive; }
    /// Sets Active.
    void SetActive(bool Value) { FActive = Value; }
    /// The user bindary, owned by the manager.
    TzorUserBindary* UserBindary() const { return FUserBindary; }
    /// Copies the settings of Value into the owned user bindary (the object stays).
    void SetUserBindary(TzorUserBindary* Value);
    /// The group bindary, owned by the manager.
    TzorGroupBindary* GroupBindary() const { return FGroupBindary; }
    /// Copies the settings of Value into the owned group bindary (the object stays).
    void SetGroupBindary(TzorGroupBindary* Value);
    /// The permission catalogue's bindary, owned by the manager.
    TzorPermissionBindary* PermissionBindary() const { return FPermissionBindary; }
    /// Copies the settings of Value into the owned catalogue bindary (the object stays).
    void SetPermissionBindary(TzorPermissionBindary* Value);
    /// The optional audit table, owned by the manager: without a data source nothing is recorded.
    TzorAuditBindary* AuditBindary() const { return FAuditBindary; }
    /// Copies the settings of Value into the owned audit bindary (the object stays).
    void SetAuditBindary(TzorAuditBindary* Value);

    /// Ignores Value: the version is the suite's.
    virtual void SetVersion(const QString& Value);
    /// VersionText.
    virtual QString GetVersion() const;
    /// The user bindary's OnEncrypt.
    TzorEncryptEvent GetOnEncrypt() const;
    /// Sets the user bindary's OnEncrypt.
    void SetOnEncrypt(const TzorEncryptEvent& Value);

    /// Raised when a login begins.
    TNotifyEvent OnBeforeLogin() const { return FOnBeforeLogin; }
    /// Sets OnBeforeLogin.
    void SetOnBeforeLogin(const TNotifyEvent& Value) { FOnBeforeLogin = Value; }
    /// Raised after a successful login, once the form policies are applied.
    TNotifyEvent OnSuccessfulLogin() const { return FOnSuccessfulLogin; }
    /// Sets OnSuccessfulLogin.
    void SetOnSuccessfulLogin(const TNotifyEvent& Value) { FOnSuccessfulLogin = Value; }
    /// Raised when a login is refused (unknown user or wrong password).
    TNotifyEvent OnFailedLogin() const { return FOnFailedLogin; }
    /// Sets OnFailedLogin.
    void SetOnFailedLogin(const TNotifyEvent& Value) { FOnFailedLogin = Value; }
    /// Raised with the user name and password of a refused login.
    TzorFailedLoginDetailEvent OnFailedLoginDetail() const { return FOnFailedLoginDetail; }
    /// Sets OnFailedLoginDetail.
    void SetOnFailedLoginDetail(const TzorFailedLoginDetailEvent& Value) { FOnFailedLoginDetail = Value; }
    /// Raised when the right password of a disabled user is given.
    TzorDisabledLoginEvent OnDisabledLogin() const { return FOnDisabledLogin; }
    /// Sets OnDisabledLogin.
    void SetOnDisabledLogin(const TzorDisabledLoginEvent& Value) { FOnDisabledLogin = Value; }
    /// Told of failures the manager swallows (a login that could not be recorded).
    TzorWarningEvent OnWarning() const { return FOnWarning; }
    /// Sets OnWarning.
    void SetOnWarning(const TzorWarningEvent& Value) { FOnWarning = Value; }

    /// Raises OnWarning; the bindaries call it for the failures they must not pass on.
    virtual void TriggerWarningEvent(const QString& Text);

    /// Refills the permission list for CurrentUser: the direct grants in table order, then the
    /// grants of each of the user's groups, groups in group-table order. Each of the four tables
    /// must have a dataset, be open and hold its configured columns, whoever the user and whatever
    /// the rows: otherwise EDatabaseError, the list holding what was found before. Pending edits of
    /// the four tables are posted first. On SQL tables of one connection the tables are read with one
    /// statement, whatever the number of the user's groups and grants. Afterwards the
    /// cursors stand where the plain nested scans leave them: the user-permission and group tables
    /// past their end; when a membership of an existing group was found, the membership table on
    /// the one found for the last such group and the group-permission table past its end; when
    /// none was, both where they were.
    virtual void GetPermissions();
    /// Whether the logged-in user holds Permission (letter case ignored); answered from an index.
    virtual bool HasPermission(const QString& Permission) const;
    /// The list a login of UserName would compute, without a password check and without recording
    /// anything; the manager's own login state and permission list stay as they were.
    QStringList ResolvePermissions(const QString& UserName);
    /// The check a logged-in session makes at each request: UserName's row and permissions read again
    /// from the five tables, in one statement when they are SQL tables of one connection (one round
    /// trip on PostgreSQL), one look-up after another otherwise. Moves no cursor, posts no pending
    /// edit, records nothing, and leaves the manager's login state and permission list alone; the
    /// user table is opened for the check when it is closed (its schema is then read first). The user
    /// table must hold the enabled column, the four permission tables must be open and hold their
    /// columns (EDatabaseError otherwise, as for GetPermissions).
    virtual TzorUserCheck CheckUser(const QString& UserName);
    /// CheckUser for the logged-in user, applied: false, and logged out, when the user's row is gone
    /// or no longer enabled, or its stored password is no longer the one this login saw (changed
    /// elsewhere: another session, another process; PasswordChanged then tells so); true, with the
    /// permission list replaced by the fresh one, otherwise. False without a login. Errors of the
    /// tables reach the caller, the login unchanged.
    bool RefreshLogin(bool* PasswordChanged = nullptr);
    /// Shows the attached form policies as UserName would see them: fills the permission list as a
    /// login would and applies the policies, with no password check and nothing recorded. LoggedIn
    /// and CurrentUser stay as they were; the next Login or Logout ends the preview.
    void PreviewAs(const QString& UserName);
    /// Writes a login event ("login-success", "login-refused", "login-disabled", "login-throttled")
    /// into the audit table when one is configured and LogLogins is set. Login records its own
    /// outcomes; a program that refuses a login before it reaches Login (a throttle) calls this.
    void RecordLogin(const QString& UserName, const QString& Outcome);
    /// Attaches the form policy Sender (not owned): it is applied after each login and logout.
    virtual void Attach(QObject* Sender);
    /// Detaches the form policy Sender.
    virtual void Detach(QObject* Sender);

    /// Passes removal notices to the bindaries (a data source going) and detaches a form policy that goes.
    void Notification(QObject* AComponent, TOperation Operation) override;

protected:
    /// For subclasses whose GetPermissions adds permissions from elsewhere: the list and the index
    /// behind HasPermission change together. AddPermission adds Permission unless the list holds it
    /// already (letter case ignored; the first form found stays) and tells whether it did.
    bool AddPermission(const QString& Permission);
    /// Empties the permission list and its index.
    void ClearPermissions();

    /// Raises OnBeforeLogin.
    virtual void TriggerBeforeLoginEvent();
    /// Raises OnSuccessfulLogin.
    virtual void TriggerSuccessfulLoginEvent();
    /// Raises OnFailedLogin and OnFailedLoginDetail.
    virtual void TriggerFailedLoginEvent(const QString& UserName, const QString& Password);
    /// Raises OnDisabledLogin.
    virtual void TriggerDisabledLoginEvent(const QString& UserName);

private:
    /// Every attached form policy's Apply, in list order.
    void ApplyFormPolicies();
    /// An attached entry as a form policy; EInvalidCast for any other component.
    static TzorFormPolicy* AsFormPolicy(QObject* Entry);
    struct TGrantTables;
    void AddDirectGrants();

    /// A keyed hash of the stored password as this login saw it or last wrote it: a change made
    /// elsewhere ends the login at the next RefreshLogin. Never the stored value itself.
    QByteArray FPasswordStamp;
    TStringList* FCurrentPermissions;
    std::unordered_set<QString, TAsciiFoldedHash, TAsciiFoldedEqual> FPermissionIndex;
    QString FCurrentUser;
    QList<QPointer<QObject>> FPolicies;
    TzorUserBindary* FUserBindary;
    TzorGroupBindary* FGroupBindary;
    TzorPermissionBindary* FPermissionBindary;
    TzorAuditBindary* FAuditBindary;
    bool FLoggedIn = false;
    bool FLoginDisabled = false; ///< the last Login met the right password of a disabled user
    bool FActive = true;
    TNotifyEvent FOnBeforeLogin;
    TNotifyEvent FOnSuccessfulLogin;
    TNotifyEvent FOnFailedLogin;
    TzorFailedLoginDetailEvent FOnFailedLoginDetail;
    TzorDisabledLoginEvent FOnDisabledLogin;
    TzorWarningEvent FOnWarning;
};
