#include "DemoDatabase.h"
#include "MainForm.h"

#include "rtl/Exception.h"
#include "vcl/Dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

#include <cstring>
#include <memory>

namespace {

// Whether the command line asks only for the usage or the version, which need no display.
bool OnlyPrints(int argc, char** argv) {
    for (int I = 1; I < argc; ++I)
        for (const char* Option : {"-h", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[I], Option) == 0) return true;
    return false;
}

} // namespace

// The demo desktop application: a login, then an order window secured by its form policy.
int main(int argc, char** argv) {
    // The usage prints without a window system; anything else runs on one.
    std::unique_ptr<QCoreApplication> Application;
    if (OnlyPrints(argc, argv))
        Application = std::make_unique<QCoreApplication>(argc, argv);
    else
        Application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvo-desktop"));
    QCoreApplication::setApplicationVersion(QLatin1String(TzorSecurityManager::VersionText));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvo Desktop"));
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "The demo desktop application of Orvo Security: a login dialog, then an order window whose\n"
        "controls are secured by the window's form policy, stored in the permission table."));
    Parser.addHelpOption();
    Parser.addVersionOption();
    const QCommandLineOption Database(
        QStringList{QStringLiteral("db")},
        QStringLiteral("The SQLite file of the demo (made with the demo data when it has no tables)."),
        QStringLiteral("FILE"),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/demo.db"));
    Parser.addOption(Database);
    Parser.process(*Application);

    try {
        const QString File = Parser.value(Database);
        QDir().mkpath(QFileInfo(File).absolutePath());
        TDemoDatabase Demo(File);
        if (Demo.Created()) QTextStream(stdout) << "Created the demo database " << File << Qt::endl;
        // What a login could not record goes to the error output, the demo's log.
        Demo.Manager()->SetOnWarning([](QObject*, const QString& Text) {
            QTextStream(stderr) << "orvo-desktop: warning: " << Text << Qt::endl;
        });
        TfrmMain Main(Demo.Manager());
        if (!Main.LoginAs()) return 0;
        Main.show();
        return QApplication::exec();
    } catch (const Exception& E) {
        QTextStream(stderr) << "orvo-desktop: " << E.Message() << Qt::endl;
        ShowMessage(E.Message());
        return 1;
    }
}
