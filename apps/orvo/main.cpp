#include "DesignHost.h"
#include "OrvoCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

// The command's first word: what follows the options and their values.
const char* CommandWord(int argc, char** argv) {
    for (int I = 1; I < argc; ++I) {
        if (std::strncmp(argv[I], "--", 2) != 0) return argv[I];
        if (std::strcmp(argv[I], "--help") != 0) ++I;
    }
    return "";
}

// The designer and the administration dialog open a window on the display; the other commands need none.
bool ShowsWindows(int argc, char** argv) {
    const char* Word = CommandWord(argc, argv);
    return std::strcmp(Word, "policies") == 0 || std::strcmp(Word, "admin") == 0 ||
           std::strcmp(Word, "design") == 0;
}

// Only the commands that read forms need widgets; they run on the offscreen platform unless told.
bool NeedsWidgets(int argc, char** argv) {
    for (int I = 1; I < argc; ++I)
        if (std::strcmp(argv[I], "preview") == 0) return true;
    return ShowsWindows(argc, argv);
}

int main(int argc, char** argv) {
    if (ShowsWindows(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "orvo: %s opens a window and needs a display (DISPLAY), e.g. under xvfb-run\n",
                     CommandWord(argc, argv));
        return exUsage;
    }
    // The design host is a program of its own, started with the document.
    if (std::strcmp(CommandWord(argc, argv), "design") == 0) return RunDesignHost(argc, argv);
    std::unique_ptr<QCoreApplication> Application;
    std::unique_ptr<QTemporaryDir> RuntimeDir;
    if (NeedsWidgets(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !ShowsWindows(argc, argv))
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
    QCoreApplication& App = *Application;
    QTextStream Out(stdout);
    QTextStream Err(stderr);
    TOrvoIO IO{Out, Err, [&Err](const QString& Prompt, bool Confirm, QString& Password) {
                   return ReadPasswordFromStdin(Prompt, Confirm, Password, Err);
               }};
    QStringList Arguments = App.arguments();
    Arguments.removeFirst();
    const int Status = RunOrvo(Arguments, IO);
    Out.flush();
    Err.flush();
    return Status;
}
