// A bounded load run of the demo web application on loopback: SESSIONS browser sessions at once,
// each loading the login page, logging in and sending EVENTS events (button posts and async
// key-up events, alternately), against the real server with a fresh SQLite demo database. Each
// session sends from a loopback address of its own (127.0.1.x), as browsers on other machines
// would, so the server's limit of connections per address does not apply to the run as a whole.
//
//   build/bench/bench_web_load [SESSIONS [EVENTS [SESSION_THREADS [attack]]]]   (default 50 20, and the
//   demo's 4)
//
// With "attack", while the sessions run, 200 slow connections (one header line every 2 s, from
// 127.0.2.x) and a flood of cookie-less page loads (4 clients from 127.0.3.x) go on.
//
// Every session logs in first; the events start once all have. Prints the requests, the failures
// (any answer other than the expected page), the throughput of the events and the latencies, the
// logins apart; exits 1 when a request failed.

#include "DemoServer.h"

#include "iw/IWServerController.h"

#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "support/HttpClient.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

struct TResults {
    std::mutex Lock;
    std::vector<double> Pages, Login, Events; // milliseconds
    std::atomic<int> Failures{0};
    std::string FirstFailure;

    void Fail(const std::string& Why) {
        ++Failures;
        const std::lock_guard Guard(Lock);
        if (FirstFailure.empty()) FirstFailure = Why;
    }
};

// One browser session: the cookie and the hidden fields of the page it shows.
class TSession {
public:
    TSession(int Port, const char* From, TResults& Results)
        : FClient(Port, From, 60000)
        , FResults(Results) {}

    bool LogIn() {
        FStart = TClock::now();
        if (!Page(FClient.Get("/", Headers()), "Log in", &FResults.Pages)) return false;
        return Page(Post("/", "btLogin:click", "&edUserName=bob&edPassword=bob-pw"), "Welcome, Bob",
                    &FResults.Login);
    }

    bool Run(int Events) {
        for (int I = 0; I < Events; ++I) {
            const bool Ok = I % 2 == 0
                                ? Page(Post("/", I % 4 == 0 ? "btNewOrder:click" : "btReports:click", ""),
                                       I % 4 == 0 ? "A new order was created." : "Reports are up to date.",
                                       &FResults.Events)
                                : Async(I);
            if (!Ok) return false;
        }
        return true;
    }

private:
    THttpHeaderList Headers() const {
        return FCookie.empty() ? THttpHeaderList{}
                               : THttpHeaderList{{"Cookie", QByteArray::fromStdString(FCookie)}};
    }

    THttpAnswer Post(const char* Path, const char* Event, const std::string& Extra) {
        FStart = TClock::now();
        const std::string Body =
            "__token=" + FToken + "&__form=" + FForm + "&__seq=" + FSeq + "&__event=" + Event + Extra;
        THttpAnswer R = FClient.Post(Path, QByteArray::fromStdString(Body), Headers());
        // A post of the page is answered with a redirect to it, which a browser follows at once.
        if (R.Status != 303 || std::string(Path) != "/") return R;
        if (R.Has("Set-Cookie")) {
            const QByteArray C = R.Header("Set-Cookie");
            FCookie = C.left(C.indexOf(';')).toStdString();
        }
        return FClient.Get("/", Headers());
    }

    static std::string Field(const std::string& Html, const char* Name) {
        const std::regex Pattern(std::string("name=\"") + Name + "\" value=\"([^\"]*)\"");
        std::smatch M;
        return std::regex_search(Html, M, Pattern) ? M[1].str() : std::string();
    }

    void Record(std::vector<double>* Into) {
        if (!Into) return;
        const double Ms = std::chrono::duration<double, std::milli>(TClock::now() - FStart).count();
        const std::lock_guard Guard(FResults.Lock);
        Into->push_back(Ms);
    }

    bool Page(const THttpAnswer& R, const char* Expected, std::vector<double>* Into) {
        Record(Into);
        if (R.Status != 200 || !R.Body.contains(Expected)) {
            FResults.Fail(R ? "status " + std::to_string(R.Status) + " without \"" + Expected + "\""
                            : "no answer where \"" + std::string(Expected) + "\" was due: " + R.Error.toStdString());
            return false;
        }
        if (R.Has("Set-Cookie")) {
            const QByteArray C = R.Header("Set-Cookie");
            FCookie = C.left(C.indexOf(';')).toStdString();
        }
        const std::string Html = R.Body.toStdString();
        FToken = Field(Html, "__token");
        FForm = Field(Html, "__form");
        FSeq = Field(Html, "__seq");
        return true;
    }

    bool Async(int I) {
        const std::string Note(static_cast<size_t>(I), 'x');
        const auto R = Post("/async", "edOrderNote:asynckeyup", "&edOrderNote=" + Note);
        Record(&FResults.Events);
        const std::string Expected = I == 1 ? std::string("1 character<") : std::to_string(I) + " characters";
        static const std::regex Seq("\"seq\":\"([0-9]+)\"");
        std::smatch M;
        const std::string Body = R.Body.toStdString();
        if (R.Status != 200 || Body.find(Expected) == std::string::npos || !std::regex_search(Body, M, Seq)) {
            FResults.Fail(R ? "async status " + std::to_string(R.Status) + ": " + Body.substr(0, 200)
                            : "no answer: " + R.Error.toStdString());
            return false;
        }
        FSeq = M[1].str();
        return true;
    }

    THttpClient FClient;
    TResults& FResults;
    std::string FCookie, FToken, FForm, FSeq;
    TClock::time_point FStart;
};

// The attack of the mixed run, from addresses of its own, until Stop is set.
class TAttack {
public:
    TAttack(int Port, std::atomic<bool>& Stop)
        : FPort(Port)
        , FStop(Stop) {
        for (int T = 0; T < 4; ++T)
            FThreads.emplace_back([this, T] { Flood(T); });
        for (int T = 0; T < 4; ++T)
            FThreads.emplace_back([this, T] { Slow(T); });
    }
    ~TAttack() {
        for (std::thread& T : FThreads)
            T.join();
    }
    std::atomic<long> FloodRequests{0}, FloodRefused{0}, SlowConnections{0};

private:
    void Flood(int T) {
        const std::string From = "127.0.3." + std::to_string(1 + T);
        THttpClient Client(FPort, From.c_str(), 10000);
        while (!FStop) {
            const THttpAnswer R = Client.Get("/");
            ++FloodRequests;
            if (R.Status != 200) ++FloodRefused;
        }
    }
    // 50 slow connections per thread, each dripping a header line every 2 s, reopened when cut.
    void Slow(int T) {
        std::vector<int> Fds(50, -1);
        while (!FStop) {
            for (size_t I = 0; I < Fds.size(); ++I) {
                if (Fds[I] >= 0 && !SendAll(Fds[I], "X-Drip: 1\r\n")) {
                    ::close(Fds[I]);
                    Fds[I] = -1;
                }
                if (Fds[I] < 0) {
                    const std::string From = "127.0.2." + std::to_string(1 + T * 50 + static_cast<int>(I));
                    Fds[I] = ConnectLoopback(FPort, From.c_str(), 1000);
                    if (Fds[I] >= 0 && SendAll(Fds[I], "GET / HTTP/1.1\r\nHost: x\r\n")) ++SlowConnections;
                }
            }
            for (int I = 0; I < 20 && !FStop; ++I)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const int Fd : Fds)
            if (Fd >= 0) ::close(Fd);
    }

    int FPort;
    std::atomic<bool>& FStop;
    std::vector<std::thread> FThreads;
};

double Percentile(std::vector<double> V, double P) {
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    const size_t Index = std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())));
    return V[Index];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Sessions = argc > 1 ? std::atoi(argv[1]) : 50;
    const int Events = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir Dir;
    TDemoOptions Options;
    Options.DatabaseURL = QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("load.db"));
    Options.DemoData = true;
    Options.Port = 0;
    if (argc > 3) Options.SessionThreads = std::atoi(argv[3]);
    Options.AdminPermission = QStringLiteral("Security.Admin");
    Options.LogFile = Dir.filePath(QStringLiteral("log"));
    // Every session logs in as bob from a browser the server has never seen, all at once: the
    // login throttle would rightly hold all but ten of them. The run measures the load, not that.
    Options.LoginThrottle = false;
    TIWServerController Controller;
    try {
        ConfigureDemoServer(Controller, Options);
        Controller.Start();
    } catch (const Exception& E) {
        std::fprintf(stderr, "bench_web_load: %s\n", qPrintable(E.Message()));
        return 2;
    }

    const bool Attacked = argc > 4 && std::string(argv[4]) == "attack";
    std::atomic<bool> StopAttack{false};
    std::unique_ptr<TAttack> Attack;
    if (Attacked) {
        Attack = std::make_unique<TAttack>(Controller.BoundPort(), StopAttack);
        std::this_thread::sleep_for(std::chrono::seconds(1)); // under way before the sessions start
    }

    // The logins first, all sessions at once, then the events: a login's Argon2id hash costs as
    // much as hundreds of events, so the two are timed and reported apart.
    TResults Results;
    const auto Start = TClock::now();
    std::latch LoggedIn(Sessions);
    std::atomic<long> EventsStartNs{0};
    std::vector<std::thread> Clients;
    for (int S = 0; S < Sessions; ++S)
        Clients.emplace_back([&, S] {
            const std::string From = "127.0.1." + std::to_string(1 + S % 254);
            TSession Session(Controller.BoundPort(), From.c_str(), Results);
            const bool Ok = Session.LogIn();
            LoggedIn.arrive_and_wait();
            long Expected = 0;
            EventsStartNs.compare_exchange_strong(
                Expected, std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now() - Start).count());
            if (Ok) Session.Run(Events);
        });
    for (std::thread& T : Clients)
        T.join();
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    const double LoginSeconds = static_cast<double>(EventsStartNs.load()) / 1e9;
    const double EventSeconds = Seconds - LoginSeconds;
    StopAttack = true;
    long Flood = 0, FloodRefused = 0, Slow = 0;
    if (Attack) {
        Flood = Attack->FloodRequests;
        FloodRefused = Attack->FloodRefused;
        Slow = Attack->SlowConnections;
        Attack.reset();
    }
    Controller.Stop();

    const size_t Requests = Results.Pages.size() + Results.Login.size() + Results.Events.size();
    std::printf("sessions %d, events per session %d, session threads %d\n", Sessions, Events,
                Options.SessionThreads);
    std::printf("requests %zu (page loads, logins, events), failed %d\n", Requests, Results.Failures.load());
    std::printf("wall time %.2f s: logins %.2f s, then events %.2f s\n", Seconds, LoginSeconds, EventSeconds);
    std::printf("throughput of the events: %.0f requests/s (all requests over the whole run: %.0f/s)\n",
                static_cast<double>(Results.Events.size()) / EventSeconds,
                static_cast<double>(Requests) / Seconds);
    std::printf("events: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", Percentile(Results.Events, 0.50),
                Percentile(Results.Events, 0.99), Percentile(Results.Events, 1.0));
    std::printf("first page loads (a new session each): p50 %.1f ms, p99 %.1f ms\n",
                Percentile(Results.Pages, 0.50), Percentile(Results.Pages, 0.99));
    std::printf("logins (Argon2id at the default cost): p50 %.1f ms, p99 %.1f ms\n",
                Percentile(Results.Login, 0.50), Percentile(Results.Login, 0.99));
    if (Attacked)
        std::printf(
            "attack: %ld cookie-less page loads (%ld not answered 200), %ld slow connections opened\n", Flood,
            FloodRefused, Slow);
    if (Results.Failures) std::printf("first failure: %s\n", Results.FirstFailure.c_str());
    return Results.Failures ? 1 : 0;
}
