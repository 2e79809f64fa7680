// The playlist generator on a 100,000-track library file:
//  - listsmith_24h_100k: one 24-hour time-mode generation (no artist twice,
//    rotation, jingles, hourly time signals, two advertisement blocks), the
//    library load included, against the sqlite3 program importing the same
//    tracks from CSV and picking a random 24-hour set of distinct artists in
//    one query. The generation after the load must stay under 0.2 s.
//  - listsmith_count_10k: 10,000 tracks with no track twice from the same
//    library, load included, against the sqlite3 program importing the same
//    CSV and listing 10,000 distinct tracks in random order.
#include "bench/kx_bench.h"
#include "foundation/ov_trackbase.h"
#include "library/TagEdit.h"
#include "listsmith/ls_generator.h"
#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <vector>

namespace {

using namespace kx;

constexpr int kTracks = 100000;

QString WriteM3U(const QTemporaryDir& dir, const QString& name, const QStringList& files, int seconds) {
    QByteArray text = "#EXTM3U\r\n";
    for (const QString& f : files)
        text += QStringLiteral("#EXTINF:%1,%2\r\n%2\r\n").arg(seconds).arg(f).toUtf8();
    const QString path = dir.filePath(name);
    if (!kxbench::WriteFile(path, text)) kxbench::Fail("cannot write " + path.toStdString());
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TDatabaseParams params;
    params.Init();
    InitTrackInfoStorage(TAddInfoStorageType::aiAPE, params);

    // The library: 20,000 artists, 3 to 5 minutes a track.
    TPlaylistEntryArr lib;
    lib.reserve(kTracks);
    QByteArray csv;
    for (int i = 0; i < kTracks; ++i) {
        TPlaylistEntry e;
        e.filename = QStringLiteral("/music/%1/track%2.mp3").arg(i % 20000).arg(i);
        e.artist = QStringLiteral("Artist %1").arg(i % 20000);
        e.title = QStringLiteral("Title %1").arg(i);
        e.time = 180000 + (int64_t(i) * 7919 % 120) * 1000;
        csv += QStringLiteral("%1,%2,%3,%4\n").arg(e.filename, e.artist, e.title).arg(e.time).toUtf8();
        lib.push_back(std::move(e));
    }
    const QString library = dir.filePath("library.xml");
    TTrackBase::SaveBase(library, lib);
    const QString csvFile = dir.filePath("tracks.csv");
    if (!kxbench::WriteFile(csvFile, csv)) kxbench::Fail("cannot write the CSV file");
    const QString script = dir.filePath("pick.sql");
    kxbench::WriteFile(
        script,
        "CREATE TABLE tracks(file TEXT, artist TEXT, title TEXT, ms INTEGER);\n"
        ".import --csv " +
            csvFile.toUtf8() +
            " tracks\n"
            "WITH r AS (SELECT file, ms, row_number() OVER (PARTITION BY artist ORDER BY random()) AS k "
            "FROM tracks), p AS (SELECT file, ms FROM r WHERE k = 1 ORDER BY random() LIMIT 2000), "
            "s AS (SELECT file, sum(ms) OVER (ROWS UNBOUNDED PRECEDING) AS t FROM p) "
            "SELECT count(*) FROM s WHERE t <= 86400000;\n");

    QStringList rotation, jingles, hourSignals;
    for (int i = 0; i < 10; ++i)
        rotation << QStringLiteral("/rot/rot%1.mp3").arg(i);
    for (int i = 0; i < 5; ++i)
        jingles << QStringLiteral("/jin/jingle%1.mp3").arg(i);
    for (int h = 0; h < 24; ++h)
        hourSignals << QString::asprintf("/sig/%.2d signal.mp3", h);
    TGeneratorSettings s;
    s.SourcePath = library;
    s.LengthMode = 2;
    s.StartHour = 0;
    s.Minutes = kDayMinutes;
    s.NoRepeatArtists = true;
    s.Rotation = true;
    s.RotationInterval = 4;
    s.RotationPlaylist = WriteM3U(dir, "rotation.m3u8", rotation, 200);
    s.Jingles = true;
    s.JingleInterval = 3;
    s.JinglePlaylist = WriteM3U(dir, "jingles.m3u8", jingles, 10);
    s.TimeSignal = true;
    s.TimeSignalPlaylist = WriteM3U(dir, "signals.m3u8", hourSignals, 5);
    s.Ads = true;
    s.AdPlaylists << WriteM3U(dir, "08-15 morning.m3u8", {"/ads/m1.mp3", "/ads/m2.mp3"}, 30)
                  << WriteM3U(dir, "17-30 evening.m3u8", {"/ads/e1.mp3", "/ads/e2.mp3", "/ads/e3.mp3"}, 30);
    const QString out = dir.filePath("Stack.m3u8");

    std::vector<double> load, day, ref;
    for (int round = 0; round < 5; ++round) {
        SeedRandom(uint64_t(round) + 1);
        double t = kxbench::WallSeconds();
        TListsmithGenerator loader;
        if (loader.LoadTrackSource(library) != kTracks) kxbench::Fail("the library did not load whole");
        load.push_back(kxbench::WallSeconds() - t);

        QFile::remove(out);
        TListsmithGenerator g;
        t = kxbench::WallSeconds();
        const TGenerationResult r = g.Generate(s, out);
        day.push_back(kxbench::WallSeconds() - t);
        if (!r.Ok || r.TotalMinutes < kDayMinutes - 10)
            kxbench::Fail("the 24-hour generation did not fill the day");

        const kxbench::TToolRun sql = kxbench::RunTool("sqlite3", {":memory:", ".read " + script});
        if (!sql.Ok() || sql.out.trimmed().toInt() < 200)
            kxbench::Fail("sqlite3 did not pick a day: " + sql.err.toStdString());
        ref.push_back(sql.wall);
    }
    const double afterLoad = kxbench::Median(day) - kxbench::Median(load);
    kxbench::Print("listsmith_24h_100k", kxbench::Median(day), kxbench::Median(ref), "s",
                   "sqlite3 importing the same tracks from CSV and picking a random 24-hour set of distinct "
                   "artists in one query");
    std::fprintf(stderr, "listsmith_24h_100k: load %.3f s, generation after the load %.3f s\n",
                 kxbench::Median(load), afterLoad);
    if (afterLoad >= 0.2) kxbench::Fail("the generation after the load took 0.2 s or more");

    TGeneratorSettings count;
    count.SourcePath = library;
    count.Count = 10000;
    count.DontRepeat = true;
    const QString countScript = dir.filePath("count.sql");
    kxbench::WriteFile(countScript, "CREATE TABLE tracks(file TEXT, artist TEXT, title TEXT, ms INTEGER);\n"
                                    ".import --csv " +
                                        csvFile.toUtf8() +
                                        " tracks\n"
                                        "SELECT DISTINCT file FROM tracks ORDER BY random() LIMIT 10000;\n");
    std::vector<double> counts, countRef;
    for (int round = 0; round < 5; ++round) {
        const kxbench::TToolRun sql = kxbench::RunTool("sqlite3", {":memory:", ".read " + countScript});
        if (!sql.Ok() || sql.out.count('\n') != 10000) kxbench::Fail("sqlite3 did not list 10,000 tracks");
        countRef.push_back(sql.wall);
        SeedRandom(uint64_t(round) + 1);
        QFile::remove(out);
        TListsmithGenerator g;
        const double t = kxbench::WallSeconds();
        if (!g.Generate(count, out).Ok) kxbench::Fail("the count generation ran short");
        counts.push_back(kxbench::WallSeconds() - t);
    }
    kxbench::Print(
        "listsmith_count_10k", kxbench::Median(counts), kxbench::Median(countRef), "s",
        "sqlite3 importing the same tracks from CSV and listing 10,000 distinct ones in random order "
        "(process start included)");
    return 0;
}
