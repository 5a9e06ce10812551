#include "OrvoTestTool.h"

#include "db/SqlConnection.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>

namespace {

class OrvoInspect : public OrvoTool {
protected:
    // alice: the direct grant Orders.Edit, member of Staff, of Admins and of Ghosts, which the group
    // table lacks; Staff grants Orders.View, Admins orders.edit; bob holds nothing; carol is disabled.
    void MakeSample(TOrvo& Orvo) {
        const QList<QStringList> Steps{
            {"init"},
            {"user", "add", "alice", "--full-name", "Alice A."},
            {"user", "add", "bob"},
            {"user", "add", "carol", "--disabled"},
            {"group", "add", "Staff", "--description", "Everybody"},
            {"group", "add", "Admins"},
            {"group", "add", "Ghosts"},
            {"permission", "add", "Orders.Edit"},
            {"permission", "add", "Orders.View"},
            {"grant", "user", "alice", "Orders.Edit"},
            {"grant", "group", "Staff", "Orders.View"},
            {"grant", "group", "Admins", "orders.edit"},
            {"member", "add", "alice", "Staff"},
            {"member", "add", "alice", "Admins"},
            {"member", "add", "alice", "Ghosts"},
            {"member", "add", "carol", "Staff"},
            // Rows another program left behind: alice's membership names a group no one has.
            {"group", "rename", "Ghosts", "Phantoms", "--name-only"},
            {"group", "remove", "Phantoms"},
        };
        for (const QStringList& Step : Steps)
            ASSERT_EQ(Orvo(Step, {"pw"}), exDone) << Step.join(' ').toStdString() << Orvo.Err.toStdString();
    }
};

TEST_P(OrvoInspect, ShowAndExplainTellWhereEachPermissionComesFrom) {
    TOrvo Orvo(URL);
    MakeSample(Orvo);

    ASSERT_EQ(Orvo({"user", "show", "ALICE", "--json"}), exDone) << Orvo.Err.toStdString();
    const QJsonObject Alice = Orvo.Json().object();
    EXPECT_EQ(Alice["user"].toString(), "alice");
    EXPECT_EQ(Alice["row"]["FullName"].toString(), "Alice A.");
    EXPECT_EQ(Alice["row"]["AccessCount"].toInteger(), 0);
    EXPECT_TRUE(Alice["row"]["Enabled"].toBool());
    EXPECT_FALSE(Alice["row"].toObject().contains("Password")) << "the row without its password";
    EXPECT_EQ(Alice["password"].toString(), "argon2id");
    EXPECT_EQ(Strings(Alice["grants"]), QStringList{"Orders.Edit"});
    EXPECT_EQ(Strings(Alice["groups"]), (QStringList{"Staff", "Admins"}));
    EXPECT_EQ(Strings(Alice["missingGroups"]), QStringList{"Ghosts"});
    const QJsonArray Permissions = Alice["permissions"].toArray();
    ASSERT_EQ(Permissions.size(), 2);
    EXPECT_EQ(Permissions[0]["permission"].toString(), "Orders.Edit");
    EXPECT_EQ(Strings(Permissions[0]["from"]), (QStringList{"direct", "group Admins"}));
    EXPECT_EQ(Permissions[1]["permission"].toString(), "Orders.View");
    EXPECT_EQ(Strings(Permissions[1]["from"]), QStringList{"group Staff"});
    ASSERT_EQ(Orvo({"user", "show", "alice"}), exDone);
    EXPECT_TRUE(Orvo.Out.contains(QRegularExpression("Orders.Edit +direct, group Admins")))
        << Orvo.Out.toStdString();
    EXPECT_FALSE(Orvo.Out.contains("$argon2id$")) << "only the form of the stored password";

    ASSERT_EQ(Orvo({"explain", "alice", "ORDERS.EDIT", "--json"}), exDone);
    const QJsonObject Held = Orvo.Json().object();
    EXPECT_TRUE(Held["held"].toBool());
    const QJsonArray Rows = Held["grants"].toArray();
    ASSERT_EQ(Rows.size(), 2);
    EXPECT_EQ(Rows[0].toObject(), (QJsonObject{{"via", "direct"},
                                               {"table", "UserPermissions"},
                                               {"permission", "Orders.Edit"},
                                               {"holder", "alice"}}));
    EXPECT_EQ(Rows[1].toObject(), (QJsonObject{{"via", "group Admins"},
                                               {"table", "GroupPermissions"},
                                               {"permission", "orders.edit"},
                                               {"holder", "Admins"}}));
    EXPECT_EQ(Orvo({"explain", "bob", "Orders.View"}), exRefused);
    EXPECT_EQ(Orvo.Lines(), QStringList{"bob does not hold Orders.View: no grant to bob, who is in no group, "
                                        "names it"});
    EXPECT_EQ(Orvo({"explain", "carol", "Orders.View"}), exDone) << "held, though no login gives it";
    EXPECT_TRUE(Orvo.Out.contains("carol is disabled")) << Orvo.Out.toStdString();
    EXPECT_EQ(Orvo({"explain", "nobody", "Orders.View"}), exRefused);
    EXPECT_EQ(Orvo.Err.trimmed(), "orvo: Unknown user \"nobody\"");

    ASSERT_EQ(Orvo({"group", "show", "staff", "--json"}), exDone);
    const QJsonObject Staff = Orvo.Json().object();
    EXPECT_EQ(Staff["group"].toString(), "Staff");
    EXPECT_EQ(Staff["row"]["Description"].toString(), "Everybody");
    EXPECT_EQ(Strings(Staff["grants"]), QStringList{"Orders.View"});
    EXPECT_EQ(Strings(Staff["members"]), (QStringList{"alice", "carol"}));
}

// Rows that the login does not read give nothing in explain or show either: a group grant under
// another letter case than the membership stores, and with case-sensitive user names a grant to
// another spelling of the user.
TEST_P(OrvoInspect, ExplainAgreesWithTheLoginAboutRowsItDoesNotRead) {
    TOrvo Orvo(URL);
    MakeSample(Orvo);
    TSqlConnection Direct;
    Direct.SetDatabaseURL(URL);
    Direct.ExecSql(
        QStringLiteral("INSERT INTO \"GroupPermissions\" (\"Permission\", \"UserName\") VALUES (?, ?)"),
        {"Reports.View", "STAFF"});
    Direct.ExecSql(
        QStringLiteral("INSERT INTO \"UserPermissions\" (\"Permission\", \"UserName\") VALUES (?, ?)"),
        {"Audit.View", "ALICE"});
    const QStringList Exact{"--set", "SecurityManager.UserBindary.CaseSensitiveUsername=true"};
    for (const QStringList& Settings : {QStringList{}, Exact}) {
        SCOPED_TRACE(Settings.join(' ').toStdString());
        ASSERT_EQ(Orvo(Settings + QStringList{"permissions", "alice"}), exDone) << Orvo.Err.toStdString();
        const QStringList Login = Orvo.Lines();
        for (const char* Permission : {"Orders.Edit", "Orders.View", "Reports.View", "Audit.View"}) {
            SCOPED_TRACE(Permission);
            const int Status = Orvo(Settings + QStringList{"explain", "alice", Permission, "--json"});
            const QJsonObject Answer = Orvo.Json().object();
            EXPECT_EQ(Answer["held"].toBool(), Login.contains(QLatin1String(Permission)));
            EXPECT_EQ(Status, Answer["held"].toBool() ? exDone : exRefused);
            EXPECT_EQ(Answer["grants"].toArray().isEmpty(), !Answer["held"].toBool());
        }
    }
    ASSERT_EQ(Orvo(Exact + QStringList{"permissions", "alice"}), exDone);
    EXPECT_FALSE(Orvo.Lines().contains("Audit.View")) << "the grant names ALICE";
    EXPECT_FALSE(Orvo.Lines().contains("Reports.View")) << "the grant names STAFF";
}

TEST_P(OrvoInspect, ListingsPrintJson) {
    TOrvo Orvo(URL);
    MakeSample(Orvo);
    ASSERT_EQ(Orvo({"login", "alice", "--json"}, {"pw"}), exDone) << Orvo.Err.toStdString();
    EXPECT_EQ(Strings(Orvo.Json().array()), (QStringList{"Orders.Edit", "Orders.View"}));
    ASSERT_EQ(Orvo({"permissions", "alice", "--json"}), exDone);
    EXPECT_EQ(Strings(Orvo.Json().array()), (QStringList{"Orders.Edit", "Orders.View"}));
    ASSERT_EQ(Orvo({"permission", "list", "--json"}), exDone);
    EXPECT_EQ(Strings(Orvo.Json().array()), (QStringList{"Orders.Edit", "Orders.View"}));

    ASSERT_EQ(Orvo({"user", "list", "--json"}), exDone);
    const QJsonArray Users = Orvo.Json().array();
    ASSERT_EQ(Users.size(), 3);
    EXPECT_EQ(Users[0].toObject(), (QJsonObject{{"user", "alice"},
                                                {"fullName", "Alice A."},
                                                {"enabled", true},
                                                {"logins", 1},
                                                {"lastLogin", QDate::currentDate().toString(Qt::ISODate)},
                                                {"password", "argon2id"}}));
    EXPECT_FALSE(Users[2]["enabled"].toBool());
    EXPECT_TRUE(Users[1]["lastLogin"].isNull());

    ASSERT_EQ(Orvo({"group", "list", "--json"}), exDone);
    EXPECT_EQ(Orvo.Json().array(),
              (QJsonArray{QJsonObject{{"group", "Staff"}, {"description", "Everybody"}},
                          QJsonObject{{"group", "Admins"}, {"description", QJsonValue()}}}));

    ASSERT_EQ(Orvo({"user", "rename", "carol", "caroline", "--name-only"}), exDone);
    ASSERT_EQ(Orvo({"user", "remove", "caroline"}), exDone);
    ASSERT_EQ(Orvo({"orphans", "--json"}), exDone);
    const QJsonArray Orphans = Orvo.Json().array();
    ASSERT_EQ(Orphans.size(), 2) << Orvo.Out.toStdString();
    EXPECT_EQ(Orphans[0]["table"].toString(), "GroupMembership");
    EXPECT_EQ(Orphans[0]["row"]["UserName"].toString(), "alice");
    EXPECT_EQ(Orphans[0]["why"].toString(), "no group \"Ghosts\"");
    EXPECT_EQ(Orphans[1]["why"].toString(), "no user \"carol\"");

    const QStringList Table{"--set", "SecurityManager.PermissionBindary.Storage=psTable"};
    ASSERT_EQ(Orvo(Table + QStringList{"policy", "list", "frmNone", "--json"}), exDone)
        << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Json().array(), QJsonArray());
}

// A password column that the table lacks is said, not shown as "none" for every user.
TEST_P(OrvoInspect, AMisnamedPasswordColumnIsSaidNotShownAsNone) {
    TOrvo Orvo(URL);
    MakeSample(Orvo);
    const QStringList Misnamed{"--set", "SecurityManager.UserBindary.PasswordField=Pwd"};
    const QString Warning =
        QStringLiteral("orvo: warning: the table Users has no column \"Pwd\" "
                       "(SecurityManager.UserBindary.PasswordField): which form each password is stored in "
                       "is unknown");
    ASSERT_EQ(Orvo(Misnamed + QStringList{"user", "list", "--json"}), exDone) << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Err.trimmed(), Warning);
    for (const QJsonValue& User : Orvo.Json().array())
        EXPECT_EQ(User.toObject()["password"].toString(), "unknown");
    // A show looks the user up as a login does, which needs the column: an error that names it.
    EXPECT_EQ(Orvo(Misnamed + QStringList{"user", "show", "alice"}), exDatabase);
    EXPECT_TRUE(Orvo.Err.contains("'Pwd'")) << Orvo.Err.toStdString();
    // No password column at all is a setting of its own: every row holds none.
    ASSERT_EQ(Orvo({"--set", "SecurityManager.UserBindary.PasswordField=", "user", "list", "--json"}),
              exDone);
    EXPECT_EQ(Orvo.Err, "");
    EXPECT_EQ(Orvo.Json().array()[0].toObject()["password"].toString(), "none");
}

INSTANTIATE_TEST_SUITE_P(Backends, OrvoInspect, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

// preview reads widgets, so it runs as the real program.
TEST(OrvoProgram, PreviewPrintsJson) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    ASSERT_EQ(Orvo({"user", "add", "clerk"}, {"pw"}), exDone);
    ASSERT_EQ(Orvo({"grant", "user", "clerk", "Orders.Delete"}), exDone);
    QProcess P;
    P.start(QStringLiteral(ORVO_BINARY),
            {"--db", URL, "preview", QStringLiteral(ORVO_SOURCE_DIR "/examples/orders-form.json"), "clerk",
             "--json"});
    ASSERT_TRUE(P.waitForFinished(30000));
    ASSERT_EQ(P.exitCode(), exDone) << P.readAllStandardError().toStdString();
    QJsonObject Save, Customer;
    for (const QJsonValue& V : QJsonDocument::fromJson(P.readAllStandardOutput()).array()) {
        if (V["component"] == QJsonValue("btnSave")) Save = V.toObject();
        if (V["component"] == QJsonValue("edCustomer")) Customer = V.toObject();
    }
    EXPECT_EQ(Save["class"].toString(), "QPushButton");
    EXPECT_EQ(Save["properties"].toObject(), (QJsonObject{{"Enabled", false}, {"Visible", true}}));
    EXPECT_TRUE(Customer.value("properties").toObject().value("ReadOnly").toBool());
}

} // namespace
