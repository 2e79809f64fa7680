// Track lists: one selection (take) from a 50,000-file folder source whose
// list is already in the store, against `find` listing the same folder (the
// selection rescans the folder to notice changes, so a listing is its floor).
#include "bench/kx_bench.h"
#include "foundation/ov_datafolder.h"
#include "library/TrackList.h"
#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

constexpr int kFiles = 50000;

struct TSetup {
    QTemporaryDir dir;
    QString folder;
};

TSetup& Setup() {
    static std::unique_ptr<TSetup> s = [] {
        auto s = std::make_unique<TSetup>();
        s->folder = s->dir.filePath("music");
        QDir().mkpath(s->folder);
        for (int i = 0; i < kFiles; ++i) {
            QFile f(s->folder + QStringLiteral("/%1 - Track.mp3").arg(i));
            f.open(QIODevice::WriteOnly);
        }
        kx::SetDataFolders(s->dir.path() + "/", s->dir.path());
        kx::SeedRandom(1);
        // Tags are not what is measured here: every candidate is eligible.
        kx::TTrackList::SetTrackInfoReader([](const QString& fn, kx::TPlaylistEntry& e) { e.filename = fn; });
        kx::TTrackList::GetNextTrack(s->folder + "/*1", false, true); // warm the store
        return s;
    }();
    return *s;
}

void BM_SelectTake(benchmark::State& state) {
    const TSetup& s = Setup();
    const QString src = s.folder + "/*1";
    for (auto _ : state) {
        const QString f = kx::TTrackList::GetNextTrack(src, true, true);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_SelectTake)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FindListing(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        QProcess p;
        p.start("find", {s.folder, "-type", "f", "-name", "*.mp3"});
        p.waitForFinished(-1);
        const QByteArray out = p.readAllStandardOutput();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || out.count('\n') != kFiles) {
            state.SkipWithError("find did not list the folder");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FindListing)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup();
    return kxbench::Main(
        argc, argv,
        {{"tracklist_select_50k", "BM_SelectTake/min_time:3.000", "BM_FindListing/min_time:3.000", "ms",
          "find -type f -name *.mp3 process (start included) listing the same 50000-file folder"}});
}
