// Whether the time of a failed login tells user names apart: for ROUNDS fresh sessions of the demo
// web application each, the first failed login for a known name (a wrong password) and for an
// unknown name, at the default password hash cost, on a fresh SQLite demo database.
//
//   build/bench/bench_login_timing [ROUNDS]     (default 30)
//
// Prints both medians and their difference; a difference near zero (well under the spread of
// either) is the goal.

#include "DemoForms.h"
#include "DemoServer.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include "rtl/Exception.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

// Milliseconds of the first login attempt of a new session.
double FirstFailedLogin(TIWServerController& Controller, const QString& User) {
    TIWApplication App(&Controller);
    const TIWApplication::TScope Scope(&App);
    Controller.OnNewSession()(&App);
    App.HandleGet();
    auto* Page = qobject_cast<TLoginForm*>(App.ActiveForm());
    Page->edUserName->SetText(User);
    Page->edPassword->SetText(QStringLiteral("not-the-password"));
    const auto Start = std::chrono::steady_clock::now();
    Page->btLoginClick(Page);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    QTemporaryDir Dir;
    TDemoOptions Options;
    Options.DatabaseURL = QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("timing.db"));
    Options.DemoData = true;
    Options.LoginThrottle = false; // every attempt is checked
    Options.LogFile = Dir.filePath(QStringLiteral("log"));
    TIWServerController Controller;
    try {
        ConfigureDemoServer(Controller, Options);
    } catch (const Exception& E) {
        std::fprintf(stderr, "bench_login_timing: %s\n", qPrintable(E.Message()));
        return 2;
    }
    std::vector<double> Known, Unknown;
    for (int I = 0; I < Rounds; ++I) {
        // Alternated, so a drift of the machine's speed weighs on both alike.
        Known.push_back(FirstFailedLogin(Controller, QStringLiteral("bob")));
        Unknown.push_back(FirstFailedLogin(Controller, QStringLiteral("nobody%1").arg(I)));
    }
    const double K = Median(Known), U = Median(Unknown);
    std::printf(
        "fresh sessions %d each; first failed login, median: known name %.1f ms, unknown name %.1f ms, "
        "difference %+.1f ms\n",
        Rounds, K, U, U - K);
    return 0;
}
