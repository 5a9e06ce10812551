#include "WebFixture.h"

#include "uSecAdmin.h"

namespace {

// The security page while another administrator changes the tables: through a second manager on
// a second connection (another process, another instance), or, on memory tables, through a second
// manager's bindaries in this process.
class IWSecDlgFreshTest : public TWebFixture {
protected:
    void SetUp() override {
        TSecurityRows R;
        R.Users = {UserRow(QStringLiteral("alice"), QStringLiteral("pw")),
                   UserRow(QStringLiteral("bob"), QStringLiteral("pw"))};
        // Enough users below them that the users tree scrolls.
        for (int I = 0; I < 60; ++I)
            R.Users.append(
                UserRow(QStringLiteral("user%1").arg(I, 2, 10, QLatin1Char('0')), QStringLiteral("pw")));
        R.UserPermissions = {{QStringLiteral("Orders.View"), QStringLiteral("alice")},
                             {QStringLiteral("Orders.Edit"), QStringLiteral("alice")}};
        R.Groups = {{QStringLiteral("Admins"), QVariant()}, {QStringLiteral("Staff"), QVariant()}};
        R.GroupPermissions = {{QStringLiteral("Orders.View"), QStringLiteral("Staff")}};
        R.Membership = {{QStringLiteral("alice"), QStringLiteral("Admins")},
                        {QStringLiteral("bob"), QStringLiteral("Staff")}};
        R.Permissions = {{QStringLiteral("Orders.Edit"), QVariant(), QVariant(), QVariant()},
                         {QStringLiteral("Orders.View"), QVariant(), QVariant(), QVariant()}};
        BuildWeb(R);
        Open();
        Page->SetOnSecurityChange([this](QObject*, const TzorSecurityChange& C) { Changes.append(C); });
        Other = Elsewhere();
    }

    // A manager of its own on the same tables.
    TzorSecurityManager* Elsewhere() {
        auto View = [&](const char* Table, TDataSet* Same) {
            TDataSet* DS = Db->OpenSecondView(QLatin1String(Table), Root.get());
            if (!DS) return Same;
            DS->Open();
            return DS;
        };
        OtherUsers = View("Users", Users);
        auto* M = new TzorSecurityManager(Root.get());
        M->UserBindary()->SetDataSource(Source(OtherUsers));
        M->UserBindary()->UserPermissions()->SetDataSource(Source(View("UserPermissions", UserPermissions)));
        M->GroupBindary()->SetDataSource(Source(View("Groups", Groups)));
        M->GroupBindary()->GroupPermissions()->SetDataSource(
            Source(View("GroupPermissions", GroupPermissions)));
        M->GroupBindary()->GroupMembershipBindary()->SetDataSource(
            Source(View("GroupMembership", Membership)));
        OtherPermissions = View("Permissions", Permissions);
        M->PermissionBindary()->SetDataSource(Source(OtherPermissions));
        return M;
    }
    void AddUserElsewhere(const QString& Name) {
        OtherUsers->Append();
        OtherUsers->FieldByName(QStringLiteral("UserName"))->SetAsString(Name);
        OtherUsers->Post();
    }
    QString Selected(const TIWTreeView* Tree, int Index) const {
        const TIWTreeViewItem* Item = TIWSecDlgForm::ItemAt(Tree, Index);
        if (!Item) return QStringLiteral("(none)");
        return Item->Parent() ? Item->Parent()->PlainName() + QLatin1Char('/') + Item->PlainName()
                              : Item->PlainName();
    }
    bool ExpandedItem(const TIWTreeView* Tree, const QString& Path) const {
        const int Index = IndexOf(Tree, Path);
        return Index >= 0 && Tree->Items()->Expanded(Index);
    }
    // Work refills no tree: checked while the database's change token stays the same (PostgreSQL's
    // is the whole server's, which other tests' writes change too). The view first catches up with
    // the token, so that a write elsewhere just before it was taken does not count against Work.
    void ExpectNoRefill(const std::function<void()>& Work) {
        const QByteArray Token = Users->ChangeStamp();
        Render();
        const int Before = Page->ChangedRefills();
        Work();
        if (Users->ChangeStamp() == Token) {
            EXPECT_EQ(Page->ChangedRefills(), Before) << "nothing changed";
        }
    }
    // Presses a button of the page as its post does.
    void Press(TIWButton* Button) {
        Button->OnClick()(Button);
        Render();
    }

    TzorSecurityManager* Other = nullptr;
    TDataSet* OtherUsers = nullptr;
    TDataSet* OtherPermissions = nullptr;
    QList<TzorSecurityChange> Changes;
};

// A grant, a withdrawal, a new user and a removed group made elsewhere all show at the next
// rendering (a reload, a switch of tabs), with the selection, the opened items and the scroll
// position kept; renderings with nothing changed read nothing again.
TEST_P(IWSecDlgFreshTest, ChangesMadeElsewhereShowAtTheNextRenderingWithTheViewKept) {
    Click(Page->tvUsers, QStringLiteral("bob"));
    Click(Page->tvGroupMembers, QStringLiteral("Staff"));
    Page->tvUsers->Items()->SetExpanded(IndexOf(Page->tvUsers, QStringLiteral("alice")), true);
    Page->tvUsers->SetScrollTop(40);
    ExpectNoRefill([&] {
        Render();
        Render();
    });

    TzorSecurityAdmin Admin(Other);
    ASSERT_EQ(Admin.GrantUser(QStringLiteral("bob"), QStringLiteral("Orders.Edit")), arDone);
    ASSERT_EQ(Admin.RevokeUser(QStringLiteral("alice"), QStringLiteral("Orders.View")), arDone);
    AddUserElsewhere(QStringLiteral("aaron"));
    ASSERT_TRUE(Admin.RemoveGroup(QStringLiteral("Admins")));

    Page->tabPermissions->SetActivePage(1); // the tab switch's rendering
    Render();
    EXPECT_GE(Page->ChangedRefills(), 1);
    const QStringList UserItems = Shown(Page->tvUsers);
    EXPECT_TRUE(UserItems.contains(QStringLiteral("bob/Orders.Edit")));
    EXPECT_FALSE(UserItems.contains(QStringLiteral("alice/Orders.View")));
    EXPECT_TRUE(UserItems.contains(QStringLiteral("aaron")));
    EXPECT_EQ(Shown(Page->tvGroups),
              (QStringList{QStringLiteral("Staff"), QStringLiteral("Staff/Orders.View")}));
    EXPECT_EQ(Shown(Page->tvGroupMembers),
              (QStringList{QStringLiteral("Staff"), QStringLiteral("Staff/bob")}));
    EXPECT_TRUE(Shown(Page->tvUserMembers).contains(QStringLiteral("aaron")));

    EXPECT_EQ(Selected(Page->tvUsers, Page->tvUsersIndex), "bob");
    EXPECT_EQ(Page->tvUsers->SelectedItem(), TIWSecDlgForm::ItemAt(Page->tvUsers, Page->tvUsersIndex));
    EXPECT_EQ(Selected(Page->tvGroupMembers, Page->tvGroupMembersIndex), "Staff");
    EXPECT_TRUE(ExpandedItem(Page->tvUsers, QStringLiteral("alice")));
    EXPECT_EQ(Page->tvUsers->ScrollTop(), 40);
    EXPECT_TRUE(Page->btEditUser->Enabled());

    ExpectNoRefill([&] {
        Render();
        Page->tabPermissions->SetActivePage(0);
        Render();
    });

    // The page's own command shows what it wrote without reading the tables again (on
    // PostgreSQL other writers on the server may refill it as well).
    const int Before = Page->ChangedRefills();
    Click(Page->tvPermissions, QStringLiteral("Orders.View"));
    Press(Page->btAddPermisson);
    EXPECT_TRUE(Shown(Page->tvUsers).contains(QStringLiteral("bob/Orders.View")));
    if (GetParam() != TBackend::PostgreSQL) {
        EXPECT_EQ(Page->ChangedRefills(), Before);
    }
}

// A selection whose item went elsewhere is dropped at the next rendering, and the line says so.
TEST_P(IWSecDlgFreshTest, ASelectionGoneElsewhereIsDroppedAndSaidSo) {
    Click(Page->tvUsers, QStringLiteral("bob"));
    ASSERT_TRUE(TzorSecurityAdmin(Other).RemoveUser(QStringLiteral("bob")));
    Render();
    EXPECT_EQ(Selected(Page->tvUsers, Page->tvUsersIndex), "(none)");
    EXPECT_EQ(Page->tvUsers->SelectedItem(), nullptr);
    EXPECT_FALSE(Page->btEditUser->Enabled());
    EXPECT_EQ(App->Feedback(), QStringLiteral("There is no user bob any more."));
}

// A command on an item that went elsewhere between the page's rendering and the command does
// nothing and says what happened, instead of acting on what the page showed. The cases run one
// after the other on the same page.
TEST_P(IWSecDlgFreshTest, ACommandOnAnItemGoneElsewhereSaysSoAndDoesNothing) {
    struct TCase {
        const char* Name;
        TIWTreeView* TIWSecDlgForm::*Tree;
        QString Path;
        std::function<void(TzorSecurityAdmin&)> Elsewhere;
        TIWButton* TIWSecDlgForm::*Button;
        QString Text;
    };
    const TCase Cases[] = {
        {"withdrawn grant", &TIWSecDlgForm::tvUsers, QStringLiteral("alice/Orders.View"),
         [](TzorSecurityAdmin& A) { A.RevokeUser(QStringLiteral("alice"), QStringLiteral("Orders.View")); },
         &TIWSecDlgForm::btRemovePermission, QStringLiteral("alice does not hold Orders.View.")},
        {"removed member", &TIWSecDlgForm::tvGroupMembers, QStringLiteral("Staff/bob"),
         [](TzorSecurityAdmin& A) { A.RemoveMember(QStringLiteral("bob"), QStringLiteral("Staff")); },
         &TIWSecDlgForm::btRemovePermMembers, QStringLiteral("bob is not a member of Staff.")},
        {"removed user", &TIWSecDlgForm::tvUsers, QStringLiteral("bob"),
         [](TzorSecurityAdmin& A) { A.RemoveUser(QStringLiteral("bob")); }, &TIWSecDlgForm::btEditUser,
         QStringLiteral("There is no user bob any more.")},
        {"removed group", &TIWSecDlgForm::tvGroups, QStringLiteral("Admins"),
         [](TzorSecurityAdmin& A) { A.RemoveGroup(QStringLiteral("Admins")); }, &TIWSecDlgForm::btRemoveGroup,
         QStringLiteral("There is no group Admins any more.")},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TIWTreeView* Tree = Page->*C.Tree;
        Click(Tree, C.Path);
        Render();
        TzorSecurityAdmin Admin(Other);
        C.Elsewhere(Admin);
        Changes.clear();
        const int ActiveBefore = App->ActiveForm() == Page;
        Press(Page->*C.Button);
        EXPECT_EQ(App->Feedback(), C.Text);
        ASSERT_EQ(Changes.size(), 1);
        EXPECT_FALSE(Changes[0].Changed);
        EXPECT_EQ(Changes[0].Text, C.Text);
        EXPECT_EQ(App->ActiveForm() == Page, ActiveBefore) << "no editor opened";
    }
}

// What changed elsewhere while an editor was up shows once it is closed, the catalogue too, which
// the editor's own refill does not read.
TEST_P(IWSecDlgFreshTest, ChangesMadeWhileAnEditorIsUpShowAfterItsOk) {
    if (GetParam() == TBackend::Memory)
        GTEST_SKIP() << "a second manager on the same memory tables would move the row being added";
    Page->btAddUserClick(Page);
    auto* Editor = Active<TIWEditUserForm>();
    ASSERT_NE(Editor, nullptr);
    ASSERT_EQ(TzorSecurityAdmin(Other).GrantUser(QStringLiteral("bob"), QStringLiteral("Orders.Edit")),
              arDone);
    OtherPermissions->Append();
    OtherPermissions->FieldByName(QStringLiteral("Permission"))->SetAsString(QStringLiteral("Audit.View"));
    OtherPermissions->Post();
    Editor->edUserName->SetText(QStringLiteral("zoe"));
    Editor->cbOKClick(Editor);
    ASSERT_EQ(App->ActiveForm(), Page);
    Render();
    EXPECT_TRUE(Shown(Page->tvUsers).contains(QStringLiteral("zoe")));
    EXPECT_TRUE(Shown(Page->tvUsers).contains(QStringLiteral("bob/Orders.Edit")));
    EXPECT_TRUE(Shown(Page->tvPermissions).contains(QStringLiteral("Audit.View")));
    EXPECT_TRUE(Shown(Page->tvPermGroups).contains(QStringLiteral("Audit.View")));
}

// A change committed elsewhere while the page's own command ran (here by an application's handler
// of the command's report, through a connection of its own) is not taken for the command's own:
// the next rendering reads it.
TEST_P(IWSecDlgFreshTest, AChangeElsewhereDuringACommandShowsAtTheNextRendering) {
    if (GetParam() != TBackend::SQLite)
        GTEST_SKIP() << "only SQLite tells another connection's commits from this one's";
    Click(Page->tvUsers, QStringLiteral("bob"));
    Click(Page->tvPermissions, QStringLiteral("Orders.View"));
    Page->SetOnSecurityChange([this](QObject*, const TzorSecurityChange&) {
        TzorSecurityAdmin(Other).GrantUser(QStringLiteral("alice"), QStringLiteral("Reports.View"));
    });
    const int Before = Page->ChangedRefills();
    Press(Page->btAddPermisson);
    EXPECT_TRUE(Shown(Page->tvUsers).contains(QStringLiteral("bob/Orders.View")));
    EXPECT_TRUE(Shown(Page->tvUsers).contains(QStringLiteral("alice/Reports.View")));
    EXPECT_EQ(Page->ChangedRefills(), Before + 1);
    EXPECT_EQ(Selected(Page->tvUsers, Page->tvUsersIndex), "bob");
}

// Switched off, the trees stay as the page's own commands made them: the bare page.
TEST_P(IWSecDlgFreshTest, SwitchedOffTheTreesStayAsThePageMadeThem) {
    Dialog->SetFollowChanges(false);
    Open();
    Page->SetOnSecurityChange({});
    ASSERT_FALSE(Page->FollowChanges);
    ASSERT_EQ(TzorSecurityAdmin(Other).GrantUser(QStringLiteral("bob"), QStringLiteral("Orders.Edit")),
              arDone);
    Render();
    EXPECT_EQ(Page->ChangedRefills(), 0);
    EXPECT_FALSE(Shown(Page->tvUsers).contains(QStringLiteral("bob/Orders.Edit")));
}

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgFreshTest, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
