#include "DemoData.h"
#include "DemoLog.h"
#include "DemoServer.h"

#include "iw/IWServerController.h"

#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int GSignalPipe[2] = {-1, -1};

// With --log-file, the server's warnings (what failed on the database, say) go there too.
TDemoLog* GWarningLog = nullptr;

void LogWarning(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    GWarningLog->Write(Type == QtDebugMsg || Type == QtInfoMsg ? "info" : "warning", Message);
}

// Only a byte into the pipe here; the event loop does the work.
void OnSignal(int Signal) {
    const char C = Signal == SIGHUP ? 'h' : 'q';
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
        rlimit Files{};
        ::getrlimit(RLIMIT_NOFILE, &Files);
        const rlim_t Before = Files.rlim_cur;
        Controller.Start();
        Out << "Orvo demo web application on " << Controller.Url() << "\n";
        // The front raises the soft limit of open files to the hard one when its connections need
        // more; the operator learns it, and when even the hard limit holds fewer.
        ::getrlimit(RLIMIT_NOFILE, &Files);
        if (Files.rlim_cur != Before)
            Out << "Open files: the soft limit was raised from " << Before << " to " << Files.rlim_cur
                << " for the connections\n";
        const rlim_t Wanted = static_cast<rlim_t>(Controller.MaxConnections()) + 256;
        if (Files.rlim_cur != RLIM_INFINITY && Files.rlim_cur < Wanted)
            Out << "Open files: the limit of " << Files.rlim_cur << " holds fewer connections than "
                << Controller.MaxConnections() << " (raise the hard limit, LimitNOFILE= in a service)\n";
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

    // SIGINT and SIGTERM end the event loop, SIGHUP opens the log file anew (logrotate's way), all
    // through a pipe, outside the signal handler.
    if (::pipe2(GSignalPipe, O_CLOEXEC) == 0) {
        auto* Notifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, &App);
        QObject::connect(Notifier, &QSocketNotifier::activated, &App, [] {
            char C = 0;
            if (::read(GSignalPipe[0], &C, 1) != 1) return;
            if (C == 'h')
                TDemoLog::ReopenAll();
            else
                QCoreApplication::quit();
        });
        struct sigaction Action {};
        Action.sa_handler = OnSignal;
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = SA_RESTART;
        for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
            ::sigaction(Signal, &Action, nullptr);
    }
    const int Result = App.exec();
    Controller.Stop();
    qInstallMessageHandler(nullptr);
    return Result;
}
