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
    void Post(const QString& Event) {
        TIWPost Values;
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

INSTANTIATE_TEST_SUITE_P(Backends, IWSecDlgBusyTest, ::testing::Values(TBackend::SQLite), BackendName);

} // namespace
