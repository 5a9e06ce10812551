#include "DesignHost.h"
#include "OrvoCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QStringList Arguments;
    for (int I = 1; I < argc; ++I)
        Arguments.append(QString::fromLocal8Bit(argv[I]));
    QString Command;
    // Decided before any application object exists: only the commands that read forms need
    // widgets, and help never needs a display.
    const TOrvoDisplayNeed Need = OrvoDisplayNeed(Arguments, &Command);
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
