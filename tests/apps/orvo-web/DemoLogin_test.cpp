#include "DemoForms.h"
#include "DemoServer.h"

#include "uIWChangePasswordForm.h"
#include "uIWEditUserForm.h"
#include "uIWFormPolicyDesigner.h"
#include "uIWSecDlgForm.h"

#include "support/HttpClient.h"
#include "support/TestBackends.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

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
        Options.AdminPermission = QStringLiteral("Security.Admin");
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
    TzorSecurityManager* Manager() const { return Session()->Manager(); }
    TDemoSession* Session() const { return qobject_cast<TDemoSession*>(App->Data()); }
    // A request of the session as the server makes it: the rights check, then the page, kept in
    // LastPage.
    TIWAppForm* Request() {
        Controller.OnBeforeRequest()(App.get());
        LastPage = QString::fromUtf8(App->HandleGet().Body);
        return App->ActiveForm();
    }
    // Runs SQL on a connection of its own, as another process would.
    void Exec(const QString& Sql, const QVariantList& Values = {}) {
        QString Quoted = Sql;
        for (const char* Name : {"Users", "UserName", "Enabled", "GroupMembership", "GroupName"})
            Quoted.replace(QLatin1Char('@') + QLatin1String(Name) + QLatin1Char('@'),
                           Db->Connection()->QuoteIdentifier(QLatin1String(Name)));
        Db->Connection()->ExecSql(Quoted, Values);
    }
    void Drop(const QString& Table) {
        Db->Connection()->ExecSql(QStringLiteral("DROP TABLE ") + Db->Connection()->QuoteIdentifier(Table));
    }

    std::unique_ptr<TTestDatabase> Db;
    TDemoOptions Options;
    TIWServerController Controller;
    std::unique_ptr<TIWApplication> App;
    std::unique_ptr<TIWApplication::TScope> Scope;
    QtMessageHandler Previous = nullptr;
    QString LastPage;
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

// A visitor costs no data module until the first login attempt.
TEST_P(DemoLogin, AVisitorWhoNeverLogsInBuildsNoDataModule) {
    TLoginForm* Page = StartSession();
    ASSERT_NE(Page, nullptr);
    App->HandleGet();
    Request();
    EXPECT_FALSE(Session()->HasModule());
    EXPECT_EQ(LogIn(Page, QStringLiteral("nobody"), QStringLiteral("x")), SWrong);
    EXPECT_FALSE(Session()->HasModule()) << "a failed attempt keeps no connection";
    EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
    EXPECT_TRUE(Session()->HasModule());
}

// A wrong name, a wrong password and a disabled account read alike; the disabled case is logged.
TEST_P(DemoLogin, OneMessageForEveryRefusalAndTheDisabledCaseLogged) {
    QTemporaryDir Dir;
    Options.LogFile = Dir.filePath(QStringLiteral("log"));
    TLoginForm* Page = StartSession();
    for (const auto& [User, Password] :
         {std::pair{"nobody", "carol-pw"}, std::pair{"carol", "wrong"}, std::pair{"carol", "carol-pw"}})
        EXPECT_EQ(LogIn(Page, QLatin1String(User), QLatin1String(Password)), SWrong) << User << Password;
    EXPECT_EQ(LogIn(Page, QStringLiteral("al\"ice\n"), QStringLiteral("x")), SWrong);
    QFile Log(Options.LogFile);
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(Log.readAll());
    EXPECT_TRUE(Text.contains(QStringLiteral("login user=\"carol\" address= outcome=disabled\n")))
        << qPrintable(Text);
    EXPECT_TRUE(Text.contains(QStringLiteral("login user=\"al\\\"ice\" address= outcome=failed")))
        << "quoted, the line break gone with the trimming: " << qPrintable(Text);
    EXPECT_FALSE(Text.contains(QStringLiteral("carol-pw")));
    EXPECT_EQ(Text.count(QLatin1Char('\n')), 4);
}

TEST_P(DemoLogin, FailedLoginsWaitAndASuccessResets) {
    TLoginForm* Page = StartSession();
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("guess")), SWrong) << I;
    const QString Wait = LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw"));
    EXPECT_EQ(Wait, QStringLiteral("Too many failed logins. Please wait 1 second before trying again."));
    EXPECT_FALSE(Manager()->LoggedIn());
    EXPECT_EQ(LogIn(Page, QStringLiteral("alice"), QStringLiteral("alice-pw")), QString())
        << "others are not held up";

    Options.LoginThrottle = false;
    Page = StartSession();
    for (int I = 0; I < 10; ++I)
        LogIn(Page, QStringLiteral("bob"), QStringLiteral("guess"));
    EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
}

// Changes made through another connection (another process) apply at the next request.
TEST_P(DemoLogin, ADisabledOrRemovedUsersNextRequestEndsTheLogin) {
    const struct {
        const char* Sql;
        QVariantList Values;
    } Changes[] = {{"UPDATE @Users@ SET @Enabled@ = ? WHERE @UserName@ = ?", {false, QStringLiteral("bob")}},
                   {"DELETE FROM @Users@ WHERE @UserName@ = ?", {QStringLiteral("bob")}}};
    for (const auto& Change : Changes) {
        TLoginForm* Page = StartSession();
        ASSERT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
        ASSERT_NE(qobject_cast<THomeForm*>(Request()), nullptr);
        Exec(QLatin1String(Change.Sql), Change.Values);
        EXPECT_NE(qobject_cast<TLoginForm*>(Request()), nullptr) << Change.Sql;
        EXPECT_FALSE(Manager()->LoggedIn());
        EXPECT_FALSE(App->LoggedIn());
        EXPECT_TRUE(
            LastPage.contains(QStringLiteral("Your login has ended: the account was disabled or removed.")));
        Exec(QStringLiteral("UPDATE @Users@ SET @Enabled@ = ? WHERE @UserName@ = ?"),
             {true, QStringLiteral("bob")});
    }
}

TEST_P(DemoLogin, AnAdministratorWhoLostThePermissionLosesTheSecurityPage) {
    TLoginForm* Page = StartSession();
    ASSERT_EQ(LogIn(Page, QStringLiteral("alice"), QStringLiteral("alice-pw")), QString());
    auto* Home = qobject_cast<THomeForm*>(Request());
    ASSERT_NE(Home, nullptr);
    Home->btSecurityClick(Home);
    TIWAppForm* Security = Request();
    ASSERT_NE(Security, Home);
    EXPECT_TRUE(App->ShowErrorDetails());

    Exec(QStringLiteral("DELETE FROM @GroupMembership@ WHERE @UserName@ = ? AND @GroupName@ = ?"),
         {QStringLiteral("alice"), QStringLiteral("Admins")});
    EXPECT_EQ(Request(), Home);
    EXPECT_TRUE(LastPage.contains(QStringLiteral("You may not change the security settings.")));
    EXPECT_FALSE(Manager()->HasPermission(QStringLiteral("Security.Admin")));
    EXPECT_FALSE(App->ShowErrorDetails());
    EXPECT_TRUE(Manager()->LoggedIn());
    EXPECT_FALSE(Home->btSecurity->Visible());

    // The same with the user editor open over the page: it closes and its new row is not written.
    Exec(QStringLiteral("INSERT INTO @GroupMembership@ (@UserName@, @GroupName@) VALUES (?, ?)"),
         {QStringLiteral("alice"), QStringLiteral("Admins")});
    Request();
    Home->btSecurityClick(Home);
    auto* Settings = qobject_cast<TIWSecDlgForm*>(Request());
    ASSERT_NE(Settings, nullptr);
    Settings->btAddUserClick(Settings);
    ASSERT_NE(qobject_cast<TIWEditUserForm*>(Request()), nullptr);
    TDataSet* Users = Manager()->UserBindary()->DataSet();
    ASSERT_EQ(Users->State(), dsInsert);
    Exec(QStringLiteral("DELETE FROM @GroupMembership@ WHERE @UserName@ = ? AND @GroupName@ = ?"),
         {QStringLiteral("alice"), QStringLiteral("Admins")});
    EXPECT_EQ(Request(), Home);
    EXPECT_EQ(Users->State(), dsBrowse);
}

// The designer checks the permission itself before it stores anything: alice, demoted by another
// process (the command-line tool) while the designer was open, deletes and saves nothing, whether
// the server's own check of the request ran first (the page is closed) or not (the command refuses).
TEST_P(DemoLogin, ADemotedAdministratorStoresNoPolicy) {
    const QString URL = Db->DatabaseURL();
    auto Orvo = [&](const QStringList& Args) {
        QProcess P;
        P.start(QStringLiteral(ORVO_BINARY), QStringList{"--db", URL} + Args);
        EXPECT_TRUE(P.waitForFinished(60000));
        EXPECT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
    };
    const struct {
        QStringList Demote, Restore;
    } Demotions[] = {
        {{"member", "remove", "alice", "Admins"}, {"member", "add", "alice", "Admins"}},
        {{"revoke", "group", "Admins", "Security.Admin"}, {"grant", "group", "Admins", "Security.Admin"}}};
    auto Stored = [&](const QString& Policy) {
        TzorPermissionBindary* P = Manager()->PermissionBindary();
        P->DataSet()->Open();
        return P->Locate(Policy);
    };
    TLoginForm* Login = StartSession();
    ASSERT_EQ(LogIn(Login, QStringLiteral("alice"), QStringLiteral("alice-pw")), QString());
    auto* Home = qobject_cast<THomeForm*>(Request());
    ASSERT_NE(Home, nullptr);
    for (const auto& D : Demotions) {
        SCOPED_TRACE(D.Demote.join(' ').toStdString());
        for (const bool ServerChecks : {false, true}) {
            SCOPED_TRACE(ServerChecks ? "the request checked first" : "the command alone");
            for (const char* Command : {"delete", "ok"}) {
                SCOPED_TRACE(Command);
                Home->btFormPoliciesClick(Home);
                auto* Designer = qobject_cast<TIWFormPolicyDesigner*>(Request());
                ASSERT_NE(Designer, nullptr);
                const QPointer<TIWFormPolicyDesigner> Page(Designer);
                for (int I = 0; I < Designer->tvPolicies->Items()->Count(); ++I)
                    if (Designer->tvPolicies->Items()->PlainName(I) == QStringLiteral("Orders.Notes"))
                        Designer->tvPolicies->ClickItem(I);
                Designer->edAddPolicy->SetText(QStringLiteral("Orders.Sneaky"));
                Designer->btAddPolicyClick(Designer);
                Orvo(D.Demote);
                if (ServerChecks) {
                    EXPECT_EQ(Request(), Home) << "the request's check closes the designer";
                } else {
                    if (QLatin1String(Command) == QLatin1String("delete"))
                        Designer->btDelPolicyClick(Designer);
                    else
                        Designer->btOKClick(Designer);
                    EXPECT_EQ(Request(), Home);
                }
                EXPECT_TRUE(LastPage.contains(QStringLiteral("You may not change the form policies.")));
                EXPECT_TRUE(Stored(QStringLiteral("Orders.Notes")));
                EXPECT_FALSE(Stored(QStringLiteral("Orders.Sneaky")));
                EXPECT_TRUE(!Page || Page->Released());
                // Demoted, the designer does not open again.
                Home->btFormPoliciesClick(Home);
                EXPECT_EQ(Request(), Home);
                Orvo(D.Restore);
                Request();
            }
        }
    }
    // Held again, the commands run.
    Home->btFormPoliciesClick(Home);
    auto* Designer = qobject_cast<TIWFormPolicyDesigner*>(Request());
    ASSERT_NE(Designer, nullptr);
    Designer->edAddPolicy->SetText(QStringLiteral("Orders.Sneaky"));
    Designer->btAddPolicyClick(Designer);
    Designer->btOKClick(Designer);
    EXPECT_TRUE(Stored(QStringLiteral("Orders.Sneaky")));
}

// A password change ends the user's other logins at their next request, whoever made it: the
// change-password page of another session (this one stays logged in) or the command-line tool.
TEST_P(DemoLogin, APasswordChangeEndsTheUsersOtherLogins) {
    const auto SEnded =
        QStringLiteral("Your login has ended: the password was changed. Please log in with the new one.");
    // Two browsers of bob: A, then B (the fixture's current one).
    TLoginForm* Page = StartSession();
    ASSERT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
    Scope.reset();
    std::unique_ptr<TIWApplication> A = std::move(App);
    Page = StartSession();
    ASSERT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
    auto* Home = qobject_cast<THomeForm*>(Request());
    ASSERT_NE(Home, nullptr);
    auto RequestOf = [&](TIWApplication* Of) {
        const TIWApplication::TScope Inner(Of);
        Controller.OnBeforeRequest()(Of);
        LastPage = QString::fromUtf8(Of->HandleGet().Body);
        return Of->ActiveForm();
    };
    ASSERT_NE(qobject_cast<THomeForm*>(RequestOf(A.get())), nullptr);

    Home->IWChangePasswordDlg->Execute();
    auto* Change = qobject_cast<TIWChangePasswordForm*>(Request());
    ASSERT_NE(Change, nullptr);
    Change->edCurrentPassword->SetText(QStringLiteral("bob-pw"));
    Change->edNewPassword->SetText(QStringLiteral("bob-new-pw-2027"));
    Change->edConfirmPassword->SetText(QStringLiteral("bob-new-pw-2027"));
    Change->btOKClick(Change);
    EXPECT_EQ(Request(), Home) << "the session that changed it stays";
    EXPECT_TRUE(Manager()->LoggedIn());
    EXPECT_NE(qobject_cast<TLoginForm*>(RequestOf(A.get())), nullptr);
    EXPECT_TRUE(LastPage.contains(SEnded));
    EXPECT_FALSE(A->LoggedIn());
    EXPECT_EQ(Request(), Home) << "and stays at its next requests";

    // A change from outside ends every login of the user, this one too.
    QProcess P;
    P.start(QStringLiteral(ORVO_BINARY), {"--db", Db->DatabaseURL(), "user", "passwd", "bob"});
    P.write("bob-third-pw-2027\n");
    P.closeWriteChannel();
    ASSERT_TRUE(P.waitForFinished(60000));
    ASSERT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
    EXPECT_NE(qobject_cast<TLoginForm*>(Request()), nullptr);
    EXPECT_TRUE(LastPage.contains(SEnded));
    EXPECT_FALSE(Manager()->LoggedIn());
    {
        const TIWApplication::TScope Inner(A.get());
        A.reset();
    }
}

// Over real HTTP: the log has the requests and the logins with the client's address, and never
// the password, the session cookie or the page token.
TEST_P(DemoLogin, TheLogHasRequestsAndLoginsButNoSecrets) {
    QTemporaryDir Dir;
    Options.LogFile = Dir.filePath(QStringLiteral("log"));
    Options.Port = 0;
    ConfigureDemoServer(Controller, Options);
    Controller.Start();
    THttpClient Client(Controller.BoundPort(), "127.0.0.3");
    const THttpAnswer Page = Client.Get("/?q=typed-in-the-query");
    ASSERT_EQ(Page.Status, 200);
    const QByteArray Cookie = Page.Header("Set-Cookie").split(';').value(0);
    QHash<QString, QString> Fields;
    static const QRegularExpression Hidden(
        QStringLiteral(R"re(<input type="hidden" name="(__token|__form|__seq)" value="([^"]*)">)re"));
    for (auto It = Hidden.globalMatch(QString::fromUtf8(Page.Body)); It.hasNext();) {
        const auto M = It.next();
        Fields.insert(M.captured(1), M.captured(2));
    }
    QByteArray Body = "edUserName=bob&edPassword=bob-pw&__event=btLogin%3Aclick";
    for (const char* Name : {"__token", "__form", "__seq"})
        Body += QByteArray("&") + Name + '=' + FormEncode(Fields.value(QLatin1String(Name)).toUtf8());
    const THttpAnswer Login = Client.Post("/", Body, {{"Cookie", Cookie}});
    ASSERT_EQ(Login.Status, 303);
    const THttpAnswer Home = Client.Get("/", {{"Cookie", Login.Header("Set-Cookie").split(';').value(0)}});
    ASSERT_TRUE(Home.Body.contains("Welcome, Bob Builder"));
    Controller.Stop();

    QFile Log(Options.LogFile);
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    const QByteArray Text = Log.readAll();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("request 127\\.0\\.0\\.3 GET \"/\" 200 [0-9.]+ms\n"))
                    .match(QString::fromUtf8(Text))
                    .hasMatch())
        << Text.constData();
    EXPECT_TRUE(Text.contains("request 127.0.0.3 POST \"/\" 303 ")) << Text.constData();
    EXPECT_TRUE(Text.contains("login user=\"bob\" address=127.0.0.3 outcome=success\n")) << Text.constData();
    for (const QByteArray& Secret :
         {QByteArray("bob-pw"), QByteArray("typed-in-the-query"), Cookie.mid(Cookie.indexOf('=') + 1),
          Fields.value(QStringLiteral("__token")).toUtf8()})
        EXPECT_FALSE(Text.contains(Secret)) << Secret.constData();
}

// Every change of the security settings and of the form policies is one line of the log, with who
// made it and what it concerned; a command that changed nothing writes none.
TEST_P(DemoLogin, TheLogHasALinePerChangeOfTheSettingsAndThePolicies) {
    QTemporaryDir Dir;
    Options.LogFile = Dir.filePath(QStringLiteral("log"));
    TLoginForm* Login = StartSession();
    ASSERT_EQ(LogIn(Login, QStringLiteral("alice"), QStringLiteral("alice-pw")), QString());
    auto* Home = qobject_cast<THomeForm*>(Request());
    ASSERT_NE(Home, nullptr);
    auto Select = [](TIWTreeView* Tree, const QString& Name) {
        for (int I = 0; I < Tree->Items()->Count(); ++I)
            if (!Tree->Items()->Item(I)->Parent() && Tree->Items()->PlainName(I) == Name)
                return Tree->ClickItem(I);
        ADD_FAILURE() << "no item " << Name.toStdString();
    };
    Home->btSecurityClick(Home);
    auto* Settings = qobject_cast<TIWSecDlgForm*>(Request());
    ASSERT_NE(Settings, nullptr);
    Select(Settings->tvUsers, QStringLiteral("carol"));
    Select(Settings->tvPermissions, QStringLiteral("Orders.Edit"));
    Settings->btAddPermissonClick(Settings);
    Settings->btAddPermissonClick(Settings); // held already: no line
    Select(Settings->tvUserMembers, QStringLiteral("dave"));
    Select(Settings->tvGroupMembers, QStringLiteral("Staff"));
    Settings->btAddPermMembersClick(Settings);
    Settings->btCloseClick(Settings);
    ASSERT_EQ(Request(), Home);

    Home->btFormPoliciesClick(Home);
    auto* Designer = qobject_cast<TIWFormPolicyDesigner*>(Request());
    ASSERT_NE(Designer, nullptr);
    Select(Designer->tvPolicies, QStringLiteral("Orders.Notes"));
    Designer->btDelPolicyClick(Designer);
    Designer->edAddPolicy->SetText(QStringLiteral("Orders.\"Secret\""));
    Designer->btAddPolicyClick(Designer);
    Designer->btOKClick(Designer);
    ASSERT_EQ(Request(), Home);
    EXPECT_TRUE(LastPage.contains(QStringLiteral("The form policies were saved.")));

    QFile Log(Options.LogFile);
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    QStringList Changes;
    for (const QByteArray& Line : Log.readAll().split('\n'))
        if (const qsizetype At = Line.indexOf(" change "); At >= 0)
            Changes << QString::fromUtf8(Line.mid(At + 8));
    EXPECT_EQ(Changes.mid(0, 3),
              (QStringList{R"(by="alice" action=permission-granted user="carol" permission="Orders.Edit")",
                           R"(by="alice" action=member-added user="dave" group="Staff")",
                           R"(by="alice" action=policy-deleted policy="Orders.Notes" form="HomeForm")"}));
    EXPECT_TRUE(
        Changes.contains(R"(by="alice" action=policy-saved policy="Orders.\"Secret\"" form="HomeForm")"))
        << Changes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Changes.contains(R"(by="alice" action=policy-saved policy="Orders.Edit" form="HomeForm")"));
    EXPECT_EQ(Changes.size(), 3 + 5); // four policies kept and the new one
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoLogin, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

} // namespace
