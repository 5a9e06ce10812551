#include "rtl/AsciiCase.h"
#include "rtl/Exception.h"
#include "rtl/StringList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Only a-z/A-Z fold; every other character, accented letters included, compares as it is.
TEST(AsciiCaseTest, OnlyAsciiLettersFold) {
    EXPECT_EQ(AsciiUpperCase(QStringLiteral("admin stra\u00dfe \u00e9t\u00e9 1_z")),
              QStringLiteral("ADMIN STRA\u00dfE \u00e9T\u00e9 1_Z"));
    EXPECT_EQ(AsciiLowerCase(QStringLiteral("ADMIN \u00c9T\u00c9 \u0130")),
              QStringLiteral("admin \u00c9t\u00c9 \u0130"));
    EXPECT_TRUE(AsciiSameText(QStringLiteral("Can_Edit"), QStringLiteral("cAN_eDIT")));
    EXPECT_FALSE(AsciiSameText(QStringLiteral("\u00e9"), QStringLiteral("\u00c9")));
    EXPECT_FALSE(AsciiSameText(QStringLiteral("ab"), QStringLiteral("abc")));
}

TEST(AsciiCaseTest, CompareFoldsToLowerCase) {
    struct TCase {
        const char16_t* A;
        const char16_t* B;
        int Sign;
    };
    const TCase Cases[] = {
        {u"abc", u"ABC", 0}, {u"a", u"B", -1}, // 'a' < 'b' once folded, although 'a' > 'B' in code units
        {u"Z", u"_", 1},                       // 'z' > '_'
        {u"ab", u"ABC", -1}, {u"\u00e9", u"\u00c9", 1}, {u"", u"", 0},
    };
    for (const TCase& C : Cases) {
        const int R = AsciiCompareText(QString::fromUtf16(C.A), QString::fromUtf16(C.B));
        EXPECT_EQ((R > 0) - (R < 0), C.Sign) << QString::fromUtf16(C.A).toStdString();
    }
}

TEST(StringListTest, IndexOfIgnoresAsciiCaseUnlessCaseSensitive) {
    TStringList L;
    L.Add(QStringLiteral("Admin"));
    L.Add(QStringLiteral("\u00c9diteur"));
    L.Add(QStringLiteral("admin")); // duplicates are kept
    EXPECT_EQ(L.Count(), 3);
    EXPECT_EQ(L.IndexOf(QStringLiteral("ADMIN")), 0);
    EXPECT_EQ(L.IndexOf(QStringLiteral("\u00e9diteur")), -1);
    EXPECT_EQ(L.IndexOf(QStringLiteral("\u00c9DITEUR")), 1);
    L.SetCaseSensitive(true);
    EXPECT_EQ(L.IndexOf(QStringLiteral("ADMIN")), -1);
    EXPECT_EQ(L.IndexOf(QStringLiteral("admin")), 2);
}

TEST(StringListTest, IndexOutOfBoundsRaisesListError) {
    TStringList L;
    L.Add(QStringLiteral("a"));
    try {
        (void)L[1];
        FAIL();
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("List index out of bounds (1)"));
    }
    EXPECT_THROW(L.Strings(-1), EListError);
    EXPECT_THROW(L.SetStrings(1, QString()), EListError);
    EXPECT_THROW(L.Delete(1), EListError);
    EXPECT_THROW(L.Insert(2, QString()), EListError);
    L.Insert(1, QStringLiteral("b")); // at the end is allowed
    L.Insert(0, QStringLiteral("c"));
    EXPECT_EQ(L.ToStringList(), QStringList({"c", "a", "b"}));
}

TEST(StringListTest, DelimitedTextSplitsPlainly) {
    TStringList L;
    L.SetDelimitedText(QStringLiteral("btnAdd,,edName, x"));
    EXPECT_EQ(L.ToStringList(), QStringList({"btnAdd", "", "edName", " x"}));
    EXPECT_EQ(L.DelimitedText(), QStringLiteral("btnAdd,,edName, x"));
    L.SetDelimitedText(QString());
    EXPECT_EQ(L.Count(), 0);
    L.SetDelimitedText(QStringLiteral("a;b"), QLatin1Char(';'));
    EXPECT_EQ(L.DelimitedText(QLatin1Char('|')), QStringLiteral("a|b"));
}

TEST(StringListTest, AssignCopiesTheStrings) {
    TStringList A, B;
    A.SetDelimitedText(QStringLiteral("x,y"));
    B.Add(QStringLiteral("old"));
    B.Assign(&A);
    EXPECT_EQ(B.ToStringList(), QStringList({"x", "y"}));
    A.Clear();
    EXPECT_EQ(B.Count(), 2);
    TPersistent Other;
    EXPECT_THROW(B.Assign(&Other), EConvertError);
}

} // namespace
