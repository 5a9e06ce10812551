#include "WebFixture.h"

#include "db/SqlConnection.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

const auto SBusy =
    QStringLiteral("The security database is busy; nothing was changed. Try again in a moment.");

// The security page while another program holds the SQLite database's write lock.
class IWSecDlgBusyTest : public TWebFixture {
protected:
    void SetUp() override {
        TSecurityRows R;
        R.Users = {UserRow(QStringLiteral("alice"), QStringLiteral("alice-pw"))};
        R.Groups = {{QStringLiteral("Staff"), QStringLiteral("Everybody")}};
        R.Permissions = {{QStringLiteral("Orders.Edit"), QVariant(), QVariant(), QVariant()}};
        BuildWeb(R);
        Open();
        SetSQLiteBusyTimeout(200);
        Previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& M) { Logged << M; });
        Logged.clear();
    }
    void TearDown() override {
        qInstallMessageHandler(Previous);
        SetSQLiteBusyTimeout(10000);
        TWebFixture::TearDown();
    }
    // Posts an event of the page shown last, as the browser does, and follows the redirect.
    void Post(const QString& Event, const TIWPost& Typed = {}) {
        TIWPost Values = Typed;
        for (const char* Name : {"__token", "__form", "__seq"}) {
            const QRegularExpression E(
                QStringLiteral("name=\"%1\" value=\"([^\"]*)\"").arg(QLatin1String(Name)));
            Values.insert(QLatin1String(Name), E.match(Html).captured(1));
        }
        Values.insert(QStringLiteral("__event"), Event);
        const TIWResponse Answer = App->HandlePost(Values);
        Html = QString::fromUtf8(Answer.Status == 303 ? App->HandleGet().Body : Answer.Body);
    }
    QStringList Messages() const {
        QStringList Result;
        const QRegularExpression E(QStringLiteral("<div class=\"iw-message\"[^>]*><p>([^<]*)</p>"));
        for (auto It = E.globalMatch(Html); It.hasNext();)
            Result.append(It.next().captured(1));
        return Result;
    }
    QString Feedback() const {
        static const QRegularExpression E(QStringLiteral("<div id=\"iw-feedback\"[^>]*>([^<]*)</div>"));
        return E.match(Html).captured(1);
    }

    static inline QStringList Logged;
    QtMessageHandler Previous = nullptr;
};

// A command that meets the lock says so once, logs what the database said, changes nothing, and
// the page works again once the lock is gone.
TEST_P(IWSecDlgBusyTest, ALockedDatabaseShowsOneMessageAndThePageStaysUsable) {
    if (GetParam() != TBackend::SQLite) GTEST_SKIP() << "a lock that makes writers give up is SQLite's";
    App->SetShowErrorDetails(true); // an administrator, who would see the database's own text
    Click(Page->tvUsers, QStringLiteral("alice"));
    Click(Page->tvPermissions, QStringLiteral("Orders.Edit"));
    Render();
    TSqlConnection Holder;
    Holder.SetDatabaseURL(Db->DatabaseURL());
    Holder.ExecSql(QStringLiteral("BEGIN IMMEDIATE"));
    Post(Page->btAddPermisson->ClickEventValue());
    EXPECT_EQ(Messages(), QStringList{SBusy}) << Html.toStdString();
    EXPECT_NE(Feedback(), SBusy);
    EXPECT_EQ(Logged.filter(QStringLiteral("database is locked")).size(), 1)
        << Logged.join('\n').toStdString();
    EXPECT_EQ(Items(Page->tvUsers), QStringList{QStringLiteral("alice")});
    Holder.ExecSql(QStringLiteral("ROLLBACK"));

    Render();
    Post(Page->btAddPermisson->ClickEventValue());
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(Items(Page->tvUsers),
              (QStringList{QStringLiteral("alice"), QStringLiteral("alice/Orders.Edit")}));
}

// The editors' OK on a locked database: one message, the details logged, the editor still up with
// what was typed in it, and OK stores it once the lock is gone.
TEST_P(IWSecDlgBusyTest, TheEditorsOkOnALockedDatabaseKeepsTheEditorAndItsEntries) {
    if (GetParam() != TBackend::SQLite) GTEST_SKIP() << "a lock that makes writers give up is SQLite's";
    struct TCase {
        const char* Name;
        int Tab;
        TIWButton* TIWSecDlgForm::*Open;
        TIWPost Typed;
        QString Entry; // an entry's id, whose value must still show
        QString Busy;  // the one message
    };
    const QString Retype = QStringLiteral("The password was not stored: type it again in both boxes.");
    const TCase Cases[] = {
        {"user",
         0,
         &TIWSecDlgForm::btAddUser,
         {{QStringLiteral("edUserName"), QStringLiteral("zoe")},
          {QStringLiteral("edFullName"), QStringLiteral("Zoe Quill")},
          {QStringLiteral("edPassword"), QStringLiteral("quiet meadow lantern")},
          {QStringLiteral("edVerify"), QStringLiteral("quiet meadow lantern")}},
         QStringLiteral("Zoe Quill"),
         SBusy + QLatin1Char(' ') + Retype},
        {"group",
         1,
         &TIWSecDlgForm::btAddGroup,
         {{QStringLiteral("edGroupName"), QStringLiteral("Auditors")},
          {QStringLiteral("edGroupDescription"), QStringLiteral("They look")}},
         QStringLiteral("They look"),
         SBusy},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Page->tabPermissions->SetActivePage(C.Tab);
        Render();
        Post((Page->*C.Open)->ClickEventValue());
        TIWAppForm* Editor = App->ActiveForm();
        ASSERT_NE(Editor, Page);
        auto* Ok = Editor->findChild<TIWButton*>(QStringLiteral("cbOK"));
        ASSERT_NE(Ok, nullptr);
        TSqlConnection Holder;
        Holder.SetDatabaseURL(Db->DatabaseURL());
        Holder.ExecSql(QStringLiteral("BEGIN IMMEDIATE"));
        Logged.clear();
        Post(Ok->ClickEventValue(), C.Typed);
        Holder.ExecSql(QStringLiteral("ROLLBACK"));
        EXPECT_EQ(Messages(), QStringList{C.Busy}) << Html.toStdString();
        EXPECT_EQ(Logged.filter(QStringLiteral("database is locked")).size(), 1)
            << Logged.join('\n').toStdString();
        ASSERT_EQ(App->ActiveForm(), Editor);
        EXPECT_TRUE(Html.contains(QStringLiteral("value=\"%1\"").arg(C.Entry))) << "the entries kept";

        TIWPost Again = C.Typed;
        Post(Ok->ClickEventValue(), Again);
        EXPECT_EQ(Messages(), QStringList()) << Html.toStdString();
        EXPECT_EQ(App->ActiveForm(), Page);
    }
    EXPECT_TRUE(Shown(Page->tvUsers).contains(QStringLiteral("zoe")));
    EXPECT_TRUE(Shown(Page->tvGroups).contains(QStringLiteral("Auditors")));
}

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgBusyTest, ::testing::Values(TBackend::SQLite), BackendName);

} // namespace
