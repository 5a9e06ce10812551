#pragma once

#include <QString>

#include <cstdio>
#include <mutex>

// The demo's log: one line per request, login attempt, change of the security settings and
// incident, each with its time (UTC), to standard error or to a file. Safe from any thread. What a
// visitor typed is quoted with its control characters escaped, so no line can forge another.
class TDemoLog {
public:
    TDemoLog() = default; // standard error
    ~TDemoLog();
    TDemoLog(const TDemoLog&) = delete;
    TDemoLog& operator=(const TDemoLog&) = delete;

    // Appends to Path from now on; Exception when it cannot be opened.
    void OpenFile(const QString& Path);
    // Writes "TIME KIND TEXT".
    void Write(const char* Kind, const QString& Text);

    // Text in double quotes, with quotes, backslashes and control characters escaped.
    static QString Quoted(const QString& Text);

private:
    std::mutex FLock;
    std::FILE* FFile = nullptr;
};
