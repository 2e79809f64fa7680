// Library search: a one-letter search over a 100,000-entry library file that
// is already loaded, results delivered to the handler, against grep -i
// counting the matching lines of the same file.
#include "bench/kx_bench.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseSearch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

struct TSetup {
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<kx::TBaseSearch> search;
    size_t delivered = 0;
};

TSetup& Setup() {
    static std::unique_ptr<TSetup> s = [] {
        auto s = std::make_unique<TSetup>();
        s->file = s->dir.filePath("lib.xml");
        kx::TPlaylistEntryArr list(100000);
        for (int i = 0; i < 100000; ++i) {
            list[i].filename = QStringLiteral("/music/%1/%2.mp3").arg(i / 100).arg(i);
            list[i].title = QStringLiteral("Song %1").arg(i);
            list[i].artist = QStringLiteral("Artist %1").arg(i % 977);
        }
        kx::TTrackBase::SaveBase(s->file, list);
        TSetup* raw = s.get();
        s->search = std::make_unique<kx::TBaseSearch>(
            s->file, [raw](const std::vector<kx::TPlaylistEntry>& r, int code) {
                if (code == -1) raw->delivered = r.size();
            });
        s->search->Search("a", kx::sfArtist); // load once
        s->search->WaitFor();
        return s;
    }();
    return *s;
}

void BM_Search(benchmark::State& state) {
    TSetup& s = Setup();
    for (auto _ : state) {
        s.search->Search("a", kx::sfArtist);
        s.search->WaitFor();
        benchmark::DoNotOptimize(s.delivered);
    }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Grep(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        QProcess p;
        p.start("grep", {"-ci", "<artist>[^<]*a", s.file});
        p.waitForFinished(-1);
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}
BENCHMARK(BM_Grep)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TSetup& s = Setup();
    // Every entry's artist holds an "a": all of them are delivered.
    if (s.delivered != 100000) {
        std::fprintf(stderr, "search delivered %zu results, not 100000\n", s.delivered);
        return 1;
    }
    return kxbench::Main(argc, argv,
                         {{"search_100k", "BM_Search/min_time:3.000", "BM_Grep/min_time:3.000", "ms",
                           "grep -ci over the same 100000-entry library file"}});
}
