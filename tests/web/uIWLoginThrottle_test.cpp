#include "uIWLoginThrottle.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class LoginThrottleTest : public ::testing::Test {
protected:
    void SetUp() override {
        TzorLoginThrottle::TSettings S;
        S.MaxFailuresPerUser = 3;
        S.MaxFailuresPerAddress = 5;
        S.Window = 600;
        S.BaseDelay = 2;
        S.MaxDelay = 10;
        Throttle.SetSettings(S);
        Throttle.SetClock([this] { return Clock.load(); });
    }
    void FailTimes(int N, const QString& User, const QString& From) {
        for (int I = 0; I < N; ++I)
            Throttle.Failed(User, From);
    }

    std::atomic<qint64> Clock{10'000'000};
    TzorLoginThrottle Throttle;
};

} // namespace

TEST_F(LoginThrottleTest, DelaysGrowFromTheThresholdToTheCap) {
    const QString A = QStringLiteral("10.0.0.1");
    FailTimes(2, QStringLiteral("alice"), A);
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), A), 0);
    // Failures 3, 4, 5, 6, 7: 2, 4, 8, 10, 10 seconds (name letter case ignored).
    for (const int Expected : {2, 4, 8, 10, 10}) {
        Throttle.Failed(QStringLiteral("ALICE"), A);
        EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), QStringLiteral("10.0.0.9")), Expected);
    }
    Clock += 9'500;
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), QStringLiteral("10.0.0.9")), 1); // rounded up
    Clock += 500;
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), QStringLiteral("10.0.0.9")), 0);
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("bob"), QStringLiteral("10.0.0.9")), 0);
}

TEST_F(LoginThrottleTest, AnAddressGuessingManyNamesWaitsForAll) {
    const QString A = QStringLiteral("10.0.0.1");
    for (int I = 0; I < 5; ++I)
        Throttle.Failed(QStringLiteral("user%1").arg(I), A);
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("someone"), A), 2);
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("someone"), QStringLiteral("10.0.0.2")), 0);
    // Logging in to an account of one's own does not reset the address.
    Throttle.Succeeded(QStringLiteral("mallory"));
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("someone"), A), 2);
}

TEST_F(LoginThrottleTest, ASuccessOrTheEndOfTheWindowResets) {
    const QString A = QStringLiteral("10.0.0.1");
    FailTimes(3, QStringLiteral("alice"), A);
    ASSERT_GT(Throttle.WaitSeconds(QStringLiteral("alice"), A), 0);
    Throttle.Succeeded(QStringLiteral("Alice"));
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), A), 0);

    FailTimes(3, QStringLiteral("bob"), A);
    Clock += 601'000;
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("bob"), A), 0);
    Throttle.Failed(QStringLiteral("bob"), A); // counts from one again
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("bob"), A), 0);
}

TEST_F(LoginThrottleTest, SwitchedOffItNeverWaitsAndItsMemoryIsBounded) {
    auto S = Throttle.Settings();
    S.MaxEntries = 100;
    Throttle.SetSettings(S);
    for (int I = 0; I < 1000; ++I) {
        Clock += 1;
        Throttle.Failed(QStringLiteral("u%1").arg(I), QStringLiteral("10.0.%1.%2").arg(I / 256).arg(I % 256));
    }
    FailTimes(3, QStringLiteral("alice"), QStringLiteral("10.9.9.9"));
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), QString()), 2); // the newest are kept
    S.Enabled = false;
    Throttle.SetSettings(S);
    EXPECT_EQ(Throttle.WaitSeconds(QStringLiteral("alice"), QString()), 0);
}
