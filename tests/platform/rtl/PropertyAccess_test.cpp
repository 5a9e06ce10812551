#include "RtlTestClasses.h"
#include "rtl/PropertyAccess.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(PropertyAccessTest, FindsTheSystemsSpellingThenQtsSpelling) {
    TTestManager M;
    EXPECT_STREQ(FindPublishedProperty(&M, QStringLiteral("Active")).name(), "Active");
    EXPECT_STREQ(FindPublishedProperty(&M, QStringLiteral("ObjectName")).name(), "objectName");
    EXPECT_FALSE(FindPublishedProperty(&M, QStringLiteral("active")).isValid()); // no upper-casing
    EXPECT_FALSE(HasPublishedProperty(&M, QStringLiteral("Enabled")));
    EXPECT_FALSE(HasPublishedProperty(&M, QString()));
    EXPECT_FALSE(HasPublishedProperty(nullptr, QStringLiteral("Active")));
}

TEST(PropertyAccessTest, BooleanWritesGoThroughTheSetter) {
    TTestManager M;
    EXPECT_TRUE(SetBoolProp(&M, QStringLiteral("Active"), false));
    EXPECT_FALSE(M.Active());
    EXPECT_EQ(GetPropValue(&M, QStringLiteral("Active")), QVariant(false));
    EXPECT_FALSE(SetBoolProp(&M, QStringLiteral("Visible"), false));
    EXPECT_FALSE(GetPropValue(&M, QStringLiteral("Visible")).isValid());

    EXPECT_TRUE(SetBoolProp(&M, QStringLiteral("Locked"), true));
    try {
        SetBoolProp(&M, QStringLiteral("Locked"), false);
        FAIL() << "the setter's exception was lost";
    } catch (const EComponentError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("The manager is locked"));
    }
    EXPECT_TRUE(M.Locked());
}

class PropertyPathTest : public ::testing::Test {
protected:
    PropertyPathTest() {
        Root.SetName(QStringLiteral("Security"));
        Manager = new TTestManager(&Root);
        Manager->SetName(QStringLiteral("SecurityManager"));
        Users = new TTestSource(&Root);
        Users->SetName(QStringLiteral("dsUsers"));
        Other = new TRecorder(&Root);
        Other->SetName(QStringLiteral("Other"));
    }
    TDataModule Root;
    TTestManager* Manager;
    TTestSource* Users;
    TRecorder* Other;
};

TEST_F(PropertyPathTest, ConvertsTheTextToThePropertysType) {
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.UserBindary.PasswordField"),
                      QStringLiteral("Pwd"));
    EXPECT_EQ(Manager->UserBindary()->PasswordField(), QStringLiteral("Pwd"));
    SetPropertyByPath(&Root, QStringLiteral("securitymanager.Active"), QStringLiteral("FALSE"));
    EXPECT_FALSE(Manager->Active());
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.Active"), QStringLiteral("1"));
    EXPECT_TRUE(Manager->Active());
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.UserBindary.Rounds"), QStringLiteral("-3"));
    EXPECT_EQ(Manager->UserBindary()->Rounds(), -3);
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.Mode"), QStringLiteral("mdThird"));
    EXPECT_EQ(Manager->Mode(), TTestManager::mdThird);
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.Mode"), QStringLiteral("1"));
    EXPECT_EQ(Manager->Mode(), TTestManager::mdSecond);
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.Created"), QStringLiteral("2024-02-29"));
    EXPECT_EQ(Manager->Created(), QDate(2024, 2, 29));
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.Names"), QStringLiteral("a,b"));
    EXPECT_EQ(Manager->Names()->ToStringList(), QStringList({"a", "b"}));

    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.UserBindary.DataSource"),
                      QStringLiteral("DSUSERS"));
    EXPECT_EQ(Manager->UserBindary()->DataSource(), Users);
    SetPropertyByPath(&Root, QStringLiteral("SecurityManager.UserBindary.DataSource"), QString());
    EXPECT_EQ(Manager->UserBindary()->DataSource(), nullptr);

    // The first segment may be a property of the root itself.
    SetPropertyByPath(&Root, QStringLiteral("objectName"), QStringLiteral("Renamed"));
    EXPECT_EQ(Root.objectName(), QStringLiteral("Renamed"));
    EXPECT_EQ(GetPropertyByPath(&Root, QStringLiteral("SecurityManager.UserBindary.Rounds")), QVariant(-3));
}

TEST_F(PropertyPathTest, ReportsWhatDoesNotFit) {
    struct TCase {
        QString Path;
        QString Text;
        QString Message;
        bool Convert; // EConvertError rather than EPropertyError
    };
    const TCase Cases[] = {
        {"SecurityManager.UserBindary.PasswrdField", "x",
         "Unknown property \"SecurityManager.UserBindary.PasswrdField\"", false},
        {"SecurityManager.Bindary.PasswordField", "x",
         "Unknown property \"SecurityManager.Bindary.PasswordField\"", false},
        {"SecurityManager.Active.Value", "x", "Unknown property \"SecurityManager.Active.Value\"", false},
        {"Ghost.Active", "true", "Unknown component \"Ghost\"", false},
        {"SecurityManager", "x", "Unknown property \"SecurityManager\"", false},
        {"SecurityManager..Active", "true", "Unknown property \"SecurityManager..Active\"", false},
        {"SecurityManager.UserBindary.DataSource", "Nobody", "Unknown component \"Nobody\"", false},
        {"SecurityManager.Active", "yes", "Invalid value \"yes\" for property \"SecurityManager.Active\"",
         true},
        {"SecurityManager.Mode", "mdFourth",
         "Invalid value \"mdFourth\" for property \"SecurityManager.Mode\"", true},
        {"SecurityManager.Mode", "9", "Invalid value \"9\" for property \"SecurityManager.Mode\"", true},
        {"SecurityManager.UserBindary.Rounds", "2x",
         "Invalid value \"2x\" for property \"SecurityManager.UserBindary.Rounds\"", true},
        // A component of the wrong class.
        {"SecurityManager.Source", "Other", "Invalid value \"Other\" for property \"SecurityManager.Source\"",
         true},
        {"SecurityManager.UserBindary", "x", "Property \"SecurityManager.UserBindary\" cannot be written",
         false},
    };
    for (const TCase& C : Cases) {
        std::optional<QString> Message;
        bool WasConvert = false;
        try {
            SetPropertyByPath(&Root, C.Path, C.Text);
        } catch (const EConvertError& E) {
            Message = E.Message();
            WasConvert = true;
        } catch (const EPropertyError& E) {
            Message = E.Message();
        }
        ASSERT_TRUE(Message.has_value()) << C.Path.toStdString();
        EXPECT_EQ(*Message, C.Message);
        EXPECT_EQ(WasConvert, C.Convert) << C.Path.toStdString();
    }
    EXPECT_EQ(Manager->UserBindary()->DataSource(), nullptr);
    EXPECT_TRUE(Manager->Active());
}

} // namespace
