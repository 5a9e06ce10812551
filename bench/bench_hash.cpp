// Password verifications per second in one process against the same number of processes, for the
// core's hashing (libargon2 with reused memory) and for libsodium's crypto_pwhash_str_verify, at
// the default cost (m = 64 MiB, t = 2): the part of a login that the server's scheduling does not
// decide.
//
//   build/bench/bench_hash [WORKERS [SECONDS [ROUNDS]]]   (defaults: the processors, 5 s, 3 rounds)
//
// Each round measures, in turn: WORKERS threads of this process, then WORKERS child processes of
// one thread each (the floor), for each library. Prints each rate, the ratios threads/processes,
// and their medians over the rounds.

#include "uBindary.h"
#include "uSecControl.h"

#include <sodium.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Verifications of one thread until Until.
using TWork = std::function<long(TClock::time_point Until)>;

double InThreads(int Workers, double Seconds, const TWork& Work) {
    std::atomic<long> Done{0};
    const auto Start = TClock::now();
    const auto Until =
        Start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Seconds));
    std::vector<std::thread> Threads;
    for (int I = 0; I < Workers; ++I)
        Threads.emplace_back([&] { Done += Work(Until); });
    for (std::thread& T : Threads)
        T.join();
    return double(Done) / std::chrono::duration<double>(TClock::now() - Start).count();
}

double InProcesses(int Workers, double Seconds, const TWork& Work) {
    const auto Start = TClock::now();
    const auto Until =
        Start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Seconds));
    std::vector<std::pair<pid_t, int>> Children;
    for (int I = 0; I < Workers; ++I) {
        int Pipe[2];
        if (pipe(Pipe) != 0) return 0;
        const pid_t Pid = fork();
        if (Pid == 0) {
            close(Pipe[0]);
            const long N = Work(Until);
            [[maybe_unused]] const ssize_t W = write(Pipe[1], &N, sizeof N);
            _exit(0);
        }
        close(Pipe[1]);
        Children.emplace_back(Pid, Pipe[0]);
    }
    long Done = 0;
    for (const auto& [Pid, Fd] : Children) {
        long N = 0;
        if (read(Fd, &N, sizeof N) == sizeof N) Done += N;
        close(Fd);
        waitpid(Pid, nullptr, 0);
    }
    return double(Done) / std::chrono::duration<double>(TClock::now() - Start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int Workers =
        argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const double Seconds = argc > 2 ? std::atof(argv[2]) : 5;
    const int Rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (sodium_init() < 0) return 1;

    // One stored hash at the default cost, made by the core (libsodium reads the same string).
    const QString Password = QStringLiteral("correct horse battery staple");
    QString Stored;
    {
        TzorSecurityManager M;
        Stored = M.UserBindary()->StoredPassword(Password);
    }
    const QByteArray StoredBytes = Stored.toLatin1();
    const QByteArray PasswordBytes = Password.toUtf8();

    const TWork Core = [&](TClock::time_point Until) {
        TzorSecurityManager M; // a manager per thread, as a session has one
        long N = 0;
        while (TClock::now() < Until)
            N += M.UserBindary()->PasswordMatches(Stored, Password);
        return N;
    };
    const TWork Sodium = [&](TClock::time_point Until) {
        long N = 0;
        while (TClock::now() < Until)
            N += crypto_pwhash_str_verify(StoredBytes.constData(), PasswordBytes.constData(),
                                          static_cast<unsigned long long>(PasswordBytes.size())) == 0;
        return N;
    };

    std::printf("verifications at m=64 MiB, t=2: %d workers, %.0f s a phase, %d rounds\n", Workers, Seconds,
                Rounds);
    std::vector<double> CoreRatios, SodiumRatios;
    for (int R = 0; R < Rounds; ++R) {
        const double CoreThreads = InThreads(Workers, Seconds, Core);
        const double CoreProcesses = InProcesses(Workers, Seconds, Core);
        const double SodiumThreads = InThreads(Workers, Seconds, Sodium);
        const double SodiumProcesses = InProcesses(Workers, Seconds, Sodium);
        CoreRatios.push_back(CoreThreads / CoreProcesses);
        SodiumRatios.push_back(SodiumThreads / SodiumProcesses);
        std::printf("round %d: core (libargon2) %.1f/s in threads, %.1f/s in processes, ratio %.2f; "
                    "libsodium %.1f/s in threads, %.1f/s in processes, ratio %.2f\n",
                    R + 1, CoreThreads, CoreProcesses, CoreRatios.back(), SodiumThreads, SodiumProcesses,
                    SodiumRatios.back());
        std::fflush(stdout);
    }
    std::sort(CoreRatios.begin(), CoreRatios.end());
    std::sort(SodiumRatios.begin(), SodiumRatios.end());
    std::printf("threads/processes: core median %.2f (min %.2f, max %.2f); libsodium median %.2f (min %.2f, "
                "max %.2f)\n",
                CoreRatios[CoreRatios.size() / 2], CoreRatios.front(), CoreRatios.back(),
                SodiumRatios[SodiumRatios.size() / 2], SodiumRatios.front(), SodiumRatios.back());
    return 0;
}
