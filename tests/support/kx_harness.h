#pragma once
// The virtual-time harness: installs a TVirtualClock as the process clock and
// advances it step by step. Each step first runs the registered pumps (the
// no-sound audio device renders the step's audio), then moves the clock,
// firing due timers in order and draining queued main-thread work.
// Main thread only.

#include "toolkit/kx_clock.h"

#include <cstdint>
#include <functional>
#include <map>

namespace kx::test {

class TTimeHarness {
public:
    explicit TTimeHarness(int64_t stepMs = 10, int64_t startWallMs = 1767225600000);
    ~TTimeHarness();

    TVirtualClock& Clock() { return FClock; }
    int64_t Now() const { return FClock.Ticks(); }
    int64_t StepMs() const { return FStepMs; }
    void SetStepMs(int64_t ms) { FStepMs = ms > 0 ? ms : 1; }

    // A pump is called with the length of each step before timers fire.
    int AddPump(std::function<void(int64_t stepMs)> pump);
    void RemovePump(int id);

    // Advances virtual time by ms in steps.
    void Advance(int64_t ms);
    // Advances until pred() is true, at most maxMs; returns pred().
    bool AdvanceUntil(const std::function<bool()>& pred, int64_t maxMs);

private:
    TVirtualClock FClock;
    TScopedClock FScope;
    int64_t FStepMs;
    std::map<int, std::function<void(int64_t)>> FPumps;
    int FNextPump = 1;
};

} // namespace kx::test
