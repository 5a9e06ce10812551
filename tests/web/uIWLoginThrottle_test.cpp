#include "uIWLoginThrottle.h"

#include "support/TestBackends.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

// A throttle with small budgets and a clock the test moves: 3 failures per name, 2 per device and
// 5 per address within 600 s.
class LoginThrottleTest : public ::testing::Test {
protected:
    void SetUp() override { Configure(Throttle); }
    void Configure(TzorLoginThrottle& T) {
        TzorLoginThrottle::TSettings S;
        S.MaxFailuresPerUser = 3;
        S.MaxFailuresPerDevice = 2;
        S.MaxFailuresPerAddress = 5;
        S.Window = 600;
        T.SetSettings(S);
        T.SetClock([this] { return Clock.load(); });
    }
    // A failed attempt; its wait (0: it was checked).
    int Fail(const QString& User, const QString& From, const QByteArray& Device = {}) {
        return Throttle.Begin(User, From, Device).Wait;
    }
    static QString Address(int I) { return QStringLiteral("10.0.%1.%2").arg(I / 250).arg(I % 250); }

    std::atomic<qint64> Clock{1'800'000'000'000};
    TzorLoginThrottle Throttle;
};

} // namespace

// Attempts from browsers without a device cookie share the name's budget whatever the address;
// beyond it they are refused unchecked until the oldest failure leaves the window.
TEST_F(LoginThrottleTest, UnknownDevicesShareTheNamesBudgetInASlidingWindow) {
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(1)), 0);
    Clock += 100'000;
    EXPECT_EQ(Fail(QStringLiteral("ALICE"), Address(2)), 0); // the name's letter case is ignored
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(3)), 0);
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(4)), 500) << "the first failure leaves in 500 s";
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), Address(5)), 500);
    EXPECT_EQ(Fail(QStringLiteral("bob"), Address(4)), 0) << "other names are not held up";
    Clock += 499'500;
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(6)), 1); // rounded up
    Clock += 500;
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(7)), 0);
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(8)), 100) << "then the second leaves";

    // Over an hour of steady guessing the name gets its budget per window, no more.
    int Checked = 0;
    for (int Second = 0; Second < 3600; Second += 7) {
        Clock += 7'000;
        Checked += Fail(QStringLiteral("carol"), Address(Second)) == 0;
    }
    EXPECT_EQ(Checked, 3 * 6);
}

// A browser the user logged in from counts its attempts against itself alone: the attacker's
// failures on the name never hold it up, and its own failures hold up nobody else.
TEST_F(LoginThrottleTest, ADeviceCookieCountsAgainstThatDeviceAlone) {
    EXPECT_EQ(TzorLoginThrottle::DeviceCookieName(QStringLiteral("Alice")),
              TzorLoginThrottle::DeviceCookieName(QStringLiteral("alice")));
    EXPECT_NE(TzorLoginThrottle::DeviceCookieName(QStringLiteral("alice")),
              TzorLoginThrottle::DeviceCookieName(QStringLiteral("bob")));
    const QByteArray Own = Throttle.NewDeviceCookie(QStringLiteral("alice"));
    const QByteArray Other = Throttle.NewDeviceCookie(QStringLiteral("alice"));
    EXPECT_NE(Own, Other);
    for (int I = 0; I < 10; ++I)
        Fail(QStringLiteral("alice"), Address(I));
    ASSERT_GT(Fail(QStringLiteral("alice"), Address(20)), 0);

    TzorLoginThrottle::TAttempt A = Throttle.Begin(QStringLiteral("alice"), Address(20), Own);
    EXPECT_EQ(A.Wait, 0);
    EXPECT_TRUE(A.KnownDevice);
    Throttle.Succeeded(A);
    for (int I = 0; I < 5; ++I) { // a success gives its place back: any number of logins
        A = Throttle.Begin(QStringLiteral("alice"), Address(20), Own);
        ASSERT_EQ(A.Wait, 0);
        Throttle.Succeeded(A);
    }
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(20), Own), 0);
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(20), Own), 0);
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(20), Own), 600) << "the device's own budget";
    EXPECT_EQ(Fail(QStringLiteral("alice"), Address(20), Other), 0) << "another device of hers";

    // What is not a valid cookie of that very name is an unknown device.
    QByteArray Tampered = Other;
    Tampered[Tampered.size() - 1] = Tampered.endsWith('0') ? '1' : '0';
    const QByteArray Bobs = Throttle.NewDeviceCookie(QStringLiteral("bob"));
    for (const QByteArray& Cookie : {Tampered, Bobs, Other.left(32), QByteArray("x.y"), Other + "0"}) {
        SCOPED_TRACE(Cookie.toStdString());
        const TzorLoginThrottle::TAttempt U = Throttle.Begin(QStringLiteral("alice"), Address(30), Cookie);
        EXPECT_FALSE(U.KnownDevice);
        EXPECT_GT(U.Wait, 0);
    }
    // A process with another key does not know the device; one with the same key does.
    TzorLoginThrottle Second;
    Configure(Second);
    EXPECT_FALSE(Second.Begin(QStringLiteral("alice"), Address(30), Other).KnownDevice);
    Throttle.SetDeviceKey("a key shared by the instances");
    Second.SetDeviceKey("a key shared by the instances");
    EXPECT_TRUE(
        Second.Begin(QStringLiteral("alice"), Address(30), Throttle.NewDeviceCookie("alice")).KnownDevice);

    const QByteArray Set = Throttle.DeviceSetCookie(QStringLiteral("alice"), true);
    EXPECT_TRUE(Set.startsWith(TzorLoginThrottle::DeviceCookieName(QStringLiteral("alice")) + '='));
    EXPECT_TRUE(Set.endsWith("; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict; Secure"))
        << Set.constData();
    EXPECT_FALSE(Throttle.DeviceSetCookie(QStringLiteral("alice"), false).contains("Secure"));
}

TEST_F(LoginThrottleTest, AnAddressGuessingManyNamesWaitsForAll) {
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(Fail(QStringLiteral("user%1").arg(I), QStringLiteral("10.9.9.9")), 0);
    EXPECT_EQ(Fail(QStringLiteral("someone"), QStringLiteral("10.9.9.9")), 600);
    EXPECT_EQ(Fail(QStringLiteral("someone"), QStringLiteral("10.9.9.8")), 0);
    // A device cookie is not held up by its address.
    const QByteArray Own = Throttle.NewDeviceCookie(QStringLiteral("mallory"));
    EXPECT_EQ(Fail(QStringLiteral("mallory"), QStringLiteral("10.9.9.9"), Own), 0);
}

// Attempts made at the same moment are counted before any is checked: together they never pass
// the budget.
TEST_F(LoginThrottleTest, AttemptsAtOnceNeverPassTheBudgetTogether) {
    constexpr int Threads = 32;
    std::atomic<int> Checked{0};
    std::latch Start(Threads);
    std::vector<std::thread> Pool;
    for (int I = 0; I < Threads; ++I)
        Pool.emplace_back([&, I] {
            Start.arrive_and_wait();
            Checked += Fail(QStringLiteral("alice"), Address(I)) == 0;
        });
    for (std::thread& T : Pool)
        T.join();
    EXPECT_GE(Checked, 1);
    EXPECT_LE(Checked, 3);
}

TEST_F(LoginThrottleTest, SwitchedOffItNeverWaitsAndItsMemoryIsBounded) {
    auto S = Throttle.Settings();
    S.MaxEntries = 100;
    Throttle.SetSettings(S);
    for (int I = 0; I < 1000; ++I) {
        Clock += 1;
        Fail(QStringLiteral("u%1").arg(I), QString());
    }
    for (int I = 0; I < 3; ++I)
        Fail(QStringLiteral("alice"), QString());
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), QString()), 600) << "the newest are kept";
    S.Enabled = false;
    Throttle.SetSettings(S);
    EXPECT_EQ(Fail(QStringLiteral("alice"), QString()), 0);
    EXPECT_EQ(TzorLoginThrottle::WaitMessage(1),
              QStringLiteral("Too many failed logins. Please wait 1 second before trying again."));
    EXPECT_EQ(TzorLoginThrottle::WaitMessage(90),
              QStringLiteral("Too many failed logins. Please wait 90 seconds before trying again."));
    EXPECT_EQ(TzorLoginThrottle::WaitMessage(91),
              QStringLiteral("Too many failed logins. Please wait 2 minutes before trying again."));
}

// Two instances on one database count the same attempts: the second gives no second budget, and
// what one forgets after the window the other forgets too.
class SqlLoginThrottleTest : public ::testing::TestWithParam<TBackend> {};

TEST_P(SqlLoginThrottleTest, InstancesOnOneDatabaseShareTheBudget) {
    ORVO_REQUIRE_BACKEND(GetParam());
    TTestDatabase Db(GetParam());
    std::atomic<qint64> Clock{1'800'000'000'000};
    auto Make = [&] {
        auto T = std::make_unique<TzorLoginThrottle>();
        TzorLoginThrottle::TSettings S;
        S.MaxFailuresPerUser = 4;
        S.Window = 3600;
        T->SetSettings(S);
        T->SetClock([&] { return Clock.load(); });
        T->SetStore(std::make_shared<TzorSqlLoginThrottleStore>(Db.DatabaseURL()));
        return T;
    };
    const auto A = Make(), B = Make();
    const QString Nul = QString::fromUtf8("al\0ice", 6);
    int Checked = 0;
    for (int I = 0; I < 20; ++I) {
        Clock += 1000;
        Checked +=
            (I % 2 ? A : B)->Begin(QStringLiteral("alice"), QStringLiteral("10.0.0.%1").arg(I), {}).Wait == 0;
    }
    EXPECT_EQ(Checked, 4);
    // A success gives its place back on the other instance too; names are stored as hashes only.
    Clock += 3600'000;
    const TzorLoginThrottle::TAttempt Ok = A->Begin(Nul, QStringLiteral("10.0.1.1"), {});
    ASSERT_EQ(Ok.Wait, 0) << "the window has passed";
    for (int I = 0; I < 3; ++I)
        ASSERT_EQ(B->Begin(Nul, QStringLiteral("10.0.1.2"), {}).Wait, 0);
    EXPECT_GT(B->Begin(Nul, QStringLiteral("10.0.1.2"), {}).Wait, 0);
    A->Succeeded(Ok);
    EXPECT_EQ(B->Begin(Nul, QStringLiteral("10.0.1.2"), {}).Wait, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlLoginThrottleTest,
                         ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL), BackendName);
