#include "DialogFixture.h"

#include "uEffectiveTab.h"

namespace {

using EffectiveTabTest = DialogTest;

// bob holds Orders.Delete directly and through Staff, amy (disabled) through Staff; cat holds nothing.
TSecurityRows EffectiveRows() {
    TSecurityRows R;
    R.Users = {UserRow("bob", "pw"), UserRow("amy", "pw", false), UserRow("cat", "pw")};
    R.UserPermissions = {{"Orders.Delete", "bob"}};
    R.Groups = {{"Staff", "Everybody"}, {"Admins", "Administrators"}};
    R.Membership = {{"bob", "Staff"}, {"amy", "Staff"}, {"bob", "Admins"}};
    R.GroupPermissions = {{"orders.delete", "Staff"}, {"Orders.View", "Staff"}, {"Orders.View", "Admins"}};
    R.Permissions = {{"Orders.Delete", "", 0, ""}, {"Orders.View", "", 0, ""}, {"Reports", "", 0, ""}};
    return R;
}

QStringList Visible(const TTreeView* Tree) {
    QStringList Result;
    for (int I = 0; I < Tree->topLevelItemCount(); ++I)
        if (!Tree->topLevelItem(I)->isHidden()) Result.append(Tree->topLevelItem(I)->text(0));
    return Result;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, EffectiveTabTest, ::testing::ValuesIn(AllBackends()), BackendName);

// Picked with the mouse: a user's permissions with their sources, a permission's holders with the
// disabled one greyed and marked; the search box narrows both lists.
TEST_P(EffectiveTabTest, APickShowsThePermissionsOrTheHoldersWithTheirSources) {
    Open(EffectiveRows());
    TEffectiveTab* Tab = Dlg->Effective;
    EXPECT_EQ(Dlg->pcPermissions->PageCount(), 4);
    EXPECT_EQ(Dlg->pcPermissions->Pages(3), Tab->tsEffective);
    EXPECT_EQ(Tab->tsEffective->Caption(), "Effective");
    ShowPageOf(Tab->tvEffectiveUsers);
    EXPECT_EQ(Lines(Tab->tvEffectiveUsers), (QStringList{"bob", "amy (disabled)", "cat"}));
    EXPECT_EQ(Lines(Tab->tvEffectivePermissions), (QStringList{"Orders.Delete", "Orders.View", "Reports"}));
    EXPECT_EQ(Tab->lblEffective->text(), "Pick a user or a permission.");

    Select(Tab->tvEffectiveUsers, "bob");
    EXPECT_EQ(Tab->lblEffective->text(), "Permissions of bob");
    EXPECT_EQ(Lines(Tab->tvEffective), (QStringList{"Orders.Delete \u2014 direct, via Staff",
                                                    "Orders.View \u2014 via Staff, Admins"}));
    Select(Tab->tvEffectiveUsers, "amy (disabled)");
    EXPECT_EQ(Tab->lblEffective->text(), "Permissions of amy (disabled)");
    Select(Tab->tvEffectiveUsers, "cat");
    EXPECT_EQ(Tab->lblEffective->text(), "cat holds no permission.");
    EXPECT_THAT(Lines(Tab->tvEffective), ::testing::IsEmpty());

    Select(Tab->tvEffectivePermissions, "Orders.Delete");
    EXPECT_EQ(Tab->lblEffective->text(), "Holders of Orders.Delete");
    EXPECT_EQ(Lines(Tab->tvEffective),
              (QStringList{"bob \u2014 direct, via Staff", "amy (disabled) \u2014 via Staff"}));
    const QColor Normal = Tab->tvEffective->topLevelItem(0)->foreground(0).color();
    EXPECT_NE(Tab->tvEffective->topLevelItem(1)->foreground(0).color(), Normal) << "greyed";
    Select(Tab->tvEffectivePermissions, "Reports");
    EXPECT_EQ(Tab->lblEffective->text(), "No user holds Reports.");

    QTest::keyClicks(Tab->edEffectiveSearch, "OR");
    EXPECT_EQ(Visible(Tab->tvEffectiveUsers), QStringList{});
    EXPECT_EQ(Visible(Tab->tvEffectivePermissions), (QStringList{"Orders.Delete", "Orders.View", "Reports"}));
    Tab->edEffectiveSearch->setText("b");
    EXPECT_EQ(Visible(Tab->tvEffectiveUsers), QStringList{"bob"});
    EXPECT_EQ(Visible(Tab->tvEffectivePermissions), QStringList{});
}

// What the other tabs change shows when the tab is current again; switched off, the three tabs stay.
TEST_P(EffectiveTabTest, FollowsTheOtherTabsAndCanBeSwitchedOff) {
    Open(EffectiveRows());
    TEffectiveTab* Tab = Dlg->Effective;
    Select(Tab->tvEffectivePermissions, "Reports");
    Select(Dlg->tvUsersUsers, "cat");
    Dlg->AddUserPermission("Reports");
    ShowPageOf(Tab->tvEffective);
    EXPECT_EQ(Lines(Tab->tvEffective), QStringList{"cat \u2014 direct"});

    EXPECT_TRUE(Dlg->property("ShowEffective").toBool());
    Dlg->setProperty("ShowEffective", false);
    EXPECT_FALSE(Tab->tsEffective->TabVisible());
    EXPECT_FALSE(Dlg->ShowEffective());
}
