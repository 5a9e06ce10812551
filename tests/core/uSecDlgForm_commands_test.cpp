#include "DialogFixture.h"

#include "rtl/Exception.h"
#include "support/NameRuleCases.h"
#include "uHistoryForm.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The user and group commands: add, edit and remove through the editors and confirmations.
class DialogCommands : public DialogTest {
protected:
    QStringList UserNames() { return Column(Users, "UserName"); }
    QStringList GroupNames() { return Column(Groups, "GroupName"); }
    static QStringList Column(TDataSet* DS, const char* Name) {
        QStringList Values;
        for (const QStringList& Row : Rows(DS, {QLatin1String(Name)}))
            Values.append(Row[0]);
        return Values;
    }
    QString StoredPassword(const QString& User) { return UserColumns(User, {"Password"}).value(0); }
    // Deletes a row behind the dialog's back, as another administrator would.
    static void DeleteElsewhere(TDataSet* DS, const char* Field, const QString& Value) {
        ASSERT_TRUE(DS->Locate(QLatin1String(Field), Value));
        DS->Delete();
    }
};

TEST_P(DialogCommands, AddUserPostsTheRowWithItsDefaultsAndThePasswordInTheSafeForm) {
    struct TCase {
        const char* Name;
        TFieldType EnabledType;
        bool NoAccessCountField;
        QString Password;
        QString ExpectedEnabled;
        QString ExpectedCount;
    };
    const QList<TCase> Cases{
        {"Boolean enabled column, typed password", ftBoolean, false, "s3cret", "True", "0"},
        {"integer enabled column, empty password, no access count", ftInteger, true, "", "1", "<null>"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Dlg.reset();
        Open(DemoRows(), C.EnabledType);
        Events.clear();
        RecordEvents();
        if (C.NoAccessCountField) Manager->UserBindary()->SetAccessCountField(QString());
        const QDateTime Before = QDateTime::currentDateTime().addSecs(-1);
        OnUserEditor([&](TfrmEditUser* E) {
            EXPECT_TRUE(E->txtUsername->text().isEmpty());
            EXPECT_TRUE(E->txtPassword->text().isEmpty());
            EXPECT_TRUE(E->txtPasswordVerify->text().isEmpty());
            EXPECT_TRUE(E->cbEnabled->isChecked()) << "the new row's default shows";
            QTest::keyClicks(E->txtUsername, QStringLiteral("dave"));
            QTest::keyClicks(E->txtFullName, QStringLiteral("Dave Diver"));
            QTest::keyClicks(E->txtPassword, C.Password);
            QTest::keyClicks(E->txtPasswordVerify, C.Password);
            QTest::mouseClick(E->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(Dlg->btnAddUser, Qt::LeftButton);

        EXPECT_THAT(UserNames(), ElementsAre("alice", "bob", "carol", "dave"));
        const QStringList Row =
            UserColumns("dave", {"FullName", "AccessCount", "CreatedDate", "Enabled", "LastAccess"});
        EXPECT_THAT(Row,
                    ElementsAre("Dave Diver", C.ExpectedCount, QDate::currentDate().toString(Qt::ISODate),
                                C.ExpectedEnabled, "<null>"));
        Users->Locate("UserName", "dave");
        const QDateTime Created = Users->FieldByName("CreatedTime")->AsDateTime();
        EXPECT_EQ(Created.date(), QDate(1899, 12, 30));
        EXPECT_GE(Created.time(), Before.time());
        const QString Stored = StoredPassword("dave");
        EXPECT_THAT(Stored.toStdString(), StartsWith("$argon2id$"));
        EXPECT_TRUE(Manager->UserBindary()->PasswordMatches(Stored, C.Password));
        EXPECT_FALSE(Manager->UserBindary()->PasswordMatches(Stored, C.Password + "x"));
        EXPECT_THAT(Events, ElementsAre("OnUserAdded(dave)"));
        EXPECT_THAT(Lines(Dlg->tvMembershipUsers), ElementsAre("alice", "bob", "carol", "dave"));
        EXPECT_EQ(Lines(Dlg->tvUsersUsers).last(), "dave");
        EXPECT_EQ(Dialogs.Unexpected(), 0);
    }
}

TEST_P(DialogCommands, CancellingTheNewUserChangesNoTableButRefreshesTheUserTrees) {
    Open(DemoRows());
    RecordEvents();
    Select(Dlg->tvUsersUsers, "bob");
    Users->Append();
    Users->FieldByName("UserName")->SetAsString("zed"); // added elsewhere meanwhile
    Users->Post();
    OnUserEditor([](TfrmEditUser* E) {
        QTest::keyClicks(E->txtUsername, QStringLiteral("never"));
        QTest::mouseClick(E->btnCancel, Qt::LeftButton);
    });
    Dlg->AddUser1->trigger();
    EXPECT_THAT(UserNames(), ElementsAre("alice", "bob", "carol", "zed"));
    EXPECT_EQ(Users->State(), dsBrowse);
    EXPECT_THAT(Events, IsEmpty());
    EXPECT_THAT(Lines(Dlg->tvMembershipUsers), ElementsAre("alice", "bob", "carol", "zed"));
    EXPECT_EQ(Dlg->tvUsersUsers->Selected(), nullptr) << "the rebuilt tree has no selection";
}

TEST_P(DialogCommands, EditingWithoutTouchingThePasswordKeepsTheStoredValueByteForByte) {
    Open(DemoRows());
    RecordEvents();
    Select(Dlg->tvUsersUsers, "alice/Orders.View"); // a permission node edits its user
    OnUserEditor([](TfrmEditUser* E) {
        EXPECT_EQ(E->txtUsername->text(), "alice");
        EXPECT_TRUE(E->txtPassword->text().isEmpty()) << "a stored password is never shown";
        EXPECT_TRUE(E->txtPasswordVerify->text().isEmpty());
        QTest::keyClicks(E->txtFullName, QStringLiteral("Alice Archer"));
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    QTest::mouseDClick(
        Dlg->tvUsersUsers->viewport(), Qt::LeftButton, {},
        Dlg->tvUsersUsers->visualItemRect(Node(Dlg->tvUsersUsers, "alice/Orders.View")).center());
    EXPECT_THAT(UserColumns("alice", {"FullName", "Password"}), ElementsAre("Alice Archer", "stored-a"));
    EXPECT_THAT(Events, ElementsAre("OnUserEdited(alice)"));
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DialogCommands, ATypedPasswordIsStoredInTheSafeFormAndAMismatchKeepsTheEditorOpen) {
    Open(DemoRows());
    Select(Dlg->tvUsersUsers, "bob");
    OnUserEditor([this](TfrmEditUser* E) {
        QTest::keyClicks(E->txtPassword, QStringLiteral("NewPass"));
        QTest::keyClicks(E->txtPasswordVerify, QStringLiteral("newpass"));
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
        EXPECT_TRUE(E->isVisible());
        EXPECT_THAT(Dialogs.MessageTexts(), ElementsAre("Passwords do not match."));
        Retype(E->txtPasswordVerify, QStringLiteral("NewPass"));
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    Dlg->EditUser1->trigger();
    const QString Stored = StoredPassword("bob");
    EXPECT_THAT(Stored.toStdString(), StartsWith("$argon2id$"));
    EXPECT_TRUE(Manager->Login("bob", "NewPass"));
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DialogCommands, RenamingAUserCarriesItsGrantsAndMembershipsAndSaysSo) {
    Open(DemoRows());
    Select(Dlg->tvUsersUsers, "alice");
    OnUserEditor([](TfrmEditUser* E) {
        Retype(E->txtUsername, QStringLiteral("alicia"));
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    Dlg->btnEditUser->click();
    EXPECT_THAT(Lines(Dlg->tvUsersUsers), ElementsAre("alicia", "alicia/Orders.Edit", "alicia/Orders.View", "bob",
                                                      "bob/Reports.View", "carol"));
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups),
                ElementsAre("Admins", "Admins/alicia", "Staff", "Staff/alicia", "Staff/bob"));
    EXPECT_EQ(Rows(UserPermissions, {"UserName"}).first().first(), "alicia");
    EXPECT_THAT(Dialogs.MessageTexts(),
                ElementsAre("Saved the user alicia; its 2 grants and 2 memberships went with it."));
    EXPECT_EQ(Manager->ResolvePermissions("alicia").size(), 3);
}

// With an audit table, the editors of an existing user or group open its history, also from
// before a rename; ShowHistory false keeps the bare editors.
TEST_P(DialogCommands, TheEditorsOpenTheHistoryOfWhatTheyEdit) {
    Open(DemoRows());
    QList<TColumn> Columns;
    for (const char* C : {"LoggedAt", "Actor", "Origin", "Action", "Subject", "Object", "Details"})
        Columns.append({QLatin1String(C), ftString});
    TzorAuditBindary* Audit = Manager->AuditBindary();
    Audit->SetDataSource(Source(Db->CreateTable("SecurityLog", Columns, {}, Root.get())));
    Audit->SetActor("ann");
    Audit->SetOrigin("desk-7 orvo-desktop");
    Select(Dlg->tvUsersUsers, "bob");
    OnUserEditor([](TfrmEditUser* E) {
        Retype(E->txtUsername, QStringLiteral("robert"));
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    Dlg->btnEditUser->click();
    Select(Dlg->tvUsersUsers, "robert");
    QStringList Shown;
    OnUserEditor([&](TfrmEditUser* E) {
        EXPECT_TRUE(E->btnHistory->isVisible());
        Dialogs.OnShowModal([&](QDialog* Form) {
            auto* History = qobject_cast<TfrmHistory*>(Form);
            ASSERT_NE(History, nullptr);
            for (const QString& Row : History->RowTexts())
                Shown.append(Row.section(" | ", 1));
            QTest::mouseClick(History->btnClose, Qt::LeftButton);
        });
        QTest::mouseClick(E->btnHistory, Qt::LeftButton);
        QTest::mouseClick(E->btnCancel, Qt::LeftButton);
    });
    Dlg->btnEditUser->click();
    EXPECT_EQ(Shown, QStringList{"ann | desk-7 orvo-desktop | user-renamed | user bob | user robert | "
                                 "UserName: \"bob\" -> \"robert\"; 1 grant and 1 membership went with it"});
    Dlg->SetShowHistory(false);
    Select(Dlg->tvGroupsGroups, "Staff");
    OnGroupEditor([](TfrmEditGroup* E) {
        EXPECT_FALSE(E->btnHistory->isVisible());
        QTest::mouseClick(E->btnCancel, Qt::LeftButton);
    });
    Dlg->btnEditGroup->click();
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DialogCommands, EditingAUserWhoseRowWentElsewhereDoesNothing) {
    Open(DemoRows());
    Select(Dlg->tvUsersUsers, "carol");
    DeleteElsewhere(Users, "UserName", "carol");
    Dlg->btnEditUser->click();
    EXPECT_EQ(Dialogs.Unexpected(), 0) << "no editor opened";
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersUsers), "carol") << "no refresh";
}

TEST_P(DialogCommands, RemovingAUserAsksAndNoChangesNothing) {
    Open(DemoRows());
    RecordEvents();
    Select(Dlg->tvUsersUsers, "bob");
    Dialogs.Answer(mrNo);
    Dlg->btnDeleteUser->click();
    ASSERT_EQ(Dialogs.Messages().size(), 1u);
    EXPECT_EQ(Dialogs.Messages()[0].Text, "Are you sure you want to delete bob?\n\nbob, with 1 grant and 1 membership");
    EXPECT_EQ(Dialogs.Messages()[0].DlgType, mtConfirmation);
    EXPECT_EQ(Dialogs.Messages()[0].Buttons, mbYes | mbNo);
    EXPECT_THAT(UserNames(), ElementsAre("alice", "bob", "carol"));
    EXPECT_THAT(Events, IsEmpty());
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersUsers), "bob") << "nothing refreshed";
}

TEST_P(DialogCommands, RemovingAUserTakesItsGrantsAndMembershipsAlong) {
    Open(DemoRows());
    RecordEvents();
    Select(Dlg->tvUsersUsers, "alice");
    Dialogs.Answer(mrYes);
    Dlg->Remove1->trigger();
    EXPECT_EQ(Dialogs.MessageTexts().value(0),
              "Are you sure you want to delete alice?\n\nalice, with 2 grants and 2 memberships");
    EXPECT_THAT(UserNames(), ElementsAre("bob", "carol"));
    EXPECT_THAT(Events, ElementsAre("OnUserDeleted(alice)"));
    EXPECT_EQ(Rows(UserPermissions, {"UserName"}), QList<QStringList>{{"bob"}});
    EXPECT_EQ(Rows(Membership, {"UserName"}), QList<QStringList>{{"bob"}});
    EXPECT_THAT(Lines(Dlg->tvUsersUsers), ElementsAre("bob", "bob/Reports.View", "carol"));
    EXPECT_THAT(Lines(Dlg->tvMembershipUsers), ElementsAre("bob", "carol"));
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups), ElementsAre("Admins", "Staff", "Staff/bob"));
}

TEST_P(DialogCommands, RemovingAUserWhoseRowWentElsewhereAsksAndRefreshes) {
    Open(DemoRows());
    RecordEvents();
    Select(Dlg->tvUsersUsers, "carol");
    DeleteElsewhere(Users, "UserName", "carol");
    Dialogs.Answer(mrYes);
    Dlg->btnDeleteUser->click();
    EXPECT_EQ(Dialogs.Messages().size(), 1u);
    EXPECT_THAT(Events, IsEmpty());
    EXPECT_THAT(Lines(Dlg->tvMembershipUsers), ElementsAre("alice", "bob"));
}

TEST_P(DialogCommands, AFailingPostCancelsTheRowAndReportsTheError) {
    Open(DemoRows());
    RecordEvents();
    Manager->UserBindary()->SetPasswordField(QStringLiteral("NoSuchColumn"));
    Select(Dlg->tvUsersUsers, "bob");
    QPointer<QWidget> Editor;
    OnUserEditor([&](TfrmEditUser* E) {
        Editor = E;
        QTest::keyClicks(E->txtUsername, QStringLiteral("eve"));
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    Dlg->btnAddUser->click();
    ASSERT_EQ(Dialogs.Messages().size(), 1u);
    EXPECT_EQ(Dialogs.Messages()[0].DlgType, mtError);
    EXPECT_THAT(Dialogs.Messages()[0].Text.toStdString(), ::testing::HasSubstr("NoSuchColumn"));
    EXPECT_EQ(Users->State(), dsBrowse) << "not left in insert state";
    EXPECT_THAT(UserNames(), ElementsAre("alice", "bob", "carol"));
    EXPECT_THAT(Events, IsEmpty());
    EXPECT_EQ(SelectedCaption(Dlg->tvUsersUsers), "bob") << "no tree rebuilt";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Editor.isNull()) << "the editor is released";
}

TEST_P(DialogCommands, GroupsAreAddedEditedAndRemovedThroughTheirEditor) {
    Open(DemoRows());
    RecordEvents();
    OnGroupEditor([](TfrmEditGroup* E) {
        EXPECT_EQ(E->focusWidget(), E->txtGroupName);
        QTest::keyClicks(E->txtGroupName, QStringLiteral("Auditors"));
        QTest::keyClicks(E->txtGroupDescription, QStringLiteral("Read everything"));
        QTest::keyClick(E->txtGroupDescription, Qt::Key_Return); // Enter presses OK
    });
    Dlg->AddGroup1->trigger();
    EXPECT_THAT(GroupNames(), ElementsAre("Admins", "Staff", "Auditors"));
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups).last(), "Auditors");

    Select(Dlg->tvGroupsGroups, "Staff");
    OnGroupEditor([](TfrmEditGroup* E) {
        EXPECT_EQ(E->txtGroupName->text(), "Staff");
        Retype(E->txtGroupName, QStringLiteral("Everyone"));
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    QTest::mouseDClick(Dlg->tvGroupsGroups->viewport(), Qt::LeftButton, {},
                       Dlg->tvGroupsGroups->visualItemRect(Node(Dlg->tvGroupsGroups, "Staff")).center());
    // The renamed group's grants and memberships go with it.
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups), ElementsAre("Admins", "Admins/Users.Manage", "Everyone",
                                                        "Everyone/Orders.View", "Auditors"));
    EXPECT_THAT(Lines(Dlg->tvMembershipGroups),
                ElementsAre("Admins", "Admins/alice", "Everyone", "Everyone/alice", "Everyone/bob", "Auditors"));
    EXPECT_EQ(Dialogs.MessageTexts().value(0), "Saved the group Everyone; its 1 grant and 2 memberships went with it.");
    Dialogs.ClearMessages();

    Select(Dlg->tvGroupsGroups, "Auditors");
    Dialogs.Answer(mrYes);
    Dlg->btnDeleteGroup->click();
    EXPECT_EQ(Dialogs.MessageTexts().value(0), "Are you sure you want to delete Auditors?\n\nAuditors, with 0 grants and 0 memberships");
    EXPECT_THAT(GroupNames(), ElementsAre("Admins", "Everyone"));
    EXPECT_THAT(Events,
                ElementsAre("OnGroupAdded(Auditors)", "OnGroupEdited(Everyone)", "OnGroupDeleted(Auditors)"));
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_P(DialogCommands, GroupCommandsOnPermissionNodesMissingRowsAndEscape) {
    Open(DemoRows());
    RecordEvents();
    // Edit does not follow a permission node to its group.
    Select(Dlg->tvGroupsGroups, "Admins/Users.Manage");
    Dlg->EditGroup1->trigger();
    EXPECT_EQ(Dialogs.Unexpected(), 0);

    // Escape cancels the editor, and the row with it.
    Select(Dlg->tvGroupsGroups, "Admins");
    OnGroupEditor([](TfrmEditGroup* E) {
        Retype(E->txtGroupName, QStringLiteral("Root"));
        QTest::keyClick(E->txtGroupName, Qt::Key_Escape);
    });
    Dlg->btnEditGroup->click();
    EXPECT_THAT(GroupNames(), ElementsAre("Admins", "Staff"));
    EXPECT_EQ(Groups->State(), dsBrowse);

    // No: nothing changes and nothing is refreshed.
    Select(Dlg->tvGroupsGroups, "Staff");
    Dialogs.Answer(mrNo);
    Dlg->Remove2->trigger();
    EXPECT_EQ(SelectedCaption(Dlg->tvGroupsGroups), "Staff");

    // A group deleted elsewhere: edit does nothing; remove asks, fires nothing and refreshes.
    DeleteElsewhere(Groups, "GroupName", "Staff");
    Dlg->btnEditGroup->click();
    Dialogs.Answer(mrYes);
    Dlg->btnDeleteGroup->click();
    EXPECT_THAT(Lines(Dlg->tvGroupsGroups), ElementsAre("Admins", "Admins/Users.Manage"));
    EXPECT_THAT(Events, IsEmpty());
    EXPECT_EQ(Dialogs.Unexpected(), 0);
    EXPECT_EQ(Dialogs.Pending(), 0);
}

TEST_P(DialogCommands, TheOperationsForApplicationsWorkOnTheCurrentRows) {
    Open(DemoRows());
    ASSERT_TRUE(Manager->UserBindary()->Locate("carol"));
    Dlg->AddUserPermission("Users.Manage");
    ASSERT_TRUE(Manager->GroupBindary()->Locate("Admins"));
    Dlg->AddGroupPermission("Orders.Edit");
    EXPECT_EQ(Rows(UserPermissions, {"Permission", "UserName"}).last(),
              QStringList({"Users.Manage", "carol"}));
    EXPECT_EQ(Rows(GroupPermissions, {"Permission", "UserName"}).last(),
              QStringList({"Orders.Edit", "Admins"}));
    Dlg->RemoveUserPermission("Orders.Edit"); // the first row holding it
    Dlg->RemoveGroupPermission("Orders.Edit");
    EXPECT_EQ(Rows(UserPermissions, {"Permission"}).size(), 3u);
    EXPECT_EQ(Rows(GroupPermissions, {"Permission"}).size(), 2u);
    EXPECT_THAT(Lines(Dlg->tvUsersUsers), ElementsAre("alice", "alice/Orders.Edit", "alice/Orders.View",
                                                      "bob", "bob/Reports.View", "carol"))
        << "nothing refreshed";
}

TEST_P(DialogCommands, EditorsRefuseNamesThatCannotBeStoredOrExistAlreadyAndChangeNothing) {
    const QString Rule = "A %1 name cannot be empty or blanks only, nor hold a line break or another control "
                         "character.";
    struct TCase {
        const char* Why;
        bool Group;
        const char* Edited; // the row edited; null adds one
        QString Name;
        QString Refusal; // empty: accepted
        bool CaseSensitiveUsername = false;
        bool Leftovers = false; // alice's memberships name the new user too, as the look-ups read them
    };
    const QList<TCase> Cases{
        {"empty", false, nullptr, "", Rule.arg("user")},
        {"blanks only", false, nullptr, " \t ", Rule.arg("user")},
        {"a line break", false, nullptr, "new\nline", Rule.arg("user")},
        {"another control character", false, nullptr, QString("a") + QChar(0x7f), Rule.arg("user")},
        {"a line separator", false, nullptr, QString("a") + QChar(0x2028) + "b", Rule.arg("user")},
        {"a user of another letter case", false, nullptr, "ALICE", "A user named \"ALICE\" exists already."},
        {"case-sensitive user names", false, nullptr, "ALICE", "", true, true},
        {"renamed to another user", false, "bob", "Carol", "A user named \"Carol\" exists already."},
        {"its own name in other letters", false, "bob", "BOB", ""},
        {"an empty group name", true, nullptr, "", Rule.arg("group")},
        {"a group of another letter case", true, nullptr, "staff", "A group named \"staff\" exists already."},
        {"case-sensitive user names do not make groups so", true, nullptr, "staff",
         "A group named \"staff\" exists already.", true},
        {"a group renamed to another", true, "Admins", "STAFF", "A group named \"STAFF\" exists already."},
        {"a group keeping its name", true, "Admins", "Admins", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        Dlg.reset();
        Open(DemoRows());
        Manager->UserBindary()->SetCaseSensitiveUsername(C.CaseSensitiveUsername);
        Events.clear();
        Dialogs.ClearMessages();
        RecordEvents();
        if (C.Leftovers) Dialogs.Answer(mrNo);
        TDataSet* Table = C.Group ? Groups : Users;
        const auto Before = Rows(Table, {C.Group ? "GroupName" : "UserName"});
        auto Work = [&](QLineEdit* NameBox, QWidget* Form, QAbstractButton* Ok, QAbstractButton* Cancel) {
            NameBox->selectAll(); // pasted, as line breaks cannot be typed into the box
            NameBox->insert(C.Name);
            QTest::mouseClick(Ok, Qt::LeftButton);
            if (C.Refusal.isEmpty()) return;
            EXPECT_TRUE(Form->isVisible());
            EXPECT_THAT(Dialogs.MessageTexts(), ElementsAre(C.Refusal));
            QTest::mouseClick(Cancel, Qt::LeftButton);
        };
        if (C.Group)
            OnGroupEditor([&](TfrmEditGroup* E) { Work(E->txtGroupName, E, E->btnOK, E->btnCancel); });
        else
            OnUserEditor([&](TfrmEditUser* E) { Work(E->txtUsername, E, E->btnOK, E->btnCancel); });
        if (C.Edited) Select(C.Group ? Dlg->tvGroupsGroups : Dlg->tvUsersUsers, C.Edited);
        (C.Group ? (C.Edited ? Dlg->btnEditGroup : Dlg->btnAddGroup)
                 : (C.Edited ? Dlg->btnEditUser : Dlg->btnAddUser))
            ->click();

        const auto After = Rows(Table, {C.Group ? "GroupName" : "UserName"});
        if (C.Refusal.isEmpty()) {
            EXPECT_EQ(Events.size(), 1);
            EXPECT_TRUE(After.contains(QStringList{C.Name}));
        } else {
            EXPECT_EQ(After, Before);
            EXPECT_THAT(Events, IsEmpty());
        }
        EXPECT_EQ(Table->State(), dsBrowse);
        EXPECT_EQ(Dialogs.Unexpected(), 0);
    }
}

TEST_P(DialogCommands, TheEnabledBoxShowsWhatTheLoginDecidesAndATickEnables) {
    struct TCase {
        TFieldType Type;
        QVariant Enabled;
    };
    const QList<TCase> Cases{{ftInteger, 1},          {ftInteger, 2},     {ftInteger, 0},     {ftInteger, -1},
                             {ftInteger, QVariant()}, {ftBoolean, true},  {ftBoolean, false}, {ftString, "1"},
                             {ftString, " 1"},        {ftString, "True"}, {ftString, "0"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Enabled.toString().toStdString() + " in a column of type " + std::to_string(C.Type));
        Dlg.reset();
        TSecurityRows Rows = DemoRows();
        Rows.Users = {UserRow("dora", "pw", C.Enabled)};
        Open(Rows, C.Type);
        // What the login decides; a value it cannot read lets nobody in.
        auto LetsIn = [this] {
            bool In = false;
            try {
                In = Manager->Login("dora", "pw");
            } catch (const EDatabaseError&) {
            }
            Manager->Logout();
            return In;
        };
        const bool Enabled = LetsIn();
        const QString Stored = UserColumns("dora", {"Enabled"}).value(0);

        // OK without touching the box keeps the value as it is.
        Select(Dlg->tvUsersUsers, "dora");
        OnUserEditor([&](TfrmEditUser* E) {
            EXPECT_EQ(E->cbEnabled->isChecked(), Enabled);
            QTest::mouseClick(E->btnOK, Qt::LeftButton);
        });
        Dlg->btnEditUser->click();
        EXPECT_EQ(UserColumns("dora", {"Enabled"}).value(0), Stored);

        // Clicking the box once turns the login's decision round.
        Select(Dlg->tvUsersUsers, "dora");
        OnUserEditor([&](TfrmEditUser* E) {
            QTest::mouseClick(E->cbEnabled, Qt::LeftButton);
            EXPECT_EQ(E->cbEnabled->isChecked(), !Enabled);
            QTest::mouseClick(E->btnOK, Qt::LeftButton);
        });
        Dlg->btnEditUser->click();
        EXPECT_EQ(LetsIn(), !Enabled);
        EXPECT_EQ(Dialogs.Unexpected(), 0);
    }
}

// The core's one name rule in both editors: a refused name says why and keeps the editor open.
TEST_P(DialogCommands, BothEditorsApplyTheOneNameRule) {
    Open(DemoRows());
    for (const TNameRuleCase& C : NameRuleCases())
        for (const bool Group : {false, true}) {
            SCOPED_TRACE(std::string(C.Why) + (Group ? " (group)" : " (user)"));
            Dialogs.ClearMessages();
            TDataSet* Table = Group ? Groups : Users;
            const auto Before = Rows(Table, {Group ? "GroupName" : "UserName"});
            auto Work = [&](QLineEdit* NameBox, QWidget* Form, QAbstractButton* Ok, QAbstractButton* Cancel) {
                NameBox->selectAll();
                NameBox->insert(C.Name);
                QTest::mouseClick(Ok, Qt::LeftButton);
                if (C.Refusal.isEmpty()) return;
                EXPECT_TRUE(Form->isVisible());
                EXPECT_THAT(Dialogs.MessageTexts(),
                            ElementsAre(C.Refusal.arg(Group ? "group" : "user") + "."));
                QTest::mouseClick(Cancel, Qt::LeftButton);
            };
            if (Group)
                OnGroupEditor([&](TfrmEditGroup* E) { Work(E->txtGroupName, E, E->btnOK, E->btnCancel); });
            else
                OnUserEditor([&](TfrmEditUser* E) { Work(E->txtUsername, E, E->btnOK, E->btnCancel); });
            (Group ? Dlg->btnAddGroup : Dlg->btnAddUser)->click();
            const auto After = Rows(Table, {Group ? "GroupName" : "UserName"});
            if (C.Refusal.isEmpty())
                EXPECT_TRUE(After.contains(QStringList{C.Name}));
            else
                EXPECT_EQ(After, Before);
            EXPECT_EQ(Dialogs.Unexpected(), 0);
        }
}

// A new user or group under a name that grants and memberships name already: the editor says so
// before OK; Yes clears them, No keeps them, Cancel goes back to the editor.
TEST_P(DialogCommands, AddingUnderANameWithLeftoversAsksWhetherToClearThem) {
    TSecurityRows R = DemoRows();
    R.UserPermissions.append(QVariantList{"Orders.Edit", "gina"});
    R.Membership.append(QVariantList{"GINA", "Staff"});
    R.GroupPermissions.append(QVariantList{"Orders.View", "Auditors"});
    for (const TModalResult Answer : {mrYes, mrNo, mrCancel}) {
        SCOPED_TRACE(Answer);
        Dlg.reset();
        Open(R);
        Dialogs.ClearMessages();
        Dialogs.Answer(Answer);
        if (Answer == mrCancel) Dialogs.Answer(mrYes); // asked again on the second OK
        OnUserEditor([&](TfrmEditUser* E) {
            E->txtUsername->insert("gina");
            QTest::mouseClick(E->btnOK, Qt::LeftButton);
            if (Answer != mrCancel) return;
            EXPECT_TRUE(E->isVisible()) << "Cancel goes back to the editor";
            QTest::mouseClick(E->btnOK, Qt::LeftButton);
        });
        Dlg->btnAddUser->click();
        ASSERT_FALSE(Dialogs.MessageTexts().isEmpty());
        EXPECT_EQ(
            Dialogs.MessageTexts().first(),
            "The name \"gina\" still holds 1 grant and 1 membership, left from before: a new user of that "
            "name would hold them at once.\n\nClear them first? Yes clears them, No keeps them for the new "
            "user, Cancel goes back.");
        const bool Cleared = Answer != mrNo;
        EXPECT_EQ(Rows(UserPermissions, {"UserName"}).contains(QStringList{"gina"}), !Cleared);
        EXPECT_EQ(Rows(Membership, {"UserName"}).contains(QStringList{"GINA"}), !Cleared);
        EXPECT_TRUE(Rows(Users, {"UserName"}).contains(QStringList{"gina"}));
        EXPECT_EQ(Rows(GroupPermissions, {"UserName"}).size(), 3) << "other rows stay";
        EXPECT_EQ(Dialogs.Unexpected(), 0);
        EXPECT_EQ(Dialogs.Pending(), 0);
    }
    // The group editor likewise.
    Dlg.reset();
    Open(R);
    Dialogs.Answer(mrYes);
    OnGroupEditor([&](TfrmEditGroup* E) {
        E->txtGroupName->insert("auditors");
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
    });
    Dlg->btnAddGroup->click();
    EXPECT_FALSE(Rows(GroupPermissions, {"UserName"}).contains(QStringList{"Auditors"}));
    EXPECT_TRUE(Rows(Groups, {"GroupName"}).contains(QStringList{"auditors"}));
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

// The password rule in the user editor: a new user's password, or a typed new one, must pass it;
// an edit that leaves the box empty keeps the stored password without a word.
TEST_P(DialogCommands, TheUserEditorAppliesThePasswordRule) {
    PasswordRule = true;
    Open(DemoRows());
    struct TCase {
        const char* Edited; // null: a new user "gina"
        QString Password;
        QString Refusal; // empty: accepted
    };
    const QString Short =
        "The password is too short. Use at least 8 characters; a few unrelated words make a strong password.";
    const QList<TCase> Cases{
        {nullptr, "", Short},
        {nullptr, "gina-rules-here",
         "The password contains the user name. Choose one that does not; a few "
         "unrelated words make a strong password."},
        {nullptr, "password1",
         "The password is too easy to guess: it is built on a common password or word. Add a "
         "word or two; a few unrelated words make a strong password."},
        {nullptr, "river candle orbit", ""},
        {"bob", "", ""},
        {"bob", "abcdefghij",
         "The password is too easy to guess: it is a sequence such as abc or 123. Add a word "
         "or two; a few unrelated words make a strong password."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Password.toStdString());
        Dialogs.ClearMessages();
        const auto Before = Rows(Users, {"UserName", "Password"});
        OnUserEditor([&](TfrmEditUser* E) {
            if (!C.Edited) E->txtUsername->insert("gina");
            E->txtPassword->insert(C.Password);
            E->txtPasswordVerify->setText(C.Password);
            QTest::mouseClick(E->btnOK, Qt::LeftButton);
            if (C.Refusal.isEmpty()) return;
            EXPECT_TRUE(E->isVisible());
            EXPECT_THAT(Dialogs.MessageTexts(), ElementsAre(C.Refusal));
            QTest::mouseClick(E->btnCancel, Qt::LeftButton);
        });
        if (C.Edited) Select(Dlg->tvUsersUsers, C.Edited);
        (C.Edited ? Dlg->btnEditUser : Dlg->btnAddUser)->click();
        if (!C.Refusal.isEmpty() || (C.Edited && C.Password.isEmpty())) {
            EXPECT_EQ(Rows(Users, {"UserName", "Password"}), Before);
        }
        EXPECT_EQ(Dialogs.Unexpected(), 0);
    }
    EXPECT_TRUE(Rows(Users, {"UserName"}).contains(QStringList{"gina"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogCommands, ::testing::ValuesIn(AllBackends()), BackendName);

} // namespace
