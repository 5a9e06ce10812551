#pragma once

/// @file
/// The proxies trusted to name the client's address.

#include "orvo/iw/IWHttpFront.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/// The proxies whose word on the client's address is taken: a list of addresses and networks
/// ("127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8"). For a request that came from one of them, the
/// client is the right-most address of X-Forwarded-For (or, without that header, of Forwarded's
/// "for=") that is not itself a trusted proxy; from any other peer those headers mean nothing, so a
/// client cannot choose the address that its limits, its throttle and the log count it under.
///
/// A proxy must overwrite X-Forwarded-For or append the address it saw; one that sets only
/// Forwarded must drop an X-Forwarded-For that the client sent, which would otherwise be read.
class TIWTrustedProxies {
public:
    using TAddress = std::array<std::uint8_t, 16>; ///< IPv6; IPv4 as an IPv4-mapped IPv6 address

    TIWTrustedProxies() = default;
    /// Each entry ADDRESS or ADDRESS/BITS; Exception naming the first entry that is neither.
    explicit TIWTrustedProxies(const QStringList& Entries);

    /// Whether no proxy is trusted, so every peer is the client.
    bool Empty() const { return FRanges.empty(); }
    /// Whether Address lies in one of the entries.
    bool Contains(const TAddress& Address) const;
    bool Contains(const QString& Address) const; ///< false for text that is no address

    /// The client's address for a request from Peer with these headers, as text in the form the
    /// front reports peers ("192.0.2.1", "2001:db8::1"). Peer itself when it is not trusted, when the
    /// headers name no address, or when the address they name where the client should be is not
    /// one (an entry a proxy could not have written).
    QString ClientAddress(const QString& Peer, const TIWHttpHeaders& Headers) const;

    /// The address in "192.0.2.1", "[2001:db8::1]:80", "192.0.2.1:80", IPv4 mapped into IPv6 and the
    /// like; nothing for anything else.
    static std::optional<TAddress> ParseAddress(QByteArrayView Text);
    /// The address as the front reports peers: dotted for IPv4, the short IPv6 form otherwise.
    static QString AddressText(const TAddress& Address);
    /// The "for=" values of Forwarded header values, in order, unquoted.
    static QList<QByteArray> ForwardedFor(const QByteArray& Value);

private:
    struct TRange {
        TAddress Network;
        int Bits; // of the 128
    };
    std::vector<TRange> FRanges;
};
