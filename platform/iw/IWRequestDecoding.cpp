#include "IWRequestDecoding.h"

namespace {

int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

QByteArrayView Trimmed(QByteArrayView Text) {
    while (!Text.isEmpty() && IsBlank(Text.front()))
        Text = Text.sliced(1);
    while (!Text.isEmpty() && IsBlank(Text.back()))
        Text.chop(1);
    return Text;
}

} // namespace

bool IsValidUtf8(QByteArrayView Bytes) {
    const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
    const auto* const End = P + Bytes.size();
    auto Continuation = [&](const unsigned char* At, unsigned char Low, unsigned char High) {
        return At < End && *At >= Low && *At <= High;
    };
    while (P < End) {
        const unsigned char B = *P;
        if (B < 0x80) {
            ++P;
            continue;
        }
        // The second byte's range is what excludes overlong forms, surrogates and values past
        // U+10FFFF; every later byte is a plain continuation byte.
        int Length;
        unsigned char Low = 0x80, High = 0xBF;
        if (B >= 0xC2 && B <= 0xDF) {
            Length = 2;
        } else if (B >= 0xE0 && B <= 0xEF) {
            Length = 3;
            if (B == 0xE0) Low = 0xA0;
            if (B == 0xED) High = 0x9F;
        } else if (B >= 0xF0 && B <= 0xF4) {
            Length = 4;
            if (B == 0xF0) Low = 0x90;
            if (B == 0xF4) High = 0x8F;
        } else {
            return false;
        }
        if (!Continuation(P + 1, Low, High)) return false;
        for (int I = 2; I < Length; ++I)
            if (!Continuation(P + I, 0x80, 0xBF)) return false;
        P += Length;
    }
    return true;
}

QByteArray PercentDecode(QByteArrayView Encoded, bool PlusIsSpace) {
    QByteArray Out;
    Out.reserve(Encoded.size());
    for (qsizetype I = 0; I < Encoded.size(); ++I) {
        const char C = Encoded[I];
        if (C == '%' && I + 2 < Encoded.size() && HexValue(Encoded[I + 1]) >= 0 &&
            HexValue(Encoded[I + 2]) >= 0) {
            Out += static_cast<char>(HexValue(Encoded[I + 1]) * 16 + HexValue(Encoded[I + 2]));
            I += 2;
        } else if (C == '+' && PlusIsSpace) {
            Out += ' ';
        } else {
            Out += C;
        }
    }
    return Out;
}

std::optional<TIWPost> DecodeFormFields(QByteArrayView Encoded) {
    TIWPost Post;
    qsizetype Start = 0;
    while (Start <= Encoded.size()) {
        qsizetype End = Encoded.indexOf('&', Start);
        if (End < 0) End = Encoded.size();
        const QByteArrayView Pair = Encoded.sliced(Start, End - Start);
        Start = End + 1;
        if (Pair.isEmpty()) continue;
        const qsizetype Eq = Pair.indexOf('=');
        const QByteArray Name = PercentDecode(Eq < 0 ? Pair : Pair.first(Eq), true);
        const QByteArray Value = Eq < 0 ? QByteArray() : PercentDecode(Pair.sliced(Eq + 1), true);
        if (!IsValidUtf8(Name) || !IsValidUtf8(Value)) return std::nullopt;
        Post.insert(QString::fromUtf8(Name), QString::fromUtf8(Value));
    }
    return Post;
}

QByteArray CookieValue(QByteArrayView CookieHeader, QByteArrayView Name) {
    if (Name.isEmpty()) return {};
    qsizetype Start = 0;
    while (Start < CookieHeader.size()) {
        qsizetype End = CookieHeader.indexOf(';', Start);
        if (End < 0) End = CookieHeader.size();
        const QByteArrayView Pair = Trimmed(CookieHeader.sliced(Start, End - Start));
        Start = End + 1;
        const qsizetype Eq = Pair.indexOf('=');
        if (Eq >= 0 && Trimmed(Pair.first(Eq)) == Name) return Trimmed(Pair.sliced(Eq + 1)).toByteArray();
    }
    return {};
}

std::optional<TIWTarget> DecodeTarget(QByteArrayView Target) {
    const qsizetype Mark = Target.indexOf('?');
    const QByteArrayView RawPath = Mark < 0 ? Target : Target.first(Mark);
    const QByteArray Path = PercentDecode(RawPath, false);
    if (!IsValidUtf8(Path)) return std::nullopt;
    return TIWTarget{QString::fromUtf8(Path),
                     Mark < 0 ? QByteArray() : Target.sliced(Mark + 1).toByteArray()};
}
