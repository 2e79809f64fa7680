// orvalis_soak: a station on air for many virtual hours with faults
// injected; prints the seed, the faults and the checks.
//   orvalis_soak [--hours N] [--seed S] [--cache DIR] [--work DIR] [--keep]
//                [--jobs J] [--max-gap MS] [--log-out FILE]
#include "tests/soak/soak_run.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    kx::soak::TSoakConfig c;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take = [&] {
            if (!v) {
                std::fprintf(stderr, "orvalis_soak: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            ++i;
            return QString::fromLocal8Bit(v);
        };
        if (a == "--hours") c.Hours = take().toDouble();
        else if (a == "--seed") c.Seed = take().toUInt();
        else if (a == "--cache") c.Cache = take();
        else if (a == "--work") c.Work = take();
        else if (a == "--jobs") c.Jobs = take().toInt();
        else if (a == "--max-gap") c.MaxGapMs = take().toLongLong();
        else if (a == "--log-out") c.LogOut = take();
        else if (a == "--keep") c.Keep = true;
        else {
            std::fprintf(stderr, "orvalis_soak: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (c.Hours <= 0 || c.Hours > 24 * 31) {
        std::fprintf(stderr, "orvalis_soak: --hours takes a number of hours above 0\n");
        return 2;
    }
    return kx::soak::RunSoak(c);
}
