#include "uSecControl.h"

#include "uFormPolicy.h"

#include "rtl/Exception.h"

#include <QHash>
#include <QSet>

namespace {

// Restores the active flag of a dataset that an operation opened, however the operation ends.
class TReopenGuard {
public:
    explicit TReopenGuard(TDataSet* DataSet)
        : FDataSet(DataSet)
        , FWasActive(DataSet->Active()) {
        FDataSet->Open();
    }
    ~TReopenGuard() {
        if (!FWasActive) {
            try {
                FDataSet->Close();
            } catch (...) {
            }
        }
    }
    TReopenGuard(const TReopenGuard&) = delete;
    TReopenGuard& operator=(const TReopenGuard&) = delete;

private:
    TDataSet* FDataSet;
    bool FWasActive;
};

TLocateOptions UserNameOptions(const TzorUserBindary* Users) {
    return Users->CaseSensitiveUsername() ? TLocateOptions{} : TLocateOptions{loCaseInsensitive};
}

// The dataset's error when it is closed or lacks one of Columns. Checked before any row is read,
// so that a broken table fails every login alike and not only those of users it has rows for.
void RequireColumns(const TDataSet* DataSet, std::initializer_list<QString> Columns) {
    for (const QString& Column : Columns)
        DataSet->FieldByName(Column);
}

// Where a dataset's cursor stands, for a read that must leave no trace: on the first row, on a
// row (found again by the values of all its columns, so a row equal in every column to an earlier
// one comes back as that one), or past the end.
class TCursorMark {
public:
    explicit TCursorMark(TDataSet* DataSet)
        : FDataSet(DataSet)
        , FBof(DataSet->Bof())
        , FEof(DataSet->Eof()) {
        if (FBof || FEof) return;
        for (const TField* Field : DataSet->Fields()) {
            if (Field->FieldName().contains(QLatin1Char(';'))) continue; // not a key field name
            FColumns.append(Field->FieldName());
            FValues.append(Field->Value());
        }
    }
    // After reads that left the dataset past its end (ForEachMatch).
    void Restore() const {
        if (FBof)
            FDataSet->First();
        else if (!FEof && !FColumns.isEmpty())
            FDataSet->Locate(FColumns.join(QLatin1Char(';')), FValues);
    }

private:
    TDataSet* FDataSet;
    bool FBof;
    bool FEof;
    QStringList FColumns;
    QVariantList FValues;
};

} // namespace

TzorSecurityManager::TzorSecurityManager(QObject* AOwner)
    : TComponent(AOwner)
    , FCurrentPermissions(new TStringList(this))
    , FUserBindary(new TzorUserBindary(this))
    , FGroupBindary(new TzorGroupBindary(this))
    , FPermissionBindary(new TzorPermissionBindary(this)) {}

TzorSecurityManager::~TzorSecurityManager() {
    delete FCurrentPermissions;
    FCurrentPermissions = nullptr;
    delete FUserBindary;
    FUserBindary = nullptr;
    delete FGroupBindary;
    FGroupBindary = nullptr;
    delete FPermissionBindary;
    FPermissionBindary = nullptr;
    FPolicies.removeAll(nullptr);
    // Each form policy detaches itself, which shortens the list: work on a copy, last first.
    const QList<QPointer<QObject>> Attached = FPolicies;
    try {
        for (qsizetype I = Attached.size() - 1; I >= 0; --I)
            if (Attached[I]) AsFormPolicy(Attached[I])->SetSecurityManager(nullptr);
    } catch (...) {
        // A destructor raises nothing; the first failure ends the detaching.
    }
}

TzorFormPolicy* TzorSecurityManager::AsFormPolicy(QObject* Entry) {
    if (auto* Policy = qobject_cast<TzorFormPolicy*>(Entry)) return Policy;
    throw EInvalidCast(QStringLiteral("Invalid class typecast"));
}

void TzorSecurityManager::ApplyFormPolicies() {
    const QList<QPointer<QObject>> Attached = FPolicies;
    for (const QPointer<QObject>& Entry : Attached)
        if (Entry) AsFormPolicy(Entry)->Apply();
}

void TzorSecurityManager::SetUserBindary(TzorUserBindary* Value) {
    if (Value && Value != FUserBindary) FUserBindary->Assign(Value);
}

void TzorSecurityManager::SetGroupBindary(TzorGroupBindary* Value) {
    if (Value && Value != FGroupBindary) FGroupBindary->Assign(Value);
}

void TzorSecurityManager::SetPermissionBindary(TzorPermissionBindary* Value) {
    if (Value && Value != FPermissionBindary) FPermissionBindary->Assign(Value);
}

void TzorSecurityManager::SetVersion(const QString&) {}

QString TzorSecurityManager::GetVersion() const {
    return QString::fromLatin1(VersionText);
}

TzorEncryptEvent TzorSecurityManager::GetOnEncrypt() const {
    return FUserBindary->OnEncrypt();
}

void TzorSecurityManager::SetOnEncrypt(const TzorEncryptEvent& Value) {
    FUserBindary->SetOnEncrypt(Value);
}

void TzorSecurityManager::Notification(QObject* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (FGroupBindary) FGroupBindary->Notification(AComponent, Operation);
    if (FUserBindary) FUserBindary->Notification(AComponent, Operation);
    if (FPermissionBindary) FPermissionBindary->Notification(AComponent, Operation);
}

void TzorSecurityManager::TriggerBeforeLoginEvent() {
    if (FOnBeforeLogin) FOnBeforeLogin(this);
}

void TzorSecurityManager::TriggerSuccessfulLoginEvent() {
    if (FOnSuccessfulLogin) FOnSuccessfulLogin(this);
}

void TzorSecurityManager::TriggerFailedLoginEvent(const QString& UserName, const QString& Password) {
    if (FOnFailedLogin) FOnFailedLogin(this);
    if (FOnFailedLoginDetail) FOnFailedLoginDetail(this, UserName, Password);
}

void TzorSecurityManager::TriggerDisabledLoginEvent(const QString& UserName) {
    if (FOnDisabledLogin) FOnDisabledLogin(this, UserName);
}

bool TzorSecurityManager::Login(const QString& Username, const QString& Password) {
    TDataSet* Users = FUserBindary->RequireDataSet();
    const TReopenGuard Reopen(Users);
    bool Result = false;
    FLoginDisabled = false;
    Logout();
    TriggerBeforeLoginEvent();
    if (!FUserBindary->Locate(Username)) {
        FUserBindary->SpendVerificationWork(Password);
        TriggerFailedLoginEvent(Username, Password);
        return Result;
    }
    const bool NameMatches =
        !FUserBindary->CaseSensitiveUsername() ||
        FUserBindary->FieldByName(FUserBindary->GetUserNameField())->AsString() == Username;
    const QString Stored = FUserBindary->FieldByName(FUserBindary->PasswordField())->AsString();
    const bool PasswordMatches = FUserBindary->PasswordMatches(Stored, Password);
    if (!PasswordMatches || !NameMatches) {
        TriggerFailedLoginEvent(Username,
                                FUserBindary->CaseSensitivePassword() ? Password : AsciiUpperCase(Password));
        return Result;
    }
    TField* Enabled = FUserBindary->FieldByName(FUserBindary->EnabledField());
    const bool IsEnabled =
        Enabled->DataType() == ftBoolean ? Enabled->AsBoolean() : Enabled->AsInteger() == 1;
    if (!IsEnabled) {
        FLoginDisabled = true;
        TriggerDisabledLoginEvent(Username);
        return Result;
    }
    Result = true;
    FLoggedIn = true;
    FCurrentUser = Username;
    if (FUserBindary->PasswordNeedsUpgrade(Stored)) FUserBindary->UpgradePassword(Password);
    GetPermissions();
    FUserBindary->UpdateLogin();
    ApplyFormPolicies();
    TriggerSuccessfulLoginEvent();
    return Result;
}

TzorLoginResult TzorSecurityManager::LoginResult(const QString& Username, const QString& Password) {
    if (Login(Username, Password)) return lrLoggedIn;
    return FLoginDisabled ? lrDisabled : lrRefused;
}

void TzorSecurityManager::Logout() {
    FLoggedIn = false;
    ClearPermissions();
    ApplyFormPolicies();
}

void TzorSecurityManager::ModifyPassword(const QString& NewPassword) {
    if (!FLoggedIn) return;
    TDataSet* Users = FUserBindary->RequireDataSet();
    const TReopenGuard Reopen(Users);
    if (FUserBindary->Locate(FCurrentUser)) {
        const QString Stored = FUserBindary->StoredPassword(NewPassword);
        Users->Edit();
        FUserBindary->FieldByName(FUserBindary->PasswordField())->SetAsString(Stored);
        Users->Post();
    }
}

// ---------------------------------------------------------------------------------------------
// Permission resolution

size_t TzorSecurityManager::TFoldedHash::operator()(const QString& S) const noexcept {
    size_t H = 14695981039346656037ull;
    for (const QChar C : S) {
        char16_t U = C.unicode();
        if (U >= u'A' && U <= u'Z') U = char16_t(U + (u'a' - u'A'));
        H = (H ^ U) * 1099511628211ull;
    }
    return H;
}

bool TzorSecurityManager::AddPermission(const QString& Permission) {
    if (!FPermissionIndex.insert(Permission).second) return false;
    FCurrentPermissions->Add(Permission);
    return true;
}

void TzorSecurityManager::ClearPermissions() {
    FCurrentPermissions->Clear();
    FPermissionIndex.clear();
}

bool TzorSecurityManager::HasPermission(const QString& Permission) const {
    return FPermissionIndex.find(Permission) != FPermissionIndex.end();
}

void TzorSecurityManager::GetPermissions() {
    ClearPermissions();
    AddDirectGrants();
    AddGroupGrants();
}

namespace {

// A key value that means the text, never a null cell, even when the text is empty.
QVariant TextKey(const QString& Text) {
    return Text.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(Text);
}

// The key values of the cells that read as Text: a null cell reads as "" too.
QVariantList ReadsAs(const QString& Text) {
    return Text.isEmpty() ? QVariantList{TextKey(Text), QVariant()} : QVariantList{Text};
}

} // namespace

// The rows of the user-permission table whose user name reads as CurrentUser, in table order,
// answered by an index.
void TzorSecurityManager::AddDirectGrants() {
    TzorUserAccessBindary* Grants = FUserBindary->UserPermissions();
    TDataSet* DS = Grants->RequireDataSet();
    RequireColumns(DS, {Grants->UserNameField(), Grants->GetPermissionField()});
    const TField* Permission = DS->FieldByName(Grants->GetPermissionField());
    DS->ForEachMatchAny(Grants->UserNameField(), ReadsAs(FCurrentUser), UserNameOptions(FUserBindary),
                        [&] { AddPermission(Permission->AsString()); });
}

// For every group row, in group-table order, whose name has a membership row of CurrentUser
// (both compared ignoring case): the grants made to the group name as the first such membership
// row stores it, compared exactly. Group rows of equal folded name grant the same, so each counts
// once, at its first row. The cursors end as after the plain loops: the group table past its end;
// when a membership was found, the membership table on the last one found and the grant table
// past its end; when none was, those two were never moved by the plain loops, so the membership
// table goes back to where it stood and the grant table is not read.
void TzorSecurityManager::AddGroupGrants() {
    TzorGroupMembershipBindary* Memberships = FGroupBindary->GroupMembershipBindary();
    TzorGroupAccessBindary* Grants = FGroupBindary->GroupPermissions();
    TDataSet* Groups = FGroupBindary->RequireDataSet();
    RequireColumns(Groups, {FGroupBindary->GetGroupNameField()});
    TDataSet* MemberRows = Memberships->RequireDataSet();
    RequireColumns(MemberRows, {Memberships->UserNameField(), Memberships->GetGroupNameField()});
    TDataSet* GrantRows = Grants->RequireDataSet();
    RequireColumns(GrantRows, {Grants->GroupNameField(), Grants->GetPermissionField()});
    const TCursorMark MemberPosition(MemberRows);

    // The stored group name of the user's first membership row per folded group name. A look-up
    // never finds a null cell, so null group names count for nothing.
    QHash<QString, QString> StoredName;
    QVariantList Keys;
    MemberRows->ForEachMatch(Memberships->UserNameField(), TextKey(FCurrentUser), loCaseInsensitive, [&] {
        TField* Group = MemberRows->FieldByName(Memberships->GetGroupNameField());
        if (Group->IsNull()) return;
        const QString Name = Group->AsString();
        const QString Key = AsciiLowerCase(Name);
        if (!StoredName.contains(Key)) {
            StoredName.insert(Key, Name);
            Keys.append(TextKey(Key));
        }
    });
    if (StoredName.contains(QStringLiteral("")))
        Keys.append(QVariant()); // a null group name reads as "" and finds the empty one

    QStringList Order; // the stored name of each counted group, in group-table order
    QSet<QString> Counted;
    QString LastGroup;
    Groups->ForEachMatchAny(FGroupBindary->GetGroupNameField(), Keys, loCaseInsensitive, [&] {
        LastGroup = Groups->FieldByName(FGroupBindary->GetGroupNameField())->AsString();
        const QString Key = AsciiLowerCase(LastGroup);
        if (!Counted.contains(Key)) {
            Counted.insert(Key);
            Order.append(StoredName.value(Key));
        }
    });

    if (Order.isEmpty()) {
        MemberPosition.Restore();
        return;
    }
    const TField* Permission = GrantRows->FieldByName(Grants->GetPermissionField());
    for (const QString& Stored : Order)
        GrantRows->ForEachMatchAny(Grants->GroupNameField(), ReadsAs(Stored), {},
                                   [&] { AddPermission(Permission->AsString()); });
    Memberships->Locate(QVariantList{FCurrentUser, LastGroup});
}

QStringList TzorSecurityManager::ResolvePermissions(const QString& UserName) {
    const QString SavedUser = FCurrentUser;
    const QStringList SavedList = FCurrentPermissions->ToStringList();
    auto Restore = [&] {
        FCurrentUser = SavedUser;
        ClearPermissions();
        for (const QString& P : SavedList)
            AddPermission(P);
    };
    FCurrentUser = UserName;
    QStringList Result;
    try {
        GetPermissions();
        Result = FCurrentPermissions->ToStringList();
    } catch (...) {
        Restore();
        throw;
    }
    Restore();
    return Result;
}

void TzorSecurityManager::PreviewAs(const QString& UserName) {
    const QString SavedUser = FCurrentUser;
    FCurrentUser = UserName;
    try {
        GetPermissions();
    } catch (...) {
        FCurrentUser = SavedUser;
        ClearPermissions();
        throw;
    }
    FCurrentUser = SavedUser;
    ApplyFormPolicies();
}

void TzorSecurityManager::Attach(QObject* Sender) {
    if (Sender) FPolicies.append(Sender);
}

void TzorSecurityManager::Detach(QObject* Sender) {
    if (Sender) FPolicies.removeOne(Sender);
}
