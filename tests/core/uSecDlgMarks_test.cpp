#include "DialogFixture.h"

#include "uSecDlgMarks.h"

#include <QAbstractItemModel>
#include <QKeyEvent>

namespace {

using ::testing::ElementsAre;

// Users with full names and enabled flags, two groups, and a catalogue where Audit.Read is held only
// through a grant spelt in other letter case and Unused.One by no one.
TSecurityRows MarkedRows(const QVariant& On = true, const QVariant& Off = false) {
    TSecurityRows R = DemoRows();
    auto User = [](const char* Name, const char* Full, const QVariant& Enabled) {
        QVariantList Row = UserRow(QString::fromUtf8(Name), QStringLiteral("stored"), Enabled);
        Row[1] = QString::fromUtf8(Full);
        return Row;
    };
    R.Users = {User("alice", "Alice Liddell", On), User("bob", "Robert Paulson", Off),
               User("carol", "Carol Danvers", On), User("\u00e9mile", "\u00c9mile Zola", On)};
    R.UserPermissions.append(QVariantList{"AUDIT.READ", "bob"});
    R.Permissions.append(QVariantList{"Audit.Read", "", 0, ""});
    R.Permissions.append(QVariantList{"Unused.One", "", 0, ""});
    return R;
}

class DialogMarks : public DialogTest {
protected:
    // The dimmed rows of a tree's top level, as their captions, and what screen readers get for them.
    static QStringList Dimmed(TTreeView* Tree) {
        QStringList Result;
        for (int Row = 0; Row < Tree->topLevelItemCount(); ++Row)
            if (Tree->IsDimmed(Row))
                Result.append(
                    Tree->model()->data(Tree->model()->index(Row, 0), Qt::AccessibleTextRole).toString());
        return Result;
    }
    // Paints Tree on its page, which marks the rows in view.
    static void Paint(TTreeView* Tree) {
        ShowPageOf(Tree);
        Tree->viewport()->repaint();
    }
    // The top-level captions the view shows, in order.
    static QStringList Shown(TTreeView* Tree) {
        QStringList Result;
        for (int Row = 0; Row < Tree->model()->rowCount(); ++Row)
            Result.append(Tree->model()->index(Row, 0).data().toString());
        return Result;
    }
    // Types Text into a search box as a user does, replacing what was there.
    static void Type(QLineEdit* Box, const QString& Text) {
        Box->clear();
        for (const QChar C : Text) {
            QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(C));
            QApplication::sendEvent(Box, &Press);
        }
    }
};

TEST_P(DialogMarks, DisabledUsersAreGreyedAndSaidSoInEveryTreeThatListsUsersAndCounted) {
    // The login's rule: a Boolean column true, any other column exactly 1.
    const struct {
        TFieldType Type;
        QVariant On, Off;
    } Cases[] = {{ftBoolean, true, false}, {ftInteger, 1, 2}, {ftInteger, 1, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Off.toString().toStdString());
        Dlg.reset();
        Open(MarkedRows(C.On, C.Off), C.Type);
        for (TTreeView* Tree : {Dlg->tvUsersUsers, Dlg->tvMembershipUsers})
            EXPECT_THAT(Dimmed(Tree), ElementsAre("bob (disabled)")) << Tree->objectName().toStdString();
        EXPECT_EQ(
            Dlg->tvUsersUsers->model()->data(Dlg->tvUsersUsers->model()->index(1, 0), Qt::ForegroundRole),
            QVariant(Dlg->tvUsersUsers->palette().brush(QPalette::Disabled, QPalette::Text)));
        EXPECT_EQ(Dlg->Marks->lblUsersUsersCount->text(), "4 users, 1 disabled");
        EXPECT_EQ(Dlg->Marks->lblMembershipUsersCount->text(), "4 users, 1 disabled");
        EXPECT_EQ(Dlg->Marks->lblGroupsGroupsCount->text(), "2 groups");
        EXPECT_EQ(Dlg->Marks->lblMembershipGroupsCount->text(), "2 groups");
        EXPECT_EQ(Dlg->Marks->lblUsersPermissionsCount->text(), "6 permissions");
        EXPECT_EQ(Dlg->Marks->lblGroupsPermissionsCount->text(), "6 permissions");

        // Members read as they come into view, and members added by a command.
        TTreeNode* StaffBob = Node(Dlg->tvMembershipGroups, "Staff/bob");
        ASSERT_NE(StaffBob, nullptr);
        EXPECT_TRUE(TTreeView::IsDimmed(StaffBob));
        EXPECT_EQ(StaffBob->data(0, Qt::AccessibleTextRole).toString(), "bob (disabled)");
        EXPECT_FALSE(TTreeView::IsDimmed(Node(Dlg->tvMembershipGroups, "Staff/alice")));
        Select(Dlg->tvMembershipGroups, "Admins");
        Select(Dlg->tvMembershipUsers, "bob");
        Dlg->btnUserToGroup->click();
        EXPECT_TRUE(TTreeView::IsDimmed(Node(Dlg->tvMembershipGroups, "Admins/bob")));
        EXPECT_FALSE(TTreeView::IsDimmed(Node(Dlg->tvMembershipGroups, "Admins/alice")));
    }
}

TEST_P(DialogMarks, DisabledUsersAreFoundAtTheirOwnRowsWhateverTheNamesAndTheEnabledColumnHold) {
    // Names one letter case apart, a name three rows share, a null name beside an empty one: each
    // row is marked by its own enabled cell, read by the login's rule for the column's type.
    const QVariant Null;
    const struct {
        TFieldType Type;
        QVariantList Enabled; // per row below
    } Cases[] = {
        {ftBoolean, {true, true, false, true, false, true, Null, true}},
        {ftInteger, {1, 1, 2, 1, 0, 1, Null, 1}},
        {ftString, {"1", " 1", "0", "1", "yes", "1", Null, "1"}},
    };
    const QVariantList Names{"alice", "Bob", "bob", "dup", "dup", "dup", Null, ""};
    for (const auto& C : Cases) {
        SCOPED_TRACE(int(C.Type));
        TSecurityRows Rows = MarkedRows();
        Rows.Users.clear();
        for (qsizetype I = 0; I < Names.size(); ++I) {
            Rows.Users.append(UserRow(QString(), QStringLiteral("stored"), C.Enabled[I]));
            Rows.Users.last()[0] = Names[I];
        }
        Dlg.reset();
        Open(Rows, C.Type);
        for (TTreeView* Tree : {Dlg->tvUsersUsers, Dlg->tvMembershipUsers}) {
            QList<int> At;
            for (int Row = 0; Row < Tree->topLevelItemCount(); ++Row)
                if (Tree->IsDimmed(Row)) At.append(Row);
            EXPECT_THAT(At, ElementsAre(2, 4, 6)) << Tree->objectName().toStdString();
        }
        EXPECT_EQ(Dlg->Marks->lblUsersUsersCount->text(), "8 users, 3 disabled");
    }

    // So many disabled users that they are read with the names, as the one scan does.
    TSecurityRows Many = MarkedRows();
    Many.Users.clear();
    for (int I = 0; I < 620; ++I)
        Many.Users.append(UserRow(QStringLiteral("u%1").arg(I), QStringLiteral("stored"), I % 31 == 0));
    Dlg.reset();
    Open(Many);
    EXPECT_EQ(Dlg->Marks->lblUsersUsersCount->text(), "620 users, 600 disabled");
    EXPECT_FALSE(Dlg->tvUsersUsers->IsDimmed(31));
    EXPECT_TRUE(Dlg->tvUsersUsers->IsDimmed(32));
}

TEST_P(DialogMarks, TheCountsGroupThousandsAndSayOneInTheSingular) {
    TSecurityRows Rows = MarkedRows();
    Rows.Users.resize(1);
    Rows.Groups.resize(1);
    Rows.Permissions.resize(1);
    Open(Rows);
    EXPECT_EQ(Dlg->Marks->lblUsersUsersCount->text(), "1 user");
    EXPECT_EQ(Dlg->Marks->lblGroupsGroupsCount->text(), "1 group");
    EXPECT_EQ(Dlg->Marks->lblUsersPermissionsCount->text(), "1 permission");
    Dlg.reset();
    for (int I = 0; I < 1000; ++I)
        Rows.Users.append(UserRow(QStringLiteral("u%1").arg(I), "stored", I % 400 != 0));
    Open(Rows);
    EXPECT_EQ(Dlg->Marks->lblUsersUsersCount->text(), "1,001 users, 3 disabled");
}

TEST_P(DialogMarks, TheSearchNarrowsToNamesAndUsersFullNamesIgnoringAsciiLetterCaseOnly) {
    Open(MarkedRows());
    TTreeView* Tree = Dlg->tvUsersUsers;
    QLineEdit* Box = Dlg->Marks->edUsersSearch;
    ShowPageOf(Box);
    const struct {
        const char* Typed;
        QStringList Shown;
    } Cases[] = {
        {"PAUL", {"bob"}},              // a full name
        {"LI", {"alice"}},              // a name and its full name, once
        {"\u00c9MILE", {"\u00e9mile"}}, // only ASCII letters fold: the full name, not the name
        {"\u00e9MILE z", {}},           // neither
        {"", {"alice", "bob", "carol", "\u00e9mile"}},
    };
    for (const auto& C : Cases) {
        Type(Box, QString::fromUtf8(C.Typed));
        EXPECT_EQ(Shown(Tree), C.Shown) << C.Typed;
    }

    // The nodes by position still count them all; commands work on the nodes shown, and the search
    // stays over a refresh.
    Type(Box, "bo");
    EXPECT_EQ(Tree->topLevelItemCount(), 4);
    QTest::keyClick(Box, Qt::Key_Return);
    EXPECT_TRUE(Dlg->isVisible()) << "Return searches; it does not close the dialog";
    EXPECT_EQ(SelectedCaption(Tree), "bob");
    Select(Dlg->tvUsersPermissions, "Unused.One");
    Dlg->btnPermissionToUser->click();
    EXPECT_THAT(Lines(Tree), ::testing::Contains("bob/Unused.One"));
    Dlg->RefreshUsers();
    EXPECT_EQ(Shown(Tree), QStringList{"bob"});
    Tree->viewport()->repaint(); // fills what is in view
    EXPECT_EQ(Tree->model()->rowCount(Tree->model()->index(0, 0)), 3) << "bob's grants under him";

    ShowPageOf(Dlg->Marks->edGroupsSearch);
    Type(Dlg->Marks->edGroupsSearch, "sTa");
    EXPECT_EQ(Shown(Dlg->tvGroupsGroups), QStringList{"Staff"});
}

TEST_P(DialogMarks, PermissionsThatNoGrantNamesAreMarkedUntilOneIsGranted) {
    Open(MarkedRows());
    for (TTreeView* Tree : {Dlg->tvUsersPermissions, Dlg->tvGroupsPermissions}) {
        Paint(Tree);
        EXPECT_THAT(Dimmed(Tree), ElementsAre("Unused.One (held by no one)"))
            << Tree->objectName().toStdString();
    }
    Select(Dlg->tvGroupsGroups, "Staff");
    Select(Dlg->tvGroupsPermissions, "Unused.One");
    Dlg->btnPermissionToGroup->click();
    for (TTreeView* Tree : {Dlg->tvUsersPermissions, Dlg->tvGroupsPermissions}) {
        Paint(Tree);
        EXPECT_THAT(Dimmed(Tree), ::testing::IsEmpty()) << Tree->objectName().toStdString();
    }
}

TEST_P(DialogMarks, EachAdditionHasAPublishedSwitchAndWithAllOffTheDialogIsBare) {
    Build(MarkedRows());
    OpenAll();
    Dlg = std::make_unique<TfrmPermissionsDlg>();
    Dlg->SecurityManager = Manager;
    for (const char* Switch : {"ShowSearch", "MarkDisabledUsers", "ShowCounts", "MarkUnheldPermissions"}) {
        EXPECT_TRUE(Dlg->property(Switch).toBool()) << Switch << " is on by default";
        ASSERT_TRUE(Dlg->setProperty(Switch, false)) << Switch;
    }
    Dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dlg.get()));
    Paint(Dlg->tvUsersPermissions);
    for (TTreeView* Tree : {Dlg->tvUsersUsers, Dlg->tvMembershipUsers, Dlg->tvUsersPermissions})
        EXPECT_THAT(Dimmed(Tree), ::testing::IsEmpty()) << Tree->objectName().toStdString();
    EXPECT_TRUE(Dlg->Marks->edUsersSearch->isHidden());
    EXPECT_TRUE(Dlg->Marks->edGroupsSearch->isHidden());
    EXPECT_TRUE(Dlg->Marks->lblUsersUsersCount->isHidden());
    EXPECT_TRUE(Dlg->Marks->lblMembershipGroupsCount->isHidden());
    EXPECT_THAT(Lines(Dlg->tvUsersUsers),
                ElementsAre("alice", "alice/Orders.Edit", "alice/Orders.View", "bob", "bob/Reports.View",
                            "bob/AUDIT.READ", "carol", "\u00e9mile"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogMarks, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
