#include "DialogFixture.h"

#include "db/SqlConnection.h"

namespace {

const auto SBusy =
    QStringLiteral("The security database is busy; nothing was changed. Try again in a moment.");

class DialogBusy : public DialogTest {};

// A grant that meets a write lock held by another program shows one message that says what to do,
// logs what the database said, changes nothing, and works once the lock is gone.
TEST_P(DialogBusy, ALockedDatabaseShowsOneMessageAndTheDialogStaysUsable) {
    if (GetParam() != TBackend::SQLite) GTEST_SKIP() << "a lock that makes writers give up is SQLite's";
    Open(DemoRows());
    SetSQLiteBusyTimeout(200);
    static QStringList Logged;
    Logged.clear();
    const QtMessageHandler Previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& M) { Logged << M; });
    ShowPageOf(Dlg->tvUsersUsers);
    Select(Dlg->tvUsersUsers, "bob");
    Select(Dlg->tvUsersPermissions, "Orders.Edit");
    TSqlConnection Holder;
    Holder.SetDatabaseURL(Db->DatabaseURL());
    Holder.ExecSql(QStringLiteral("BEGIN IMMEDIATE"));
    Dlg->btnPermissionToUser->click();
    Holder.ExecSql(QStringLiteral("ROLLBACK"));
    qInstallMessageHandler(Previous);
    SetSQLiteBusyTimeout(10000);
    EXPECT_EQ(Dialogs.MessageTexts(), QStringList{SBusy});
    EXPECT_EQ(Logged.filter(QStringLiteral("database is locked")).size(), 1)
        << Logged.join('\n').toStdString();
    EXPECT_FALSE(Lines(Dlg->tvUsersUsers).contains(QStringLiteral("bob/Orders.Edit")));

    Dialogs.ClearMessages();
    Select(Dlg->tvUsersUsers, "bob");
    Select(Dlg->tvUsersPermissions, "Orders.Edit");
    Dlg->btnPermissionToUser->click();
    EXPECT_EQ(Dialogs.MessageTexts(), QStringList());
    EXPECT_TRUE(Lines(Dlg->tvUsersUsers).contains(QStringLiteral("bob/Orders.Edit")));
}

// The editors' OK while another program holds the write lock: one message, the details logged, the
// editor still open with what was typed, and OK stores it once the lock is gone.
TEST_P(DialogBusy, TheEditorsOkOnALockedDatabaseKeepsTheEditorAndItsEntries) {
    if (GetParam() != TBackend::SQLite) GTEST_SKIP() << "a lock that makes writers give up is SQLite's";
    Open(DemoRows());
    SetSQLiteBusyTimeout(200);
    static QStringList Logged;
    const QtMessageHandler Previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& M) { Logged << M; });
    TSqlConnection Holder;
    Holder.SetDatabaseURL(Db->DatabaseURL());
    // Presses OK while the lock is held, then again once it is gone.
    auto OkLockedThenFree = [&](QDialog* Editor, QPushButton* Ok, const std::function<void()>& EntriesKept) {
        Dialogs.ClearMessages();
        Logged.clear();
        Holder.ExecSql(QStringLiteral("BEGIN IMMEDIATE"));
        Dialogs.Answer(mrOk); // the message's one button
        QTest::mouseClick(Ok, Qt::LeftButton);
        Holder.ExecSql(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(Dialogs.MessageTexts(), QStringList{SBusy});
        EXPECT_EQ(Logged.filter(QStringLiteral("database is locked")).size(), 1)
            << Logged.join('\n').toStdString();
        EXPECT_TRUE(Editor->isVisible());
        EntriesKept();
        Dialogs.ClearMessages();
        QTest::mouseClick(Ok, Qt::LeftButton);
        EXPECT_FALSE(Editor->isVisible());
    };

    ShowPageOf(Dlg->tvUsersUsers);
    OnUserEditor([&](TfrmEditUser* E) {
        QTest::keyClicks(E->txtUsername, QStringLiteral("zoe"));
        QTest::keyClicks(E->txtFullName, QStringLiteral("Zoe Quill"));
        QTest::keyClicks(E->txtPassword, QStringLiteral("quiet meadow lantern"));
        QTest::keyClicks(E->txtPasswordVerify, QStringLiteral("quiet meadow lantern"));
        OkLockedThenFree(E, E->btnOK, [E] {
            EXPECT_EQ(E->txtUsername->text(), "zoe");
            EXPECT_EQ(E->txtFullName->text(), "Zoe Quill");
            EXPECT_EQ(E->txtPassword->text(), "quiet meadow lantern");
        });
    });
    Dlg->btnAddUser->click();
    EXPECT_TRUE(Lines(Dlg->tvUsersUsers).contains(QStringLiteral("zoe")));
    EXPECT_EQ(UserColumns(QStringLiteral("zoe"), {QStringLiteral("FullName")}), QStringList{"Zoe Quill"});

    ShowPageOf(Dlg->tvGroupsGroups);
    OnGroupEditor([&](TfrmEditGroup* E) {
        QTest::keyClicks(E->txtGroupName, QStringLiteral("Auditors"));
        OkLockedThenFree(E, E->btnOK, [E] { EXPECT_EQ(E->txtGroupName->text(), "Auditors"); });
    });
    Dlg->btnAddGroup->click();
    EXPECT_TRUE(Lines(Dlg->tvGroupsGroups).contains(QStringLiteral("Auditors")));

    // An edit that met the lock with a new password typed, then OK with the box emptied: the
    // stored password stays as it was.
    ShowPageOf(Dlg->tvUsersUsers);
    Select(Dlg->tvUsersUsers, "bob");
    const QStringList Stored = UserColumns(QStringLiteral("bob"), {QStringLiteral("Password")});
    OnUserEditor([&](TfrmEditUser* E) {
        QTest::keyClicks(E->txtPassword, QStringLiteral("quiet meadow lantern"));
        QTest::keyClicks(E->txtPasswordVerify, QStringLiteral("quiet meadow lantern"));
        Holder.ExecSql(QStringLiteral("BEGIN IMMEDIATE"));
        Dialogs.Answer(mrOk);
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
        Holder.ExecSql(QStringLiteral("ROLLBACK"));
        ASSERT_TRUE(E->isVisible());
        E->txtPassword->clear();
        E->txtPasswordVerify->clear();
        QTest::mouseClick(E->btnOK, Qt::LeftButton);
        EXPECT_FALSE(E->isVisible());
    });
    Dlg->btnEditUser->click();
    EXPECT_EQ(UserColumns(QStringLiteral("bob"), {QStringLiteral("Password")}), Stored);

    qInstallMessageHandler(Previous);
    SetSQLiteBusyTimeout(10000);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogBusy, ::testing::Values(TBackend::SQLite), BackendName);

} // namespace
