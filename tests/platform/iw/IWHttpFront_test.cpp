// The HTTP front on its own, over real sockets on loopback (127.0.x.y stand for other clients):
// the framing it refuses, the client address behind a trusted proxy, and the connection table
// under dripping connections.
#include "IWTestForms.h"

#include "iw/IWHttpFront.h"
#include "iw/IWTrustedProxies.h"

#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The status of the first answer on a fresh connection from From that sent Raw; 0 when the
// connection closed without one.
int StatusOf(int Port, QByteArrayView Raw, const char* From = "127.0.0.1") {
    const int Fd = ConnectLoopback(Port, From, 5000);
    if (Fd < 0 || !SendAll(Fd, Raw)) return 0;
    QByteArray Got;
    char Buffer[4096];
    while (!Got.contains("\r\n")) {
        const ssize_t N = ::recv(Fd, Buffer, sizeof Buffer, 0);
        if (N <= 0) break;
        Got.append(Buffer, N);
    }
    ::close(Fd);
    return Got.startsWith("HTTP/1.") ? Got.mid(9, 3).toInt() : 0;
}

// A literal's bytes, NULs included.
template <size_t N> QByteArray Bytes(const char (&Literal)[N]) {
    return QByteArray(Literal, N - 1);
}

// Sockets of the loopback on Port in CLOSE-WAIT: the client went away and the server has not
// closed its end.
int CloseWaitSockets(int Port) {
    std::ifstream Table("/proc/net/tcp");
    std::string Line;
    std::getline(Table, Line);
    int Count = 0;
    while (std::getline(Table, Line)) {
        std::istringstream Fields(Line);
        std::string Slot, Local, Remote, State;
        Fields >> Slot >> Local >> Remote >> State;
        const auto Colon = Local.find(':');
        if (Colon != std::string::npos && std::stoi(Local.substr(Colon + 1), nullptr, 16) == Port &&
            State == "08")
            ++Count;
    }
    return Count;
}

// A front whose handler answers at once with the client address it was given, or, for
// "/hold", keeps the answer back until Release.
class IWHttpFrontTest : public ::testing::Test {
protected:
    void Start(TIWHttpSettings Settings) {
        Settings.Port = 0;
        Front =
            std::make_unique<TIWHttpFront>(Settings, [this](TIWHttpRequest&& Request, TIWHttpReply Reply) {
                if (Request.Target == "/hold") {
                    const std::lock_guard Guard(Lock);
                    Held.push_back(std::move(Reply));
                    Changed.notify_all();
                    return;
                }
                Reply({200, {{"Content-Type", "text/plain"}}, Request.ClientAddress.toLatin1()});
            });
        Front->SetOnExchange([this](const TIWHttpExchange& E) {
            const std::lock_guard Guard(Lock);
            Exchanges.push_back(E);
            Changed.notify_all();
        });
        Front->Start();
    }
    void TearDown() override {
        Release();
        if (Front) Front->Stop();
    }
    bool WaitHeld(size_t Count) {
        std::unique_lock Guard(Lock);
        return Changed.wait_for(Guard, 10s, [&] { return Held.size() >= Count; });
    }
    bool WaitReports(size_t Count) {
        std::unique_lock Guard(Lock);
        return Changed.wait_for(Guard, 10s, [&] { return Exchanges.size() >= Count; });
    }
    void Release() {
        std::vector<TIWHttpReply> Replies;
        {
            const std::lock_guard Guard(Lock);
            Replies.swap(Held);
        }
        for (TIWHttpReply& R : Replies)
            R({200, {}, "released"});
    }
    int Port() const { return Front->Port(); }

    std::unique_ptr<TIWHttpFront> Front;
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<TIWHttpReply> Held;
    std::vector<TIWHttpExchange> Exchanges;
};

} // namespace

TEST(IWTrustedProxies, EntriesAreAddressesOrNetworks) {
    const TIWTrustedProxies Proxies(
        {QStringLiteral("127.0.0.1"), QStringLiteral("10.1.0.0/16"), QStringLiteral("fd00::/8")});
    const struct {
        const char* Address;
        bool Trusted;
    } Cases[] = {
        {"127.0.0.1", true},       {"127.0.0.2", false}, {"10.1.200.3", true}, {"10.2.0.1", false},
        {"::ffff:10.1.0.9", true}, {"fd12::1", true},    {"fe80::1", false},   {"::1", false},
        {"not an address", false}, {"", false},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Proxies.Contains(QString::fromLatin1(C.Address)), C.Trusted) << C.Address;
    for (const char* Bad :
         {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1", "fd00::/129", "10.0.0", "host.example", ""})
        EXPECT_THROW(TIWTrustedProxies({QString::fromLatin1(Bad)}), Exception) << Bad;
}

TEST(IWTrustedProxies, TheClientIsTheRightMostUntrustedHop) {
    const TIWTrustedProxies Proxies({QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.0/8")});
    const struct {
        const char* Peer;
        TIWHttpHeaders Headers;
        const char* Client;
    } Cases[] = {
        // From anyone but a trusted proxy the headers mean nothing.
        {"192.0.2.9", {{"X-Forwarded-For", "203.0.113.5"}}, "192.0.2.9"},
        {"192.0.2.9", {{"Forwarded", "for=203.0.113.5"}}, "192.0.2.9"},
        {"127.0.0.1", {{"X-Forwarded-For", "203.0.113.5"}}, "203.0.113.5"},
        // What the client put first is not believed: the proxy appended what it saw.
        {"127.0.0.1", {{"X-Forwarded-For", "1.1.1.1, 203.0.113.5"}}, "203.0.113.5"},
        {"127.0.0.1", {{"X-Forwarded-For", "1.1.1.1, 203.0.113.5, 10.0.0.7"}}, "203.0.113.5"},
        {"127.0.0.1",
         {{"x-forwarded-for", "1.1.1.1"}, {"X-Forwarded-For", "203.0.113.5 , 10.0.0.7"}},
         "203.0.113.5"},
        {"127.0.0.1", {{"X-Forwarded-For", "203.0.113.5:4711"}}, "203.0.113.5"},
        {"127.0.0.1", {{"X-Forwarded-For", "[2001:db8::1]:80"}}, "2001:db8::1"},
        {"127.0.0.1", {{"X-Forwarded-For", "2001:DB8:0::1"}}, "2001:db8::1"},
        {"127.0.0.1", {{"X-Forwarded-For", "::ffff:203.0.113.5"}}, "203.0.113.5"},
        // Only trusted hops: the farthest of them is the client.
        {"127.0.0.1", {{"X-Forwarded-For", "10.0.0.3, 10.0.0.7"}}, "10.0.0.3"},
        // An entry no proxy writes where the client should be: the hop that passed it on.
        {"127.0.0.1", {{"X-Forwarded-For", "1.1.1.1, garbage"}}, "127.0.0.1"},
        {"127.0.0.1", {{"X-Forwarded-For", "1.1.1.1, garbage, 10.0.0.7"}}, "10.0.0.7"},
        {"127.0.0.1", {{"X-Forwarded-For", ""}}, "127.0.0.1"},
        {"127.0.0.1", {}, "127.0.0.1"},
        {"127.0.0.1", {{"Forwarded", "for=203.0.113.5;proto=https;by=127.0.0.1"}}, "203.0.113.5"},
        {"127.0.0.1", {{"Forwarded", "for=1.1.1.1, for=\"[2001:db8:cafe::17]:4711\""}}, "2001:db8:cafe::17"},
        {"127.0.0.1", {{"Forwarded", "For=\"1.1.1.1\";x=\"a, for=2.2.2.2\";proto=http"}}, "1.1.1.1"},
        {"127.0.0.1", {{"Forwarded", "for=unknown"}}, "127.0.0.1"},
        // X-Forwarded-For, where there is one, is what the proxy wrote.
        {"127.0.0.1", {{"Forwarded", "for=1.1.1.1"}, {"X-Forwarded-For", "203.0.113.5"}}, "203.0.113.5"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Proxies.ClientAddress(QString::fromLatin1(C.Peer), C.Headers),
                  QString::fromLatin1(C.Client))
            << C.Peer << " " << (C.Headers.isEmpty() ? "" : C.Headers.back().second.constData());
    EXPECT_EQ(
        TIWTrustedProxies().ClientAddress(QStringLiteral("127.0.0.1"), {{"X-Forwarded-For", "1.1.1.1"}}),
        QStringLiteral("127.0.0.1"));
}

TEST_F(IWHttpFrontTest, RequestsFramedTwoWaysAreRefused) {
    Start({});
    const struct {
        const char* Name;
        QByteArray Raw;
        int Status;
    } Cases[] = {
        {"plain", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 200},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 200},
        {"one length twice",
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 200},
        {"two lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
         400},
        {"a length beside chunks",
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         400},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"two Hosts in HTTP/1.0", "GET / HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n", 400},
        {"a NUL in a value", Bytes("GET / HTTP/1.1\r\nHost: a\r\nX-A: b\0c\r\n\r\n"), 400},
        {"a NUL in the Host", Bytes("GET / HTTP/1.1\r\nHost: a\0.example\r\nX-A: b\r\n\r\n"), 400},
        {"a NUL ending a value", Bytes("GET / HTTP/1.1\r\nHost: a\r\nX-A: b\0\r\n\r\n"), 400},
        {"spaces after values", "GET / HTTP/1.1\r\nHost:   a  \r\nX-A:\tb \t\r\n\r\n", 200},
        {"a method of control bytes",
         "G\x1b"
         "ET\x7f / HTTP/1.1\r\nHost: a\r\n\r\n",
         400},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\nX-A: b\n\n", 200},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(StatusOf(Port(), C.Raw), C.Status) << C.Name;
}

TEST_F(IWHttpFrontTest, ASpoofedForwardedForGainsADirectClientNothing) {
    TIWHttpSettings S;
    S.TrustedProxies = {QStringLiteral("127.0.0.1")};
    S.MaxConnectionsPerAddress = 3;
    Start(S);
    // From 127.0.0.2, which is no proxy: the header is ignored, in the answer and in the report.
    THttpClient Spoofer(Port(), "127.0.0.2", 5000);
    const THttpAnswer R =
        Spoofer.Get("/", {{"X-Forwarded-For", "203.0.113.5"}, {"Forwarded", "for=203.0.113.6"}});
    EXPECT_EQ(R.Body, "127.0.0.2");
    // Nor does it buy more than the address's share of connections.
    std::vector<int> Open;
    for (int I = 0; I < 4; ++I) {
        Open.push_back(ConnectLoopback(Port(), "127.0.0.2", 5000));
        SendAll(Open.back(), "GET /hold HTTP/1.1\r\nHost: a\r\nX-Forwarded-For: 203.0.113." +
                                 QByteArray::number(I) + "\r\n\r\n");
    }
    EXPECT_TRUE(WaitHeld(2)); // the kept-alive client holds the third place
    std::this_thread::sleep_for(200ms);
    {
        const std::lock_guard Guard(Lock);
        EXPECT_EQ(Held.size(), 2u);
    }
    for (int Fd : Open)
        ::close(Fd);
    const std::lock_guard Guard(Lock);
    ASSERT_FALSE(Exchanges.empty());
    EXPECT_EQ(Exchanges.front().ClientAddress, QStringLiteral("127.0.0.2"));
}

TEST_F(IWHttpFrontTest, BehindATrustedProxyEachClientHasItsOwnShare) {
    TIWHttpSettings S;
    S.TrustedProxies = {QStringLiteral("127.0.0.1")};
    S.MaxConnectionsPerAddress = 2;
    Start(S);
    auto Via = [&](const char* Client, const QByteArray& Target) {
        const int Fd = ConnectLoopback(Port(), "127.0.0.1", 5000);
        SendAll(Fd,
                "GET " + Target + " HTTP/1.1\r\nHost: a\r\nX-Forwarded-For: 1.1.1.1, " + Client + "\r\n\r\n");
        return Fd;
    };
    THttpClient Proxy(Port(), "127.0.0.1", 5000);
    EXPECT_EQ(Proxy.Get("/", {{"X-Forwarded-For", "198.51.100.1, 203.0.113.5"}}).Body, "203.0.113.5");
    // The proxy's connections are no address's: 2 clients x 2 requests under way, on 5 of them.
    std::vector<int> Open{Via("203.0.113.5", "/hold"), Via("203.0.113.5", "/hold"),
                          Via("203.0.113.6", "/hold"), Via("203.0.113.6", "/hold")};
    ASSERT_TRUE(WaitHeld(4));
    // A third request of one client waits for none of its share: it is refused, the other's pass.
    Open.push_back(Via("203.0.113.5", "/"));
    char Buffer[256] = {};
    ASSERT_GT(::recv(Open.back(), Buffer, sizeof Buffer - 1, 0), 12);
    EXPECT_EQ(std::string(Buffer, 12), "HTTP/1.1 429");
    EXPECT_EQ(Proxy.Get("/", {{"X-Forwarded-For", "203.0.113.7"}}).Status, 200);
    // Once answered, the share is free again.
    size_t Reports = 0;
    {
        const std::lock_guard Guard(Lock);
        Reports = Exchanges.size();
    }
    Release();
    ASSERT_TRUE(WaitReports(Reports + 4));
    EXPECT_EQ(Proxy.Get("/", {{"X-Forwarded-For", "203.0.113.5"}}).Body, "203.0.113.5");
    for (int Fd : Open)
        ::close(Fd);
    const std::lock_guard Guard(Lock);
    bool Reported = false;
    for (const TIWHttpExchange& E : Exchanges)
        Reported = Reported || (E.Status == 429 && E.ClientAddress == QStringLiteral("203.0.113.5"));
    EXPECT_TRUE(Reported) << "the log names the client, not the proxy";
}

TEST_F(IWHttpFrontTest, DrippingConnectionsGiveWayToAVisitorAndLeaveNothingBehind) {
    TIWHttpSettings S;
    S.MaxConnections = 300;
    S.MaxConnectionsPerAddress = 8;
    S.HeaderTimeout = 30;
    S.RequestTimeout = 30;
    S.KeepAliveTimeout = 30;
    S.Threads = 2;
    Start(S);
    // A request that is whole and being answered, from an address of its own.
    const int Whole = ConnectLoopback(Port(), "127.0.4.1", 5000);
    SendAll(Whole, "GET /hold HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(WaitHeld(1));
    // 400 dripping connections from 100 addresses, more than the table holds; each sends a byte
    // of its headers now and then, and another connection when one is cut.
    std::atomic<bool> Stop{false};
    std::atomic<int> Cut{0};
    std::vector<std::thread> Drippers;
    for (int T = 0; T < 4; ++T)
        Drippers.emplace_back([&, T] {
            std::vector<int> Fds(100, -1);
            std::vector<QByteArray> Froms;
            for (int I = 0; I < 100; ++I)
                Froms.push_back("127.0.3." + QByteArray::number(1 + (T * 100 + I) % 100));
            while (!Stop) {
                for (int I = 0; I < 100 && !Stop; ++I) {
                    if (Fds[I] >= 0 && PeerClosed(Fds[I])) {
                        ::close(Fds[I]);
                        Fds[I] = -1;
                        ++Cut;
                    }
                    if (Fds[I] < 0) {
                        Fds[I] = ConnectLoopback(Port(), Froms[I].constData(), 1000);
                        if (Fds[I] >= 0) SendAll(Fds[I], "GET / HTTP/1.1\r\nHost: a\r\nX-Drip: ");
                    } else {
                        SendAll(Fds[I], "x");
                    }
                }
                std::this_thread::sleep_for(50ms);
            }
            for (int Fd : Fds)
                if (Fd >= 0) ::close(Fd);
        });
    std::this_thread::sleep_for(1500ms);
    // A visitor from another address is answered at once, again and again.
    for (int I = 0; I < 5; ++I) {
        THttpClient Visitor(Port(), "127.0.5.1", 2000);
        const auto Begun = TClock::now();
        EXPECT_EQ(Visitor.Get("/").Status, 200);
        EXPECT_LT(TClock::now() - Begun, 1s);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(Cut.load(), 0) << "the table was never full";
    Stop = true;
    for (std::thread& T : Drippers)
        T.join();
    // The request being answered was never closed.
    EXPECT_FALSE(PeerClosed(Whole));
    Release();
    char Buffer[64] = {};
    EXPECT_GT(::recv(Whole, Buffer, sizeof Buffer - 1, 0), 0);
    ::close(Whole);
    // Every connection the drippers left is closed by the server in turn.
    const auto Until = TClock::now() + 5s;
    while (CloseWaitSockets(Port()) > 0 && TClock::now() < Until)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(CloseWaitSockets(Port()), 0);
}

TEST_F(IWHttpFrontTest, HeadersDueInTheirTimeHoweverSteadilyTheyDrip) {
    TIWHttpSettings S;
    S.HeaderTimeout = 1;
    S.RequestTimeout = 30;
    S.KeepAliveTimeout = 30;
    Start(S);
    const auto Begun = TClock::now();
    const int Fd = ConnectLoopback(Port(), "127.0.0.1", 5000);
    SendAll(Fd, "GET / HTTP/1.1\r\nHost: a\r\n");
    bool Closed = false;
    while (!Closed && TClock::now() - Begun < 10s) {
        Closed = !SendAll(Fd, "X-Drip: 1\r\n") || PeerClosed(Fd);
        std::this_thread::sleep_for(100ms);
    }
    ::close(Fd);
    EXPECT_TRUE(Closed);
    EXPECT_LT(TClock::now() - Begun, 4s);
}

// Through the server controller: what the application and the request log see is the client
// behind the proxy, for a page and for a post.
TEST(IWServerBehindProxy, TheApplicationAndTheLogSeeTheForwardedClient) {
    TIWServerController Controller;
    Controller.SetPort(0);
    Controller.SetMainForm<TTestForm>();
    Controller.SetTrustedProxies({QStringLiteral("127.0.0.1")});
    std::mutex Lock;
    QStringList Seen, Logged;
    Controller.SetOnBeforeRequest([&](TIWApplication* App) {
        const std::lock_guard Guard(Lock);
        Seen << App->ClientAddress();
    });
    Controller.SetOnRequestDone([&](const TIWHttpExchange& E) {
        const std::lock_guard Guard(Lock);
        Logged << E.ClientAddress;
    });
    Controller.Start();
    THttpClient Proxy(Controller.BoundPort(), "127.0.0.1", 5000);
    const THttpHeaderList Forwarded{{"X-Forwarded-For", "198.51.100.1, 203.0.113.5"}};
    const THttpAnswer Page = Proxy.Get("/", Forwarded);
    ASSERT_EQ(Page.Status, 200);
    QByteArray Body;
    const TIWPost Fields = PageFields(QString::fromUtf8(Page.Body));
    for (auto It = Fields.constBegin(); It != Fields.constEnd(); ++It)
        Body += FormEncode(It.key().toUtf8()) + '=' + FormEncode(It.value().toUtf8()) + '&';
    Body += "__event=btSave%3Aclick";
    THttpHeaderList Headers = Forwarded;
    const QByteArray C = Page.Header("Set-Cookie");
    if (!C.isEmpty()) Headers.append({"Cookie", C.left(C.indexOf(';'))});
    EXPECT_EQ(Proxy.Post("/", Body, Headers).Status, 303);
    Controller.Stop();
    const std::lock_guard Guard(Lock);
    EXPECT_FALSE(Seen.isEmpty());
    for (const QString& A : Seen + Logged)
        EXPECT_EQ(A, QStringLiteral("203.0.113.5"));
    EXPECT_EQ(Logged.size(), 2);
}
