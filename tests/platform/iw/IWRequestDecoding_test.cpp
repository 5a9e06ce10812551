#include "iw/IWRequestDecoding.h"

#include <gtest/gtest.h>

namespace {

QByteArray Bytes(std::initializer_list<int> Values) {
    QByteArray Out;
    for (const int V : Values)
        Out += static_cast<char>(V);
    return Out;
}

} // namespace

TEST(IWRequestDecodingTest, OnlyWellFormedUtf8IsText) {
    const struct {
        QByteArray Input;
        bool Valid;
    } Cases[] = {
        {"", true},
        {"plain ascii", true},
        {Bytes({0xC3, 0xA9}), true},             // é
        {Bytes({0xE2, 0x82, 0xAC}), true},       // €
        {Bytes({0xED, 0x9F, 0xBF}), true},       // U+D7FF, the last before the surrogates
        {Bytes({0xEE, 0x80, 0x80}), true},       // U+E000, the first after them
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), true}, // an emoji
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), true}, // U+10FFFF
        {Bytes({0xFF, 0xFE}), false},
        {Bytes({0xC0, 0xC1}), false},
        {Bytes({0xC0, 0x80}), false},             // overlong NUL
        {Bytes({0xE0, 0x80, 0xAF}), false},       // overlong '/'
        {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), false}, // overlong U+FFFF
        {Bytes({0xED, 0xA0, 0x80}), false},       // a surrogate
        {Bytes({0xF4, 0x90, 0x80, 0x80}), false}, // past U+10FFFF
        {Bytes({0xF5, 0x80, 0x80, 0x80}), false},
        {Bytes({0x80}), false}, // a continuation byte alone
        {Bytes({0xE2, 0x82}), false},
        {Bytes({0xC3, 0x28}), false},
        {"ok" + Bytes({0xF0, 0x9F, 0x98}), false}, // cut off at the end
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(IsValidUtf8(Case.Input), Case.Valid) << Case.Input.toHex().constData();
}

TEST(IWRequestDecodingTest, FormFieldsAreDecodedOrRefusedWhole) {
    const struct {
        const char* Encoded;
        std::optional<TIWPost> Expected;
    } Cases[] = {
        {"", TIWPost{}},
        {"a=1&b=x+y%20z", TIWPost{{"a", "1"}, {"b", "x y z"}}},
        {"a=1&a=2", TIWPost{{"a", "2"}}},
        {"&&flag&=v&", TIWPost{{"flag", ""}, {"", "v"}}},
        {"k=%e2%82%AC%2B", TIWPost{{"k", QStringLiteral("€+")}}},
        {"odd=%zz%4", TIWPost{{"odd", "%zz%4"}}}, // not an escape: kept as typed
        {"nul=a%00b", TIWPost{{"nul", QString::fromUtf8("a\0b", 3)}}},
        // Two different passwords that a lenient decoder makes the same text.
        {"p=%FF%FE", std::nullopt},
        {"p=%C0%C1", std::nullopt},
        {"%ED%A0%80=x", std::nullopt},
        {"ok=1&p=%E2%82", std::nullopt},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(DecodeFormFields(Case.Encoded), Case.Expected) << Case.Encoded;
}

TEST(IWRequestDecodingTest, ACookieIsFoundByItsWholeName) {
    const struct {
        const char* Header;
        QByteArray Expected;
    } Cases[] = {
        {"iw_session=abc", "abc"},
        {"a=1; iw_session=abc; b=2", "abc"},
        {"iw_sessionX=1;iw_session=2", "2"},
        {"x=iw_session=3", ""},
        {"  iw_session = 4 ;", "4"},
        {"iw_session=first; iw_session=second", "first"},
        {"other=1", ""},
        {"", ""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(CookieValue(Case.Header, "iw_session"), Case.Expected) << Case.Header;
}

TEST(IWRequestDecodingTest, ATargetSplitsIntoItsDecodedPathAndItsQuery) {
    auto Target = DecodeTarget("/files/x.gif?v=1&w=%41");
    ASSERT_TRUE(Target);
    EXPECT_EQ(Target->Path, QStringLiteral("/files/x.gif"));
    EXPECT_EQ(Target->Query, "v=1&w=%41");
    Target = DecodeTarget("/a%20b+c");
    ASSERT_TRUE(Target);
    EXPECT_EQ(Target->Path, QStringLiteral("/a b+c")); // '+' is a blank only in form fields
    EXPECT_FALSE(DecodeTarget("/%FF"));
}
