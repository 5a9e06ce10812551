#include "OrvoDataModule.h"
#include "OrvoTestTool.h"
#include "uBindary.h"

#include "support/TestBackends.h"

#include "db/SqlConnection.h"
#include "rtl/Exception.h"
#include "rtl/JsonStream.h"

#include <gtest/gtest.h>

#include "db/SqlConnection.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

namespace {

TEST_P(OrvoTool, AdministersTheTablesAndLogsIn) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone) << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Lines().size(), 7) << "the six tables and the audit table";
    ASSERT_EQ(Orvo({"init"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"all seven tables exist"});

    ASSERT_EQ(Orvo({"user", "add", "alice", "--full-name", "Alice A."}, {"alice pw"}), exDone)
        << Orvo.Err.toStdString();
    ASSERT_EQ(Orvo({"user", "add", "carol", "--disabled"}, {"carol"}), exDone);
    EXPECT_EQ(Orvo({"user", "add", "ALICE"}, {"x"}), exRefused);
    EXPECT_EQ(Orvo({"user", "add", "dave"}), exRefused) << "no password given";
    ASSERT_EQ(Orvo({"group", "add", "Staff", "--description", "Everybody"}), exDone);
    ASSERT_EQ(Orvo({"permission", "add", "Orders"}), exDone);
    EXPECT_EQ(Orvo({"permission", "add", "ORDERS"}), exRefused);
    ASSERT_EQ(Orvo({"grant", "user", "alice", "Direct"}), exDone);
    EXPECT_EQ(Orvo({"grant", "user", "Alice", "direct"}), exRefused);
    EXPECT_EQ(Orvo.Err.trimmed(), QStringLiteral("orvo: User \"Alice\" holds \"direct\" already"));
    EXPECT_EQ(Orvo({"grant", "user", "nobody", "X"}), exRefused);
    ASSERT_EQ(Orvo({"grant", "group", "Staff", "Orders"}), exDone);
    ASSERT_EQ(Orvo({"member", "add", "alice", "staff"}), exDone);
    EXPECT_EQ(Orvo({"member", "add", "alice", "Staff"}), exRefused);

    EXPECT_EQ(Orvo({"login", "alice"}, {"alice pw"}), exDone) << Orvo.Err.toStdString();
    EXPECT_EQ(Orvo.Lines(), (QStringList{"Direct", "Orders"}));
    EXPECT_EQ(Orvo({"login", "alice"}, {"Alice pw"}), exRefused);
    EXPECT_EQ(Orvo.Err.trimmed(), QStringLiteral("orvo: Wrong user name or password"));
    EXPECT_EQ(Orvo({"login", "carol"}, {"carol"}), exDisabled);
    EXPECT_EQ(Orvo({"permissions", "ALICE"}), exDone);
    EXPECT_EQ(Orvo.Lines(), (QStringList{"Direct", "Orders"}));

    ASSERT_EQ(Orvo({"user", "list"}), exDone);
    const QStringList Users = Orvo.Lines();
    ASSERT_EQ(Users.size(), 3);
    EXPECT_TRUE(Users[1].startsWith("alice")) << Users[1].toStdString();
    EXPECT_TRUE(Users[1].contains("enabled") && Users[1].contains(" 1 ") && Users[1].contains("argon2id"))
        << "one recorded login; 'permissions' recorded none: " << Users[1].toStdString();
    EXPECT_TRUE(Users[2].contains("disabled"));
    EXPECT_FALSE(Orvo.Out.contains("alice pw"));

    ASSERT_EQ(Orvo({"user", "passwd", "alice"}, {"new pw"}), exDone);
    EXPECT_EQ(Orvo({"login", "alice"}, {"alice pw"}), exRefused);
    EXPECT_EQ(Orvo({"login", "alice"}, {"new pw"}), exDone);

    ASSERT_EQ(Orvo({"revoke", "group", "staff", "orders"}), exDone);
    EXPECT_EQ(Orvo({"revoke", "group", "staff", "orders"}), exRefused);
    ASSERT_EQ(Orvo({"member", "remove", "ALICE", "STAFF"}), exDone);
    ASSERT_EQ(Orvo({"revoke", "user", "alice", "DIRECT"}), exDone);
    EXPECT_EQ(Orvo({"login", "alice"}, {"new pw"}), exDone);
    EXPECT_TRUE(Orvo.Lines().isEmpty());
    ASSERT_EQ(Orvo({"permission", "list"}), exDone);
    EXPECT_EQ(Orvo.Lines(), QStringList{"Orders"});
    ASSERT_EQ(Orvo({"permission", "remove", "orders"}), exDone);
    ASSERT_EQ(Orvo({"group", "list"}), exDone);
    EXPECT_EQ(Orvo.Lines().value(1).simplified(), QStringLiteral("Staff Everybody"));
    ASSERT_EQ(Orvo({"group", "remove", "STAFF"}), exDone);
    ASSERT_EQ(Orvo({"user", "remove", "alice"}), exDone);
    EXPECT_EQ(Orvo({"user", "remove", "alice"}), exRefused);
}

TEST_P(OrvoTool, SettingsChangeTablesAndRules) {
    TOrvo Orvo(URL);
    const QStringList Renamed{"--set", "Users.TableName=AppUsers", "--set",
                              "SecurityManager.UserBindary.CaseSensitiveUsername=true"};
    ASSERT_EQ(Orvo(Renamed + QStringList{"init"}), exDone) << Orvo.Err.toStdString();
    EXPECT_TRUE(Orvo.Out.contains("AppUsers"));
    ASSERT_EQ(Orvo(Renamed + QStringList{"user", "add", "Bob"}, {"pw"}), exDone);
    EXPECT_EQ(Orvo(Renamed + QStringList{"login", "bob"}, {"pw"}), exRefused);
    EXPECT_EQ(Orvo(Renamed + QStringList{"login", "Bob"}, {"pw"}), exDone);
    EXPECT_EQ(Orvo({"login", "Bob"}, {"pw"}), exDatabase) << "there is no default Users table";
    EXPECT_TRUE(Orvo.Err.contains("Users")) << Orvo.Err.toStdString();

    EXPECT_EQ(Orvo({"--set", "SecurityManager.UserBindary.PasswrdField=x", "user", "list"}), exDatabase);
    EXPECT_TRUE(Orvo.Err.contains("SecurityManager.UserBindary.PasswrdField")) << Orvo.Err.toStdString();
}

TEST_P(OrvoTool, NamesThatCannotBeStoredAreRefusedAndAddNothing) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone) << Orvo.Err.toStdString();
    const QString Rule = "orvo: A %1 name cannot be empty or blanks only, nor hold a line break or another "
                         "control character";
    for (const QString& Name : {QString(), QString("  "), QString("new\nline"), QString("tab\t")}) {
        SCOPED_TRACE(Name.toStdString());
        EXPECT_EQ(Orvo({"user", "add", Name}, {"pw"}), exRefused);
        EXPECT_EQ(Orvo.Err.trimmed(), Rule.arg("user"));
        EXPECT_EQ(Orvo({"group", "add", Name}), exRefused);
        EXPECT_EQ(Orvo.Err.trimmed(), Rule.arg("group"));
    }
    ASSERT_EQ(Orvo({"user", "list"}), exDone);
    EXPECT_EQ(Orvo.Lines().size(), 1) << "the heading only";
    ASSERT_EQ(Orvo({"group", "list"}), exDone);
    EXPECT_EQ(Orvo.Lines().size(), 1);
}

// Rows written past the tool, as another program would write them: true when the table took it.
bool InsertTakes(const QString& URL, const QString& Table, const QStringList& Columns,
                 const QVariantList& Values) {
    TSqlConnection C;
    C.SetDatabaseURL(URL);
    QStringList Quoted, Marks;
    for (const QString& Column : Columns) {
        Quoted.append(C.QuoteIdentifier(Column));
        Marks.append(QStringLiteral("?"));
    }
    try {
        C.ExecSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(C.QuoteIdentifier(Table), Quoted.join(", "), Marks.join(", ")),
                  Values);
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

// The tables that init makes hold no second user or group of one name under the login's rule,
// and no second grant or membership that the bindaries' look-ups would take for the first.
TEST_P(OrvoTool, NewTablesRefuseRowsTheLookUpsCannotTellApart) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone) << Orvo.Err.toStdString();
    ASSERT_EQ(Orvo({"--set", "Users.TableName=ExactUsers", "--set",
                    "SecurityManager.UserBindary.CaseSensitiveUsername=true", "init"}),
              exDone)
        << Orvo.Err.toStdString();
    struct TCase {
        const char* Table;
        QStringList Columns;
        QVariantList First, Second;
        bool SecondTaken;
    };
    const QStringList Grant{"Permission", "UserName"};
    const QList<TCase> Cases{
        {"Users", {"UserName"}, {"alice"}, {"ALICE"}, false},
        {"Users", {"UserName"}, {"\u00e9mile"}, {"\u00c9mile"}, true}, // only ASCII letters fold
        {"ExactUsers", {"UserName"}, {"Bob"}, {"bob"}, true},
        {"ExactUsers", {"UserName"}, {"Carol"}, {"Carol"}, false},
        {"Groups", {"GroupName"}, {"Staff"}, {"sTAFF"}, false},
        {"UserPermissions", Grant, {"Orders", "alice"}, {"ORDERS", "Alice"}, false},
        {"UserPermissions", Grant, {"Orders", "alice"}, {"Orders", "bob"}, true},
        {"GroupPermissions", Grant, {"Orders", "Staff"}, {"orders", "STAFF"}, false},
        {"GroupMembership", {"UserName", "GroupName"}, {"alice", "Staff"}, {"Alice", "staff"}, false},
        // The catalogue's rule depends on its storage, a setting that can change later.
        {"Permissions", {"Permission"}, {"Reports"}, {"Reports"}, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Table << ' ' << C.Second.value(0).toString().toStdString());
        InsertTakes(URL, C.Table, C.Columns, C.First);
        EXPECT_EQ(InsertTakes(URL, C.Table, C.Columns, C.Second), C.SecondTaken);
    }

    // A table that was there before init keeps the rows it has, and init does not fail on them.
    TSqlConnection Connection;
    Connection.SetDatabaseURL(URL);
    Connection.ExecSql(
        QStringLiteral("CREATE TABLE \"OldUsers\" (\"ID\" INTEGER PRIMARY KEY, \"UserName\" TEXT)"));
    Connection.ExecSql(QStringLiteral("INSERT INTO \"OldUsers\" VALUES (1, 'dave'), (2, 'DAVE')"));
    EXPECT_EQ(Orvo({"--set", "Users.TableName=OldUsers", "init"}), exDone) << Orvo.Err.toStdString();
    EXPECT_TRUE(InsertTakes(URL, "OldUsers", {"ID", "UserName"}, {3, "Dave"}));
}

// The same write from 20 processes at once, on tables without the unique indexes of init (as an
// application's own tables may be): exactly one process writes, the others are told the row exists,
// and the table holds one row.
TEST_P(OrvoTool, TwentyProcessesMakingTheSameWriteLeaveOneRow) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone) << Orvo.Err.toStdString();
    TSqlConnection Connection;
    Connection.SetDatabaseURL(URL);
    for (const char* Index :
         {"ix_Users_UserName_ci", "ix_Groups_GroupName_ci", "ix_UserPermissions_Permission_ci_UserName_ci",
          "ix_GroupPermissions_Permission_ci_UserName_ci", "ix_GroupMembership_UserName_ci_GroupName_ci"})
        Connection.ExecSql(QStringLiteral("DROP INDEX ") + Connection.QuoteIdentifier(QLatin1String(Index)));
    ASSERT_EQ(Orvo({"user", "add", "alice"}, {"pw"}), exDone);
    ASSERT_EQ(Orvo({"group", "add", "Staff"}), exDone);

    auto Count = [&](const QString& Table) {
        QSqlQuery Query(Connection.Database());
        Query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + Connection.QuoteIdentifier(Table));
        return Query.next() ? Query.value(0).toInt() : -1;
    };
    struct TCase {
        QStringList Args;
        const char* Table;
        int Rows;
    };
    const QList<TCase> Cases{
        {{"grant", "user", "alice", "Orders"}, "UserPermissions", 1},
        {{"grant", "group", "Staff", "Orders"}, "GroupPermissions", 1},
        {{"member", "add", "alice", "Staff"}, "GroupMembership", 1},
        {{"permission", "add", "Reports"}, "Permissions", 1},
        {{"user", "add", "mallory"}, "Users", 2},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.join(' ').toStdString());
        std::vector<std::unique_ptr<QProcess>> Processes;
        for (int I = 0; I < 20; ++I) {
            auto& P = Processes.emplace_back(std::make_unique<QProcess>());
            P->start(QStringLiteral(ORVO_BINARY),
                     QStringList{"--db", URL} + TOrvo::PasswordRuleOff() + C.Args);
            P->write("pw\n");
            P->closeWriteChannel();
        }
        QList<int> Statuses;
        for (auto& P : Processes) {
            EXPECT_TRUE(P->waitForFinished(60000));
            Statuses.append(P->exitCode());
            if (P->exitCode() != exDone && P->exitCode() != exRefused)
                ADD_FAILURE() << P->readAllStandardError().toStdString();
        }
        EXPECT_EQ(Statuses.count(exDone), 1);
        EXPECT_EQ(Statuses.count(exRefused), 19);
        EXPECT_EQ(Count(QLatin1String(C.Table)), C.Rows);
    }
    ASSERT_EQ(Orvo({"user", "remove", "mallory"}), exDone);
    EXPECT_EQ(Orvo({"login", "mallory"}, {"pw"}), exRefused);
}

// Counts are 64-bit, print in full and stop at their maximum instead of wrapping.
TEST_P(OrvoTool, LoginCountsIn64BitsAndStopsAtTheMaximum) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone) << Orvo.Err.toStdString();
    ASSERT_EQ(Orvo({"user", "add", "alice"}, {"pw"}), exDone);
    TSqlConnection Direct;
    Direct.SetDatabaseURL(URL);
    const std::pair<qint64, const char*> Cases[] = {
        {2147483647, " 2147483648 "},
        {9223372036854775806, " 9223372036854775807 "},
        {9223372036854775807, " 9223372036854775807 "},
    };
    for (const auto& [Stored, Listed] : Cases) {
        SCOPED_TRACE(Stored);
        Direct.ExecSql(QStringLiteral("UPDATE \"Users\" SET \"AccessCount\" = ?"), {qlonglong(Stored)});
        ASSERT_EQ(Orvo({"login", "alice"}, {"pw"}), exDone) << Orvo.Err.toStdString();
        ASSERT_EQ(Orvo({"user", "list"}), exDone) << Orvo.Err.toStdString();
        EXPECT_TRUE(Orvo.Lines().value(1).contains(QLatin1String(Listed)))
            << Orvo.Lines().value(1).toStdString();
    }
}

// Locate takes a broken table for an unknown user; login reports it as the error it is.
TEST_P(OrvoTool, LoginReportsAMisspeltColumnAsAConfigurationError) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    ASSERT_EQ(Orvo({"user", "add", "alice"}, {"pw"}), exDone);
    for (const char* Setting : {"UserNameField", "PasswordField", "EnabledField"})
        for (const char* User : {"alice", "nobody"}) {
            const QString Set = QStringLiteral("SecurityManager.UserBindary.%1=Misspelt").arg(Setting);
            for (const char* Command : {"login", "permissions"}) {
                EXPECT_EQ(Orvo({"--set", Set, Command, User}, {"pw"}), exDatabase)
                    << Setting << ' ' << Command << ' ' << User << '\n'
                    << Orvo.Err.toStdString();
                EXPECT_TRUE(Orvo.Err.contains("Misspelt")) << Orvo.Err.toStdString();
            }
        }
    EXPECT_EQ(Orvo({"login", "alice"}, {"pw"}), exDone);
}

// The password column of a user's row, as the table holds it.
QString StoredPasswordOf(const QString& URL, const QString& User) {
    auto Module = TOrvoDataModule::ForDatabase(URL);
    const TOrvoDataModule::TOpenTables Open(Module->Tables());
    TzorUserBindary* Users = Module->Manager()->UserBindary();
    return Users->Locate(User) ? Users->FieldByName(Users->PasswordField())->AsString() : QString();
}

TEST_P(OrvoTool, HashSettingsNeverWeakenAStoredHash) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    ASSERT_EQ(Orvo({"user", "add", "alice"}, {"pw"}), exDone);
    const QString Made = StoredPasswordOf(URL, "alice");
    EXPECT_TRUE(Made.startsWith("$argon2id$v=19$m=65536,t=2,p=1$")) << Made.toStdString();

    const QStringList Weak{"--set", "SecurityManager.UserBindary.HashOpsLimit=1", "--set",
                           "SecurityManager.UserBindary.HashMemLimitKiB=8"};
    EXPECT_EQ(Orvo(Weak + QStringList{"login", "alice"}, {"pw"}), exDatabase);
    EXPECT_EQ(Orvo.Err.trimmed(), QStringLiteral("orvo: HashOpsLimit must be at least 2"));
    EXPECT_EQ(StoredPasswordOf(URL, "alice"), Made);

    const QStringList More{"--set", "SecurityManager.UserBindary.HashOpsLimit=3"};
    ASSERT_EQ(Orvo(More + QStringList{"login", "alice"}, {"pw"}), exDone) << Orvo.Err.toStdString();
    const QString Stronger = StoredPasswordOf(URL, "alice");
    EXPECT_TRUE(Stronger.startsWith("$argon2id$v=19$m=65536,t=3,p=1$")) << Stronger.toStdString();
    ASSERT_EQ(Orvo({"login", "alice"}, {"pw"}), exDone) << "the default settings are weaker now";
    EXPECT_EQ(StoredPasswordOf(URL, "alice"), Stronger);
}

TEST_P(OrvoTool, LoginSaysWhyAHashWasNotChecked) {
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    ASSERT_EQ(Orvo({"user", "add", "alice"}, {"pw"}), exDone);
    {
        auto Module = TOrvoDataModule::ForDatabase(URL);
        const TOrvoDataModule::TOpenTables Open(Module->Tables());
        TzorUserBindary* Users = Module->Manager()->UserBindary();
        ASSERT_TRUE(Users->Locate(QStringLiteral("alice")));
        Module->Tables().Users->Edit();
        // Two hours or more of hashing and 4 GiB for each attempt, were it checked.
        Users->FieldByName(Users->PasswordField())
            ->SetAsString(QStringLiteral("$argon2id$v=19$m=4194304,t=4096,p=1$c2FsdHNhbHRzYWx0$aGFzaA"));
        Module->Tables().Users->Post();
    }
    EXPECT_EQ(Orvo({"login", "alice"}, {"pw"}), exRefused);
    EXPECT_EQ(
        Orvo.Err.trimmed(),
        QStringLiteral("orvo: Login of \"alice\" refused: The stored password hash asks for m=4194304 KiB, "
                       "t=4096, more than HashCostCeiling (4) times the configured m=65536 KiB, t=2 "
                       "allows; it was not checked"));
}

INSTANTIATE_TEST_SUITE_P(Backends, OrvoTool, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

TEST(OrvoToolUsage, ExitStatusesForBadCommandLines) {
    QTemporaryDir Dir;
    TOrvo Orvo(QStringLiteral("sqlite:") + Dir.filePath("x.db"));
    struct TCase {
        QStringList Args;
        int Status;
    };
    const QList<TCase> Cases{
        {{"frobnicate"}, exUsage},
        {{"user"}, exUsage},
        {{"user", "add"}, exUsage},
        {{"user", "add", "a", "b"}, exUsage},
        {{"user", "add", "a", "--colour", "red"}, exUsage},
        {{"--set", "nonsense", "user", "list"}, exUsage},
        {{"user", "list"}, exDatabase}, // no tables yet
        {{"--help"}, exDone},
        {{"user", "--help"}, exDone},
        {{"grant", "user", "--help"}, exDone},
        {{"-h"}, exDone},
        {{"help"}, exDone},
        {{"help", "user"}, exDone},
        {{"help", "user", "add"}, exDone},
        {{"user", "add", "-h"}, exDone},
        {{"--version"}, exDone},
        {{"help", "frobnicate"}, exUsage},
        {{"-x", "user", "list"}, exUsage},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(Orvo(C.Args), C.Status) << C.Args.join(' ').toStdString() << '\n' << Orvo.Err.toStdString();

    ASSERT_EQ(Orvo({"help", "user", "add"}), exDone);
    const QString AddHelp = Orvo.Out;
    EXPECT_EQ(Orvo({"user", "add", "--help"}), exDone);
    EXPECT_EQ(Orvo.Out, AddHelp);
    EXPECT_TRUE(AddHelp.startsWith("Usage: orvo [OPTIONS] user add USER")) << AddHelp.toStdString();

    TOrvo NoDatabase{QString()};
    EXPECT_EQ(NoDatabase({"user", "list"}), exUsage);
    EXPECT_EQ(NoDatabase({"--db", "mysql://x", "user", "list"}), exDatabase);
    EXPECT_EQ(NoDatabase({"--config", Dir.filePath("missing.json"), "user", "list"}), exDatabase);
}

TEST(OrvoToolUsage, ReadsADataModuleDocument) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    {
        auto Module = TOrvoDataModule::ForDatabase(URL);
        Module->Set(QStringLiteral("SecurityManager.UserBindary.CaseSensitivePassword"),
                    QStringLiteral("false"));
        SaveComponentToFile(Module->Root(), Dir.filePath("security.json"));
    }
    TOrvo FromConfig{QString()};
    ASSERT_EQ(FromConfig({"--config", Dir.filePath("security.json"), "user", "add", "alice"}, {"pw"}), exDone)
        << FromConfig.Err.toStdString();
    EXPECT_EQ(FromConfig({"--config", Dir.filePath("security.json"), "login", "alice"}, {"PW"}), exDone)
        << FromConfig.Err.toStdString();
    // The hash was made from the upper-cased password; the built-in module compares exactly.
    EXPECT_EQ(Orvo({"login", "alice"}, {"pw"}), exRefused);
    EXPECT_EQ(FromConfig({"--config", Dir.filePath("security.json"), "--db", URL, "login", "alice"}, {"PW"}),
              exUsage);
}

TEST(OrvoToolPolicies, ListsAndRemovesStoredPolicies) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    {
        auto Module = TOrvoDataModule::ForDatabase(URL);
        const TOrvoDataModule::TOpenTables Open(Module->Tables());
        TzorPermissionBindary* Catalogue = Module->Manager()->PermissionBindary();
        Catalogue->SetStorage(psTable);
        Catalogue->AddPermission(QStringLiteral("Orders.Edit"), QStringLiteral("btnSave,edName"),
                                 QStringLiteral("frmOrders"), 0);
        Catalogue->AddPermission(QStringLiteral("Orders.Delete"), QStringLiteral("btnDelete"),
                                 QStringLiteral("frmOrders"), 1);
        Catalogue->AddPermission(QStringLiteral("Orders.Edit"), QStringLiteral("x"),
                                 QStringLiteral("frmOther"), 3);
    }
    const QStringList Table{"--set", "SecurityManager.PermissionBindary.Storage=psTable"};
    EXPECT_EQ(Orvo({"policy", "list", "frmOrders"}), exDatabase)
        << "form storage keeps no policies in the table";
    EXPECT_EQ(Orvo.Err.trimmed(), "orvo: Policies are stored with their forms here; set "
                                  "SecurityManager.PermissionBindary.Storage=psTable");
    EXPECT_EQ(Orvo(Table + QStringList{"--set", "SecurityManager.PermissionBindary.ActionField=", "policy",
                                       "remove", "frmOrders", "Orders.Edit"}),
              exDatabase);
    EXPECT_EQ(Orvo.Err.trimmed(),
              "orvo: The permission table keeps a policy in its item, action and form-name "
              "columns; set SecurityManager.PermissionBindary.ItemField, "
              "SecurityManager.PermissionBindary.ActionField and "
              "SecurityManager.PermissionBindary.FormNameField to them");
    ASSERT_EQ(Orvo(Table + QStringList{"policy", "list", "frmOrders"}), exDone) << Orvo.Err.toStdString();
    QStringList Lines = Orvo.Lines();
    for (QString& L : Lines)
        L = L.simplified();
    EXPECT_EQ(Lines, (QStringList{"POLICY ACTION ITEMS", "Orders.Edit paDisable btnSave,edName",
                                  "Orders.Delete paHide btnDelete"}));
    ASSERT_EQ(Orvo(Table + QStringList{"policy", "remove", "frmOrders", "Orders.Delete"}), exDone);
    EXPECT_EQ(Orvo(Table + QStringList{"policy", "remove", "frmOrders", "Orders.Delete"}), exRefused);
    EXPECT_EQ(
        Orvo.Err.trimmed(),
        QStringLiteral(
            "orvo: Unable to delete non-existing permission \"Orders.Delete\" in the form \"frmOrders\""));
    ASSERT_EQ(Orvo(Table + QStringList{"policy", "list", "frmOther"}), exDone);
    EXPECT_EQ(Orvo.Lines().size(), 2);
}

// The real program: password on standard input, status and output as a script sees them.
TEST(OrvoProgram, ReadsThePasswordFromStandardInput) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    auto Run = [&](const QStringList& Args, const QByteArray& Input) {
        QProcess P;
        P.start(QStringLiteral(ORVO_BINARY), QStringList{"--db", URL} + TOrvo::PasswordRuleOff() + Args);
        P.write(Input);
        P.closeWriteChannel();
        P.waitForFinished(30000);
        return std::make_pair(P.exitCode(), QString::fromUtf8(P.readAllStandardOutput()));
    };
    EXPECT_EQ(Run({"init"}, {}).first, 0);
    EXPECT_EQ(Run({"user", "add", "alice"}, "s3cret\n").first, 0);
    EXPECT_EQ(Run({"grant", "user", "alice", "Orders"}, {}).first, 0);
    EXPECT_EQ(Run({"login", "alice"}, "s3cret\n"), std::make_pair(0, QStringLiteral("Orders\n")));
    EXPECT_EQ(Run({"login", "alice"}, "wrong\n").first, 1);
    EXPECT_EQ(Run({"login", "alice"}, "").first, 1);
}

// Invalid bytes all decoded to one replacement character, so that a password stored as ff fe also
// accepted c0 c1.
TEST(OrvoProgram, RefusesAPasswordThatIsNotUtf8) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    auto Run = [&](const QStringList& Args, const QByteArray& Input) {
        QProcess P;
        P.start(QStringLiteral(ORVO_BINARY), QStringList{"--db", URL} + TOrvo::PasswordRuleOff() + Args);
        P.write(Input);
        P.closeWriteChannel();
        P.waitForFinished(30000);
        return std::make_pair(P.exitCode(), QString::fromUtf8(P.readAllStandardError()).trimmed());
    };
    const auto Refused = std::make_pair(1, QStringLiteral("orvo: The password is not valid UTF-8 text"));
    ASSERT_EQ(Run({"init"}, {}).first, 0);
    EXPECT_EQ(Run({"user", "add", "alice"}, "\xff\xfe\n"), Refused);
    EXPECT_EQ(Run({"user", "add", "bob"}, "k\xc3\xb6k\n").first, 0) << "UTF-8 text is fine";
    for (const QByteArray& Bad :
         {QByteArray("\xc0\xc1\n"), QByteArray("b\xc3\n"), QByteArray("\xed\xa0\x80\n")})
        EXPECT_EQ(Run({"login", "bob"}, Bad), Refused) << Bad.toHex().toStdString();
    EXPECT_EQ(Run({"login", "bob"}, "k\xc3\xb6k\n").first, 0);
    EXPECT_EQ(Run({"login", "bob"}, "\xef\xbb\xbfk\xc3\xb6k\n").first, 0) << "a byte order mark is dropped";
    EXPECT_EQ(Run({"login", "alice"}, "\xc0\xc1\n"), Refused);
}

// The real program with a terminal as its standard input. Answer is called with everything the
// terminal has shown so far and the terminal's master side each time more arrives; it types what it
// will and returns false to stop. Returns the exit status and everything the terminal showed.
std::pair<int, QByteArray> OnTerminal(const QStringList& Args,
                                      const std::function<bool(const QByteArray& Shown, int Master)>& Answer) {
    std::vector<std::string> Words{ORVO_BINARY};
    for (const QString& A : Args)
        Words.push_back(A.toStdString());
    std::vector<char*> Argv;
    for (std::string& W : Words)
        Argv.push_back(W.data());
    Argv.push_back(nullptr);
    int Master = -1;
    const pid_t Child = forkpty(&Master, nullptr, nullptr, nullptr);
    if (Child < 0) return {-1, "forkpty failed"};
    if (Child == 0) {
        execv(Argv[0], Argv.data());
        _exit(127);
    }
    QByteArray Shown;
    for (;;) {
        pollfd Fd{Master, POLLIN, 0};
        if (poll(&Fd, 1, 30000) <= 0) break;
        char Buffer[512];
        const ssize_t N = read(Master, Buffer, sizeof Buffer);
        if (N <= 0) break; // EIO once the program has ended
        Shown.append(Buffer, N);
        if (!Answer(Shown, Master)) break;
    }
    close(Master);
    int Status = 0;
    waitpid(Child, &Status, 0);
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, Shown};
}

// The real program on a terminal: Input is typed after the prompt.
std::pair<int, QByteArray> RunOnTerminal(const QStringList& Args, const QByteArray& Input) {
    bool Typed = false;
    return OnTerminal(Args, [&](const QByteArray& Shown, int Master) {
        if (!Typed && Shown.contains("Password for")) {
            // The prompt shows once echo is off (switching it off flushes what was typed before),
            // so the password is typed as soon as the prompt is seen.
            termios Mode{};
            EXPECT_EQ(tcgetattr(Master, &Mode), 0);
            EXPECT_FALSE(Mode.c_lflag & ECHO) << "echo was still on at the prompt";
            Typed = write(Master, Input.constData(), static_cast<size_t>(Input.size())) == Input.size();
        }
        return true;
    });
}

// The real program on a terminal, typing one of Lines after each password prompt it shows.
std::pair<int, QByteArray> AnswerOnTerminal(const QStringList& Args, const QList<QByteArray>& Lines) {
    int Typed = 0;
    return OnTerminal(Args, [&](const QByteArray& Shown, int Master) {
        const int Prompts = int(Shown.count("Password for ") + Shown.count("password for ") +
                                Shown.count("Repeat the password: "));
        if (Typed < Prompts && Typed < Lines.size()) {
            termios Mode{};
            for (int Wait = 0; Wait < 500 && tcgetattr(Master, &Mode) == 0 && (Mode.c_lflag & ECHO); ++Wait)
                usleep(10000);
            const QByteArray& Line = Lines[Typed++];
            if (write(Master, Line.constData(), static_cast<size_t>(Line.size())) != Line.size()) return false;
        }
        return true;
    });
}

// A new password on a terminal: an empty entry, a mismatch or a refused password is asked again,
// three tries in all; then the command is refused and nothing is written.
TEST(OrvoProgram, ANewPasswordOnATerminalIsAskedAgainThreeTimes) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    const auto [Added, AddShown] =
        AnswerOnTerminal({"--db", URL, "user", "add", "gina"},
                         {"\n", "short\n", "river candle orbit\n", "river candle orbit\n"});
    EXPECT_EQ(Added, exDone) << AddShown.toStdString();
    EXPECT_TRUE(AddShown.contains("No password was typed.")) << "two presses of Enter are refused";
    EXPECT_TRUE(AddShown.contains("The password is too short. Use at least 8 characters"));
    EXPECT_FALSE(AddShown.contains("river")) << "typed without echo";
    EXPECT_EQ(Orvo({"login", "gina"}, {"river candle orbit"}), exDone);

    const auto [Mismatch, MismatchShown] =
        AnswerOnTerminal({"--db", URL, "user", "passwd", "gina"},
                         {"amber fox glade\n", "amber fox blade\n", "amber fox glade\n", "amber fox gladE\n",
                          "amber fox glade\n", "amber fox glad\n"});
    EXPECT_EQ(Mismatch, exRefused) << MismatchShown.toStdString();
    EXPECT_EQ(MismatchShown.count("Passwords do not match."), 3);
    EXPECT_TRUE(MismatchShown.contains("orvo: No password was set after 3 tries"));
    EXPECT_EQ(Orvo({"login", "gina"}, {"river candle orbit"}), exDone) << "the password stays";

    const auto [Second, SecondShown] =
        AnswerOnTerminal({"--db", URL, "user", "passwd", "gina"}, {"amber fox glade\n", "amber fox blade\n",
                                                                   "amber fox glade\n", "amber fox glade\n"});
    EXPECT_EQ(Second, exDone) << SecondShown.toStdString();
    EXPECT_EQ(Orvo({"login", "gina"}, {"amber fox glade"}), exDone);
}

TEST(OrvoProgram, RefusesAPasswordThatIsNotUtf8OnATerminal) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    TOrvo Orvo(URL);
    ASSERT_EQ(Orvo({"init"}), exDone);
    ASSERT_EQ(Orvo({"user", "add", "bob"}, {QStringLiteral("s3cr\u00e9t")}), exDone);
    ASSERT_EQ(Orvo({"grant", "user", "bob", "Orders"}), exDone);

    const auto [Bad, BadShown] = RunOnTerminal({"--db", URL, "login", "bob"}, "\xc3\xa9\xff\n");
    EXPECT_EQ(Bad, exRefused) << BadShown.toStdString();
    EXPECT_TRUE(BadShown.contains("The password is not valid UTF-8 text")) << BadShown.toStdString();

    const auto [Good, GoodShown] = RunOnTerminal({"--db", URL, "login", "bob"}, "s3cr\xc3\xa9t\n");
    EXPECT_EQ(Good, exDone) << GoodShown.toStdString();
    EXPECT_TRUE(GoodShown.contains("Orders"));
    EXPECT_FALSE(GoodShown.contains("s3cr")) << "typed without echo";
}

} // namespace

namespace {

// The example form seen by two users with different grants, through the real program.
TEST(OrvoProgram, PreviewShowsTheFormAsEachUserSeesIt) {
    QTemporaryDir Dir;
    const QString URL = QStringLiteral("sqlite:") + Dir.filePath("x.db");
    auto Run = [&](const QStringList& Args, const QByteArray& Input = {}) {
        QProcess P;
        P.start(QStringLiteral(ORVO_BINARY), QStringList{"--db", URL} + TOrvo::PasswordRuleOff() + Args);
        P.write(Input);
        P.closeWriteChannel();
        P.waitForFinished(30000);
        return std::make_pair(P.exitCode(), QString::fromUtf8(P.readAllStandardOutput()));
    };
    ASSERT_EQ(Run({"init"}).first, 0);
    ASSERT_EQ(Run({"user", "add", "editor"}, "pw\n").first, 0);
    ASSERT_EQ(Run({"user", "add", "clerk"}, "pw\n").first, 0);
    ASSERT_EQ(Run({"grant", "user", "editor", "Orders.Edit"}).first, 0);
    ASSERT_EQ(Run({"grant", "user", "editor", "security.admin"}).first, 0);
    ASSERT_EQ(Run({"grant", "user", "clerk", "Orders.Delete"}).first, 0);
    const QString Form = QStringLiteral(ORVO_SOURCE_DIR "/examples/orders-form.json");
    auto States = [&](const QString& User) {
        const auto [Status, Out] = Run({"preview", Form, User});
        EXPECT_EQ(Status, 0) << Out.toStdString();
        return PreviewStates(Out);
    };
    const auto Editor = States(QStringLiteral("editor"));
    const auto Clerk = States(QStringLiteral("clerk"));
    EXPECT_EQ(Editor.value("btnSave"), "Enabled=true Visible=true");
    EXPECT_EQ(Clerk.value("btnSave"), "Enabled=false Visible=true");
    EXPECT_EQ(Editor.value("edCustomer"), "Enabled=true Visible=true ReadOnly=false");
    EXPECT_EQ(Clerk.value("edCustomer"), "Enabled=true Visible=true ReadOnly=true");
    EXPECT_EQ(Editor.value("btnDelete"), "Enabled=true Visible=false");
    EXPECT_EQ(Clerk.value("btnDelete"), "Enabled=true Visible=true");
    EXPECT_TRUE(Editor.value("tsAudit").endsWith("TabVisible=true TabEnabled=true"));
    EXPECT_TRUE(Clerk.value("tsAudit").endsWith("TabVisible=false TabEnabled=true"));
    EXPECT_EQ(Clerk.value("actExport"), "Enabled=false Visible=true");
    EXPECT_FALSE(Editor.contains("qt_tabwidget_tabbar")) << "Qt's own parts of a control are not listed";
    EXPECT_EQ(Run({"user", "list"}).second.count(" 0 "), 2) << "a preview records no login";
}

} // namespace

namespace {

// The journal mode of a SQLite file, as a fresh connection finds it.
QString JournalMode(const QString& File) {
    TSqlConnection C;
    C.SetDatabaseURL(QStringLiteral("sqlite:") + File);
    QSqlQuery Query(C.Database());
    Query.exec(QStringLiteral("PRAGMA journal_mode"));
    return Query.next() ? Query.value(0).toString() : QString();
}

// A database that other software made, in SQLite's default rollback journal.
void MakeForeignDatabase(const QString& File) {
    TSqlConnection C;
    C.SetDatabaseURL(QStringLiteral("sqlite:") + File);
    C.ExecSql(QStringLiteral("CREATE TABLE Orders (Id INTEGER PRIMARY KEY)"));
}

TEST(OrvoToolSQLite, InitPutsOnlyTheFilesItCreatesIntoWriteAheadLogging) {
    QTemporaryDir Dir;
    const QString Fresh = Dir.filePath(QStringLiteral("fresh.db"));
    const QString Existing = Dir.filePath(QStringLiteral("existing.db"));
    MakeForeignDatabase(Existing);
    for (const QString& File : {Fresh, Existing}) {
        TOrvo Orvo(QStringLiteral("sqlite:") + File);
        ASSERT_EQ(Orvo({"init"}), exDone) << Orvo.Err.toStdString();
        ASSERT_EQ(Orvo({"user", "add", "alice"}, {"pw"}), exDone) << Orvo.Err.toStdString();
        ASSERT_EQ(Orvo({"login", "alice"}, {"pw"}), exDone) << Orvo.Err.toStdString();
    }
    EXPECT_EQ(JournalMode(Fresh), QStringLiteral("wal"));
    EXPECT_EQ(JournalMode(Existing), QStringLiteral("delete"));
}

// Reading commands on a file the user may only read. Root may write any file: the program then
// runs without the capabilities that override file permissions.
TEST(OrvoProgram, ReadingCommandsWorkOnAReadOnlyFile) {
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("shared.db"));
    MakeForeignDatabase(File);
    TOrvo Orvo(QStringLiteral("sqlite:") + File);
    ASSERT_EQ(Orvo({"init"}), exDone) << Orvo.Err.toStdString();
    ASSERT_EQ(Orvo({"user", "add", "alice"}, {"pw"}), exDone);
    ASSERT_EQ(Orvo({"grant", "user", "alice", "Orders"}), exDone);
    const QFile::Permissions Readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(File, Readable));
    QFile Stored(File);
    ASSERT_TRUE(Stored.open(QIODevice::ReadOnly));
    const QByteArray Before = Stored.readAll();
    Stored.close();

    auto Run = [&](const QStringList& Args, const QByteArray& Input = {}) {
        QStringList Command = QStringList{QStringLiteral(ORVO_BINARY), "--db", "sqlite:" + File} + Args;
        if (geteuid() == 0)
            Command = QStringList{"setpriv", "--bounding-set=-dac_override,-dac_read_search",
                                  "--inh-caps=-dac_override,-dac_read_search", "--"} +
                      Command;
        QProcess P;
        P.start(Command.takeFirst(), Command);
        EXPECT_TRUE(P.waitForStarted(30000)) << P.errorString().toStdString();
        P.write(Input);
        P.closeWriteChannel();
        P.waitForFinished(30000);
        return std::make_pair(P.exitCode(),
                              QString::fromUtf8(P.readAllStandardOutput() + P.readAllStandardError()));
    };
    const auto [ListStatus, List] = Run({"user", "list"});
    EXPECT_EQ(ListStatus, exDone) << List.toStdString();
    EXPECT_TRUE(List.contains(QStringLiteral("alice"))) << List.toStdString();
    EXPECT_EQ(Run({"permissions", "alice"}), std::make_pair(int(exDone), QStringLiteral("Orders\n")));
    // The login itself only reads; its accounting cannot be written, and the warning says so.
    const auto [LoginStatus, Login] = Run({"login", "alice"}, "pw\n");
    EXPECT_EQ(LoginStatus, exDone);
    EXPECT_TRUE(Login.startsWith(QStringLiteral("Orders\norvo: warning: The login of \"alice\" was not "
                                                "recorded in the user table: ")))
        << Login.toStdString();
    EXPECT_TRUE(Login.contains(QStringLiteral("readonly"))) << Login.toStdString();
    const auto [GrantStatus, Grant] = Run({"grant", "user", "alice", "Reports"});
    EXPECT_EQ(GrantStatus, exDatabase) << Grant.toStdString();
    EXPECT_TRUE(Grant.contains(QStringLiteral("readonly"))) << Grant.toStdString();

    ASSERT_TRUE(Stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(Stored.readAll(), Before) << "nothing was written, not even a journal mode";
    EXPECT_FALSE(QFile::exists(File + QStringLiteral("-wal")));
}

} // namespace
