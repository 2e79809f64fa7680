#include "bench/kx_bench.h"

#include <cstdio>
#include <map>

namespace kxbench {

namespace {

class TCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns; // real time per iteration in ns

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const double t = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                             benchmark::GetTimeUnitMultiplier(r.time_unit);
            ns[r.benchmark_name()] = t;
        }
    }
    bool ReportContext(const Context&) override { return true; }
    void Finalize() override {}
};

double FromNs(double ns, const std::string& unit) {
    if (unit == "us") return ns / 1e3;
    if (unit == "ms") return ns / 1e6;
    if (unit == "s") return ns / 1e9;
    return ns;
}

} // namespace

void Print(const std::string& name, double ours, double ref, const std::string& unit, const std::string& refIs) {
    if (ref < 0)
        std::printf("BENCH %s ours=%.6g ref=- ratio=- unit=%s ref_is=%s\n", name.c_str(), ours, unit.c_str(),
                    refIs.empty() ? "-" : refIs.c_str());
    else
        std::printf("BENCH %s ours=%.6g ref=%.6g ratio=%.4g unit=%s ref_is=%s\n", name.c_str(), ours, ref,
                    ref > 0 ? ours / ref : 0.0, unit.c_str(), refIs.c_str());
    std::fflush(stdout);
}

int Main(int argc, char** argv, const std::vector<TFigure>& figures) {
    benchmark::Initialize(&argc, argv);
    TCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const TFigure& f : figures) {
        auto o = collector.ns.find(f.ours);
        if (o == collector.ns.end()) continue;
        double ref = -1;
        if (!f.ref.empty()) {
            auto r = collector.ns.find(f.ref);
            if (r != collector.ns.end()) ref = FromNs(r->second, f.unit);
        }
        Print(f.name, FromNs(o->second, f.unit), ref, f.unit, f.refIs);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace kxbench
