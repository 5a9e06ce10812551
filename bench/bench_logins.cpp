// Logins at the machine's speed: what one orvo-web process reaches against the same number of
// separate processes, measured in one run, and a burst of logins answered in turn.
//
//   build/bench/bench_logins [WORKERS [SECONDS [BURST [ROUNDS]]]]
//       (defaults: the processors, 8 s a phase, 200 logins, 3 rounds)
//
// Throughput. Each round runs two phases of SECONDS each, in turn (so that a change in the
// machine's load hits both alike):
//   floor: WORKERS orvo-web processes, each on a database of its own with one session thread,
//          each kept busy by one client that logs in again and again;
//   one:   one orvo-web (its default session threads) on one database, kept busy by WORKERS
//          such clients.
// A login is the login page, the post of the name and password (the hash with the default cost,
// 64 MiB) and the page after it, which must greet the user. The ratio one/floor of each round is
// printed, and their median.
//
// Burst. On one fresh orvo-web: the time of a login alone (the median of 5), then BURST clients,
// each with its login page loaded, post their logins 2 ms apart (so the order they arrive in is
// known). The ideal queue serves them first come, first served on WORKERS workers; the run prints
// how long each waited (p50, p90, p99, maximum) against that queue with a login alone as the
// service time, and with the floor's (WORKERS / the processes' logins per second of the last
// round: the machine's load of the moment slows it alike), the ratios of the p99s, and how many
// later posts overtook any one.
//
// Every client sends from a loopback address of its own (127.0.1.x, 127.0.2.x ...), as browsers on
// other machines would. Exits 1 when a login failed.

#include "support/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <latch>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// One orvo-web process on a database of its own (made with the demo data at the first start).
class TServer {
public:
    TServer(const QString& Database, const QStringList& Extra) {
        FProcess.setProgram(QStringLiteral(ORVO_WEB_BINARY));
        FProcess.setArguments(QStringList{"--db", "sqlite:" + Database, "--demo-data", "--listen",
                                          "127.0.0.1:0", "--no-login-throttle"} +
                              Extra);
        FProcess.setStandardErrorFile(QProcess::nullDevice()); // its log of every request
        FProcess.start();
        static const QRegularExpression Url(QStringLiteral("on http://127\\.0\\.0\\.1:([0-9]+)/"));
        QByteArray Out;
        while (FPort == 0 && FProcess.waitForReadyRead(60000)) {
            Out += FProcess.readAllStandardOutput();
            if (const auto M = Url.match(QString::fromUtf8(Out)); M.hasMatch()) FPort = M.captured(1).toInt();
        }
        if (FPort == 0) std::fprintf(stderr, "orvo-web did not start: %s\n", Out.constData());
    }
    ~TServer() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) FProcess.kill();
        FProcess.waitForFinished(10000);
    }
    int Port() const { return FPort; }

private:
    QProcess FProcess;
    int FPort = 0;
};

std::string Field(const std::string& Html, const char* Name) {
    const std::regex Pattern(std::string("name=\"") + Name + "\" value=\"([^\"]*)\"");
    std::smatch M;
    return std::regex_search(Html, M, Pattern) ? M[1].str() : std::string();
}

QByteArray CookieOf(const THttpAnswer& R, const QByteArray& Old) {
    if (!R.Has("Set-Cookie")) return Old;
    const QByteArray C = R.Header("Set-Cookie");
    return C.left(C.indexOf(';'));
}

// One browser: loads the login page, then posts the login and follows the redirect.
class TBrowser {
public:
    TBrowser(int Port, const std::string& From)
        : FClient(Port, From.c_str(), 300000) {}

    bool LoadPage() {
        FCookie.clear();
        const THttpAnswer Page = FClient.Get("/");
        if (Page.Status != 200) return Fail("login page", Page);
        FCookie = CookieOf(Page, FCookie);
        const std::string Html = Page.Body.toStdString();
        FBody = "__token=" + Field(Html, "__token") + "&__form=" + Field(Html, "__form") +
                "&__seq=" + Field(Html, "__seq") + "&__event=btLogin:click&edUserName=bob&edPassword=bob-pw";
        return true;
    }
    // The post; its answer (the redirect) ends the time a visitor waits for the hash.
    bool Post() {
        const THttpAnswer R = FClient.Post("/", QByteArray::fromStdString(FBody), Headers());
        if (R.Status != 303) return Fail("login post", R);
        FCookie = CookieOf(R, FCookie);
        return true;
    }
    bool Greeted() {
        const THttpAnswer Home = FClient.Get("/", Headers());
        if (Home.Status != 200 || !Home.Body.contains("Welcome, Bob"))
            return Fail("page after the login", Home);
        // Logged out again, as a visitor leaves: the sessions of a fast run would otherwise fill
        // the server's session table (1000) with logins, which it rightly refuses to evict.
        const std::string Html = Home.Body.toStdString();
        const THttpAnswer Out = FClient.Post(
            "/",
            QByteArray::fromStdString("__token=" + Field(Html, "__token") + "&__form=" + Field(Html, "__form") +
                                      "&__seq=" + Field(Html, "__seq") + "&__event=btLogout:click"),
            Headers());
        if (Out.Status != 303) return Fail("log out", Out);
        FClient.Close(); // the next login is a browser of its own
        return true;
    }
    bool LogIn() { return LoadPage() && Post() && Greeted(); }

    static std::atomic<int> Failures;

private:
    THttpHeaderList Headers() const { return {{"Cookie", FCookie}}; }
    bool Fail(const char* What, const THttpAnswer& R) {
        if (Failures++ == 0)
            std::fprintf(stderr, "failed: %s: status %d %s\n", What, R.Status, R.Error.constData());
        return false;
    }

    THttpClient FClient;
    QByteArray FCookie;
    std::string FBody;
};
std::atomic<int> TBrowser::Failures{0};

std::string Address(int I) {
    return "127.0." + std::to_string(1 + I / 250) + "." + std::to_string(1 + I % 250);
}

// Logins per second of Clients clients, client I on Ports[I % size], for Seconds.
double Throughput(const std::vector<int>& Ports, int Clients, double Seconds) {
    std::atomic<long> Done{0};
    std::atomic<bool> Stop{false};
    std::vector<std::thread> Threads;
    const auto Start = TClock::now();
    for (int I = 0; I < Clients; ++I)
        Threads.emplace_back([&, I] {
            TBrowser B(Ports[static_cast<size_t>(I) % Ports.size()], Address(I));
            while (!Stop && B.LogIn())
                ++Done;
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    const long Counted = Done; // logins finished within the phase
    const double Elapsed = MsSince(Start) / 1000.0;
    Stop = true;
    for (std::thread& T : Threads)
        T.join();
    return double(Counted) / Elapsed;
}

double Quantile(std::vector<double> V, double Q) {
    std::sort(V.begin(), V.end());
    const size_t I = std::min(V.size() - 1, static_cast<size_t>(std::ceil(Q * double(V.size()))) - 1);
    return V[I];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int Workers = argc > 1 ? std::atoi(argv[1]) : Processors;
    const double Seconds = argc > 2 ? std::atof(argv[2]) : 8;
    const int Burst = argc > 3 ? std::atoi(argv[3]) : 200;
    const int Rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    QTemporaryDir Dir;
    std::printf("logins: %d workers (%d processors), %.0f s a phase, %d rounds, burst of %d\n", Workers,
                Processors, Seconds, Rounds, Burst);

    std::vector<double> Ratios;
    double LastFloor = 0;
    for (int Round = 0; Round < Rounds; ++Round) {
        double Floor = 0, One = 0;
        {
            std::vector<std::unique_ptr<TServer>> Servers;
            std::vector<int> Ports;
            for (int I = 0; I < Workers; ++I) {
                Servers.push_back(std::make_unique<TServer>(Dir.filePath(QStringLiteral("floor%1.db").arg(I)),
                                                            QStringList{"--threads", "1"}));
                Ports.push_back(Servers.back()->Port());
            }
            Floor = Throughput(Ports, Workers, Seconds);
        }
        {
            TServer Server(Dir.filePath(QStringLiteral("one.db")), {});
            One = Throughput({Server.Port()}, Workers, Seconds);
        }
        Ratios.push_back(One / Floor);
        LastFloor = Floor;
        std::printf("round %d: floor (%d processes) %.1f logins/s, one orvo-web %.1f logins/s, ratio %.2f\n",
                    Round + 1, Workers, Floor, One, One / Floor);
        std::fflush(stdout);
    }
    std::sort(Ratios.begin(), Ratios.end());
    std::printf("throughput ratio one/floor: median %.2f (min %.2f, max %.2f)\n", Ratios[Ratios.size() / 2],
                Ratios.front(), Ratios.back());

    {
        TServer Server(Dir.filePath(QStringLiteral("burst.db")), {});
        std::vector<double> Alone;
        for (int I = 0; I < 5; ++I) {
            TBrowser B(Server.Port(), Address(I));
            B.LoadPage();
            const auto Start = TClock::now();
            B.Post();
            Alone.push_back(MsSince(Start));
            B.Greeted();
        }
        const double Lone = Quantile(Alone, 0.5);
        std::vector<std::unique_ptr<TBrowser>> Browsers;
        for (int I = 0; I < Burst; ++I) {
            Browsers.push_back(std::make_unique<TBrowser>(Server.Port(), Address(I)));
            Browsers.back()->LoadPage();
        }
        // The posts leave GapMs apart, so the order in which they arrive is known.
        constexpr double GapMs = 2;
        std::vector<double> Sent(static_cast<size_t>(Burst)), Done(static_cast<size_t>(Burst));
        std::latch Ready(Burst + 1);
        TClock::time_point Start;
        std::vector<std::thread> Threads;
        for (int I = 0; I < Burst; ++I)
            Threads.emplace_back([&, I] {
                Ready.arrive_and_wait();
                std::this_thread::sleep_until(Start +
                                              std::chrono::duration_cast<TClock::duration>(
                                                  std::chrono::duration<double, std::milli>(I * GapMs)));
                Sent[static_cast<size_t>(I)] = MsSince(Start);
                Browsers[static_cast<size_t>(I)]->Post();
                Done[static_cast<size_t>(I)] = MsSince(Start);
            });
        Start = TClock::now();
        Ready.arrive_and_wait();
        for (std::thread& T : Threads)
            T.join();
        std::vector<double> Waited;
        for (size_t I = 0; I < Sent.size(); ++I)
            Waited.push_back(Done[I] - Sent[I]);
        // The ideal queue: Workers servers, first come first served, each login taking Service ms.
        auto IdealQueue = [&](double Service) {
            std::vector<double> Free(static_cast<size_t>(Workers), 0), Out;
            for (int K = 0; K < Burst; ++K) {
                auto It = std::min_element(Free.begin(), Free.end());
                const double Arrival = K * GapMs;
                *It = std::max(*It, Arrival) + Service;
                Out.push_back(*It - Arrival);
            }
            return Out;
        };
        // Service times: a login alone; and the floor's, Workers / (the processes' logins per
        // second) of the last round, which the machine's load of the moment slows alike.
        const std::vector<double> IdealAlone = IdealQueue(Lone);
        const std::vector<double> IdealFloor = IdealQueue(1000.0 * Workers / LastFloor);
        // Order: how many posts sent more than Workers later were answered before each one.
        int Overtaken = 0;
        for (size_t I = 0; I < Sent.size(); ++I) {
            int N = 0;
            for (size_t J = I + static_cast<size_t>(Workers) + 1; J < Sent.size(); ++J)
                N += Done[J] < Done[I];
            Overtaken = std::max(Overtaken, N);
        }
        std::printf(
            "burst of %d posts %.0f ms apart: a login alone %.1f ms; waited p50 %.0f / p90 %.0f / p99 %.0f / "
            "max %.0f ms\n",
            Burst, GapMs, Lone, Quantile(Waited, 0.5), Quantile(Waited, 0.9), Quantile(Waited, 0.99),
            Quantile(Waited, 1.0));
        std::printf("  ideal queue from a login alone: p50 %.0f / p99 %.0f ms, p99 ratio %.2f\n",
                    Quantile(IdealAlone, 0.5), Quantile(IdealAlone, 0.99),
                    Quantile(Waited, 0.99) / Quantile(IdealAlone, 0.99));
        std::printf("  ideal queue from the floor (%.1f logins/s): p50 %.0f / p99 %.0f ms, p99 ratio %.2f\n",
                    LastFloor, Quantile(IdealFloor, 0.5), Quantile(IdealFloor, 0.99),
                    Quantile(Waited, 0.99) / Quantile(IdealFloor, 0.99));
        std::printf("  order: at most %d posts sent more than %d later were answered before any one\n",
                    Overtaken, Workers);
    }
    if (TBrowser::Failures > 0) {
        std::printf("%d logins failed\n", TBrowser::Failures.load());
        return 1;
    }
    return 0;
}
