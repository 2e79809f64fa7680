// The choice of a filler on the main thread, inside a scheduler pass: 500
// prepared fillers against a full played-track history (2,500 entries, all
// within the repeat window), the filler log written and the row inserted
// after the playing row. The figure is the median of many fills; above
// 5 ms the benchmark fails (the pass runs every 240 ms beside everything
// else the main thread does). The reference does the same choice plainly:
// the played files and artists of the window put in hash sets, the 500
// fillers looked up in them, the one nearest the gap taken, a log line
// appended to a file and a row inserted into a plain vector.
#include "bench/kx_bench.h"
#include "bench/kx_benchhost.h"
#include "bench/kx_benchstation.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "playout/ov_playlist.h"
#include "playout/ov_sweepers.h"
#include "toolkit/kx_listmodel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kx;

constexpr double kLimitMs = 5.0;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    PlayerIni().SwDoNotRepeatTrack = true;
    PlayerIni().SwDoNotRepeatTrackTime = 360;
    // The artist check too: the slower of the two rules.
    PlayerIni().SwDoNotRepeatArtist = true;
    PlayerIni().SwDoNotRepeatArtistTime = 360;

    // 2,500 played tracks of the last hours, 100 of them fillers, every
    // tenth artist a station voice also found on fillers.
    const TDateTime now = NowDateTime();
    ClearPlayedTracks();
    std::vector<TPlayedTrack> played;
    for (int i = kPlayedTracksMax - 1; i >= 0; --i) {
        TPlayedTrack p;
        p.T.filename = i % 25 == 0 ? QString("/srv/sweepers/sw%1.mp3").arg(i / 5)
                                   : QString("/srv/music/%1/track %2.mp3").arg(i % 97).arg(i);
        p.T.artist = i % 10 == 0 ? QString("Voice %1").arg(i % 7) : QString("Artist %1").arg(i % 613);
        p.TS = now - double(i) * 0.1 / 1440.0;
        AddPlayedTrack(p);
        played.push_back(p);
    }
    TSchedule event;
    for (int i = 0; i < 500; ++i) {
        TPlaylistEntry f = EmptyPlaylistEntry();
        f.filename = QString("/srv/sweepers/sw%1.mp3").arg(i);
        f.artist = i % 3 == 0 ? QString("Voice %1").arg(i % 11) : QString();
        f.title = QString("Sweeper %1").arg(i);
        // 5 s to 65 s: few are within the delta of a 40 s gap, so the whole
        // list is searched.
        f.time = 5000 + (int64_t(i) * 7919) % 60000;
        f.MixPoint = i % 2 ? -1 : 500;
        event.FillerData.D.push_back(f);
    }
    PlayerIni().SweeperDelta = 300; // few candidates: the search runs through

    TKxListModel list;
    kxbench::TOneListHost host;
    host.List = &list;
    TPlaylist pl(&host);
    pl.SetLVM(&list);
    pl.SetLV(&list);
    for (int i = 0; i < 200; ++i) {
        TVirtualItem r;
        r.SubItems[5] = QString("/srv/music/%1.mp3").arg(i);
        r.ImageIndex = 54;
        list._insert(list.Count(), r);
    }
    list.SetiMarked(10);
    TSweepers sweepers([](const QString&) { return nullptr; }, [&pl] { return &pl; });

    std::vector<double> ms;
    int inserted = 0;
    for (int round = 0; round < 60; ++round) {
        event.FillerData.FillerInserted = false;
        const int before = list.Count();
        const auto t0 = std::chrono::steady_clock::now();
        sweepers.FillWithSweeper(event, 40000);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (list.Count() == before + 1) {
            ++inserted;
            list._delete(11, true);
        }
    }
    if (inserted != int(ms.size()) || !event.FillerData.FillerInserted)
        kxbench::Fail("the fill inserted no filler");
    const double median = kxbench::Median(ms);

    // The plain choice, as many times.
    std::vector<std::unique_ptr<TVirtualItem>> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(std::make_unique<TVirtualItem>());
    QFile log(dir.filePath("plain-filler.log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) kxbench::Fail("cannot write the plain log");
    const double window = 360.0 / 1440.0;
    std::vector<double> plainMs;
    for (int round = 0; round < 60; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        QSet<QString> files, artists;
        for (const TPlayedTrack& p : played)
            if (now - p.TS < window) {
                files.insert(p.T.filename);
                if (!p.T.artist.isEmpty()) artists.insert(p.T.artist.toLower());
            }
        const TPlaylistEntry* best = nullptr;
        for (const TPlaylistEntry& f : event.FillerData.D) {
            if (files.contains(f.filename) || (!f.artist.isEmpty() && artists.contains(f.artist.toLower())))
                continue;
            if (!best || std::llabs(f.time - 40000) < std::llabs(best->time - 40000)) best = &f;
        }
        if (!best) kxbench::Fail("the plain choice found no filler");
        log.write((best->filename + '\n').toUtf8());
        log.flush();
        auto row = std::make_unique<TVirtualItem>();
        row->SubItems[5] = best->filename;
        rows.insert(rows.begin() + 11, std::move(row));
        plainMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        rows.erase(rows.begin() + 11);
    }
    kxbench::Print(
        "fill_with_sweeper", median, kxbench::Median(plainMs), "ms",
        "the same choice done plainly: the window's played files and artists in hash sets, the 500 "
        "fillers looked up, the nearest to the gap taken, a log line appended, a row inserted into a "
        "std::vector");
    if (median > kLimitMs) {
        std::fprintf(stderr, "fill_with_sweeper: %.3f ms is above the %.1f ms bound\n", median, kLimitMs);
        return 1;
    }
    return 0;
}
