#include "uIWLoginThrottle.h"

#include "rtl/AsciiCase.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

const auto SWaitMessage =
    QStringLiteral("Too many failed logins. Please wait %1 seconds before trying again.");
const auto SWaitOneSecond =
    QStringLiteral("Too many failed logins. Please wait 1 second before trying again.");

} // namespace

TzorLoginThrottle::TSettings TzorLoginThrottle::Settings() const {
    const std::lock_guard Guard(FLock);
    return FSettings;
}

void TzorLoginThrottle::SetSettings(const TSettings& Value) {
    const std::lock_guard Guard(FLock);
    FSettings = Value;
}

void TzorLoginThrottle::SetClock(std::function<qint64()> Clock) {
    const std::lock_guard Guard(FLock);
    FClock = std::move(Clock);
}

qint64 TzorLoginThrottle::Now() const {
    if (FClock) return FClock();
    static const QElapsedTimer Timer = [] {
        QElapsedTimer T;
        T.start();
        return T;
    }();
    return Timer.elapsed();
}

QString TzorLoginThrottle::WaitMessage(int Seconds) {
    return Seconds == 1 ? SWaitOneSecond : SWaitMessage.arg(Seconds);
}

qint64 TzorLoginThrottle::WaitOf(const QHash<QString, TRecord>& Table, const QString& Key, int Threshold,
                                 qint64 T) const {
    const auto It = Table.constFind(Key);
    if (It == Table.constEnd() || Threshold < 1 || It->Failures < Threshold) return 0;
    if (T - It->Last > qint64(FSettings.Window) * 1000) return 0;
    // Doubling from the threshold on; the shift is bounded so it cannot overflow.
    const int Doublings = std::min(It->Failures - Threshold, 30);
    const qint64 Delay =
        std::min<qint64>(qint64(FSettings.BaseDelay) << Doublings, FSettings.MaxDelay) * 1000;
    return std::max<qint64>(0, It->Last + Delay - T);
}

int TzorLoginThrottle::WaitSeconds(const QString& UserName, const QString& Address) {
    const std::lock_guard Guard(FLock);
    if (!FSettings.Enabled) return 0;
    const qint64 T = Now();
    const qint64 Ms = std::max(WaitOf(FUsers, AsciiLowerCase(UserName), FSettings.MaxFailuresPerUser, T),
                               WaitOf(FAddresses, Address, FSettings.MaxFailuresPerAddress, T));
    return static_cast<int>((Ms + 999) / 1000);
}

void TzorLoginThrottle::Count(QHash<QString, TRecord>& Table, const QString& Key, qint64 T) {
    const qint64 WindowMs = qint64(FSettings.Window) * 1000;
    if (Table.size() >= FSettings.MaxEntries && !Table.contains(Key)) {
        // Expired records go first; if that is not enough, the oldest half of the rest.
        Table.removeIf([&](const auto& It) { return T - It.value().Last > WindowMs; });
        if (Table.size() >= FSettings.MaxEntries) {
            QList<qint64> Times;
            Times.reserve(Table.size());
            for (const TRecord& R : std::as_const(Table))
                Times.append(R.Last);
            std::nth_element(Times.begin(), Times.begin() + Times.size() / 2, Times.end());
            const qint64 Median = Times[Times.size() / 2];
            Table.removeIf([&](const auto& It) { return It.value().Last <= Median; });
        }
    }
    TRecord& R = Table[Key];
    if (T - R.Last > WindowMs) R.Failures = 0;
    ++R.Failures;
    R.Last = T;
}

void TzorLoginThrottle::Failed(const QString& UserName, const QString& Address) {
    const std::lock_guard Guard(FLock);
    if (!FSettings.Enabled) return;
    const qint64 T = Now();
    Count(FUsers, AsciiLowerCase(UserName), T);
    if (!Address.isEmpty()) Count(FAddresses, Address, T);
}

void TzorLoginThrottle::Succeeded(const QString& UserName) {
    const std::lock_guard Guard(FLock);
    FUsers.remove(AsciiLowerCase(UserName));
}
