#include "toolkit/kx_threads.h"

#include "toolkit/kx_clock.h"

#include "platform/system/kx_crash.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include <pthread.h>

#include <QtCore/QCoreApplication>

namespace kx {

namespace {

// Static initialisation runs on the thread of main().
const std::thread::id gMainThreadId = std::this_thread::get_id();

// The main thread's queue of pending closures: process-wide by design.
struct TMainQueue {
    std::mutex lock; // guards everything below
    std::condition_variable wake;
    std::deque<TClosure> closures;
    uint64_t wakeSequence = 0;
    bool posted = false; // a drain request is waiting in the Qt event queue
};

TMainQueue& MainQueue() {
    static auto* q = new TMainQueue; // never destroyed: workers may post during exit
    return *q;
}

void RequestDrainLocked(TMainQueue& q) {
    if (q.posted) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        q.posted = true;
        QMetaObject::invokeMethod(
            app, [] { ProcessMainThreadQueue(); }, Qt::QueuedConnection);
    }
}

} // namespace

TMainLoopExceptionHandler& LoopExceptionHandler() {
    static TMainLoopExceptionHandler handler; // main thread only
    return handler;
}

void SetMainLoopExceptionHandler(TMainLoopExceptionHandler handler) {
    LoopExceptionHandler() = std::move(handler);
}

void RunMainLoopWork(const std::function<void()>& work) {
    const TMainLoopExceptionHandler& handler = LoopExceptionHandler();
    if (!handler) {
        work();
        return;
    }
    try {
        work();
    } catch (...) {
        const TMainLoopExceptionHandler keep = handler; // the handler may replace itself
        keep(std::current_exception());
    }
}

bool IsMainThread() {
    return std::this_thread::get_id() == gMainThreadId;
}

void QueueInMainThread(TClosure closure) {
    if (IsMainThread()) {
        closure();
        return;
    }
    TMainQueue& q = MainQueue();
    std::lock_guard g(q.lock);
    q.closures.push_back(std::move(closure));
    RequestDrainLocked(q);
    q.wake.notify_all();
}

void RunInMainThread(TClosure closure) {
    if (IsMainThread()) {
        closure();
        return;
    }
    // The outcome is handed over under a mutex only after the main thread
    // has left its catch block: from then on the exception object belongs to
    // the worker alone, which rethrows and frees it. (Handing it over from
    // inside the catch block let the main thread still hold it while the
    // worker was already done with it.)
    struct TOutcome {
        std::mutex lock; // guards finished and error
        std::condition_variable changed;
        bool finished = false;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<TOutcome>();
    QueueInMainThread([closure = std::move(closure), outcome] {
        std::exception_ptr error;
        try {
            closure();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard g(outcome->lock);
        outcome->error = std::move(error);
        outcome->finished = true;
        outcome->changed.notify_all();
    });
    std::exception_ptr error;
    {
        std::unique_lock g(outcome->lock);
        outcome->changed.wait(g, [&] { return outcome->finished; });
        error = std::move(outcome->error);
    }
    if (error) std::rethrow_exception(std::move(error));
}

int ProcessMainThreadQueue() {
    TMainQueue& q = MainQueue();
    int count = 0;
    for (;;) {
        TClosure next;
        {
            std::lock_guard g(q.lock);
            q.posted = false;
            if (q.closures.empty()) break;
            next = std::move(q.closures.front());
            q.closures.pop_front();
        }
        RunMainLoopWork(next);
        ++count;
    }
    return count;
}

int PendingMainThreadClosures() {
    TMainQueue& q = MainQueue();
    std::lock_guard g(q.lock);
    return int(q.closures.size());
}

void NotifyMainThread() {
    TMainQueue& q = MainQueue();
    std::lock_guard g(q.lock);
    ++q.wakeSequence;
    q.wake.notify_all();
}

bool MainThreadWaitFor(const std::function<bool()>& done, int64_t timeoutMs) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const bool onMain = IsMainThread();
    TMainQueue& q = MainQueue();
    for (;;) {
        uint64_t seq;
        {
            std::lock_guard g(q.lock);
            seq = q.wakeSequence;
        }
        if (onMain) ProcessMainThreadQueue();
        if (done()) return true;
        milliseconds slice(1000);
        if (timeoutMs >= 0) {
            auto left = milliseconds(timeoutMs) - duration_cast<milliseconds>(steady_clock::now() - start);
            if (left <= milliseconds(0)) return done();
            slice = std::min(slice, left);
        }
        std::unique_lock l(q.lock);
        // wait_until on the system clock: libstdc++ maps steady-clock waits to
        // pthread_cond_clockwait, which ThreadSanitizer does not follow.
        q.wake.wait_until(l, system_clock::now() + slice,
                          [&] { return q.wakeSequence != seq || (onMain && !q.closures.empty()); });
    }
}

// ---------------------------------------------------------------------------

void SetCurrentThreadName(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

TThread::TThread(std::string name) : FName(std::move(name)) {}

TThread::~TThread() {
    if (FThread.joinable()) {
        Terminate();
        WaitFor();
        if (FThread.joinable()) FThread.join();
    }
}

void TThread::Start() {
    if (FStarted) return;
    FStarted = true;
    std::lock_guard g(FStartLock);
    FThread = std::thread([this] { ThreadProc(); });
}

void TThread::Terminate() {
    FTerminated.store(true, std::memory_order_release);
    TerminatedSet();
}

void TThread::ThreadProc() {
    if (!FName.empty()) SetCurrentThreadName(FName);
    // A stack overflow on this thread is reported too.
    sys::PrepareCrashStackForThread();
    try {
        Execute();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread %s ended with an exception: %s\n", FName.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "thread %s ended with an exception\n", FName.c_str());
    }
    if (FreeOnTerminate) {
        {
            std::lock_guard g(FStartLock); // Start() has stored FThread once this is free
            FThread.detach();
        }
        delete this;
        NotifyMainThread();
        return;
    }
    FFinished.store(true, std::memory_order_release);
    NotifyMainThread();
}

bool TThread::WaitFor(int64_t timeoutMs) {
    if (!FStarted) return true;
    if (!MainThreadWaitFor([this] { return Finished(); }, timeoutMs)) return false;
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
    return true;
}

// ---------------------------------------------------------------------------

namespace {
std::atomic<int> gLiveTerminators{0};
}

TThreadTerminator::TThreadTerminator(std::unique_ptr<TThread> target)
    : TThread("ThreadTerminator"), FTarget(std::move(target)) {
    FreeOnTerminate = true;
    ++gLiveTerminators;
}

TThreadTerminator::~TThreadTerminator() {
    --gLiveTerminators;
}

int TThreadTerminator::LiveCount() {
    return gLiveTerminators.load();
}

void TThreadTerminator::Execute() {
    FTarget->Terminate();
    FTarget->WaitFor();
    FTarget.reset();
}

void FreeThreadInBackground(std::unique_ptr<TThread> thread) {
    if (!thread) return;
    // Owns itself: it deletes itself when its target has been freed.
    auto* disposer = new TThreadTerminator(std::move(thread));
    disposer->Start();
}

void RunDetached(TClosure work) {
    std::thread([work = std::move(work)] {
        SetCurrentThreadName("Detached");
        work();
    }).detach();
}

void ScheduleForcedExit(int64_t delayMs, int exitCode) {
    std::thread([delayMs, exitCode] {
        SetCurrentThreadName("ForcedExit");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::fprintf(stderr, "shutdown did not finish in %lld ms: forced exit\n", (long long)delayMs);
        std::fflush(stderr);
        std::_Exit(exitCode);
    }).detach();
}

int64_t GetTicks64() {
    return Clock().Ticks();
}

} // namespace kx
