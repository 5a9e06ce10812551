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

INSTANTIATE_TEST_SUITE_P(Backends, DialogBusy, ::testing::Values(TBackend::SQLite), BackendName);

} // namespace
