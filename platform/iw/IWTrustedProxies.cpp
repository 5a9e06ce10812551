#include "IWTrustedProxies.h"

#include "rtl/Exception.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

bool IsSpace(char C) {
    return C == ' ' || C == '\t';
}

QByteArrayView Trimmed(QByteArrayView Text) {
    while (!Text.isEmpty() && IsSpace(Text.front()))
        Text = Text.sliced(1);
    while (!Text.isEmpty() && IsSpace(Text.back()))
        Text.chop(1);
    return Text;
}

bool SameName(QByteArrayView A, const char* B) {
    const auto Length = static_cast<qsizetype>(std::strlen(B));
    if (A.size() != Length) return false;
    for (qsizetype I = 0; I < Length; ++I) {
        char X = A[I];
        if (X >= 'A' && X <= 'Z') X = static_cast<char>(X - 'A' + 'a');
        if (X != B[I]) return false;
    }
    return true;
}

std::optional<TIWTrustedProxies::TAddress> Pton(QByteArrayView Text) {
    // inet_pton wants a terminated string of a sane length.
    if (Text.isEmpty() || Text.size() > 45) return std::nullopt;
    char Buffer[46] = {};
    std::memcpy(Buffer, Text.data(), static_cast<size_t>(Text.size()));
    if (std::memchr(Buffer, '\0', static_cast<size_t>(Text.size()))) return std::nullopt;
    TIWTrustedProxies::TAddress A{};
    in_addr V4{};
    if (inet_pton(AF_INET, Buffer, &V4) == 1) {
        A[10] = A[11] = 0xFF;
        std::memcpy(&A[12], &V4, 4);
        return A;
    }
    in6_addr V6{};
    if (inet_pton(AF_INET6, Buffer, &V6) == 1) {
        std::memcpy(A.data(), &V6, 16);
        return A;
    }
    return std::nullopt;
}

bool IsMappedV4(const TIWTrustedProxies::TAddress& A) {
    for (int I = 0; I < 10; ++I)
        if (A[I] != 0) return false;
    return A[10] == 0xFF && A[11] == 0xFF;
}

} // namespace

TIWTrustedProxies::TIWTrustedProxies(const QStringList& Entries) {
    for (const QString& Entry : Entries) {
        const QByteArray Text = Entry.trimmed().toLatin1();
        const qsizetype Slash = Text.indexOf('/');
        const std::optional<TAddress> Address = Pton(Slash < 0 ? Text : Text.left(Slash));
        bool Ok = Address.has_value();
        int Bits = 128;
        if (Ok && Slash >= 0) {
            const QByteArray BitsText = Text.mid(Slash + 1);
            Bits = BitsText.toInt(&Ok);
            const int Most = IsMappedV4(*Address) && !Text.left(Slash).contains(':') ? 32 : 128;
            Ok = Ok && !BitsText.isEmpty() && BitsText.front() != '+' && Bits >= 0 && Bits <= Most;
            if (Most == 32) Bits += 96;
        }
        if (!Ok)
            throw Exception(
                QStringLiteral("\"%1\" is not a proxy address: give ADDRESS or ADDRESS/BITS").arg(Entry));
        TRange Range{*Address, Bits};
        for (int I = 0; I < 16; ++I) {
            const int Kept = std::clamp(Bits - I * 8, 0, 8);
            Range.Network[I] &= static_cast<std::uint8_t>(0xFF00 >> Kept);
        }
        FRanges.push_back(Range);
    }
}

bool TIWTrustedProxies::Contains(const TAddress& Address) const {
    for (const TRange& R : FRanges) {
        bool In = true;
        for (int I = 0; I < 16 && In; ++I) {
            const int Kept = std::clamp(R.Bits - I * 8, 0, 8);
            const auto Mask = static_cast<std::uint8_t>(0xFF00 >> Kept);
            In = (Address[I] & Mask) == R.Network[I];
        }
        if (In) return true;
    }
    return false;
}

bool TIWTrustedProxies::Contains(const QString& Address) const {
    if (FRanges.empty()) return false;
    const std::optional<TAddress> A = ParseAddress(Address.toLatin1());
    return A && Contains(*A);
}

std::optional<TIWTrustedProxies::TAddress> TIWTrustedProxies::ParseAddress(QByteArrayView Text) {
    Text = Trimmed(Text);
    if (Text.startsWith('[')) {
        // [v6] or [v6]:port
        const qsizetype Close = Text.indexOf(']');
        if (Close < 0) return std::nullopt;
        const QByteArrayView Rest = Text.sliced(Close + 1);
        if (!Rest.isEmpty()) {
            if (Rest.front() != ':' || Rest.size() < 2) return std::nullopt;
            for (const char C : Rest.sliced(1))
                if (C < '0' || C > '9') return std::nullopt;
        }
        const QByteArrayView Inner = Text.sliced(1, Close - 1);
        if (!Inner.contains(':')) return std::nullopt;
        return Pton(Inner);
    }
    const qsizetype Colon = Text.indexOf(':');
    if (Colon >= 0 && Text.lastIndexOf(':') == Colon) {
        // a.b.c.d:port
        const QByteArrayView Port = Text.sliced(Colon + 1);
        if (Port.isEmpty()) return std::nullopt;
        for (const char C : Port)
            if (C < '0' || C > '9') return std::nullopt;
        const QByteArrayView Host = Text.first(Colon);
        if (Host.contains(':')) return std::nullopt;
        return Pton(Host);
    }
    return Pton(Text);
}

QString TIWTrustedProxies::AddressText(const TAddress& Address) {
    char Text[INET6_ADDRSTRLEN] = {};
    if (IsMappedV4(Address))
        inet_ntop(AF_INET, &Address[12], Text, sizeof Text);
    else
        inet_ntop(AF_INET6, Address.data(), Text, sizeof Text);
    return QString::fromLatin1(Text);
}

QList<QByteArray> TIWTrustedProxies::ForwardedFor(const QByteArray& Value) {
    // forwarded-element *( "," forwarded-element ), each pair *( ";" pair ), a value a token or a
    // quoted string; commas and semicolons inside quotes belong to the value.
    QList<QByteArray> Out;
    QByteArray Name, Text;
    bool InValue = false, Quoted = false, WasQuoted = false;
    auto EndPair = [&] {
        if (SameName(Trimmed(Name), "for")) Out.append(WasQuoted ? Text : Trimmed(Text).toByteArray());
        Name.clear();
        Text.clear();
        InValue = WasQuoted = false;
    };
    for (qsizetype I = 0; I < Value.size(); ++I) {
        const char C = Value[I];
        if (Quoted) {
            if (C == '\\' && I + 1 < Value.size())
                Text += Value[++I];
            else if (C == '"')
                Quoted = false;
            else
                Text += C;
        } else if (C == ';' || C == ',') {
            EndPair();
        } else if (!InValue && C == '=') {
            InValue = true;
        } else if (InValue && C == '"' && Trimmed(Text).isEmpty()) {
            Text.clear();
            Quoted = WasQuoted = true;
        } else {
            (InValue ? Text : Name) += C;
        }
    }
    EndPair();
    return Out;
}

QString TIWTrustedProxies::ClientAddress(const QString& Peer, const TIWHttpHeaders& Headers) const {
    if (!Contains(Peer)) return Peer;
    // Every line of the header in order, as one list.
    QList<QByteArray> Hops;
    for (const auto& [Name, Value] : Headers)
        if (SameName(Name, "x-forwarded-for"))
            for (const QByteArray& Item : Value.split(','))
                Hops.append(Item);
    if (Hops.isEmpty())
        for (const auto& [Name, Value] : Headers)
            if (SameName(Name, "forwarded")) Hops += ForwardedFor(Value);
    // From the right: each trusted hop vouches for the one before it, until the first that is not
    // trusted, which is the client.
    QString Last = Peer;
    for (qsizetype I = Hops.size() - 1; I >= 0; --I) {
        const std::optional<TAddress> A = ParseAddress(Hops[I]);
        if (!A) return Last;
        Last = AddressText(*A);
        if (!Contains(*A)) return Last;
    }
    return Last;
}
