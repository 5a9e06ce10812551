#include "WebFixture.h"

#include "uIWEffectiveTab.h"

#include "db/DataSet.h"

namespace {

// bob holds Orders.Delete directly and through Staff, amy (disabled) through Staff; cat holds nothing.
// Each has a full name.
TSecurityRows EffectiveRows() {
    TSecurityRows R;
    R.Users = {UserRow("bob", "pw"), UserRow("amy", "pw", false), UserRow("cat", "pw")};
    R.Users[0][1] = QStringLiteral("Robert Paulson");
    R.Users[1][1] = QStringLiteral("Amy <Pond>");
    R.Users[2][1] = QStringLiteral("Catherine \u00c9lise");
    R.UserPermissions = {{"Orders.Delete", "bob"}};
    R.Groups = {{"Staff", "Everybody"}, {"Admins", "Administrators"}};
    R.Membership = {{"bob", "Staff"}, {"amy", "Staff"}, {"bob", "Admins"}};
    R.GroupPermissions = {{"orders.delete", "Staff"}, {"Orders.View", "Staff"}, {"Orders.View", "Admins"}};
    R.Permissions = {{"Orders.Delete", QVariant(), QVariant(), QVariant()},
                     {"Orders.View", QVariant(), QVariant(), QVariant()},
                     {"Reports", QVariant(), QVariant(), QVariant()}};
    return R;
}

class IWEffectiveTabTest : public TWebFixture {
protected:
    void SetUp() override {
        TWebFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        BuildWeb(EffectiveRows());
        OpenAll();
    }
    TIWEffectiveTab* Tab() const { return Page->Effective; }
    // Shows the Effective tab, as a click on it does.
    void ShowTab() {
        ASSERT_TRUE(Page->tabPermissions->HandleEvent("tab", "3"));
        Render();
    }
    // The answer's items as the page shows them: caption, "(disabled)" and the sources.
    QStringList Answer() const {
        QStringList Result;
        const TIWTreeViewItems* Items = Tab()->tvEffective->Items();
        for (int I = 0; I < Items->Count(); ++I)
            Result.append(Items->Caption(I));
        return Result;
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWEffectiveTabTest, ::testing::ValuesIn(AllBackends()), BackendName);

// The tab reads nothing until it is shown; then a pick of a user gives the permissions with their
// sources, a pick of a permission its holders, disabled users greyed and marked.
TEST_P(IWEffectiveTabTest, APickShowsThePermissionsOrTheHoldersWithTheirSources) {
    Open();
    EXPECT_EQ(Tab()->tvEffectiveUsers->Items()->Count(), 0) << "read before the tab is shown";
    ShowTab();
    EXPECT_THAT(Html.toStdString(), ::testing::HasSubstr("Pick a user or a permission."));
    EXPECT_EQ(Items(Tab()->tvEffectiveUsers), (QStringList{"bob", "amy", "cat"}));
    EXPECT_EQ(Items(Tab()->tvEffectivePermissions), (QStringList{"Orders.Delete", "Orders.View", "Reports"}));

    Click(Tab()->tvEffectiveUsers, "bob");
    EXPECT_EQ(Tab()->lbEffective->Caption(), "Permissions of bob");
    EXPECT_EQ(Answer(), (QStringList{"Orders.Delete \u2014 direct, via Staff",
                                     "Orders.View \u2014 via Staff, Admins"}));
    Click(Tab()->tvEffectiveUsers, "amy");
    EXPECT_EQ(Tab()->lbEffective->Caption(), "Permissions of amy (disabled)");
    Click(Tab()->tvEffectiveUsers, "cat");
    EXPECT_EQ(Tab()->lbEffective->Caption(), "cat holds no permission.");
    EXPECT_TRUE(Answer().isEmpty());

    Click(Tab()->tvEffectivePermissions, "Orders.Delete");
    EXPECT_EQ(Tab()->lbEffective->Caption(), "Holders of Orders.Delete");
    EXPECT_EQ(Answer(), (QStringList{"bob \u2014 direct, via Staff", "amy (disabled) \u2014 via Staff"}));
    EXPECT_EQ(Tab()->tvEffective->Items()->Item(1)->FontColor(), 0x6B6B6B);
    EXPECT_EQ(Tab()->tvEffective->Items()->Item(0)->FontColor(), iwclNone);
    Click(Tab()->tvEffectivePermissions, "Reports");
    EXPECT_EQ(Tab()->lbEffective->Caption(), "No user holds Reports.");
    Render();
    EXPECT_THAT(Html.toStdString(), ::testing::HasSubstr("No user holds Reports."));
}

// A command of another tab changes the answer shown, and the lists: the tab reads them again.
TEST_P(IWEffectiveTabTest, FollowsTheCommandsOfTheOtherTabs) {
    Open();
    ShowTab();
    Click(Tab()->tvEffectivePermissions, "Reports");
    Page->tabPermissions->HandleEvent("tab", "0");
    Click(Page->tvUsers, "cat");
    Click(Page->tvPermissions, "Reports");
    Page->btAddPermissonClick(Page);
    ShowTab();
    EXPECT_EQ(Answer(), (QStringList{"cat \u2014 direct"}));
    Page->tabPermissions->HandleEvent("tab", "0");
    Click(Page->tvUsers, "cat");
    Page->btRemoveClick(Page);
    ShowTab();
    EXPECT_EQ(Items(Tab()->tvEffectiveUsers), (QStringList{"bob", "amy"}));
    EXPECT_EQ(Tab()->lbEffective->Caption(), "No user holds Reports.");
}

// Switched off, the page keeps its three tabs.
TEST_P(IWEffectiveTabTest, ShowEffectiveOffLeavesTheThreeTabs) {
    Open();
    EXPECT_THAT(Html.toStdString(), ::testing::HasSubstr(">Effective<"));
    Dialog->SetShowEffective(false);
    Open();
    EXPECT_FALSE(Page->property("ShowEffective").toBool());
    EXPECT_THAT(Html.toStdString(), ::testing::Not(::testing::HasSubstr(">Effective<")));
    EXPECT_EQ(Page->findChild<TIWTabPage*>("IWTabControl1Page3"), Tab()->IWTabControl1Page3);
}

// The user picker marks, counts and searches as the page's trees of users do, by the same switches:
// full names matched with ASCII letter case ignored, disabled users greyed with "(disabled)" for
// screen readers, the count under the picker.
TEST_P(IWEffectiveTabTest, TheUserPickerFollowsThePagesMarksCountsAndFullNameSearch) {
    const QString Grey = QStringLiteral("#6B6B6B");
    const QString Disabled = QStringLiteral("|(disabled)");
    const struct {
        const char* Search;
        QStringList Rows; // level|colour|caption|note
    } Cases[] = {
        {"", {"1||bob", "1|" + Grey + "|amy" + Disabled, "1||cat"}},
        {"PAUL", {"1||bob"}},
        {"<pond", {"1|" + Grey + "|amy" + Disabled}},
        {"\u00e9LISE", {}}, // only ASCII letters fold
        {"\u00c9LISE", {"1||cat"}},
        {"robert x", {}},
    };
    Open();
    ShowTab();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Search);
        Tab()->tvEffectiveUsers->SearchBox()->SetText(QString::fromUtf8(C.Search));
        EXPECT_EQ(RowsSent(Tab()->tvEffectiveUsers), C.Rows);
    }
    Tab()->tvEffectiveUsers->SearchBox()->SetText(QString());
    EXPECT_EQ(Tab()->lbEffectiveUsersCount->Caption(), "3 users, 1 disabled");
    EXPECT_THAT(Html.toStdString(), ::testing::HasSubstr("3 users, 1 disabled"));

    // A user added elsewhere is counted, and found by full name, once the tab reads the lists again.
    TDataSet* UserTable = Manager->UserBindary()->RequireDataSet();
    UserTable->Append();
    UserTable->FieldByName(Manager->UserBindary()->GetUserNameField())->SetAsString("dan");
    UserTable->FieldByName(Manager->UserBindary()->FullNameField())->SetAsString("Daniel Paulsen");
    UserTable->FieldByName(Manager->UserBindary()->EnabledField())->SetAsBoolean(false);
    UserTable->Post();
    Tab()->RefreshEffective();
    EXPECT_EQ(Tab()->lbEffectiveUsersCount->Caption(), "4 users, 2 disabled");
    Tab()->tvEffectiveUsers->SearchBox()->SetText(QStringLiteral("PAULS"));
    EXPECT_EQ(RowsSent(Tab()->tvEffectiveUsers), (QStringList{"1||bob", "1|" + Grey + "|dan" + Disabled}));

    // Switched off on the dialog component, the picker is bare: names only, nothing greyed, no count.
    for (const char* Switch : {"SearchFullNames", "MarkDisabledUsers", "ShowCounts"})
        EXPECT_TRUE(Dialog->setProperty(Switch, false)) << Switch;
    Open();
    ShowTab();
    Tab()->tvEffectiveUsers->SearchBox()->SetText(QStringLiteral("PAUL"));
    EXPECT_EQ(RowsSent(Tab()->tvEffectiveUsers), QStringList{});
    Tab()->tvEffectiveUsers->SearchBox()->SetText(QStringLiteral("a"));
    EXPECT_EQ(RowsSent(Tab()->tvEffectiveUsers), (QStringList{"1||amy", "1||cat", "1||dan"}));
    EXPECT_FALSE(Tab()->lbEffectiveUsersCount->Visible());
    EXPECT_THAT(Html.toStdString(), ::testing::Not(::testing::HasSubstr(" users, ")));
}
