#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

// Slows password guessing for a web application: after MaxFailuresPerUser failed logins for one
// user name, or MaxFailuresPerAddress from one client address, within Window seconds, further
// attempts for it wait a delay that starts at BaseDelay seconds and doubles with each further
// failure up to MaxDelay. A success clears the user name's record (not the address's, so an
// account of one's own does not reset a guessing run on others). Shared by every session of a
// process and safe to use from any thread. The core library's Login knows nothing of it.
class TzorLoginThrottle {
public:
    struct TSettings {
        bool Enabled = true;
        int MaxFailuresPerUser = 5;
        int MaxFailuresPerAddress = 20;
        int Window = 15 * 60;
        int BaseDelay = 1;
        int MaxDelay = 60;
        // Records kept at most; beyond it the oldest ones are forgotten first.
        int MaxEntries = 100000;
    };

    TzorLoginThrottle() = default;
    explicit TzorLoginThrottle(TSettings Settings)
        : FSettings(Settings) {}

    TSettings Settings() const;
    void SetSettings(const TSettings& Value);

    // Seconds (rounded up) before an attempt for UserName from Address may be checked; 0: now.
    int WaitSeconds(const QString& UserName, const QString& Address);
    void Failed(const QString& UserName, const QString& Address);
    void Succeeded(const QString& UserName);

    // The text a page shows for a wait.
    static QString WaitMessage(int Seconds);

    // Milliseconds of a monotonic clock (tests replace it).
    void SetClock(std::function<qint64()> Clock);

private:
    struct TRecord {
        int Failures = 0;
        qint64 Last = 0; // time of the last failure
    };
    qint64 Now() const;
    // Under FLock: milliseconds the record still makes an attempt wait.
    qint64 WaitOf(const QHash<QString, TRecord>& Table, const QString& Key, int Threshold, qint64 T) const;
    void Count(QHash<QString, TRecord>& Table, const QString& Key, qint64 T);

    mutable std::mutex FLock;
    TSettings FSettings;
    std::function<qint64()> FClock;
    QHash<QString, TRecord> FUsers;
    QHash<QString, TRecord> FAddresses;
};
