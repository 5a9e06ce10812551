#include "WebFixture.h"

#include "db/DataSet.h"

namespace {

// alice (Admins, Staff) and bob (Staff) with a few grants.
TSecurityRows FeedbackRows() {
    TSecurityRows R;
    R.Users = {UserRow(QStringLiteral("alice"), QStringLiteral("alice-pw")),
               UserRow(QStringLiteral("bob"), QStringLiteral("bob-pw"))};
    R.UserPermissions = {{QStringLiteral("Orders.Edit"), QStringLiteral("bob")},
                         {QStringLiteral("Orders.Delete"), QStringLiteral("alice")}};
    R.Groups = {{QStringLiteral("Admins"), QStringLiteral("Administrators")},
                {QStringLiteral("Staff"), QStringLiteral("Everybody")}};
    R.GroupPermissions = {{QStringLiteral("Security.Admin"), QStringLiteral("Admins")}};
    R.Membership = {{QStringLiteral("bob"), QStringLiteral("Staff")},
                    {QStringLiteral("alice"), QStringLiteral("Admins")},
                    {QStringLiteral("alice"), QStringLiteral("Staff")}};
    R.Permissions = {{QStringLiteral("Orders.Edit"), QVariant(), QVariant(), QVariant()},
                     {QStringLiteral("Orders.View"), QVariant(), QVariant(), QVariant()}};
    return R;
}

// Each command of the security page and its editors, with the line the page shows after it and
// what the change event reports.
class IWSecDlgFeedbackTest : public TWebFixture {
protected:
    void SetUp() override {
        BuildWeb(FeedbackRows());
        // The bare lines; what the changes reach is added to them by default (uIWSecImpact_test).
        Dialog->SetShowImpact(false);
        Dialog->SetOnSecurityChange([this](QObject* Sender, const TzorSecurityChange& Change) {
            EXPECT_EQ(Sender, Dialog);
            Changes << QStringList{Change.Action, Change.User, Change.Group, Change.Permission,
                                   Change.Changed ? "changed" : "unchanged"};
            EXPECT_EQ(Change.Text, App->Feedback());
        });
        Open();
    }
    // The last change reported, and the line on the page rendered now.
    QStringList Last() const { return Changes.value(Changes.size() - 1); }
    QString Line() {
        Render();
        static const QRegularExpression E(QStringLiteral("<div id=\"iw-feedback\"[^>]*>([^<]*)</div>"));
        return E.match(Html).captured(1);
    }

    QList<QStringList> Changes;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgFeedbackTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWSecDlgFeedbackTest, EveryCommandSaysWhatItDidOrWhyItDidNothing) {
    const struct {
        const char* Step;
        std::function<void()> Command;
        QString Line;
        QStringList Change; // action, user, group, permission, changed
    } Steps[] = {
        {"grant",
         [&] {
             Click(Page->tvUsers, QStringLiteral("alice"));
             Click(Page->tvPermissions, QStringLiteral("Orders.Edit"));
             Page->btAddPermissonClick(Page);
         },
         QStringLiteral("Granted Orders.Edit to alice."),
         {"permission-granted", "alice", "", "Orders.Edit", "changed"}},
        {"the same grant",
         [&] { Page->btAddPermissonClick(Page); },
         QStringLiteral("alice holds Orders.Edit already."),
         {"permission-granted", "alice", "", "Orders.Edit", "unchanged"}},
        {"withdraw",
         [&] {
             Click(Page->tvUsers, QStringLiteral("alice/Orders.Delete"));
             Page->btRemovePermissionClick(Page);
         },
         QStringLiteral("Withdrew Orders.Delete from alice."),
         {"permission-withdrawn", "alice", "", "Orders.Delete", "changed"}},
        {"withdraw what another administrator withdrew meanwhile",
         [&] {
             Click(Page->tvUsers, QStringLiteral("bob/Orders.Edit"));
             Manager->UserBindary()->UserPermissions()->RemoveUserAccess(QStringLiteral("bob"),
                                                                         QStringLiteral("Orders.Edit"));
             Page->btRemovePermissionClick(Page);
         },
         QStringLiteral("bob does not hold Orders.Edit."),
         {"permission-withdrawn", "bob", "", "Orders.Edit", "unchanged"}},
        {"grant to a group",
         [&] {
             Click(Page->tvGroups, QStringLiteral("Admins"));
             Click(Page->tvPermGroups, QStringLiteral("Orders.View"));
             Page->btAddPermGroupClick(Page);
         },
         QStringLiteral("Granted Orders.View to the group Admins."),
         {"permission-granted", "", "Admins", "Orders.View", "changed"}},
        {"the same group grant",
         [&] { Page->btAddPermGroupClick(Page); },
         QStringLiteral("The group Admins holds Orders.View already."),
         {"permission-granted", "", "Admins", "Orders.View", "unchanged"}},
        {"withdraw from a group",
         [&] {
             Click(Page->tvGroups, QStringLiteral("Admins/Security.Admin"));
             Page->btRemovePermGroupClick(Page);
         },
         QStringLiteral("Withdrew Security.Admin from the group Admins."),
         {"permission-withdrawn", "", "Admins", "Security.Admin", "changed"}},
        {"a member already",
         [&] {
             Click(Page->tvUserMembers, QStringLiteral("bob"));
             Click(Page->tvGroupMembers, QStringLiteral("Staff"));
             Page->btAddPermMembersClick(Page);
         },
         QStringLiteral("bob is a member of Staff already."),
         {"member-added", "bob", "Staff", "", "unchanged"}},
        {"add a member",
         [&] {
             Click(Page->tvGroupMembers, QStringLiteral("Admins"));
             Page->btAddPermMembersClick(Page);
         },
         QStringLiteral("Added bob to Admins."),
         {"member-added", "bob", "Admins", "", "changed"}},
        {"remove a member",
         [&] {
             Click(Page->tvGroupMembers, QStringLiteral("Staff/bob"));
             Page->btRemovePermMembersClick(Page);
         },
         QStringLiteral("Removed bob from Staff."),
         {"member-removed", "bob", "Staff", "", "changed"}},
        {"remove a user",
         [&] {
             Click(Page->tvUsers, QStringLiteral("bob"));
             Page->btRemoveClick(Page);
         },
         QStringLiteral("Removed the user bob; its 0 grants and 1 membership went with it."),
         {"user-deleted", "bob", "", "", "changed"}},
        {"remove a group",
         [&] {
             Click(Page->tvGroups, QStringLiteral("Staff"));
             Page->btRemovePermGroupClick(Page);
         },
         QStringLiteral("Removed the group Staff; its 0 grants and 1 membership went with it."),
         {"group-deleted", "", "Staff", "", "changed"}},
    };
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Step);
        const qsizetype Before = Changes.size();
        S.Command();
        EXPECT_EQ(Changes.size(), Before + 1);
        EXPECT_EQ(Last(), S.Change);
        EXPECT_EQ(Line(), S.Line);
    }
}

TEST_P(IWSecDlgFeedbackTest, TheEditorsSayWhatWasSavedAndNamesAreEscaped) {
    const QString Name = QStringLiteral("<b>zed</b>");
    Page->btAddUserClick(Page);
    auto* User = Active<TIWEditUserForm>();
    ASSERT_NE(User, nullptr);
    User->edUserName->SetText(Name);
    User->edPassword->SetText(QStringLiteral("zed-pw"));
    User->edVerify->SetText(QStringLiteral("zed-pw"));
    User->cbOKClick(User);
    EXPECT_EQ(Last(), (QStringList{"user-added", Name, "", "", "changed"}));
    EXPECT_EQ(Line(), QStringLiteral("Added the user &lt;b&gt;zed&lt;/b&gt;."));
    EXPECT_FALSE(Html.contains(QLatin1String("zed-pw")));

    Click(Page->tvUsers, Name);
    Page->btEditUserClick(Page);
    Active<TIWEditUserForm>()->cbOKClick(nullptr);
    EXPECT_EQ(Last(), (QStringList{"user-edited", Name, "", "", "changed"}));
    EXPECT_EQ(Line(), QStringLiteral("Saved the user &lt;b&gt;zed&lt;/b&gt;."));

    Page->btAddGroupClick(Page);
    Active<TIWEditGroupForm>()->edGroupName->SetText(QStringLiteral("Night shift"));
    Active<TIWEditGroupForm>()->cbOKClick(nullptr);
    EXPECT_EQ(Last(), (QStringList{"group-added", "", "Night shift", "", "changed"}));
    EXPECT_EQ(Line(), QStringLiteral("Added the group Night shift."));

    // A rename takes the grants and memberships along, and the line says what moved.
    Click(Page->tvGroups, QStringLiteral("Admins"));
    Page->btEditGroupClick(Page);
    Active<TIWEditGroupForm>()->edGroupName->SetText(QStringLiteral("Root"));
    Active<TIWEditGroupForm>()->cbOKClick(nullptr);
    EXPECT_EQ(Last(), (QStringList{"group-edited", "", "Root", "", "changed"}));
    EXPECT_EQ(Line(), QStringLiteral("Saved the group Root; its 1 grant and 1 membership went with it."));
    EXPECT_EQ(Manager->ResolvePermissions(QStringLiteral("alice")),
              (QStringList{QStringLiteral("Orders.Delete"), QStringLiteral("Security.Admin")}));

    // Cancelled: nothing changed, and no change is reported.
    const qsizetype Reported = Changes.size();
    Page->btAddGroupClick(Page);
    Active<TIWEditGroupForm>()->btCancelClick(nullptr);
    EXPECT_EQ(Line(), QStringLiteral("Cancelled: nothing was changed."));
    EXPECT_EQ(Changes.size(), Reported);
}

// A grant withdrawn elsewhere leaves no ghost item once the page's own withdrawal has found it
// gone, even with the trees not following changes: a later refill must not report it vanished again.
TEST_P(IWSecDlgFeedbackTest, AWithdrawalOfAGrantGoneElsewhereTakesItsItemAway) {
    Page->FollowChanges = false;
    Click(Page->tvUsers, QStringLiteral("bob/Orders.Edit"));
    Manager->UserBindary()->UserPermissions()->RemoveUserAccess(QStringLiteral("bob"), QStringLiteral("Orders.Edit"));
    Page->btRemovePermissionClick(Page);
    EXPECT_EQ(Line(), QStringLiteral("bob does not hold Orders.Edit."));
    EXPECT_FALSE(Items(Page->tvUsers).contains(QStringLiteral("bob/Orders.Edit")));
    EXPECT_EQ(Page->tvUsersIndex, -1);
}
