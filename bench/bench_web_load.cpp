// A bounded load run of the demo web application on loopback: SESSIONS browser sessions at once,
// each loading the login page, logging in and sending EVENTS events (button posts and async
// key-up events, alternately), against the real server with a fresh SQLite demo database. Each
// session sends from a loopback address of its own (127.0.1.x), as browsers on other machines
// would, so the server's limit of connections per address does not apply to the run as a whole.
//
//   build/bench/bench_web_load [SESSIONS [EVENTS [SESSION_THREADS]]]     (default 50 20, and the demo's 4)
//
// Prints the requests, the failures (any answer other than the expected page), the throughput
// and the latencies; exits 1 when a request failed.

#include "DemoServer.h"

#include "iw/IWServerController.h"

#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include "support/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

    bool Run(int Events) {
        FStart = TClock::now();
        if (!Page(FClient.Get("/", Headers()), "Log in", &FResults.Pages)) return false;
        if (!Page(Post("/", "btLogin:click", "&edUserName=bob&edPassword=bob-pw"), "Welcome, Bob",
                  &FResults.Login))
            return false;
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
        return FClient.Post(Path, QByteArray::fromStdString(Body), Headers());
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
                            : "no answer: " + R.Error.toStdString());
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
    TIWServerController Controller;
    try {
        ConfigureDemoServer(Controller, Options);
        Controller.Start();
    } catch (const Exception& E) {
        std::fprintf(stderr, "bench_web_load: %s\n", qPrintable(E.Message()));
        return 2;
    }

    TResults Results;
    const auto Start = TClock::now();
    std::vector<std::thread> Clients;
    for (int S = 0; S < Sessions; ++S)
        Clients.emplace_back([&, S] {
            const std::string From = "127.0.1." + std::to_string(1 + S % 254);
            TSession Session(Controller.BoundPort(), From.c_str(), Results);
            Session.Run(Events);
        });
    for (std::thread& T : Clients)
        T.join();
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    Controller.Stop();

    const size_t Requests = Results.Pages.size() + Results.Login.size() + Results.Events.size();
    std::printf("sessions %d, events per session %d, session threads %d\n", Sessions, Events,
                Options.SessionThreads);
    std::printf("requests %zu (page loads, logins, events), failed %d\n", Requests, Results.Failures.load());
    std::printf("wall time %.2f s, throughput %.0f requests/s (%.0f events/s)\n", Seconds,
                static_cast<double>(Requests) / Seconds,
                static_cast<double>(Results.Events.size()) / Seconds);
    std::printf("events: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", Percentile(Results.Events, 0.50),
                Percentile(Results.Events, 0.99), Percentile(Results.Events, 1.0));
    std::printf("first page loads (a new session each): p50 %.1f ms, p99 %.1f ms\n",
                Percentile(Results.Pages, 0.50), Percentile(Results.Pages, 0.99));
    std::printf("logins (Argon2id at the default cost): p50 %.1f ms, p99 %.1f ms\n",
                Percentile(Results.Login, 0.50), Percentile(Results.Login, 0.99));
    if (Results.Failures) std::printf("first failure: %s\n", Results.FirstFailure.c_str());
    return Results.Failures ? 1 : 0;
}
