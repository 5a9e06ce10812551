#include "DialogFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Staff: alice, bob, carol, granting Orders.View; Admins: alice, granting Users.Manage.
TSecurityRows StaffRows() {
    TSecurityRows R;
    R.Users = {UserRow("alice", "a"), UserRow("bob", "b"), UserRow("carol", "c")};
    R.Groups = {{"Admins", QVariant()}, {"Staff", QVariant()}};
    R.GroupPermissions = {{"Users.Manage", "Admins"}, {"Orders.View", "Staff"}};
    R.Membership = {{"alice", "Admins"}, {"alice", "Staff"}, {"bob", "Staff"}, {"carol", "Staff"}};
    R.Permissions = {{"Orders.View", "", 0, ""}, {"Reports.View", "", 0, ""}, {"Users.Manage", "", 0, ""}};
    return R;
}

class DialogImpact : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ShowImpact = true;
        Open(StaffRows());
    }
    QList<QStringList> Grants() { return Rows(GroupPermissions, {"Permission", "UserName"}); }
    QString Impact() const {
        return Dlg->lblImpact->isHidden() ? QStringLiteral("<hidden>") : Dlg->lblImpact->text();
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, DialogImpact, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(DialogImpact, BelowTheThresholdTheChangeIsMadeAndTheLineSaysWhomItReached) {
    Select(Dlg->tvGroupsGroups, "Staff");
    Select(Dlg->tvGroupsPermissions, "Reports.View");
    Dlg->btnPermissionToGroupClick(nullptr);
    EXPECT_THAT(Dialogs.MessageTexts(), IsEmpty());
    EXPECT_EQ(Impact(), "Granting Reports.View to Staff gives it to 3 users.");
    EXPECT_TRUE(Grants().contains(QStringList{"Reports.View", "Staff"}));

    // The question the dialog asks already says what the user loses.
    Select(Dlg->tvMembershipGroups, "Staff/bob");
    Dialogs.Answer(mrYes);
    Dlg->btnRemoveMembershipClick(nullptr);
    EXPECT_THAT(
        Dialogs.MessageTexts(),
        ElementsAre("Are you sure you want to remove bob from Staff?\n\nRemoving bob from Staff takes 2 "
                    "permissions from bob: Orders.View, Reports.View."));
    EXPECT_EQ(Impact(), "Removing bob from Staff takes 2 permissions from bob: Orders.View, Reports.View.");
    EXPECT_FALSE(Rows(Membership, {"UserName", "GroupName"}).contains(QStringList{"bob", "Staff"}));
}

TEST_P(DialogImpact, AboveTheThresholdItAsksAndNoChangesNothing) {
    Dlg->SetImpactThreshold(2);
    const auto Before = Grants();
    const auto Members = Rows(Membership, {"UserName", "GroupName"});
    const struct {
        const char* Step;
        std::function<void()> Command;
        QString Question;
    } Steps[] = {
        {"grant with the button",
         [&] {
             Select(Dlg->tvGroupsGroups, "Staff");
             Select(Dlg->tvGroupsPermissions, "Reports.View");
             Dlg->btnPermissionToGroupClick(nullptr);
         },
         "Granting Reports.View to Staff gives it to 3 users.\n\nGo ahead?"},
        {"grant by a drop",
         [&] {
             Select(Dlg->tvGroupsPermissions, "Users.Manage");
             Drop(Dlg->tvGroupsPermissions, Dlg->tvGroupsGroups, "Staff");
         },
         "Granting Users.Manage to Staff gives it to 3 users (1 holds it already).\n\nGo ahead?"},
        {"withdraw, which asks nothing below the threshold",
         [&] {
             Select(Dlg->tvGroupsGroups, "Staff/Orders.View");
             Dlg->btnDeleteGroupClick(nullptr);
         },
         "Withdrawing Orders.View from Staff takes it from 3 users.\n\nGo ahead?"},
        {"remove the group, whose own question gains the impact",
         [&] {
             Select(Dlg->tvGroupsGroups, "Staff");
             Dlg->btnDeleteGroupClick(nullptr);
         },
         "Are you sure you want to delete Staff?\n\nStaff, with 1 grant and 3 memberships\n\nRemoving Staff "
         "takes "
         "Orders.View from 3 users."},
    };
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Step);
        Dialogs.ClearMessages();
        Dialogs.Answer(mrNo);
        S.Command();
        EXPECT_THAT(Dialogs.MessageTexts(), ElementsAre(S.Question));
        EXPECT_EQ(Impact(), "<hidden>");
        EXPECT_EQ(Grants(), Before);
        EXPECT_EQ(Rows(Membership, {"UserName", "GroupName"}), Members);
        EXPECT_EQ(Rows(Groups, {"GroupName"}).size(), 2);
    }
    EXPECT_EQ(Lines(Dlg->tvGroupsGroups),
              (QStringList{"Admins", "Admins/Users.Manage", "Staff", "Staff/Orders.View"}));

    Dialogs.Answer(mrYes);
    Select(Dlg->tvGroupsGroups, "Staff");
    Select(Dlg->tvGroupsPermissions, "Reports.View");
    Dlg->btnPermissionToGroupClick(nullptr);
    EXPECT_TRUE(Grants().contains(QStringList{"Reports.View", "Staff"}));
    EXPECT_EQ(Impact(), "Granting Reports.View to Staff gives it to 3 users.");
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}
