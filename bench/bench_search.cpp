// Library search: a one-letter search of the artists of a 100,000-entry
// library file that is already loaded, results delivered to the handler,
// against grep -i counting the entries of the same file whose artist
// attribute holds the letter. Both must find the same entries.
#include "bench/kx_bench.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseSearch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

constexpr size_t kMatches = 33334; // entries 0, 3, 6, ...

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
            // A third of the artists hold an "a"; no title does.
            static const char* const kNames[3] = {"Artist", "Singer", "Duo"};
            list[i].artist = QStringLiteral("%1 %2").arg(QLatin1String(kNames[i % 3])).arg(i % 977);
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
        s.delivered = 0;
        s.search->Search("a", kx::sfArtist);
        s.search->WaitFor();
        if (s.delivered != kMatches) {
            state.SkipWithError("the search did not deliver every match");
            break;
        }
    }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same search by grep: one entry per line, the artist an attribute. The
// byte locale: the file is ASCII, and grep's UTF-8 matching is 8 times slower.
void BM_Grep(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        const kxbench::TToolRun r = kxbench::RunTool("env", {"LC_ALL=C", "grep", "-ci", " artist=\"[^\"]*a", s.file});
        if (!r.Ok() || r.out.trimmed().toULongLong() != kMatches) {
            state.SkipWithError(("grep found " + r.out.trimmed() + " entries").constData());
            break;
        }
    }
}
BENCHMARK(BM_Grep)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup();
    return kxbench::Main(argc, argv,
                         {{"search_100k", "BM_Search/min_time:3.000", "BM_Grep/min_time:3.000", "ms",
                           "LC_ALL=C grep -ci ' artist=\"[^\"]*a' over the same 100000-entry library file (process "
                           "start included), the same 33334 entries found"}});
}
