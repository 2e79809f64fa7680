// Whole-station figures: 24 virtual hours on air with faults injected (the
// soak of tests/soak). The wall time of the hours on air, the growth of
// resident memory from hour 2 to hour 24 (each the median of the hour before
// it), and the longest silence heard.
// No outside program does this work: the figures stand without a reference.
#include "bench/kx_bench.h"
#include "tests/soak/soak_run.h"

int main(int, char**) {
    kx::soak::TSoakConfig config;
    config.Hours = 24;
    kx::soak::TSoakFigures f;
    const int rc = kx::soak::RunSoak(config, &f);
    if (rc == 2) kxbench::Fail("the soak station could not be set up");
    kxbench::Print("soak_24h_wall", f.WallSeconds, -1, "s", "-");
    kxbench::Print("soak_rss_growth", f.RssGrowthPct, -1, "pct", "-");
    kxbench::Print("soak_longest_gap", double(f.LongestGapMs), -1, "ms", "-");
    if (!f.Passed) kxbench::Fail("the soak's checks failed (see its output)");
    return 0;
}
