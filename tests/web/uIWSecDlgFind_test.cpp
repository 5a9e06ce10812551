#include "WebFixture.h"

// What the security page adds to its trees: searches that match full names, disabled users marked in
// every tree, the count under each tree, the permissions nobody is granted marked; and the bare page
// with the switches off.

namespace {

// alice (Staff), bob (Staff, disabled), carl; full names; Orders.Edit granted to nobody.
TSecurityRows FindRows() {
    TSecurityRows R;
    R.Users = {UserRow(QStringLiteral("alice"), QStringLiteral("pw")),
               UserRow(QStringLiteral("bob"), QStringLiteral("pw"), false),
               UserRow(QStringLiteral("carl"), QStringLiteral("pw"))};
    R.Users[0][1] = QStringLiteral("Alice Liddell");
    R.Users[1][1] = QStringLiteral("Robert SMITH");
    R.Users[2][1] = QStringLiteral("Carl <Jung>");
    R.UserPermissions = {{QStringLiteral("orders.view"), QStringLiteral("alice")}};
    R.Groups = {{QStringLiteral("Staff"), QVariant()}};
    R.GroupPermissions = {{QStringLiteral("Security.Admin"), QStringLiteral("Staff")}};
    R.Membership = {{QStringLiteral("alice"), QStringLiteral("Staff")},
                    {QStringLiteral("bob"), QStringLiteral("Staff")}};
    R.Permissions = {{QStringLiteral("Orders.View"), QVariant(), QVariant(), QVariant()},
                     {QStringLiteral("Orders.Edit"), QVariant(), QVariant(), QVariant()},
                     {QStringLiteral("Security.Admin"), QVariant(), QVariant(), QVariant()}};
    return R;
}

const QString Grey = QStringLiteral("#6B6B6B");
const QString Disabled = QStringLiteral("|(disabled)");
const QString Unheld = QStringLiteral("|(held by no one)");

class IWSecDlgFindTest : public TWebFixture {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgFindTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWSecDlgFindTest, SearchesMatchNamesAndFullNamesIgnoringAsciiCase) {
    BuildWeb(FindRows());
    Open();
    const struct {
        TIWTreeView* Tree;
        const char* Search;
        QStringList Rows; // level|colour|caption
    } Cases[] = {
        {Page->tvUsers, "smith", {"1|" + Grey + "|bob" + Disabled}},
        {Page->tvUsers, "LIDDELL", {"1||alice"}},
        {Page->tvUsers, "<jung", {"1||carl"}},
        {Page->tvUsers, "VIEW", {"1||alice", "2||orders.view"}},
        {Page->tvUsers, "robert smith x", {}},
        {Page->tvUserMembers, "robert", {"1|" + Grey + "|bob" + Disabled}},
        {Page->tvGroupMembers, "Robert", {"1||Staff", "2|" + Grey + "|bob" + Disabled}},
        {Page->tvGroupMembers, "ali", {"1||Staff", "2||alice"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Tree->HtmlId().toStdString() + " " + C.Search);
        C.Tree->SearchBox()->SetText(QLatin1String(C.Search));
        EXPECT_EQ(RowsSent(C.Tree), C.Rows);
        C.Tree->SearchBox()->SetText(QString());
    }
}

TEST_P(IWSecDlgFindTest, DisabledUsersUnheldPermissionsAndCountsFollowTheCommands) {
    BuildWeb(FindRows());
    Open();
    EXPECT_EQ(RowsSent(Page->tvUsers), (QStringList{"1||alice", "1|" + Grey + "|bob" + Disabled, "1||carl"}));
    EXPECT_EQ(Page->lbUsersCount->Caption(), QStringLiteral("3 users, 1 disabled"));
    EXPECT_EQ(Page->lbUserMembersCount->Caption(), QStringLiteral("3 users, 1 disabled"));
    EXPECT_EQ(Page->lbGroupsCount->Caption(), QStringLiteral("1 group"));
    const QStringList Catalogue{"1||Orders.View", "1|" + Grey + "|Orders.Edit" + Unheld, "1||Security.Admin"};
    EXPECT_EQ(RowsSent(Page->tvPermissions), Catalogue);
    EXPECT_EQ(RowsSent(Page->tvPermGroups), Catalogue);
    EXPECT_EQ(Page->lbPermissionsCount->Caption(), QStringLiteral("3 permissions, 1 held by no one"));
    EXPECT_TRUE(Render().contains(QStringLiteral("3 users, 1 disabled")));

    // Selected, the disabled user keeps its mark; another selection greys it again.
    Click(Page->tvUsers, QStringLiteral("bob"));
    EXPECT_THAT(RowsSent(Page->tvUsers)[1].toStdString(), ::testing::EndsWith(Disabled.toStdString()));
    Click(Page->tvUsers, QStringLiteral("carl"));
    EXPECT_EQ(RowsSent(Page->tvUsers)[1], "1|" + Grey + "|bob" + Disabled);

    // Granted, the permission is held; withdrawn from its only holder, it is marked again.
    Click(Page->tvPermissions, QStringLiteral("Orders.Edit"));
    Page->btAddPermissonClick(Page);
    EXPECT_EQ(Page->lbPermissionsCount->Caption(), QStringLiteral("3 permissions, 0 held by no one"));
    EXPECT_FALSE(RowsSent(Page->tvPermGroups)[1].contains(Unheld));
    Click(Page->tvUsers, QStringLiteral("carl/Orders.Edit"));
    Page->btRemovePermissionClick(Page);
    EXPECT_EQ(Page->lbPermissionsCount->Caption(), QStringLiteral("3 permissions, 1 held by no one"));
    EXPECT_EQ(RowsSent(Page->tvPermGroups)[1], "1|" + Grey + "|Orders.Edit" + Unheld);

    // Removing alice takes her grant of Orders.View: nobody holds it any more.
    Click(Page->tvUsers, QStringLiteral("alice"));
    Page->btRemoveClick(Page);
    EXPECT_EQ(Page->lbUsersCount->Caption(), QStringLiteral("2 users, 1 disabled"));
    EXPECT_EQ(Page->lbPermissionsCount->Caption(), QStringLiteral("3 permissions, 2 held by no one"));
}

TEST_P(IWSecDlgFindTest, EachAdditionHasASwitchThatKeepsTheBarePage) {
    // Published on the dialog component, which gives them to the page it shows.
    const char* const Switches[] = {"SearchFullNames", "MarkDisabledUsers", "ShowCounts",
                                    "MarkUnheldPermissions"};
    BuildWeb(FindRows());
    for (const char* Switch : Switches) {
        EXPECT_EQ(Dialog->property(Switch), QVariant(true)) << Switch;
        EXPECT_TRUE(Dialog->setProperty(Switch, false)) << Switch;
    }
    Dialog->Execute();
    Page = qobject_cast<TIWSecDlgForm*>(App->ActiveForm());
    ASSERT_NE(Page, nullptr);
    for (const char* Switch : Switches)
        EXPECT_EQ(Page->property(Switch), QVariant(false)) << Switch;
    const QString Page1 = Render();
    EXPECT_FALSE(Page1.contains(QStringLiteral("iw-sr-only")));
    EXPECT_FALSE(Page1.contains(QStringLiteral(" users")));
    EXPECT_EQ(RowsSent(Page->tvUsers), (QStringList{"1||alice", "1||bob", "1||carl"}));
    EXPECT_EQ(RowsSent(Page->tvPermissions),
              (QStringList{"1||Orders.View", "1||Orders.Edit", "1||Security.Admin"}));
    Page->tvUsers->SearchBox()->SetText(QStringLiteral("smith"));
    EXPECT_EQ(RowsSent(Page->tvUsers), QStringList());
}
