#pragma once
// A whole soak run: the library, the station, the fault plan, the virtual
// hours on air, the checks, and the figures a benchmark prints.

#include <QtCore/QString>

#include <cstdint>

namespace kx::soak {

struct TSoakConfig {
    double Hours = 24;
    uint32_t Seed = 20261214;
    QString Cache;  // the libraries' cache (empty: $KX_SOAK_CACHE or ~/.cache/orvalis-soak)
    QString Work;   // the run's folder (empty: a new one under the temporary folder, removed after)
    int Jobs = 2;   // encoders at once while the library is made
    int64_t MaxGapMs = 3000;
    QString LogOut; // where the event log of the run is copied (for comparing two runs)
    bool Keep = false;
    bool Faults = true; // false: the same station on air with no fault injected (a reference run)
};

struct TSoakFigures {
    double WallSeconds = 0;  // the hours on air, the library not counted
    double RssGrowthPct = 0;
    int64_t LongestGapMs = 0;
    bool Passed = false;
};

// Runs the scenario and prints the checks to standard output; 0 when every
// check passed, 1 when one failed, 2 when the run could not be set up.
int RunSoak(const TSoakConfig& config, TSoakFigures* figures = nullptr);

} // namespace kx::soak
