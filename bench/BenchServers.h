#pragma once

// The servers of the HTTP benchmarks, as real processes beside the client: orvo-web on a fresh
// SQLite demo database and Debian's nginx, either serving files or as the README's reverse proxy.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

inline int FreePort() {
    const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
    socklen_t L = sizeof A;
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L);
    ::close(Fd);
    return ntohs(A.sin_port);
}

// Resident memory in MiB and open descriptors of a process.
inline double RssMiB(qint64 Pid) {
    QFile F(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!F.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& Line : F.readAll().split('\n'))
        if (Line.startsWith("VmRSS:")) return Line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
inline int OpenDescriptors(qint64 Pid) {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/%1/fd").arg(Pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}
// A process and its children (nginx's master and workers).
inline std::vector<qint64> WithChildren(qint64 Pid) {
    std::vector<qint64> Out{Pid};
    QFile F(QStringLiteral("/proc/%1/task/%1/children").arg(Pid));
    if (F.open(QIODevice::ReadOnly))
        for (const QByteArray& Child : F.readAll().simplified().split(' '))
            if (!Child.isEmpty()) Out.push_back(Child.toLongLong());
    return Out;
}

// Sockets on the server's port in CLOSE-WAIT (the client went, the server has not closed).
inline int CloseWait(int Port) {
    QFile F(QStringLiteral("/proc/net/tcp"));
    if (!F.open(QIODevice::ReadOnly)) return -1;
    int Count = 0;
    const QByteArray Local = ":" + QByteArray::number(Port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& Line : F.readAll().split('\n')) {
        const QList<QByteArray> Fields = Line.simplified().split(' ');
        if (Fields.size() > 3 && Fields[1].endsWith(Local) && Fields[3] == "08") ++Count;
    }
    return Count;
}

// Waits until something listens on the port of 127.0.0.1.
inline bool WaitListening(int Port) {
    for (int I = 0; I < 200; ++I) {
        const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_port = htons(static_cast<uint16_t>(Port));
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool Up = ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
        ::close(Fd);
        if (Up) return true;
        ::usleep(50000);
    }
    return false;
}

inline QString OrvoWebBinary() {
    const QByteArray Env = qgetenv("ORVO_WEB");
    return Env.isEmpty() ? QStringLiteral(ORVO_WEB_BINARY) : QString::fromLocal8Bit(Env);
}

inline QString NginxBinary() {
    for (const char* P : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (QFile::exists(QLatin1String(P))) return QLatin1String(P);
    return {};
}

// One orvo-web with the demo data on SQLite in Dir; stopped with the object.
class TOrvoWeb {
public:
    TOrvoWeb(const QString& Dir, const QStringList& Extra) {
        QStringList Args{QStringLiteral("--db"), QStringLiteral("sqlite:") + Dir + QStringLiteral("/demo.db"),
                         QStringLiteral("--demo-data"), QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1:0")};
        Args += Extra;
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.setStandardErrorFile(Dir + QStringLiteral("/orvo-web.err"));
        FProcess.start(OrvoWebBinary(), Args);
        if (!FProcess.waitForStarted()) throw std::runtime_error("orvo-web did not start");
        QByteArray Out;
        while (!Out.contains("Stop with Ctrl+C") && FProcess.waitForReadyRead(20000))
            Out += FProcess.readAllStandardOutput();
        const auto M = QRegularExpression(QStringLiteral(":(\\d+)/")).match(QString::fromUtf8(Out));
        if (!M.hasMatch()) throw std::runtime_error("orvo-web did not say its port: " + Out.toStdString());
        FPort = M.captured(1).toInt();
    }
    ~TOrvoWeb() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(20000)) FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    int Port() const { return FPort; }
    qint64 Pid() const { return FProcess.processId(); }

private:
    QProcess FProcess;
    int FPort = 0;
};

// nginx in the foreground with the configuration's http block; stopped with the object.
class TNginx {
public:
    TNginx(const QString& Dir, const QString& Http, int WorkerConnections = 1024, int Workers = 1) {
        const QString Conf = Dir + QStringLiteral("/nginx.conf");
        QFile F(Conf);
        if (!F.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write nginx.conf");
        const QString Text =
            QStringLiteral(
                "daemon off;\nworker_processes %5;\npid %1/nginx.pid;\nerror_log %1/nginx-error.log;\n"
                "%2worker_rlimit_nofile %3;\nevents { worker_connections %6; }\n"
                "http {\n  access_log %1/access.log;\n  client_body_temp_path %1/body;\n"
                "  proxy_temp_path %1/proxy;\n  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n"
                "  scgi_temp_path %1/scgi;\n%4}\n")
                .arg(Dir, ::getuid() == 0 ? QStringLiteral("user root;\n") : QString())
                .arg(WorkerConnections * 2)
                .arg(Http)
                .arg(Workers)
                .arg(WorkerConnections);
        F.write(Text.toUtf8());
        F.close();
        FProcess.setStandardErrorFile(Dir + QStringLiteral("/nginx.err"));
        FProcess.start(NginxBinary(), {QStringLiteral("-c"), Conf, QStringLiteral("-p"), Dir});
        if (!FProcess.waitForStarted()) throw std::runtime_error("nginx did not start");
    }
    ~TNginx() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    qint64 Pid() const { return FProcess.processId(); }

private:
    QProcess FProcess;
};

} // namespace bench
