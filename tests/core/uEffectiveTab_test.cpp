#include "DialogFixture.h"

#include "uEffectiveTab.h"

namespace {

using EffectiveTabTest = DialogTest;

// bob holds Orders.Delete directly and through Staff, amy (disabled) through Staff; cat holds nothing.
TSecurityRows EffectiveRows() {
    TSecurityRows R;
    R.Users = {UserRow("bob", "pw"), UserRow("amy", "pw", false), UserRow("cat", "pw")};
    R.Users[0][1] = "Robert Paulson";
    R.Users[1][1] = "Amy Pond";
    R.Users[2][1] = "Catherine \u00c9lise";
    R.UserPermissions = {{"Orders.Delete", "bob"}};
    R.Groups = {{"Staff", "Everybody"}, {"Admins", "Administrators"}};
    R.Membership = {{"bob", "Staff"}, {"amy", "Staff"}, {"bob", "Admins"}};
    R.GroupPermissions = {{"orders.delete", "Staff"}, {"Orders.View", "Staff"}, {"Orders.View", "Admins"}};
    R.Permissions = {{"Orders.Delete", "", 0, ""}, {"Orders.View", "", 0, ""}, {"Reports", "", 0, ""}};
    return R;
}

// The users the picker shows, in order, and what screen readers get for the greyed ones.
QStringList Shown(TTreeView* Tree) {
    QStringList Result;
    for (int Row = 0; Row < Tree->model()->rowCount(); ++Row)
        Result.append(Tree->model()->index(Row, 0).data().toString());
    return Result;
}
QStringList Dimmed(TTreeView* Tree) {
    QStringList Result;
    for (int Row = 0; Row < Tree->topLevelItemCount(); ++Row)
        if (Tree->IsDimmed(Row))
            Result.append(
                Tree->model()->data(Tree->model()->index(Row, 0), Qt::AccessibleTextRole).toString());
    return Result;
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
    EXPECT_EQ(Lines(Tab->tvEffectiveUsers), (QStringList{"bob", "amy", "cat"}));
    EXPECT_EQ(Lines(Tab->tvEffectivePermissions), (QStringList{"Orders.Delete", "Orders.View", "Reports"}));
    EXPECT_EQ(Tab->lblEffective->text(), "Pick a user or a permission.");

    Select(Tab->tvEffectiveUsers, "bob");
    EXPECT_EQ(Tab->lblEffective->text(), "Permissions of bob");
    EXPECT_EQ(Lines(Tab->tvEffective), (QStringList{"Orders.Delete \u2014 direct, via Staff",
                                                    "Orders.View \u2014 via Staff, Admins"}));
    Select(Tab->tvEffectiveUsers, "amy");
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
    EXPECT_EQ(Shown(Tab->tvEffectiveUsers), QStringList{});
    EXPECT_EQ(Visible(Tab->tvEffectivePermissions), (QStringList{"Orders.Delete", "Orders.View", "Reports"}));
    Tab->edEffectiveSearch->setText("b");
    EXPECT_EQ(Shown(Tab->tvEffectiveUsers), QStringList{"bob"});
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

// The user picker marks, counts and searches as the dialog's users tree does, by the same switches:
// full names matched with ASCII letter case ignored, disabled users greyed with "(disabled)" for
// screen readers, the count under the picker; a pick of a user found by full name still answers.
TEST_P(EffectiveTabTest, TheUserPickerFollowsTheDialogsMarksCountsAndFullNameSearch) {
    Open(EffectiveRows());
    TEffectiveTab* Tab = Dlg->Effective;
    TTreeView* Picker = Tab->tvEffectiveUsers;
    ShowPageOf(Picker);
    EXPECT_EQ(Dimmed(Picker), QStringList{"amy (disabled)"});
    EXPECT_NE(Picker->model()->index(1, 0).data(Qt::ForegroundRole),
              Picker->model()->index(0, 0).data(Qt::ForegroundRole))
        << "greyed";
    EXPECT_EQ(Tab->lblEffectiveUsersCount->text(), "3 users, 1 disabled");
    EXPECT_FALSE(Tab->lblEffectiveUsersCount->isHidden());

    const struct {
        const char* Typed;
        QStringList Shown;
    } Cases[] = {
        {"PAUL", {"bob"}},       {"pOnD", {"amy"}},     {"\u00e9LISE", {}}, // only ASCII letters fold
        {"\u00c9LISE", {"cat"}}, {"o", {"bob", "amy"}},                     // bob by name, amy by full name
    };
    for (const auto& C : Cases) {
        Tab->edEffectiveSearch->setText(QString::fromUtf8(C.Typed));
        EXPECT_EQ(Shown(Picker), C.Shown) << C.Typed;
    }
    Tab->edEffectiveSearch->setText("paulson");
    Select(Picker, "bob");
    EXPECT_EQ(Tab->lblEffective->text(), "Permissions of bob");

    // Switched off, the picker is bare after the next read: nothing greyed, no count.
    Tab->edEffectiveSearch->clear();
    Dlg->setProperty("MarkDisabledUsers", false);
    Dlg->setProperty("ShowCounts", false);
    Tab->RefreshEffective();
    EXPECT_EQ(Dimmed(Picker), QStringList{});
    EXPECT_TRUE(Tab->lblEffectiveUsersCount->isHidden());
}
