#include "DemoDatabase.h"
#include "LoginForm.h"
#include "MainForm.h"

#include "support/QtPrinters.h"

#include "uFormPolicyDesigner.h"
#include "uHistoryForm.h"
#include "uSecAdmin.h"
#include "uSecControl.h"
#include "uSecDlgForm.h"

#include "vcl/Dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

using ::testing::ElementsAre;

// What a user can do with each secured part of the main window.
struct TWindowState {
    bool NewOrder;       // btnNewOrder enabled
    bool EditCustomer;   // edCustomer and edAmount writable
    bool DeleteOrder;    // btnDeleteOrder shown
    bool AuditTab;       // the tab of tsAudit shown
    bool Export;         // actExport enabled
    bool Administration; // actUsersAndPermissions and actFormPolicies enabled
    bool operator==(const TWindowState&) const = default;
};
void PrintTo(const TWindowState& S, std::ostream* Os) {
    *Os << "{new " << S.NewOrder << ", edit " << S.EditCustomer << ", delete " << S.DeleteOrder << ", audit "
        << S.AuditTab << ", export " << S.Export << ", admin " << S.Administration << '}';
}

// The demo on a fresh SQLite file, its main window shown, with a scripted dialog service.
class DesktopDemo : public ::testing::Test {
protected:
    void SetUp() override {
        Demo = std::make_unique<TDemoDatabase>(Dir.filePath(QStringLiteral("demo.db")));
        Main = std::make_unique<TfrmMain>(Demo->Manager());
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    }
    void TearDown() override {
        Main.reset();
        Demo.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The next login dialog is answered by typing User and Password and pressing OK.
    void TypeLogin(const QString& User, const QString& Password) {
        Dialogs.OnShowModal([User, Password](QDialog* Dialog) {
            auto* Login = qobject_cast<TfrmLogin*>(Dialog);
            ASSERT_NE(Login, nullptr);
            QTest::keyClicks(Login->edUserName, User);
            QTest::keyClicks(Login->edPassword, Password);
            QTest::mouseClick(Login->btnOK, Qt::LeftButton);
        });
    }
    // Logs in through the Security menu's "Log in as...".
    void LoginAs(const QString& User) {
        const auto U = std::find_if(DemoUsers().begin(), DemoUsers().end(),
                                    [&](const TDemoUser& D) { return User == D.UserName; });
        ASSERT_NE(U, DemoUsers().end());
        TypeLogin(User, U->Password);
        Main->actLoginAs->trigger();
        ASSERT_EQ(Demo->Manager()->CurrentUser(), User);
    }

    TWindowState State() const {
        TfrmMain* M = Main.get();
        EXPECT_EQ(M->edCustomer->isReadOnly(), M->edAmount->isReadOnly());
        EXPECT_EQ(M->actUsersAndPermissions->isEnabled(), M->actFormPolicies->isEnabled());
        EXPECT_EQ(M->actUsersAndPermissions->isEnabled(), M->actHistory->isEnabled());
        EXPECT_TRUE(M->actLogout->isEnabled() && M->actLoginAs->isEnabled()) << "never secured";
        return {M->btnNewOrder->isEnabled(),    !M->edCustomer->isReadOnly(),
                !M->btnDeleteOrder->isHidden(), M->tsAudit->TabVisible(),
                M->actExport->isEnabled(),      M->actUsersAndPermissions->isEnabled()};
    }

    QList<QStringList> StoredPolicies() {
        TDataSet* DS = Demo->Module().Tables().Permissions;
        QList<QStringList> Rows;
        for (DS->First(); !DS->Eof(); DS->Next())
            Rows.append({DS->FieldByName("Permission")->AsString(), DS->FieldByName("Items")->AsString(),
                         DS->FieldByName("Action")->AsString(), DS->FieldByName("FormName")->AsString()});
        return Rows;
    }

    QTemporaryDir Dir;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TDemoDatabase> Demo;
    std::unique_ptr<TfrmMain> Main;
};

const TWindowState Nothing{false, false, false, false, false, false};

TEST_F(DesktopDemo, FirstStartCreatesTheDemoDataAndLaterStartsKeepIt) {
    EXPECT_TRUE(Demo->Created());
    const QList<QStringList> Policies = StoredPolicies();
    EXPECT_EQ(Policies.size(), DemoPermissions().size()) << "each permission once, policy or not";
    EXPECT_EQ(Policies[0], (QStringList{"Orders.View", "", "0", ""}));
    EXPECT_EQ(Policies[2], (QStringList{"Orders.Edit", "edCustomer,edAmount", "3", "frmMain"}));
    Main.reset();
    Demo.reset();
    Demo = std::make_unique<TDemoDatabase>(Dir.filePath(QStringLiteral("demo.db")));
    EXPECT_FALSE(Demo->Created());
    EXPECT_EQ(StoredPolicies(), Policies);
    EXPECT_EQ(Demo->Manager()->ResolvePermissions(QStringLiteral("bob")),
              (QStringList{"Orders.Edit", "Orders.View", "Orders.Create", "Reports.View", "Orders.Notes"}));
}

TEST_F(DesktopDemo, LoginDialogClosesOnlyAfterASuccessfulLogin) {
    EXPECT_EQ(Main->lblUser->text(), "Nobody is logged in. Security > Log in as... to start.");
    QStringList Said;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* Login = static_cast<TfrmLogin*>(Dialog);
        const auto Try = [&](const QString& User, const QString& Password) {
            Login->edUserName->clear();
            QTest::keyClicks(Login->edUserName, User);
            QTest::keyClicks(Login->edPassword, Password);
            QTest::keyClick(Login->edPassword, Qt::Key_Return); // Enter presses OK, the default button
            Said.append(Login->lblMessage->text());
            EXPECT_TRUE(Login->edPassword->text().isEmpty());
        };
        Try(QStringLiteral("alice"), QStringLiteral("wrong"));
        Try(QStringLiteral("nobody"), QStringLiteral("alice-pw"));
        Try(QStringLiteral("carol"), QStringLiteral("carol-pw"));
        EXPECT_TRUE(Login->isVisible());
        Try(QStringLiteral("alice"), QStringLiteral("alice-pw"));
    });
    EXPECT_TRUE(Main->LoginAs());
    EXPECT_THAT(Said.mid(0, 3), ElementsAre("Wrong user name or password.", "Wrong user name or password.",
                                            "The user \"carol\" is disabled."));
    EXPECT_EQ(Main->lblUser->text(), "Logged in as Alice Admin (alice)");

    Dialogs.OnShowModal([](QDialog* Dialog) {
        QTest::mouseClick(static_cast<TfrmLogin*>(Dialog)->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(Main->LoginAs());
    EXPECT_EQ(Demo->Manager()->CurrentUser(), "alice") << "a cancelled login leaves the user logged in";
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_F(DesktopDemo, SecuresTheWindowForEachUserAtEveryLoginAndLogout) {
    EXPECT_EQ(State(), Nothing) << "secured before anyone logs in";
    const QList<QPair<QString, TWindowState>> Cases{
        {"alice", {true, false, true, true, true, true}},
        {"bob", {true, true, false, false, true, false}},
        {"dave", Nothing},
        {"alice", {true, false, true, true, true, true}},
    };
    for (const auto& [User, Expected] : Cases) {
        LoginAs(User);
        EXPECT_EQ(State(), Expected) << User.toStdString();
    }
    Main->actLogout->trigger();
    EXPECT_FALSE(Demo->Manager()->LoggedIn());
    EXPECT_EQ(State(), Nothing);
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_F(DesktopDemo, FormPoliciesAppliesWhatTheDesignerSavedOrDeletedAtOnce) {
    LoginAs(QStringLiteral("alice"));
    Dialogs.AnswerInput(QStringLiteral("Orders.Archive"));
    Dialogs.OnShowModal([](QDialog* Dialog) {
        auto* F = qobject_cast<TfrmFormPolicy*>(Dialog);
        ASSERT_NE(F, nullptr);
        QTest::mouseClick(F->btnAddItem, Qt::LeftButton);
        TTreeNode* Archive = F->tvPolicies->topLevelItem(F->tvPolicies->topLevelItemCount() - 1);
        F->tvPolicies->SetSelected(Archive);
        QTest::mouseClick(F->ToolButton3, Qt::LeftButton);
        const auto Lists =
            F->tvComponents->findItems(QStringLiteral("lstOrders"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(Lists.size(), 1);
        F->tvComponents->SetSelected(Lists[0]);
        QTest::mouseClick(F->btnAdd, Qt::LeftButton);
        QTest::mouseClick(F->btnOK, Qt::LeftButton);
    });
    Main->actFormPolicies->trigger();
    EXPECT_TRUE(Main->lstOrders->isHidden()) << "alice does not hold Orders.Archive";
    EXPECT_EQ(StoredPolicies().constLast(), (QStringList{"Orders.Archive", "lstOrders", "1", "frmMain"}));

    // Deleted in the designer, the record goes at once; Cancel does not bring it back, and what
    // the policy hid shows again.
    Dialogs.Answer(mrYes);
    Dialogs.OnShowModal([](QDialog* Dialog) {
        auto* F = static_cast<TfrmFormPolicy*>(Dialog);
        const auto Archive = F->tvPolicies->findItems(QStringLiteral("Orders.Archive"), Qt::MatchExactly);
        ASSERT_EQ(Archive.size(), 1);
        F->tvPolicies->SetSelected(Archive[0]);
        QTest::mouseClick(F->btnRemoveItem, Qt::LeftButton);
        QTest::mouseClick(F->btnCancel, Qt::LeftButton);
    });
    Main->actFormPolicies->trigger();
    EXPECT_FALSE(Main->lstOrders->isHidden());
    EXPECT_EQ(StoredPolicies().size(), DemoPermissions().size());
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

TEST_F(DesktopDemo, UsersAndPermissionsOpensTheAdministrationDialogAndRereadsTheGrants) {
    LoginAs(QStringLiteral("alice"));
    QStringList Users;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* D = qobject_cast<TfrmPermissionsDlg*>(Dialog);
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(D->SecurityManager, Demo->Manager());
        for (int I = 0; I < D->tvUsersUsers->topLevelItemCount(); ++I)
            Users.append(D->tvUsersUsers->topLevelItem(I)->text(0));
        // What granting alice Orders.Edit in the dialog writes.
        Demo->Manager()->UserBindary()->UserPermissions()->AddUserAccess(QStringLiteral("alice"),
                                                                         QStringLiteral("Orders.Edit"));
        D->done(mrOk);
    });
    Main->actUsersAndPermissions->trigger();
    EXPECT_THAT(Users, ElementsAre("alice", "bob", "carol", "dave"));
    EXPECT_FALSE(Main->edCustomer->isReadOnly()) << "alice's grants are read again";
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

// The demo records its changes and logins; History shows them, newest first, and never a password.
TEST_F(DesktopDemo, HistoryShowsTheRecordedLoginsAndChanges) {
    LoginAs(QStringLiteral("bob"));
    LoginAs(QStringLiteral("alice"));
    TzorSecurityAdmin(Demo->Manager()).GrantUser(QStringLiteral("dave"), QStringLiteral("Reports.View"));
    QStringList Rows;
    Dialogs.OnShowModal([&](QDialog* Dialog) {
        auto* History = qobject_cast<TfrmHistory*>(Dialog);
        ASSERT_NE(History, nullptr);
        Rows = History->RowTexts();
        History->edSearch->setText(QStringLiteral("user BOB")); // letter case ignored
        const QStringList Bobs = History->RowTexts();
        EXPECT_LT(Bobs.size(), Rows.size());
        EXPECT_TRUE(Bobs.filter("login-success | user bob").size() == 1) << Bobs.join('\n').toStdString();
        EXPECT_EQ(Bobs.filter("user bob").size(), Bobs.size());
        History->done(mrCancel);
    });
    Main->actHistory->trigger();
    ASSERT_GE(Rows.size(), 3);
    EXPECT_EQ(Rows[0].section(" | ", 1, 1), "alice") << "the logged-in administrator made the grant";
    EXPECT_EQ(Rows[0].section(" | ", 3), "permission-granted | user dave | permission Reports.View | ");
    EXPECT_EQ(Rows[1].section(" | ", 3, 4), "login-success | user alice");
    for (const QString& Row : Rows)
        EXPECT_FALSE(Row.contains("-pw")) << Row.toStdString();
    EXPECT_EQ(Dialogs.Unexpected(), 0);
}

// The usage and the version print where there is no window system at all.
TEST(DesktopProgram, PrintsItsUsageWithoutADisplay) {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        Environment.remove(QLatin1String(Name));
    for (const char* Option : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(Option);
        QProcess P;
        P.setProcessEnvironment(Environment);
        P.start(QStringLiteral(ORVO_DESKTOP_BINARY), {QLatin1String(Option)});
        ASSERT_TRUE(P.waitForFinished(30000));
        EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
        const QString Out = QString::fromUtf8(P.readAllStandardOutput());
        EXPECT_TRUE(Out.contains(QLatin1String(Option) == QLatin1String("--version") ? "orvo-desktop 2.4.2.2"
                                                                                     : "--db <FILE>"))
            << Out.toStdString();
    }
}

// The main window as two users see it, for the README.
TEST_F(DesktopDemo, Screenshots) {
    const QString ShotDir = QStringLiteral(ORVO_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(ShotDir));
    for (const char* User : {"alice", "bob"}) {
        LoginAs(QLatin1String(User));
        QCoreApplication::processEvents();
        const QImage Shot = Main->grab().toImage();
        ASSERT_FALSE(Shot.isNull());
        EXPECT_TRUE(Shot.save(ShotDir + QStringLiteral("/desktop-demo-%1.png").arg(QLatin1String(User))));
    }
}

} // namespace
