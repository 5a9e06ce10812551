#include "uBindary.h"

#include "uAuditBindary.h"
#include "uSecControl.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <sodium.h>

#include <QHash>
#include <QPair>

#include <array>
#include <atomic>
#include <mutex>

namespace {

const auto SInvalidCast = QStringLiteral("Invalid class typecast");
const auto SNoDataSet = QStringLiteral("%1 has no data source with a dataset");
const auto SArgon2idPrefix = QStringLiteral("$argon2id$");
const auto SHashTooCostly =
    QStringLiteral("The stored password hash asks for m=%1 KiB, t=%2, more than HashCostCeiling (%3) times "
                   "the configured m=%4 KiB, t=%5 allows; it was not checked");
const auto SHashUnreadable = QStringLiteral(
    "The stored password value starts as an Argon2id hash but cannot be read; it was not checked");
const auto SPasswordNotText = QStringLiteral("The password is not valid text");

// Off in every program; a test suite turns it on to hash with libsodium's cheapest settings.
std::atomic<bool> GTestHashCosts{false};
TzorUserBindary::THashRunner GHashRunner;

// Runs the hashing Work through the runner the process set, or here.
template <class F> void Hash(F&& Work) {
    if (GHashRunner)
        GHashRunner(std::function<void()>(std::forward<F>(Work)));
    else
        Work();
}

// Leading and trailing blanks and control characters removed.
QString TrimControls(const QString& S) {
    qsizetype First = 0, Last = S.size();
    while (First < Last && S.at(First).unicode() <= 0x20)
        ++First;
    while (Last > First && S.at(Last - 1).unicode() <= 0x20)
        --Last;
    return S.mid(First, Last - First);
}

void EnsureSodium() {
    static const bool Ready = sodium_init() >= 0;
    if (!Ready) throw Exception(QStringLiteral("The password library could not be initialised"));
}

// Compares two texts in time that depends on their length only.
bool ConstantTimeEquals(const QString& A, const QString& B) {
    if (A.size() != B.size()) return false;
    if (A.isEmpty()) return true;
    return sodium_memcmp(A.utf16(), B.utf16(), static_cast<size_t>(A.size()) * sizeof(char16_t)) == 0;
}

// Wipes the UTF-8 copy of a password when it goes out of scope.
class TSecretBytes {
public:
    explicit TSecretBytes(const QString& S)
        : FBytes(S.toUtf8()) {}
    ~TSecretBytes() { sodium_memzero(FBytes.data(), static_cast<size_t>(FBytes.size())); }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    const char* data() const { return FBytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(FBytes.size()); }

private:
    QByteArray FBytes;
};

// The cost settings of an Argon2id string.
struct TArgon2Cost {
    quint64 MemKiB = 0;
    quint64 Ops = 0;
    quint64 Lanes = 0;
};

// One decimal as libsodium reads it: digits only, no leading zero, at most 32 bits.
bool ReadDecimal(QStringView S, qsizetype& Pos, quint64& Value) {
    const qsizetype Start = Pos;
    Value = 0;
    for (; Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9'; ++Pos) {
        Value = Value * 10 + (S[Pos].unicode() - u'0');
        if (Value > 0xFFFFFFFFu) return false;
    }
    return Pos > Start && (S[Start] != u'0' || Pos == Start + 1);
}

bool ReadText(QStringView S, qsizetype& Pos, QStringView Text) {
    if (!S.sliced(Pos).startsWith(Text)) return false;
    Pos += Text.size();
    return true;
}

// "$argon2id$v=19$m=M,t=T,p=P$...": the only shape that is verified, so the cost read here is
// the cost libsodium would spend.
bool ReadArgon2Cost(QStringView S, TArgon2Cost& Cost) {
    qsizetype Pos = 0;
    quint64 Version = 0;
    return ReadText(S, Pos, u"$argon2id$v=") && ReadDecimal(S, Pos, Version) && Version == 19 &&
           ReadText(S, Pos, u"$m=") && ReadDecimal(S, Pos, Cost.MemKiB) && ReadText(S, Pos, u",t=") &&
           ReadDecimal(S, Pos, Cost.Ops) && ReadText(S, Pos, u",p=") && ReadDecimal(S, Pos, Cost.Lanes) &&
           ReadText(S, Pos, u"$");
}

// A name with a NUL names nobody (no valid name holds a control character), and PostgreSQL
// refuses the byte in any text it is sent: such a look-up finds nothing without asking.
bool HoldsNul(const QVariant& Name) {
    return Name.typeId() == QMetaType::QString && Name.toString().contains(QChar(0));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TzorBindary

TzorBindary::TzorBindary(QObject* ASecurityManager, QObject* Parent)
    : TPersistent(Parent ? Parent : ASecurityManager)
    , FSecurityManager(ASecurityManager) {}

TzorBindary::~TzorBindary() {
    FSecurityManager = nullptr;
}

void TzorBindary::SetDataSource(TDataSource* Value) {
    if (Value == FDataSource) return;
    FDataSource = Value;
    if (Value)
        if (auto* Manager = qobject_cast<TComponent*>(FSecurityManager)) Manager->FreeNotification(Value);
}

void TzorBindary::Notification(QObject* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent && AComponent == FDataSource) FDataSource = nullptr;
}

TDataSet* TzorBindary::DataSet() const {
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

TDataSet* TzorBindary::RequireDataSet() const {
    if (TDataSet* DS = DataSet()) return DS;
    throw EDatabaseError(SNoDataSet.arg(QString::fromLatin1(metaObject()->className())));
}

TzorSecurityManager* TzorBindary::Manager() const {
    if (auto* M = qobject_cast<TzorSecurityManager*>(FSecurityManager)) return M;
    throw EInvalidCast(SInvalidCast);
}

void TzorBindary::Exclusive(const std::function<void()>& Work) const {
    if (TDataSet* DS = DataSet())
        DS->RunExclusive(Work);
    else
        Work();
}

TzorAuditBindary* TzorBindary::Recorder() const {
    auto* M = qobject_cast<TzorSecurityManager*>(FSecurityManager);
    TzorAuditBindary* Audit = M ? M->AuditBindary() : nullptr;
    if (!Audit || Audit == this || !Audit->Configured() || Audit->Quiet()) return nullptr;
    Audit->Check();
    return Audit;
}

void TzorBindary::DeleteCurrentAndFound(const std::function<bool()>& Found) {
    TDataSet* DS = RequireDataSet();
    // Ends: every delete takes a row away, or raises when the table kept it.
    do {
        DS->Edit();
        DS->Delete();
    } while (Found());
}

bool TzorBindary::AppendIfMissing(const QVariant& KeyValues, const std::function<void(TDataSet* DS)>& Fill) {
    bool Added = false;
    TzorAuditBindary* Audit = AuditKind().isEmpty() ? nullptr : Recorder();
    Exclusive([&] {
        if (Locate(KeyValues)) return;
        TDataSet* DS = RequireDataSet();
        DS->Append();
        try {
            Fill(DS);
            DS->Post();
        } catch (...) {
            DS->Cancel();
            throw;
        }
        Added = true;
        if (Audit)
            Audit->Write({AuditKind() + QStringLiteral("-added"),
                          AuditKind() + QLatin1Char(' ') + DS->FieldByName(FKeyField)->AsString(), QString(),
                          QString()});
    });
    return Added;
}

bool TzorBindary::DeleteAll(const QVariant& KeyValues) {
    bool Deleted = false;
    TzorAuditBindary* Audit = AuditKind().isEmpty() ? nullptr : Recorder();
    Exclusive([&] {
        if (!Locate(KeyValues)) return;
        const QString Stored = RequireDataSet()->FieldByName(FKeyField)->AsString();
        DeleteCurrentAndFound([&] { return Locate(KeyValues); });
        Deleted = true;
        if (Audit)
            Audit->Write({AuditKind() + QStringLiteral("-removed"), AuditKind() + QLatin1Char(' ') + Stored,
                          QString(), QString()});
    });
    return Deleted;
}

TField* TzorBindary::FieldByName(const QString& FieldName) {
    if (!FDataSource) return nullptr;
    return RequireDataSet()->FieldByName(FieldName);
}

bool TzorBindary::Locate(const QVariant& KeyValues) {
    if (!FDataSource) return false;
    try {
        return RequireDataSet()->Locate(FKeyField, KeyValues, loCaseInsensitive);
    } catch (const EDatabaseError&) {
        return false;
    }
}

QString TzorBindary::Encrypt(const QString& S) {
    QString Result = S;
    if (FOnEncrypt) {
        FOnEncrypt(this, S, Result);
        return Result;
    }
    if (FPassword.isEmpty()) return S;
    // Key character i mod k (1-based) shifted right by 4, XOR the low byte of the text's unit; at
    // multiples of the key length the key contributes 0. Stored tables rely on exactly this.
    const qsizetype K = FPassword.size();
    for (qsizetype I = 1; I <= S.size(); ++I) {
        const qsizetype J = I % K;
        const char16_t C = J == 0 ? char16_t(0) : FPassword.at(J - 1).unicode();
        Result[I - 1] = QChar(char16_t((C >> 4) ^ (S.at(I - 1).unicode() & 0xFF)));
    }
    return Result;
}

// ---------------------------------------------------------------------------------------------
// TzorAccessBindary

TzorAccessBindary::TzorAccessBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorBindary(ASecurityManager, Parent) {
    FKeyField = QStringLiteral("Permission");
}

bool TzorAccessBindary::HasAccess(const QString& Permission) {
    return Locate(Permission);
}

bool TzorAccessBindary::AddAccess(const QString& Permission) {
    bool Added = false;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        if (HasAccess(Permission)) return;
        TDataSet* DS = RequireDataSet();
        DS->Append();
        FieldByName(FKeyField)->SetAsString(Permission);
        DS->Post();
        Added = true;
        if (Audit) Audit->Write({QStringLiteral("permission-added"), AuditPermission(Permission), QString(), QString()});
    });
    return Added;
}

bool TzorAccessBindary::RemoveAccess(const QString& Permission) {
    bool Removed = false;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        if (!HasAccess(Permission)) return;
        Removed = true;
        const QString Holder = HolderField();
        if (Holder.isEmpty()) {
            DeleteCurrentAndFound([&] { return HasAccess(Permission); });
            if (Audit)
                Audit->Write({QStringLiteral("permission-removed"), AuditPermission(Permission), QString(), QString()});
            return;
        }
        // The first row's holder loses the permission, also where the grant stands twice.
        const TField* HolderCell = RequireDataSet()->FindField(Holder);
        const QString Name = HolderCell ? HolderCell->AsString() : QString();
        DeleteCurrentAndFound([&] { return HolderCell && HasHolderAccess(Holder, Name, Permission); });
        if (Audit)
            Audit->Write({QStringLiteral("permission-withdrawn"), AuditKind() + QLatin1Char(' ') + Name,
                          AuditPermission(Permission), QString()});
    });
    return Removed;
}

bool TzorAccessBindary::HasHolderAccess(const QString& HolderField, const QString& Holder,
                                        const QString& Permission) {
    if (!FDataSource) return false;
    try {
        return RequireDataSet()->Locate(FKeyField + QLatin1Char(';') + HolderField,
                                        QVariantList{Permission, Holder}, loCaseInsensitive);
    } catch (const EDatabaseError&) {
        return false;
    }
}

void TzorAccessBindary::AppendGrant(const QString& HolderField, const QString& Holder,
                                    const QString& Permission) {
    TDataSet* DS = RequireDataSet();
    DS->Append();
    FieldByName(FKeyField)->SetAsString(Permission);
    FieldByName(HolderField)->SetAsString(Holder);
    DS->Post();
}

bool TzorAccessBindary::AddHolderAccess(const QString& HolderField, const QString& Holder,
                                        const QString& Permission) {
    bool Added = false;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        if (HasHolderAccess(HolderField, Holder, Permission)) return;
        AppendGrant(HolderField, Holder, Permission);
        Added = true;
        if (Audit)
            Audit->Write({QStringLiteral("permission-granted"), AuditKind() + QLatin1Char(' ') + Holder,
                          AuditPermission(Permission), QString()});
    });
    return Added;
}

bool TzorAccessBindary::RemoveHolderAccess(const QString& HolderField, const QString& Holder,
                                           const QString& Permission) {
    bool Removed = false;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        const auto Found = [&] { return HasHolderAccess(HolderField, Holder, Permission); };
        if (!Found()) return;
        DeleteCurrentAndFound(Found);
        Removed = true;
        if (Audit)
            Audit->Write({QStringLiteral("permission-withdrawn"), AuditKind() + QLatin1Char(' ') + Holder,
                          AuditPermission(Permission), QString()});
    });
    return Removed;
}

// ---------------------------------------------------------------------------------------------
// TzorPermissionBindary

TzorPermissionBindary::TzorPermissionBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorAccessBindary(ASecurityManager, Parent) {}

bool TzorPermissionBindary::HasAccess(const QString& Permission) {
    if (FStorage == psForm) return TzorAccessBindary::HasAccess(Permission);
    // Stored form policies: the pair must match exactly, letter case included. A plain
    // permission leaves its form name null, which is the empty form name.
    return RequireDataSet()->Locate(FKeyField + QLatin1Char(';') + FFormNameField,
                                    QVariantList{Permission, FFormName}, loNullIsEmpty);
}

void TzorPermissionBindary::WritePermission(const QString& Permission, const QString& Items,
                                            const QString& FormName, int Action) {
    FieldByName(FKeyField)->SetAsString(Permission);
    if (!FItemField.isEmpty()) FieldByName(FItemField)->SetAsString(Items);
    if (!FActionField.isEmpty()) FieldByName(FActionField)->SetAsInteger(Action);
    if (!FFormNameField.isEmpty()) FieldByName(FFormNameField)->SetAsString(FormName);
    RequireDataSet()->Post();
}

bool TzorPermissionBindary::AddPermission(const QString& Permission, const QString& Items,
                                          const QString& FormName, int Action) {
    FFormName = FormName;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        const bool Exists = HasAccess(Permission);
        const QString Before = Exists && Audit ? PolicyText() : QString();
        if (Exists)
            RequireDataSet()->Edit();
        else
            RequireDataSet()->Append();
        WritePermission(Permission, Items, FormName, Action);
        if (!Audit) return;
        const QString After = PolicyText();
        if (Exists && Before == After) return; // stored again as it was: no change
        const QString Subject =
            FormName.isEmpty() ? AuditPermission(Permission) : AuditPolicy(FormName, Permission);
        Audit->Write({FormName.isEmpty() && !Exists ? QStringLiteral("permission-added")
                                                    : QStringLiteral("policy-saved"),
                      Subject, QString(),
                      Exists ? QStringLiteral("%1 -> %2").arg(Before, After) : After});
    });
    return true;
}

QString TzorPermissionBindary::PolicyText() {
    QStringList Parts;
    if (!FItemField.isEmpty()) Parts.append(QStringLiteral("Items: \"%1\"").arg(FieldByName(FItemField)->AsString()));
    if (!FActionField.isEmpty()) Parts.append(QStringLiteral("Action: %1").arg(FieldByName(FActionField)->AsString()));
    return Parts.join(QStringLiteral(", "));
}

bool TzorPermissionBindary::UpdatePermission(const QString& Permission, const QString& Items,
                                             const QString& FormName, int Action) {
    FFormName = FormName;
    TzorAuditBindary* Audit = Recorder();
    bool Updated = false;
    Exclusive([&] {
        if (!HasAccess(Permission)) return;
        const QString Before = Audit ? PolicyText() : QString();
        RequireDataSet()->Edit();
        WritePermission(Permission, Items, FormName, Action);
        Updated = true;
        if (!Audit || Before == PolicyText()) return;
        Audit->Write({QStringLiteral("policy-saved"),
                      FormName.isEmpty() ? AuditPermission(Permission) : AuditPolicy(FormName, Permission),
                      QString(), QStringLiteral("%1 -> %2").arg(Before, PolicyText())});
    });
    return Updated;
}

// ---------------------------------------------------------------------------------------------
// TzorUserAccessBindary

TzorUserAccessBindary::TzorUserAccessBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorAccessBindary(ASecurityManager, Parent)
    , FUserNameField(QStringLiteral("UserName")) {}

bool TzorUserAccessBindary::HasUserAccess(const QString& UserName, const QString& Permission) {
    return HasHolderAccess(FUserNameField, UserName, Permission);
}

bool TzorUserAccessBindary::AddUserAccess(const QString& UserName, const QString& Permission) {
    Manager();
    return AddHolderAccess(FUserNameField, UserName, Permission);
}

bool TzorUserAccessBindary::RemoveUserAccess(const QString& UserName, const QString& Permission) {
    return RemoveHolderAccess(FUserNameField, UserName, Permission);
}

bool TzorUserAccessBindary::AddAccess(const QString& Permission) {
    TzorUserBindary* Users = Manager()->UserBindary();
    bool Added = false;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        if (HasAccess(Permission)) return;
        const QString Holder = Users->RequireDataSet()->FieldByName(Users->GetUserNameField())->AsString();
        AppendGrant(FUserNameField, Holder, Permission);
        Added = true;
        if (Audit)
            Audit->Write({QStringLiteral("permission-granted"), AuditUser(Holder), AuditPermission(Permission),
                          QString()});
    });
    return Added;
}

// ---------------------------------------------------------------------------------------------
// TzorGroupAccessBindary

TzorGroupAccessBindary::TzorGroupAccessBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorAccessBindary(ASecurityManager, Parent)
    , FGroupNameField(QStringLiteral("UserName")) {}

bool TzorGroupAccessBindary::HasGroupAccess(const QString& Group, const QString& Permission) {
    return HasHolderAccess(FGroupNameField, Group, Permission);
}

bool TzorGroupAccessBindary::AddGroupAccess(const QString& Group, const QString& Permission) {
    Manager();
    return AddHolderAccess(FGroupNameField, Group, Permission);
}

bool TzorGroupAccessBindary::RemoveGroupAccess(const QString& Group, const QString& Permission) {
    return RemoveHolderAccess(FGroupNameField, Group, Permission);
}

bool TzorGroupAccessBindary::AddAccess(const QString& Permission) {
    TzorGroupBindary* Groups = Manager()->GroupBindary();
    bool Added = false;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        if (HasAccess(Permission)) return;
        const QString Holder = Groups->RequireDataSet()->FieldByName(Groups->GetGroupNameField())->AsString();
        AppendGrant(FGroupNameField, Holder, Permission);
        Added = true;
        if (Audit)
            Audit->Write({QStringLiteral("permission-granted"), AuditGroup(Holder), AuditPermission(Permission),
                          QString()});
    });
    return Added;
}

// ---------------------------------------------------------------------------------------------
// TzorGroupMembershipBindary

TzorGroupMembershipBindary::TzorGroupMembershipBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorBindary(ASecurityManager, Parent)
    , FUserNameField(QStringLiteral("UserName")) {
    FKeyField = QStringLiteral("GroupName");
}

bool TzorGroupMembershipBindary::Locate(const QVariant& KeyValues) {
    if (!FDataSource) return false;
    // Unlike the other look-ups, a database error here reaches the caller.
    return RequireDataSet()->Locate(FUserNameField + QLatin1Char(';') + FKeyField, KeyValues,
                                    loCaseInsensitive);
}

bool TzorGroupMembershipBindary::AddUserToGroup(const QString& Username, const QString& GroupName) {
    bool Added = false;
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        if (Locate(QVariantList{Username, GroupName})) return;
        TDataSet* DS = RequireDataSet();
        DS->Append();
        FieldByName(FUserNameField)->SetAsString(Username);
        FieldByName(FKeyField)->SetAsString(GroupName);
        DS->Post();
        Added = true;
        if (Audit)
            Audit->Write({QStringLiteral("member-added"), AuditUser(Username), AuditGroup(GroupName), QString()});
    });
    return Added;
}

bool TzorGroupMembershipBindary::RemoveUserFromGroup(const QString& Username, const QString& GroupName) {
    TzorAuditBindary* Audit = Recorder();
    bool Removed = false;
    Exclusive([&] {
        Removed = DeleteAll(QVariantList{Username, GroupName});
        if (Removed && Audit)
            Audit->Write({QStringLiteral("member-removed"), AuditUser(Username), AuditGroup(GroupName), QString()});
    });
    return Removed;
}

// ---------------------------------------------------------------------------------------------
// TzorUserBindary

TzorUserBindary::TzorUserBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorBindary(ASecurityManager, Parent)
    , FFullNameField(QStringLiteral("FullName"))
    , FPasswordField(QStringLiteral("Password"))
    , FAccessCountField(QStringLiteral("AccessCount"))
    , FCreatedDateField(QStringLiteral("CreatedDate"))
    , FCreatedTimeField(QStringLiteral("CreatedTime"))
    , FEnabledField(QStringLiteral("Enabled"))
    , FLastAccessField(QStringLiteral("LastAccess"))
    , FLastAccessTimeField(QStringLiteral("LastAccTime"))
    , FUserPermissions(new TzorUserAccessBindary(ASecurityManager, this)) {
    FKeyField = QStringLiteral("UserName");
}

TzorUserBindary::~TzorUserBindary() {
    delete FUserPermissions;
    FUserPermissions = nullptr;
    if (!FDummyHash.isEmpty()) sodium_memzero(FDummyHash.data(), static_cast<size_t>(FDummyHash.size()));
}

void TzorUserBindary::SetUserPermissions(TzorUserAccessBindary* Value) {
    if (Value && Value != FUserPermissions) FUserPermissions->Assign(Value);
}

void TzorUserBindary::SetHashRunner(THashRunner Runner) {
    GHashRunner = std::move(Runner);
}

void TzorUserBindary::PermitTestHashCosts(bool Permit) {
    GTestHashCosts = Permit;
}

void TzorUserBindary::SetHashOpsLimit(int Value) {
    const int Floor =
        static_cast<int>(GTestHashCosts ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE);
    if (Value < Floor) throw EPropertyError(QStringLiteral("HashOpsLimit must be at least %1").arg(Floor));
    FHashOpsLimit = Value;
    FDummyHash.clear();
}

void TzorUserBindary::SetHashMemLimitKiB(int Value) {
    const int Floor = static_cast<int>(
        (GTestHashCosts ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) / 1024);
    if (Value < Floor) throw EPropertyError(QStringLiteral("HashMemLimitKiB must be at least %1").arg(Floor));
    FHashMemLimitKiB = Value;
    FDummyHash.clear();
}

void TzorUserBindary::SetHashCostCeiling(int Value) {
    if (Value < 1) throw EPropertyError(QStringLiteral("HashCostCeiling must be at least 1"));
    FHashCostCeiling = Value;
}

void TzorUserBindary::Notification(QObject* AComponent, TOperation Operation) {
    TzorBindary::Notification(AComponent, Operation);
    FUserPermissions->Notification(AComponent, Operation);
}

bool TzorUserBindary::Locate(const QVariant& KeyValues) {
    if (!FDataSource) return false;
    if (HoldsNul(KeyValues)) return false;
    try {
        return RequireDataSet()->Locate(
            FKeyField, KeyValues, FCaseSensUsername ? TLocateOptions{} : TLocateOptions{loCaseInsensitive});
    } catch (const EDatabaseError&) {
        return false;
    }
}

void TzorUserBindary::AddUser() {}

void TzorUserBindary::UpdateLogin() {
    TDataSet* DS = DataSet();
    if (!DS) return;
    try {
        DS->Edit();
        if (!TrimControls(FLastAccessField).isEmpty())
            FieldByName(FLastAccessField)->SetAsDateTime(CurrentDate());
        if (!TrimControls(FLastAccessTimeField).isEmpty())
            FieldByName(FLastAccessTimeField)->SetAsDateTime(CurrentTime());
        if (!TrimControls(FAccessCountField).isEmpty()) {
            // 64 bits, and a count at the largest value its column holds stays there.
            TField* Count = FieldByName(FAccessCountField);
            const qint64 Logins = Count->AsLargeInt();
            Count->SetAsLargeInt(Logins < Count->MaxInteger() ? Logins + 1 : Logins);
        }
        DS->Post();
    } catch (...) {
        // Accounting never fails a login: the pending edit is dropped and nobody is told.
        try {
            DS->Cancel();
        } catch (...) {
        }
    }
}

void TzorUserBindary::ChangePassword(const QString& NewPassword) {
    TzorSecurityManager* M = Manager();
    if (!M->LoggedIn()) return;
    const QString Stored = StoredPassword(NewPassword); // hashed before any table is locked
    TzorAuditBindary* Audit = Recorder();
    Exclusive([&] {
        if (!Locate(M->CurrentUser())) return;
        TDataSet* DS = RequireDataSet();
        DS->Edit();
        FieldByName(FPasswordField)->SetAsString(Stored);
        DS->Post();
        if (Audit)
            Audit->Write({QStringLiteral("password-changed"), AuditUser(DS->FieldByName(FKeyField)->AsString()),
                          QString(), QStringLiteral("password changed")});
    });
}

QString TzorUserBindary::CaseRule(const QString& S) const {
    return FCaseSensPassword ? S : AsciiUpperCase(S);
}

QString TzorUserBindary::StoredPassword(const QString& NewPassword) {
    if (!Hashing()) return Encrypt(NewPassword);
    // A lone surrogate would reach the hash as a replacement character, so that unrelated
    // passwords shared one hash.
    if (!NewPassword.isValidUtf16()) throw Exception(SPasswordNotText);
    EnsureSodium();
    char Hash[crypto_pwhash_STRBYTES];
    const TSecretBytes Secret(CaseRule(NewPassword));
    int Result = -1;
    ::Hash([&, Ops = static_cast<unsigned long long>(FHashOpsLimit),
            Mem = static_cast<size_t>(FHashMemLimitKiB) * 1024] {
        Result = crypto_pwhash_str(Hash, Secret.data(), Secret.size(), Ops, Mem);
    });
    if (Result != 0) throw Exception(QStringLiteral("Not enough memory to store the password"));
    return QString::fromLatin1(Hash);
}

const QByteArray& TzorUserBindary::DummyHash() {
    if (FDummyHash.isEmpty()) {
        // Made once per process for each cost: were it made per bindary, the first unknown name
        // of a fresh manager (a new web session) would cost a hash more than a known one.
        static std::mutex Lock;
        static QHash<QPair<int, int>, QByteArray> Made;
        const std::lock_guard Guard(Lock);
        QByteArray& Hash = Made[qMakePair(FHashOpsLimit, FHashMemLimitKiB)];
        if (Hash.isEmpty()) {
            EnsureSodium();
            unsigned char Random[16];
            randombytes_buf(Random, sizeof Random);
            char Out[crypto_pwhash_STRBYTES];
            if (crypto_pwhash_str(Out, reinterpret_cast<const char*>(Random), sizeof Random,
                                  static_cast<unsigned long long>(FHashOpsLimit),
                                  static_cast<size_t>(FHashMemLimitKiB) * 1024) != 0)
                throw Exception(QStringLiteral("Not enough memory to check the password"));
            Hash = QByteArray(Out);
        }
        FDummyHash = Hash;
    }
    return FDummyHash;
}

void TzorUserBindary::SpendVerificationWork(const QString& Typed) {
    FPasswordRefusal.clear();
    if (!Hashing()) return;
    const TSecretBytes Secret(CaseRule(Typed));
    // The outcome is meaningless; only the work counts.
    const QByteArray Dummy = DummyHash();
    ::Hash([&] {
        [[maybe_unused]] const int Outcome =
            crypto_pwhash_str_verify(Dummy.constData(), Secret.data(), Secret.size());
    });
}

QString TzorUserBindary::HashRefusal(const QString& Stored) const {
    TArgon2Cost Cost;
    if (!ReadArgon2Cost(Stored, Cost)) return SHashUnreadable;
    // Work grows with memory times passes; doubles hold these products exactly enough for a bound.
    const double MemLimit = double(FHashCostCeiling) * FHashMemLimitKiB;
    if (double(Cost.MemKiB) > MemLimit || double(Cost.MemKiB) * double(Cost.Ops) > MemLimit * FHashOpsLimit)
        return SHashTooCostly.arg(Cost.MemKiB)
            .arg(Cost.Ops)
            .arg(FHashCostCeiling)
            .arg(FHashMemLimitKiB)
            .arg(FHashOpsLimit);
    return {};
}

bool TzorUserBindary::PasswordMatches(const QString& Stored, const QString& Typed) {
    FPasswordRefusal.clear();
    if (!FOnEncrypt && Stored.startsWith(SArgon2idPrefix)) {
        // A stored value decides nothing about its own cost: one that asks for more than the
        // ceiling would let any visitor tie up a thread for hours with one attempt.
        const QString Refusal = Typed.isValidUtf16() ? HashRefusal(Stored) : SPasswordNotText;
        if (!Refusal.isEmpty()) {
            SpendVerificationWork(Typed);
            FPasswordRefusal = Refusal;
            return false;
        }
        EnsureSodium();
        const QByteArray Hash = Stored.toLatin1();
        const TSecretBytes Secret(CaseRule(Typed));
        int Result = -1;
        ::Hash([&] { Result = crypto_pwhash_str_verify(Hash.constData(), Secret.data(), Secret.size()); });
        return Result == 0;
    }
    // The built-in comparison: the stored text, upper-cased as stored when the case is ignored,
    // against the encoding of the typed password, upper-cased before it is encoded.
    SpendVerificationWork(Typed);
    return ConstantTimeEquals(CaseRule(Stored), Encrypt(CaseRule(Typed)));
}

bool TzorUserBindary::PasswordNeedsUpgrade(const QString& Stored) const {
    if (!Hashing()) return false;
    if (!Stored.startsWith(SArgon2idPrefix)) return true;
    TArgon2Cost Cost;
    if (!ReadArgon2Cost(Stored, Cost)) return false;
    const auto Ops = static_cast<quint64>(FHashOpsLimit);
    const auto MemKiB = static_cast<quint64>(FHashMemLimitKiB);
    return Cost.Ops <= Ops && Cost.MemKiB <= MemKiB && (Cost.Ops < Ops || Cost.MemKiB < MemKiB);
}

QString TzorUserBindary::UpgradePassword(const QString& Typed) {
    TDataSet* DS = DataSet();
    if (!DS) return {};
    try {
        const QString Upgraded = StoredPassword(Typed);
        DS->Edit();
        FieldByName(FPasswordField)->SetAsString(Upgraded);
        DS->Post();
        return Upgraded;
    } catch (...) {
        // The login has succeeded already; the row keeps the form it had.
        try {
            DS->Cancel();
        } catch (...) {
        }
    }
    return {};
}

QByteArray TzorUserBindary::PasswordStamp(const QString& Stored) {
    EnsureSodium();
    static const auto Key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> K{};
        randombytes_buf(K.data(), K.size());
        return K;
    }();
    const QByteArray Bytes = Stored.toUtf8();
    QByteArray Out(16, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(Out.data()), static_cast<size_t>(Out.size()),
                       reinterpret_cast<const unsigned char*>(Bytes.constData()),
                       static_cast<unsigned long long>(Bytes.size()), Key.data(), Key.size());
    return Out;
}

void TzorUserBindary::CheckLookup(const QString& UserName) {
    TDataSet* DS = RequireDataSet();
    const bool WasActive = DS->Active();
    DS->Open();
    try {
        for (const QString& Column : {FKeyField, FPasswordField, FEnabledField})
            DS->FieldByName(Column);
        if (!HoldsNul(UserName))
            DS->Locate(FKeyField, UserName,
                       FCaseSensUsername ? TLocateOptions{} : TLocateOptions{loCaseInsensitive});
    } catch (...) {
        if (!WasActive) {
            try {
                DS->Close();
            } catch (...) {
            }
        }
        throw;
    }
    if (!WasActive) DS->Close();
}

// ---------------------------------------------------------------------------------------------
// TzorGroupBindary

TzorGroupBindary::TzorGroupBindary(QObject* ASecurityManager, QObject* Parent)
    : TzorBindary(ASecurityManager, Parent)
    , FGroupDescriptionField(QStringLiteral("Description"))
    , FGroupPermissions(new TzorGroupAccessBindary(ASecurityManager, this))
    , FGroupMemBindary(new TzorGroupMembershipBindary(ASecurityManager, this)) {
    FKeyField = QStringLiteral("GroupName");
}

TzorGroupBindary::~TzorGroupBindary() {
    delete FGroupPermissions;
    FGroupPermissions = nullptr;
    delete FGroupMemBindary;
    FGroupMemBindary = nullptr;
}

void TzorGroupBindary::SetGroupPermissions(TzorGroupAccessBindary* Value) {
    if (Value && Value != FGroupPermissions) FGroupPermissions->Assign(Value);
}

void TzorGroupBindary::SetGroupMembershipBindary(TzorGroupMembershipBindary* Value) {
    if (Value && Value != FGroupMemBindary) FGroupMemBindary->Assign(Value);
}

void TzorGroupBindary::Notification(QObject* AComponent, TOperation Operation) {
    TzorBindary::Notification(AComponent, Operation);
    FGroupPermissions->Notification(AComponent, Operation);
    FGroupMemBindary->Notification(AComponent, Operation);
}

// ---------------------------------------------------------------------------------------------
// Names of users and groups

bool IsValidSecurityName(const QString& Name) {
    bool Visible = false;
    for (const QChar C : Name) {
        switch (C.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            if (!C.isSpace()) Visible = true;
        }
    }
    return Visible;
}

TzorTakenNames::TzorTakenNames(TzorUserBindary* Users)
    : FCaseSensitive(Users->CaseSensitiveUsername()) {
    Read(Users, Users->GetUserNameField());
}

TzorTakenNames::TzorTakenNames(TzorGroupBindary* Groups) {
    Read(Groups, Groups->GetGroupNameField());
}

void TzorTakenNames::Read(TzorBindary* Bindary, const QString& NameField) {
    TDataSet* DS = Bindary->RequireDataSet();
    TField* Name = nullptr;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        if (!Name) Name = DS->FieldByName(NameField);
        if (!Name->IsNull()) FKeys.insert(Key(Name->AsString()));
    }
}

QString TzorTakenNames::Key(const QString& Name) const {
    return FCaseSensitive ? Name : AsciiLowerCase(Name);
}

bool TzorTakenNames::Holds(const QString& Name, const QString& Own) const {
    const QString K = Key(Name);
    return K != Key(Own) && FKeys.contains(K);
}

bool EnabledForLogin(const TField* Enabled) {
    if (!Enabled) return false;
    try {
        return Enabled->DataType() == ftBoolean ? Enabled->AsBoolean() : Enabled->AsInteger() == 1;
    } catch (const EDatabaseError&) {
        return false;
    }
}
