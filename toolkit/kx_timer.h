#pragma once
// TTimer: the timer every timed behaviour of the suite uses. It runs on the
// process clock (kx_clock.h): Qt timers in production, virtual time in tests.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

class TTimerBackend;

class TTimer {
public:
    explicit TTimer(int64_t intervalMs = 1000, bool enabled = false);
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // Handler called each time the interval has passed while enabled.
    std::function<void()> OnTimer;

    int64_t Interval() const { return FInterval; }
    // Changing the interval of an enabled timer restarts its countdown.
    void SetInterval(int64_t ms);
    bool Enabled() const { return FEnabled; }
    // Enabling (even when already enabled) restarts the countdown. A timer
    // with interval 0 or no handler never fires.
    void SetEnabled(bool enabled);
    // A one-shot timer disables itself before calling its handler.
    bool OneShot() const { return FOneShot; }
    void SetOneShot(bool oneShot) { FOneShot = oneShot; }

    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }
    // Sets the interval and enables.
    void Start(int64_t intervalMs);

private:
    void Rearm();
    void Fire();

    std::unique_ptr<TTimerBackend> FBackend;
    int64_t FInterval;
    bool FEnabled = false;
    bool FOneShot = false;
    std::shared_ptr<bool> FAlive; // lets Fire() notice the handler deleted us
};

} // namespace kx
