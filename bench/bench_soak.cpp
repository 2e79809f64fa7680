// Whole-station figures: 24 virtual hours on air with faults injected (the
// soak of tests/soak): the wall time of the hours on air, the resident
// memory of the last hour against hour 2 (each the median of its hour), and
// the longest silence heard. The reference is the same station, library
// and seed on air for the same hours with no fault injected, in the same
// run: what the faults cost on top of a day on air.
#include "bench/kx_bench.h"
#include "tests/soak/soak_run.h"

#include <cstdio>

int main(int, char**) {
    kx::soak::TSoakConfig config;
    config.Hours = 24;
    kx::soak::TSoakFigures f;
    if (kx::soak::RunSoak(config, &f) == 2) kxbench::Fail("the soak station could not be set up");
    if (!f.Passed) kxbench::Fail("the soak's checks failed (see its output)");
    kx::soak::TSoakConfig bare = config;
    bare.Faults = false;
    kx::soak::TSoakFigures r;
    // (the fault checks of a run without faults are not its business)
    if (kx::soak::RunSoak(bare, &r) == 2) kxbench::Fail("the reference station could not be set up");
    // The last hour's median resident memory in per cent of hour 2's: the
    // growth may be negative, this never is.
    auto lateOfEarly = [](const kx::soak::TSoakFigures& x) { return 100.0 + x.RssGrowthPct; };
    if (r.WallSeconds <= 0 || lateOfEarly(r) <= 0 || r.LongestGapMs <= 0)
        kxbench::Fail("the reference run measured nothing");
    const char* refIs =
        "the same station, library and seed on air for 24 virtual hours with no fault injected";
    kxbench::Print("soak_24h_wall", f.WallSeconds, r.WallSeconds, "s", refIs);
    kxbench::Print("soak_rss_late_of_early", lateOfEarly(f), lateOfEarly(r), "pct", refIs);
    kxbench::Print("soak_longest_gap", double(f.LongestGapMs), double(r.LongestGapMs), "ms", refIs);
    std::fprintf(
        stderr, "soak: resident memory growth from hour 2 to hour 24: %.2f %% with faults, %.2f %% without\n",
        f.RssGrowthPct, r.RssGrowthPct);
    return 0;
}
