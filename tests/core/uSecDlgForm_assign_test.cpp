#include "DialogFixture.h"

#include <QContextMenuEvent>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Granting and withdrawing permissions and memberships: speed buttons, double-clicks, drops,
// keys, and copying permissions.
class DialogAssignment : public DialogTest {
protected:
    // One page's assignment: the tree on the left, the list in the middle, its speed buttons and
    // the table the grants go to.
    struct TPage {
        const char* Name;
        TTreeView* Tree;
        TTreeView* List;
        TSpeedButton* Add;
        TSpeedButton* Remove;
        TDataSet* Table;
    };
    QList<TPage> Pages() {
        return {{"Users", Dlg->tvUsersUsers, Dlg->tvUsersPermissions, Dlg->btnPermissionToUser,
                 Dlg->btnDelUserPermission, UserPermissions},
                {"Groups", Dlg->tvGroupsGroups, Dlg->tvGroupsPermissions, Dlg->btnPermissionToGroup,
                 Dlg->btnDelGroupPermission, GroupPermissions},
                {"Membership", Dlg->tvMembershipGroups, Dlg->tvMembershipUsers, Dlg->btnUserToGroup,
                 Dlg->btnDelUserFromGroup, Membership}};
    }
    static void DoubleClick(TTreeView* Tree, const QString& Path) {
        QTest::mouseDClick(Tree->viewport(), Qt::LeftButton, {},
                           Tree->visualItemRect(Node(Tree, Path)).center());
    }
    QList<QStringList> Grants(TDataSet* DS) {
        return Rows(DS, DS == Membership ? QStringList{"UserName", "GroupName"}
                                         : QStringList{"Permission", "UserName"});
    }
};

TEST_P(DialogAssignment, EachTriggerOfAnAddCommandGrantsAndMovesTheSelections) {
    struct TCase {
        int Page;
        const char* Target; // selected in the tree; a child node leads to its parent
        const char* Item;   // selected in the list
        const char* Added;
        const char* NextItem;
        QStringList Row;
    };
    const QList<TCase> Cases{
        {0,
         "alice/Orders.Edit",
         "Reports.View",
         "alice/Reports.View",
         "Users.Manage",
         {"Reports.View", "alice"}},
        {1, "Staff", "Reports.View", "Staff/Reports.View", "Users.Manage", {"Reports.View", "Staff"}},
        {2, "Admins/alice", "bob", "Admins/bob", "carol", {"bob", "Admins"}},
    };
    const QList<const char*> Triggers{"speed button", "double-click", "Ctrl+A"};
    for (const TCase& C : Cases)
        for (const char* Trigger : Triggers) {
            Dlg.reset();
            Open(DemoRows());
            const TPage P = Pages()[C.Page];
            SCOPED_TRACE(std::string(P.Name) + " by " + Trigger);
            Select(P.Tree, C.Target);
            Select(P.List, C.Item);
            if (Trigger == Triggers[0])
                QTest::mouseClick(P.Add, Qt::LeftButton);
            else if (Trigger == Triggers[1])
                DoubleClick(P.List, C.Item);
            else
                Key(P.List, Qt::Key_A);
            TTreeNode* Added = Node(P.Tree, C.Added);
            ASSERT_NE(Added, nullptr);
            EXPECT_EQ(P.Tree->Selected(), Added);
            EXPECT_EQ(TTreeView::ImageIndex(Added), C.Page == 2 ? 0 : 2);
            EXPECT_EQ(SelectedCaption(P.List), C.NextItem);
            EXPECT_EQ(Grants(P.Table).last(), C.Row);
            EXPECT_THAT(Dialogs.MessageTexts(), IsEmpty());
        }
}

TEST_P(DialogAssignment, GrantingAHeldPermissionAddsNothingButStillMovesOn) {
    Open(DemoRows());
    Select(Dlg->tvUsersUsers, "alice/Orders.Edit");
    Select(Dlg->tvUsersPermissions, "Orders.View"); // alice holds it
    Dlg->btnPermissionToUser->click();
    EXPECT_EQ(Lines(Dlg->tvUsersUsers).size(), 6);
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersUsers), "alice");
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersPermissions), "Reports.View");
    EXPECT_EQ(Grants(UserPermissions).size(), 3u);

    // The last permission of the catalogue stays selected after it was granted.
    Select(Dlg->tvUsersUsers, "carol");
    Select(Dlg->tvUsersPermissions, "Users.Manage");
    Dlg->btnPermissionToUser->click();
    EXPECT_EQ(Lines(Dlg->tvUsersUsers).last(), "carol/Users.Manage");
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersPermissions), "Users.Manage");

    // A user whose row went elsewhere is given nothing.
    Select(Dlg->tvUsersUsers, "bob");
    ASSERT_TRUE(Users->Locate("UserName", "bob"));
    Users->Delete();
    Dlg->btnPermissionToUser->click();
    EXPECT_EQ(Grants(UserPermissions).size(), 4u);
}

TEST_P(DialogAssignment, ADropGrantsToTheNodeDroppedOnOrItsParent) {
    struct TCase {
        int Page;
        const char* Item;
        const char* DropOn;
        const char* Added;
        QStringList Row;
    };
    const QList<TCase> Cases{
        {0, "Users.Manage", "bob/Reports.View", "bob/Users.Manage", {"Users.Manage", "bob"}},
        {1, "Orders.Edit", "Admins", "Admins/Orders.Edit", {"Orders.Edit", "Admins"}},
        {2, "carol", "Staff/bob", "Staff/carol", {"carol", "Staff"}},
    };
    for (const TCase& C : Cases) {
        Dlg.reset();
        Open(DemoRows());
        const TPage P = Pages()[C.Page];
        SCOPED_TRACE(P.Name);
        Select(P.List, C.Item);
        P.Tree->collapseAll();
        ASSERT_TRUE(Drop(P.List, P.Tree, C.DropOn));
        EXPECT_NE(Node(P.Tree, C.Added), nullptr);
        EXPECT_EQ(Grants(P.Table).last(), C.Row);
        EXPECT_EQ(P.Tree->Selected(), nullptr) << "a drop changes no selection";
        EXPECT_EQ(SelectedCaption(P.List), C.Item);
        for (int I = 0; I < P.Tree->topLevelItemCount(); ++I)
            EXPECT_TRUE(P.Tree->topLevelItem(I)->isExpanded()) << I;
        // Dropped again: held already, nothing added.
        const int Count = int(Lines(P.Tree).size());
        ASSERT_TRUE(Drop(P.List, P.Tree, C.DropOn));
        EXPECT_EQ(Lines(P.Tree).size(), Count);
    }
}

TEST_P(DialogAssignment, DropsFromElsewhereOnEmptySpaceOrWithoutASelectionDoNothing) {
    Open(DemoRows());
    // A left tree takes drags only from the middle tree of its own page.
    Select(Dlg->tvMembershipUsers, "carol");
    EXPECT_FALSE(Drop(Dlg->tvMembershipUsers, Dlg->tvUsersUsers, "alice"));
    Select(Dlg->tvGroupsPermissions, "Orders.Edit");
    EXPECT_FALSE(Drop(Dlg->tvGroupsPermissions, Dlg->tvUsersUsers, "alice"));
    ShowPageOf(Dlg->tvGroupsGroups);
    EXPECT_FALSE(Drop(Dlg->tvUsersPermissions, Dlg->tvGroupsGroups, "Admins"));
    EXPECT_FALSE(Drop(Dlg->tvGroupsGroups, Dlg->tvGroupsGroups, "Admins"));

    Select(Dlg->tvUsersPermissions, "Users.Manage");
    EXPECT_TRUE(Drop(Dlg->tvUsersPermissions, Dlg->tvUsersUsers, QString())); // below the last node
    Dlg->tvUsersPermissions->SetSelected(nullptr);
    EXPECT_TRUE(Drop(Dlg->tvUsersPermissions, Dlg->tvUsersUsers, "carol"));
    EXPECT_EQ(Grants(UserPermissions).size(), 3u);
    EXPECT_EQ(Lines(Dlg->tvUsersUsers).size(), 6);
}

TEST_P(DialogAssignment, WithdrawingAPermissionAsksNothingAndRowsGoneElsewhereDifferPerTree) {
    Open(DemoRows());
    Select(Dlg->tvUsersUsers, "alice/Orders.Edit");
    QTest::mouseClick(Dlg->btnDelUserPermission, Qt::LeftButton);
    EXPECT_THAT(Lines(Dlg->tvUsersUsers),
                ElementsAre("alice", "alice/Orders.View", "bob", "bob/Reports.View", "carol"));
    EXPECT_EQ(Grants(UserPermissions).size(), 2u);

    // The row went elsewhere after the administrator saw it: the users tree keeps the node, the
    // groups tree drops it.
    ASSERT_NE(Node(Dlg->tvGroupsGroups, "Staff/Orders.View"), nullptr);
    ASSERT_TRUE(UserPermissions->Locate("Permission", "Reports.View"));
    UserPermissions->Delete();
    ASSERT_TRUE(GroupPermissions->Locate("Permission", "Orders.View"));
    GroupPermissions->Delete();
    Select(Dlg->tvUsersUsers, "bob/Reports.View");
    Dlg->btnDeleteUser->click();
    EXPECT_NE(Node(Dlg->tvUsersUsers, "bob/Reports.View"), nullptr);
    Select(Dlg->tvGroupsGroups, "Staff/Orders.View");
    QTest::mouseClick(Dlg->btnDelGroupPermission, Qt::LeftButton);
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups), ElementsAre("Admins", "Admins/Users.Manage", "Staff"));
    Select(Dlg->tvGroupsGroups, "Admins/Users.Manage");
    Dlg->Remove2->trigger();
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups), ElementsAre("Admins", "Staff"));
    EXPECT_TRUE(Grants(GroupPermissions).isEmpty());
    EXPECT_THAT(Dialogs.MessageTexts(), IsEmpty());
}

TEST_P(DialogAssignment, RemovingAMembershipAsksAndRefreshesBothGroupTreesWhateverTheAnswer) {
    Open(DemoRows());
    // The Remove button follows the selection: enabled on a member, disabled on a group, and left
    // as it is when the selection goes.
    EXPECT_FALSE(Dlg->btnRemoveMembership->isEnabled());
    Select(Dlg->tvMembershipGroups, "Staff/bob");
    EXPECT_TRUE(Dlg->btnRemoveMembership->isEnabled());
    Select(Dlg->tvMembershipGroups, "Admins");
    EXPECT_FALSE(Dlg->btnRemoveMembership->isEnabled());
    Dlg->btnRemoveMembership->setEnabled(true);
    Dlg->btnDelUserFromGroup->click(); // a group node: nothing to remove
    EXPECT_THAT(Dialogs.MessageTexts(), IsEmpty());
    Select(Dlg->tvMembershipGroups, "Staff/bob");
    Select(Dlg->tvGroupsGroups, "Admins");
    ShowPageOf(Dlg->btnRemoveMembership);

    Dialogs.Answer(mrNo);
    QTest::mouseClick(Dlg->btnRemoveMembership, Qt::LeftButton);
    EXPECT_THAT(Dialogs.MessageTexts(), ElementsAre("Are you sure you want to remove bob from Staff?"));
    EXPECT_EQ(Grants(Membership).size(), 3u);
    EXPECT_EQ(Dlg->tvMembershipGroups->Selected(), nullptr) << "refreshed after No as well";
    EXPECT_EQ(Dlg->tvGroupsGroups->Selected(), nullptr);
    EXPECT_TRUE(Dlg->btnRemoveMembership->isEnabled());

    Select(Dlg->tvMembershipGroups, "Staff/bob");
    Dialogs.Answer(mrYes);
    Dlg->btnDelUserFromGroup->click();
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups),
                ElementsAre("Admins", "Admins/alice", "Staff", "Staff/alice"));
    EXPECT_EQ(Grants(Membership).size(), 2u);
}

TEST_P(DialogAssignment, CtrlDeleteAndCtrlRRemoveOnTheActivePage) {
    struct TCase {
        int Page;
        const char* Select;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        QString Asked; // "" when nothing is asked
    };
    const QList<TCase> Cases{
        {0, "bob", Qt::Key_R, Qt::ControlModifier, "Are you sure you want to delete bob?\n\nbob, with 1 grant and 1 membership"},
        {0, "bob", Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier,
         "Are you sure you want to delete bob?\n\nbob, with 1 grant and 1 membership"},
        {0, "bob", Qt::Key_R, Qt::NoModifier, ""},
        {1, "Staff", Qt::Key_Delete, Qt::ControlModifier, "Are you sure you want to delete Staff?\n\nStaff, with 1 grant and 2 memberships"},
        {1, "Staff", Qt::Key_R, Qt::ControlModifier | Qt::AltModifier,
         "Are you sure you want to delete Staff?\n\nStaff, with 1 grant and 2 memberships"},
        {2, "Staff/alice", Qt::Key_R, Qt::ControlModifier,
         "Are you sure you want to remove alice from Staff?"},
        {2, "Staff/alice", Qt::Key_Delete, Qt::ControlModifier,
         "Are you sure you want to remove alice from Staff?"},
    };
    Open(DemoRows());
    for (const TCase& C : Cases) {
        const TPage P = Pages()[C.Page];
        SCOPED_TRACE(std::string(P.Name) + " " + QKeySequence(C.Key | C.Modifiers).toString().toStdString());
        Dialogs.ClearMessages();
        Select(P.Tree, C.Select);
        if (!C.Asked.isEmpty()) Dialogs.Answer(mrNo);
        Key(P.Tree, C.Key, C.Modifiers);
        EXPECT_EQ(Dialogs.MessageTexts(), C.Asked.isEmpty() ? QStringList() : QStringList{C.Asked});
    }
    // On a permission node the same key withdraws it, without a question.
    Select(Dlg->tvUsersUsers, "alice/Orders.View");
    Key(Dlg->tvUsersUsers, Qt::Key_Delete);
    EXPECT_EQ(Lines(Dlg->tvUsersUsers).value(2), "bob");
    EXPECT_EQ(Dialogs.Unexpected(), 0);
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST_P(DialogAssignment, PastingGrantsTheCopiedUsersDirectPermissionsThatTheTargetLacks) {
    TSecurityRows R = DemoRows();
    R.UserPermissions.append(QVariantList{"Reports.View", "carol"});
    R.UserPermissions.append(QVariantList{"orders.edit", "bob"}); // held already, in another letter case
    Open(R);
    // Nothing is remembered yet.
    Select(Dlg->tvUsersUsers, "bob");
    Dlg->PastePermissions1->trigger();
    EXPECT_EQ(Grants(UserPermissions).size(), 5u);

    Select(Dlg->tvUsersUsers, "alice/Orders.View");
    Dlg->Cut1->trigger();
    // Pasting on the remembered user itself does nothing.
    Dlg->PastePermissions1->trigger();
    EXPECT_EQ(Grants(UserPermissions).size(), 5u);
    // The copy outlives a rebuild of the tree. Pasted through the menu of a right-click.
    Dlg->RefreshUsers();
    Select(Dlg->tvUsersUsers, "bob/Reports.View");
    const QPoint At = Dlg->tvUsersUsers->visualItemRect(Node(Dlg->tvUsersUsers, "bob/Reports.View")).center();
    QContextMenuEvent RightClick(QContextMenuEvent::Mouse, At,
                                 Dlg->tvUsersUsers->viewport()->mapToGlobal(At));
    QApplication::sendEvent(Dlg->tvUsersUsers->viewport(), &RightClick);
    ASSERT_TRUE(Dlg->popUsers->isVisible());
    QTest::keyClick(Dlg->popUsers, Qt::Key_P); // "&Paste Permissions"
    EXPECT_FALSE(Dlg->popUsers->isVisible());
    EXPECT_THAT(Lines(Dlg->tvUsersUsers),
                ElementsAre("alice", "alice/Orders.Edit", "alice/Orders.View", "bob", "bob/Reports.View",
                            "bob/orders.edit", "bob/Orders.View", "carol", "carol/Reports.View"));
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersUsers), "bob");
    EXPECT_EQ(Grants(UserPermissions).last(), QStringList({"Orders.View", "bob"}));
    EXPECT_EQ(Grants(UserPermissions).size(), 6u) << "nothing taken away, nothing doubled";
    // Group grants of the copied user are not direct permissions.
    Select(Dlg->tvUsersUsers, "carol");
    Dlg->PastePermissions1->trigger();
    EXPECT_EQ(Lines(Dlg->tvUsersUsers).mid(9), QStringList({"carol/Orders.Edit", "carol/Orders.View"}));
}

TEST_P(DialogAssignment, TheGroupMenuCopiesAndPastesGroupPermissions) {
    TSecurityRows R = DemoRows();
    R.Groups.append(QVariantList{"Auditors", ""});
    Open(R);
    Select(Dlg->tvGroupsGroups, "Admins/Users.Manage");
    Dlg->Cut2->trigger();
    Select(Dlg->tvGroupsGroups, "Auditors");
    Dlg->PastePermissions2->trigger();
    Select(Dlg->tvGroupsGroups, "Staff/Orders.View");
    Dlg->PastePermissions2->trigger();
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups),
                ElementsAre("Admins", "Admins/Users.Manage", "Staff", "Staff/Orders.View",
                            "Staff/Users.Manage", "Auditors", "Auditors/Users.Manage"));
    EXPECT_EQ(Grants(GroupPermissions).size(), 4u);
}

TEST_P(DialogAssignment, CommandsOnNodesNotYetFilledAddEachGrantOnceAndSelectTheNewNode) {
    // The trees of pages not shown have not read their children yet; commands run there by code.
    struct TCase {
        const char* Why;
        std::function<TTreeView*(TfrmPermissionsDlg*)> Run; // selects, runs, returns the tree
        const char* Selected;
        QStringList Lines;
    };
    const QList<TCase> Cases{
        {"a grant to a user",
         [](TfrmPermissionsDlg* D) {
             D->pcPermissions->SetActivePage(D->tsGroups);
             D->RefreshUsers();
             D->tvUsersUsers->SetSelected(D->tvUsersUsers->topLevelItem(0));
             D->tvUsersPermissions->SetSelected(D->tvUsersPermissions->topLevelItem(2)); // Reports.View
             D->btnPermissionToUserClick(nullptr);
             return D->tvUsersUsers;
         },
         "Reports.View",
         {"alice", "alice/Orders.Edit", "alice/Orders.View", "alice/Reports.View", "bob", "bob/Reports.View",
          "carol"}},
        {"a grant to a group",
         [](TfrmPermissionsDlg* D) {
             D->tvGroupsGroups->SetSelected(D->tvGroupsGroups->topLevelItem(1)); // Staff
             D->tvGroupsPermissions->SetSelected(D->tvGroupsPermissions->topLevelItem(2));
             D->btnPermissionToGroupClick(nullptr);
             return D->tvGroupsGroups;
         },
         "Reports.View",
         {"Admins", "Admins/Users.Manage", "Staff", "Staff/Orders.View", "Staff/Reports.View"}},
        {"a member added to a group",
         [](TfrmPermissionsDlg* D) {
             D->tvMembershipGroups->SetSelected(D->tvMembershipGroups->topLevelItem(0)); // Admins
             D->tvMembershipUsers->SetSelected(D->tvMembershipUsers->topLevelItem(1));   // bob
             D->btnUserToGroupClick(nullptr);
             return D->tvMembershipGroups;
         },
         "bob",
         {"Admins", "Admins/alice", "Admins/bob", "Staff", "Staff/alice", "Staff/bob"}},
        {"a drop on a user just refilled",
         [](TfrmPermissionsDlg* D) {
             D->tvUsersPermissions->SetSelected(D->tvUsersPermissions->topLevelItem(3)); // Users.Manage
             D->RefreshUsers();
             EXPECT_TRUE(Drop(D->tvUsersPermissions, D->tvUsersUsers, "bob"));
             return D->tvUsersUsers;
         },
         "<none>",
         {"alice", "alice/Orders.Edit", "alice/Orders.View", "bob", "bob/Reports.View", "bob/Users.Manage",
          "carol"}},
        {"alice's grants pasted on carol",
         [](TfrmPermissionsDlg* D) {
             D->pcPermissions->SetActivePage(D->tsGroups);
             D->RefreshUsers();
             D->tvUsersUsers->SetSelected(D->tvUsersUsers->topLevelItem(0));
             D->Cut1Click(nullptr);
             D->tvUsersUsers->SetSelected(D->tvUsersUsers->topLevelItem(2));
             D->PastePermissions1Click(nullptr);
             return D->tvUsersUsers;
         },
         "carol",
         {"alice", "alice/Orders.Edit", "alice/Orders.View", "bob", "bob/Reports.View", "carol",
          "carol/Orders.Edit", "carol/Orders.View"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        Dlg.reset();
        Open(DemoRows());
        TTreeView* Tree = C.Run(Dlg.get());
        EXPECT_EQ(SelectedCaption(Tree), C.Selected);
        EXPECT_EQ(Lines(Tree), C.Lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogAssignment, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
