#include "uSecControl.h"

#include "uFormPolicy.h"

#include "db/ReadBatch.h"
#include "rtl/Exception.h"

#include <QHash>
#include <QSet>

#include <utility>
#include <vector>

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

} // namespace

TzorSecurityManager::TzorSecurityManager(QObject* AOwner)
    : TComponent(AOwner)
    , FCurrentPermissions(new TStringList(this))
    , FUserBindary(new TzorUserBindary(this))
    , FGroupBindary(new TzorGroupBindary(this))
    , FPermissionBindary(new TzorPermissionBindary(this))
    , FAuditBindary(new TzorAuditBindary(this)) {}

TzorSecurityManager::~TzorSecurityManager() {
    delete FCurrentPermissions;
    FCurrentPermissions = nullptr;
    delete FUserBindary;
    FUserBindary = nullptr;
    delete FGroupBindary;
    FGroupBindary = nullptr;
    delete FPermissionBindary;
    FPermissionBindary = nullptr;
    delete FAuditBindary;
    FAuditBindary = nullptr;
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

void TzorSecurityManager::SetAuditBindary(TzorAuditBindary* Value) {
    if (Value && Value != FAuditBindary) FAuditBindary->Assign(Value);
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
    if (FAuditBindary) FAuditBindary->Notification(AComponent, Operation);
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

void TzorSecurityManager::TriggerWarningEvent(const QString& Text) {
    if (FOnWarning) FOnWarning(this, Text);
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
        RecordLogin(Username, QStringLiteral("login-refused"));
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
        RecordLogin(Username, QStringLiteral("login-refused"));
        return Result;
    }
    TField* Enabled = FUserBindary->FieldByName(FUserBindary->EnabledField());
    const bool IsEnabled =
        Enabled->DataType() == ftBoolean ? Enabled->AsBoolean() : Enabled->AsInteger() == 1;
    if (!IsEnabled) {
        FLoginDisabled = true;
        TriggerDisabledLoginEvent(Username);
        RecordLogin(Username, QStringLiteral("login-disabled"));
        return Result;
    }
    Result = true;
    FLoggedIn = true;
    FCurrentUser = Username;
    QString Kept = Stored;
    if (FUserBindary->PasswordNeedsUpgrade(Stored))
        if (const QString Upgraded = FUserBindary->UpgradePassword(Password); !Upgraded.isEmpty())
            Kept = Upgraded;
    FPasswordStamp = TzorUserBindary::PasswordStamp(Kept);
    GetPermissions();
    FUserBindary->UpdateLogin();
    ApplyFormPolicies();
    RecordLogin(Username, QStringLiteral("login-success"));
    TriggerSuccessfulLoginEvent();
    return Result;
}

void TzorSecurityManager::RecordLogin(const QString& UserName, const QString& Outcome) {
    if (!FAuditBindary->LogLogins() || !FAuditBindary->Configured()) return;
    // A login is no change of the tables: a record that cannot be written must not decide it, but
    // it is not lost without a word either.
    try {
        FAuditBindary->Write({Outcome, AuditUser(UserName), QString(), QString()});
    } catch (const std::exception& E) {
        TriggerWarningEvent(QStringLiteral("The login of %1 could not be recorded in the audit table: %2")
                                .arg(UserName, QString::fromUtf8(E.what())));
    }
}

TzorLoginResult TzorSecurityManager::LoginResult(const QString& Username, const QString& Password) {
    if (Login(Username, Password)) return lrLoggedIn;
    return FLoginDisabled ? lrDisabled : lrRefused;
}

void TzorSecurityManager::Logout() {
    FLoggedIn = false;
    FPasswordStamp.clear();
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
        // The change is this login's own: it goes on; the user's other logins end.
        FPasswordStamp = TzorUserBindary::PasswordStamp(Stored);
    }
}

// ---------------------------------------------------------------------------------------------
// Permission resolution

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

// The four tables of a resolution with the columns it reads, checked in the order the plain loops
// meet them: a missing dataset, a closed table or a missing column raises here, before any row is
// read, so that a broken table fails every resolution alike.
struct TzorSecurityManager::TGrantTables {
    TDataSet* Direct = nullptr;
    TField* DirectUser = nullptr;
    TField* DirectPermission = nullptr;
    TDataSet* Groups = nullptr;
    TField* GroupName = nullptr;
    TDataSet* Members = nullptr;
    TField* MemberUser = nullptr;
    TField* MemberGroup = nullptr;
    TDataSet* Grants = nullptr;
    TField* GrantGroup = nullptr;
    TField* GrantPermission = nullptr;

    // The look-ups' numbers in a batch.
    int DirectRows = -1, MemberRows = -1, GroupRows = -1, GrantRows = -1;

    void CheckDirect(TzorUserBindary* Users) {
        TzorUserAccessBindary* B = Users->UserPermissions();
        Direct = B->RequireDataSet();
        RequireColumns(Direct, {B->UserNameField(), B->GetPermissionField()});
        DirectUser = Direct->FieldByName(B->UserNameField());
        DirectPermission = Direct->FieldByName(B->GetPermissionField());
    }

    void CheckGroups(TzorGroupBindary* G) {
        TzorGroupMembershipBindary* M = G->GroupMembershipBindary();
        TzorGroupAccessBindary* P = G->GroupPermissions();
        Groups = G->RequireDataSet();
        RequireColumns(Groups, {G->GetGroupNameField()});
        Members = M->RequireDataSet();
        RequireColumns(Members, {M->UserNameField(), M->GetGroupNameField()});
        Grants = P->RequireDataSet();
        RequireColumns(Grants, {P->GroupNameField(), P->GetPermissionField()});
        GroupName = Groups->FieldByName(G->GetGroupNameField());
        MemberUser = Members->FieldByName(M->UserNameField());
        MemberGroup = Members->FieldByName(M->GetGroupNameField());
        GrantGroup = Grants->FieldByName(P->GroupNameField());
        GrantPermission = Grants->FieldByName(P->GetPermissionField());
    }

    // The user's direct grants (user name compared as Options says), the user's memberships
    // (letter case ignored), the group rows of those memberships (letter case ignored; a null name
    // reads as "") and the grants to the group names the memberships store (exactly; a null reads as
    // ""). The last may hold grants the resolution skips: those of a membership of a missing group
    // or of a second spelling of a group name; skipping them is cheaper than a statement per group.
    void AddLookups(TReadBatch& Batch, const QString& User, TLocateOptions Options) {
        DirectRows = Batch.AddMatch(Direct, DirectUser->FieldName(), ReadsAs(User), Options,
                                    {DirectPermission->FieldName()});
        MemberRows = Batch.AddMatch(Members, MemberUser->FieldName(), {TextKey(User)}, loCaseInsensitive,
                                    {MemberGroup->FieldName()});
        GroupRows = Batch.AddMatchIn(Groups, GroupName->FieldName(),
                                     TLocateOptions(loCaseInsensitive) | loNullIsEmpty, MemberRows,
                                     MemberGroup->FieldName(), {GroupName->FieldName()});
        GrantRows = Batch.AddMatchIn(Grants, GrantGroup->FieldName(), loNullIsEmpty, MemberRows,
                                     MemberGroup->FieldName(),
                                     {GrantGroup->FieldName(), GrantPermission->FieldName()});
    }

    // Hands the permissions found to Add in the order of the plain loops: the direct grants in table
    // order, then for every group row, in group-table order, whose name has a membership row of the
    // user (both compared ignoring case), the grants made to the group name as the first such
    // membership row stores it, compared exactly. Group rows of equal folded name grant the same, so
    // each counts once, at its first row. Returns the membership row the loops leave current (the
    // one found for the last such group), or -1 when there is none.
    qsizetype VisitGrants(const TReadBatch& Batch, const std::function<void(const QString&)>& Add) const {
        for (qsizetype R = 0; R < Batch.RowCount(DirectRows); ++R)
            Add(Batch.AsString(DirectRows, R, DirectPermission));

        struct TMembership {
            QString Stored;
            qsizetype Row;
            bool Counted = false;
        };
        // By group name, letter case ignored; a null group name counts for nothing.
        std::unordered_map<QString, TMembership, TAsciiFoldedHash, TAsciiFoldedEqual> First;
        First.reserve(Batch.RowCount(MemberRows));
        for (qsizetype R = 0; R < Batch.RowCount(MemberRows); ++R) {
            if (Batch.IsNull(MemberRows, R, MemberGroup)) continue;
            const QString Name = Batch.AsString(MemberRows, R, MemberGroup);
            First.try_emplace(Name, TMembership{Name, R});
        }
        QList<const TMembership*> Order; // each counted group, in group-table order
        const TMembership* Last = nullptr;
        for (qsizetype R = 0; R < Batch.RowCount(GroupRows); ++R) {
            const auto It = First.find(Batch.AsString(GroupRows, R, GroupName));
            if (It == First.end()) continue; // read after a membership went
            Last = &It->second;
            if (!std::exchange(It->second.Counted, true)) Order.append(Last);
        }
        if (Order.isEmpty()) return -1;
        QHash<QString, qsizetype> Place; // the stored name of each counted group: its place in Order
        Place.reserve(Order.size());
        for (qsizetype I = 0; I < Order.size(); ++I)
            Place.insert(Order[I]->Stored, I);
        // The grant rows by group, in table order within each: a counting sort, with no list per group.
        const qsizetype GrantCount = Batch.RowCount(GrantRows);
        std::vector<qsizetype> GroupOf(GrantCount, -1), Start(Order.size() + 1, 0);
        for (qsizetype R = 0; R < GrantCount; ++R) {
            const auto It = Place.constFind(Batch.AsString(GrantRows, R, GrantGroup));
            if (It == Place.constEnd()) continue;
            GroupOf[R] = *It;
            ++Start[*It + 1];
        }
        for (size_t G = 1; G < Start.size(); ++G)
            Start[G] += Start[G - 1];
        std::vector<qsizetype> ByGroup(Start.back());
        for (qsizetype R = 0; R < GrantCount; ++R)
            if (GroupOf[R] >= 0) ByGroup[Start[GroupOf[R]]++] = R;
        for (const qsizetype R : ByGroup)
            Add(Batch.AsString(GrantRows, R, GrantPermission));
        return Last->Row;
    }
};

void TzorSecurityManager::GetPermissions() {
    ClearPermissions();
    TGrantTables T;
    T.CheckDirect(FUserBindary);
    try {
        T.CheckGroups(FGroupBindary);
    } catch (...) {
        AddDirectGrants(); // the list holds what was found before the error
        throw;
    }
    // Pending edits are posted (or cancelled) first, as the cursor moves of the plain loops would.
    for (TDataSet* DS : {T.Direct, T.Groups, T.Members, T.Grants})
        DS->CheckBrowseMode();
    // On SQL tables the engine orders and attributes the grants in one statement; the batch and
    // VisitGrants do it elsewhere, by the same rules.
    TGrantChain Chain({T.Direct, T.DirectUser, T.DirectPermission}, ReadsAs(FCurrentUser),
                      UserNameOptions(FUserBindary), {T.Members, T.MemberUser, T.MemberGroup},
                      TextKey(FCurrentUser), {T.Groups, T.GroupName, T.GroupName},
                      {T.Grants, T.GrantGroup, T.GrantPermission});
    if (Chain.Run()) {
        FPermissionIndex.reserve(Chain.Permissions().size());
        for (const QString& P : Chain.Permissions())
            AddPermission(P);
        Chain.PlaceCursors();
        return;
    }
    TReadBatch Batch;
    T.AddLookups(Batch, FCurrentUser, UserNameOptions(FUserBindary));
    Batch.Run();
    FPermissionIndex.reserve(Batch.RowCount(T.DirectRows) + Batch.RowCount(T.GrantRows));
    const qsizetype Membership = T.VisitGrants(Batch, [this](const QString& P) { AddPermission(P); });
    // The cursors end as after the plain loops: the user-permission and group tables past their end;
    // when a membership was found, the group-permission table past its end and the membership table
    // on the one found for the last group; when none was, those two were never moved by the loops.
    Batch.GotoPastEnd(T.DirectRows);
    Batch.GotoPastEnd(T.GroupRows);
    if (Membership >= 0) {
        Batch.GotoPastEnd(T.GrantRows);
        Batch.GotoRow(T.MemberRows, Membership);
    }
}

// The rows of the user-permission table whose user name reads as CurrentUser, in table order.
void TzorSecurityManager::AddDirectGrants() {
    TzorUserAccessBindary* Grants = FUserBindary->UserPermissions();
    TDataSet* DS = Grants->RequireDataSet();
    const TField* Permission = DS->FieldByName(Grants->GetPermissionField());
    DS->ForEachMatchAny(Grants->UserNameField(), ReadsAs(FCurrentUser), UserNameOptions(FUserBindary),
                        [&] { AddPermission(Permission->AsString()); });
}

TzorUserCheck TzorSecurityManager::CheckUser(const QString& UserName) {
    TzorUserCheck Result;
    TDataSet* Users = FUserBindary->RequireDataSet();
    const TReopenGuard Reopen(Users);
    // As Login looks the user up: a user-name column the table lacks finds nobody.
    const TField* Name = Users->FindField(FUserBindary->GetUserNameField());
    if (!Name) return Result;
    TField* Enabled = Users->FieldByName(FUserBindary->EnabledField());
    TField* Password = Users->FieldByName(FUserBindary->PasswordField());
    TGrantTables T;
    T.CheckDirect(FUserBindary);
    T.CheckGroups(FGroupBindary);
    TReadBatch Batch;
    const int UserRows =
        Batch.AddMatch(Users, Name->FieldName(), {QVariant(UserName)}, UserNameOptions(FUserBindary),
                       {Enabled->FieldName(), Password->FieldName()});
    T.AddLookups(Batch, UserName, UserNameOptions(FUserBindary));
    Batch.Run();
    if (Batch.RowCount(UserRows) == 0) return Result;
    Result.Exists = true;
    Result.PasswordStamp = TzorUserBindary::PasswordStamp(Batch.AsString(UserRows, 0, Password));
    Result.Enabled = Enabled->DataType() == ftBoolean ? Batch.AsBoolean(UserRows, 0, Enabled)
                                                      : Batch.AsInteger(UserRows, 0, Enabled) == 1;
    if (!Result.Enabled) return Result;
    std::unordered_set<QString, TAsciiFoldedHash, TAsciiFoldedEqual> Seen;
    Seen.reserve(Batch.RowCount(T.DirectRows) + Batch.RowCount(T.GrantRows));
    T.VisitGrants(Batch, [&](const QString& P) {
        if (Seen.insert(P).second) Result.Permissions.append(P);
    });
    return Result;
}

bool TzorSecurityManager::RefreshLogin(bool* PasswordChanged) {
    if (PasswordChanged) *PasswordChanged = false;
    if (!FLoggedIn) return false;
    const TzorUserCheck Check = CheckUser(FCurrentUser);
    const bool Changed = Check.Exists && Check.PasswordStamp != FPasswordStamp;
    if (!Check.Exists || !Check.Enabled || Changed) {
        if (PasswordChanged) *PasswordChanged = Changed;
        Logout();
        return false;
    }
    ClearPermissions();
    for (const QString& P : Check.Permissions)
        AddPermission(P);
    return true;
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
