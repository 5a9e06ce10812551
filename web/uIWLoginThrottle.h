#pragma once

/// @file
/// The login throttle of web applications and the stores it counts failures in.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class TSqlConnection;

/// Where a login throttle keeps its failures: one row per failed (or running) attempt and key.
/// Safe to use from any thread. Times are milliseconds since the epoch.
class TzorLoginThrottleStore {
public:
    virtual ~TzorLoginThrottleStore() = default;
    /// Records an attempt of Key at At; returns its id.
    virtual qint64 Add(const QString& Key, qint64 At) = 0;
    /// The times of Key's attempts at or after Since, oldest first.
    virtual QList<qint64> Times(const QString& Key, qint64 Since) = 0;
    /// Forgets the attempts Ids (a success gives its places back).
    virtual void Remove(const QList<qint64>& Ids) = 0;
    /// Forgets every attempt before Before.
    virtual void Expire(qint64 Before) = 0;
};

/// In the process's memory: the counts of one process only. At most MaxEntries keys; beyond it
/// the keys whose last attempt is oldest are forgotten first.
class TzorMemoryLoginThrottleStore : public TzorLoginThrottleStore {
public:
    /// An empty store of at most MaxEntries keys.
    explicit TzorMemoryLoginThrottleStore(int MaxEntries = 100000)
        : FMaxEntries(MaxEntries) {}
    qint64 Add(const QString& Key, qint64 At) override;
    QList<qint64> Times(const QString& Key, qint64 Since) override;
    /// Forgets the attempts Ids.
    void Remove(const QList<qint64>& Ids) override;
    void Expire(qint64 Before) override;

private:
    struct TRow {
        qint64 Id;
        qint64 At;
    };
    std::mutex FLock;
    int FMaxEntries;
    qint64 FNextId = 1;
    QHash<QString, QList<TRow>> FRows;
    QHash<qint64, QString> FKeyOf;
};

/// In a table of the security database, which the store creates when it is missing, so that every
/// process on that database counts the same attempts: a second instance behind the same proxy does
/// not give an attacker a second budget. Its rows name no user: a key is a hash of the name, a
/// client address or a device's random id. Errors of the database raise EDatabaseError.
class TzorSqlLoginThrottleStore : public TzorLoginThrottleStore {
public:
    /// The connection is not owned; Table is created on first use.
    explicit TzorSqlLoginThrottleStore(TSqlConnection* Connection,
                                       const QString& Table = QStringLiteral("OrvoLoginThrottle"));
    /// On a connection of its own to the database at DatabaseURL (TSqlConnection's form).
    explicit TzorSqlLoginThrottleStore(const QString& DatabaseURL,
                                       const QString& Table = QStringLiteral("OrvoLoginThrottle"));
    ~TzorSqlLoginThrottleStore() override;
    qint64 Add(const QString& Key, qint64 At) override;
    QList<qint64> Times(const QString& Key, qint64 Since) override;
    /// Deletes the rows of the attempts Ids.
    void Remove(const QList<qint64>& Ids) override;
    void Expire(qint64 Before) override;

private:
    void Ensure();

    std::unique_ptr<TSqlConnection> FOwned;
    TSqlConnection* FConnection;
    QString FTable;
    std::once_flag FCreated;
};

/// Slows password guessing for a web application without letting an attacker lock users out
/// (device cookies): a browser in which a user logged in holds a signed cookie for that user name,
/// and its attempts for the name count against that device alone; attempts from browsers without
/// one (unknown devices) count against the name, shared by all of them, and against the client
/// address. A key that holds its maximum of failures within the last Window seconds refuses
/// further attempts unchecked until the oldest of them is Window old.
///
/// The bound this gives: a name gets at most MaxFailuresPerUser checked wrong guesses per Window
/// from unknown devices (all addresses and sessions together, and every process that shares the
/// store), plus MaxFailuresPerDevice per device cookie of that name, which only a successful login
/// gives out. With the defaults: 10 guesses per name and hour. A user's own browsers are never held
/// up by an attacker's failures; a user on a new browser waits while the name is under attack.
///
/// Begin holds the attempt's place in the counts before the password is checked, so attempts made
/// at the same moment, in any process, cannot pass the bound together; a success gives it back.
/// Safe to use from any thread. The core library's Login knows nothing of it.
class TzorLoginThrottle {
public:
    /// The bounds of a throttle.
    struct TSettings {
        bool Enabled = true;            ///< false lets every attempt through at once
        int MaxFailuresPerUser = 10;    ///< per name from unknown devices
        int MaxFailuresPerDevice = 10;  ///< per device cookie
        int MaxFailuresPerAddress = 60; ///< per client address, for unknown devices
        int Window = 60 * 60;           ///< seconds
        /// Keys the memory store keeps at most (the default store).
        int MaxEntries = 100000;
    };

    /// One attempt that Begin let through (Wait 0) or refused (Wait: seconds, rounded up).
    struct TAttempt {
        int Wait = 0;             ///< the seconds to wait before trying again; 0: let through
        bool KnownDevice = false; ///< the browser holds a valid device cookie for the name
        QList<qint64> Held;       ///< the store's rows of this attempt
    };

    /// Counts in the process's memory; SetStore shares them.
    TzorLoginThrottle();
    /// Counts in the process's memory, with Settings.
    explicit TzorLoginThrottle(TSettings Settings);
    ~TzorLoginThrottle();

    /// The bounds in force.
    TSettings Settings() const;
    /// Replaces the bounds; the attempts counted so far stay.
    void SetSettings(const TSettings& Value);
    /// Counts in Store from now on (shared, for example a TzorSqlLoginThrottleStore that other processes use
    /// too).
    void SetStore(std::shared_ptr<TzorLoginThrottleStore> Store);
    /// The key that signs device cookies. Empty (the default): random per process, so a device
    /// cookie is known only to the process that issued it, until it restarts; processes behind one
    /// proxy share a key so that each knows the others' devices.
    void SetDeviceKey(const QByteArray& Key);

    /// A login attempt for UserName from Address, with the value of the browser's device cookie
    /// for the name (DeviceCookieName; empty when it sent none).
    TAttempt Begin(const QString& UserName, const QString& Address, const QByteArray& DeviceCookie);
    /// The attempt logged in: its places are given back. A failed one keeps them: nothing to call.
    void Succeeded(const TAttempt& Attempt);

    /// Device cookies: the name of UserName's cookie, and a new value for it (a random id and its
    /// signature, tied to the name). A browser gets a new one at each successful login.
    static QByteArray DeviceCookieName(const QString& UserName);
    /// A new device cookie value for UserName (see DeviceCookieName).
    QByteArray NewDeviceCookie(const QString& UserName) const;
    /// The Set-Cookie value for a new device cookie: HttpOnly, SameSite=Strict, a year's lifetime,
    /// Secure when asked (behind HTTPS).
    QByteArray DeviceSetCookie(const QString& UserName, bool Secure) const;
    /// The lifetime of a device cookie, in seconds: a year.
    static constexpr int DeviceCookieLifetime = 365 * 24 * 60 * 60;

    /// For checks that are not a login (the current password on the change-password page): the
    /// wait an attempt for the name from Address (an unknown device) would get, without holding a
    /// place; and a failure counted for both.
    int WaitSeconds(const QString& UserName, const QString& Address);
    /// Counts a failed check of UserName's password from Address.
    void Failed(const QString& UserName, const QString& Address);

    /// The text a page shows for a wait.
    static QString WaitMessage(int Seconds);

    /// Milliseconds since the epoch (tests replace it). All processes sharing a store need clocks
    /// that agree to a second or so.
    void SetClock(std::function<qint64()> Clock);

private:
    struct TKey {
        QString Key;
        int Max;
    };
    qint64 Now() const;
    /// What a call works with, taken together under FLock: the settings, the store and the time.
    struct TSnapshot {
        TSettings S;
        std::shared_ptr<TzorLoginThrottleStore> Store;
        qint64 T = 0;
    };
    TSnapshot Snapshot() const;
    /// Under FLock: the device's id when Cookie is a valid device cookie of UserName; empty otherwise.
    QByteArray DeviceId(const QString& UserName, const QByteArray& Cookie) const;
    QList<TKey> Keys(const QString& UserName, const QString& Address, const QByteArray& Device,
                     const TSettings& S) const;
    /// Milliseconds until Key's attempts since T - Window, Extra of them not counted, fall below
    /// Max; 0 when they are below it now.
    qint64 WaitOf(TzorLoginThrottleStore& Store, const TKey& Key, qint64 T, qint64 WindowMs, int Extra);
    void ExpireNow(TzorLoginThrottleStore& Store, qint64 T, qint64 WindowMs);

    mutable std::mutex FLock;
    TSettings FSettings;
    std::function<qint64()> FClock;
    std::shared_ptr<TzorLoginThrottleStore> FStore;
    QByteArray FDeviceKey;
    qint64 FLastExpiry = 0;
};
