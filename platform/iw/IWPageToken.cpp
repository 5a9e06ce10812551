#include "IWPageToken.h"

#include "rtl/Exception.h"

#include <sodium.h>

namespace {

constexpr qsizetype TimeDigits = 16;
constexpr qsizetype MacDigits = TIWPageTokens::Length - TimeDigits;
constexpr qint64 Skew = 60 * 1000;
// Keeps these MACs apart from any other use of the same secret.
const char SDomain[] = "iw-page-token";

bool LowerHex(QStringView Text) {
    for (const QChar C : Text)
        if (!((C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f'))) return false;
    return true;
}

} // namespace

TIWPageTokens::TIWPageTokens(const QString& Secret) {
    if (sodium_init() < 0)
        throw Exception(QStringLiteral("The random number generator could not be initialised"));
    if (Secret.isEmpty()) {
        static const std::array<unsigned char, 32> ProcessKey = [] {
            std::array<unsigned char, 32> K{};
            randombytes_buf(K.data(), K.size());
            return K;
        }();
        FKey = ProcessKey;
        return;
    }
    const QByteArray Text = QByteArray(SDomain) + ':' + Secret.toUtf8();
    crypto_generichash(FKey.data(), FKey.size(), reinterpret_cast<const unsigned char*>(Text.constData()),
                       static_cast<unsigned long long>(Text.size()), nullptr, 0);
}

QByteArray TIWPageTokens::Mac(QByteArrayView Cookie, QByteArrayView Time) const {
    crypto_auth_hmacsha256_state State;
    unsigned char Out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_init(&State, FKey.data(), FKey.size());
    crypto_auth_hmacsha256_update(&State, reinterpret_cast<const unsigned char*>(SDomain), sizeof SDomain);
    // The cookie's length first, so that no cookie and time run into another pair.
    const unsigned char Size[2] = {static_cast<unsigned char>(Cookie.size() >> 8),
                                   static_cast<unsigned char>(Cookie.size())};
    crypto_auth_hmacsha256_update(&State, Size, sizeof Size);
    crypto_auth_hmacsha256_update(&State, reinterpret_cast<const unsigned char*>(Cookie.data()),
                                  static_cast<unsigned long long>(Cookie.size()));
    crypto_auth_hmacsha256_update(&State, reinterpret_cast<const unsigned char*>(Time.data()),
                                  static_cast<unsigned long long>(Time.size()));
    crypto_auth_hmacsha256_final(&State, Out);
    return QByteArray(reinterpret_cast<const char*>(Out), MacDigits / 2).toHex();
}

QByteArray TIWPageTokens::Make(QByteArrayView Cookie, qint64 TimeMs) const {
    const QByteArray Time =
        QByteArray::number(std::max<qint64>(0, TimeMs), 16).rightJustified(TimeDigits, '0');
    return Time + Mac(Cookie, Time);
}

bool TIWPageTokens::Check(QByteArrayView Cookie, QStringView Token, qint64 NowMs, qint64 LifetimeMs) const {
    if (Cookie.isEmpty() || Cookie.size() > 0xFFFF || Token.size() != Length || !LowerHex(Token))
        return false;
    const QByteArray Text = Token.toLatin1();
    const QByteArray Time = Text.left(TimeDigits);
    bool Ok = false;
    const qint64 At = Time.toLongLong(&Ok, 16);
    if (!Ok || At > NowMs + Skew || NowMs - At > LifetimeMs) return false;
    const QByteArray Expected = Mac(Cookie, Time);
    return sodium_memcmp(Expected.constData(), Text.constData() + TimeDigits,
                         static_cast<size_t>(MacDigits)) == 0;
}
