#include "OrvoCommands.h"

#include "uSecDlgForm.h"

#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

using ::testing::ElementsAre;

namespace {

// `orvo admin` opens the security settings dialog for real on the tables of a SQLite database:
// the six tables open while it is shown, every change written at once.
class OrvoAdmin : public ::testing::Test {
protected:
    int Run(const QStringList& Arguments, const QString& Password = QString()) {
        Out.clear();
        QTextStream OutStream(&Out), ErrStream(&Err);
        TOrvoIO IO{OutStream, ErrStream,
                   [&](const QString&, bool, const TOrvoPasswordCheck&, QString& Typed) {
                       Typed = Password;
                       return true;
                   }};
        return RunOrvo(QStringList{"--db", Url} + Arguments, IO);
    }

    static QStringList Lines(TTreeView* Tree) {
        Tree->FillAll();
        QStringList Result;
        for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
            const TTreeNode* Top = Tree->topLevelItem(I);
            Result.append(Top->text(0));
            for (int J = 0; J < Top->childCount(); ++J)
                Result.append(Top->text(0) + QLatin1Char('/') + Top->child(J)->text(0));
        }
        return Result;
    }

    QTemporaryDir Dir;
    QString Url = QStringLiteral("sqlite:") + Dir.filePath("app.db");
    QString Out, Err;
    TScriptedDialogService Dialogs;
};

TEST_F(OrvoAdmin, ShowsTheTablesAndWritesWhatTheAdministratorChanges) {
    ASSERT_EQ(Run({"init"}), exDone) << Err.toStdString();
    ASSERT_EQ(Run({"user", "add", "alice"}, "river candle orbit"), exDone) << Err.toStdString();
    ASSERT_EQ(Run({"user", "add", "bob"}, "tidal quartz ember"), exDone);
    ASSERT_EQ(Run({"group", "add", "Admins"}), exDone);
    ASSERT_EQ(Run({"permission", "add", "Orders.Edit"}), exDone);
    ASSERT_EQ(Run({"permission", "add", "Orders.View"}), exDone);
    ASSERT_EQ(Run({"grant", "user", "alice", "Orders.Edit"}), exDone);
    ASSERT_EQ(Run({"member", "add", "alice", "Admins"}), exDone);

    Dialogs.OnShowModal([&](QDialog* Form) {
        auto* Dlg = qobject_cast<TfrmPermissionsDlg*>(Form);
        ASSERT_NE(Dlg, nullptr);
        TzorSecurityManager* M = Dlg->SecurityManager;
        ASSERT_NE(M, nullptr);
        for (TzorBindary* B :
             QList<TzorBindary*>{M->UserBindary(), M->UserBindary()->UserPermissions(), M->GroupBindary(),
                                 M->GroupBindary()->GroupPermissions(),
                                 M->GroupBindary()->GroupMembershipBindary(), M->PermissionBindary()})
            EXPECT_TRUE(B->DataSet()->Active()) << B->metaObject()->className();
        EXPECT_THAT(Lines(Dlg->tvUsersUsers), ElementsAre("alice", "alice/Orders.Edit", "bob"));
        EXPECT_THAT(Lines(Dlg->tvMembershipGroups), ElementsAre("Admins", "Admins/alice"));
        // Grant Orders.View to bob with the speed button, then close.
        Dlg->tvUsersUsers->SetSelected(Dlg->tvUsersUsers->topLevelItem(1));
        Dlg->tvUsersPermissions->SetSelected(Dlg->tvUsersPermissions->topLevelItem(1));
        QTest::mouseClick(Dlg->btnPermissionToUser, Qt::LeftButton);
        QTest::mouseClick(Dlg->btnOK, Qt::LeftButton);
    });
    EXPECT_EQ(Run({"admin"}), exDone) << Err.toStdString();
    EXPECT_EQ(Dialogs.Unexpected(), 0);
    EXPECT_EQ(Dialogs.Pending(), 0);
    ASSERT_EQ(Run({"permissions", "bob"}), exDone);
    EXPECT_EQ(Out, "Orders.View\n");
}

} // namespace
