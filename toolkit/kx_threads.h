#pragma once
// Hand-off of work to the main thread, the toolkit's thread class, background
// disposal of threads, the forced exit guard and the monotonic clock.
//
// The main thread is the thread that ran static initialisation (the thread of
// main()); it owns every window and playlist. Workers reach it only through
// RunInMainThread / QueueInMainThread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kx {

using TClosure = std::function<void()>;

bool IsMainThread();

// Runs the closure on the main thread and returns when it has run. On the
// main thread it runs at once, inline. From a worker the worker blocks until
// the main thread has run it; an exception thrown by the closure is rethrown
// in the caller. Any thread.
void RunInMainThread(TClosure closure);

// On the main thread runs the closure at once; elsewhere appends it to the
// main thread's queue and returns at once. Queued closures run in order.
// Closures must capture by value what they need. Any thread.
void QueueInMainThread(TClosure closure);

// Runs every pending closure, in order (closures queued meanwhile included).
// Returns how many ran. Main thread only. The Qt event loop calls it by
// itself; tests and main-thread waits call it directly.
int ProcessMainThreadQueue();

// Number of closures waiting. Any thread.
int PendingMainThreadClosures();

// The catching point of the main loop. With a handler set, an exception
// that a queued closure (ProcessMainThreadQueue) or a timer handler (TTimer)
// throws goes to it, and the loop goes on; without one it goes up the
// stack as before. RunMainLoopWork runs one piece of main-loop work so
// (the application's event dispatch uses it too). Main thread.
using TMainLoopExceptionHandler = std::function<void(std::exception_ptr error)>;
void SetMainLoopExceptionHandler(TMainLoopExceptionHandler handler);
void RunMainLoopWork(const std::function<void()>& work);

// Waits on the main thread until done() is true or timeoutMs passes (< 0:
// no limit), running queued closures meanwhile in slices of at most 1000 ms,
// so a worker that hands work to the main thread while the main thread waits
// for it does not dead-lock. Wake-ups come from NotifyMainThread() and from
// new closures. Returns done(). On another thread it just polls done() on
// the same wake-ups. Time here is real time: it waits for other threads.
bool MainThreadWaitFor(const std::function<bool()>& done, int64_t timeoutMs = -1);

// Wakes a MainThreadWaitFor so it re-tests its condition. Any thread.
void NotifyMainThread();

// A worker thread in the manner the rest of the suite expects: override
// Execute(), poll Terminated(), Start() to run. WaitFor() on the main thread
// keeps serving main-thread closures. Destroying a thread that has been
// started terminates it and waits for it.
class TThread {
public:
    explicit TThread(std::string name = {});
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    // Sets the terminate flag; Execute() is expected to notice it.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits until Execute() has returned. Safe on the main thread (see
    // MainThreadWaitFor). Returns false on time-out.
    bool WaitFor(int64_t timeoutMs = -1);
    const std::string& Name() const { return FName; }

    // With FreeOnTerminate set before Start(), the thread object deletes
    // itself when Execute() returns; nobody else may own it.
    bool FreeOnTerminate = false;

protected:
    virtual void Execute() = 0;
    // Called by Terminate() after the flag is set, so a thread that sleeps on
    // an event can be woken.
    virtual void TerminatedSet() {}

private:
    void ThreadProc();

    std::string FName;
    std::mutex FStartLock; // held while Start() stores FThread
    std::thread FThread;
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
};

// Terminates, waits for and frees a thread on a disposer thread of its own;
// returns at once. The caller gives up the thread. Null: nothing happens.
void FreeThreadInBackground(std::unique_ptr<TThread> thread);

// Runs work on a detached thread of its own and returns at once: for freeing
// something large off the main thread. The thread's start orders everything
// the caller did before it, so work may use what the caller hands it.
void RunDetached(TClosure work);

// The disposer thread of FreeThreadInBackground; frees itself when done.
class TThreadTerminator final : public TThread {
public:
    explicit TThreadTerminator(std::unique_ptr<TThread> target);
    ~TThreadTerminator() override;
    // Disposers alive now (they stay alive while their target runs).
    static int LiveCount();

protected:
    void Execute() override;

private:
    std::unique_ptr<TThread> FTarget;
};

// Exit code of a forced exit: an orderly shutdown that hung is a failure.
constexpr int kForcedExitCode = 3;

// Starts a detached thread that sleeps delayMs (25 s by default) and then
// ends the process with exitCode at once, without clean-up. Never cancelled.
void ScheduleForcedExit(int64_t delayMs = 25000, int exitCode = kForcedExitCode);

// 64-bit monotonic milliseconds from the process clock (kx_clock.h).
int64_t GetTicks64();

// Names the calling thread for debuggers (15 characters at most are kept).
void SetCurrentThreadName(const std::string& name);

} // namespace kx
