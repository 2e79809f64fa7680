// Library file loading against xmllint's streaming parser on the same file
// (CPU time, median of five alternating runs), and adding 10,000 playlist
// rows into a 50,000-row list.

#include "kx_bench.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_trackbase.h"
#include "toolkit/kx_listmodel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Created on first use and kept until the program exits, when QTemporaryDir removes the folder;
// the paths handed out by LibraryFile and PlaylistFile therefore stay valid for the whole run.
QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// The static initialiser runs once, so the 100,000 entries are generated and saved on the first
// call and later calls return the same path.
QString LibraryFile() {
    static const QString file = [] {
        kx::TPlaylistEntryArr list;
        list.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            kx::TPlaylistEntry e;
            // A bare ampersand is not well-formed XML, so the title has to be stored escaped for
            // xmllint to accept the file.
            e.title = QStringLiteral("Title number %1 & more").arg(i);
            // Artists and albums repeat at different periods: entries 0 and 9000 share Album 0 but
            // have Artist 0 and Artist 4000.
            e.artist = QStringLiteral("Artist %1").arg(i % 5000);
            e.album = QStringLiteral("Album %1").arg(i % 9000);
            e.year = QStringLiteral("1999");
            e.genre = QStringLiteral("Pop");
            e.filename = QStringLiteral("/srv/music/artist %1/track %2.mp3").arg(i % 5000).arg(i);
            e.time = 180000 + i;
            e.size = 4000000 + i;
            e.bitrate = 320;
            e.DateAdded = QStringLiteral("2019-01-05 10:00:00");
            list.push_back(std::move(e));
        }
        const QString f = Dir().filePath(QStringLiteral("library.xml"));
        kx::TTrackBase::SaveBase(f, list);
        return f;
    }();
    return file;
}

// Ours: the calling thread's CPU time; xmllint: its own (process start
// included, a few milliseconds).
kxbench::TPair LoadAgainstXmllint(const QString& f) {
    std::vector<double> ours, ref;
    // Six rounds with the first discarded leave five samples of each.
    for (int i = 0; i < 6; ++i) {
        const double t0 = kxbench::ThreadCpuSeconds();
        {
            // The list lives in this inner block so that freeing its 100,000 entries falls before
            // the second clock reading and counts as part of the load.
            kx::TPlaylistEntryArr list;
            QString err;
            kx::TTrackBase::LoadBase(f, list, err, true);
            if (list.size() != 100000 || !err.isEmpty()) kxbench::Fail("the library did not load: " + err.toStdString());
        }
        const double t = kxbench::ThreadCpuSeconds() - t0;
        const kxbench::TToolRun r = kxbench::RunTool(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), f});
        if (!r.Ok()) kxbench::Fail("xmllint failed: " + r.err.toStdString());
        if (i == 0) continue; // both once before timing
        ours.push_back(t);
        ref.push_back(r.cpu);
    }
    return {kxbench::Median(ours), kxbench::Median(ref)};
}

// Built once, like the library file. The artist number fills both places marked %2: entry 701
// gives a length of 281, Artist 1 and the path /srv/music/a1/song 701.mp3.
QString PlaylistFile() {
    static const QString file = [] {
        QByteArray text = "#EXTM3U\r\n";
        for (int i = 0; i < 10000; ++i)
            text += QStringLiteral("#EXTINF:%1,Artist %2 - Song %3\r\n/srv/music/a%2/song %3.mp3\r\n")
                        .arg(180 + i % 120)
                        .arg(i % 700)
                        .arg(i)
                        .toUtf8();
        const QString f = Dir().filePath(QStringLiteral("add.m3u"));
        QFile out(f);
        if (out.open(QIODevice::WriteOnly)) out.write(text);
        return f;
    }();
    return file;
}

std::unique_ptr<kx::TKxListModel> List50k() {
    auto lv = std::make_unique<kx::TKxListModel>();
    // Sized in full up front because recs holds pointers to the elements; growing the vector later
    // could move them and leave those pointers dangling.
    std::vector<kx::TVirtualItem> rows(50000);
    std::vector<const kx::TVirtualItemData*> recs;
    for (int i = 0; i < 50000; ++i) {
        rows[size_t(i)].SubItems[1] = QStringLiteral("Row %1").arg(i);
        rows[size_t(i)].SubItems[5] = QStringLiteral("/srv/old/%1.mp3").arg(i);
        recs.push_back(&rows[size_t(i)]);
    }
    lv->InsertRows(0, recs);
    return lv;
}

// Times add(list) on a fresh 50,000-row list; building and freeing the list
// are not timed.
template <class TAdd> void TimedOn50k(benchmark::State& state, TAdd add) {
    for (auto _ : state) {
        state.PauseTiming();
        auto lv = List50k();
        state.ResumeTiming();
        add(*lv);
        // 50,000 rows plus the playlist's 10,000; any other total marks the benchmark as failed
        // instead of reporting a time.
        if (lv->Count() != 60000) state.SkipWithError("rows not added");
        state.PauseTiming();
        // Freed by hand while the clock is paused; left to the end of the scope, the destructor
        // would run after ResumeTiming.
        lv.reset();
        state.ResumeTiming();
    }
}

void BM_AddFiles(benchmark::State& state) {
    // Fetched before the timed loop so that writing the playlist is not measured.
    const QString f = PlaylistFile();
    TimedOn50k(state, [&](kx::TKxListModel& lv) { kx::AddFilesToListViewAt(&lv, f, 25000, 0); });
}
// The fixed iteration count becomes part of the benchmark's reported name, so main must look it up
// as "BM_AddFiles/iterations:10"; change both together.
BENCHMARK(BM_AddFiles)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const kxbench::TPair load = LoadAgainstXmllint(LibraryFile());
    kxbench::Print("library_load_100k", load.ours * 1000, load.ref * 1000, "ms",
                   "xmllint --stream --noout on the same file, its CPU time (process start included); ours: "
                   "CPU time of the loading thread; median of 5 alternating");
    return kxbench::Main(argc, argv, {{"add_files_10k", "BM_AddFiles/iterations:10", "", "ms", "-"}});
}
