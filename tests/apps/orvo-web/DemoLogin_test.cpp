#include "DemoForms.h"
#include "DemoServer.h"

#include "uIWChangePasswordForm.h"
#include "uIWEditUserForm.h"
#include "uIWFormPolicyDesigner.h"
#include "uIWSecDlgForm.h"

#include "support/HttpClient.h"
#include "support/NameRuleCases.h"
#include "support/TestBackends.h"

#include "db/SqlConnection.h"
#include "iw/IWApplication.h"
#include "iw/IWHtml.h"
#include "iw/IWServerController.h"

#include "db/SqlConnection.h"
#include "db/SqlTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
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
        const TSqlConnectionPool::TRequest Request; // as the server begins each request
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
    // A NUL, which PostgreSQL refuses in any text, names nobody: no statement is sent with it.
    EXPECT_EQ(LogIn(Page, QStringLiteral("bob") + QChar(0), QStringLiteral("bob-pw")), SWrong);
    EXPECT_TRUE(GWarnings.isEmpty()) << GWarnings.join(QLatin1Char('\n')).toStdString();

    // A column renamed while the server runs (a misspelt setting stops it at start-up).
    for (const char* Column : {"UserName", "Password"}) {
        Page = StartSession();
        const QString Users = Db->Connection()->QuoteIdentifier(QStringLiteral("Users"));
        Exec(QStringLiteral("ALTER TABLE %1 RENAME COLUMN \"%2\" TO \"Misspelt\"")
                 .arg(Users, QLatin1String(Column)));
        for (const char* User : {"bob", "nobody"})
            EXPECT_EQ(LogIn(Page, QLatin1String(User), QStringLiteral("bob-pw")), SUnavailable)
                << Column << ' ' << User;
        EXPECT_FALSE(Manager()->LoggedIn());
        ASSERT_FALSE(GWarnings.isEmpty());
        EXPECT_TRUE(GWarnings.last().contains(QLatin1String(Column))) << GWarnings.last().toStdString();
        Scope.reset();
        App.reset();
        Exec(QStringLiteral("ALTER TABLE %1 RENAME COLUMN \"Misspelt\" TO \"%2\"")
                 .arg(Users, QLatin1String(Column)));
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

// Ten checked guesses per name and hour from browsers that never logged in as that user; then the
// name's attempts from such browsers are refused unchecked. Other names are not held up.
TEST_P(DemoLogin, FailedLoginsOfANameWaitOthersDoNot) {
    TLoginForm* Page = StartSession();
    for (int I = 0; I < 10; ++I)
        EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("guess")), SWrong) << I;
    const QString Wait = LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw"));
    EXPECT_EQ(Wait, QStringLiteral("Too many failed logins. Please wait 60 minutes before trying again."));
    EXPECT_FALSE(Manager()->LoggedIn());
    EXPECT_EQ(LogIn(Page, QStringLiteral("alice"), QStringLiteral("alice-pw")), QString())
        << "others are not held up";
    // The counts are the database's: a second server on it (a new session here) counts on.
    Page = StartSession();
    EXPECT_EQ(LogIn(Page, QStringLiteral("BOB"), QStringLiteral("bob-pw")), Wait);

    Options.LoginThrottle = false;
    Page = StartSession();
    EXPECT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
}

// A browser over HTTP: keeps its cookies, loads the login page and posts a login.
class TBrowser {
public:
    TBrowser(int Port, const char* From)
        : FFrom(From)
        , FClient(std::make_unique<THttpClient>(Port, From)) {}
    // The same browser (its cookies) on another server.
    void SetPort(int Port) { FClient = std::make_unique<THttpClient>(Port, FFrom.constData()); }
    // The page after the login: "welcome", "wrong", "throttled" or what else it showed.
    QString LogIn(const QString& User, const QString& Password) {
        FJar.remove("orvo_session"); // a new visit; the device cookies stay
        const THttpAnswer Page = Send(FClient->Get("/", Headers()));
        QByteArray Body = "__event=btLogin%3Aclick&edUserName=" + FormEncode(User.toUtf8()) +
                          "&edPassword=" + FormEncode(Password.toUtf8());
        static const QRegularExpression Hidden(
            QStringLiteral(R"re(<input type="hidden" name="(__token|__form|__seq)" value="([^"]*)">)re"));
        for (auto It = Hidden.globalMatch(QString::fromUtf8(Page.Body)); It.hasNext();) {
            const auto M = It.next();
            Body += '&' + M.captured(1).toUtf8() + '=' + FormEncode(M.captured(2).toUtf8());
        }
        Send(FClient->Post("/", Body, Headers()));
        const QString After = QString::fromUtf8(Send(FClient->Get("/", Headers())).Body);
        if (After.contains(QStringLiteral("Welcome,"))) return QStringLiteral("welcome");
        if (After.contains(SWrong.toHtmlEscaped())) return QStringLiteral("wrong");
        if (After.contains(QStringLiteral("Too many failed logins."))) return QStringLiteral("throttled");
        return After;
    }
    QList<QByteArray> Cookies() const { return FJar.keys(); }

private:
    THttpAnswer Send(THttpAnswer A) {
        for (const auto& [Name, Value] : A.Headers) {
            if (Name.compare("Set-Cookie", Qt::CaseInsensitive) != 0) continue;
            const QByteArray Pair = Value.left(Value.indexOf(';'));
            const qsizetype Eq = Pair.indexOf('=');
            if (Value.contains("Max-Age=0"))
                FJar.remove(Pair.left(Eq));
            else
                FJar.insert(Pair.left(Eq), Pair.mid(Eq + 1));
        }
        return A;
    }
    THttpHeaderList Headers() const {
        QByteArray Cookie;
        for (auto It = FJar.begin(); It != FJar.end(); ++It)
            Cookie += (Cookie.isEmpty() ? "" : "; ") + It.key() + '=' + It.value();
        return Cookie.isEmpty() ? THttpHeaderList{} : THttpHeaderList{{"Cookie", Cookie}};
    }

    QByteArray FFrom;
    std::unique_ptr<THttpClient> FClient;
    QMap<QByteArray, QByteArray> FJar;
};

// The guessing attack of a name from ever new addresses, through two instances on one database:
// the attacker gets ten checked guesses in all, and the users log in at the first try from the
// browsers they logged in from before, on either instance (they share the device key).
TEST_P(DemoLogin, AnAttackerGuessingANameNeverKeepsItsUserOut) {
    QTemporaryDir Dir;
    QFile Key(Dir.filePath(QStringLiteral("device.key")));
    ASSERT_TRUE(Key.open(QIODevice::WriteOnly));
    Key.write("0123456789abcdef0123456789abcdef\n");
    Key.close();
    Options.DeviceKeyFile = Key.fileName();
    Options.Port = 0;
    TIWServerController Second;
    ConfigureDemoServer(Controller, Options);
    ConfigureDemoServer(Second, Options);
    Controller.Start();
    Second.Start();
    const int Ports[] = {Controller.BoundPort(), Second.BoundPort()};

    TBrowser Alice(Ports[0], "127.0.0.2"), Bob(Ports[1], "127.0.0.3");
    ASSERT_EQ(Alice.LogIn(QStringLiteral("alice"), QStringLiteral("alice-pw")), QStringLiteral("welcome"));
    ASSERT_EQ(Bob.LogIn(QStringLiteral("bob"), QStringLiteral("bob-pw")), QStringLiteral("welcome"));
    EXPECT_EQ(Alice.Cookies().size(), 2) << "the session's and the device's";

    QMap<QString, int> Outcomes;
    for (int I = 0; I < 24; ++I) {
        const QByteArray From = "127.0.5." + QByteArray::number(1 + I);
        TBrowser Attacker(Ports[I % 2], From.constData());
        Outcomes[Attacker.LogIn(I % 3 ? QStringLiteral("alice") : QStringLiteral("Bob"),
                                QStringLiteral("guess"))]++;
    }
    EXPECT_EQ(Outcomes.value(QStringLiteral("wrong")), 10 + 8)
        << "ten checked guesses for alice, all eight for bob";
    EXPECT_EQ(Outcomes.value(QStringLiteral("throttled")), 6);

    for (const int Port : Ports) {
        Alice.SetPort(Port);
        Bob.SetPort(Port);
        EXPECT_EQ(Alice.LogIn(QStringLiteral("alice"), QStringLiteral("alice-pw")),
                  QStringLiteral("welcome"));
        EXPECT_EQ(Bob.LogIn(QStringLiteral("bob"), QStringLiteral("bob-pw")), QStringLiteral("welcome"));
    }
    // A browser alice never logged in from waits while her name is under attack.
    TBrowser New(Ports[0], "127.0.0.4");
    EXPECT_EQ(New.LogIn(QStringLiteral("alice"), QStringLiteral("alice-pw")), QStringLiteral("throttled"));
    Controller.Stop();
    Second.Stop();
}

// A database that is away only for a moment logs no one out: a PostgreSQL session ended by the
// server is replaced unseen; a SQLite file being restored (not there for a moment) shows a page that
// says so, keeps the login, and the next request after it is back finds the page as it was.
TEST_P(DemoLogin, ADatabaseBrieflyAwayKeepsTheLogin) {
    TLoginForm* Page = StartSession();
    ASSERT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
    ASSERT_NE(qobject_cast<THomeForm*>(Request()), nullptr);
    App->SetFeedback(QStringLiteral("A line of the session"));
    auto* Users = qobject_cast<TSqlTable*>(Manager()->UserBindary()->DataSet());
    ASSERT_NE(Users, nullptr);
    if (GetParam() == TBackend::PostgreSQL) {
        QSqlQuery Pid(Users->Connection()->Database());
        ASSERT_TRUE(Pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && Pid.next());
        Exec(QStringLiteral("SELECT pg_terminate_backend(CAST(? AS integer), 30000)"), {Pid.value(0)});
        EXPECT_NE(qobject_cast<THomeForm*>(Request()), nullptr);
        EXPECT_TRUE(App->LoggedIn());
        EXPECT_TRUE(Manager()->LoggedIn());
        return;
    }
    const QString File = Users->Connection()->SQLiteFile();
    ASSERT_TRUE(QFile::rename(File, File + QLatin1String(".away")));
    TIWAppForm* Away = Request();
    ASSERT_NE(Away, nullptr);
    EXPECT_EQ(Away->objectName(), QStringLiteral("DatabaseAwayForm"));
    EXPECT_TRUE(LastPage.contains(QStringLiteral("The security database cannot be reached just now.")))
        << LastPage.toStdString();
    EXPECT_TRUE(App->LoggedIn());
    EXPECT_TRUE(Manager()->LoggedIn());
    EXPECT_NE(qobject_cast<TIWAppForm*>(Request()), nullptr); // still away: the same page again
    ASSERT_TRUE(QFile::rename(File + QLatin1String(".away"), File));
    EXPECT_NE(qobject_cast<THomeForm*>(Request()), nullptr);
    EXPECT_TRUE(App->LoggedIn());

    // Away for good as far as the check can tell (the table is gone): the login ends, and the
    // login page keeps no line of the ended session.
    App->SetFeedback(QStringLiteral("A line of the session"));
    Drop(QStringLiteral("GroupMembership"));
    EXPECT_NE(qobject_cast<TLoginForm*>(Request()), nullptr);
    EXPECT_FALSE(App->LoggedIn());
    EXPECT_FALSE(LastPage.contains(QStringLiteral("A line of the session")));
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
// The log has what a login could not record (the login still succeeds), and a password change
// as a change line that names the user and holds no password.
TEST_P(DemoLogin, TheLogHasAFailedAccountingWriteAndThePasswordChange) {
    QTemporaryDir Dir;
    Options.LogFile = Dir.filePath(QStringLiteral("log"));
    TLoginForm* Page = StartSession();
    // Misnamed after the server's start-up check, which would refuse it: the accounting write fails.
    Manager()->UserBindary()->SetLastAccessField(QStringLiteral("NoSuchColumn"));
    ASSERT_EQ(LogIn(Page, QStringLiteral("bob"), QStringLiteral("bob-pw")), QString());
    auto* Home = qobject_cast<THomeForm*>(Request());
    ASSERT_NE(Home, nullptr) << "the login succeeds";
    Home->IWChangePasswordDlg->Execute();
    auto* Change = qobject_cast<TIWChangePasswordForm*>(Request());
    ASSERT_NE(Change, nullptr);
    Change->edCurrentPassword->SetText(QStringLiteral("bob-pw"));
    Change->edNewPassword->SetText(QStringLiteral("hazel orbit lantern 2027"));
    Change->edConfirmPassword->SetText(QStringLiteral("hazel orbit lantern 2027"));
    Change->btOKClick(Change);
    QFile Log(Options.LogFile);
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(Log.readAll());
    EXPECT_TRUE(Text.contains(
        QStringLiteral("warning \"The login of \\\"bob\\\" was not recorded in the user table: ")))
        << qPrintable(Text);
    EXPECT_TRUE(Text.contains(QStringLiteral("change by=\"bob\" action=password-changed user=\"bob\"\n")))
        << qPrintable(Text);
    EXPECT_FALSE(Text.contains(QStringLiteral("hazel"))) << "never the password";
}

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
    Change->edNewPassword->SetText(QStringLiteral("hazel orbit lantern 2027"));
    Change->edConfirmPassword->SetText(QStringLiteral("hazel orbit lantern 2027"));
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
    P.write("copper meadow tide 2027\n");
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

// Over real HTTP, as a browser posts them: the user and group editors of the security page apply
// the one name rule, with its reason on the page, and store an accepted name as typed.
TEST_P(DemoLogin, TheEditorsApplyTheOneNameRuleOverHttp) {
    Options.Port = 0;
    ConfigureDemoServer(Controller, Options);
    Controller.Start();
    THttpClient Client(Controller.BoundPort());
    QByteArray Cookie;
    QString Page;
    auto Get = [&] {
        const THttpAnswer A =
            Client.Get("/", Cookie.isEmpty() ? THttpHeaderList{} : THttpHeaderList{{"Cookie", Cookie}});
        if (A.Has("Set-Cookie")) Cookie = A.Header("Set-Cookie").split(';').value(0);
        Page = QString::fromUtf8(A.Body);
    };
    auto Post = [&](const QByteArray& Event, const QList<QPair<QByteArray, QString>>& Fields = {}) {
        static const QRegularExpression Hidden(
            QStringLiteral(R"re(<input type="hidden" name="(__token|__form|__seq)" value="([^"]*)">)re"));
        QByteArray Body = "__event=" + FormEncode(Event);
        for (auto It = Hidden.globalMatch(Page); It.hasNext();) {
            const auto M = It.next();
            Body += '&' + M.captured(1).toUtf8() + '=' + FormEncode(M.captured(2).toUtf8());
        }
        for (const auto& [Name, Value] : Fields)
            Body += '&' + Name + '=' + FormEncode(Value.toUtf8());
        const THttpAnswer A = Client.Post("/", Body, {{"Cookie", Cookie}});
        EXPECT_EQ(A.Status, 303) << Event.constData();
        if (A.Has("Set-Cookie")) Cookie = A.Header("Set-Cookie").split(';').value(0);
        Get();
    };
    Get();
    Post("btLogin:click",
         {{"edUserName", QStringLiteral("alice")}, {"edPassword", QStringLiteral("alice-pw")}});
    Post("btSecurity:click");
    ASSERT_TRUE(Page.contains(QStringLiteral("<title>Security Settings</title>")))
        << qPrintable(Page.left(300));
    for (const TNameRuleCase& C : NameRuleCases())
        for (const bool Group : {false, true}) {
            SCOPED_TRACE(std::string(C.Why) + (Group ? " (group)" : " (user)"));
            Post(Group ? "tabPermissions:tab:1" : "tabPermissions:tab:0"); // the tab with the button
            Post(Group ? "btAddGroup:click" : "btAddUser:click");
            EXPECT_TRUE(Page.contains(Group ? QStringLiteral("<title>Edit Group</title>")
                                            : QStringLiteral("<title>Edit User</title>")));
            Post("cbOK:click", {{Group ? "edGroupName" : "edUserName", C.Name},
                                {"edPassword", QStringLiteral("river candle orbit")},
                                {"edVerify", QStringLiteral("river candle orbit")}});
            if (C.Refusal.isEmpty()) {
                EXPECT_TRUE(Page.contains(QStringLiteral("<title>Security Settings</title>")));
            } else {
                EXPECT_TRUE(Page.contains(HtmlEscape(C.Refusal.arg(Group ? "group" : "user") + ".")));
                Post("btCancel:click");
            }
        }
    Controller.Stop();
    TSqlConnection Direct;
    Direct.SetDatabaseURL(Db->DatabaseURL());
    for (const bool Group : {false, true}) {
        QStringList Stored;
        QSqlQuery Query(Direct.Database());
        Query.exec(Group ? QStringLiteral("SELECT \"GroupName\" FROM \"Groups\"")
                         : QStringLiteral("SELECT \"UserName\" FROM \"Users\""));
        while (Query.next())
            Stored.append(Query.value(0).toString());
        Query.finish();
        for (const TNameRuleCase& C : NameRuleCases())
            EXPECT_EQ(Stored.contains(C.Name), C.Refusal.isEmpty())
                << C.Why << (Group ? " (group)" : " (user)");
    }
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
