#pragma once
// Benchmark support: Google Benchmark runs the figures; Main() prints each
// figure as one line "BENCH <name> ours=<n> ref=<n> ratio=<r> unit=<u> ref_is=<what>".

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kxbench {

struct TFigure {
    std::string name;     // BENCH name
    std::string ours;     // Google Benchmark name of our side
    std::string ref;      // Google Benchmark name of the reference, empty: none
    std::string unit;     // "ns", "us", "ms", "s"
    std::string refIs;    // what the reference is
};

// Runs the registered benchmarks and prints the figures. Returns 0.
int Main(int argc, char** argv, const std::vector<TFigure>& figures);

// Prints one figure measured by other means (ref < 0: no reference).
void Print(const std::string& name, double ours, double ref, const std::string& unit, const std::string& refIs);

} // namespace kxbench
