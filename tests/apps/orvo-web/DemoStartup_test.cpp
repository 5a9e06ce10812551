#include "DemoServer.h"

#include "support/TestBackends.h"

#include "iw/IWServerController.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// What ConfigureDemoServer raises for Options ("(no error)" when it starts).
std::string StartupError(const TDemoOptions& Options) {
    TIWServerController Controller;
    try {
        ConfigureDemoServer(Controller, Options);
    } catch (const Exception& E) {
        return E.Message().toStdString();
    }
    return "(no error)";
}

class DemoStartup : public ::testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        ORVO_REQUIRE_BACKEND(GetParam());
        Db = std::make_unique<TTestDatabase>(GetParam());
        Options.DatabaseURL = Db->DatabaseURL();
        Options.DemoData = true;
        ASSERT_EQ(StartupError(Options), "(no error)");
        Options.DemoData = false;
    }
    std::unique_ptr<TTestDatabase> Db;
    TDemoOptions Options;
};

// A misspelt table or column stops the server with the setting to fix.
TEST_P(DemoStartup, ASettingThatNamesNothingStopsTheServer) {
    const struct {
        const char* Path;
        const char* Value;
        const char* Error;
    } Cases[] = {
        {"SecurityManager.UserBindary.PasswordField", "Pasword",
         "The table Users has no column \"Pasword\" (the setting to fix: "
         "SecurityManager.UserBindary.PasswordField)"},
        {"SecurityManager.GroupBindary.GroupMembershipBindary.GroupNameField", "Group",
         "The table GroupMembership has no column \"Group\" (the setting to fix: "
         "SecurityManager.GroupBindary.GroupMembershipBindary.GroupNameField)"},
        {"Users.TableName", "Userz", "Table \"Userz\" does not exist (the setting to fix: Users.TableName)"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        TDemoOptions Bad = Options;
        Bad.Set = {{QLatin1String(Case.Path), QLatin1String(Case.Value)}};
        EXPECT_EQ(StartupError(Bad), Case.Error);
    }
    EXPECT_EQ(StartupError(Options), "(no error)");
}

INSTANTIATE_TEST_SUITE_P(Backends, DemoStartup, testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

// A misspelt database path leaves no file behind, and the server exits with 4 and the reason;
// --demo-data makes the file.
TEST(DemoStartupFile, AMissingDatabaseFileIsNotCreated) {
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("misspelt.db"));
    QProcess Server;
    Server.start(QStringLiteral(ORVO_WEB_BINARY),
                 {QStringLiteral("--db"), QStringLiteral("sqlite:") + File, QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1:0")});
    ASSERT_TRUE(Server.waitForFinished(60000));
    EXPECT_EQ(Server.exitCode(), 4);
    EXPECT_EQ(Server.readAllStandardError().toStdString(),
              "orvo-web: The database file " + File.toStdString() +
                  " does not exist (the setting to fix: --db)\n");
    EXPECT_FALSE(QFile::exists(File));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList());

    TDemoOptions Demo;
    Demo.DatabaseURL = QStringLiteral("sqlite:") + File;
    Demo.DemoData = true;
    EXPECT_EQ(StartupError(Demo), "(no error)");
    EXPECT_TRUE(QFile::exists(File));
}

// An unreachable server names the setting too.
TEST(DemoStartupFile, AnUnreachableServerStopsTheServer) {
    TDemoOptions Away;
    Away.DatabaseURL = QStringLiteral("postgresql://postgres@127.0.0.1:1/postgres");
    const std::string Error = StartupError(Away);
    EXPECT_NE(Error.find("Try again when the server is back. (the setting to fix: --db)"), std::string::npos)
        << Error;
}

} // namespace
