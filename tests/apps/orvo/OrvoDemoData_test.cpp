#include "OrvoDemoData.h"
#include "OrvoTestTool.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// The guided run of the tool writes its demo data with orvo commands; it must come out as the
// definition that the web and desktop demos fill their tables from.
TEST(OrvoDemo, TheGuidedRunMakesTheDemoDataOfEveryDemo) {
    QTemporaryDir Dir;
    QProcess Tour;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("ORVO_DEMO_DIR"), Dir.path());
    Tour.setProcessEnvironment(Environment);
    Tour.start(QStringLiteral("bash"),
               {QStringLiteral(ORVO_SOURCE_DIR "/scripts/lib/demo-run.sh"), QStringLiteral(ORVO_BINARY)});
    ASSERT_TRUE(Tour.waitForFinished(120000));
    ASSERT_EQ(Tour.exitCode(), 0) << Tour.readAllStandardError().toStdString();

    TOrvo Orvo(QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("orvo-demo.db")));
    ASSERT_EQ(Orvo({"user", "list", "--json"}), exDone) << Orvo.Err.toStdString();
    QStringList Users;
    for (const QJsonValue& U : Orvo.Json().array())
        Users.append(U["user"].toString());
    QStringList Expected;
    for (const TDemoUser& D : DemoUsers())
        Expected.append(D.UserName);
    EXPECT_EQ(Users, Expected);
    for (const TDemoUser& D : DemoUsers()) {
        SCOPED_TRACE(D.UserName.toStdString());
        ASSERT_EQ(Orvo({"user", "show", D.UserName, "--json"}), exDone);
        const QJsonObject Shown = Orvo.Json().object();
        EXPECT_EQ(Shown["row"]["FullName"].toString(), D.FullName);
        EXPECT_EQ(Shown["enabled"].toBool(), D.Enabled);
        EXPECT_EQ(Strings(Shown["groups"]), D.Groups);
        EXPECT_EQ(Strings(Shown["grants"]), D.Grants);
        EXPECT_EQ(Orvo({"login", D.UserName}, {D.Password}), D.Enabled ? exDone : exDisabled);
    }
    for (const TDemoGroup& D : DemoGroups()) {
        SCOPED_TRACE(D.Name.toStdString());
        ASSERT_EQ(Orvo({"group", "show", D.Name, "--json"}), exDone);
        const QJsonObject Shown = Orvo.Json().object();
        EXPECT_EQ(Shown["row"]["Description"].toString(), D.Description);
        EXPECT_EQ(Strings(Shown["grants"]), D.Grants);
    }
    ASSERT_EQ(Orvo({"permission", "list", "--json"}), exDone);
    EXPECT_EQ(Strings(Orvo.Json().array()), DemoPermissions());
}

} // namespace
