#include "OrvoTestTool.h"

#include "db/SqlConnection.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

class OrvoImpact : public OrvoTool {
protected:
    // Staff: alice, bob, carol (disabled), granting Orders.View; Admins: alice, granting Orders.Delete.
    void MakeSample(TOrvo& Orvo) {
        const QList<QStringList> Steps{
            {"init"},
            {"user", "add", "alice"},
            {"user", "add", "bob"},
            {"user", "add", "carol", "--disabled"},
            {"group", "add", "Staff"},
            {"group", "add", "Admins"},
            {"permission", "add", "Orders.View"},
            {"permission", "add", "Orders.Delete"},
            {"grant", "group", "Staff", "Orders.View"},
            {"grant", "group", "Admins", "Orders.Delete"},
            {"member", "add", "alice", "Staff"},
            {"member", "add", "alice", "Admins"},
            {"member", "add", "bob", "Staff"},
            {"member", "add", "carol", "Staff"},
        };
        for (const QStringList& Step : Steps)
            ASSERT_EQ(Orvo(Step, {"pw"}), exDone) << Step.join(' ').toStdString() << Orvo.Err.toStdString();
    }
    // Every row of every table, the audit table included, in key order; and the SQLite file's bytes.
    QStringList Everything() {
        QStringList Result;
        TSqlConnection Direct;
        Direct.SetDatabaseURL(URL);
        QStringList Tables = Direct.TableNames();
        Tables.sort();
        for (const QString& Table : Tables) {
            QSqlQuery Query(Direct.Database());
            EXPECT_TRUE(
                Query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(Direct.QuoteIdentifier(Table))));
            while (Query.next()) {
                QStringList Row{Table};
                for (int I = 0; I < Query.record().count(); ++I)
                    Row.append(Query.value(I).toString());
                Result.append(Row.join(QLatin1Char('|')));
            }
        }
        if (GetParam() == TBackend::SQLite)
            for (const QString& Suffix : {QString(), QStringLiteral("-wal")}) {
                QFile File(Dir.filePath(QStringLiteral("security.db") + Suffix));
                if (File.open(QIODevice::ReadOnly))
                    Result.append(QString::fromLatin1(File.readAll().toHex()));
            }
        return Result;
    }
};

TEST_P(OrvoImpact, ADryRunSaysWhomTheChangeReachesAndChangesNothing) {
    TOrvo Orvo(URL);
    MakeSample(Orvo);
    const QStringList Before = Everything();
    struct TCase {
        QStringList Args;
        int Status;
        QString Out, Err = {};
    };
    const QList<TCase> Cases{
        {{"grant", "group", "staff", "Orders.Delete", "--dry-run"},
         exDone,
         "Granting Orders.Delete to Staff gives it to 3 users (1 holds it already; 1 of them is "
         "disabled).\n"},
        {{"revoke", "group", "Staff", "Orders.View", "--dry-run"},
         exDone,
         "Withdrawing Orders.View from Staff takes it from 3 users (1 of them is disabled).\n"},
        {{"grant", "user", "BOB", "Orders.View", "--dry-run"},
         exDone,
         "Granting Orders.View to bob gives it to 1 user (1 holds it already).\n"},
        {{"member", "add", "bob", "Admins", "--dry-run"},
         exDone,
         "Adding bob to Admins gives bob 1 permission: Orders.Delete.\n"},
        {{"member", "remove", "alice", "Staff", "--dry-run"},
         exDone,
         "Removing alice from Staff takes 1 permission from alice: Orders.View.\n"},
        {{"group", "remove", "Staff", "--dry-run"},
         exDone,
         "Removing Staff takes Orders.View from 3 users (1 of them is disabled).\n"},
        // What the change would refuse, a dry run refuses with the same words.
        {{"grant", "group", "Staff", "orders.view", "--dry-run"},
         exRefused,
         "",
         "orvo: Group \"Staff\" holds \"orders.view\" already\n"},
        {{"member", "add", "zed", "Staff", "--dry-run"}, exRefused, "", "orvo: Unknown user \"zed\"\n"},
        {{"member", "remove", "bob", "Admins", "--dry-run"},
         exRefused,
         "",
         "orvo: User \"bob\" is not a member of \"Admins\"\n"},
        {{"group", "remove", "Nobody", "--dry-run"}, exRefused, "", "orvo: Unknown group \"Nobody\"\n"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.join(' ').toStdString());
        EXPECT_EQ(Orvo(C.Args), C.Status);
        EXPECT_EQ(Orvo.Out, C.Out);
        EXPECT_EQ(Orvo.Err, C.Err);
    }
    EXPECT_EQ(Everything(), Before) << "a dry run changed a table or wrote an audit row";

    ASSERT_EQ(Orvo({"grant", "group", "Staff", "Orders.Delete", "--dry-run", "--json"}), exDone);
    const QJsonObject Grant = Orvo.Json().object();
    EXPECT_EQ(Grant["change"].toString(), "grant-group");
    EXPECT_TRUE(Grant["dryRun"].toBool());
    EXPECT_EQ(Grant["group"].toString(), "Staff");
    EXPECT_EQ(Grant["permission"].toString(), "Orders.Delete");
    EXPECT_EQ(Grant["users"].toInt(), 3);
    EXPECT_EQ(Grant["holdAlready"].toInt(), 1);
    EXPECT_EQ(Grant["gain"].toInt(), 2);
    EXPECT_EQ(Grant["disabled"].toInt(), 1);

    ASSERT_EQ(Orvo({"member", "remove", "alice", "Admins", "--dry-run", "--json"}), exDone);
    const QJsonObject Member = Orvo.Json().object();
    EXPECT_EQ(Strings(Member["loses"]), QStringList{"Orders.Delete"});
    EXPECT_EQ(Strings(Member["keepsThroughAnotherSource"]), QStringList{});

    ASSERT_EQ(Orvo({"group", "remove", "Staff", "--dry-run", "--json"}), exDone);
    const QJsonArray Loses = Orvo.Json()["loses"].toArray();
    ASSERT_EQ(Loses.size(), 1);
    EXPECT_EQ(Loses[0]["permission"].toString(), "Orders.View");
    EXPECT_EQ(Loses[0]["users"].toInt(), 3);
    EXPECT_EQ(Everything(), Before) << "a dry run with --json changed a table or wrote an audit row";

    // Without --dry-run, --json tells the same of the change it made.
    ASSERT_EQ(Orvo({"grant", "group", "Staff", "Orders.Delete", "--json"}), exDone) << Orvo.Err.toStdString();
    EXPECT_FALSE(Orvo.Json()["dryRun"].toBool());
    EXPECT_EQ(Orvo.Json()["gain"].toInt(), 2);
    ASSERT_EQ(Orvo({"explain", "bob", "Orders.Delete"}), exDone);

    // A withdrawal from a holder with no row refuses as the change does, unless rows are left under
    // the name, which the change would remove (reaching no one).
    EXPECT_EQ(Orvo({"revoke", "group", "Nobody", "Orders.View", "--dry-run"}), exRefused);
    EXPECT_EQ(Orvo.Err, "orvo: Group \"Nobody\" does not hold \"Orders.View\"\n");
    EXPECT_EQ(Orvo({"revoke", "user", "zed", "Orders.View", "--dry-run"}), exRefused);
    EXPECT_EQ(Orvo.Err, "orvo: User \"zed\" does not hold \"Orders.View\"\n");
    ASSERT_EQ(Orvo({"group", "rename", "Admins", "Ops", "--name-only"}), exDone) << Orvo.Err.toStdString();
    const QStringList Left = Everything();
    EXPECT_EQ(Orvo({"revoke", "group", "Admins", "Orders.Delete", "--dry-run"}), exDone)
        << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Out, "Withdrawing Orders.Delete from Admins takes it from no user.\n");
    EXPECT_EQ(Everything(), Left);
    EXPECT_EQ(Orvo({"revoke", "group", "Admins", "Orders.Delete"}), exDone) << Orvo.Err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, OrvoImpact, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

} // namespace

TEST(OrvoToolUsage, TheChangesThatReachUsersOfferADryRun) {
    TOrvo Orvo({});
    for (const QStringList& Command : QList<QStringList>{{"grant", "user"},
                                                         {"revoke", "user"},
                                                         {"grant", "group"},
                                                         {"revoke", "group"},
                                                         {"member", "add"},
                                                         {"member", "remove"},
                                                         {"group", "remove"}}) {
        ASSERT_EQ(Orvo(Command + QStringList{"--help"}), exDone);
        EXPECT_TRUE(Orvo.Out.contains("[--dry-run] [--json]")) << Orvo.Out.toStdString();
    }
}
