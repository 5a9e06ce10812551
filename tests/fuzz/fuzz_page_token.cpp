// The token of a page shown before a session, as a post brings it back with the browser's cookie,
// on arbitrary bytes: no crash; a token is accepted only when it is the very token made for that
// cookie at its time, and the token made for a cookie holds for it and for no changed token.
#include "iw/IWPageToken.h"

#include <QByteArray>
#include <QString>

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
    static const TIWPageTokens Tokens(QStringLiteral("fuzz"));
    constexpr qint64 Now = 1767225600000, Lifetime = 600000;

    // "cookie\ntoken": what a post may carry.
    const qsizetype Split = Input.indexOf('\n');
    const QByteArray Cookie = Split < 0 ? Input : Input.left(Split);
    const QString Token = Split < 0 ? QString() : QString::fromUtf8(Input.mid(Split + 1));
    if (Tokens.Check(Cookie, Token, Now, Lifetime)) {
        bool Ok = false;
        const qint64 At = Token.left(16).toLongLong(&Ok, 16);
        Check(Ok && QString::fromLatin1(Tokens.Make(Cookie, At)) == Token);
    }

    // The token made now for the cookie holds; with any digit changed it does not.
    if (Cookie.isEmpty()) return 0;
    const QByteArray Made = Tokens.Make(Cookie, Now);
    Check(Made.size() == TIWPageTokens::Length);
    Check(Tokens.Check(Cookie, QString::fromLatin1(Made), Now, Lifetime));
    Check(!Tokens.Check(Cookie, QString::fromLatin1(Made), Now + Lifetime + 1, Lifetime));
    QByteArray Changed = Made;
    const qsizetype At = static_cast<qsizetype>(Size) % Made.size();
    Changed[At] = Changed[At] == '0' ? '1' : '0';
    Check(!Tokens.Check(Cookie, QString::fromLatin1(Changed), Now, Lifetime));
    return 0;
}
