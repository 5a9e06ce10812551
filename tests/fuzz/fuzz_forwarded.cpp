// The client address behind a trusted proxy, from X-Forwarded-For and Forwarded lines of arbitrary
// bytes: no crash; from a peer that is not trusted the headers change nothing; otherwise the
// client is the proxy or an address that one of the lines names, written in its one form.
#include "iw/IWTrustedProxies.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool Holds) {
    if (!Holds) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    static const TIWTrustedProxies Proxies(
        {QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.0/8"), QStringLiteral("fd00::/8")});

    // Each line a header: "f " for Forwarded, anything else X-Forwarded-For.
    TIWHttpHeaders Headers;
    QList<QByteArray> Named;
    for (const QByteArray& Line : Input.split('\n')) {
        if (Line.startsWith("f ")) {
            Headers.append({"Forwarded", Line.mid(2)});
            Named += TIWTrustedProxies::ForwardedFor(Line.mid(2));
        } else {
            Headers.append({"X-Forwarded-For", Line});
            Named += Line.split(',');
        }
    }
    Check(Proxies.ClientAddress(QStringLiteral("192.0.2.1"), Headers) == QStringLiteral("192.0.2.1"));

    const QString Client = Proxies.ClientAddress(QStringLiteral("127.0.0.1"), Headers);
    if (Client == QStringLiteral("127.0.0.1")) return 0;
    const std::optional<TIWTrustedProxies::TAddress> Parsed =
        TIWTrustedProxies::ParseAddress(Client.toLatin1());
    Check(Parsed.has_value());
    Check(TIWTrustedProxies::AddressText(*Parsed) == Client);
    bool Found = false;
    for (const QByteArray& Hop : Named)
        Found = Found || TIWTrustedProxies::ParseAddress(Hop) == Parsed;
    Check(Found);

    // Every address the parser takes is written back in a form it takes again, the same.
    if (const auto A = TIWTrustedProxies::ParseAddress(Input))
        Check(TIWTrustedProxies::ParseAddress(TIWTrustedProxies::AddressText(*A).toLatin1()) == A);
    return 0;
}
