#pragma once

#include <QList>
#include <QString>

#include <cstdio>
#include <initializer_list>
#include <mutex>

// The demo's log: one line per request, login attempt, change of the security settings and
// incident, each with its time (UTC), to standard error or to a file. Safe from any thread.
//
// A line is "TIME KIND FIELD FIELD ...", a field "NAME=VALUE" or a bare VALUE. Every value goes
// through one escaping, whatever it holds and wherever it came from: quotes, backslashes, control
// characters (ESC and DEL among them), C1 controls, line and paragraph separators and the bidi
// overrides become escapes, so no text a visitor chose can end a line, forge a field or another
// line, or repaint the terminal that shows the log. A text field is always quoted; a word field
// (an address, a method, a status) is bare unless it holds anything but printable ASCII without
// spaces, quotes or "=", when it is quoted like a text.
class TDemoLog {
public:
    struct TField {
        const char* Name; // nullptr: a bare value
        QString Value;
        bool Text;
    };
    static TField Text(const char* Name, const QString& Value) { return {Name, Value, true}; }
    static TField Word(const char* Name, const QString& Value) { return {Name, Value, false}; }

    TDemoLog() = default; // standard error
    ~TDemoLog();
    TDemoLog(const TDemoLog&) = delete;
    TDemoLog& operator=(const TDemoLog&) = delete;

    // Appends to Path from now on; Exception when it cannot be opened.
    void OpenFile(const QString& Path);
    // Opens the file anew at its path (after a rotation moved it away); keeps the old one when the
    // path cannot be opened, and says so in it.
    void Reopen();
    // Reopen for every log of the process that writes to a file.
    static void ReopenAll();

    void Write(const char* Kind, std::initializer_list<TField> Fields);
    void Write(const char* Kind, const QList<TField>& Fields);
    // One text field without a name.
    void Write(const char* Kind, const QString& Text) { Write(Kind, {TField{nullptr, Text, true}}); }

    // Text in double quotes, escaped as every value of the log is.
    static QString Quoted(const QString& Text);
    // A value as a line of the log shows it.
    static QString Rendered(const TField& Field);

private:
    std::mutex FLock;
    std::FILE* FFile = nullptr;
    QString FPath;
};
