#include "IWSessionThread.h"

#include "IWApplication.h"

#include "db/SqlConnection.h"
#include "rtl/Exception.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORVO_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_ASAN_FIBERS 1
#endif
#endif

#ifdef ORVO_ASAN_FIBERS
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, size_t* size_old);
}
#endif

// The C++ runtime's record of the exceptions a thread is handling (libsupc++'s layout): a fiber
// that waits inside a catch block must not hand its exception to another fiber.
namespace __cxxabiv1 {
struct __cxa_eh_globals;
extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept;
} // namespace __cxxabiv1

namespace {

struct TExceptionState {
    void* CaughtExceptions = nullptr;
    unsigned int UncaughtExceptions = 0;
};

void SwapExceptionState(TExceptionState& Other) {
    auto* Globals = reinterpret_cast<TExceptionState*>(__cxxabiv1::__cxa_get_globals());
    std::swap(*Globals, Other);
}

// Stacks are mapped, not allocated: only the pages a request touches cost memory, and a guard
// page below each turns an overflow into a crash rather than a corruption.
#ifdef ORVO_ASAN_FIBERS
constexpr size_t StackSize = 2u << 20;
#else
constexpr size_t StackSize = 512u << 10;
#endif
constexpr size_t KeptIdle = 16; // fibers a thread keeps for its next requests

struct TFiber {
    ucontext_t Context{};
    void* Mapping = nullptr;
    size_t MappingSize = 0;
    char* Stack = nullptr;
    std::function<void()> Task;
    bool Finished = false;
    // The thread's per-request state while the fiber does not run (and the scheduler's while it
    // does).
    TExceptionState Exceptions;
    TIWApplication* Application = nullptr;
    std::shared_ptr<void> Requests;
#ifdef ORVO_ASAN_FIBERS
    void* FakeStack = nullptr;
#endif

    ~TFiber() {
        if (Mapping) ::munmap(Mapping, MappingSize);
    }
};

struct TThreadState {
    QPointer<QObject> Context;
    ucontext_t Main{};
    TFiber* Running = nullptr;
    std::vector<std::unique_ptr<TFiber>> Idle;
    std::vector<std::unique_ptr<TFiber>> Waiting; // suspended, owned here until they finish
#ifdef ORVO_ASAN_FIBERS
    const void* MainBottom = nullptr;
    size_t MainSize = 0;
    void* MainFakeStack = nullptr;
#endif
};

thread_local TThreadState* GThread = nullptr;

// The thread's per-request state and the fiber's change places.
void SwapRequestState(TFiber& F) {
    SwapExceptionState(F.Exceptions);
    TIWApplication* App = TIWApplication::SwapCurrent(F.Application);
    F.Application = App;
    std::shared_ptr<void> Mine = TSqlConnectionPool::SuspendRequests();
    TSqlConnectionPool::ResumeRequests(std::move(F.Requests));
    F.Requests = std::move(Mine);
}

void FiberMain();

// From the scheduler into F, until it finishes or waits.
void SwitchIn(TThreadState& T, TFiber& F) {
    T.Running = &F;
    SwapRequestState(F);
#ifdef ORVO_ASAN_FIBERS
    __sanitizer_start_switch_fiber(&T.MainFakeStack, F.Stack, StackSize);
#endif
    swapcontext(&T.Main, &F.Context);
#ifdef ORVO_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(T.MainFakeStack, nullptr, nullptr);
#endif
    SwapRequestState(F);
    T.Running = nullptr;
}

// From the running fiber back to the scheduler.
void SwitchOut(TThreadState& T, TFiber& F) {
#ifdef ORVO_ASAN_FIBERS
    __sanitizer_start_switch_fiber(&F.FakeStack, T.MainBottom, T.MainSize);
#endif
    swapcontext(&F.Context, &T.Main);
#ifdef ORVO_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(F.FakeStack, &T.MainBottom, &T.MainSize);
#endif
}

void FiberMain() {
    TThreadState& T = *GThread;
#ifdef ORVO_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(nullptr, &T.MainBottom, &T.MainSize);
#endif
    for (;;) {
        TFiber& F = *T.Running;
        try {
            F.Task();
        } catch (...) {
            // A task answers its own failures; nothing may unwind past the fiber's start.
        }
        F.Task = nullptr;
        F.Finished = true;
        SwitchOut(T, F);
    }
}

std::unique_ptr<TFiber> NewFiber(TThreadState& T) {
    if (!T.Idle.empty()) {
        std::unique_ptr<TFiber> F = std::move(T.Idle.back());
        T.Idle.pop_back();
        return F;
    }
    auto F = std::make_unique<TFiber>();
    const size_t Page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    F->MappingSize = StackSize + Page;
    F->Mapping = ::mmap(nullptr, F->MappingSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (F->Mapping == MAP_FAILED) {
        F->Mapping = nullptr;
        throw Exception(QStringLiteral("No memory for a request's stack"));
    }
    ::mprotect(F->Mapping, Page, PROT_NONE);
    F->Stack = static_cast<char*>(F->Mapping) + Page;
    getcontext(&F->Context);
    F->Context.uc_stack.ss_sp = F->Stack;
    F->Context.uc_stack.ss_size = StackSize;
    F->Context.uc_link = nullptr;
    makecontext(&F->Context, FiberMain, 0);
    return F;
}

// After a fiber came back: kept for the next request when it finished, held until resumed when
// it waits.
void Settle(TThreadState& T, std::unique_ptr<TFiber> F) {
    if (!F->Finished) {
        T.Waiting.push_back(std::move(F));
        return;
    }
    F->Finished = false;
    if (T.Idle.size() < KeptIdle) T.Idle.push_back(std::move(F));
}

void Resume(TFiber* F) {
    TThreadState* T = GThread;
    if (!T) return;
    const auto It = std::find_if(T->Waiting.begin(), T->Waiting.end(),
                                 [F](const std::unique_ptr<TFiber>& W) { return W.get() == F; });
    if (It == T->Waiting.end()) return;
    std::unique_ptr<TFiber> Fiber = std::move(*It);
    T->Waiting.erase(It);
    SwitchIn(*T, *Fiber);
    Settle(*T, std::move(Fiber));
}

// The workers: one queue, taken in the order it was filled.
class TWorkers {
public:
    TWorkers() {
        const unsigned N = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned I = 0; I < N; ++I)
            FThreads.emplace_back([this] { Serve(); });
    }
    ~TWorkers() {
        {
            const std::lock_guard Guard(FLock);
            FStopping = true;
        }
        FReady.notify_all();
        for (std::thread& T : FThreads)
            T.join();
    }
    void Submit(std::function<void()> Work) {
        {
            const std::lock_guard Guard(FLock);
            FQueue.push_back(std::move(Work));
        }
        FReady.notify_one();
    }

private:
    void Serve() {
        for (;;) {
            std::function<void()> Work;
            {
                std::unique_lock Guard(FLock);
                FReady.wait(Guard, [this] { return FStopping || !FQueue.empty(); });
                if (FQueue.empty()) return;
                Work = std::move(FQueue.front());
                FQueue.pop_front();
            }
            Work();
        }
    }

    std::mutex FLock;
    std::condition_variable FReady;
    std::deque<std::function<void()>> FQueue;
    bool FStopping = false;
    std::vector<std::thread> FThreads;
};

TWorkers& Workers() {
    static TWorkers Pool;
    return Pool;
}

} // namespace

void TIWSessionThread::Install(QObject* Context) {
    if (!GThread) GThread = new TThreadState;
    GThread->Context = Context;
}

void TIWSessionThread::Uninstall() {
    delete GThread;
    GThread = nullptr;
}

void TIWSessionThread::Spawn(std::function<void()> Task) {
    TThreadState* T = GThread;
    if (!T || T->Running) {
        // Not a session thread, or already on a fiber: in line.
        Task();
        return;
    }
    std::unique_ptr<TFiber> F = NewFiber(*T);
    F->Task = std::move(Task);
    SwitchIn(*T, *F);
    Settle(*T, std::move(F));
}

bool TIWSessionThread::InFiber() {
    return GThread && GThread->Running;
}

bool TIWSessionThread::Await(const std::function<void(std::function<void()> Resume)>& Start) {
    TThreadState* T = GThread;
    if (!T || !T->Running || !T->Context) return false;
    TFiber* F = T->Running;
    QPointer<QObject> Context = T->Context;
    // The resumption is queued to the thread's loop, so it runs only once this fiber is out.
    Start([Context, F] {
        if (Context)
            QMetaObject::invokeMethod(
                Context.data(), [F] { Resume(F); }, Qt::QueuedConnection);
    });
    SwitchOut(*T, *F);
    return true;
}

void TIWSessionThread::RunOnWorker(const std::function<void()>& Work) {
    if (!InFiber()) {
        Work();
        return;
    }
    std::exception_ptr Error;
    Await([&Work, &Error](std::function<void()> Done) {
        Workers().Submit([&Work, &Error, Done = std::move(Done)] {
            try {
                Work();
            } catch (...) {
                Error = std::current_exception();
            }
            Done();
        });
    });
    if (Error) std::rethrow_exception(Error);
}

bool TIWSessionThread::Sleep(int Milliseconds) {
    if (!InFiber()) return false;
    return Await([Milliseconds](std::function<void()> Done) {
        QTimer::singleShot(std::max(0, Milliseconds), Qt::PreciseTimer, GThread->Context.data(),
                           std::move(Done));
    });
}

int TIWSessionThread::Suspended() {
    return GThread ? static_cast<int>(GThread->Waiting.size()) : 0;
}
