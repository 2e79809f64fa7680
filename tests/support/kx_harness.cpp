#include "tests/support/kx_harness.h"

#include "toolkit/kx_threads.h"

#include <algorithm>

namespace kx::test {

TTimeHarness::TTimeHarness(int64_t stepMs, int64_t startWallMs)
    : FClock(1000000, startWallMs), FScope(FClock), FStepMs(stepMs > 0 ? stepMs : 1) {}

TTimeHarness::~TTimeHarness() { ProcessMainThreadQueue(); }

int TTimeHarness::AddPump(std::function<void(int64_t)> pump) {
    FPumps[FNextPump] = std::move(pump);
    return FNextPump++;
}

void TTimeHarness::RemovePump(int id) { FPumps.erase(id); }

void TTimeHarness::Advance(int64_t ms) {
    const int64_t end = FClock.Ticks() + ms;
    while (FClock.Ticks() < end) {
        const int64_t step = std::min(FStepMs, end - FClock.Ticks());
        // Copy: a pump may remove itself.
        auto pumps = FPumps;
        for (auto& [id, pump] : pumps) pump(step);
        FClock.Advance(step);
    }
    ProcessMainThreadQueue();
}

bool TTimeHarness::AdvanceUntil(const std::function<bool()>& pred, int64_t maxMs) {
    const int64_t end = FClock.Ticks() + maxMs;
    while (!pred() && FClock.Ticks() < end) Advance(std::min(FStepMs, end - FClock.Ticks()));
    return pred();
}

} // namespace kx::test
