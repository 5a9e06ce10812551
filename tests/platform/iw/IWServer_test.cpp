#include "IWTestForms.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace {

// A real server on a free port of 127.0.0.1 with TTestForm as the main form, a clock the tests
// move, and a client that keeps the session cookie by hand.
class IWServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Controller.SetPort(0);
        Controller.SetRequestTimeout(1);
        Controller.SetMaxRequestSize(4096);
        Controller.SetSessionTimeout(10);
        Controller.SetMainForm<TTestForm>();
        Controller.SetClock([this] { return Clock.load(); });
        Controller.Start();
        Client = std::make_unique<httplib::Client>("127.0.0.1", Controller.BoundPort());
    }
    void TearDown() override { Controller.Stop(); }

    httplib::Headers WithCookie() const {
        if (Cookie.empty()) return {};
        return {{"Cookie", "iw_session=" + Cookie}};
    }
    // Remembers the session cookie a response sets.
    void Keep(const httplib::Result& R) {
        if (R && R->has_header("Set-Cookie")) {
            const std::string C = R->get_header_value("Set-Cookie");
            Cookie = C.substr(C.find('=') + 1, C.find(';') - C.find('=') - 1);
        }
    }
    httplib::Result Get() {
        auto R = Client->Get("/", WithCookie());
        Keep(R);
        if (R && R->status == 200) Fields = PageFields(QString::fromStdString(R->body));
        return R;
    }
    static std::string Encode(const TIWPost& Post) {
        httplib::Params P;
        for (auto It = Post.constBegin(); It != Post.constEnd(); ++It)
            P.emplace(It.key().toStdString(), It.value().toStdString());
        return httplib::detail::params_to_query_str(P);
    }
    httplib::Result Post(TIWPost Extra, const char* Path = "/") {
        TIWPost All = Fields;
        for (auto It = Extra.constBegin(); It != Extra.constEnd(); ++It)
            All.insert(It.key(), It.value());
        auto R = Client->Post(Path, WithCookie(), Encode(All), "application/x-www-form-urlencoded");
        Keep(R);
        if (R && R->status == 200 && std::string(Path) == "/")
            Fields = PageFields(QString::fromStdString(R->body));
        return R;
    }

    std::atomic<qint64> Clock{1000000};
    TIWServerController Controller;
    std::unique_ptr<httplib::Client> Client;
    std::string Cookie;
    TIWPost Fields;
};

} // namespace

TEST_F(IWServerTest, APageComesWithASafeSessionCookieAndHeaders) {
    auto R = Get();
    ASSERT_TRUE(R);
    EXPECT_EQ(R->status, 200);
    const std::string SetCookie = R->get_header_value("Set-Cookie");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^iw_session=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict$"))
            .match(QString::fromStdString(SetCookie))
            .hasMatch())
        << SetCookie;
    const std::string Csp = R->get_header_value("Content-Security-Policy");
    EXPECT_NE(Csp.find("script-src 'self';"), std::string::npos) << Csp;
    EXPECT_NE(Csp.find("default-src 'none'"), std::string::npos) << Csp;
    EXPECT_EQ(R->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(R->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(Fields.value(QStringLiteral("__token")).size(), 32);

    // The same browser keeps its session; another browser gets its own.
    const std::string First = Cookie;
    R = Get();
    EXPECT_FALSE(R->has_header("Set-Cookie"));
    EXPECT_EQ(Controller.SessionCount(), 1);
    Cookie.clear();
    Get();
    EXPECT_NE(Cookie, First);
    EXPECT_EQ(Controller.SessionCount(), 2);
}

TEST_F(IWServerTest, PostsNeedTheSessionAndItsToken) {
    Get();
    auto R = Post({{QStringLiteral("__token"), QString(32, QLatin1Char('a'))},
                   {QStringLiteral("__event"), QStringLiteral("btSave:click")}});
    EXPECT_EQ(R->status, 403);
    const std::string Session = Cookie;
    Cookie = std::string(32, 'f');
    R = Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")}});
    EXPECT_EQ(R->status, 410);
    EXPECT_NE(R->body.find("Nothing was changed."), std::string::npos);
    Cookie = Session;
    R = Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")},
              {QStringLiteral("edName"), QStringLiteral("x+y z&%")}});
    EXPECT_EQ(R->status, 200);
    EXPECT_NE(R->body.find("value=\"x+y z&amp;%\""), std::string::npos);
}

TEST_F(IWServerTest, OversizedRequestsAreRefused) {
    Get();
    auto R = Post({{QStringLiteral("edName"), QString(8000, QLatin1Char('x'))}});
    ASSERT_TRUE(R);
    EXPECT_EQ(R->status, 413);
    EXPECT_EQ(Post({}).error(), httplib::Error::Success);
}

TEST_F(IWServerTest, IdleSessionsEnd) {
    Get();
    const std::string Old = Cookie;
    Clock += 9 * 60 * 1000;
    EXPECT_EQ(Post({})->status, 200); // still in time, and this counts as activity
    Clock += 10 * 60 * 1000 + 1;
    EXPECT_EQ(Post({{QStringLiteral("__event"), QStringLiteral("btSave:click")}})->status, 410);
    EXPECT_EQ(Controller.SessionCount(), 0);
    Get();
    EXPECT_NE(Cookie, Old);
    EXPECT_EQ(Controller.SessionCount(), 1);
}

TEST_F(IWServerTest, InternalFilesAreServedWithTheirTypeAndCaching) {
    auto R = Client->Get("/files/iw/iw.js");
    ASSERT_TRUE(R);
    EXPECT_EQ(R->status, 200);
    EXPECT_EQ(R->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(R->get_header_value("Cache-Control"), "public, max-age=86400");
    const std::string ETag = R->get_header_value("ETag");
    ASSERT_FALSE(ETag.empty());
    EXPECT_EQ(Client->Get("/files/iw/iw.js", {{"If-None-Match", ETag}})->status, 304);
    EXPECT_EQ(Client->Get("/files/nothing.gif")->status, 404);
    EXPECT_EQ(Client->Get("/elsewhere")->status, 404);
    EXPECT_EQ(Controller.SessionCount(), 0); // files need no session

    EXPECT_THROW(Controller.InternalFiles()->Add(QStringLiteral("no/such"), QStringLiteral("/files/x.gif")),
                 Exception);
    EXPECT_THROW(Controller.InternalFiles()->Add(QStringLiteral("iw/iw.js"), QStringLiteral("/etc/passwd")),
                 Exception);
}

TEST_F(IWServerTest, AStalledRequestIsCutOff) {
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(Socket, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Controller.BoundPort()));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    const char Partial[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"; // the headers never end
    ASSERT_GT(::send(Socket, Partial, sizeof Partial - 1, 0), 0);
    timeval Limit{10, 0};
    ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    char Buffer[256];
    ssize_t Got;
    while ((Got = ::recv(Socket, Buffer, sizeof Buffer, 0)) > 0) {
    }
    EXPECT_EQ(Got, 0) << "the server should close the connection, not leave it waiting";
    ::close(Socket);
    EXPECT_EQ(Controller.SessionCount(), 0);
}

TEST_F(IWServerTest, ARenewedSessionIdReplacesTheOldOne) {
    Get();
    const std::string Old = Cookie;
    TIWApplication* App = nullptr;
    Controller.SetOnNewSession([&](TIWApplication* A) { App = A; });
    Cookie.clear();
    Get(); // a second session whose application we can reach
    ASSERT_NE(App, nullptr);
    const std::string Before = Cookie;
    // The form asks for it from a handler, as a login would.
    TIWPost Extra{{QStringLiteral("__event"), QStringLiteral("btSave:click")}};
    static_cast<TTestForm*>(App->Forms().value(0))->btSave->SetOnClick([App](QObject*) {
        App->RenewSessionId();
    });
    auto R = Post(Extra);
    EXPECT_EQ(R->status, 200);
    EXPECT_NE(Cookie, Before);
    EXPECT_NE(Fields.value(QStringLiteral("__token")), QString());
    const std::string After = Cookie;
    Cookie = Before;
    EXPECT_EQ(Post({})->status, 410);
    Cookie = After;
    EXPECT_EQ(Post({})->status, 200);
    Cookie = Old;
    EXPECT_EQ(Get()->status, 200);
}

TEST_F(IWServerTest, TheNumberOfSessionsIsLimited) {
    Controller.Stop();
    Controller.SetMaxSessions(2);
    Controller.Start();
    Client = std::make_unique<httplib::Client>("127.0.0.1", Controller.BoundPort());
    for (int I = 0; I < 2; ++I) {
        Cookie.clear();
        EXPECT_EQ(Get()->status, 200);
    }
    Cookie.clear();
    EXPECT_EQ(Get()->status, 503);
    EXPECT_EQ(Controller.SessionCount(), 2);
}
