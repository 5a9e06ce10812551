// Two programs behind one command line: orvo, which runs every command that needs no widgets and
// loads no Qt Gui, and orvo-windows (installed in libexec/orvo), which orvo starts in its own place
// for the commands that read forms or open windows.
#include "OrvoCommands.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#ifdef ORVO_WINDOWS_PROGRAM
#include "DesignHost.h"

#include <QApplication>
#include <QTemporaryDir>
#else
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace {

#ifndef ORVO_WINDOWS_PROGRAM
// Replaces this process by orvo-windows with the same arguments: beside orvo in the build, in
// libexec/orvo when installed. Returns only when it cannot be started.
int RunWindowsProgram(char** argv, const QString& Command) {
    const QString Here = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir Bin = QFileInfo(Here).dir();
    QString Program;
    for (const QString& Candidate :
         {Bin.filePath(QStringLiteral("orvo-windows")),
          QDir::cleanPath(Bin.filePath(QStringLiteral(ORVO_WINDOWS_FROM_BIN "/orvo-windows")))})
        if (QFileInfo(Candidate).isExecutable()) {
            Program = Candidate;
            break;
        }
    if (Program.isEmpty()) {
        std::fprintf(
            stderr, "orvo: %s needs the window commands' program %s, which is not installed\n",
            qPrintable(Command),
            qPrintable(QDir::cleanPath(Bin.filePath(QStringLiteral(ORVO_WINDOWS_FROM_BIN "/orvo-windows")))));
        return exDatabase;
    }
    const QByteArray Path = QFile::encodeName(Program);
    ::execv(Path.constData(), argv);
    std::fprintf(stderr, "orvo: cannot start %s: %s\n", Path.constData(), std::strerror(errno));
    return exDatabase;
}
#endif

} // namespace

int main(int argc, char** argv) {
    QStringList Arguments;
    for (int I = 1; I < argc; ++I)
        Arguments.append(QString::fromLocal8Bit(argv[I]));
    QString Command;
    // Decided before any application object exists: only the commands that read forms need
    // widgets, and help never needs a display.
    const TOrvoDisplayNeed Need = OrvoDisplayNeed(Arguments, &Command);
#ifndef ORVO_WINDOWS_PROGRAM
    if (Need != dnNone || Command == QLatin1String("design")) return RunWindowsProgram(argv, Command);
    QCoreApplication Application(argc, argv);
#else
    if (Need == dnDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "orvo: %s opens a window and needs a display (DISPLAY), e.g. under xvfb-run\n",
                     qPrintable(Command));
        return exUsage;
    }
    // The design host is a program of its own, started with the document (its help and usage
    // errors are printed below, without a display).
    if (Command == QLatin1String("design")) return RunDesignHost(argc, argv);
    std::unique_ptr<QCoreApplication> Application;
    std::unique_ptr<QTemporaryDir> RuntimeDir;
    if (Need != dnNone) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && Need == dnOffscreen)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            // A private folder (mode 0700) where Qt expects the session's runtime files.
            RuntimeDir = std::make_unique<QTemporaryDir>();
            qputenv("XDG_RUNTIME_DIR", RuntimeDir->path().toLocal8Bit());
        }
        Application = std::make_unique<QApplication>(argc, argv);
    } else {
        Application = std::make_unique<QCoreApplication>(argc, argv);
    }
#endif
    QTextStream Out(stdout);
    QTextStream Err(stderr);
    TOrvoIO IO{
        Out, Err,
        [&Err](const QString& Prompt, bool Confirm, const TOrvoPasswordCheck& Check, QString& Password) {
            return ReadPasswordFromStdin(Prompt, Confirm, Check, Password, Err);
        }};
    const int Status = RunOrvo(Arguments, IO);
    Out.flush();
    Err.flush();
    return Status;
}
