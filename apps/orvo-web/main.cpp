#include "DemoData.h"
#include "DemoLog.h"
#include "DemoServer.h"

#include "iw/IWServerController.h"

#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

namespace {

int GSignalPipe[2] = {-1, -1};

// With --log-file, the server's warnings (what failed on the database, say) go there too.
TDemoLog* GWarningLog = nullptr;

void LogWarning(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    GWarningLog->Write(Type == QtDebugMsg || Type == QtInfoMsg ? "info" : "warning",
                       TDemoLog::Quoted(Message));
}

void OnSignal(int) {
    const char C = 1;
    [[maybe_unused]] const ssize_t Ignored = ::write(GSignalPipe[1], &C, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    QTextStream Out(stdout);
    QTextStream Err(stderr);
    QString Error;
    bool Help = false;
    const TDemoOptions Options = ParseDemoOptions(App.arguments().mid(1), Error, Help);
    if (Help) {
        Out << DemoUsage();
        return 0;
    }
    if (!Error.isEmpty()) {
        Err << "orvo-web: " << Error << "\n\n" << DemoUsage();
        return 3;
    }

    TDemoLog WarningLog;
    if (!Options.LogFile.isEmpty()) {
        try {
            WarningLog.OpenFile(Options.LogFile);
        } catch (const Exception& E) {
            Err << "orvo-web: " << E.Message() << "\n";
            return 4;
        }
        GWarningLog = &WarningLog;
        qInstallMessageHandler(LogWarning);
    }

    TIWServerController Controller;
    try {
        const bool Created = ConfigureDemoServer(Controller, Options);
        Controller.Start();
        Out << "Orvo demo web application on " << Controller.Url() << "\n";
        Out << "Database: " << (Options.ConfigFile.isEmpty() ? Options.DatabaseURL : Options.ConfigFile)
            << (Created ? "  (demo data created)" : "") << "\n";
        if (Options.DemoData) {
            Out << "Demo accounts (user name / password):\n";
            for (const TDemoAccount& A : DemoAccounts())
                Out << "  " << A.UserName.leftJustified(6) << "/ " << A.Password.leftJustified(10) << " "
                    << A.Role << "\n";
        }
        Out << "Stop with Ctrl+C.\n";
        Out.flush();
    } catch (const Exception& E) {
        Err << "orvo-web: " << E.Message() << "\n";
        return 4;
    }

    // SIGINT and SIGTERM end the event loop through a pipe, outside the signal handler.
    if (::pipe(GSignalPipe) == 0) {
        auto* Notifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, &App);
        QObject::connect(Notifier, &QSocketNotifier::activated, &App, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    const int Result = App.exec();
    Controller.Stop();
    qInstallMessageHandler(nullptr);
    return Result;
}
