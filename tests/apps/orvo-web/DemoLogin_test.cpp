#include "DemoForms.h"
#include "DemoServer.h"

#include "support/TestBackends.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <memory>

namespace {

const auto SWrong = QStringLiteral("Wrong user name or password.");
const auto SUnavailable = QStringLiteral("The security database is unavailable. Please try again later.");

// The warnings the demo writes for its operator.
QStringList GWarnings;
QMutex GWarningsLock;

void CollectWarning(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type != QtWarningMsg) return;
    const QMutexLocker Guard(&GWarningsLock);
    GWarnings.append(Message);
}

// One browser session of the demo on a demo database, driven without a socket: the session is
// made as the server makes it, its first page is the login page.
class DemoLogin : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        ORVO_REQUIRE_BACKEND(GetParam());
        Db = std::make_unique<TTestDatabase>(GetParam());
        Options.DatabaseURL = Db->DatabaseURL();
        Options.DemoData = true;
        ConfigureDemoServer(Controller, Options);
        Options.DemoData = false;
        GWarnings.clear();
        Previous = qInstallMessageHandler(CollectWarning);
    }
    void TearDown() override {
        qInstallMessageHandler(Previous);
        Scope.reset();
        App.reset(); // the session's tables go before the database
    }

    // A new session with these settings on top of the demo's; its login page.
    TLoginForm* StartSession(const QList<QPair<QString, QString>>& Set = {}) {
        TDemoOptions Session = Options;
        Session.Set = Set;
        ConfigureDemoServer(Controller, Session);
        Scope.reset();
        App.reset();
        App = std::make_unique<TIWApplication>(&Controller);
        Scope = std::make_unique<TIWApplication::TScope>(App.get());
        Controller.OnNewSession()(App.get());
        App->HandleGet();
        return qobject_cast<TLoginForm*>(App->ActiveForm());
    }
    QString LogIn(TLoginForm* Page, const QString& User, const QString& Password) {
        Page->edUserName->SetText(User);
        Page->edPassword->SetText(Password);
        Page->btLoginClick(Page);
        return Page->lbError->Caption();
    }
    TzorSecurityManager* Manager() const { return qobject_cast<TDemoSession*>(App->Data())->Manager(); }
    void Drop(const QString& Table) {
        Db->Connection()->ExecSql(QStringLiteral("DROP TABLE ") + Db->Connection()->QuoteIdentifier(Table));
    }

    std::unique_ptr<TTestDatabase> Db;
    TDemoOptions Options;
    TIWServerController Controller;
    std::unique_ptr<TIWApplication> App;
    std::unique_ptr<TIWApplication::TScope> Scope;
    QtMessageHandler Previous = nullptr;
};

TEST_P(DemoLogin, ADatabaseErrorIsNoWrongPassword) {
    TLoginForm* Page = StartSession();
    ASSERT_NE(Page, nullptr);
    EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("wrong")), SWrong);
    EXPECT_EQ(LogIn(Page, QStringLiteral("nobody"), QStringLiteral("bob-pw")), SWrong);
    EXPECT_TRUE(GWarnings.isEmpty());

    for (const char* Column : {"UserNameField", "PasswordField"}) {
        Page = StartSession({{QStringLiteral("SecurityManager.UserBindary.%1").arg(Column), "Misspelt"}});
        for (const char* User : {"bob", "nobody"})
            EXPECT_EQ(LogIn(Page, QLatin1String(User), QStringLiteral("bob-pw")), SUnavailable)
                << Column << ' ' << User;
        EXPECT_FALSE(Manager()->LoggedIn());
        ASSERT_FALSE(GWarnings.isEmpty());
        EXPECT_TRUE(GWarnings.last().contains(QStringLiteral("Misspelt"))) << GWarnings.last().toStdString();
    }

    Page = StartSession();
    Drop(QStringLiteral("Users")); // while the session's tables are open
    EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), SUnavailable);
    EXPECT_EQ(qobject_cast<TLoginForm*>(App->ActiveForm()), Page);
}

TEST_P(DemoLogin, AGrantTableThatFailsEndsTheLoginOnTheHomePage) {
    TLoginForm* Page = StartSession();
    EXPECT_EQ(LogIn(Page, QStringLiteral("alice"), QStringLiteral("alice-pw")), QString());
    auto* Home = qobject_cast<THomeForm*>(App->ActiveForm());
    ASSERT_NE(Home, nullptr);
    App->HandleGet();
    EXPECT_TRUE(Home->btSecurity->Visible()) << "alice may open the security settings";
    Drop(QStringLiteral("UserPermissions"));
    App->HandleGet();
    EXPECT_EQ(Home->lbStatus->Caption(), SUnavailable);
    EXPECT_FALSE(Manager()->LoggedIn());
    EXPECT_FALSE(Home->btSecurity->Visible()) << "nothing stays lifted";
}

// A stored hash beyond the ceiling is refused like a wrong password; the operator learns why.
TEST_P(DemoLogin, ARefusedHashIsAWrongPasswordForTheVisitor) {
    TLoginForm* Page = StartSession();
    Db->Connection()->ExecSql(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                  .arg(Db->Connection()->QuoteIdentifier(QStringLiteral("Users")),
                                       Db->Connection()->QuoteIdentifier(QStringLiteral("Password")),
                                       Db->Connection()->QuoteIdentifier(QStringLiteral("UserName"))),
                              {QStringLiteral("$argon2id$v=19$m=4194304,t=4096,p=1$c2FsdHNhbHRzYWx0$aGFzaA"),
                               QStringLiteral("bob")});
    EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), SWrong);
    ASSERT_EQ(GWarnings.size(), 1);
    EXPECT_TRUE(
        GWarnings[0].startsWith(QStringLiteral("orvo-web: login of \"bob\" refused: The stored password "
                                               "hash asks for m=4194304 KiB")))
        << GWarnings[0].toStdString();
    EXPECT_FALSE(GWarnings[0].contains(QStringLiteral("bob-pw")));
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoLogin, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

} // namespace
