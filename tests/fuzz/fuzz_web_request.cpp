// The decoding of what a browser sends (form bodies and queries, cookies, request targets) on
// arbitrary bytes: no crash, and what is accepted as text is exactly the bytes that came.
#include "iw/IWRequestDecoding.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool Holds) {
    if (!Holds) std::abort();
}

QByteArray Encode(const QString& Text) {
    return Text.toUtf8().toPercentEncoding();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));

    // Valid UTF-8 comes back unchanged through the strings the pages see.
    if (IsValidUtf8(Input)) Check(QString::fromUtf8(Input).toUtf8() == Input);

    // Accepted fields are text that survives a round trip; a refusal has a reason.
    const std::optional<TIWPost> Fields = DecodeFormFields(Input);
    if (Fields) {
        QByteArray Again;
        for (auto It = Fields->constBegin(); It != Fields->constEnd(); ++It)
            Again += '&' + Encode(It.key()) + '=' + Encode(It.value());
        Check(DecodeFormFields(Again) == Fields);
    } else {
        bool Invalid = false;
        for (const QByteArray& Pair : Input.split('&'))
            for (const QByteArray& Part : Pair.split('='))
                Invalid = Invalid || !IsValidUtf8(PercentDecode(Part, true));
        Check(Invalid);
    }

    const QByteArray Cookie = CookieValue(Input, "iw_session");
    Check(Cookie.isEmpty() || (Input.contains(Cookie) && !Cookie.contains(';')));

    if (const std::optional<TIWTarget> Target = DecodeTarget(Input)) {
        const qsizetype Mark = Input.indexOf('?');
        Check(Target->Query == (Mark < 0 ? QByteArray() : Input.mid(Mark + 1)));
    }
    return 0;
}
