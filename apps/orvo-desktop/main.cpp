#include "DemoDatabase.h"
#include "MainForm.h"

#include "rtl/Exception.h"
#include "vcl/Dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

// The demo desktop application: a login, then an order window secured by its form policy.
int main(int argc, char** argv) {
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvo-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Orvo Desktop"));
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "The demo desktop application of Orvo Security: a login dialog, then an order window whose\n"
        "controls are secured by the window's form policy, stored in the permission table."));
    Parser.addHelpOption();
    const QCommandLineOption Database(
        QStringList{QStringLiteral("db")},
        QStringLiteral("The SQLite file of the demo (made with the demo data when it has no tables)."),
        QStringLiteral("FILE"),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/demo.db"));
    Parser.addOption(Database);
    Parser.process(App);

    try {
        const QString File = Parser.value(Database);
        QDir().mkpath(QFileInfo(File).absolutePath());
        TDemoDatabase Demo(File);
        if (Demo.Created()) QTextStream(stdout) << "Created the demo database " << File << Qt::endl;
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
