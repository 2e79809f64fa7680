#include "platform/system/kx_freeze.h"

#include "platform/system/kx_backtrace.h"
#include "platform/system/kx_crash.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace kx::sys {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxFrames = 64;

int StackSignal() {
    return SIGRTMIN + 5;
}

// The process's freeze check: one watch thread, its state, and the main
// thread's stack taken by the signal handler.
struct TFreezeState {
    std::mutex lock; // guards everything but the atomics
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    TFreezeSetup setup;
    pid_t mainTid = 0;
    std::atomic<int> pauses{0};
    std::atomic<bool> pending{false};  // a request waits in the main thread's queue
    std::atomic<bool> reported{false}; // this freeze has its report
    std::atomic<int> reports{0};
    Clock::time_point asked;
    // Held by the watch thread while it posts a request and taken by the
    // request when it runs: the main thread that frees the posted call then
    // sees it fully made (Qt's event queue hands it over out of sight of
    // thread checkers). The main thread never waits on it longer than one post.
    std::mutex postLock;

    // Written by the signal handler on the main thread.
    void* frames[kMaxFrames];
    std::atomic<int> frameCount{0};
    std::atomic<bool> stackReady{false};
};

TFreezeState& State() {
    static auto* s = new TFreezeState; // never destroyed: queued requests may outlive a stop
    return *s;
}

void OnStackSignal(int, siginfo_t*, void*) {
    TFreezeState& s = State();
    const int n = backtrace(s.frames, kMaxFrames);
    s.frameCount.store(n, std::memory_order_relaxed);
    s.stackReady.store(true, std::memory_order_release);
}

void WriteReport(TFreezeState& s, int64_t stillMs) {
    // The main thread records its own stack; it stands still, so it is
    // interrupted wherever it waits or loops.
    s.stackReady.store(false);
    const bool asked = s.mainTid && syscall(SYS_tgkill, getpid(), s.mainTid, StackSignal()) == 0;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (asked && !s.stackReady.load(std::memory_order_acquire) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    static char buffer[64 * 1024];
    TSafeText r(buffer, sizeof buffer);
    PutCrashReportHeader(r);
    r.PutLabel("freeze");
    r.Put("the main thread has not turned for ");
    r.PutDec(uint64_t(stillMs / 1000));
    r.Put(" s\n");
    PutCrashReportExtraLines(r);
    r.Put("\nmain thread backtrace:\n");
    if (s.stackReady.load(std::memory_order_acquire)) {
        // The first frames are the signal handler's own.
        const int n = s.frameCount.load();
        int first = 0;
        while (first < n && first < 2) ++first;
        r.PutFrames(s.frames + first, n - first, false);
    } else {
        r.Put("  (the main thread did not answer)\n");
    }
    const int fd = OpenCrashReportFile();
    if (fd >= 0) {
        WriteAllSafe(fd, r.Data(), r.Length());
        ::close(fd);
    }
    WriteAllSafe(STDERR_FILENO, r.Data(), r.Length());
    s.reports.fetch_add(1);
}

void Ask(TFreezeState& s) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    s.pending.store(true);
    s.asked = Clock::now();
    std::lock_guard posting(s.postLock);
    QMetaObject::invokeMethod(
        app,
        [] {
            TFreezeState& st = State();
            { std::lock_guard posted(st.postLock); }
            st.pending.store(false);
            st.reported.store(false);
        },
        Qt::QueuedConnection);
}

void Watch() {
    pthread_setname_np(pthread_self(), "freeze-check");
    PrepareCrashStackForThread();
    TFreezeState& s = State();
    std::unique_lock l(s.lock);
    while (!s.stop) {
        s.wake.wait_for(l, std::chrono::milliseconds(s.setup.pollMs));
        if (s.stop) break;
        if (s.pauses.load() > 0) {
            // Nothing waits while paused: the first look after the resume
            // asks anew.
            s.pending.store(false);
            s.reported.store(false);
            continue;
        }
        if (!s.pending.load()) {
            Ask(s);
            continue;
        }
        const int64_t still =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.asked).count();
        if (still >= s.setup.freezeMs && !s.reported.exchange(true)) WriteReport(s, still);
    }
}

} // namespace

void StartFreezeCheck(const TFreezeSetup& setup) {
    TFreezeState& s = State();
    StopFreezeCheck();
    struct sigaction sa{};
    sa.sa_sigaction = OnStackSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(StackSignal(), &sa, nullptr);
    // The first backtrace() loads the unwinder; that must not happen in the
    // handler.
    void* warm[2];
    backtrace(warm, 2);
    std::lock_guard g(s.lock);
    s.setup = setup;
    if (s.setup.pollMs <= 0) s.setup.pollMs = 1000;
    s.mainTid = pid_t(syscall(SYS_gettid));
    s.stop = false;
    s.pending.store(false);
    s.reported.store(false);
    s.pauses.store(setup.paused ? 1 : 0);
    s.thread = std::thread(Watch);
}

void StopFreezeCheck() {
    TFreezeState& s = State();
    std::thread t;
    {
        std::lock_guard g(s.lock);
        if (!s.thread.joinable()) return;
        s.stop = true;
        t = std::move(s.thread);
    }
    s.wake.notify_all();
    t.join();
}

void PauseFreezeCheck() {
    State().pauses.fetch_add(1);
}

void ResumeFreezeCheck() {
    TFreezeState& s = State();
    int n = s.pauses.load();
    while (n > 0 && !s.pauses.compare_exchange_weak(n, n - 1)) {
    }
}

bool FreezeCheckRunning() {
    TFreezeState& s = State();
    std::lock_guard g(s.lock);
    return s.thread.joinable();
}

int FreezeReportCount() {
    return State().reports.load();
}

} // namespace kx::sys
