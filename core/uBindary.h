#pragma once

#include "orvo/db/DataSet.h"
#include "orvo/db/DataSource.h"
#include "orvo/rtl/Component.h"
#include "orvo/rtl/Persistent.h"
#include "orvo/core/uSecurityRules.h"

#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class TzorSecurityManager;
class TzorAuditBindary;

// The application may replace the built-in password encoding: EncryptedText arrives holding
// PlainText and leaves holding what is stored and compared.
using TzorEncryptEvent =
    std::function<void(QObject* Sender, const QString& PlainText, QString& EncryptedText)>;

// Binds one security table, reached through a data source, to the security manager: the names of
// its columns, look-up of a row by its key, and the password encoding.
class TzorBindary : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(TzorEncryptEvent OnEncrypt READ OnEncrypt WRITE SetOnEncrypt STORED false)
public:
    // ASecurityManager is the manager that owns the whole bindary tree; Parent is the object that
    // owns this bindary (the manager itself unless given).
    explicit TzorBindary(QObject* ASecurityManager, QObject* Parent = nullptr);
    ~TzorBindary() override;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value);
    QString Password() const { return FPassword; }
    void SetPassword(const QString& Value) { FPassword = Value; }
    TzorEncryptEvent OnEncrypt() const { return FOnEncrypt; }
    void SetOnEncrypt(const TzorEncryptEvent& Value) { FOnEncrypt = Value; }
    QString KeyField() const { return FKeyField; }
    void SetKeyField(const QString& Value) { FKeyField = Value; }
    QObject* SecurityManager() const { return FSecurityManager; }

    virtual void Notification(QObject* AComponent, TOperation Operation);
    // Null without a data source; otherwise the dataset's field, which raises EDatabaseError for a
    // column the table lacks.
    virtual TField* FieldByName(const QString& FieldName);
    // Case-insensitive search of the key column; false without a data source or on a database error.
    virtual bool Locate(const QVariant& KeyValues);
    // The built-in encoding of stored passwords, or the application's own through OnEncrypt.
    virtual QString Encrypt(const QString& S);

    // The dataset behind the data source, or null.
    TDataSet* DataSet() const;
    // The dataset behind the data source; EDatabaseError naming this bindary when there is none.
    TDataSet* RequireDataSet() const;

    // Appends a row unless Locate(KeyValues) finds one, with no other writer's row landing in
    // between (TDataSet::RunExclusive): Fill writes the new row's columns. False, writing nothing,
    // when a row exists. An error of Fill or of the post cancels the new row and reaches the
    // caller. For the rows that no bindary operation adds: users and groups.
    bool AppendIfMissing(const QVariant& KeyValues, const std::function<void(TDataSet* DS)>& Fill);
    // Deletes every row that Locate(KeyValues) finds, so that none is left behind a success;
    // false when there is none.
    bool DeleteAll(const QVariant& KeyValues);

protected:
    // The owner given at construction as the security manager; EInvalidCast for any other class.
    TzorSecurityManager* Manager() const;
    // Runs Work as one step against the other writers of this bindary's table; without a dataset
    // it just runs Work, whose own calls then report that.
    void Exclusive(const std::function<void()>& Work) const;
    // Deletes the current row, then each row that Found makes current, until Found finds none.
    void DeleteCurrentAndFound(const std::function<bool()>& Found);
    // The manager's audit table when this change is to write its row there: one is configured and
    // no enclosing step writes the row for it. Checked before the change (EDatabaseError when it
    // cannot take a row), so a change whose row cannot be written is refused untouched.
    TzorAuditBindary* Recorder() const;
    // How the audit rows name what this table's rows are ("user", "group"); empty for a table
    // whose rows are not users or groups.
    virtual QString AuditKind() const { return {}; }

    TDataSource* FDataSource = nullptr;
    QString FKeyField;
    QString FPassword;
    QObject* FSecurityManager;
    TzorEncryptEvent FOnEncrypt;
};

// Base of the tables whose rows each name one permission: test, add and remove by name.
class TzorAccessBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(QString PermissionField READ GetPermissionField WRITE SetPermissionField)
public:
    explicit TzorAccessBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    QString GetPermissionField() const { return FKeyField; }
    void SetPermissionField(const QString& Value) { FKeyField = Value; }

    virtual bool HasAccess(const QString& Permission);
    virtual bool AddAccess(const QString& Permission);
    // Deletes the row that HasAccess finds and every other row of the same grant: in a holder's
    // table the rows of that permission for the found row's holder, in the catalogue every row
    // that HasAccess finds.
    virtual bool RemoveAccess(const QString& Permission);

protected:
    // The column naming the holder of a grant; empty for the catalogue.
    virtual QString HolderField() const { return {}; }
    // The grant tables of holders (users, groups): one (permission, holder) row per grant, the
    // holder in the column HolderField. The search ignores letter case; a database error is "no".
    bool HasHolderAccess(const QString& HolderField, const QString& Holder, const QString& Permission);
    bool AddHolderAccess(const QString& HolderField, const QString& Holder, const QString& Permission);
    bool RemoveHolderAccess(const QString& HolderField, const QString& Holder, const QString& Permission);
    // Appends the grant row and posts it.
    void AppendGrant(const QString& HolderField, const QString& Holder, const QString& Permission);
};

// The permission catalogue, which can also hold the form policies of the application's forms.
class TzorPermissionBindary : public TzorAccessBindary {
    Q_OBJECT
    Q_PROPERTY(QString ActionField READ ActionField WRITE SetActionField)
    Q_PROPERTY(QString ItemField READ ItemField WRITE SetItemField)
    Q_PROPERTY(QString FormNameField READ FormNameField WRITE SetFormNameField)
    Q_PROPERTY(TzorPermissionStorage Storage READ Storage WRITE SetStorage)
public:
    enum TzorPermissionStorage { psForm, psTable };
    Q_ENUM(TzorPermissionStorage)

    explicit TzorPermissionBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    QString ItemField() const { return FItemField; }
    void SetItemField(const QString& Value) { FItemField = Value; }
    QString ActionField() const { return FActionField; }
    void SetActionField(const QString& Value) { FActionField = Value; }
    TzorPermissionStorage Storage() const { return FStorage; }
    void SetStorage(TzorPermissionStorage Value) { FStorage = Value; }
    QString FormName() const { return FFormName; }
    void SetFormName(const QString& Value) { FFormName = Value; }
    QString FormNameField() const { return FFormNameField; }
    void SetFormNameField(const QString& Value) { FFormNameField = Value; }

    bool HasAccess(const QString& Permission) override;
    virtual bool AddPermission(const QString& Permission, const QString& Items, const QString& FormName,
                               int Action);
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
using TzorPermissionStorage = TzorPermissionBindary::TzorPermissionStorage;
inline constexpr TzorPermissionStorage psForm = TzorPermissionBindary::psForm;
inline constexpr TzorPermissionStorage psTable = TzorPermissionBindary::psTable;

// Permissions granted to single users.
class TzorUserAccessBindary : public TzorAccessBindary {
    Q_OBJECT
    Q_PROPERTY(QString UserNameField READ UserNameField WRITE SetUserNameField)
public:
    explicit TzorUserAccessBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    QString UserNameField() const { return FUserNameField; }
    void SetUserNameField(const QString& Value) { FUserNameField = Value; }

    virtual bool AddUserAccess(const QString& UserName, const QString& Permission);
    virtual bool RemoveUserAccess(const QString& UserName, const QString& Permission);
    virtual bool HasUserAccess(const QString& UserName, const QString& Permission);
    // Grants the permission to the user of the user table's current row.
    bool AddAccess(const QString& Permission) override;

protected:
    QString HolderField() const override { return FUserNameField; }
    QString AuditKind() const override { return QStringLiteral("user"); }

private:
    QString FUserNameField;
};

// Permissions granted to groups. The group column's default name is that of the user-permission
// table ("UserName"), so both grant tables can share one layout.
class TzorGroupAccessBindary : public TzorAccessBindary {
    Q_OBJECT
    Q_PROPERTY(QString GroupNameField READ GroupNameField WRITE SetGroupNameField)
public:
    explicit TzorGroupAccessBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    QString GroupNameField() const { return FGroupNameField; }
    void SetGroupNameField(const QString& Value) { FGroupNameField = Value; }

    virtual bool AddGroupAccess(const QString& Group, const QString& Permission);
    virtual bool RemoveGroupAccess(const QString& Group, const QString& Permission);
    virtual bool HasGroupAccess(const QString& Group, const QString& Permission);
    // Grants the permission to the group of the group table's current row.
    bool AddAccess(const QString& Permission) override;

protected:
    QString HolderField() const override { return FGroupNameField; }
    QString AuditKind() const override { return QStringLiteral("group"); }

private:
    QString FGroupNameField;
};

// The membership table: one row per (user, group) pair.
class TzorGroupMembershipBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(QString GroupNameField READ GetGroupNameField WRITE SetGroupNameField)
    Q_PROPERTY(QString UserNameField READ UserNameField WRITE SetUserNameField)
public:
    explicit TzorGroupMembershipBindary(QObject* ASecurityManager, QObject* Parent = nullptr);

    QString GetGroupNameField() const { return FKeyField; }
    void SetGroupNameField(const QString& Value) { FKeyField = Value; }
    QString UserNameField() const { return FUserNameField; }
    void SetUserNameField(const QString& Value) { FUserNameField = Value; }

    // KeyValues: (user name, group name). Database errors reach the caller.
    bool Locate(const QVariant& KeyValues) override;
    virtual bool AddUserToGroup(const QString& Username, const QString& GroupName);
    virtual bool RemoveUserFromGroup(const QString& Username, const QString& GroupName);

private:
    QString FUserNameField;
};

// The user table: login name, full name, stored password, enabled flag and login accounting.
//
// Stored passwords: new passwords are stored as Argon2id strings; a typed password is verified
// against either an Argon2id string or a value in the built-in encoding, which a successful login
// replaces by the Argon2id form. An assigned OnEncrypt decides alone, exactly as the encoding does.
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
    // The password rule for new passwords (see NewPasswordRefusal); 0 switches a part off.
    Q_PROPERTY(int MinPasswordLength READ MinPasswordLength WRITE SetMinPasswordLength)
    Q_PROPERTY(int MaxPasswordLength READ MaxPasswordLength WRITE SetMaxPasswordLength)
    Q_PROPERTY(int PasswordNameCheckLength READ PasswordNameCheckLength WRITE SetPasswordNameCheckLength)
    Q_PROPERTY(int MinPasswordScore READ MinPasswordScore WRITE SetMinPasswordScore)
public:
    // pfArgon2id: new passwords are stored as Argon2id strings. pfEncrypt: keeps writing the
    // built-in encoding, for tables shared with software that can only read that form.
    enum TzorPasswordFormat { pfArgon2id, pfEncrypt };
    Q_ENUM(TzorPasswordFormat)

    // libsodium's interactive level (t=2, m=64 MiB, p=1), above OWASP's minimum of t=2, m=19 MiB.
    // The settings refuse anything weaker.
    static constexpr int DefaultHashOpsLimit = 2;
    static constexpr int DefaultHashMemLimitKiB = 65536;
    // A stored hash may cost at most this many times the configured one, in memory and in work.
    static constexpr int DefaultHashCostCeiling = 4;
    // The password rule. 8 characters at least, as NIST SP 800-63B asks of a password a person
    // chooses. At most 128: more than the 64 that guidance asks to allow, room for any passphrase
    // or password manager, and a value kept in the old form is as long as the password, so it
    // still fits a password column of 128; zxcvbn weighs only the first 100 characters anyway. A
    // user name of 3 characters or more may not appear in the password (letter case ignored; an
    // equal one never), and zxcvbn's score must reach 2 ("somewhat guessable": 10^8 guesses).
    static constexpr int DefaultMinPasswordLength = 8;
    static constexpr int DefaultMaxPasswordLength = 128;
    static constexpr int DefaultPasswordNameCheckLength = 3;
    static constexpr int DefaultMinPasswordScore = 2;

    explicit TzorUserBindary(QObject* ASecurityManager, QObject* Parent = nullptr);
    ~TzorUserBindary() override;

    bool CaseSensitiveUsername() const { return FCaseSensUsername; }
    void SetCaseSensitiveUsername(bool Value) { FCaseSensUsername = Value; }
    bool CaseSensitivePassword() const { return FCaseSensPassword; }
    void SetCaseSensitivePassword(bool Value) { FCaseSensPassword = Value; }
    QString GetUserNameField() const { return FKeyField; }
    void SetUserNameField(const QString& Value) { FKeyField = Value; }
    QString FullNameField() const { return FFullNameField; }
    void SetFullNameField(const QString& Value) { FFullNameField = Value; }
    QString PasswordField() const { return FPasswordField; }
    void SetPasswordField(const QString& Value) { FPasswordField = Value; }
    QString AccessCountField() const { return FAccessCountField; }
    void SetAccessCountField(const QString& Value) { FAccessCountField = Value; }
    QString CreatedDateField() const { return FCreatedDateField; }
    void SetCreatedDateField(const QString& Value) { FCreatedDateField = Value; }
    QString CreatedTimeField() const { return FCreatedTimeField; }
    void SetCreatedTimeField(const QString& Value) { FCreatedTimeField = Value; }
    QString EnabledField() const { return FEnabledField; }
    void SetEnabledField(const QString& Value) { FEnabledField = Value; }
    QString LastAccessField() const { return FLastAccessField; }
    void SetLastAccessField(const QString& Value) { FLastAccessField = Value; }
    QString LastAccessTimeField() const { return FLastAccessTimeField; }
    void SetLastAccessTimeField(const QString& Value) { FLastAccessTimeField = Value; }
    TzorUserAccessBindary* UserPermissions() const { return FUserPermissions; }
    void SetUserPermissions(TzorUserAccessBindary* Value); // copies the settings; the object stays
    TzorPasswordFormat PasswordFormat() const { return FPasswordFormat; }
    void SetPasswordFormat(TzorPasswordFormat Value) { FPasswordFormat = Value; }
    int HashOpsLimit() const { return FHashOpsLimit; }
    void SetHashOpsLimit(int Value);
    int HashMemLimitKiB() const { return FHashMemLimitKiB; }
    void SetHashMemLimitKiB(int Value);
    int HashCostCeiling() const { return FHashCostCeiling; }
    void SetHashCostCeiling(int Value);
    int MinPasswordLength() const { return FPasswordRule.MinLength; }
    void SetMinPasswordLength(int Value);
    int MaxPasswordLength() const { return FPasswordRule.MaxLength; }
    void SetMaxPasswordLength(int Value);
    int PasswordNameCheckLength() const { return FPasswordRule.NameCheckLength; }
    void SetPasswordNameCheckLength(int Value);
    int MinPasswordScore() const { return FPasswordRule.MinScore; }
    void SetMinPasswordScore(int Value);

    // Why Password cannot be the new password of UserName, and what would do; empty when it can.
    // Every place that sets a new password asks this (the editors, the change-password page, the
    // command-line tool); a login never does, so stored passwords keep working. An assigned
    // OnEncrypt changes nothing here. Hints (a full name) count as words an attacker tries first.
    QString NewPasswordRefusal(const QString& UserName, const QString& Password,
                               const QStringList& Hints = {}) const;

    // For test suites only: lets HashOpsLimit and HashMemLimitKiB go down to libsodium's absolute
    // minimum (t=1, m=8 KiB), so that tests do not spend real hashing time on every login.
    // Process-wide; off unless a test turns it on.
    static void PermitTestHashCosts(bool Permit);
    // Where the password hashing runs (it takes tens of milliseconds): Runner is called with the
    // hashing work and returns once that has run, on whatever thread it chose; the work touches
    // no object of the caller's. Unset, the work runs on the calling thread. A server sets it so
    // that a thread serving many sessions goes on serving them while one login hashes.
    // Process-wide; set it before logins begin.
    using THashRunner = std::function<void(const std::function<void()>& Work)>;
    static void SetHashRunner(THashRunner Runner);

    void Notification(QObject* AComponent, TOperation Operation) override;
    bool Locate(const QVariant& KeyValues) override;
    virtual void AddUser();
    // Records a successful login in the current row; every error is swallowed after cancelling.
    virtual void UpdateLogin();
    // Stores the new password of the logged-in user.
    void ChangePassword(const QString& NewPassword);

    // The value to store in the password column for a new password.
    QString StoredPassword(const QString& NewPassword);
    // Whether Typed is the password of the row whose password column holds Stored, with the
    // letter-case rule of CaseSensitivePassword. Constant-time for the built-in form. An Argon2id
    // value that would cost more than HashCostCeiling allows, or that cannot be read, is not
    // verified: the answer is false and PasswordRefusal says why.
    bool PasswordMatches(const QString& Stored, const QString& Typed);
    // Why the last check (PasswordMatches, SpendVerificationWork) did not verify the stored value
    // at all; empty when it did. A login refused for this reason is a failed login like any other:
    // the text is for the administrator, not for whoever typed the password.
    QString PasswordRefusal() const { return FPasswordRefusal; }
    // After a successful check: whether Stored should be replaced by StoredPassword(Typed). An old
    // form always is; an Argon2id string only when the settings ask for at least its memory and
    // passes and for more of one of them, so a hash is made stronger, never weaker.
    bool PasswordNeedsUpgrade(const QString& Stored) const;
    // Writes the upgraded form into the current row and returns it; on any error the row keeps its
    // old value and the result is empty.
    QString UpgradePassword(const QString& Typed);
    // 16 bytes that change whenever the stored password value does: a hash keyed with a secret of
    // the process, so a session can tell that the password changed without keeping what is stored.
    static QByteArray PasswordStamp(const QString& Stored);
    // Spends the hashing work of one verification, so that a login for an unknown user name
    // costs what one for a known user costs.
    void SpendVerificationWork(const QString& Typed);
    // The look-up of a login with its errors reaching the caller: EDatabaseError when the user
    // table cannot be searched (a lost connection, a table that has gone) or lacks the user-name,
    // password or enabled column. Locate reports such errors as "not found", so a caller that must
    // tell a broken database from a wrong password asks this first. Opens the table for the check
    // and closes it again when it was closed.
    void CheckLookup(const QString& UserName);

protected:
    QString AuditKind() const override { return QStringLiteral("user"); }

private:
    bool Hashing() const { return !FOnEncrypt && FPasswordFormat == pfArgon2id; }
    QString CaseRule(const QString& S) const;
    const QByteArray& DummyHash();
    // Why Stored, an Argon2id string, must not be verified; empty when it may be.
    QString HashRefusal(const QString& Stored) const;
    // Raises the manager's warning event with Text, %1 the logged-in user's name and %2 Why.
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
    QByteArray FDummyHash; // made with the current parameters, for SpendVerificationWork
};
using TzorPasswordFormat = TzorUserBindary::TzorPasswordFormat;

// The group table; owns the group-permission and membership bindaries.
class TzorGroupBindary : public TzorBindary {
    Q_OBJECT
    Q_PROPERTY(QString GroupNameField READ GetGroupNameField WRITE SetGroupNameField)
    Q_PROPERTY(QString GroupDescriptionField READ GroupDescriptionField WRITE SetGroupDescriptionField)
    Q_PROPERTY(TzorGroupAccessBindary* GroupPermissions READ GroupPermissions WRITE SetGroupPermissions)
    Q_PROPERTY(TzorGroupMembershipBindary* GroupMembershipBindary READ GroupMembershipBindary WRITE
                   SetGroupMembershipBindary)
public:
    explicit TzorGroupBindary(QObject* ASecurityManager, QObject* Parent = nullptr);
    ~TzorGroupBindary() override;

    QString GetGroupNameField() const { return FKeyField; }
    void SetGroupNameField(const QString& Value) { FKeyField = Value; }
    QString GroupDescriptionField() const { return FGroupDescriptionField; }
    void SetGroupDescriptionField(const QString& Value) { FGroupDescriptionField = Value; }
    TzorGroupAccessBindary* GroupPermissions() const { return FGroupPermissions; }
    void SetGroupPermissions(TzorGroupAccessBindary* Value);
    TzorGroupMembershipBindary* GroupMembershipBindary() const { return FGroupMemBindary; }
    void SetGroupMembershipBindary(TzorGroupMembershipBindary* Value);

    void Notification(QObject* AComponent, TOperation Operation) override;

protected:
    QString AuditKind() const override { return QStringLiteral("group"); }

private:
    QString FGroupDescriptionField;
    TzorGroupAccessBindary* FGroupPermissions;
    TzorGroupMembershipBindary* FGroupMemBindary;
};

// ---------------------------------------------------------------------------------------------
// Names of users and groups, and what the login reads from a user row

// Whether Name may name a user or a group: it holds a character other than a blank, and no line
// break or other control character, so that it can be typed at a login and shows as what it is.
bool IsValidSecurityName(const QString& Name);

// The names a user or group table holds, read by a scan before an editor opens on one of its rows
// (the scan moves the cursor, so never while a row is appended or edited), to refuse a name that
// would give the table a second row of that name. Names compare as the look-ups compare them:
// ASCII letter case ignored, for users unless CaseSensitiveUsername.
class TzorTakenNames {
public:
    TzorTakenNames() = default;
    explicit TzorTakenNames(TzorUserBindary* Users);
    explicit TzorTakenNames(TzorGroupBindary* Groups);

    // Whether a row other than the edited one holds Name. Own is the edited row's name as read
    // when the editor opened (empty for a new row): keeping it, or changing what the comparison
    // ignores, clashes with nothing.
    bool Holds(const QString& Name, const QString& Own = QString()) const;

private:
    void Read(TzorBindary* Bindary, const QString& NameField);
    QString Key(const QString& Name) const;

    bool FCaseSensitive = false;
    QSet<QString> FKeys;
};

// Whether the login lets in the user of a row whose enabled column is Enabled: a Boolean column
// true, any other column the integer 1. A value that reads as neither lets nobody in.
bool EnabledForLogin(const TField* Enabled);
