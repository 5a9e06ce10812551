// The login page of orvo-web against nginx serving the same bytes from a file, with the same
// client in the same run.
//
//   build/bench/bench_login_page [CONNECTIONS [SECONDS [ROUNDS]]]   (defaults: 16, 5 s, 3 rounds)
//
// Starts orvo-web on a fresh demo database and nginx (Debian's, found on PATH) on another free
// port of 127.0.0.1, serving the login page's bytes as they came from orvo-web and its favicon.
// Each round times, in turn, CONNECTIONS keep-alive clients (each from a loopback address of its
// own, sending no cookie: every request is a new visitor) loading for SECONDS: the login page of
// orvo-web, the same bytes from nginx, then the favicon of each. Printed per phase: pages per
// second, p50 and p99 latency; per round the ratios orvo-web/nginx; at the end their medians.
// nginx runs as many worker processes as orvo-web has HTTP threads (4).

#include "support/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TPhase {
    double PerSecond = 0, P50 = 0, P99 = 0;
    int Failed = 0;
};

TPhase Load(int Port, const QByteArray& Target, int Connections, int Seconds) {
    std::vector<std::vector<double>> Times(static_cast<size_t>(Connections));
    std::atomic<int> Failed{0};
    std::vector<std::thread> Clients;
    const auto End = TClock::now() + std::chrono::seconds(Seconds);
    for (int C = 0; C < Connections; ++C)
        Clients.emplace_back([&, C] {
            const std::string From = "127.0.5." + std::to_string(1 + C);
            THttpClient Client(Port, From.c_str());
            while (TClock::now() < End) {
                const auto Start = TClock::now();
                if (Client.Get(Target).Status != 200) ++Failed;
                Times[static_cast<size_t>(C)].push_back(
                    std::chrono::duration<double, std::micro>(TClock::now() - Start).count());
            }
        });
    for (auto& T : Clients)
        T.join();
    std::vector<double> All;
    for (const auto& T : Times)
        All.insert(All.end(), T.begin(), T.end());
    std::sort(All.begin(), All.end());
    TPhase Out;
    Out.Failed = Failed;
    if (All.empty()) return Out;
    Out.PerSecond = double(All.size()) / Seconds;
    Out.P50 = All[All.size() / 2];
    Out.P99 = All[std::min(All.size() - 1, All.size() * 99 / 100)];
    return Out;
}

int FreePort() {
    const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof A;
    ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Size);
    ::close(Fd);
    return ntohs(A.sin_port);
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Connections = argc > 1 ? std::atoi(argv[1]) : 16;
    const int Seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int Rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const QString Nginx = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (Nginx.isEmpty()) {
        std::fprintf(stderr, "nginx is not installed\n");
        return 2;
    }
    QTemporaryDir Dir;

    QProcess Web;
    Web.setProgram(QStringLiteral(ORVO_WEB_BINARY));
    Web.setArguments({"--db", "sqlite:" + Dir.filePath("demo.db"), "--demo-data", "--listen", "127.0.0.1:0",
                      "--log-file", Dir.filePath("web.log")});
    Web.start();
    int WebPort = 0;
    QByteArray Out;
    static const QRegularExpression Url(QStringLiteral("on http://127\\.0\\.0\\.1:([0-9]+)/"));
    while (WebPort == 0 && Web.waitForReadyRead(60000)) {
        Out += Web.readAllStandardOutput();
        if (const auto M = Url.match(QString::fromUtf8(Out)); M.hasMatch()) WebPort = M.captured(1).toInt();
    }
    if (WebPort == 0) {
        std::fprintf(stderr, "orvo-web did not start: %s\n", Out.constData());
        return 2;
    }

    // The same bytes for nginx.
    THttpClient Probe(WebPort);
    const THttpAnswer Page = Probe.Get("/");
    const THttpAnswer Icon = Probe.Get("/favicon.ico");
    QDir(Dir.path()).mkpath(QStringLiteral("www"));
    for (const auto& [Name, Body] :
         {std::pair{"www/login.html", Page.Body}, std::pair{"www/favicon.ico", Icon.Body}}) {
        QFile F(Dir.filePath(QLatin1String(Name)));
        F.open(QIODevice::WriteOnly);
        F.write(Body);
    }
    // nginx's workers run as another user: the files must be theirs to read.
    for (const QString& Path :
         {Dir.path(), Dir.filePath("www"), Dir.filePath("www/login.html"), Dir.filePath("www/favicon.ico")})
        QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
    const int NginxPort = FreePort();
    QFile Conf(Dir.filePath(QStringLiteral("nginx.conf")));
    Conf.open(QIODevice::WriteOnly);
    Conf.write(
        QStringLiteral(
            "worker_processes 4;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
            "events { worker_connections 4096; }\n"
            "http { access_log off; keepalive_requests 1000000;\n"
            "  types { text/html html; image/x-icon ico; }\n"
            "  server { listen 127.0.0.1:%2; root %1/www;\n"
            "    location = / { try_files /login.html =404; add_header Cache-Control no-store; } } }\n")
            .arg(Dir.path())
            .arg(NginxPort)
            .toUtf8());
    Conf.close();
    QProcess Proxy;
    Proxy.start(Nginx, {"-p", Dir.path(), "-c", Conf.fileName(), "-g", "daemon off; master_process on;"});
    for (int I = 0; I < 100 && THttpClient(NginxPort).Get("/").Status != 200; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::printf("login page %lld bytes, favicon %lld bytes; %d connections, %d s a phase, %d rounds\n",
                static_cast<long long>(Page.Body.size()), static_cast<long long>(Icon.Body.size()),
                Connections, Seconds, Rounds);
    std::vector<double> PageRatios, IconRatios;
    int Failed = 0;
    auto Show = [](const char* Name, const TPhase& P) {
        std::printf("  %-24s %9.0f /s  p50 %6.0f us  p99 %6.0f us  failed %d\n", Name, P.PerSecond, P.P50,
                    P.P99, P.Failed);
    };
    for (int R = 1; R <= Rounds; ++R) {
        std::printf("round %d\n", R);
        const TPhase WebPage = Load(WebPort, "/", Connections, Seconds);
        Show("orvo-web login page", WebPage);
        const TPhase NginxPage = Load(NginxPort, "/", Connections, Seconds);
        Show("nginx, the same bytes", NginxPage);
        const TPhase WebIcon = Load(WebPort, "/favicon.ico", Connections, Seconds);
        Show("orvo-web favicon", WebIcon);
        const TPhase NginxIcon = Load(NginxPort, "/favicon.ico", Connections, Seconds);
        Show("nginx favicon", NginxIcon);
        Failed += WebPage.Failed + NginxPage.Failed + WebIcon.Failed + NginxIcon.Failed;
        PageRatios.push_back(WebPage.PerSecond / std::max(1.0, NginxPage.PerSecond));
        IconRatios.push_back(WebIcon.PerSecond / std::max(1.0, NginxIcon.PerSecond));
        std::printf("  ratio orvo-web/nginx: login page %.2f, favicon %.2f\n", PageRatios.back(),
                    IconRatios.back());
    }
    std::printf("median ratio orvo-web/nginx: login page %.2f (min %.2f), favicon %.2f (min %.2f)\n",
                Median(PageRatios), *std::min_element(PageRatios.begin(), PageRatios.end()),
                Median(IconRatios), *std::min_element(IconRatios.begin(), IconRatios.end()));
    Proxy.terminate();
    Proxy.waitForFinished(5000);
    Web.terminate();
    Web.waitForFinished(10000);
    return Failed == 0 ? 0 : 1;
}
