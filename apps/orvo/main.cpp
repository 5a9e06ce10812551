#include "OrvoCommands.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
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
