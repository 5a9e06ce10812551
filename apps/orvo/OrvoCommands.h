#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// Exit statuses of the tool.
enum TOrvoExit {
    exDone = 0,
    exRefused = 1,  // wrong user name or password, or an operation that reported false
    exDisabled = 2, // the user is disabled
    exUsage = 3,    // the command line is wrong
    exDatabase = 4, // a database or configuration error
};

// Why a typed password cannot be taken as a new one; empty when it can.
using TOrvoPasswordCheck = std::function<QString(const QString& Password)>;

// Where the tool reads and writes. ReadPassword asks for a password (Prompt on a terminal,
// without echo; a line of standard input otherwise); it returns false at end of input. For a new
// password (Confirm) a terminal reader asks again, three tries in all, when the two entries
// differ, when nothing was typed or when Check refuses it; the command checks the result again.
struct TOrvoIO {
    QTextStream& Out;
    QTextStream& Err;
    std::function<bool(const QString& Prompt, bool Confirm, const TOrvoPasswordCheck& Check,
                       QString& Password)>
        ReadPassword;
};

// What a command line needs of the window system: nothing; widgets on the offscreen platform
// (reading form documents); or a display, for the commands that open windows. Help, the version and
// a wrong command line need nothing.
enum TOrvoDisplayNeed { dnNone, dnOffscreen, dnDisplay };
// Command, when given, gets the words of the command that the line runs.
TOrvoDisplayNeed OrvoDisplayNeed(const QStringList& Arguments, QString* Command = nullptr);

// Runs one command line (without the program name) and returns the exit status.
int RunOrvo(const QStringList& Arguments, TOrvoIO& IO);

// A password reader on the process's standard input: without echo on a terminal (asking twice when
// Confirm is set, and again as TOrvoIO says), one line otherwise. A line that is not valid UTF-8 is
// refused with an Exception, and so is a new password after three failed tries.
bool ReadPasswordFromStdin(const QString& Prompt, bool Confirm, const TOrvoPasswordCheck& Check,
                           QString& Password, QTextStream& Err);

// Makes the classes of form documents known to the reader: those of data module documents and the
// desktop's widgets.
void RegisterOrvoFormClasses();
