#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>

// The tokens of pages shown to visitors who have no session yet: an HMAC-SHA256 over the value of
// the visitor's cookie and the time the page was made, so that the server checks a token without
// having remembered it, and a token taken from another browser (or made by a page elsewhere) is
// worth nothing without that browser's cookie. Safe to use from any thread.
class TIWPageTokens {
public:
    // The key is derived from Secret (any text, shared by the servers that take each other's
    // pages); an empty Secret gives a random key, the same for the whole process.
    explicit TIWPageTokens(const QString& Secret = QString());

    static constexpr qsizetype Length = 48; // hex digits: the time (16) and the HMAC (32)

    // A token for the browser holding Cookie, made at TimeMs (milliseconds of the wall clock).
    QByteArray Make(QByteArrayView Cookie, qint64 TimeMs) const;
    // Whether Token was made with this key for Cookie, at most LifetimeMs before NowMs (and not
    // more than a minute after it, for clocks of servers that differ a little).
    bool Check(QByteArrayView Cookie, QStringView Token, qint64 NowMs, qint64 LifetimeMs) const;

private:
    QByteArray Mac(QByteArrayView Cookie, QByteArrayView Time) const;

    std::array<unsigned char, 32> FKey{};
};
