#include "IWTestForms.h"

#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include "db/SqlConnection.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Resident memory of this process, in KiB.
long ResidentKiB() {
    std::ifstream Status("/proc/self/status");
    std::string Word;
    while (Status >> Word)
        if (Word == "VmRSS:") {
            long KiB = 0;
            Status >> KiB;
            return KiB;
        }
    return 0;
}

// Reads and drops what arrives on Fd until the peer closes it (true) or Limit passes (false);
// with Drip, sends a header line every 200 ms meanwhile, as a slow client would.
bool ClosedWithin(int Fd, std::chrono::milliseconds Limit, bool Drip = false) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    auto NextDrip = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < End) {
        if (Drip && std::chrono::steady_clock::now() >= NextDrip) {
            if (!SendAll(Fd, "X-Drip: 1\r\n")) return true;
            NextDrip += 200ms;
        }
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, 50) > 0) {
            char Buffer[4096];
            if (::recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT) <= 0) return true;
        }
    }
    return false;
}

// A real server on a free port of 127.0.0.1 with TTestForm as the main form, a clock the tests
// move, and a client that keeps the session cookie by hand.
class IWServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Controller.SetPort(0);
        Controller.SetRequestTimeout(1);
        Controller.SetMaxRequestSize(4096);
        Controller.SetMaxHeaderSize(4096);
        Controller.SetSessionTimeout(10);
        Controller.SetMainForm<TTestForm>();
        Controller.SetClock([this] { return Clock.load(); });
        Controller.SetOnNewSession([this](TIWApplication* A) {
            if (!A->Anonymous()) LastApp = A;
        });
        Controller.SetOnRequestDone([this](const TIWHttpExchange& E) {
            const std::lock_guard Guard(ExchangesLock);
            Exchanges.push_back(E);
        });
        Controller.Start();
        Client = std::make_unique<THttpClient>(Controller.BoundPort());
    }
    void TearDown() override { Controller.Stop(); }

    template <class F> void Restart(F&& Change) {
        Controller.Stop();
        Change(Controller);
        Controller.Start();
        Client = std::make_unique<THttpClient>(Controller.BoundPort());
        Cookie.clear();
    }
    int Port() const { return Controller.BoundPort(); }

    THttpHeaderList WithCookie() const {
        if (Cookie.isEmpty()) return {};
        return {{"Cookie", "iw_session=" + Cookie}};
    }
    // Remembers the session cookie a response sets.
    void Keep(const THttpAnswer& R) {
        const QByteArray C = R.Header("Set-Cookie");
        if (!C.isEmpty()) Cookie = C.mid(C.indexOf('=') + 1, C.indexOf(';') - C.indexOf('=') - 1);
    }
    THttpAnswer Get() {
        THttpAnswer R = Client->Get("/", WithCookie());
        Keep(R);
        if (R.Status == 200) Fields = PageFields(QString::fromUtf8(R.Body));
        return R;
    }
    static QByteArray Encode(const TIWPost& Post) {
        QByteArray Out;
        for (auto It = Post.constBegin(); It != Post.constEnd(); ++It)
            Out += (Out.isEmpty() ? "" : "&") + FormEncode(It.key().toUtf8()) + '=' +
                   FormEncode(It.value().toUtf8());
        return Out;
    }
    THttpAnswer Post(TIWPost Extra, const char* Path = "/") {
        TIWPost All = Fields;
        for (auto It = Extra.constBegin(); It != Extra.constEnd(); ++It)
            All.insert(It.key(), It.value());
        THttpAnswer R = Client->Post(Path, Encode(All), WithCookie());
        Keep(R);
        // A post is answered with a redirect to the page, which a browser then fetches.
        if (R.Status == 303 && R.Header("Location") == "/") return Get();
        return R;
    }
    // A new visitor whose session has begun: the page of visitors without a session, posted back.
    THttpAnswer Begin() {
        Cookie.clear();
        Get();
        return Post({});
    }
    TTestForm* Page() const { return static_cast<TTestForm*>(LastApp.load()->Forms().value(0)); }
    // A new session in which the form's save button logs a user in, pressed; its cookie.
    QByteArray LogIn() {
        Begin();
        TIWApplication* App = LastApp;
        static_cast<TTestForm*>(App->Forms().value(0))->btSave->SetOnClick([App](QObject*) {
            App->SetLoggedIn(true);
        });
        EXPECT_EQ(Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")}}).Status, 200);
        return Cookie;
    }
    // The reports of the requests so far, once there are at least Count.
    std::vector<TIWHttpExchange> Reported(size_t Count) {
        for (int I = 0; I < 200; ++I) {
            {
                const std::lock_guard Guard(ExchangesLock);
                if (Exchanges.size() >= Count) return Exchanges;
            }
            std::this_thread::sleep_for(10ms);
        }
        const std::lock_guard Guard(ExchangesLock);
        return Exchanges;
    }

    std::atomic<qint64> Clock{1000000};
    std::atomic<TIWApplication*> LastApp{nullptr};
    std::mutex ExchangesLock;
    std::vector<TIWHttpExchange> Exchanges;
    TIWServerController Controller;
    std::unique_ptr<THttpClient> Client;
    QByteArray Cookie;
    TIWPost Fields;
};

// A flag one thread raises and others wait for.
class TEvent {
public:
    void Set() {
        {
            const std::lock_guard Guard(FLock);
            FSet = true;
        }
        FChanged.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds Limit) {
        std::unique_lock Guard(FLock);
        return FChanged.wait_for(Guard, Limit, [this] { return FSet; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSet = false;
};

} // namespace

// A visitor without a session gets the page and a cookie its token is bound to, and costs the
// server nothing; the session begins when the page posts.
TEST_F(IWServerTest, APageComesWithASafeSessionCookieAndHeaders) {
    auto R = Get();
    EXPECT_EQ(R.Status, 200);
    QByteArray SetCookie = R.Header("Set-Cookie");
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^iw_session=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict; Max-Age=600$"))
            .match(QString::fromLatin1(SetCookie))
            .hasMatch())
        << SetCookie.constData();
    const QByteArray Csp = R.Header("Content-Security-Policy");
    EXPECT_TRUE(Csp.contains("script-src 'self';")) << Csp.constData();
    EXPECT_TRUE(Csp.contains("default-src 'none'")) << Csp.constData();
    EXPECT_EQ(R.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(R.Header("Cache-Control"), "no-store");
    EXPECT_EQ(Fields.value(QStringLiteral("__token")).size(), 48);
    const QByteArray Visitor = Cookie;
    EXPECT_EQ(Get().Status, 200);
    EXPECT_EQ(Cookie, Visitor); // the same browser keeps its value
    EXPECT_EQ(Controller.SessionCount(), 0);
    EXPECT_EQ(LastApp.load(), nullptr);

    // The post begins the session, under a new id.
    R = Client->Post("/", Encode(Fields), WithCookie());
    EXPECT_EQ(R.Status, 303);
    SetCookie = R.Header("Set-Cookie");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^iw_session=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict$"))
            .match(QString::fromLatin1(SetCookie))
            .hasMatch())
        << SetCookie.constData();
    Keep(R);
    EXPECT_NE(Cookie, Visitor);
    EXPECT_EQ(Controller.SessionCount(), 1);
    ASSERT_NE(LastApp.load(), nullptr);
    // The same browser keeps its session; another browser gets its own.
    R = Get();
    EXPECT_EQ(R.Status, 200);
    EXPECT_FALSE(R.Has("Set-Cookie"));
    EXPECT_EQ(Fields.value(QStringLiteral("__token")), LastApp.load()->Token());
    const QByteArray First = Cookie;
    Begin();
    EXPECT_NE(Cookie, First);
    EXPECT_EQ(Controller.SessionCount(), 2);

    // Each request is reported once answered, with its client and status, for a request log.
    const auto Done = Reported(3);
    ASSERT_GE(Done.size(), 3u);
    EXPECT_EQ(Done[0].Method, "GET");
    EXPECT_EQ(Done[0].Target, "/");
    EXPECT_EQ(Done[0].ClientAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Done[0].Status, 200);
    EXPECT_TRUE(Done[0].Completed);
    EXPECT_GT(Done[0].DurationUs, 0);
}

// The token of a page shown before the session holds only for the browser it was given to, only
// as it was made, and only for the session time-out: otherwise the post changes nothing and makes
// no session.
TEST_F(IWServerTest, ThePageOfAVisitorWithoutASessionCarriesATokenBoundToTheirCookie) {
    Get();
    const TIWPost Page = Fields;
    const QByteArray Mine = Cookie;
    Cookie.clear();
    Get();
    const QByteArray Other = Cookie;
    QString Tampered = Page.value(QStringLiteral("__token"));
    Tampered[40] = Tampered[40] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const struct {
        const char* Name;
        QByteArray Cookie;
        QString Token;
        qint64 Later;
    } Cases[] = {
        {"another browser's cookie", Other, Page.value(QStringLiteral("__token")), 0},
        {"no cookie", QByteArray(), Page.value(QStringLiteral("__token")), 0},
        {"a changed token", Mine, Tampered, 0},
        {"a session's kind of token", Mine, QString(32, QLatin1Char('a')), 0},
        {"older than the session time-out", Mine, Page.value(QStringLiteral("__token")), 10 * 60 * 1000 + 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Clock += C.Later;
        TIWPost All = Page;
        All.insert(QStringLiteral("__token"), C.Token);
        All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
        THttpHeaderList Headers;
        if (!C.Cookie.isEmpty()) Headers.append({"Cookie", "iw_session=" + C.Cookie});
        const THttpAnswer R = Client->Post("/", Encode(All), Headers);
        EXPECT_EQ(R.Status, 410);
        EXPECT_TRUE(R.Body.contains("Nothing was changed.")) << R.Body.constData();
        EXPECT_FALSE(R.Has("Set-Cookie"));
        EXPECT_EQ(Controller.SessionCount(), 0);
        EXPECT_EQ(LastApp.load(), nullptr);
    }
}

TEST_F(IWServerTest, PostsNeedTheSessionAndItsToken) {
    Begin();
    auto R = Post({{QStringLiteral("__token"), QString(32, QLatin1Char('a'))},
                   {QStringLiteral("__event"), QStringLiteral("btSave:click")}});
    EXPECT_EQ(R.Status, 403);
    const QByteArray Session = Cookie;
    Cookie = QByteArray(32, 'f');
    R = Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")}});
    EXPECT_EQ(R.Status, 410);
    EXPECT_TRUE(R.Body.contains("Nothing was changed."));
    Cookie = Session;
    R = Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")},
              {QStringLiteral("edName"), QStringLiteral("x+y z&%")}});
    EXPECT_EQ(R.Status, 200);
    EXPECT_TRUE(R.Body.contains("value=\"x+y z&amp;%\""));
}

// Post, redirect, get: reloading the page after a command, or going back to it, sends nothing again.
TEST_F(IWServerTest, APostIsAnsweredWithARedirectToThePage) {
    Begin();
    auto* Form = Page();
    TIWPost All = Fields;
    All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
    const THttpAnswer R = Client->Post("/", Encode(All), WithCookie());
    EXPECT_EQ(R.Status, 303);
    EXPECT_EQ(R.Header("Location"), "/");
    EXPECT_EQ(R.Header("Cache-Control"), "no-store");
    EXPECT_EQ(Form->Log, QStringList{QStringLiteral("save:")});
    // The same form sent again (a double click) runs nothing, and the page is simply the current one.
    EXPECT_EQ(Client->Post("/", Encode(All), WithCookie()).Status, 303);
    EXPECT_EQ(Form->Log.size(), 1);
    const THttpAnswer Page = Get();
    EXPECT_EQ(Page.Status, 200);
    EXPECT_TRUE(Page.Body.contains("role=\"status\" aria-live=\"polite\""));
    EXPECT_FALSE(Page.Body.contains(TIWApplication::StaleNote().toUtf8()));
    EXPECT_TRUE(Page.Body.contains("<link rel=\"icon\" href=\"/files/iw/favicon.ico\">"));
}

TEST_F(IWServerTest, TheIconIsServed) {
    for (const char* Path : {"/favicon.ico", "/files/iw/favicon.ico"}) {
        const THttpAnswer R = Client->Get(Path);
        EXPECT_EQ(R.Status, 200) << Path;
        EXPECT_EQ(R.Header("Content-Type"), "image/x-icon") << Path;
        EXPECT_TRUE(R.Body.startsWith(QByteArray("\0\0\1\0", 4))) << Path; // an ICO file
    }
    EXPECT_EQ(Client->Post("/favicon.ico", "").Status, 405);
}

TEST_F(IWServerTest, APostThatIsNotUtf8IsRefusedAndChangesNothing) {
    Begin();
    ASSERT_NE(LastApp.load(), nullptr);
    auto* Form = Page();
    // Bytes that a lenient decoder would turn into the same replacement characters.
    for (const char* Field : {"edName=%FF%FE", "edName=%C0%C1", "ed%ED%A0%80Name=x"})
        for (const char* Path : {"/", "/async"}) {
            const QByteArray Body = Encode(Fields) + "&__event=btSave%3Aclick&" + Field;
            const THttpAnswer R = Client->Post(Path, Body, WithCookie());
            EXPECT_EQ(R.Status, 400) << Field << " " << Path;
            EXPECT_TRUE(R.Body.contains("not valid UTF-8")) << R.Body.constData();
        }
    EXPECT_TRUE(Form->Log.isEmpty());
    EXPECT_EQ(Form->edName->Text(), QString());
    // The page and its token are still good.
    EXPECT_EQ(Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")},
                    {QStringLiteral("edName"), QStringLiteral("Zoë")}})
                  .Status,
              200);
    EXPECT_EQ(Form->Log, QStringList{QStringLiteral("save:Zoë")});
}

TEST_F(IWServerTest, OversizedRequestsAreRefusedBeforeTheyAreRead) {
    Get();
    auto R = Post({{QStringLiteral("edName"), QString(8000, QLatin1Char('x'))}});
    EXPECT_EQ(R.Status, 413);
    EXPECT_TRUE(R.Body.contains("larger than this server accepts"));
    EXPECT_EQ(Post({}).Status, 200);

    R = Client->Get("/", {{"X-Big", QByteArray(5000, 'a')}});
    EXPECT_EQ(R.Status, 431);
    EXPECT_TRUE(R.Body.contains("headers are larger than this server accepts"));

    // A declared length over the limit is answered before any of the body is sent.
    const int Fd = ConnectLoopback(Port(), "127.0.0.1", 5000);
    ASSERT_TRUE(SendAll(Fd, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n\r\n"));
    char Buffer[64] = {};
    EXPECT_GT(::recv(Fd, Buffer, sizeof Buffer - 1, 0), 12);
    EXPECT_EQ(std::string(Buffer).substr(0, 12), "HTTP/1.1 413");
    ::close(Fd);

    bool Refused = false;
    for (const auto& E : Reported(5))
        Refused = Refused || (E.Method == "POST" && E.Status == 413);
    EXPECT_TRUE(Refused) << "refusals are reported like any answer";
}

TEST_F(IWServerTest, FloodsAreCutOffWithTheServersMemoryBounded) {
    const long Before = ResidentKiB();
    const qint64 Offered = 256ll << 20;
    // Without end: a chunked body (no answer can go out while it comes: the connection is
    // closed), and header lines.
    const struct {
        const char* Name;
        QByteArray Start;
        QByteArray Piece;
        std::string Answer;
    } Floods[] = {
        {"chunked body",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
         "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n", ""},
        {"header lines", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",
         QByteArray("X-Flood: 0123456789\r\n").repeated(3000), "HTTP/1.1 431"},
    };
    for (const auto& Flood : Floods) {
        const int Fd = ConnectLoopback(Port(), "127.0.0.1", 5000);
        ASSERT_TRUE(SendAll(Fd, Flood.Start));
        qint64 Sent = 0;
        while (Sent < Offered && SendAll(Fd, Flood.Piece))
            Sent += Flood.Piece.size();
        EXPECT_LT(Sent, Offered / 4) << Flood.Name << ": the server read on";
        char Buffer[64] = {};
        const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer - 1, 0);
        EXPECT_EQ(std::string(Buffer, static_cast<size_t>(std::max<ssize_t>(0, Got))).substr(0, 12),
                  Flood.Answer)
            << Flood.Name;
        ::close(Fd);
    }
    EXPECT_LT(ResidentKiB() - Before, 32 * 1024);
    EXPECT_EQ(Get().Status, 200);
}

TEST_F(IWServerTest, WaitingConnectionsHoldNoThreadAndEachAddressHasItsShare) {
    Restart([](TIWServerController& C) {
        C.SetHttpThreads(2);
        C.SetRequestTimeout(30);
        C.SetKeepAliveTimeout(30);
        C.SetMaxConnectionsPerAddress(40);
    });
    // 41 connections from one address, half of them in the middle of a request.
    std::vector<int> Waiting;
    for (int I = 0; I < 41; ++I) {
        const int Fd = ConnectLoopback(Port(), "127.0.0.1", 5000);
        ASSERT_GE(Fd, 0);
        if (I % 2 == 0) SendAll(Fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        Waiting.push_back(Fd);
    }
    // Another address is served at once, on the same two threads.
    THttpClient Other(Port(), "127.0.0.2", 5000);
    EXPECT_EQ(Other.Get("/files/iw/iw.css").Status, 200);
    EXPECT_EQ(Other.Get("/").Status, 200);
    // One over the address's share was closed at once; the others are still open.
    auto CountClosed = [&] {
        int N = 0;
        for (int Fd : Waiting)
            N += PeerClosed(Fd) ? 1 : 0;
        return N;
    };
    for (int I = 0; I < 100 && CountClosed() == 0; ++I)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(CountClosed(), 1);
    for (int Fd : Waiting)
        ::close(Fd);
}

TEST_F(IWServerTest, SilentStalledAndDrippingConnectionsAreCutOff) {
    Restart([](TIWServerController& C) { C.SetKeepAliveTimeout(1); }); // and a request's time of 1 s
    const struct {
        const char* Name;
        const char* Sent;
        bool Drip;
    } Cases[] = {
        {"silent", "", false},
        {"kept alive after an answer", "GET /files/iw/iw.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
        {"headers that never end", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", false},
        {"headers dripping in", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", true},
    };
    std::vector<std::thread> Clients;
    std::vector<char> Closed(std::size(Cases), 0);
    for (size_t I = 0; I < std::size(Cases); ++I)
        Clients.emplace_back([&, I] {
            const int Fd = ConnectLoopback(Port(), "127.0.0.1", 5000);
            SendAll(Fd, Cases[I].Sent);
            Closed[I] = ClosedWithin(Fd, 10s, Cases[I].Drip);
            ::close(Fd);
        });
    for (std::thread& T : Clients)
        T.join();
    for (size_t I = 0; I < std::size(Cases); ++I)
        EXPECT_TRUE(Closed[I]) << Cases[I].Name << ": the server should close the connection";
    EXPECT_EQ(Controller.SessionCount(), 0);
}

TEST_F(IWServerTest, ThePortOfARunningServerIsNotShared) {
    TIWServerController Second;
    Second.SetPort(Port());
    try {
        Second.Start();
        ADD_FAILURE() << "a second server started on the same port";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
                  QStringLiteral("Cannot listen on 127.0.0.1:%1: the port is already in use").arg(Port()));
    }
    EXPECT_FALSE(Second.Running());
    EXPECT_EQ(Get().Status, 200);
}

TEST_F(IWServerTest, IdleSessionsEnd) {
    Begin();
    const QByteArray Old = Cookie;
    Clock += 9 * 60 * 1000;
    EXPECT_EQ(Post({}).Status, 200); // still in time, and this counts as activity
    Clock += 10 * 60 * 1000 + 1;
    EXPECT_EQ(Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")}}).Status, 410);
    EXPECT_EQ(Controller.SessionCount(), 0);
    // The browser then gets the page anew, and its post a new session.
    EXPECT_EQ(Get().Status, 200);
    EXPECT_EQ(Controller.SessionCount(), 0);
    EXPECT_EQ(Post({}).Status, 200);
    EXPECT_NE(Cookie, Old);
    EXPECT_EQ(Controller.SessionCount(), 1);
}

TEST_F(IWServerTest, InternalFilesAreServedWithTheirTypeAndCaching) {
    auto R = Client->Get("/files/iw/iw.js");
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(R.Header("Cache-Control"), "public, max-age=86400");
    const QByteArray ETag = R.Header("ETag");
    ASSERT_FALSE(ETag.isEmpty());
    EXPECT_EQ(Client->Get("/files/iw/iw.js", {{"If-None-Match", ETag}}).Status, 304);
    EXPECT_EQ(Client->Get("/files/nothing.gif").Status, 404);
    EXPECT_EQ(Client->Get("/elsewhere").Status, 404);
    EXPECT_EQ(Controller.SessionCount(), 0); // files need no session

    EXPECT_THROW(Controller.InternalFiles()->Add(QStringLiteral("no/such"), QStringLiteral("/files/x.gif")),
                 Exception);
    EXPECT_THROW(Controller.InternalFiles()->Add(QStringLiteral("iw/iw.js"), QStringLiteral("/etc/passwd")),
                 Exception);
}

TEST_F(IWServerTest, ARenewedSessionIdReplacesTheOldOne) {
    Begin();
    const QByteArray Old = Cookie;
    Begin(); // a second session whose application we can reach
    TIWApplication* App = LastApp;
    ASSERT_NE(App, nullptr);
    const QByteArray Before = Cookie;
    // The form asks for it from a handler, as a login would.
    TIWPost Extra{{QStringLiteral("__event"), QStringLiteral("btSave:click")}};
    static_cast<TTestForm*>(App->Forms().value(0))->btSave->SetOnClick([App](QObject*) {
        App->RenewSessionId();
    });
    auto R = Post(Extra);
    EXPECT_EQ(R.Status, 200);
    EXPECT_NE(Cookie, Before);
    EXPECT_NE(Fields.value(QStringLiteral("__token")), QString());
    const QByteArray After = Cookie;
    Cookie = Before;
    EXPECT_EQ(Post({}).Status, 410);
    Cookie = After;
    EXPECT_EQ(Post({}).Status, 200);
    Cookie = Old;
    EXPECT_EQ(Get().Status, 200);
}

// Sessions in which nobody logged in give way; those of logged-in users never do.
TEST_F(IWServerTest, TheNumberOfSessionsIsLimitedAndOnlyAnonymousOnesGiveWay) {
    Restart([](TIWServerController& C) {
        C.SetMaxSessions(2);
        C.SetMaxAnonymousSessionsPerAddress(0);
    });
    const QByteArray First = LogIn();
    EXPECT_EQ(Begin().Status, 200);
    const QByteArray Anonymous = Cookie;
    const TIWPost AnonymousPage = Fields;
    EXPECT_EQ(Begin().Status, 200); // the session without a login made room
    EXPECT_EQ(Controller.SessionCount(), 2);
    Cookie = Anonymous;
    Fields = AnonymousPage;
    EXPECT_EQ(Post({}).Status, 410);
    Cookie = First;
    EXPECT_EQ(Get().Status, 200);
    EXPECT_EQ(Post({}).Status, 200);

    LogIn();
    Cookie.clear();
    EXPECT_EQ(Get().Status, 200);    // the page still comes: it needs no place
    EXPECT_EQ(Post({}).Status, 503); // every place is a logged-in user's
    EXPECT_EQ(Controller.SessionCount(), 2);
}

// A visitor who waits on the page before posting it holds no session meanwhile, so no flood can
// push it out; floods of sessions keep to each address's share.
TEST_F(IWServerTest, ASessionFloodLocksOutNobody) {
    Restart([](TIWServerController& C) {
        C.SetMaxSessions(20);
        C.SetMaxAnonymousSessionsPerAddress(4);
    });
    const QByteArray User = LogIn();
    THttpClient Other(Port(), "127.0.0.2");
    const auto R = Other.Get("/");
    ASSERT_EQ(R.Status, 200);
    const QByteArray C = R.Header("Set-Cookie");
    const QByteArray OtherCookie = C.left(C.indexOf(';'));
    // Parallel floods from three addresses: pages only, and pages posted back (a session each).
    std::vector<std::thread> Flooders;
    std::atomic<int> Refused{0};
    for (int T = 0; T < 6; ++T)
        Flooders.emplace_back([this, T, &Refused] {
            const std::string From = "127.0.0." + std::to_string(10 + T % 3);
            THttpClient F(Port(), From.c_str());
            for (int I = 0; I < 40; ++I) {
                const THttpAnswer Page = F.Get("/");
                if (Page.Status != 200) ++Refused;
                if (T % 2 == 0) continue;
                const QByteArray SetCookie = Page.Header("Set-Cookie");
                if (F.Post("/", Encode(PageFields(QString::fromUtf8(Page.Body))),
                           {{"Cookie", SetCookie.left(SetCookie.indexOf(';'))}})
                        .Status != 303)
                    ++Refused;
            }
        });
    for (auto& F : Flooders)
        F.join();
    EXPECT_EQ(Refused, 0);
    EXPECT_LE(Controller.SessionCount(), 1 + 3 * 4);

    Clock += 60 * 1000; // the visitor took a minute
    Cookie = User;
    EXPECT_EQ(Post({}).Status, 200);
    const TIWPost Page = PageFields(QString::fromUtf8(R.Body));
    EXPECT_EQ(Other.Post("/", Encode(Page), {{"Cookie", OtherCookie}}).Status, 303);
}

TEST_F(IWServerTest, ASessionEndsAfterItsLifetimeHoweverBusy) {
    Restart([](TIWServerController& C) { C.SetSessionLifetime(60); });
    Begin();
    for (int I = 0; I < 6; ++I) {
        Clock += 9 * 60 * 1000; // within the idle time-out each time
        EXPECT_EQ(Post({}).Status, 200) << I;
    }
    Clock += 7 * 60 * 1000;
    EXPECT_EQ(Post({}).Status, 410);
}

// A check before a request that puts up another page (a right withdrawn) refuses the post's event;
// the post is still answered with a redirect, to the page now current.
TEST_F(IWServerTest, APostThatTheCheckRefusesLeadsToTheCurrentPage) {
    std::atomic<bool> Close{false};
    Restart([&](TIWServerController& C) {
        C.SetOnBeforeRequest([&](TIWApplication* App) {
            if (!Close.exchange(false)) return;
            auto* Other = new TTestForm;
            Other->SetTitle(QStringLiteral("Other form"));
            Other->Show();
            App->ShowMessage(QStringLiteral("Closed."));
        });
    });
    Begin();
    auto* Form = Page();
    TIWPost All = Fields;
    All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
    Close = true;
    const THttpAnswer R = Client->Post("/", Encode(All), WithCookie());
    EXPECT_EQ(R.Status, 303);
    EXPECT_EQ(R.Header("Location"), "/");
    EXPECT_TRUE(Form->Log.isEmpty());
    const THttpAnswer Page = Get();
    EXPECT_TRUE(Page.Body.contains("<title>Other form</title>"));
    EXPECT_TRUE(Page.Body.contains("Closed."));
}

// A check before each request can refuse it; an internal error shows its number, never its text.
TEST_F(IWServerTest, AnInternalErrorShowsAnIncidentNumberAndLogsTheText) {
    std::atomic<int> Checks{0};
    std::atomic<bool> Fail{false};
    QString Number, Text;
    std::mutex Guard;
    Restart([&](TIWServerController& C) {
        C.SetOnBeforeRequest([&](TIWApplication* App) {
            EXPECT_EQ(TIWApplication::Current(), App);
            ++Checks;
            if (Fail) throw EDatabaseError(QStringLiteral("unable to open database file /srv/db"));
        });
        C.SetOnIncident([&](const QString& N, const QString& T) {
            const std::lock_guard Lock(Guard);
            Number = N;
            Text = T;
        });
    });
    Get();
    EXPECT_EQ(Checks, 0); // the page of a visitor without a session has no session to check
    EXPECT_EQ(Post({}).Status, 200);
    EXPECT_EQ(Checks, 2); // the post and the page it leads to
    Fail = true;
    const auto R = Post({});
    EXPECT_EQ(R.Status, 500);
    const std::lock_guard Lock(Guard);
    EXPECT_EQ(Text, QStringLiteral("unable to open database file /srv/db"));
    EXPECT_FALSE(R.Body.contains("/srv/db"));
    ASSERT_FALSE(Number.isEmpty());
    EXPECT_TRUE(R.Body.contains(("Incident number: " + Number).toUtf8())) << R.Body.constData();
}

// A request that waits (aside, as a login's hashing does) holds up no other session on its
// thread; a second request of the same session waits for the first.
TEST_F(IWServerTest, AWaitingRequestHoldsUpOnlyItsOwnSession) {
    Restart([](TIWServerController& C) { C.SetSessionThreads(1); });
    Begin();
    TIWApplication* Waiting = LastApp;
    const QByteArray WaitingCookie = Cookie;
    const TIWPost WaitingFields = Fields;
    TEvent FirstWaiting, OtherDone;
    std::atomic<bool> TimedOut{false};
    std::atomic<int> Inside{0}, MostInside{0}, Runs{0};
    static_cast<TTestForm*>(Waiting->Forms().value(0))->btSave->SetOnClick([&](QObject*) {
        ++Runs;
        MostInside = std::max(MostInside.load(), ++Inside);
        TIWServerController::RunAside([&] {
            FirstWaiting.Set();
            TimedOut = !OtherDone.WaitFor(5s);
        });
        --Inside;
    });
    auto Press = [this, WaitingCookie, WaitingFields] {
        TIWPost All = WaitingFields;
        All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
        THttpClient C(Port());
        return C.Post("/", Encode(All), {{"Cookie", "iw_session=" + WaitingCookie}}).Status;
    };
    std::atomic<int> First{0}, Second{0};
    std::thread A([&] { First = Press(); });
    EXPECT_TRUE(FirstWaiting.WaitFor(10s)); // the first is waiting now
    std::thread B([&] { Second = Press(); });

    EXPECT_EQ(Begin().Status, 200); // another session, on the same thread, while the first waits
    EXPECT_EQ(Post({}).Status, 200);
    OtherDone.Set();
    A.join();
    B.join();
    EXPECT_FALSE(TimedOut);
    EXPECT_EQ(First, 303);
    EXPECT_EQ(Second, 303); // it ran after the first, not inside it, and found the page spent
    EXPECT_EQ(MostInside, 1);
    EXPECT_EQ(Runs, 1);
}

namespace {

// Open descriptors of this process on File: one per SQLite connection to it.
int OpenHandlesOn(const QString& File) {
    const std::string Target = QFileInfo(File).canonicalFilePath().toStdString();
    int N = 0;
    std::error_code Error;
    for (const auto& Fd : std::filesystem::directory_iterator("/proc/self/fd", Error))
        N += std::filesystem::read_symlink(Fd.path(), Error) == Target ? 1 : 0;
    return N;
}

// Sessions whose save button writes a row through a connection component of their own, as an
// application's data module would, all on one session thread.
class IWServerDatabaseTest : public IWServerTest {
protected:
    void SetUp() override {
        IWServerTest::SetUp();
        File = Dir.filePath(QStringLiteral("web.db"));
        Holder.SetDatabaseURL(QStringLiteral("sqlite:") + File);
        Holder.ExecSql(QStringLiteral("CREATE TABLE t (a INTEGER)"));
        Restart([this](TIWServerController& C) {
            C.SetSessionThreads(1);
            C.SetDatabaseIdleTimeout(1);
            C.SetOnNewSession([this](TIWApplication* App) {
                if (!App->Anonymous()) LastApp = App;
                (new TSqlConnection(App))->SetDatabaseURL(QStringLiteral("sqlite:") + File);
            });
        });
    }
    // A new session, its page shown.
    void NewSession() {
        ASSERT_EQ(Begin().Status, 200);
        TIWApplication* App = LastApp;
        auto* Connection = App->findChild<TSqlConnection*>();
        static_cast<TTestForm*>(App->Forms().value(0))->btSave->SetOnClick([this, App, Connection](QObject*) {
            Writing.Set();
            Connection->ExecSql(QStringLiteral("INSERT INTO t VALUES (1)"));
            App->SetLoggedIn(true);
        });
    }
    THttpAnswer Save() { return Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")}}); }
    qint64 Rows() {
        QSqlQuery Q(Holder.Database());
        return Q.exec(QStringLiteral("SELECT COUNT(*) FROM t")) && Q.next() ? Q.value(0).toLongLong() : -1;
    }

    QTemporaryDir Dir;
    QString File;
    TSqlConnection Holder; // this thread's own connection, which takes the locks
    TEvent Writing;        // a save began its write
};

// A request that waits for a lock another connection holds lets the other sessions of its thread
// be served; it completes once the lock is gone.
TEST_F(IWServerDatabaseTest, ARequestWaitingOnALockedDatabaseHoldsUpNoOtherSession) {
    NewSession();
    const QByteArray WaitingCookie = Cookie;
    const TIWPost WaitingFields = Fields;
    Holder.ExecSql(QStringLiteral("BEGIN EXCLUSIVE"));
    std::atomic<int> Waited{0};
    std::thread Waiting([&] {
        TIWPost All = WaitingFields;
        All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
        THttpClient C(Port(), "127.0.0.1", 30000);
        Waited = C.Post("/", Encode(All), {{"Cookie", "iw_session=" + WaitingCookie}}).Status;
    });
    // The save is at its write, which cannot finish while the lock is held: from here on it waits.
    ASSERT_TRUE(Writing.WaitFor(10s));
    EXPECT_EQ(Begin().Status, 200);
    EXPECT_EQ(Post({}).Status, 200);
    EXPECT_EQ(Waited, 0); // still waiting, while the other session was served
    Holder.ExecSql(QStringLiteral("COMMIT"));
    Waiting.join();
    EXPECT_EQ(Waited, 303); // done: answered with the redirect to the page
    EXPECT_EQ(Rows(), 1);
}

// Many logged-in sessions on one thread write through a connection of their own each, yet the thread holds
// one physical connection, closed once idle.
TEST_F(IWServerDatabaseTest, SessionsOfAThreadShareFewConnectionsAndIdleOnesClose) {
    const int Before = OpenHandlesOn(File); // the holder's
    for (int I = 0; I < 20; ++I) {
        NewSession();
        EXPECT_EQ(Save().Status, 200);
    }
    EXPECT_EQ(Controller.SessionCount(), 20);
    EXPECT_EQ(Rows(), 20);
    EXPECT_EQ(OpenHandlesOn(File) - Before, 1);
    for (int I = 0; I < 300 && OpenHandlesOn(File) > Before; ++I)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(OpenHandlesOn(File), Before);
    EXPECT_EQ(Save().Status, 200); // opened again when needed
    EXPECT_EQ(Rows(), 21);
}

} // namespace

namespace {

QByteArray Gunzip(const QByteArray& Data) {
    z_stream Z{};
    if (inflateInit2(&Z, 15 + 16) != Z_OK) return {};
    QByteArray Out;
    char Buffer[16384];
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.constData()));
    Z.avail_in = static_cast<uInt>(Data.size());
    int Result = Z_OK;
    while (Result == Z_OK) {
        Z.next_out = reinterpret_cast<Bytef*>(Buffer);
        Z.avail_out = sizeof Buffer;
        Result = inflate(&Z, Z_NO_FLUSH);
        Out.append(Buffer, static_cast<qsizetype>(sizeof Buffer - Z.avail_out));
    }
    inflateEnd(&Z);
    return Result == Z_STREAM_END ? Out : QByteArray();
}

// A page goes gzip-compressed to a client that accepts gzip and as it is to one that does not; an
// internal file, cached under its ETag, goes as it is.
TEST_F(IWServerTest, PagesAreCompressedForClientsThatAcceptIt) {
    Get(); // the page of a visitor without a session: the same size every time
    const THttpHeaderList Session = WithCookie();
    auto GetWith = [&](const char* Target, const char* Accept) {
        THttpHeaderList Headers = Session;
        Headers.emplaceBack(QByteArray("Accept-Encoding"), QByteArray(Accept));
        return Client->Get(Target, Headers);
    };
    const THttpAnswer Plain = GetWith("/", "identity");
    ASSERT_GT(Plain.Body.size(), 1024);
    for (const char* Accept : {"gzip, deflate, br", "br;q=1.0, GZIP;q=0.5"}) {
        SCOPED_TRACE(Accept);
        const THttpAnswer R = GetWith("/", Accept);
        EXPECT_EQ(R.Status, 200);
        EXPECT_EQ(R.Header("Content-Encoding"), "gzip");
        EXPECT_EQ(R.Header("Vary"), "Accept-Encoding");
        EXPECT_LT(R.Body.size(), Plain.Body.size() / 2);
        EXPECT_EQ(Gunzip(R.Body).size(), Plain.Body.size());
        EXPECT_TRUE(Gunzip(R.Body).contains("<title>Test form</title>"));
    }
    for (const char* Accept : {"gzip;q=0", "identity", "br", ""}) {
        SCOPED_TRACE(Accept);
        const THttpAnswer R = GetWith("/", Accept);
        EXPECT_FALSE(R.Has("Content-Encoding"));
        EXPECT_EQ(R.Header("Vary"), "Accept-Encoding");
        EXPECT_EQ(R.Body.size(), Plain.Body.size());
    }
    const THttpAnswer Script = GetWith("/files/iw/iw.js", "gzip");
    EXPECT_EQ(Script.Status, 200);
    EXPECT_FALSE(Script.Has("Content-Encoding"));
}

// The deadlines are the client's: a request received whole waits for its answer however long the
// server takes to make it, past the request's time and the idle time alike, whether the page is
// made on the session thread or waits aside.
TEST_F(IWServerTest, ARequestReceivedWholeIsAnsweredHoweverLongItsPageTakes) {
    Restart([](TIWServerController& C) { C.SetKeepAliveTimeout(1); }); // and a request's time of 1 s
    for (const bool Aside : {false, true}) {
        SCOPED_TRACE(Aside ? "waiting aside" : "on the session thread");
        ASSERT_EQ(Begin().Status, 200);
        Page()->btSave->SetOnClick([Aside](QObject*) {
            if (Aside)
                TIWServerController::RunAside([] { std::this_thread::sleep_for(2500ms); });
            else
                std::this_thread::sleep_for(2500ms);
        });
        TIWPost All = Fields;
        All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
        THttpClient Fresh(Port()); // a new connection: the client would try a kept-alive one again
        const THttpAnswer R = Fresh.Post("/", Encode(All), WithCookie());
        EXPECT_EQ(R.Status, 303) << R.Error.constData();
    }
}

// A front thread held up (here by the request log) makes no connection it serves look silent: a
// kept-alive connection whose next request came in time, while the thread was held up, is
// answered, not closed unread.
TEST_F(IWServerTest, AFrontThreadHeldUpClosesNoConnectionWhoseRequestCameInTime) {
    std::atomic<bool> HoldUp{false};
    TEvent HeldUp;
    Restart([&HoldUp, &HeldUp](TIWServerController& C) {
        C.SetHttpThreads(1);
        C.SetKeepAliveTimeout(1);
        C.SetOnRequestDone([&HoldUp, &HeldUp](const TIWHttpExchange& E) {
            if (E.Target == "/files/iw/iw.js" && HoldUp.exchange(false)) {
                HeldUp.Set();
                std::this_thread::sleep_for(2500ms); // a slow request log
            }
        });
    });
    // A file small enough that one read takes its whole answer, so the next read starts with the
    // next answer.
    const QByteArray Request = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int Fd = ConnectLoopback(Port(), "127.0.0.1", 5000);
    ASSERT_GE(Fd, 0);
    // One whole answer, its body included, so that the next read starts at the next answer.
    auto Complete = [](const QByteArray& Got) {
        const qsizetype Head = Got.indexOf("\r\n\r\n");
        if (Head < 0) return false;
        const qsizetype At = Got.toLower().indexOf("content-length:");
        const qsizetype Length =
            At < 0 || At > Head ? 0
                                : Got.mid(At + 15, Got.indexOf('\r', At) - At - 15).trimmed().toLongLong();
        return Got.size() >= Head + 4 + Length;
    };
    auto Answered = [Fd, Complete] {
        QByteArray Got;
        const auto End = std::chrono::steady_clock::now() + 5s;
        while (!Complete(Got) && std::chrono::steady_clock::now() < End) {
            pollfd P{Fd, POLLIN, 0};
            if (::poll(&P, 1, 50) <= 0) continue;
            char Buffer[4096];
            const ssize_t N = ::recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT);
            if (N <= 0) break;
            Got.append(Buffer, N);
        }
        return Got.startsWith("HTTP/1.1 200");
    };
    ASSERT_TRUE(SendAll(Fd, Request));
    ASSERT_TRUE(Answered());
    // Another client's request holds the front's one thread up for longer than the idle time;
    // meanwhile, well within the idle time, the kept-alive connection sends its next request
    // (a raw socket: the test's client would quietly try again on a new connection).
    HoldUp = true;
    THttpClient Other(Port(), "127.0.0.2", 5000);
    EXPECT_EQ(Other.Get("/files/iw/iw.js").Status, 200);
    ASSERT_TRUE(HeldUp.WaitFor(10s));
    ASSERT_TRUE(SendAll(Fd, Request));
    EXPECT_TRUE(Answered()) << "the kept-alive connection was closed without an answer";
    ::close(Fd);
}

} // namespace

// However the requests of many clients interleave (new sessions, evictions of those over an
// address's share, their creation and destruction queued on the session threads), every
// application goes with its session: none is left once the sessions have expired.
TEST_F(IWServerTest, NoApplicationOutlivesItsSession) {
    Restart([](TIWServerController& C) {
        C.SetSessionThreads(2);
        C.SetMaxSessions(8);
        C.SetMaxAnonymousSessionsPerAddress(2);
    });
    std::vector<std::thread> Clients;
    std::atomic<int> Failed{0};
    for (int T = 0; T < 8; ++T)
        Clients.emplace_back([this, T, &Failed] {
            const std::string From = "127.0.0." + std::to_string(20 + T % 3);
            THttpClient C(Port(), From.c_str());
            for (int I = 0; I < 60; ++I) {
                // A visitor without a cookie; every other one posts the page it got back.
                const THttpAnswer Page = C.Get("/");
                if (Page.Status != 200) ++Failed;
                if (I % 2 == 0) continue;
                const QByteArray SetCookie = Page.Header("Set-Cookie");
                const QByteArray Visitor = SetCookie.left(SetCookie.indexOf(';'));
                const int Status =
                    C.Post("/", Encode(PageFields(QString::fromUtf8(Page.Body))), {{"Cookie", Visitor}})
                        .Status;
                if (Status != 303 && Status != 410) ++Failed;
            }
        });
    for (auto& C : Clients)
        C.join();
    EXPECT_EQ(Failed, 0);
    EXPECT_LE(Controller.SessionCount(), 8);
    // Every session expires; the next request sweeps them away.
    Clock += 11 * 60 * 1000;
    EXPECT_EQ(Client->Get("/files/iw/iw.css").Status, 200);
    EXPECT_EQ(Client->Get("/").Status, 200);
    Controller.Stop(); // lets what is queued on the session threads run out
    EXPECT_EQ(Controller.SessionCount(), 0);
    EXPECT_EQ(TIWApplication::LiveCount(), 0);
}

// Waits end in the order they finish: a request that waits 100 ms is answered in time while a
// later request of another session on the same thread waits 2 s (nested event loops would answer
// the first only after the second).
TEST_F(IWServerTest, AShortWaitIsAnsweredWhileALaterLongOneGoesOn) {
    Restart([](TIWServerController& C) { C.SetSessionThreads(1); });
    TEvent ShortWaiting, LongStarted, ShortAnswered;
    std::atomic<bool> LongTimedOut{false};
    std::chrono::steady_clock::time_point ShortStart;
    struct TVisitor {
        QByteArray Cookie;
        TIWPost Fields;
    };
    auto Visitor = [&](std::function<void()> Wait) {
        EXPECT_EQ(Begin().Status, 200);
        Page()->btSave->SetOnClick([Wait](QObject*) { TIWServerController::RunAside(Wait); });
        return TVisitor{Cookie, Fields};
    };
    const TVisitor Short = Visitor([&] {
        ShortWaiting.Set();
        LongStarted.WaitFor(10s);
        ShortStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(100ms);
    });
    const TVisitor Long = Visitor([&] {
        LongStarted.Set();
        LongTimedOut = !ShortAnswered.WaitFor(2s);
    });
    auto Press = [this](const TVisitor& V) {
        TIWPost All = V.Fields;
        All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
        THttpClient C(Port());
        return C.Post("/", Encode(All), {{"Cookie", "iw_session=" + V.Cookie}}).Status;
    };
    std::atomic<int> ShortStatus{0}, LongStatus{0};
    std::chrono::milliseconds ShortTook{0};
    std::thread A([&] {
        ShortStatus = Press(Short);
        ShortTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          ShortStart);
        ShortAnswered.Set();
    });
    std::thread B([&] {
        // The short request waits first (for the long one's start, then its 100 ms).
        ShortWaiting.WaitFor(10s);
        LongStatus = Press(Long);
    });
    A.join();
    B.join();
    EXPECT_EQ(ShortStatus, 303);
    EXPECT_EQ(LongStatus, 303);
    EXPECT_FALSE(LongTimedOut) << "the short wait was answered only after the long one";
    EXPECT_LT(ShortTook.count(), 300);
}

// The page of visitors without a session is rendered once for many visitors (each gets a token of
// their own), again once it is older than its lifetime, and leaves no application behind.
TEST_F(IWServerTest, ThePageOfVisitorsWithoutASessionIsMadeOnceAndLeavesNothingBehind) {
    std::atomic<int> Rendered{0};
    Restart([&Rendered](TIWServerController& C) {
        C.SetSessionThreads(2);
        C.SetOnNewSession([&Rendered](TIWApplication* A) { Rendered += A->Anonymous() ? 1 : 0; });
    });
    auto Flood = [this] {
        std::vector<std::thread> Clients;
        std::mutex Lock;
        QSet<QString> Tokens;
        for (int T = 0; T < 4; ++T)
            Clients.emplace_back([&, T] {
                const std::string From = "127.0.0." + std::to_string(30 + T);
                THttpClient C(Port(), From.c_str());
                for (int I = 0; I < 50; ++I) {
                    const THttpAnswer R = C.Get("/");
                    EXPECT_EQ(R.Status, 200);
                    const std::lock_guard Guard(Lock);
                    Tokens.insert(PageFields(QString::fromUtf8(R.Body)).value(QStringLiteral("__token")));
                }
            });
        for (auto& C : Clients)
            C.join();
        return Tokens.size();
    };
    EXPECT_EQ(Flood(), 200); // a token of their own for every visitor (none sent a cookie back)
    EXPECT_EQ(Rendered, 1);
    Clock += 1001;
    Flood();
    EXPECT_EQ(Rendered, 2);
    EXPECT_EQ(Controller.SessionCount(), 0);
    EXPECT_EQ(TIWApplication::LiveCount(), 0);

    // Kept for no time: made for every visitor (visitors at once share one rendering).
    Restart([](TIWServerController& C) { C.SetAnonymousPageLifetime(0); });
    Flood();
    EXPECT_EQ(TIWApplication::LiveCount(), 0);
    Rendered = 0;
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Client->Get("/").Status, 200);
    EXPECT_EQ(Rendered, 3);
}

// An async event of the page shown before the session begins the session too: the answer updates
// the page and hands it the session's token, which the next post carries.
TEST_F(IWServerTest, AnAsyncEventOfThePageWithoutASessionBeginsTheSession) {
    Get();
    TIWPost All = Fields;
    All.insert(QStringLiteral("__event"), QStringLiteral("edTyped:asynckeyup"));
    All.insert(QStringLiteral("edTyped"), QStringLiteral("abc"));
    const THttpAnswer R = Client->Post("/async", Encode(All), WithCookie());
    ASSERT_EQ(R.Status, 200) << R.Body.constData();
    const QJsonObject Answer = QJsonDocument::fromJson(R.Body).object();
    EXPECT_TRUE(R.Body.contains("ABC")) << R.Body.constData();
    const QString Token = Answer.value(QStringLiteral("token")).toString();
    EXPECT_EQ(Token.size(), 32);
    EXPECT_NE(Token, Fields.value(QStringLiteral("__token")));
    Keep(R);
    EXPECT_EQ(Controller.SessionCount(), 1);
    Fields.insert(QStringLiteral("__token"), Token);
    Fields.insert(QStringLiteral("__seq"), Answer.value(QStringLiteral("seq")).toString());
    EXPECT_EQ(Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")},
                    {QStringLiteral("edName"), QStringLiteral("x")}})
                  .Status,
              200);
    EXPECT_EQ(Page()->Log, QStringList{QStringLiteral("save:x")});
}

// A request that waits inside a catch block keeps its own exception while another request of the
// thread handles one of its own and waits too.
TEST_F(IWServerTest, ARequestThatWaitsWhileHandlingAnExceptionKeepsItsOwn) {
    Restart([](TIWServerController& C) { C.SetSessionThreads(1); });
    TEvent SecondWaiting, FirstAnswered;
    QString Rethrown;
    Begin();
    const QByteArray FirstCookie = Cookie;
    const TIWPost FirstFields = Fields;
    Page()->btSave->SetOnClick([&](QObject*) {
        try {
            throw Exception(QStringLiteral("first"));
        } catch (...) {
            TIWServerController::RunAside([&] { SecondWaiting.WaitFor(10s); });
            try {
                throw;
            } catch (const Exception& E) {
                Rethrown = E.Message();
            }
        }
    });
    Begin();
    const QByteArray SecondCookie = Cookie;
    const TIWPost SecondFields = Fields;
    Page()->btSave->SetOnClick([&](QObject*) {
        try {
            throw Exception(QStringLiteral("second"));
        } catch (...) {
            TIWServerController::RunAside([&] {
                SecondWaiting.Set();
                FirstAnswered.WaitFor(10s);
            });
        }
    });
    auto Press = [this](const QByteArray& C, TIWPost All) {
        All.insert(QStringLiteral("__event"), QStringLiteral("btSave:click"));
        THttpClient Client2(Port());
        return Client2.Post("/", Encode(All), {{"Cookie", "iw_session=" + C}}).Status;
    };
    std::atomic<int> First{0}, Second{0};
    std::thread A([&] {
        First = Press(FirstCookie, FirstFields);
        FirstAnswered.Set();
    });
    std::thread B([&] { Second = Press(SecondCookie, SecondFields); });
    A.join();
    B.join();
    EXPECT_EQ(First, 303);
    EXPECT_EQ(Second, 303);
    EXPECT_EQ(Rethrown, QStringLiteral("first"));
}
