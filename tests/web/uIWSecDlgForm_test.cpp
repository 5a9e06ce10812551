#include "WebFixture.h"

#include "db/DataSet.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// alice (Admins, Staff), bob (Staff), with grants; a grant row for "ALICE" that differs in case,
// a duplicate catalogue entry and a membership of a user that does not exist.
TSecurityRows SampleRows() {
    TSecurityRows R;
    R.Users = {UserRow(QStringLiteral("alice"), QStringLiteral("alice-pw")),
               UserRow(QStringLiteral("bob"), QStringLiteral("bob-pw"))};
    R.UserPermissions = {{QStringLiteral("Orders.Edit"), QStringLiteral("bob")},
                         {QStringLiteral("Reports.View"), QStringLiteral("alice")},
                         {QStringLiteral("Orders.View"), QStringLiteral("ALICE")},
                         {QStringLiteral("Orders.Delete"), QStringLiteral("alice")}};
    R.Groups = {{QStringLiteral("Admins"), QStringLiteral("Administrators")},
                {QStringLiteral("Staff"), QStringLiteral("Everybody")}};
    R.GroupPermissions = {{QStringLiteral("Security.Admin"), QStringLiteral("Admins")},
                          {QStringLiteral("Orders.View"), QStringLiteral("Staff")}};
    R.Membership = {{QStringLiteral("bob"), QStringLiteral("Staff")},
                    {QStringLiteral("ALICE"), QStringLiteral("admins")},
                    {QStringLiteral("alice"), QStringLiteral("Staff")},
                    {QStringLiteral("ghost"), QStringLiteral("Staff")}};
    R.Permissions = {{QStringLiteral("Orders.Edit"), QVariant(), QVariant(), QVariant()},
                     {QStringLiteral("Orders.View"), QVariant(), QVariant(), QVariant()},
                     {QStringLiteral("Orders.Edit"), QVariant(), QVariant(), QVariant()}};
    return R;
}

class IWSecDlgFormTest : public TWebFixture {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgFormTest, ::testing::ValuesIn(AllBackends()), BackendName);

TEST_P(IWSecDlgFormTest, ExecuteOpensTheTablesAndConfiguresThePage) {
    BuildWeb(SampleRows());
    Dialog->SetFormCaption(QStringLiteral("Admin <Area>"));
    Dialog->SetUsersCaption(QStringLiteral("People"));
    Dialog->SetCanAddUser(false);
    Dialog->SetCanEditGroup(false);
    EXPECT_FALSE(Dialog->Execute());
    for (TDataSet* DS : {Users, UserPermissions, Groups, GroupPermissions, Membership, Permissions})
        EXPECT_TRUE(DS->Active()) << DS->objectName().toStdString();
    Page = qobject_cast<TIWSecDlgForm*>(App->ActiveForm());
    ASSERT_NE(Page, nullptr);
    EXPECT_EQ(Page->Title(), QStringLiteral("Admin <Area>"));
    EXPECT_EQ(Page->lbFormPolicy->Caption(), QStringLiteral("Edit Permissions"));
    EXPECT_EQ(Page->IWTabControl1Page0->Title(), QStringLiteral("People"));
    EXPECT_EQ(Page->IWTabControl1Page1->Title(), QStringLiteral("Groups"));
    EXPECT_EQ(Page->SecurityManager, Manager);
    EXPECT_FALSE(Page->IsPostBack); // the trees wait for the first rendering
    EXPECT_EQ(Page->tvUsers->Items()->Count(), 0);

    Render();
    EXPECT_TRUE(Page->IsPostBack);
    EXPECT_TRUE(Html.contains(QLatin1String("<title>Admin &lt;Area&gt;</title>")));
    EXPECT_TRUE(Html.contains(QLatin1String("src=\"/files/userpermission.gif\"")));
    EXPECT_FALSE(Page->btAddUser->Enabled());
    EXPECT_FALSE(Page->btEditGroup->Enabled());
    EXPECT_TRUE(Page->btAddGroup->Enabled());
    for (const char* Path :
         {"/files/user.gif", "/files/groups.gif", "/files/permission.gif", "/files/userpermission.gif"})
        EXPECT_TRUE(Controller.InternalFiles()->Contains(QLatin1String(Path))) << Path;
    const auto Gif = Controller.InternalFiles()->Find(QStringLiteral("/files/user.gif"));
    ASSERT_TRUE(Gif);
    EXPECT_EQ(Gif->ContentType, QByteArray("image/gif"));
    EXPECT_TRUE(Gif->Data.startsWith("GIF89a\x10\0\x10\0\xF7"));
}

TEST_P(IWSecDlgFormTest, ShowGroupsFalseLeavesOnlyTheUsersTab) {
    BuildWeb(SampleRows());
    Dialog->SetShowGroups(false);
    Open();
    EXPECT_FALSE(Page->IWTabControl1Page1->Visible());
    EXPECT_FALSE(Page->IWTabControl1Page2->Visible());
    EXPECT_FALSE(Html.contains(QLatin1String("tabPermissions:tab:1")));
    EXPECT_FALSE(Html.contains(QLatin1String("tabPermissions:tab:2")));
    EXPECT_FALSE(Page->tabPermissions->HandleEvent(QStringLiteral("tab"), QStringLiteral("1")));
}

TEST_P(IWSecDlgFormTest, ExecuteNamesWhatIsMissingAndShowsNothing) {
    BuildWeb(SampleRows());
    const struct {
        std::function<void()> Break;
        QString Message;
    } Cases[] = {
        {[&] { Dialog->SetSecurityManager(nullptr); },
         QStringLiteral("You must specify a Security Controller")},
        {[&] { Manager->UserBindary()->SetDataSource(nullptr); },
         QStringLiteral("You must specify a DataSource for the SecurityManager's UserBindary.")},
        {[&] { Manager->UserBindary()->UserPermissions()->DataSource()->SetDataSet(nullptr); },
         QStringLiteral("You must specify a DataSet for the DataSource of the SecurityManager's "
                        "UserBindary.UserPermissions.")},
        {[&] { Manager->PermissionBindary()->SetDataSource(nullptr); },
         QStringLiteral("You must specify a DataSource for the SecurityManager's PermissionBindary.")},
        {[&] { Manager->GroupBindary()->GroupPermissions()->SetDataSource(nullptr); },
         QStringLiteral(
             "You must specify a DataSource for the SecurityManager's GroupBindary.GroupPermissions.")},
        {[&] { Manager->GroupBindary()->GroupMembershipBindary()->DataSource()->SetDataSet(nullptr); },
         QStringLiteral("You must specify a DataSet for the DataSource of the SecurityManager's "
                        "GroupBindary.GroupMembershipBindary.")},
    };
    for (const auto& C : Cases) {
        BuildWeb(SampleRows());
        C.Break();
        try {
            Dialog->Execute();
            ADD_FAILURE() << "no exception for " << C.Message.toStdString();
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
        EXPECT_THAT(App->Forms(), IsEmpty()) << C.Message.toStdString();
    }
}

TEST_P(IWSecDlgFormTest, FirstRenderingFillsEveryTree) {
    BuildWeb(SampleRows());
    Open();
    // Grants under a user match its name exactly; the "ALICE" row is shown under nobody.
    EXPECT_THAT(Shown(Page->tvUsers),
                ElementsAre("alice", "alice/Reports.View", "alice/Orders.Delete", "bob", "bob/Orders.Edit"));
    EXPECT_THAT(Shown(Page->tvUserMembers), ElementsAre("alice", "bob"));
    EXPECT_THAT(Shown(Page->tvGroups),
                ElementsAre("Admins", "Admins/Security.Admin", "Staff", "Staff/Orders.View"));
    EXPECT_THAT(Shown(Page->tvPermissions), ElementsAre("Orders.Edit", "Orders.View", "Orders.Edit"));
    EXPECT_EQ(Shown(Page->tvPermGroups), Shown(Page->tvPermissions));
    // Memberships ignore case; members come in user order; a dangling membership shows nothing.
    EXPECT_THAT(Shown(Page->tvGroupMembers),
                ElementsAre("Admins", "Admins/alice", "Staff", "Staff/alice", "Staff/bob"));

    const TIWTreeViewItem* Alice = Page->tvUsers->Items()->Item(0);
    EXPECT_EQ(Alice->Name(), QStringLiteral("tvUsers0"));
    EXPECT_EQ(Alice->ImageFile(tisSelected), QStringLiteral("/files/user.gif"));
    const int Grant = IndexOf(Page->tvUsers, QStringLiteral("alice/Reports.View"));
    EXPECT_EQ(Page->tvUsers->Items()->Item(Grant)->ImageFile(), QStringLiteral("/files/permission.gif"));
    EXPECT_EQ(Page->tvUsers->Items()->Item(Grant)->Name(), QStringLiteral("tvUsers%1").arg(Grant));
    EXPECT_EQ(Page->tvUserMembers->Items()->Item(0)->ImageFile(tisSelected),
              QString(QStringLiteral("/files/user.gif")));
    EXPECT_EQ(Page->tvGroupMembers->Items()->Item(0)->ImageFile(tisExpanded),
              QStringLiteral("/files/groups.gif"));
}

TEST_P(IWSecDlgFormTest, EmptyTablesGiveEmptyTreesAndNoCommands) {
    BuildWeb({});
    Open();
    for (const TIWTreeView* T : {Page->tvUsers, Page->tvUserMembers, Page->tvGroups, Page->tvGroupMembers,
                                 Page->tvPermissions, Page->tvPermGroups})
        EXPECT_EQ(T->Items()->Count(), 0);
    for (const TIWButton* B :
         {Page->btEditUser, Page->btRemove, Page->btRemovePermission, Page->btAddPermisson, Page->btEditGroup,
          Page->btRemoveGroup, Page->btRemovePermGroup, Page->btRemoveMembers, Page->btRemovePermMembers,
          Page->btAddPermMembers})
        EXPECT_FALSE(B->Enabled()) << B->objectName().toStdString();
    for (const TIWButton* B :
         {Page->btAddUser, Page->btAddGroup, Page->btClose, Page->btCloseGroup, Page->btCloseMembers})
        EXPECT_TRUE(B->Enabled()) << B->objectName().toStdString();
}

TEST_P(IWSecDlgFormTest, SelectionMarksTheItemAndDecidesTheButtons) {
    BuildWeb(SampleRows());
    Open();
    Click(Page->tvUsers, QStringLiteral("alice"));
    TIWTreeViewItem* Alice = Page->tvUsers->Items()->Item(0);
    EXPECT_EQ(Page->tvUsersIndex, 0);
    EXPECT_EQ(Alice->Caption(), QStringLiteral("<span style=\"background-color:blue\">alice</span>"));
    EXPECT_EQ(Alice->FontColor(), iwclWhite);
    EXPECT_TRUE(Page->btRemove->Enabled());
    EXPECT_TRUE(Page->btEditUser->Enabled());
    EXPECT_FALSE(Page->btRemovePermission->Enabled());
    EXPECT_FALSE(Page->btAddPermisson->Enabled());

    Click(Page->tvUsers, QStringLiteral("alice/Orders.Delete"));
    EXPECT_EQ(Alice->Caption(), QStringLiteral("alice"));
    EXPECT_EQ(Alice->FontColor(), iwclBlue); // once selected, blue text
    EXPECT_FALSE(Page->btRemove->Enabled());
    EXPECT_TRUE(Page->btRemovePermission->Enabled());
    EXPECT_TRUE(Page->btEditUser->Enabled());

    Click(Page->tvPermissions, QStringLiteral("Orders.View"));
    EXPECT_TRUE(Page->btAddPermisson->Enabled());
    // Clicking the selected item again keeps it selected.
    Click(Page->tvPermissions, QStringLiteral("Orders.View"));
    EXPECT_TRUE(Page->tvPermissions->Items()->Item(1)->Caption().startsWith(QLatin1String("<span")));

    // An index past the end counts as no selection.
    Page->tvUsersIndex = 99;
    Page->IWAppFormRender(Page);
    EXPECT_FALSE(Page->btEditUser->Enabled());
    EXPECT_FALSE(Page->btAddPermisson->Enabled());

    Click(Page->tvUserMembers, QStringLiteral("bob"));
    EXPECT_TRUE(Page->btRemoveMembers->Enabled());
    EXPECT_FALSE(Page->btAddPermMembers->Enabled());
    Click(Page->tvGroupMembers, QStringLiteral("Admins"));
    EXPECT_TRUE(Page->btRemovePermMembers->Enabled()); // also on a group, where it does nothing
    EXPECT_TRUE(Page->btAddPermMembers->Enabled());
}

TEST_P(IWSecDlgFormTest, SwitchedOffCommandsStayDisabled) {
    BuildWeb(SampleRows());
    Dialog->SetCanEditUser(false);
    Dialog->SetCanDeleteUser(false);
    Dialog->SetCanDeleteGroup(false);
    Open();
    Click(Page->tvUsers, QStringLiteral("bob"));
    Click(Page->tvGroups, QStringLiteral("Staff"));
    EXPECT_FALSE(Page->btEditUser->Enabled());
    EXPECT_FALSE(Page->btRemove->Enabled());
    EXPECT_FALSE(Page->btRemoveGroup->Enabled());
    EXPECT_TRUE(Page->btEditGroup->Enabled());
    Click(Page->tvUserMembers, QStringLiteral("bob"));
    EXPECT_TRUE(Page->btRemoveMembers->Enabled()); // not reached by CanDeleteUser
}

TEST_P(IWSecDlgFormTest, EnterOnAUserOrAGroupOpensItsEditorUnlessTheCommandIsOff) {
    BuildWeb(SampleRows());
    Dialog->SetCanEditGroup(false);
    Open();
    // On a permission under a user, the user above it, as "Edit User" does.
    const int Grant = IndexOf(Page->tvUsers, QStringLiteral("bob/Orders.Edit"));
    EXPECT_TRUE(Page->tvUsers->HandleEvent(QStringLiteral("dblclick"), QString::number(Grant)));
    EXPECT_EQ(Page->tvUsersIndex, Grant);
    auto* Editor = Active<TIWEditUserForm>();
    ASSERT_NE(Editor, nullptr);
    EXPECT_EQ(Editor->edUserName->Text(), QStringLiteral("bob"));
    Editor->btCancelClick(Editor);
    ASSERT_EQ(App->ActiveForm(), Page);
    // "Edit Group ..." is switched off: Enter only selects.
    const int Staff = IndexOf(Page->tvGroups, QStringLiteral("Staff"));
    EXPECT_TRUE(Page->tvGroups->HandleEvent(QStringLiteral("dblclick"), QString::number(Staff)));
    EXPECT_EQ(Page->tvGroupsIndex, Staff);
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_FALSE(Page->tvPermissions->HandleEvent(QStringLiteral("dblclick"), QStringLiteral("0")));
}

TEST_P(IWSecDlgFormTest, GrantingAndWithdrawingUserPermissions) {
    BuildWeb(SampleRows());
    Open();
    // With a permission item selected, the grant goes to the user above it.
    Click(Page->tvUsers, QStringLiteral("alice/Reports.View"));
    Click(Page->tvPermissions, QStringLiteral("Orders.Edit"));
    Page->btAddPermissonClick(Page);
    EXPECT_EQ(IndexOf(Page->tvUsers, QStringLiteral("alice/Orders.Edit")), 5); // appended, no refill
    EXPECT_TRUE(Manager->UserBindary()->UserPermissions()->HasUserAccess(QStringLiteral("alice"),
                                                                         QStringLiteral("Orders.Edit")));
    EXPECT_EQ(Page->tvUsersIndex, IndexOf(Page->tvUsers, QStringLiteral("alice/Reports.View")));
    // The same grant again is refused and adds no item.
    Page->btAddPermissonClick(Page);
    EXPECT_EQ(Page->tvUsers->Items()->Count(), 6);

    Click(Page->tvUsers, QStringLiteral("alice/Orders.Delete"));
    Page->btRemovePermissionClick(Page);
    EXPECT_EQ(IndexOf(Page->tvUsers, QStringLiteral("alice/Orders.Delete")), -1);
    EXPECT_EQ(Page->tvUsersIndex, -1);
    EXPECT_FALSE(Manager->UserBindary()->UserPermissions()->HasUserAccess(QStringLiteral("alice"),
                                                                          QStringLiteral("Orders.Delete")));
    Page->IWAppFormRender(Page);
    EXPECT_FALSE(Page->btRemovePermission->Enabled());
}

TEST_P(IWSecDlgFormTest, RemoveUserTakesItsRowGrantsAndMemberships) {
    BuildWeb(SampleRows());
    QList<QPair<QObject*, QString>> Deleted;
    Dialog->SetOnUserDeleted([&](QObject* Sender, const QString& Name) { Deleted.append({Sender, Name}); });
    Open();
    Click(Page->tvUsers, QStringLiteral("alice"));
    Page->btRemoveClick(Page);
    EXPECT_EQ(Deleted, (QList<QPair<QObject*, QString>>{{Dialog, QStringLiteral("alice")}}));
    EXPECT_THAT(Shown(Page->tvUsers), ElementsAre("bob", "bob/Orders.Edit"));
    EXPECT_THAT(Shown(Page->tvUserMembers), ElementsAre("bob"));
    EXPECT_EQ(Page->tvUsersIndex, -1);
    // Every grant and membership row the login of an alice would read goes, "ALICE"'s too, and the
    // membership tree is refilled.
    EXPECT_EQ(Rows(UserPermissions, {QStringLiteral("UserName")}), (QList<QStringList>{{"bob"}}));
    EXPECT_EQ(Rows(Membership, {QStringLiteral("UserName")}), (QList<QStringList>{{"bob"}, {"ghost"}}));
    EXPECT_EQ(IndexOf(Page->tvGroupMembers, QStringLiteral("Staff/alice")), -1);
    EXPECT_EQ(App->Feedback(), "Removed the user alice; its 3 grants and 2 memberships went with it.");
    Page->IWAppFormRender(Page);
    EXPECT_FALSE(Page->btRemove->Enabled());
    EXPECT_FALSE(Page->btEditUser->Enabled());
}

TEST_P(IWSecDlgFormTest, MembershipCommands) {
    BuildWeb(SampleRows());
    Open();
    Click(Page->tvUserMembers, QStringLiteral("bob"));
    Click(Page->tvGroupMembers, QStringLiteral("Staff/alice")); // a member: goes up to its group
    Page->btAddPermMembersClick(Page);
    EXPECT_THAT(Shown(Page->tvGroupMembers), ElementsAre("Admins", "Admins/alice", "Staff", "Staff/alice",
                                                         "Staff/bob")); // refused: a member
    Click(Page->tvGroupMembers, QStringLiteral("Admins"));
    Page->btAddPermMembersClick(Page);
    EXPECT_EQ(IndexOf(Page->tvGroupMembers, QStringLiteral("Admins/bob")), 5);

    // "Remove User" on a group does nothing; on a member it removes the membership and refills.
    Page->btRemovePermMembersClick(Page);
    EXPECT_EQ(Page->tvGroupMembers->Items()->Count(), 6);
    Click(Page->tvGroupMembers, QStringLiteral("Staff/bob"));
    const int Kept = Page->tvGroupMembersIndex;
    Page->btRemovePermMembersClick(Page);
    EXPECT_THAT(Shown(Page->tvGroupMembers),
                ElementsAre("Admins", "Admins/alice", "Admins/bob", "Staff", "Staff/alice"));
    EXPECT_EQ(Page->tvGroupMembersIndex, Kept);
    // The kept index designates a new item, which is shown selected.
    EXPECT_TRUE(Page->tvGroupMembers->Items()->Item(Kept)->Caption().startsWith(QLatin1String("<span")));

    // "Remove" deletes the account as "Remove User" does: grants and memberships go with it, the
    // event fires and every tree that showed bob is refilled.
    int Events = 0;
    Dialog->SetOnUserDeleted([&](QObject*, const QString&) { ++Events; });
    Click(Page->tvUserMembers, QStringLiteral("bob"));
    Page->IWAppFormRender(Page);
    EXPECT_EQ(Page->btRemoveMembers->Confirmation(), "Are you sure you want to remove the selected User?\nbob");
    Page->btRemoveMembersClick(Page);
    EXPECT_THAT(Shown(Page->tvUserMembers), ElementsAre("alice"));
    EXPECT_EQ(Events, 1);
    EXPECT_EQ(Rows(UserPermissions, {QStringLiteral("UserName")}).size(), 3);
    EXPECT_EQ(IndexOf(Page->tvGroupMembers, QStringLiteral("Admins/bob")), -1);
    EXPECT_EQ(IndexOf(Page->tvUsers, QStringLiteral("bob")), -1);
    EXPECT_EQ(App->Feedback(), "Removed the user bob; its 1 grant and 1 membership went with it.");
}

TEST_P(IWSecDlgFormTest, GroupCommands) {
    BuildWeb(SampleRows());
    QStringList Deleted;
    Dialog->SetOnGroupDeleted([&](QObject* Sender, const QString& Name) {
        EXPECT_EQ(Sender, Dialog);
        Deleted << Name;
    });
    Open();
    Click(Page->tvGroups, QStringLiteral("Admins"));
    Click(Page->tvPermGroups, QStringLiteral("Orders.View"));
    Page->btAddPermGroupClick(Page);
    EXPECT_EQ(IndexOf(Page->tvGroups, QStringLiteral("Admins/Orders.View")), 4);

    Click(Page->tvGroups, QStringLiteral("Admins/Security.Admin"));
    // "Edit Group ..." on a permission item does nothing.
    Page->btEditGroupClick(Page);
    EXPECT_EQ(App->ActiveForm(), Page);
    Page->btRemovePermGroupClick(Page);
    EXPECT_EQ(IndexOf(Page->tvGroups, QStringLiteral("Admins/Security.Admin")), -1);
    EXPECT_EQ(Page->tvGroupsIndex, -1);

    Click(Page->tvGroups, QStringLiteral("Staff"));
    Page->btRemovePermGroupClick(Page);
    EXPECT_EQ(Deleted, QStringList{QStringLiteral("Staff")});
    EXPECT_THAT(Shown(Page->tvGroups), ElementsAre("Admins", "Admins/Orders.View"));
    EXPECT_THAT(Shown(Page->tvGroupMembers), ElementsAre("Admins", "Admins/alice"));
    EXPECT_EQ(Rows(GroupPermissions, {QStringLiteral("UserName")}), (QList<QStringList>{{"Admins"}}));
    EXPECT_EQ(Rows(Membership, {QStringLiteral("GroupName")}), (QList<QStringList>{{"admins"}}));
}

TEST_P(IWSecDlgFormTest, AddUserThroughTheEditor) {
    BuildWeb(SampleRows());
    QStringList Added;
    Dialog->SetOnUserAdded([&](QObject* Sender, const QString& Name) {
        EXPECT_EQ(Sender, Dialog);
        Added << Name;
    });
    Open();
    Page->btAddUserClick(Page);
    auto* Editor = Active<TIWEditUserForm>();
    ASSERT_NE(Editor, nullptr);
    EXPECT_EQ(Users->State(), dsInsert);
    EXPECT_EQ(Users->FieldByName(QStringLiteral("AccessCount"))->AsInteger(), 0);
    EXPECT_TRUE(Users->FieldByName(QStringLiteral("Enabled"))->AsBoolean());
    EXPECT_EQ(Users->FieldByName(QStringLiteral("CreatedDate"))->AsDateTime().date(), QDate::currentDate());
    EXPECT_TRUE(Users->FieldByName(QStringLiteral("LastAccess"))->IsNull());
    EXPECT_EQ(Editor->lbFormPolicy->Caption(), QStringLiteral("Edit User"));

    // Different entries: a message, nothing posted, the editor stays.
    Editor->edUserName->SetText(QStringLiteral("carol"));
    Editor->edPassword->SetText(QStringLiteral("one"));
    Editor->edVerify->SetText(QStringLiteral("two"));
    Editor->cbOKClick(Editor);
    EXPECT_EQ(App->PendingMessages(), QStringList{QStringLiteral("Passwords do not match.")});
    EXPECT_EQ(Users->State(), dsInsert);
    EXPECT_EQ(App->ActiveForm(), Editor);

    Editor->edVerify->SetText(QStringLiteral("one"));
    Editor->cbOKClick(Editor);
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_EQ(Added, QStringList{QStringLiteral("carol")});
    EXPECT_NE(IndexOf(Page->tvUsers, QStringLiteral("carol")), -1);
    EXPECT_NE(IndexOf(Page->tvUserMembers, QStringLiteral("carol")), -1);
    // Stored through the safe storage, and the new user can log in with it.
    const QString Stored = UserColumns(QStringLiteral("carol"), {QStringLiteral("Password")}).value(0);
    EXPECT_TRUE(Stored.startsWith(QLatin1String("$argon2id$")));
    EXPECT_TRUE(Manager->Login(QStringLiteral("carol"), QStringLiteral("one")));
}

TEST_P(IWSecDlgFormTest, CancelledEditorsLeaveTheTablesAsTheyWere) {
    BuildWeb(SampleRows());
    int Events = 0;
    Dialog->SetOnUserAdded([&](QObject*, const QString&) { ++Events; });
    Dialog->SetOnGroupAdded([&](QObject*, const QString&) { ++Events; });
    Open();
    Page->btAddUserClick(Page);
    Active<TIWEditUserForm>()->edUserName->SetText(QStringLiteral("zed"));
    Active<TIWEditUserForm>()->btCancelClick(nullptr);
    Page->btAddGroupClick(Page);
    ASSERT_NE(Active<TIWEditGroupForm>(), nullptr);
    Active<TIWEditGroupForm>()->btCancelClick(nullptr);
    EXPECT_EQ(App->ActiveForm(), Page);
    EXPECT_EQ(Rows(Users, {QStringLiteral("UserName")}).size(), 2);
    EXPECT_EQ(Rows(Groups, {QStringLiteral("GroupName")}).size(), 2);
    EXPECT_EQ(Events, 0);
}

TEST_P(IWSecDlgFormTest, EditUserKeepsOrReplacesThePassword) {
    BuildWeb(SampleRows());
    QStringList Edited;
    Dialog->SetOnUserEdited([&](QObject*, const QString& Name) { Edited << Name; });
    Open();
    // A permission item selected: the user above it is edited.
    Click(Page->tvUsers, QStringLiteral("bob/Orders.Edit"));
    Page->btEditUserClick(Page);
    auto* Editor = Active<TIWEditUserForm>();
    ASSERT_NE(Editor, nullptr);
    EXPECT_EQ(Editor->edUserName->Text(), QStringLiteral("bob"));
    EXPECT_EQ(Page->tvUsersIndex, 4);
    Render();
    EXPECT_FALSE(Html.contains(QLatin1String("bob-pw"))); // the stored value never reaches a page
    EXPECT_TRUE(Html.contains(QLatin1String("value=\"bob\"")));
    Editor->edFullName->SetText(QStringLiteral("Bob B."));
    Editor->cbOKClick(Editor);
    EXPECT_EQ(Edited, QStringList{QStringLiteral("bob")});
    EXPECT_EQ(UserColumns(QStringLiteral("bob"), {QStringLiteral("Password"), QStringLiteral("FullName")}),
              (QStringList{QStringLiteral("bob-pw"), QStringLiteral("Bob B.")}));

    Click(Page->tvUsers, QStringLiteral("bob"));
    Page->btEditUserClick(Page);
    Editor = Active<TIWEditUserForm>();
    Editor->edPassword->SetText(QStringLiteral("new-pw"));
    Editor->edVerify->SetText(QStringLiteral("new-pw"));
    Editor->cbOKClick(Editor);
    EXPECT_FALSE(Manager->Login(QStringLiteral("bob"), QStringLiteral("bob-pw")));
    EXPECT_TRUE(Manager->Login(QStringLiteral("bob"), QStringLiteral("new-pw")));
}

TEST_P(IWSecDlgFormTest, AddAndEditGroups) {
    BuildWeb(SampleRows());
    QStringList Events;
    Dialog->SetOnGroupAdded(
        [&](QObject*, const QString& Name) { Events << QStringLiteral("added ") + Name; });
    Dialog->SetOnGroupEdited(
        [&](QObject*, const QString& Name) { Events << QStringLiteral("edited ") + Name; });
    Open();
    Page->btAddGroupClick(Page);
    auto* Editor = Active<TIWEditGroupForm>();
    ASSERT_NE(Editor, nullptr);
    Editor->edGroupName->SetText(QStringLiteral("Sales"));
    Editor->edGroupDescription->SetText(QStringLiteral("They sell"));
    Editor->cbOKClick(Editor);
    Click(Page->tvGroups, QStringLiteral("Sales"));
    Page->btEditGroupClick(Page);
    Editor = Active<TIWEditGroupForm>();
    ASSERT_NE(Editor, nullptr);
    EXPECT_EQ(Editor->edGroupDescription->Text(), QStringLiteral("They sell"));
    Editor->edGroupName->SetText(QStringLiteral("Sellers"));
    Editor->cbOKClick(Editor);
    EXPECT_EQ(Events, (QStringList{QStringLiteral("added Sales"), QStringLiteral("edited Sellers")}));
    EXPECT_THAT(Shown(Page->tvGroupMembers),
                ElementsAre("Admins", "Admins/alice", "Staff", "Staff/alice", "Staff/bob", "Sellers"));
}

TEST_P(IWSecDlgFormTest, CloseShowsThePageBeforeIt) {
    BuildWeb(SampleRows());
    Open();
    Page->btCloseGroup->Click();
    EXPECT_EQ(App->ActiveForm(), nullptr);
    EXPECT_TRUE(Page->Released());
    for (TDataSet* DS : {Users, Groups, Permissions})
        EXPECT_TRUE(DS->Active()); // the tables stay open
}

TEST_P(IWSecDlgFormTest, NamesFromDataAreEscapedOnEveryTabAndInTheEditor) {
    TSecurityRows R;
    R.Users = {UserRow(SAttack, QStringLiteral("pw"))};
    R.UserPermissions = {{SAttack, SAttack}};
    R.Groups = {{SAttack, SAttack}};
    R.GroupPermissions = {{SAttack, SAttack}};
    R.Membership = {{SAttack, SAttack}};
    R.Permissions = {{SAttack, QVariant(), QVariant(), QVariant()}};
    BuildWeb(R);
    Open();
    Click(Page->tvUsers, SAttack); // the highlight is built around the escaped name
    for (int Tab = 0; Tab < 3; ++Tab) {
        Page->tabPermissions->SetActivePage(Tab);
        Render();
        EXPECT_FALSE(Html.contains(QLatin1String("<img src=x"))) << "tab " << Tab;
        EXPECT_GE(Html.count(SAttackEscaped), 2) << "tab " << Tab;
    }
    Page->tabPermissions->SetActivePage(0);
    Render();
    EXPECT_TRUE(Html.contains(QLatin1String("<span style=\"background-color:blue\">") + SAttackEscaped +
                              QLatin1String("</span>")));
    Page->btEditUserClick(Page);
    Render();
    EXPECT_FALSE(Html.contains(QLatin1String("<img src=x")));
    EXPECT_TRUE(Html.contains(QLatin1String("value=\"") + SAttackEscaped + QLatin1Char('"')));
}

TEST_P(IWSecDlgFormTest, DialogFollowsItsManager) {
    BuildWeb(SampleRows());
    Dialog->SetSecurityManager(Manager);
    EXPECT_EQ(Dialog->SecurityManager(), Manager);
    delete Manager; // from the shared owner
    Manager = nullptr;
    EXPECT_EQ(Dialog->SecurityManager(), nullptr);
    EXPECT_THROW(Dialog->Execute(), Exception);
}

TEST_P(IWSecDlgFormTest, AnUnassignedEventIsSkipped) {
    BuildWeb(SampleRows());
    Dialog->TriggerUserAdded(nullptr, QStringLiteral("x"));
    QObject* Seen = nullptr;
    Dialog->SetOnGroupEdited([&](QObject* Sender, const QString&) { Seen = Sender; });
    QObject Form;
    Dialog->TriggerGroupEdited(&Form, QStringLiteral("g"));
    EXPECT_EQ(Seen, Dialog);
}
