#include "DialogFixture.h"

#include "uSecAdmin.h"

#include <QScrollBar>

namespace {

// The dialog while another administrator changes the tables: through a second manager on a second
// connection (another process), or, on memory tables, through a second manager in this process.
class DialogFreshTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return; // no server for this back end here
        TSecurityRows R = DemoRows();
        // Enough users that the users tree scrolls.
        for (int I = 0; I < 60; ++I)
            R.Users.append(UserRow(QStringLiteral("user%1").arg(I, 2, 10, QLatin1Char('0')), "stored"));
        Open(R);
        Other = Elsewhere();
        Away.show();
    }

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
        M->PermissionBindary()->SetDataSource(Source(View("Permissions", Permissions)));
        return M;
    }

    // The administrator goes to another window and comes back.
    void LeaveAndReturn() {
        QApplication::setActiveWindow(&Away);
        QApplication::setActiveWindow(Dlg.get());
    }
    // Work refills no tree: checked while the database's change token stays the same (PostgreSQL's
    // is the whole server's, which other tests' writes change too). The view first catches up with
    // the token, so that a write elsewhere just before it was taken does not count against Work.
    void ExpectNoRefill(const std::function<void()>& Work) {
        const QByteArray Token = Users->ChangeStamp();
        LeaveAndReturn();
        const int Before = Dlg->ChangedRefills();
        Work();
        if (Users->ChangeStamp() == Token) {
            EXPECT_EQ(Dlg->ChangedRefills(), Before) << "nothing changed";
        }
    }

    QWidget Away;
    TzorSecurityManager* Other = nullptr;
    TDataSet* OtherUsers = nullptr;
};

// A grant, a withdrawal, a new user and a removed group made elsewhere show when the dialog is
// active again, with the current node, the open nodes and the scroll position kept; coming back
// with nothing changed reads nothing again.
TEST_P(DialogFreshTest, ChangesMadeElsewhereShowWhenTheDialogIsActiveAgain) {
    ExpectNoRefill([&] { LeaveAndReturn(); });
    Select(Dlg->tvUsersUsers, "bob");
    Node(Dlg->tvUsersUsers, "alice")->setExpanded(true);
    Select(Dlg->tvMembershipGroups, "Staff");
    ShowPageOf(Dlg->tvUsersUsers);
    Dlg->tvUsersUsers->verticalScrollBar()->setValue(4);
    const int Scrolled = Dlg->tvUsersUsers->verticalScrollBar()->value();
    ASSERT_GT(Scrolled, 0);

    QApplication::setActiveWindow(&Away);
    TzorSecurityAdmin Admin(Other);
    ASSERT_EQ(Admin.GrantUser(QStringLiteral("bob"), QStringLiteral("Orders.Edit")), arDone);
    ASSERT_EQ(Admin.RevokeUser(QStringLiteral("alice"), QStringLiteral("Orders.View")), arDone);
    OtherUsers->Append();
    OtherUsers->FieldByName(QStringLiteral("UserName"))->SetAsString(QStringLiteral("aaron"));
    OtherUsers->Post();
    ASSERT_TRUE(Admin.RemoveGroup(QStringLiteral("Admins")));
    QApplication::setActiveWindow(Dlg.get());

    EXPECT_GE(Dlg->ChangedRefills(), 1);
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersUsers), "bob");
    EXPECT_EQ(SelectedCaption(Dlg->tvMembershipGroups), "Staff");
    EXPECT_TRUE(Node(Dlg->tvUsersUsers, "alice")->isExpanded());
    EXPECT_EQ(Dlg->tvUsersUsers->verticalScrollBar()->value(), Scrolled);
    const QStringList UserLines = Lines(Dlg->tvUsersUsers);
    EXPECT_TRUE(UserLines.contains(QStringLiteral("bob/Orders.Edit")));
    EXPECT_FALSE(UserLines.contains(QStringLiteral("alice/Orders.View")));
    EXPECT_TRUE(UserLines.contains(QStringLiteral("alice/Orders.Edit")));
    EXPECT_TRUE(UserLines.contains(QStringLiteral("aaron")));
    EXPECT_FALSE(Lines(Dlg->tvGroupsGroups).contains(QStringLiteral("Admins")));
    EXPECT_FALSE(Lines(Dlg->tvMembershipGroups).contains(QStringLiteral("Admins")));
    EXPECT_TRUE(Lines(Dlg->tvMembershipUsers).contains(QStringLiteral("aaron")));

    ExpectNoRefill([&] { LeaveAndReturn(); });
}

// The editor of a command closing activates the dialog as well: the command finishes with the row
// it works on, and the trees are brought up to date after it.
TEST_P(DialogFreshTest, AChangeElsewhereWhileAnEditorIsOpenShowsAfterTheCommand) {
    if (GetParam() == TBackend::Memory)
        GTEST_SKIP() << "a second manager on the same memory tables would move the row being added";
    ShowPageOf(Dlg->tvUsersUsers);
    int DuringCommand = -1;
    OnUserEditor([&](TfrmEditUser* E) {
        QTest::keyClicks(E->txtUsername, QStringLiteral("zoe"));
        ASSERT_EQ(TzorSecurityAdmin(Other).GrantUser(QStringLiteral("carol"), QStringLiteral("Orders.Edit")),
                  arDone);
        QApplication::setActiveWindow(Dlg.get());
        DuringCommand = Dlg->ChangedRefills();
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    const int Before = Dlg->ChangedRefills();
    Dlg->btnAddUser->click();
    EXPECT_EQ(DuringCommand, Before) << "nothing refilled while the editor was up";
    QApplication::setActiveWindow(&Away);
    QApplication::setActiveWindow(Dlg.get());
    const QStringList UserLines = Lines(Dlg->tvUsersUsers);
    EXPECT_TRUE(UserLines.contains(QStringLiteral("zoe")));
    EXPECT_TRUE(UserLines.contains(QStringLiteral("carol/Orders.Edit")));
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

// Switched off, the trees stay as the dialog's own commands made them.
TEST_P(DialogFreshTest, SwitchedOffTheTreesStayAsTheDialogMadeThem) {
    Dlg->SetFollowChanges(false);
    // Counted from here: on PostgreSQL other tests' writes may have refilled it while it was set up.
    const int Before = Dlg->ChangedRefills();
    QApplication::setActiveWindow(&Away);
    ASSERT_EQ(TzorSecurityAdmin(Other).GrantUser(QStringLiteral("bob"), QStringLiteral("Orders.Edit")),
              arDone);
    QApplication::setActiveWindow(Dlg.get());
    EXPECT_EQ(Dlg->ChangedRefills(), Before);
    EXPECT_FALSE(Lines(Dlg->tvUsersUsers).contains(QStringLiteral("bob/Orders.Edit")));
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogFreshTest, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
