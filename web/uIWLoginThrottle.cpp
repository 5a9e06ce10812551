#include "uIWLoginThrottle.h"

#include "db/SqlConnection.h"
#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

const auto SWaitMessage =
    QStringLiteral("Too many failed logins. Please wait %1 seconds before trying again.");
const auto SWaitOneSecond =
    QStringLiteral("Too many failed logins. Please wait 1 second before trying again.");
const auto SWaitMinutes =
    QStringLiteral("Too many failed logins. Please wait %1 minutes before trying again.");

constexpr qsizetype DeviceIdBytes = 16;

QByteArray RandomBytes(qsizetype Size) {
    QByteArray Out(Size, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(Out.data()),
                                         reinterpret_cast<quint32*>(Out.data() + Size));
    return Out;
}

// The name as the look-ups compare it (ASCII letter case folded): "Alice" and "alice" share one
// count, which at worst makes two names of a case-sensitive table share a budget.
QByteArray NameBytes(const QString& UserName) {
    return AsciiLowerCase(UserName).toUtf8();
}

bool SameBytes(QByteArrayView A, QByteArrayView B) {
    if (A.size() != B.size()) return false;
    unsigned char Diff = 0;
    for (qsizetype I = 0; I < A.size(); ++I)
        Diff |= static_cast<unsigned char>(A[I] ^ B[I]);
    return Diff == 0;
}

[[noreturn]] void Fail(const QSqlQuery& Q, const QString& What) {
    throw EDatabaseError(
        QStringLiteral("The login throttle could not %1: %2").arg(What, Q.lastError().text()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TzorMemoryLoginThrottleStore

qint64 TzorMemoryLoginThrottleStore::Add(const QString& Key, qint64 At) {
    const std::lock_guard Guard(FLock);
    if (FRows.size() >= FMaxEntries && !FRows.contains(Key)) {
        // The keys whose last attempt is oldest go first: the older half of them.
        QList<qint64> Last;
        Last.reserve(FRows.size());
        for (const QList<TRow>& Rows : std::as_const(FRows))
            Last.append(Rows.isEmpty() ? 0 : Rows.last().At);
        std::nth_element(Last.begin(), Last.begin() + Last.size() / 2, Last.end());
        const qint64 Median = Last[Last.size() / 2];
        for (auto It = FRows.begin(); It != FRows.end();) {
            if (It->isEmpty() || It->last().At <= Median) {
                for (const TRow& R : std::as_const(*It))
                    FKeyOf.remove(R.Id);
                It = FRows.erase(It);
            } else {
                ++It;
            }
        }
    }
    const qint64 Id = FNextId++;
    QList<TRow>& Rows = FRows[Key];
    // Kept in time order, so Times and Expire read the front.
    auto At_ =
        std::upper_bound(Rows.begin(), Rows.end(), At, [](qint64 T, const TRow& R) { return T < R.At; });
    Rows.insert(At_, TRow{Id, At});
    FKeyOf.insert(Id, Key);
    return Id;
}

QList<qint64> TzorMemoryLoginThrottleStore::Times(const QString& Key, qint64 Since) {
    const std::lock_guard Guard(FLock);
    QList<qint64> Out;
    for (const TRow& R : FRows.value(Key))
        if (R.At >= Since) Out.append(R.At);
    return Out;
}

void TzorMemoryLoginThrottleStore::Remove(const QList<qint64>& Ids) {
    const std::lock_guard Guard(FLock);
    for (const qint64 Id : Ids) {
        const QString Key = FKeyOf.take(Id);
        const auto It = FRows.find(Key);
        if (It == FRows.end()) continue;
        It->removeIf([Id](const TRow& R) { return R.Id == Id; });
        if (It->isEmpty()) FRows.erase(It);
    }
}

void TzorMemoryLoginThrottleStore::Expire(qint64 Before) {
    const std::lock_guard Guard(FLock);
    for (auto It = FRows.begin(); It != FRows.end();) {
        while (!It->isEmpty() && It->first().At < Before)
            FKeyOf.remove(It->takeFirst().Id);
        It = It->isEmpty() ? FRows.erase(It) : std::next(It);
    }
}

// ---------------------------------------------------------------------------------------------
// TzorSqlLoginThrottleStore

TzorSqlLoginThrottleStore::TzorSqlLoginThrottleStore(TSqlConnection* Connection, const QString& Table)
    : FConnection(Connection)
    , FTable(Table) {}

TzorSqlLoginThrottleStore::TzorSqlLoginThrottleStore(const QString& DatabaseURL, const QString& Table)
    : FOwned(std::make_unique<TSqlConnection>())
    , FConnection(FOwned.get())
    , FTable(Table) {
    FOwned->SetDatabaseURL(DatabaseURL);
}

TzorSqlLoginThrottleStore::~TzorSqlLoginThrottleStore() = default;

void TzorSqlLoginThrottleStore::Ensure() {
    std::call_once(FCreated, [this] {
        const QString T = FConnection->QuoteIdentifier(FTable);
        const bool Pg = FConnection->Engine() == TSqlConnection::ekPostgreSQL;
        QSqlQuery Q(FConnection->Database());
        const QString Create =
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Id\" %2 PRIMARY KEY, \"Key\" TEXT NOT NULL, "
                           "\"At\" BIGINT NOT NULL)")
                .arg(T, Pg ? QStringLiteral("BIGSERIAL") : QStringLiteral("INTEGER"));
        // Two processes starting at once may both create it: the loser finds it there.
        if (!Q.exec(Create) && !FConnection->TableNames().contains(FTable))
            Fail(Q, QStringLiteral("create its table"));
        const QString Index = FConnection->QuoteIdentifier(FTable + QStringLiteral("_Key"));
        // Without the index the counts are still right, only slower: a failure here (another
        // process making it at the same moment) is no reason to refuse logins.
        [[maybe_unused]] const bool Indexed =
            Q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"Key\", \"At\")").arg(Index, T));
    });
}

qint64 TzorSqlLoginThrottleStore::Add(const QString& Key, qint64 At) {
    Ensure();
    QSqlQuery Q(FConnection->Database());
    Q.prepare(QStringLiteral("INSERT INTO %1 (\"Key\", \"At\") VALUES (?, ?) RETURNING \"Id\"")
                  .arg(FConnection->QuoteIdentifier(FTable)));
    Q.addBindValue(Key);
    Q.addBindValue(At);
    if (!Q.exec() || !Q.next()) Fail(Q, QStringLiteral("count an attempt"));
    const qint64 Id = Q.value(0).toLongLong();
    Q.finish();
    return Id;
}

QList<qint64> TzorSqlLoginThrottleStore::Times(const QString& Key, qint64 Since) {
    Ensure();
    QSqlQuery Q(FConnection->Database());
    Q.setForwardOnly(true);
    Q.prepare(QStringLiteral("SELECT \"At\" FROM %1 WHERE \"Key\" = ? AND \"At\" >= ? ORDER BY \"At\"")
                  .arg(FConnection->QuoteIdentifier(FTable)));
    Q.addBindValue(Key);
    Q.addBindValue(Since);
    if (!Q.exec()) Fail(Q, QStringLiteral("read the attempts"));
    QList<qint64> Out;
    while (Q.next())
        Out.append(Q.value(0).toLongLong());
    Q.finish();
    return Out;
}

void TzorSqlLoginThrottleStore::Remove(const QList<qint64>& Ids) {
    if (Ids.isEmpty()) return;
    Ensure();
    QSqlQuery Q(FConnection->Database());
    Q.prepare(QStringLiteral("DELETE FROM %1 WHERE \"Id\" = ?").arg(FConnection->QuoteIdentifier(FTable)));
    for (const qint64 Id : Ids) {
        Q.addBindValue(Id);
        if (!Q.exec()) Fail(Q, QStringLiteral("give an attempt back"));
    }
}

void TzorSqlLoginThrottleStore::Expire(qint64 Before) {
    Ensure();
    QSqlQuery Q(FConnection->Database());
    Q.prepare(QStringLiteral("DELETE FROM %1 WHERE \"At\" < ?").arg(FConnection->QuoteIdentifier(FTable)));
    Q.addBindValue(Before);
    if (!Q.exec()) Fail(Q, QStringLiteral("forget old attempts"));
}

// ---------------------------------------------------------------------------------------------
// TzorLoginThrottle

TzorLoginThrottle::TzorLoginThrottle()
    : TzorLoginThrottle(TSettings{}) {}

TzorLoginThrottle::TzorLoginThrottle(TSettings Settings)
    : FSettings(Settings)
    , FStore(std::make_shared<TzorMemoryLoginThrottleStore>(Settings.MaxEntries))
    , FDeviceKey(RandomBytes(32)) {}

TzorLoginThrottle::~TzorLoginThrottle() = default;

TzorLoginThrottle::TSettings TzorLoginThrottle::Settings() const {
    const std::lock_guard Guard(FLock);
    return FSettings;
}

void TzorLoginThrottle::SetSettings(const TSettings& Value) {
    const std::lock_guard Guard(FLock);
    if (Value.MaxEntries != FSettings.MaxEntries &&
        std::dynamic_pointer_cast<TzorMemoryLoginThrottleStore>(FStore))
        FStore = std::make_shared<TzorMemoryLoginThrottleStore>(Value.MaxEntries);
    FSettings = Value;
}

void TzorLoginThrottle::SetStore(std::shared_ptr<TzorLoginThrottleStore> Store) {
    const std::lock_guard Guard(FLock);
    FStore = std::move(Store);
}

void TzorLoginThrottle::SetDeviceKey(const QByteArray& Key) {
    const std::lock_guard Guard(FLock);
    FDeviceKey = Key.isEmpty() ? RandomBytes(32) : Key;
}

void TzorLoginThrottle::SetClock(std::function<qint64()> Clock) {
    const std::lock_guard Guard(FLock);
    FClock = std::move(Clock);
}

qint64 TzorLoginThrottle::Now() const {
    return FClock ? FClock() : QDateTime::currentMSecsSinceEpoch();
}

QString TzorLoginThrottle::WaitMessage(int Seconds) {
    if (Seconds == 1) return SWaitOneSecond;
    if (Seconds > 90) return SWaitMinutes.arg((Seconds + 59) / 60);
    return SWaitMessage.arg(Seconds);
}

QByteArray TzorLoginThrottle::DeviceCookieName(const QString& UserName) {
    // Fixed for a name whatever the key, so a browser keeps one cookie per name across restarts.
    return "orvo_device_" +
           QCryptographicHash::hash("orvo-device-name\n" + NameBytes(UserName), QCryptographicHash::Sha256)
               .toHex()
               .left(16);
}

QByteArray TzorLoginThrottle::NewDeviceCookie(const QString& UserName) const {
    const QByteArray Id = RandomBytes(DeviceIdBytes).toHex();
    QByteArray Key;
    {
        const std::lock_guard Guard(FLock);
        Key = FDeviceKey;
    }
    return Id + '.' +
           QMessageAuthenticationCode::hash("orvo-device\n" + NameBytes(UserName) + '\n' + Id, Key,
                                            QCryptographicHash::Sha256)
               .toHex();
}

QByteArray TzorLoginThrottle::DeviceSetCookie(const QString& UserName, bool Secure) const {
    return DeviceCookieName(UserName) + '=' + NewDeviceCookie(UserName) +
           "; Path=/; Max-Age=" + QByteArray::number(DeviceCookieLifetime) + "; HttpOnly; SameSite=Strict" +
           (Secure ? "; Secure" : "");
}

QByteArray TzorLoginThrottle::DeviceId(const QString& UserName, const QByteArray& Cookie) const {
    const qsizetype Dot = Cookie.indexOf('.');
    if (Dot != DeviceIdBytes * 2 || Cookie.size() != Dot + 1 + 64) return {};
    const QByteArray Id = Cookie.left(Dot);
    const QByteArray Expected =
        QMessageAuthenticationCode::hash("orvo-device\n" + NameBytes(UserName) + '\n' + Id, FDeviceKey,
                                         QCryptographicHash::Sha256)
            .toHex();
    return SameBytes(Cookie.mid(Dot + 1), Expected) ? Id : QByteArray();
}

QList<TzorLoginThrottle::TKey> TzorLoginThrottle::Keys(const QString& UserName, const QString& Address,
                                                       const QByteArray& Device, const TSettings& S) const {
    if (!Device.isEmpty()) return {{QStringLiteral("d:") + QLatin1String(Device), S.MaxFailuresPerDevice}};
    // The name as a hash: the store holds no user name, and any name (a NUL, 10,000 characters)
    // makes a key of one length.
    QList<TKey> Out{{QStringLiteral("u:") + QLatin1String(QCryptographicHash::hash(NameBytes(UserName),
                                                                                   QCryptographicHash::Sha256)
                                                              .toBase64(QByteArray::OmitTrailingEquals)),
                     S.MaxFailuresPerUser}};
    if (!Address.isEmpty()) Out.append({QStringLiteral("a:") + Address, S.MaxFailuresPerAddress});
    return Out;
}

qint64 TzorLoginThrottle::WaitOf(TzorLoginThrottleStore& Store, const TKey& Key, qint64 T, qint64 WindowMs,
                                 int Extra) {
    if (Key.Max < 1) return 0;
    const QList<qint64> Times = Store.Times(Key.Key, T - WindowMs + 1);
    const qsizetype Count = Times.size() + Extra;
    if (Count <= Key.Max) return 0;
    // The attempts beyond the maximum wait for as many of the oldest to leave the window.
    const qsizetype Leave = std::min(Count - Key.Max, Times.size());
    return std::max<qint64>(1, Times[Leave - 1] + WindowMs - T);
}

void TzorLoginThrottle::ExpireNow(TzorLoginThrottleStore& Store, qint64 T, qint64 WindowMs) {
    {
        const std::lock_guard Guard(FLock);
        if (T - FLastExpiry < 60'000 && T >= FLastExpiry) return;
        FLastExpiry = T;
    }
    Store.Expire(T - WindowMs);
}

TzorLoginThrottle::TAttempt TzorLoginThrottle::Begin(const QString& UserName, const QString& Address,
                                                     const QByteArray& DeviceCookie) {
    TSettings S;
    std::shared_ptr<TzorLoginThrottleStore> Store;
    qint64 T = 0;
    QByteArray Device;
    TAttempt A;
    {
        const std::lock_guard Guard(FLock);
        S = FSettings;
        Store = FStore;
        T = Now();
        if (!S.Enabled) return A;
        if (!DeviceCookie.isEmpty()) Device = DeviceId(UserName, DeviceCookie);
    }
    A.KnownDevice = !Device.isEmpty();
    const qint64 WindowMs = qint64(S.Window) * 1000;
    ExpireNow(*Store, T, WindowMs);
    const QList<TKey> Keys = this->Keys(UserName, Address, Device, S);
    // The places are held first and counted after: of attempts made at once, in any process, each
    // sees the others, so together they never pass the maximum.
    for (const TKey& K : Keys)
        if (K.Max >= 1) A.Held.append(Store->Add(K.Key, T));
    qint64 Wait = 0;
    for (const TKey& K : Keys)
        Wait = std::max(Wait, WaitOf(*Store, K, T, WindowMs, 0));
    if (Wait > 0) {
        Store->Remove(std::exchange(A.Held, {}));
        A.Wait = static_cast<int>((Wait + 999) / 1000);
    }
    return A;
}

void TzorLoginThrottle::Succeeded(const TAttempt& Attempt) {
    std::shared_ptr<TzorLoginThrottleStore> Store;
    {
        const std::lock_guard Guard(FLock);
        Store = FStore;
    }
    Store->Remove(Attempt.Held);
}

TzorLoginThrottle::TSnapshot TzorLoginThrottle::Snapshot() const {
    const std::lock_guard Guard(FLock);
    return {FSettings, FStore, Now()};
}

int TzorLoginThrottle::WaitSeconds(const QString& UserName, const QString& Address) {
    const auto [S, Store, T] = Snapshot();
    if (!S.Enabled) return 0;
    qint64 Wait = 0;
    for (const TKey& K : Keys(UserName, Address, {}, S))
        Wait = std::max(Wait, WaitOf(*Store, K, T, qint64(S.Window) * 1000, 1));
    return static_cast<int>((Wait + 999) / 1000);
}

void TzorLoginThrottle::Failed(const QString& UserName, const QString& Address) {
    const auto [S, Store, T] = Snapshot();
    if (!S.Enabled) return;
    for (const TKey& K : Keys(UserName, Address, {}, S))
        if (K.Max >= 1) Store->Add(K.Key, T);
}
