// The HTTP front's own cost against nginx on the same loopback with the same client: nginx serves
// the bytes orvo-web serves (the icon, the style sheet, the login page as a file), and both are
// loaded in turn, A B A B, so that the load of the shared machine falls on both alike. nginx runs
// 4 workers, as orvo-web has 4 HTTP threads; both write an access log line per request to a file.
//
//   build/bench/bench_http_front [SECONDS_PER_RUN [CONNECTIONS]]   (default 3 s, 8 connections)
//
// Prints per path and server the latency of one connection's requests one after another (p50,
// p99) and the requests per second of CONNECTIONS kept-alive connections, and orvo-web's ratio to
// nginx (1.0: as fast; above: faster). ORVO_WEB names another orvo-web binary.

#include "BenchServers.h"

#include "support/HttpClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TRun {
    double P50Us = 0, P99Us = 0; // one connection
    double PerSecond = 0;        // CONNECTIONS connections
    int Failures = 0;
};

double Percentile(std::vector<double>& V, double P) {
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

TRun Load(int Port, const QByteArray& Path, double Seconds, int Connections) {
    TRun Run;
    {
        THttpClient Client(Port, "127.0.0.1", 5000);
        std::vector<double> Us;
        const auto End = TClock::now() + std::chrono::duration<double>(Seconds / 2);
        while (TClock::now() < End) {
            const auto T0 = TClock::now();
            const THttpAnswer A = Client.Get(Path);
            Us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - T0).count());
            if (A.Status != 200) ++Run.Failures;
        }
        Run.P50Us = Percentile(Us, 0.5);
        Run.P99Us = Percentile(Us, 0.99);
    }
    std::atomic<long> Done{0};
    std::atomic<int> Failed{0};
    std::vector<std::thread> Threads;
    const auto Begin = TClock::now();
    const auto End = Begin + std::chrono::duration<double>(Seconds / 2);
    for (int I = 0; I < Connections; ++I)
        Threads.emplace_back([&, I] {
            // Each from an address of its own, as other clients would be.
            const QByteArray From = "127.0.6." + QByteArray::number(1 + I);
            THttpClient Client(Port, From.constData(), 5000);
            while (TClock::now() < End) {
                if (Client.Get(Path).Status != 200) ++Failed;
                ++Done;
            }
        });
    for (std::thread& T : Threads)
        T.join();
    Run.PerSecond = static_cast<double>(Done) / std::chrono::duration<double>(TClock::now() - Begin).count();
    Run.Failures += Failed;
    return Run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const double Seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int Connections = argc > 2 ? std::atoi(argv[2]) : 8;
    if (bench::NginxBinary().isEmpty()) {
        std::fprintf(stderr, "nginx is not installed (apt-get install nginx)\n");
        return 2;
    }
    QTemporaryDir Dir;
    bench::TOrvoWeb Orvo(Dir.path(),
                         {QStringLiteral("--log-file"), Dir.path() + QStringLiteral("/orvo-web.log")});
    // The same bytes for nginx, with the same types.
    THttpClient Fetch(Orvo.Port());
    const struct {
        const char* Name;
        QByteArray Path;
        const char* File;
    } Paths[] = {{"icon", "/favicon.ico", "favicon.ico"},
                 {"internal file", "/files/iw/iw.css", "iw.css"},
                 {"login page", "/", "login.html"}};
    QDir(Dir.path()).mkpath(QStringLiteral("www/files/iw"));
    for (const auto& P : Paths) {
        QFile F(Dir.path() + QStringLiteral("/www/") + QLatin1String(P.File));
        F.open(QIODevice::WriteOnly);
        F.write(Fetch.Get(P.Path).Body);
    }
    QFile::copy(Dir.path() + QStringLiteral("/www/iw.css"),
                Dir.path() + QStringLiteral("/www/files/iw/iw.css"));
    const int NginxPort = bench::FreePort();
    const QString Www = Dir.path() + QStringLiteral("/www");
    bench::TNginx Nginx(Dir.path(),
                        QStringLiteral("  types { image/x-icon ico; text/css css; text/html html; }\n"
                                       "  server {\n    listen 127.0.0.1:%1;\n    root %2;\n"
                                       "    location = / { try_files /login.html =404; }\n  }\n")
                            .arg(NginxPort)
                            .arg(Www),
                        1024, 4);
    if (!bench::WaitListening(NginxPort)) {
        std::fprintf(stderr, "nginx did not listen\n");
        return 2;
    }
    std::printf("%-14s %-9s %9s %9s %11s  (%g s per run, %d connections, A B A B)\n", "path", "server",
                "p50 us", "p99 us", "requests/s", Seconds, Connections);
    for (const auto& P : Paths) {
        TRun Best[2];
        for (int Round = 0; Round < 2; ++Round)
            for (int S = 0; S < 2; ++S) {
                const TRun R = Load(S == 0 ? NginxPort : Orvo.Port(), P.Path, Seconds, Connections);
                std::printf("%-14s %-9s %9.0f %9.0f %11.0f%s\n", P.Name, S == 0 ? "nginx" : "orvo-web",
                            R.P50Us, R.P99Us, R.PerSecond, R.Failures ? "  (failures!)" : "");
                // The better of the two rounds of each, the one less disturbed by the machine.
                if (Round == 0 || R.PerSecond > Best[S].PerSecond) Best[S].PerSecond = R.PerSecond;
                if (Round == 0 || R.P50Us < Best[S].P50Us) Best[S].P50Us = R.P50Us;
            }
        std::printf("%-14s ratio     latency %.2fx, throughput %.2fx (orvo-web to nginx)\n", P.Name,
                    Best[0].P50Us / Best[1].P50Us, Best[1].PerSecond / Best[0].PerSecond);
        std::fflush(stdout);
    }
    return 0;
}
