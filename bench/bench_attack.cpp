// What a real visitor gets while orvo-web is attacked: each scenario against orvo-web directly and
// behind nginx set up as the README's "Running the web application for real" says (two instances,
// sticky sessions, --trusted-proxy 127.0.0.1, per-address limits on). 127.0.x.y addresses stand
// for other clients. Not a test: it prints what happened.
//
//   build/bench/bench_attack [SCENARIO...] [--seconds N] [--wait N]
//
// SCENARIO: flood (anonymous sessions: 100 addresses x 2 connections loading the login page
// without a cookie, and behind the proxy one client with 30 connections), guesses (the lockout:
// "alice" guessed from a new address every 4 guesses while alice logs in from her own browser;
// behind the proxy also one client's guesses against bob), drip (5,000 connections from 1,000
// addresses dripping their headers, reopened when cut), spoof (a client that sends
// X-Forwarded-For itself, directly; through the proxy one address's guesses and another
// address's login), idle (5,000 silent connections: what one costs the server). Default: all but
// idle. --seconds: how long each attack runs before the visitor's
// last try (default 10); --wait: how long the visitor stays on the login page before "Log in"
// (default 5; the issue's figure is 60). ORVO_WEB names another orvo-web binary, and
// ORVO_WEB_PROXY_ARGS the options it gets behind the proxy instead of --trusted-proxy 127.0.0.1.
//
// Per scenario and set-up: the visitor's page and login times, successes of N, and the server's
// resident memory (MiB), open descriptors and CLOSE-WAIT sockets before, during and after.

#include "BenchServers.h"

#include "support/HttpClient.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(TClock::duration D) {
    return std::chrono::duration<double, std::milli>(D).count();
}

QByteArray Loopback(int A, int B) {
    return "127.0." + QByteArray::number(A) + "." + QByteArray::number(B);
}

// One browser: a connection from one address, its cookies, the page's hidden fields.
class TBrowser {
public:
    TBrowser(int Port, const QByteArray& From)
        : FClient(Port, From.constData(), 20000) {}

    // The login page (or whatever "/" shows); its status.
    int Page() {
        const THttpAnswer A = FClient.Get("/", Cookies());
        Keep(A);
        FFields.clear();
        static const QRegularExpression Hidden(
            QStringLiteral(R"re(<input type="hidden" name="([^"]+)" value="([^"]*)">)re"));
        for (auto It = Hidden.globalMatch(QString::fromUtf8(A.Body)); It.hasNext();) {
            const auto M = It.next();
            FFields.insert(M.captured(1).toUtf8(), M.captured(2).toUtf8());
        }
        FBody = A.Body;
        return A.Status;
    }
    // Presses "Log in" on the page shown; "ok", "wrong", "wait" (throttled), or what else came.
    QByteArray LogIn(const QByteArray& User, const QByteArray& Password) {
        QByteArray Body = "edUserName=" + FormEncode(User) + "&edPassword=" + FormEncode(Password) +
                          "&__event=btLogin%3Aclick";
        for (auto It = FFields.constBegin(); It != FFields.constEnd(); ++It)
            Body += '&' + FormEncode(It.key()) + '=' + FormEncode(It.value());
        const THttpAnswer A = FClient.Post("/", Body, Cookies());
        Keep(A);
        if (A.Status != 303) return "status " + QByteArray::number(A.Status);
        Page();
        if (FBody.contains("Welcome, ")) return "ok";
        if (FBody.contains("Too many failed logins")) return "wait";
        if (FBody.contains("Wrong user name or password")) return "wrong";
        if (FBody.contains("Session ended") || FBody.contains("session has ended")) return "ended";
        return "other";
    }
    void LogOut() { FCookies.remove("orvo_session"); }
    // Headers sent with every request (a spoofer's X-Forwarded-For).
    void SetExtra(const THttpHeaderList& Extra) { FExtra = Extra; }
    void Close() { FClient.Close(); }

private:
    THttpHeaderList Cookies() const {
        QByteArray Jar;
        for (auto It = FCookies.constBegin(); It != FCookies.constEnd(); ++It)
            Jar += (Jar.isEmpty() ? "" : "; ") + It.key() + '=' + It.value();
        THttpHeaderList Out = FExtra;
        if (!Jar.isEmpty()) Out.append({"Cookie", Jar});
        return Out;
    }
    void Keep(const THttpAnswer& A) {
        for (const auto& [Name, Value] : A.Headers) {
            if (Name.compare("Set-Cookie", Qt::CaseInsensitive) != 0) continue;
            const QByteArray Pair = Value.split(';').value(0);
            const qsizetype Eq = Pair.indexOf('=');
            if (Eq <= 0) continue;
            if (Value.contains("Max-Age=0"))
                FCookies.remove(Pair.left(Eq));
            else
                FCookies.insert(Pair.left(Eq), Pair.mid(Eq + 1));
        }
    }

    THttpClient FClient;
    QHash<QByteArray, QByteArray> FCookies;
    QHash<QByteArray, QByteArray> FFields;
    QByteArray FBody;
    THttpHeaderList FExtra;
};

// The set-up under attack: where visitors connect, and the processes whose memory counts.
struct TSetup {
    const char* Name;
    int Port = 0;
    std::vector<qint64> Servers; // orvo-web processes
    std::vector<int> ServerPorts;
    qint64 Proxy = 0;
};

QByteArray Usage(const TSetup& S) {
    QByteArray Out;
    for (size_t I = 0; I < S.Servers.size(); ++I)
        Out += QByteArray(I ? " | " : "") + QByteArray::number(bench::RssMiB(S.Servers[I]), 'f', 0) +
               " MiB " + QByteArray::number(bench::OpenDescriptors(S.Servers[I])) + " fds " +
               QByteArray::number(bench::CloseWait(S.ServerPorts[I])) + " close-wait";
    if (S.Proxy) {
        double Rss = 0;
        int Fds = 0;
        for (const qint64 Pid : bench::WithChildren(S.Proxy)) {
            Rss += bench::RssMiB(Pid);
            Fds += bench::OpenDescriptors(Pid);
        }
        Out += " ; nginx " + QByteArray::number(Rss, 'f', 0) + " MiB " + QByteArray::number(Fds) + " fds " +
               QByteArray::number(bench::CloseWait(S.Port)) + " close-wait";
    }
    return Out;
}

// A visitor from an address of its own: loads the login page, waits, logs in as bob; N times.
struct TVisits {
    std::vector<double> PageMs, LoginMs;
    int Successes = 0, Tries = 0;
    QByteArray Outcomes;
};

void Visit(TVisits& V, TBrowser& B, const QByteArray& User, const QByteArray& Password,
           std::chrono::milliseconds Wait) {
    const auto T0 = TClock::now();
    const int Status = B.Page();
    V.PageMs.push_back(Ms(TClock::now() - T0));
    ++V.Tries;
    if (Status != 200) {
        V.Outcomes += " page:" + QByteArray::number(Status);
        return;
    }
    std::this_thread::sleep_for(Wait);
    const auto T1 = TClock::now();
    const QByteArray Outcome = B.LogIn(User, Password);
    V.LoginMs.push_back(Ms(TClock::now() - T1));
    V.Outcomes += ' ' + Outcome;
    if (Outcome == "ok") ++V.Successes;
    B.LogOut();
}

// A visitor in a new browser.
void Visit(TVisits& V, int Port, const QByteArray& From, const QByteArray& User, const QByteArray& Password,
           std::chrono::milliseconds Wait) {
    TBrowser B(Port, From);
    Visit(V, B, User, Password, Wait);
}

QByteArray Stats(std::vector<double> V) {
    if (V.empty()) return "-";
    std::sort(V.begin(), V.end());
    return QByteArray::number(V[V.size() / 2], 'f', 0) + " ms typical, " +
           QByteArray::number(V.back(), 'f', 0) + " ms worst";
}

void Report(const char* Scenario, const TSetup& S, const TVisits& V, const QByteArray& Before,
            const QByteArray& During, const QByteArray& After, const QByteArray& Extra = {}) {
    std::printf("\n== %s, %s\n", Scenario, S.Name);
    std::printf("  visitor: %d of %d logged in at the first try; page %s; login %s;%s\n", V.Successes,
                V.Tries, Stats(V.PageMs).constData(), Stats(V.LoginMs).constData(), V.Outcomes.constData());
    if (!Extra.isEmpty()) std::printf("  %s\n", Extra.constData());
    std::printf("  server before: %s\n  server during: %s\n  server after:  %s\n", Before.constData(),
                During.constData(), After.constData());
    std::fflush(stdout);
}

// Runs Attack on its own threads until told to stop.
class TAttack {
public:
    void Add(std::function<void(const std::atomic<bool>& Stop)> Work) {
        FThreads.emplace_back([this, Work = std::move(Work)] { Work(FStop); });
    }
    void Stop() {
        FStop = true;
        for (std::thread& T : FThreads)
            T.join();
        FThreads.clear();
    }
    ~TAttack() { Stop(); }

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

struct TOptions {
    std::chrono::seconds Attack{10};
    std::chrono::seconds Wait{5};
};

// --- the scenarios ------------------------------------------------------------------------------

// Cookie-less page loads without end, each client on its kept-alive connection.
void Flood(TAttack& A, int Port, const std::vector<QByteArray>& Froms, std::atomic<long>& Loads) {
    for (const QByteArray& From : Froms)
        A.Add([Port, From, &Loads](const std::atomic<bool>& Stop) {
            THttpClient C(Port, From.constData(), 5000);
            while (!Stop) {
                C.Get("/");
                ++Loads;
            }
        });
}

void RunFlood(const TSetup& S, bool Proxy, const TOptions& O) {
    const QByteArray Before = Usage(S);
    std::vector<QByteArray> Froms;
    if (Proxy)
        for (int I = 0; I < 30; ++I)
            Froms.push_back(Loopback(20, 1)); // one client, 30 connections
    else
        for (int I = 0; I < 200; ++I)
            Froms.push_back(Loopback(20 + I / 200, 1 + I % 100)); // 100 addresses x 2
    std::atomic<long> Loads{0};
    TVisits V;
    QByteArray During;
    {
        TAttack A;
        Flood(A, S.Port, Froms, Loads);
        std::this_thread::sleep_for(O.Attack / 2);
        std::vector<std::thread> Visitors;
        std::mutex Lock;
        for (int I = 0; I < 3; ++I)
            Visitors.emplace_back([&, I] {
                TVisits Mine;
                Visit(Mine, S.Port, Loopback(30, 1 + I), "bob", "bob-pw", O.Wait);
                const std::lock_guard Guard(Lock);
                V.PageMs.insert(V.PageMs.end(), Mine.PageMs.begin(), Mine.PageMs.end());
                V.LoginMs.insert(V.LoginMs.end(), Mine.LoginMs.begin(), Mine.LoginMs.end());
                V.Successes += Mine.Successes;
                V.Tries += Mine.Tries;
                V.Outcomes += Mine.Outcomes;
            });
        std::this_thread::sleep_for(O.Attack / 2);
        During = Usage(S);
        for (std::thread& T : Visitors)
            T.join();
    }
    std::this_thread::sleep_for(2s);
    Report(Proxy ? "anonymous flood (one client, 30 connections)" : "anonymous flood (100 addresses x 2)", S,
           V, Before, During, Usage(S), "flood: " + QByteArray::number(Loads.load()) + " page loads");
}

// The lockout: guesses at alice, a new address every 4; alice logs in before (her own browser)
// and during. Behind the proxy, one client also guesses at bob from one address.
void RunGuesses(const TSetup& S, bool Proxy, const TOptions& O) {
    const QByteArray Before = Usage(S);
    // Alice's and bob's own browsers: logged in once before the attack (so they hold their
    // device cookies), logged out again.
    TBrowser Alice(S.Port, Loopback(31, 1)), Bob(S.Port, Loopback(32, 1));
    Alice.Page();
    const QByteArray First = Alice.LogIn("alice", "alice-pw");
    Alice.LogOut();
    Bob.Page();
    Bob.LogIn("bob", "bob-pw");
    Bob.LogOut();
    std::atomic<long> Guesses{0}, Checked{0};
    TVisits V;
    QByteArray During;
    {
        TAttack A;
        A.Add([&](const std::atomic<bool>& Stop) {
            for (int N = 0; !Stop; ++N) {
                TBrowser G(S.Port, Loopback(40 + N / 4 / 250, 1 + (N / 4) % 250));
                if (G.Page() != 200) continue;
                const QByteArray R = G.LogIn("alice", "guess" + QByteArray::number(N));
                ++Guesses;
                if (R == "wrong") ++Checked;
            }
        });
        if (Proxy)
            A.Add([&](const std::atomic<bool>& Stop) {
                TBrowser G(S.Port, Loopback(41, 1));
                for (int N = 0; !Stop; ++N) {
                    if (G.Page() != 200) continue;
                    G.LogIn("bob", "guess" + QByteArray::number(N));
                    ++Guesses;
                }
            });
        std::this_thread::sleep_for(O.Attack);
        for (int I = 0; I < 3; ++I) {
            Visit(V, Alice, "alice", "alice-pw", 0ms);
            if (Proxy) Visit(V, Bob, "bob", "bob-pw", 0ms);
        }
        During = Usage(S);
    }
    std::this_thread::sleep_for(1s);
    Report(Proxy ? "lockout guesses (alice from new addresses; bob from one client)"
                 : "lockout guesses (alice, a new address every 4 guesses)",
           S, V, Before, During, Usage(S),
           "alice's login before the attack: " + First + "; guesses: " + QByteArray::number(Guesses.load()) +
               ", of them checked (answered \"wrong\"): " + QByteArray::number(Checked.load()));
}

// Connections that drip their headers a byte at a time and come back when cut.
void Drip(const TSetup& S, const TOptions& O, bool Silent) {
    const QByteArray Before = Usage(S);
    constexpr int Connections = 5000, Addresses = 1000, Threads = 10;
    std::atomic<long> Cut{0}, Open{0};
    TVisits V;
    QByteArray During;
    {
        TAttack A;
        for (int T = 0; T < Threads; ++T)
            A.Add([&, T](const std::atomic<bool>& Stop) {
                const int Mine = Connections / Threads;
                std::vector<int> Fds(Mine, -1);
                auto From = [&](int I) {
                    const int K = (T * Mine + I) % Addresses;
                    return Loopback(100 + K / 250, 1 + K % 250);
                };
                while (!Stop) {
                    const auto Round = TClock::now();
                    for (int I = 0; I < Mine && !Stop; ++I) {
                        if (Fds[I] >= 0 && PeerClosed(Fds[I])) {
                            ::close(Fds[I]);
                            Fds[I] = -1;
                            --Open;
                            ++Cut;
                        }
                        if (Fds[I] < 0) {
                            Fds[I] = ConnectLoopback(S.Port, From(I).constData(), 2000);
                            if (Fds[I] >= 0) {
                                ++Open;
                                if (!Silent) SendAll(Fds[I], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ");
                            }
                        } else if (!Silent) {
                            SendAll(Fds[I], "x");
                        }
                    }
                    std::this_thread::sleep_until(Round + 1s);
                }
                for (int Fd : Fds)
                    if (Fd >= 0) ::close(Fd);
            });
        const double RssBefore = bench::RssMiB(S.Servers.front());
        std::vector<qint64> Workers = S.Proxy ? bench::WithChildren(S.Proxy) : std::vector<qint64>{};
        double WorkersBefore = 0;
        for (const qint64 Pid : Workers)
            WorkersBefore += bench::RssMiB(Pid);
        // Silent ones are measured before the header time-out cuts them.
        std::this_thread::sleep_for(Silent ? std::chrono::seconds(3) : std::chrono::seconds(O.Attack));
        During = Usage(S) + " ; attacker holds " + QByteArray::number(Open.load());
        // What one dripping connection costs the server that holds it.
        double Grown = 0;
        if (S.Proxy) {
            for (const qint64 Pid : Workers)
                Grown += bench::RssMiB(Pid);
            Grown -= WorkersBefore;
        } else {
            Grown = bench::RssMiB(S.Servers.front()) - RssBefore;
        }
        During += " ; " + QByteArray::number(Grown * 1024.0 / std::max<long>(1, Open.load()), 'f', 1) +
                  " KiB per connection";
        for (int I = 0; I < 3; ++I)
            Visit(V, S.Port, Loopback(33, 1 + I), "bob", "bob-pw", 0ms);
    }
    // The attack's sockets gone, the server's should follow.
    std::this_thread::sleep_for(3s);
    Report(Silent ? "silent connections (5,000 from 1,000 addresses)"
                  : "dripping connections (5,000 from 1,000 addresses)",
           S, V, Before, During, Usage(S),
           "connections cut by the server and reopened: " + QByteArray::number(Cut.load()));
}

void RunDrip(const TSetup& S, bool, const TOptions& O) {
    Drip(S, O, false);
}
void RunIdle(const TSetup& S, bool, const TOptions& O) {
    Drip(S, O, true);
}

// Directly: failed logins for ever new names from one address that claims a new address in each
// X-Forwarded-For; how many were checked before the address was slowed. Through the proxy: one
// address guesses, another logs in.
void RunSpoof(const TSetup& S, bool Proxy, const TOptions& O) {
    const QByteArray Before = Usage(S);
    std::atomic<long> Attempts{0}, Checked{0}, Throttled{0}, Limited{0};
    TVisits V;
    QByteArray During;
    {
        TAttack A;
        A.Add([&](const std::atomic<bool>& Stop) {
            for (int N = 0; !Stop && Throttled == 0; ++N) {
                // Through the proxy at the pace its limit on posts lets through.
                if (Proxy) std::this_thread::sleep_for(450ms);
                // A new browser each time, with a new made-up client address.
                TBrowser B(S.Port, Loopback(50, 1));
                const QByteArray Fake =
                    "203.0." + QByteArray::number(N / 250 % 250) + "." + QByteArray::number(1 + N % 250);
                B.SetExtra({{"X-Forwarded-For", Fake}, {"Forwarded", "for=" + Fake}});
                if (B.Page() != 200) continue;
                const QByteArray R = B.LogIn("nobody" + QByteArray::number(N), "x");
                ++Attempts;
                if (R == "wait")
                    ++Throttled;
                else if (R == "wrong")
                    ++Checked;
                else if (R == "status 503")
                    ++Limited;
            }
        });
        // Until the attacker's address is slowed (through the proxy that takes its budget at the
        // pace of the proxy's limit), then the visitor from another address.
        const auto Until = TClock::now() + std::max<std::chrono::seconds>(O.Attack, Proxy ? 60s : 0s);
        while (Throttled == 0 && TClock::now() < Until)
            std::this_thread::sleep_for(100ms);
        for (int I = 0; I < 3; ++I)
            Visit(V, S.Port, Loopback(34, 1 + I), "bob", "bob-pw", 0ms);
        During = Usage(S);
    }
    std::this_thread::sleep_for(1s);
    Report(Proxy ? "proxy: one address guesses, another logs in"
                 : "spoofed X-Forwarded-For, directly (new names, one real address)",
           S, V, Before, During, Usage(S),
           "attacker: " + QByteArray::number(Attempts.load()) + " attempts, " +
               QByteArray::number(Checked.load()) + " checked, " + QByteArray::number(Throttled.load()) +
               " throttled by orvo-web, " + QByteArray::number(Limited.load()) +
               " refused by the proxy's limit on posts");
}

// The README's nginx block on loopback, without TLS: two instances behind it.
QString ProxyConfig(int Port, int A, int B) {
    return QStringLiteral(R"(  upstream orvo { server 127.0.0.1:%2; server 127.0.0.1:%3; }
  map $cookie_orvo_route $orvo_backend { a 127.0.0.1:%2; b 127.0.0.1:%3; default orvo; }
  map $upstream_addr $orvo_route { 127.0.0.1:%2 a; 127.0.0.1:%3 b; default ""; }
  map $request_method $orvo_post_client { POST $binary_remote_addr; default ""; }
  limit_conn_zone $binary_remote_addr zone=per_client:10m;
  limit_req_zone $orvo_post_client zone=posts:10m rate=2r/s;
  client_header_timeout 5s;
  client_body_timeout 10s;
  keepalive_timeout 15s;
  server {
    listen 127.0.0.1:%1 backlog=4096;
    client_max_body_size 64k;
    limit_conn per_client 32;
    add_header Strict-Transport-Security "max-age=31536000" always;
    location / {
      limit_req zone=posts burst=10 nodelay;
      proxy_pass http://$orvo_backend;
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-For $remote_addr;
      add_header Set-Cookie "orvo_route=$orvo_route; Path=/; HttpOnly; SameSite=Strict" always;
      add_header Strict-Transport-Security "max-age=31536000" always;
    }
    location /async {
      proxy_pass http://$orvo_backend;
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-For $remote_addr;
      add_header Strict-Transport-Security "max-age=31536000" always;
    }
  }
)")
        .arg(Port)
        .arg(A)
        .arg(B);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    TOptions O;
    QStringList Chosen;
    for (int I = 1; I < argc; ++I) {
        const QByteArray A = argv[I];
        if (A == "--seconds" && I + 1 < argc)
            O.Attack = std::chrono::seconds(std::atoi(argv[++I]));
        else if (A == "--wait" && I + 1 < argc)
            O.Wait = std::chrono::seconds(std::atoi(argv[++I]));
        else
            Chosen << QString::fromLatin1(A);
    }
    if (Chosen.isEmpty())
        Chosen = {QStringLiteral("flood"), QStringLiteral("guesses"), QStringLiteral("drip"),
                  QStringLiteral("spoof")};
    const bool HaveNginx = !bench::NginxBinary().isEmpty();
    if (!HaveNginx) std::printf("nginx is not installed: the runs behind the proxy are left out\n");
    // The client holds the attack's sockets.
    rlimit L{};
    ::getrlimit(RLIMIT_NOFILE, &L);
    L.rlim_cur = L.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &L);

    using TScenario = void (*)(const TSetup&, bool, const TOptions&);
    const std::pair<const char*, TScenario> Scenarios[] = {{"flood", RunFlood},
                                                           {"guesses", RunGuesses},
                                                           {"drip", RunDrip},
                                                           {"idle", RunIdle},
                                                           {"spoof", RunSpoof}};
    std::printf("orvo-web: %s\nattack %lld s per scenario, visitor waits %lld s on the login page\n",
                qPrintable(bench::OrvoWebBinary()), static_cast<long long>(O.Attack.count()),
                static_cast<long long>(O.Wait.count()));
    for (const auto& [Name, Run] : Scenarios) {
        if (!Chosen.contains(QLatin1String(Name))) continue;
        {
            // A fresh server per scenario, so that one's sessions and counts do not meet the next.
            QTemporaryDir Dir;
            bench::TOrvoWeb Orvo(Dir.path(),
                                 {QStringLiteral("--log-file"), Dir.path() + QStringLiteral("/log")});
            TSetup S{"directly", 0, {}, {}, 0};
            S.Port = Orvo.Port();
            S.Servers = {Orvo.Pid()};
            S.ServerPorts = {Orvo.Port()};
            Run(S, false, O);
        }
        if (!HaveNginx) continue;
        {
            QTemporaryDir Dir;
            // ORVO_WEB_PROXY_ARGS replaces "--trusted-proxy 127.0.0.1" (for a build without it).
            const QByteArray Given = qgetenv("ORVO_WEB_PROXY_ARGS");
            QStringList Behind =
                Given.isEmpty() ? QStringList{QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")}
                                : QString::fromLocal8Bit(Given).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            Behind += {QStringLiteral("--secure-cookies"), QStringLiteral("--log-file")};
            // Both instances on one database, as the README runs them.
            bench::TOrvoWeb A(Dir.path(), Behind + QStringList{Dir.path() + QStringLiteral("/log-a")});
            bench::TOrvoWeb B(Dir.path(), Behind + QStringList{Dir.path() + QStringLiteral("/log-b")});
            const int Port = bench::FreePort();
            bench::TNginx Nginx(Dir.path(), ProxyConfig(Port, A.Port(), B.Port()), 16384);
            if (!bench::WaitListening(Port)) {
                std::printf("nginx did not listen\n");
                continue;
            }
            TSetup S{"behind nginx", 0, {}, {}, 0};
            S.Port = Port;
            S.Servers = {A.Pid(), B.Pid()};
            S.ServerPorts = {A.Port(), B.Port()};
            S.Proxy = Nginx.Pid();
            Run(S, true, O);
        }
    }
    return 0;
}
