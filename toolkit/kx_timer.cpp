#include "toolkit/kx_timer.h"

#include "toolkit/kx_clock.h"
#include "toolkit/kx_threads.h"

namespace kx {

TTimer::TTimer(int64_t intervalMs, bool enabled)
    : FBackend(Clock().CreateTimerBackend([this] { Fire(); })), FInterval(intervalMs),
      FAlive(std::make_shared<bool>(true)) {
    SetEnabled(enabled);
}

TTimer::~TTimer() {
    *FAlive = false;
    FBackend->Disarm();
}

void TTimer::SetInterval(int64_t ms) {
    FInterval = ms;
    Rearm();
}

void TTimer::SetEnabled(bool enabled) {
    FEnabled = enabled;
    Rearm();
}

void TTimer::Start(int64_t intervalMs) {
    FInterval = intervalMs;
    SetEnabled(true);
}

void TTimer::Rearm() {
    if (FEnabled && FInterval > 0 && FOneShot)
        FBackend->Arm(FInterval);
    else if (FEnabled && FInterval > 0)
        FBackend->ArmPeriodic(FInterval, false);
    else
        FBackend->Disarm();
}

void TTimer::Fire() {
    if (!FEnabled || FInterval <= 0) return;
    if (FOneShot)
        FEnabled = false;
    else
        FBackend->ArmPeriodic(FInterval, true); // before the handler, so its run time does not add drift
    if (!OnTimer) return;
    auto alive = FAlive;
    auto handler = OnTimer; // the handler may replace OnTimer or delete this timer
    RunMainLoopWork(handler);
    (void)alive;
}

} // namespace kx
