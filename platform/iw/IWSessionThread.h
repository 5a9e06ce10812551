#pragma once

#include <QObject>

#include <functional>

// The requests of a session thread, each on a small stack of its own (a fiber), and the workers
// that take their waits. A request that must wait (a password hash, a locked database) suspends
// its fiber: the session thread goes back to its event loop and serves other requests, and the
// request goes on where it stopped, on the same thread, when what it waited for is done. Waits so
// end in the order they finish, however many are under way; nothing nests.
//
// The state a thread keeps for the request it runs (the current web application, the database
// connections the request holds, the exception being handled) is swapped with the fiber, so each
// request sees its own.
class TIWSessionThread {
public:
    // Makes the calling thread a session thread; Context lives on it and receives the resumptions.
    static void Install(QObject* Context);
    // Before the thread ends: frees the idle fibers. No fiber may be suspended any more.
    static void Uninstall();

    // On a session thread: runs Task on a fiber, now; returns when it has finished or waits.
    static void Spawn(std::function<void()> Task);
    // Whether the caller runs on a session thread's fiber, where Await suspends.
    static bool InFiber();
    // Suspends the calling fiber; Start is called with the function that resumes it (callable once,
    // from any thread, also before Start returns). Off a fiber it returns false at once.
    static bool Await(const std::function<void(std::function<void()> Resume)>& Start);

    // Runs Work on one of the workers (as many as the machine has cores, at least two, taking work
    // first come, first served) while the fiber waits; exceptions reach the caller. Off a fiber
    // Work runs on the caller's thread.
    static void RunOnWorker(const std::function<void()>& Work);
    // Suspends the calling fiber for Milliseconds, on the thread's timer; false off a fiber.
    static bool Sleep(int Milliseconds);
    // Fibers suspended now on this thread.
    static int Suspended();
};
