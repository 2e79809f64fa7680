#pragma once
// An automatic-reset event: Set() wakes one Wait() (or the next one, when
// nobody waits yet); several Set() calls before a Wait() count once. Set()
// never waits for a waiter. Any thread.

#include <condition_variable>
#include <mutex>

namespace kx {

class TAutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard lock(FLock);
            FSignalled = true;
        }
        FCv.notify_one();
    }
    // Waits without a time-out until the event is set, and resets it.
    void Wait() {
        std::unique_lock lock(FLock);
        FCv.wait(lock, [this] { return FSignalled; });
        FSignalled = false;
    }

private:
    std::mutex FLock; // guards FSignalled
    std::condition_variable FCv;
    bool FSignalled = false;
};

} // namespace kx
