// Library file loading against xmllint's streaming parser on the same file,
// and adding 10,000 playlist rows into a 50,000-row list.

#include "kx_bench.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_trackbase.h"
#include "toolkit/kx_listmodel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

QString LibraryFile() {
    static const QString file = [] {
        kx::TPlaylistEntryArr list;
        list.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            kx::TPlaylistEntry e;
            e.title = QStringLiteral("Title number %1 & more").arg(i);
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

void BM_LoadBase(benchmark::State& state) {
    const QString f = LibraryFile();
    for (auto _ : state) {
        kx::TPlaylistEntryArr list;
        QString err;
        kx::TTrackBase::LoadBase(f, list, err, true);
        if (list.size() != 100000 || !err.isEmpty()) state.SkipWithError("library did not load");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_LoadBase)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_XmllintStream(benchmark::State& state) {
    const QString f = LibraryFile();
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), f});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) state.SkipWithError("xmllint failed");
    }
}
BENCHMARK(BM_XmllintStream)->Unit(benchmark::kMillisecond)->Iterations(10);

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
        if (lv->Count() != 60000) state.SkipWithError("rows not added");
        state.PauseTiming();
        lv.reset();
        state.ResumeTiming();
    }
}

void BM_AddFiles(benchmark::State& state) {
    const QString f = PlaylistFile();
    TimedOn50k(state, [&](kx::TKxListModel& lv) { kx::AddFilesToListViewAt(&lv, f, 25000, 0); });
}
BENCHMARK(BM_AddFiles)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same rows inserted one at a time at one position, as a plain loop over
// the list would: every insert moves the tail.
void BM_InsertOneByOne(benchmark::State& state) {
    const QString f = PlaylistFile();
    TimedOn50k(state, [&](kx::TKxListModel& lv) {
        kx::TPlaylistEntryArr entries;
        kx::ReadPlaylistFileFast(f, entries);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            kx::TVirtualItem row;
            kx::FillListItemFromEntry(*it, row, kx::fiNoMeasure);
            lv._insert(25000, row);
        }
    });
}
BENCHMARK(BM_InsertOneByOne)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kxbench::Main(argc, argv,
                         {{"library_load_100k", "BM_LoadBase/iterations:10", "BM_XmllintStream/iterations:10",
                           "ms", "xmllint_--stream_--noout_on_the_same_file"},
                          {"add_files_10k", "BM_AddFiles/iterations:10", "BM_InsertOneByOne/iterations:10",
                           "ms", "one_insert_per_row_at_the_same_position"}});
}
