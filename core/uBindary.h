#pragma once

/// @file
/// The bindaries: the binding of each security table to the security manager, with its column names.

#include "orvo/core/uSecurityRules.h"
#include "orvo/db/DataSet.h"
#include "orvo/db/DataSource.h"
#include "orvo/rtl/Component.h"
#include "orvo/rtl/Persistent.h"

#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class TzorSecurityManager;
class TzorAuditBindary;

/// The application may replace the built-in password encoding: EncryptedText arrives holding
/// PlainText and leaves holding what is stored and compared.
using TzorEncryptEvent =
    std::function<void(QObject* Sender, const QString& PlainText, QString& EncryptedText)>;

/// Binds one security table, reached through a data source, to the security manager: the names of
/// its columns, look-up of a row by its key, and the password encoding.
class TzorBindary : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(TzorEncryptEvent OnEncrypt READ OnEncrypt WRITE SetOnEncrypt STORED false)
public:
    /// ASecurityManager is the manager that owns the whole bindary tree; Parent is the object that
    /// owns this bindary (the manager itself unless given).
    explicit TzorBindary(QObject* ASecurityManager, QObject* Parent = nullptr);
    ~TzorBindary() override;

    /// The data source of the table (not owned), or null.
    TDataSource* DataSource() const { return FDataSource; }
    /// Binds the table behind Value, registering with the manager for its removal notice.
    void SetDataSource(TDataSource* Value);
    /// The key of the built-in password encoding (Encrypt).
    QString Password() const { return FPassword; }
    /// Sets Password.
    void SetPassword(const QString& Value) { FPassword = Value; }
    /// The application's own password encoding; assigned, it replaces Encrypt and the hashing.
    TzorEncryptEvent OnEncrypt() const { return FOnEncrypt; }
    /// Sets OnEncrypt.
    void SetOnEncrypt(const TzorEncryptEvent& Value) { FOnEncrypt = Value; }
    /// The column that Locate searches.
    QString KeyField() const { return FKeyField; }
    /// Sets KeyField.
    void SetKeyField(const QString& Value) { FKeyField = Value; }
    /// The manager that owns the bindary tree.
    QObject* SecurityManager() const { return FSecurityManager; }

    /// Forgets the data source when it goes (passed down by the manager).
    virtual void Notification(QObject* AComponent, TOperation Operation);
    /// Null without a data source; otherwise the dataset's field, which raises EDatabaseError for a
    /// column the table lacks.
    virtual TField* FieldByName(const QString& FieldName);
    /// Case-insensitive search of the key column; false without a data source or on a database error.
    virtual bool Locate(const QVariant& KeyValues);
    /// The built-in encoding of stored passwords, or the application's own through OnEncrypt.
    virtual QString Encrypt(const QString& S);

    /// The dataset behind the data source, or null.
    TDataSet* DataSet() const;
    /// The dataset behind the data source; EDatabaseError naming this bindary when there is none.
    TDataSet* RequireDataSet() const;

    /// Appends a row unless Locate(KeyValues) finds one, with no other writer's row landing in
    /// between (TDataSet::RunExclusive): Fill writes the new row's columns. False, writing nothing,
    /// when a row exists. An error of Fill or of the post cancels the new row and reaches the
    /// caller. For the rows that no bindary operation adds: users and groups.
    bool AppendIfMissing(const QVariant& KeyValues, const std::function<void(TDataSet* DS)>& Fill);
    /// Deletes every row that Locate(KeyValues) finds, so that none is left behind a success;
    /// false when there is none.
    bool DeleteAll(const QVariant& KeyValues);

protected:
    /// The owner given at construction as the security manager; EInvalidCast for any other class.
    TzorSecurityManager* Manager() const;
    /// Runs Work as one step against the other writers of this bindary's table; without a dataset
    /// it just runs Work, whose own calls then report that.
    void Exclusive(const std::function<void()>& Work) const;
    /// Deletes the current row, then each row that Found makes current, until Found finds none.
    void DeleteCurrentAndFound(const std::function<bool()>& Found);
    /// The manager's audit table when this change is to write its row there: one is configured and
    /// no enclosing step writes the row for it. Checked before the change (EDatabaseError when it
    /// cannot take a row), so a change whose row cannot be written is refused untouched.
    TzorAuditBindary* Recorder() const;
    /// How the audit rows name what this table's rows are ("user", "group"); empty for a table
    /// whose rows are not users or groups.
    virtual QString AuditKind() const { return {}; }

    /// @name The values behind the properties
    /// @{

    /// The values of DataSource, KeyField, Password, SecurityManager and OnEncrypt.
    TDataSource* FDataSource = nullptr;
    QString FKeyField;
    QString FPassword;
    QObject* FSecurityManager;
    TzorEncryptEvent FOnEncrypt;
    /// @}
};

/// Base of the tables whose rows each name one permission: test, add and remove by name.
class TzorAccessBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(QString PermissionField READ GetPermissionField WRITE SetPermissionField)
public:
    /// A grant table of the manager ASecurityManager, owned by Parent.
    explicit TzorAccessBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    /// The column naming the permission (default "Permission").
    QString GetPermissionField() const { return FKeyField; }
    /// Sets PermissionField.
    void SetPermissionField(const QString& Value) { FKeyField = Value; }

    /// Whether a row names Permission (letter case ignored); false on a database error.
    virtual bool HasAccess(const QString& Permission);
    /// Adds a row naming Permission unless one exists; false when it does.
    virtual bool AddAccess(const QString& Permission);
    /// Deletes the row that HasAccess finds and every other row of the same grant: in a holder's
    /// table the rows of that permission for the found row's holder, in the catalogue every row
    /// that HasAccess finds.
    virtual bool RemoveAccess(const QString& Permission);

protected:
    /// The column naming the holder of a grant; empty for the catalogue.
    virtual QString HolderField() const { return {}; }
    /// The grant tables of holders (users, groups): one (permission, holder) row per grant, the
    /// holder in the column HolderField. The search ignores letter case; a database error is "no".
    bool HasHolderAccess(const QString& HolderField, const QString& Holder, const QString& Permission);
    /// Adds the (permission, holder) row unless one exists; false when it does.
    bool AddHolderAccess(const QString& HolderField, const QString& Holder, const QString& Permission);
    /// Deletes every (permission, holder) row of the grant; false when there is none.
    bool RemoveHolderAccess(const QString& HolderField, const QString& Holder, const QString& Permission);
    /// Appends the grant row and posts it.
    void AppendGrant(const QString& HolderField, const QString& Holder, const QString& Permission);
};

/// The permission catalogue, which can also hold the form policies of the application's forms.
class TzorPermissionBindary : public TzorAccessBindary {
    Q_OBJECT
    Q_PROPERTY(QString ActionField READ ActionField WRITE SetActionField)
    Q_PROPERTY(QString ItemField READ ItemField WRITE SetItemField)
    Q_PROPERTY(QString FormNameField READ FormNameField WRITE SetFormNameField)
    Q_PROPERTY(TzorPermissionStorage Storage READ Storage WRITE SetStorage)
public:
    /// Where the form policies are kept: with their forms (psForm) or as rows of the catalogue (psTable).
    enum TzorPermissionStorage { psForm, psTable };
    Q_ENUM(TzorPermissionStorage)

    /// The catalogue of the manager ASecurityManager, owned by Parent.
    explicit TzorPermissionBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    /// The column holding a stored policy's items, joined by "," (no default).
    QString ItemField() const { return FItemField; }
    /// Sets ItemField.
    void SetItemField(const QString& Value) { FItemField = Value; }
    /// The column holding a stored policy's action ordinal (no default).
    QString ActionField() const { return FActionField; }
    /// Sets ActionField.
    void SetActionField(const QString& Value) { FActionField = Value; }
    /// Where the form policies are kept.
    TzorPermissionStorage Storage() const { return FStorage; }
    /// Sets Storage.
    void SetStorage(TzorPermissionStorage Value) { FStorage = Value; }
    /// The form whose policies the catalogue reads and writes.
    QString FormName() const { return FFormName; }
    /// Sets FormName.
    void SetFormName(const QString& Value) { FFormName = Value; }
    /// The column holding a stored policy's form name (no default).
    QString FormNameField() const { return FFormNameField; }
    /// Sets FormNameField.
    void SetFormNameField(const QString& Value) { FFormNameField = Value; }

    /// Whether the catalogue has a row of Permission (under table storage, of FormName too).
    bool HasAccess(const QString& Permission) override;
    /// Adds the catalogue row of Permission (with a policy's items, form name and action under table
    /// storage); an existing row is updated instead.
    virtual bool AddPermission(const QString& Permission, const QString& Items, const QString& FormName,
                               int Action);
    /// Rewrites the row of Permission for FormName; false when there is none.
    virtual bool UpdatePermission(const QString& Permission, const QString& Items, const QString& FormName,
                                  int Action);

private:
    void WritePermission(const QString& Permission, const QString& Items, const QString& FormName,
                         int Action);
    // The current row's items and action, as the audit rows record a policy.
    QString PolicyText();

    QString FItemField;
    QString FActionField;
    TzorPermissionStorage FStorage = psForm;
    QString FFormName;
    QString FFormNameField;
};
/// TzorPermissionBindary::TzorPermissionStorage at namespace level, as the system names it.
using TzorPermissionStorage = TzorPermissionBindary::TzorPermissionStorage;
inline constexpr TzorPermissionStorage psForm =
    TzorPermissionBindary::psForm; ///< policies kept with their forms
inline constexpr TzorPermissionStorage psTable =
    TzorPermissionBindary::psTable; ///< policies kept in the catalogue

/// Permissions granted to single users.
class TzorUserAccessBindary : public TzorAccessBindary {
    Q_OBJECT
    Q_PROPERTY(QString UserNameField READ UserNameField WRITE SetUserNameField)
public:
    /// The user-permission table of the manager ASecurityManager, owned by Parent.
    explicit TzorUserAccessBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    /// The column naming the user (default "UserName").
    QString UserNameField() const { return FUserNameField; }
    /// Sets UserNameField.
    void SetUserNameField(const QString& Value) { FUserNameField = Value; }

    /// Grants Permission to UserName unless the grant exists; false when it does.
    virtual bool AddUserAccess(const QString& UserName, const QString& Permission);
    /// Withdraws every row of the grant; false when there is none.
    virtual bool RemoveUserAccess(const QString& UserName, const QString& Permission);
    /// Whether UserName holds Permission directly (letter case ignored).
    virtual bool HasUserAccess(const QString& UserName, const QString& Permission);
    /// Grants the permission to the user of the user table's current row.
    bool AddAccess(const QString& Permission) override;

protected:
    QString HolderField() const override { return FUserNameField; }
    /// "user": the kind of the rows, as the audit table names it.
    QString AuditKind() const override { return QStringLiteral("user"); }

private:
    QString FUserNameField;
};

/// Permissions granted to groups. The group column's default name is that of the user-permission
/// table ("UserName"), so both grant tables can share one layout.
class TzorGroupAccessBindary : public TzorAccessBindary {
    Q_OBJECT
    Q_PROPERTY(QString GroupNameField READ GroupNameField WRITE SetGroupNameField)
public:
    /// The group-permission table of the manager ASecurityManager, owned by Parent.
    explicit TzorGroupAccessBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    /// The column naming the group (default "UserName").
    QString GroupNameField() const { return FGroupNameField; }
    /// Sets GroupNameField.
    void SetGroupNameField(const QString& Value) { FGroupNameField = Value; }

    /// Grants Permission to Group unless the grant exists; false when it does.
    virtual bool AddGroupAccess(const QString& Group, const QString& Permission);
    /// Withdraws every row of the grant; false when there is none.
    virtual bool RemoveGroupAccess(const QString& Group, const QString& Permission);
    /// Whether Group holds Permission directly (letter case ignored).
    virtual bool HasGroupAccess(const QString& Group, const QString& Permission);
    /// Grants the permission to the group of the group table's current row.
    bool AddAccess(const QString& Permission) override;

protected:
    QString HolderField() const override { return FGroupNameField; }
    /// "group": the kind of the rows, as the audit table names it.
    QString AuditKind() const override { return QStringLiteral("group"); }

private:
    QString FGroupNameField;
};

/// The membership table: one row per (user, group) pair.
class TzorGroupMembershipBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(QString GroupNameField READ GetGroupNameField WRITE SetGroupNameField)
    Q_PROPERTY(QString UserNameField READ UserNameField WRITE SetUserNameField)
public:
    /// The membership table of the manager ASecurityManager, owned by Parent.
    explicit TzorGroupMembershipBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    /// The column naming the group (default "GroupName").
    QString GetGroupNameField() const { return FKeyField; }
    /// Sets GroupNameField.
    void SetGroupNameField(const QString& Value) { FKeyField = Value; }
    /// The column naming the user (default "UserName").
    QString UserNameField() const { return FUserNameField; }
    /// Sets UserNameField.
    void SetUserNameField(const QString& Value) { FUserNameField = Value; }

    /// KeyValues: (user name, group name). Database errors reach the caller.
    bool Locate(const QVariant& KeyValues) override;
    /// Makes Username a member of GroupName unless it is one; false when it is.
    virtual bool AddUserToGroup(const QString& Username, const QString& GroupName);
    /// Ends the membership, deleting every row of it; false when there is none.
    virtual bool RemoveUserFromGroup(const QString& Username, const QString& GroupName);

private:
    QString FUserNameField;
};

/// The user table: login name, full name, stored password, enabled flag and login accounting.
///
/// Stored passwords: new passwords are stored as Argon2id strings; a typed password is verified
/// against either an Argon2id string or a value in the built-in encoding, which a successful login
/// replaces by the Argon2id form. An assigned OnEncrypt decides alone, exactly as the encoding does.
class TzorUserBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(bool CaseSensitiveUsername READ CaseSensitiveUsername WRITE SetCaseSensitiveUsername)
    Q_PROPERTY(bool CaseSensitivePassword READ CaseSensitivePassword WRITE SetCaseSensitivePassword)
    Q_PROPERTY(QString UserNameField READ GetUserNameField WRITE SetUserNameField)
    Q_PROPERTY(QString FullNameField READ FullNameField WRITE SetFullNameField)
    Q_PROPERTY(QString PasswordField READ PasswordField WRITE SetPasswordField)
    Q_PROPERTY(QString AccessCountField READ AccessCountField WRITE SetAccessCountField)
    Q_PROPERTY(QString CreatedDateField READ CreatedDateField WRITE SetCreatedDateField)
    Q_PROPERTY(QString CreatedTimeField READ CreatedTimeField WRITE SetCreatedTimeField)
    Q_PROPERTY(QString EnabledField READ EnabledField WRITE SetEnabledField)
    Q_PROPERTY(QString LastAccessField READ LastAccessField WRITE SetLastAccessField)
    Q_PROPERTY(QString LastAccessTimeField READ LastAccessTimeField WRITE SetLastAccessTimeField)
    Q_PROPERTY(TzorUserAccessBindary* UserPermissions READ UserPermissions WRITE SetUserPermissions)
    Q_PROPERTY(TzorPasswordFormat PasswordFormat READ PasswordFormat WRITE SetPasswordFormat)
    Q_PROPERTY(int HashOpsLimit READ HashOpsLimit WRITE SetHashOpsLimit)
    Q_PROPERTY(int HashMemLimitKiB READ HashMemLimitKiB WRITE SetHashMemLimitKiB)
    Q_PROPERTY(int HashCostCeiling READ HashCostCeiling WRITE SetHashCostCeiling)
    /// The password rule for new passwords (see NewPasswordRefusal); 0 switches a part off.
    Q_PROPERTY(int MinPasswordLength READ MinPasswordLength WRITE SetMinPasswordLength)
    Q_PROPERTY(int MaxPasswordLength READ MaxPasswordLength WRITE SetMaxPasswordLength)
    Q_PROPERTY(int PasswordNameCheckLength READ PasswordNameCheckLength WRITE SetPasswordNameCheckLength)
    Q_PROPERTY(int MinPasswordScore READ MinPasswordScore WRITE SetMinPasswordScore)
public:
    /// pfArgon2id: new passwords are stored as Argon2id strings. pfEncrypt: keeps writing the
    /// built-in encoding, for tables shared with software that can only read that form.
    enum TzorPasswordFormat { pfArgon2id, pfEncrypt };
    Q_ENUM(TzorPasswordFormat)

    /// libsodium's interactive level (t=2, m=64 MiB, p=1), above OWASP's minimum of t=2, m=19 MiB.
    /// The settings refuse anything weaker.
    static constexpr int DefaultHashOpsLimit = 2;
    /// The default of HashMemLimitKiB: 64 MiB.
    static constexpr int DefaultHashMemLimitKiB = 65536;
    /// A stored hash may cost at most this many times the configured one, in memory and in work.
    static constexpr int DefaultHashCostCeiling = 4;
    /// The password rule. 8 characters at least, as NIST SP 800-63B asks of a password a person
    /// chooses. At most 128: more than the 64 that guidance asks to allow, room for any passphrase
    /// or password manager, and a value kept in the old form is as long as the password, so it
    /// still fits a password column of 128; zxcvbn weighs only the first 100 characters anyway. A
    /// user name of 3 characters or more may not appear in the password (letter case ignored; an
    /// equal one never), and zxcvbn's score must reach 2 ("somewhat guessable": 10^8 guesses).
    static constexpr int DefaultMinPasswordLength = 8;
    /// The default of MaxPasswordLength.
    static constexpr int DefaultMaxPasswordLength = 128;
    /// The default of PasswordNameCheckLength.
    static constexpr int DefaultPasswordNameCheckLength = 3;
    /// The default of MinPasswordScore.
    static constexpr int DefaultMinPasswordScore = 2;

    /// The user table of the manager ASecurityManager, owned by Parent; it owns its user-permission bindary.
    explicit TzorUserBindary(QObject* ASecurityManager, QObject* Parent = nullptr);
    ~TzorUserBindary() override;

    /// Whether user names compare with their letter case (false: ASCII letters fold).
    bool CaseSensitiveUsername() const { return FCaseSensUsername; }
    /// Sets CaseSensitiveUsername.
    void SetCaseSensitiveUsername(bool Value) { FCaseSensUsername = Value; }
    /// Whether passwords compare with their letter case (true by default).
    bool CaseSensitivePassword() const { return FCaseSensPassword; }
    /// Sets CaseSensitivePassword.
    void SetCaseSensitivePassword(bool Value) { FCaseSensPassword = Value; }
    /// The column of the login name (default "UserName").
    QString GetUserNameField() const { return FKeyField; }
    /// Sets UserNameField.
    void SetUserNameField(const QString& Value) { FKeyField = Value; }
    /// The column of the full name (default "FullName").
    QString FullNameField() const { return FFullNameField; }
    /// Sets FullNameField.
    void SetFullNameField(const QString& Value) { FFullNameField = Value; }
    /// The column of the stored password (default "Password").
    QString PasswordField() const { return FPasswordField; }
    /// Sets PasswordField.
    void SetPasswordField(const QString& Value) { FPasswordField = Value; }
    /// The column counting the logins (default "AccessCount").
    QString AccessCountField() const { return FAccessCountField; }
    /// Sets AccessCountField.
    void SetAccessCountField(const QString& Value) { FAccessCountField = Value; }
    /// The column of the date the user was added (default "CreatedDate").
    QString CreatedDateField() const { return FCreatedDateField; }
    /// Sets CreatedDateField.
    void SetCreatedDateField(const QString& Value) { FCreatedDateField = Value; }
    /// The column of the time the user was added (default "CreatedTime").
    QString CreatedTimeField() const { return FCreatedTimeField; }
    /// Sets CreatedTimeField.
    void SetCreatedTimeField(const QString& Value) { FCreatedTimeField = Value; }
    /// The column of the enabled flag (default "Enabled").
    QString EnabledField() const { return FEnabledField; }
    /// Sets EnabledField.
    void SetEnabledField(const QString& Value) { FEnabledField = Value; }
    /// The column of the last login's date (default "LastAccess").
    QString LastAccessField() const { return FLastAccessField; }
    /// Sets LastAccessField.
    void SetLastAccessField(const QString& Value) { FLastAccessField = Value; }
    /// The column of the last login's time (default "LastAccTime").
    QString LastAccessTimeField() const { return FLastAccessTimeField; }
    /// Sets LastAccessTimeField.
    void SetLastAccessTimeField(const QString& Value) { FLastAccessTimeField = Value; }
    /// The user-permission bindary, owned by this one.
    TzorUserAccessBindary* UserPermissions() const { return FUserPermissions; }
    void SetUserPermissions(TzorUserAccessBindary* Value); ///< copies the settings; the object stays
    /// The form new passwords are stored in.
    TzorPasswordFormat PasswordFormat() const { return FPasswordFormat; }
    /// Sets PasswordFormat.
    void SetPasswordFormat(TzorPasswordFormat Value) { FPasswordFormat = Value; }
    /// The passes of a new Argon2id hash (default 2).
    int HashOpsLimit() const { return FHashOpsLimit; }
    /// Sets HashOpsLimit; EPropertyError below the interactive level (unless PermitTestHashCosts).
    void SetHashOpsLimit(int Value);
    /// The memory of a new Argon2id hash in KiB (default 65536).
    int HashMemLimitKiB() const { return FHashMemLimitKiB; }
    /// Sets HashMemLimitKiB; EPropertyError below the interactive level (unless PermitTestHashCosts).
    void SetHashMemLimitKiB(int Value);
    /// How many times the configured cost a stored hash may ask for before it is not checked at all.
    int HashCostCeiling() const { return FHashCostCeiling; }
    /// Sets HashCostCeiling; EPropertyError below 1.
    void SetHashCostCeiling(int Value);
    /// The shortest new password, in characters; 0 switches the check off.
    int MinPasswordLength() const { return FPasswordRule.MinLength; }
    /// Sets MinPasswordLength; EPropertyError when negative.
    void SetMinPasswordLength(int Value);
    /// The longest new password, in characters; 0 switches the check off.
    int MaxPasswordLength() const { return FPasswordRule.MaxLength; }
    /// Sets MaxPasswordLength; EPropertyError when negative.
    void SetMaxPasswordLength(int Value);
    /// The shortest user name that a new password may not contain; 0 switches the check off.
    int PasswordNameCheckLength() const { return FPasswordRule.NameCheckLength; }
    /// Sets PasswordNameCheckLength; EPropertyError when negative.
    void SetPasswordNameCheckLength(int Value);
    /// The zxcvbn score (0 to 4) a new password must reach; 0 switches the check off.
    int MinPasswordScore() const { return FPasswordRule.MinScore; }
    /// Sets MinPasswordScore; EPropertyError outside 0 to 4.
    void SetMinPasswordScore(int Value);

    /// Why Password cannot be the new password of UserName, and what would do; empty when it can.
    /// Every place that sets a new password asks this (the editors, the change-password page, the
    /// command-line tool); a login never does, so stored passwords keep working. An assigned
    /// OnEncrypt changes nothing here. Hints (a full name) count as words an attacker tries first.
    QString NewPasswordRefusal(const QString& UserName, const QString& Password,
                               const QStringList& Hints = {}) const;

    /// For test suites only: lets HashOpsLimit and HashMemLimitKiB go down to libsodium's absolute
    /// minimum (t=1, m=8 KiB), so that tests do not spend real hashing time on every login.
    /// Process-wide; off unless a test turns it on.
    static void PermitTestHashCosts(bool Permit);
    /// Where the password hashing runs (it takes tens of milliseconds): Runner is called with the
    /// hashing work and returns once that has run, on whatever thread it chose; the work touches
    /// no object of the caller's. Unset, the work runs on the calling thread. A server sets it so
    /// that a thread serving many sessions goes on serving them while one login hashes.
    /// Process-wide; set it before logins begin.
    using THashRunner = std::function<void(const std::function<void()>& Work)>;
    /// Sets where the hashing runs (see THashRunner).
    static void SetHashRunner(THashRunner Runner);

    void Notification(QObject* AComponent, TOperation Operation) override;
    bool Locate(const QVariant& KeyValues) override;
    /// Fills the new row of the current insert: the creation date and time, no logins, enabled.
    virtual void AddUser();
    /// Records a successful login in the current row; every error is swallowed after cancelling.
    virtual void UpdateLogin();
    /// Stores the new password of the logged-in user.
    void ChangePassword(const QString& NewPassword);

    /// The value to store in the password column for a new password.
    QString StoredPassword(const QString& NewPassword);
    /// Whether Typed is the password of the row whose password column holds Stored, with the
    /// letter-case rule of CaseSensitivePassword. Constant-time for the built-in form. An Argon2id
    /// value that would cost more than HashCostCeiling allows, or that cannot be read, is not
    /// verified: the answer is false and PasswordRefusal says why.
    bool PasswordMatches(const QString& Stored, const QString& Typed);
    /// Why the last check (PasswordMatches, SpendVerificationWork) did not verify the stored value
    /// at all; empty when it did. A login refused for this reason is a failed login like any other:
    /// the text is for the administrator, not for whoever typed the password.
    QString PasswordRefusal() const { return FPasswordRefusal; }
    /// After a successful check: whether Stored should be replaced by StoredPassword(Typed). An old
    /// form always is; an Argon2id string only when the settings ask for at least its memory and
    /// passes and for more of one of them, so a hash is made stronger, never weaker.
    bool PasswordNeedsUpgrade(const QString& Stored) const;
    /// Writes the upgraded form into the current row and returns it; on any error the row keeps its
    /// old value and the result is empty.
    QString UpgradePassword(const QString& Typed);
    /// 16 bytes that change whenever the stored password value does: a hash keyed with a secret of
    /// the process, so a session can tell that the password changed without keeping what is stored.
    static QByteArray PasswordStamp(const QString& Stored);
    /// Spends the hashing work of one verification, so that a login for an unknown user name
    /// costs what one for a known user costs.
    void SpendVerificationWork(const QString& Typed);
    /// The look-up of a login with its errors reaching the caller: EDatabaseError when the user
    /// table cannot be searched (a lost connection, a table that has gone) or lacks the user-name,
    /// password or enabled column. Locate reports such errors as "not found", so a caller that must
    /// tell a broken database from a wrong password asks this first. Opens the table for the check
    /// and closes it again when it was closed.
    void CheckLookup(const QString& UserName);

protected:
    /// "user": the kind of the rows, as the audit table names it.
    QString AuditKind() const override { return QStringLiteral("user"); }

private:
    bool Hashing() const { return !FOnEncrypt && FPasswordFormat == pfArgon2id; }
    QString CaseRule(const QString& S) const;
    const QByteArray& DummyHash();
    /// Why Stored, an Argon2id string, must not be verified; empty when it may be.
    QString HashRefusal(const QString& Stored) const;
    /// Raises the manager's warning event with Text, %1 the logged-in user's name and %2 Why.
    void Warn(const QString& Text, const QString& Why) const;

    bool FCaseSensUsername = false;
    bool FCaseSensPassword = true;
    QString FFullNameField;
    QString FPasswordField;
    QString FAccessCountField;
    QString FCreatedDateField;
    QString FCreatedTimeField;
    QString FEnabledField;
    QString FLastAccessField;
    QString FLastAccessTimeField;
    TzorUserAccessBindary* FUserPermissions;
    TzorPasswordFormat FPasswordFormat = pfArgon2id;
    int FHashOpsLimit = DefaultHashOpsLimit;
    int FHashMemLimitKiB = DefaultHashMemLimitKiB;
    int FHashCostCeiling = DefaultHashCostCeiling;
    TzorPasswordRule FPasswordRule;
    QString FPasswordRefusal;
    QByteArray FDummyHash; ///< made with the current parameters, for SpendVerificationWork
};
/// TzorUserBindary::TzorPasswordFormat at namespace level, as the system names it.
using TzorPasswordFormat = TzorUserBindary::TzorPasswordFormat;

/// The group table; owns the group-permission and membership bindaries.
class TzorGroupBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(QString GroupNameField READ GetGroupNameField WRITE SetGroupNameField)
    Q_PROPERTY(QString GroupDescriptionField READ GroupDescriptionField WRITE SetGroupDescriptionField)
    Q_PROPERTY(TzorGroupAccessBindary* GroupPermissions READ GroupPermissions WRITE SetGroupPermissions)
    Q_PROPERTY(TzorGroupMembershipBindary* GroupMembershipBindary READ GroupMembershipBindary WRITE
                   SetGroupMembershipBindary)
public:
    /// The group table of the manager ASecurityManager, owned by Parent; it owns its group-permission and
    /// membership bindaries.
    explicit TzorGroupBindary(QObject* ASecurityManager, QObject* Parent = nullptr);
    ~TzorGroupBindary() override;

    /// The column of the group name (default "GroupName").
    QString GetGroupNameField() const { return FKeyField; }
    /// Sets GroupNameField.
    void SetGroupNameField(const QString& Value) { FKeyField = Value; }
    /// The column of the description (default "Description").
    QString GroupDescriptionField() const { return FGroupDescriptionField; }
    /// Sets GroupDescriptionField.
    void SetGroupDescriptionField(const QString& Value) { FGroupDescriptionField = Value; }
    /// The group-permission bindary, owned by this one.
    TzorGroupAccessBindary* GroupPermissions() const { return FGroupPermissions; }
    /// Copies the settings of Value into the owned bindary (the object stays).
    void SetGroupPermissions(TzorGroupAccessBindary* Value);
    /// The membership bindary, owned by this one.
    TzorGroupMembershipBindary* GroupMembershipBindary() const { return FGroupMemBindary; }
    /// Copies the settings of Value into the owned bindary (the object stays).
    void SetGroupMembershipBindary(TzorGroupMembershipBindary* Value);

    void Notification(QObject* AComponent, TOperation Operation) override;

protected:
    /// "group": the kind of the rows, as the audit table names it.
    QString AuditKind() const override { return QStringLiteral("group"); }

private:
    QString FGroupDescriptionField;
    TzorGroupAccessBindary* FGroupPermissions;
    TzorGroupMembershipBindary* FGroupMemBindary;
};

// ---------------------------------------------------------------------------------------------
// Names of users and groups, and what the login reads from a user row

/// Whether Name may name a user or a group: it holds a character other than a blank, and no line
/// break or other control character, so that it can be typed at a login and shows as what it is.
bool IsValidSecurityName(const QString& Name);

/// The names a user or group table holds, read by a scan before an editor opens on one of its rows
/// (the scan moves the cursor, so never while a row is appended or edited), to refuse a name that
/// would give the table a second row of that name. Names compare as the look-ups compare them:
/// ASCII letter case ignored, for users unless CaseSensitiveUsername.
class TzorTakenNames {
public:
    TzorTakenNames() = default;
    /// The user names of Users' table.
    explicit TzorTakenNames(TzorUserBindary* Users);
    /// The group names of Groups' table.
    explicit TzorTakenNames(TzorGroupBindary* Groups);

    /// Whether a row other than the edited one holds Name. Own is the edited row's name as read
    /// when the editor opened (empty for a new row): keeping it, or changing what the comparison
    /// ignores, clashes with nothing.
    bool Holds(const QString& Name, const QString& Own = QString()) const;

private:
    void Read(TzorBindary* Bindary, const QString& NameField);
    QString Key(const QString& Name) const;

    bool FCaseSensitive = false;
    QSet<QString> FKeys;
};

/// Whether the login lets in the user of a row whose enabled column is Enabled: a Boolean column
/// true, any other column the integer 1. A value that reads as neither lets nobody in.
bool EnabledForLogin(const TField* Enabled);
