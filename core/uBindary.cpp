#include "uBindary.h"

#include "uAuditBindary.h"
#include "uSecControl.h"

#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <argon2.h>
#include <sodium.h>

#include <QHash>
#include <QPair>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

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
// the cost libsodium would spend. End, when given, receives where the salt begins.
bool ReadArgon2Cost(QStringView S, TArgon2Cost& Cost, qsizetype* End = nullptr) {
    qsizetype Pos = 0;
    quint64 Version = 0;
    const bool Read = ReadText(S, Pos, u"$argon2id$v=") && ReadDecimal(S, Pos, Version) && Version == 19 &&
                      ReadText(S, Pos, u"$m=") && ReadDecimal(S, Pos, Cost.MemKiB) &&
                      ReadText(S, Pos, u",t=") && ReadDecimal(S, Pos, Cost.Ops) && ReadText(S, Pos, u",p=") &&
                      ReadDecimal(S, Pos, Cost.Lanes) && ReadText(S, Pos, u"$");
    if (End) *End = Pos;
    return Read;
}

// A name with a NUL names nobody (no valid name holds a control character), and PostgreSQL
// refuses the byte in any text it is sent: such a look-up finds nothing without asking.
bool HoldsNul(const QVariant& Name) {
    return Name.typeId() == QMetaType::QString && Name.toString().contains(QChar(0));
}

// ---------------------------------------------------------------------------------------------
// Argon2id with Debian's libargon2, writing and reading the strings libsodium's crypto_pwhash_str
// writes and reads ("$argon2id$v=19$m=M,t=T,p=P$salt$hash", both in base64 without padding).
//
// libsodium maps and unmaps the 64 MiB of every hash, and the page faults of all hashes queue on
// the process's one memory map: one process then hashes at half the machine's speed. libargon2
// takes allocate and free callbacks; these keep the blocks of finished hashes in a free list, so
// a hashing thread takes memory that is already mapped (the last block given back, most often its
// own) and a burst of logins faults each block in once. At most one block per processor is kept
// (more hashes at once than processors gain nothing), and none that no hash took for 30 s; a block
// is wiped by the library before it comes back.
namespace Argon2 {

constexpr size_t SaltBytes = 16; // libsodium's crypto_pwhash_SALTBYTES
constexpr size_t HashBytes = 32; // libsodium's crypto_pwhash_STRHASHBYTES
constexpr size_t MinSaltBytes = 8;
constexpr size_t MinHashBytes = 16;

struct TFreeBlock {
    uint8_t* Memory;
    size_t Bytes;
    std::chrono::steady_clock::time_point Freed;
};

struct TFreeBlocks {
    std::mutex Lock;
    std::vector<TFreeBlock> Blocks; // the last given back at the end
    size_t Keep = std::max(1u, std::thread::hardware_concurrency());
};

// A block no hash took for this long goes back to the system: a burst's memory does not stay.
constexpr auto FreeBlockIdle = std::chrono::seconds(30);

TFreeBlocks& FreeBlocks() {
    static auto* Free = new TFreeBlocks; // lives past static destruction: hashes may still end
    return *Free;
}

// Under the lock: takes out the blocks idle too long (or beyond Keep), to be freed outside it.
std::vector<uint8_t*> TakeSurplus(TFreeBlocks& F, std::chrono::steady_clock::time_point Now) {
    std::vector<uint8_t*> Out;
    while (!F.Blocks.empty() && (F.Blocks.size() > F.Keep || Now - F.Blocks.front().Freed > FreeBlockIdle)) {
        Out.push_back(F.Blocks.front().Memory);
        F.Blocks.erase(F.Blocks.begin());
    }
    return Out;
}

int Allocate(uint8_t** Memory, size_t Bytes) {
    TFreeBlocks& F = FreeBlocks();
    std::vector<uint8_t*> Surplus;
    *Memory = nullptr;
    {
        const std::lock_guard Guard(F.Lock);
        Surplus = TakeSurplus(F, std::chrono::steady_clock::now());
        for (auto It = F.Blocks.rbegin(); It != F.Blocks.rend(); ++It)
            if (It->Bytes == Bytes) {
                *Memory = It->Memory;
                F.Blocks.erase(std::next(It).base());
                break;
            }
    }
    for (uint8_t* Block : Surplus)
        std::free(Block);
    if (*Memory) return ARGON2_OK;
    void* Block = nullptr;
    if (posix_memalign(&Block, 64, Bytes) != 0) return ARGON2_MEMORY_ALLOCATION_ERROR;
    *Memory = static_cast<uint8_t*>(Block);
    return ARGON2_OK;
}

void Free(uint8_t* Memory, size_t Bytes) {
    if (!Memory) return;
    TFreeBlocks& F = FreeBlocks();
    std::vector<uint8_t*> Surplus;
    {
        const std::lock_guard Guard(F.Lock);
        const auto Now = std::chrono::steady_clock::now();
        F.Blocks.push_back({Memory, Bytes, Now});
        Surplus = TakeSurplus(F, Now);
    }
    for (uint8_t* Block : Surplus)
        std::free(Block);
}

// The raw hash of Password with Salt and Cost into Out (OutBytes long); an argon2 error code.
int Raw(const TArgon2Cost& Cost, const QByteArray& Salt, const char* Password, size_t PasswordBytes,
        uint8_t* Out, size_t OutBytes) {
    if (Cost.Ops > ARGON2_MAX_TIME || Cost.MemKiB > ARGON2_MAX_MEMORY || Cost.Lanes > ARGON2_MAX_LANES ||
        PasswordBytes > ARGON2_MAX_PWD_LENGTH)
        return ARGON2_INCORRECT_PARAMETER;
    argon2_context C{};
    C.out = Out;
    C.outlen = static_cast<uint32_t>(OutBytes);
    // The library reads the password and never writes it (no clearing flag is set).
    C.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(Password));
    C.pwdlen = static_cast<uint32_t>(PasswordBytes);
    C.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(Salt.constData()));
    C.saltlen = static_cast<uint32_t>(Salt.size());
    C.t_cost = static_cast<uint32_t>(Cost.Ops);
    C.m_cost = static_cast<uint32_t>(Cost.MemKiB);
    C.lanes = static_cast<uint32_t>(Cost.Lanes);
    C.threads = 1; // the caller's thread does the work: a server runs as many hashes as it has workers
    C.version = ARGON2_VERSION_13;
    C.allocate_cbk = Allocate;
    C.free_cbk = Free;
    C.flags = ARGON2_DEFAULT_FLAGS;
    return argon2id_ctx(&C);
}

QByteArray Base64(const uint8_t* Bytes, size_t Size) {
    QByteArray Out(
        static_cast<qsizetype>(sodium_base64_ENCODED_LEN(Size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)),
        Qt::Uninitialized);
    sodium_bin2base64(Out.data(), static_cast<size_t>(Out.size()), Bytes, Size,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    Out.chop(1); // the terminating NUL
    return Out;
}

// Strict, as libsodium decodes: no padding, no other character, no stray bits at the end.
bool FromBase64(QByteArrayView Text, QByteArray& Out) {
    Out.resize(Text.size() * 3 / 4 + 1);
    size_t Size = 0;
    const char* End = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(Out.data()), static_cast<size_t>(Out.size()),
                          Text.data(), static_cast<size_t>(Text.size()), nullptr, &Size, &End,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        End != Text.data() + Text.size())
        return false;
    Out.resize(static_cast<qsizetype>(Size));
    return true;
}

// A new string for Password at Ops passes and MemKiB of memory, one lane; empty when the memory
// cannot be had.
QByteArray HashString(const char* Password, size_t PasswordBytes, quint64 Ops, quint64 MemKiB) {
    QByteArray Salt(SaltBytes, Qt::Uninitialized);
    randombytes_buf(Salt.data(), SaltBytes);
    uint8_t Hash[HashBytes];
    const TArgon2Cost Cost{MemKiB, Ops, 1};
    if (Raw(Cost, Salt, Password, PasswordBytes, Hash, HashBytes) != ARGON2_OK) return {};
    QByteArray Out = "$argon2id$v=19$m=" + QByteArray::number(MemKiB) + ",t=" + QByteArray::number(Ops) +
                     ",p=1$" + Base64(reinterpret_cast<const uint8_t*>(Salt.constData()), SaltBytes) + '$' +
                     Base64(Hash, HashBytes);
    sodium_memzero(Hash, sizeof Hash);
    return Out;
}

// Whether Password is the one Encoded was made from: the string read as libsodium reads it (the
// shape of ReadArgon2Cost, the parameters within the library's bounds, a salt of 8 bytes or more,
// a hash of 16 or more), the hash compared in constant time. False for anything unreadable.
bool Verify(const QByteArray& Encoded, const char* Password, size_t PasswordBytes) {
    if (Encoded.size() >= qsizetype(crypto_pwhash_STRBYTES)) return false; // libsodium's bound too
    TArgon2Cost Cost;
    qsizetype SaltStart = 0;
    if (!ReadArgon2Cost(QString::fromLatin1(Encoded), Cost, &SaltStart)) return false;
    // Then the salt, '$' and the hash, nothing else.
    const qsizetype HashStart = Encoded.indexOf('$', SaltStart) + 1;
    if (HashStart <= 0) return false;
    QByteArray Salt, Expected;
    if (!FromBase64(QByteArrayView(Encoded).sliced(SaltStart, HashStart - 1 - SaltStart), Salt) ||
        !FromBase64(QByteArrayView(Encoded).sliced(HashStart), Expected))
        return false;
    if (size_t(Salt.size()) < MinSaltBytes || size_t(Expected.size()) < MinHashBytes ||
        size_t(Expected.size()) > ARGON2_MAX_OUTLEN || Cost.Ops < ARGON2_MIN_TIME ||
        Cost.Lanes < ARGON2_MIN_LANES || Cost.MemKiB < 8 * Cost.Lanes)
        return false;
    QByteArray Actual(Expected.size(), Qt::Uninitialized);
    if (Raw(Cost, Salt, Password, PasswordBytes, reinterpret_cast<uint8_t*>(Actual.data()),
            static_cast<size_t>(Actual.size())) != ARGON2_OK)
        return false;
    const bool Same =
        sodium_memcmp(Actual.constData(), Expected.constData(), static_cast<size_t>(Actual.size())) == 0;
    sodium_memzero(Actual.data(), static_cast<size_t>(Actual.size()));
    return Same;
}

} // namespace Argon2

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

// ---------------------------------------------------------------------------------------------
// The password rule

namespace {

const auto SAccountingFailed = QStringLiteral("The login of \"%1\" was not recorded in the user table: %2");
const auto SUpgradeFailed =
    QStringLiteral("The password of \"%1\" was not stored in the safe form after the login: %2");

// The message of a failure, whatever was raised.
QString FailureText(const std::exception_ptr& Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const Exception& E) {
        return E.Message();
    } catch (const std::exception& E) {
        return QString::fromLocal8Bit(E.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

int RuleSetting(const char* Name, int Value, int Most = std::numeric_limits<int>::max()) {
    if (Value < 0 || Value > Most)
        throw EPropertyError(
            QStringLiteral("%1 must be between 0 and %2").arg(QLatin1String(Name)).arg(Most));
    return Value;
}

} // namespace

void TzorUserBindary::Warn(const QString& Text, const QString& Why) const {
    if (auto* M = qobject_cast<TzorSecurityManager*>(FSecurityManager))
        M->TriggerWarningEvent(Text.arg(M->CurrentUser(), Why));
}

void TzorUserBindary::SetMinPasswordLength(int Value) {
    FPasswordRule.MinLength = RuleSetting("MinPasswordLength", Value);
}

void TzorUserBindary::SetMaxPasswordLength(int Value) {
    // A passphrase of 64 characters is always allowed, as NIST SP 800-63B asks.
    if (Value > 0 && Value < 64)
        throw EPropertyError(QStringLiteral("MaxPasswordLength must be 0 or at least 64"));
    FPasswordRule.MaxLength = RuleSetting("MaxPasswordLength", Value);
}

void TzorUserBindary::SetPasswordNameCheckLength(int Value) {
    FPasswordRule.NameCheckLength = RuleSetting("PasswordNameCheckLength", Value);
}

void TzorUserBindary::SetMinPasswordScore(int Value) {
    FPasswordRule.MinScore = RuleSetting("MinPasswordScore", Value, 4);
}

QString TzorUserBindary::NewPasswordRefusal(const QString& UserName, const QString& Password,
                                            const QStringList& Hints) const {
    return PasswordRuleRefusal(FPasswordRule, UserName, Password, Hints);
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
        // Accounting never fails a login: the pending edit is dropped and the application told.
        const QString Why = FailureText(std::current_exception());
        try {
            DS->Cancel();
        } catch (...) {
        }
        Warn(SAccountingFailed, Why);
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
    const TSecretBytes Secret(CaseRule(NewPassword));
    QByteArray Hash;
    ::Hash([&, Ops = quint64(FHashOpsLimit), MemKiB = quint64(FHashMemLimitKiB)] {
        Hash = Argon2::HashString(Secret.data(), Secret.size(), Ops, MemKiB);
    });
    if (Hash.isEmpty()) throw Exception(QStringLiteral("Not enough memory to store the password"));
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
            char Random[16];
            randombytes_buf(Random, sizeof Random);
            Hash =
                Argon2::HashString(Random, sizeof Random, quint64(FHashOpsLimit), quint64(FHashMemLimitKiB));
            if (Hash.isEmpty()) throw Exception(QStringLiteral("Not enough memory to check the password"));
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
    ::Hash(
        [&] { [[maybe_unused]] const bool Outcome = Argon2::Verify(Dummy, Secret.data(), Secret.size()); });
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
        bool Result = false;
        ::Hash([&] { Result = Argon2::Verify(Hash, Secret.data(), Secret.size()); });
        return Result;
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
        // The login has succeeded already; the row keeps the form it had, and the application is told.
        const QString Why = FailureText(std::current_exception());
        try {
            DS->Cancel();
        } catch (...) {
        }
        Warn(SUpgradeFailed, Why);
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
