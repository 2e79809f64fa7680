// One rule checker over every playlist a table of presets gives with 20
// seeds, from a library file and from an M3U playlist, in both modes: the
// repeat rules, rotation and jingle spacing and order, the time signals,
// whole advertisement blocks, the total time against the reported deviation.
#include "listsmith/tests/listsmith_fixture.h"

#include "foundation/ov_shuffle.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <cmath>

using namespace kx;
using namespace kx::test;

namespace {

// Runs the generator over a table of presets and judges the result by replaying the entry list,
// telling kinds of entry apart by the folder that starts their path. The main test completes a
// preset, sets the artist table to match the source, seeds the random numbers, runs the generator
// and gives the result with its entries to Check. Check counts as it walks, then hands the
// collected orders to CheckOrder and timed runs to CheckTime. The artist table has to match the
// source before Check reads it. A second test compares whole outputs for equal and different
// seeds.
struct TRulePreset {
    const char* Name;
    TGeneratorSettings S;
    // May name hours outside the run; CheckTime works out which must sound. Within one day they
    // are expected in the order given here.
    QList<int> SignalHours;
    QList<QPair<QString, int>> Ads; // file name and spots
};

class ListsmithRules : public TListsmithFixture {
protected:
    QHash<QString, QString> ArtistOf; // music file -> artist as stored
    // Used both for making the lists and as the round length in CheckOrder.
    int RotationCount = 3, JingleCount = 4;

    // Runs that are not Ok are checked too: the repeat rules hold for whatever was put out, while
    // the entry total is asked of a successful run only.
    void Check(const TRulePreset& p, const TGenerationResult& r, const std::vector<TOutEntry>& out) {
        const TGeneratorSettings& s = p.S;
        // True when a timed run passes midnight: hour 23 with 120 minutes ends at minute 1500 of a
        // 1440 minute day. Position and order checks are then skipped.
        const bool split = s.LengthMode == 2 && s.StartHour * 60 + s.Minutes > kDayMinutes;
        QSet<QString> files, artists;
        // Jingles are spaced over music and rotation together, so spacing counts both, but not
        // signals or advertisements. The -1 lets a jingle stand before the first track, at spacing
        // 0.
        int music = 0, spacing = 0, lastJingleSpacing = -1, rotations = 0, jingles = 0;
        QString previous; // the kind of the last entry that is not a jingle
        int musicAtPrevious = 0;
        QStringList rotationOrder, jingleOrder;
        for (size_t i = 0; i < out.size(); ++i) {
            const TOutEntry& e = out[i];
            if (e.File.startsWith("/music/")) {
                ++music;
                ++spacing;
                if (s.DontRepeat) {
                    // Looked up before the insert below, or each track would count as its own
                    // repeat.
                    EXPECT_FALSE(files.contains(e.File)) << "track twice: " << e.File.toStdString();
                }
                files.insert(e.File);
                // Artists compare without outer blanks and without case. An empty artist is a
                // value like any other, so two tracks without one already break the artist rule.
                const QString artist = ArtistOf.value(e.File).trimmed().toCaseFolded();
                if (s.NoRepeatArtists) {
                    EXPECT_FALSE(artists.contains(artist)) << "artist twice: " << artist.toStdString();
                }
                artists.insert(artist);
                previous = "M";
                musicAtPrevious = music;
            } else if (e.File.startsWith("/rot/")) {
                ++rotations;
                ++spacing;
                EXPECT_TRUE(s.Rotation);
                // Right after (jingles aside) the Nth, 2Nth, … music track.
                if (!split) {
                    // A second rotation track in a row leaves "R" here and a signal or
                    // advertisement leaves "X", so either one directly before a rotation track
                    // fails.
                    EXPECT_EQ(previous, "M") << "rotation at entry " << i;
                    EXPECT_EQ(musicAtPrevious % s.RotationInterval, 0) << "rotation at entry " << i;
                }
                rotationOrder << e.File;
                previous = "R";
            } else if (e.File.startsWith("/jin/")) {
                ++jingles;
                EXPECT_TRUE(s.Jingles);
                if (!split) {
                    // With jingles every 3 and rotation every 4: three tracks, jingle at 3, fourth
                    // track, rotation (5), fifth track (6), jingle.
                    EXPECT_EQ(spacing % s.JingleInterval, 0) << "jingle at entry " << i;
                    EXPECT_NE(spacing, lastJingleSpacing) << "two jingles at entry " << i;
                }
                lastJingleSpacing = spacing;
                jingleOrder << e.File;
            } else if (e.File.startsWith("/sig/") || e.File.startsWith("/ads/")) {
                previous = "X";
            } else {
                ADD_FAILURE() << "unknown entry " << e.File.toStdString();
            }
        }
        if (!split) {
            CheckOrder(rotationOrder, RotationCount, s.RotationType == 2, "/rot/rot%1.mp3");
            CheckOrder(jingleOrder, JingleCount, s.JingleType == 2, "/jin/jingle%1.mp3");
        }
        if (s.LengthMode == 1 && r.Ok) {
            // Rotation tracks count towards the number asked for, jingles do not. A count below 1
            // still means one entry.
            EXPECT_EQ(int(out.size()) - jingles, std::max(s.Count, 1));
            if (s.Rotation) {
                // One missing rotation track is tolerated, as the list may end just where it was
                // due. With 24 music tracks and interval 4, at least 5 are needed.
                EXPECT_GE(rotations, music / s.RotationInterval - 1);
            }
            if (s.Jingles) {
                EXPECT_GE(jingles, spacing / s.JingleInterval - 1);
            }
        }
        if (s.LengthMode == 2) CheckTime(p, r, out);
    }

    // List order cycles 1, 2, …, n; a random order uses every entry once
    // before any repeats.
    static void CheckOrder(const QStringList& order, int n, bool listOrder, const char* pattern) {
        for (int i = 0; i < order.size(); ++i) {
            if (listOrder) {
                EXPECT_EQ(order[i], QString::fromLatin1(pattern).arg(i % n + 1));
            } else {
                // Start of the current round. For n = 4 and i = 6 it is 4, so entry 6 is compared
                // with entries 4 and 5; the first entry of a round is compared with nothing.
                const int from = i - i % n;
                EXPECT_FALSE(order.mid(from, i - from).contains(order[i]))
                    << "repeated before the round ended";
            }
        }
    }

    void CheckTime(const TRulePreset& p, const TGenerationResult& r, const std::vector<TOutEntry>& out) {
        const TGeneratorSettings& s = p.S;
        const int begin = s.StartHour * 60, end = begin + s.Minutes;
        // The end is exclusive, and minutes of the next day count from 0 again. From 23:00 for 120
        // minutes, 1380 to 1439 and 0 to 59 are in range. Without a midnight the second condition
        // is never true for a minute of the day.
        const auto inRange = [&](int minute) {
            return (minute >= begin && minute < std::min(end, kDayMinutes)) || minute < end - kDayMinutes;
        };
        // The signals of the marked hours in range, in order of the day part.
        QStringList wantSignals, gotSignals;
        // The first pass takes hours from the start onwards, the second those of the next day, so
        // {23, 0} from 23:00 gives 23, then 0.
        for (int part = 0; part < 2; ++part)
            for (int h : p.SignalHours)
                if (inRange(h * 60) && (part == 0) == (h * 60 >= begin))
                    wantSignals << QString::asprintf("/sig/%.2d signal.mp3", h);
        for (const auto& e : out)
            if (e.File.startsWith("/sig/")) gotSignals << e.File;
        if (r.Ok) {
            EXPECT_EQ(gotSignals, wantSignals);
        }
        // Each block whole, in its order, once when its minute is in range.
        for (const auto& [name, spots] : p.Ads) {
            const TAd ad = MakeAd(Path("ads/" + name));
            const QString folder = "/ads/" + QFileInfo(name).baseName() + "/";
            int first = -1, count = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i].File.startsWith(folder)) {
                    if (first < 0) first = int(i);
                    // The running count gives the spot number expected next, so a swapped or
                    // doubled spot fails here.
                    EXPECT_EQ(out[i].File, folder + QString("spot%1.mp3").arg(count + 1));
                    ++count;
                }
            if (r.Ok) {
                EXPECT_EQ(count, inRange(ad.h * 60 + ad.M) ? spots : 0) << name.toStdString();
            }
            if (first >= 0) {
                // Asked of unsuccessful runs as well: a block that appears at all must have its
                // full number of spots.
                EXPECT_EQ(first + count, first + spots);
            }
        }
        // The total time is the time asked plus the deviation shown.
        double seconds = 0;
        for (const auto& e : out)
            seconds += e.Seconds;
        // Allows half a second for each entry, so 60 entries may differ by half a minute.
        EXPECT_NEAR(seconds / 60, r.TotalMinutes, out.size() * 0.5 / 60 + 1e-9);
        if (r.Ok && !(s.StartHour * 60 + s.Minutes > kDayMinutes)) {
            EXPECT_NEAR(r.TotalMinutes, s.Minutes + r.Deviation, 1e-6);
        }
        if (r.Ok) {
            EXPECT_LE(std::fabs(r.TotalMinutes - s.Minutes), 8);
        }
    }
};

TEST_F(ListsmithRules, EveryPlaylistOfThePresetTableKeepsTheRules) {
    TPlaylistEntryArr music = Music(300, 150);
    for (const auto& e : music)
        ArtistOf.insert(e.filename, e.artist);
    const QString library = WriteLibrary("lib.xml", music);
    const QString playlist = WriteM3U("source.m3u8", music);
    const QString rotation = Rotation(RotationCount);
    const QString jingles = Jingles(JingleCount);

    // The one number goes into both Count and Minutes; LengthMode decides which of them the checks
    // use.
    const auto preset = [&](const char* name, int mode, int countOrMinutes, int hour) {
        TRulePreset p{name, {}, {}, {}};
        p.S.LengthMode = mode;
        p.S.Count = countOrMinutes;
        p.S.Minutes = countOrMinutes;
        p.S.StartHour = hour;
        p.S.RotationPlaylist = rotation;
        p.S.JinglePlaylist = jingles;
        return p;
    };
    std::vector<TRulePreset> presets;
    {
        auto p = preset("count, random rotation and jingles", 1, 30, 0);
        p.S.DontRepeat = true;
        p.S.Rotation = true, p.S.RotationType = 1, p.S.RotationInterval = 4;
        p.S.Jingles = true, p.S.JingleType = 1, p.S.JingleInterval = 3;
        presets.push_back(p);
    }
    {
        auto p = preset("count, artists once, rotation and jingles in turn", 1, 25, 0);
        p.S.NoRepeatArtists = true;
        p.S.Rotation = true, p.S.RotationType = 2, p.S.RotationInterval = 2;
        p.S.Jingles = true, p.S.JingleType = 2, p.S.JingleInterval = 2;
        presets.push_back(p);
    }
    {
        auto p = preset("time with signals and blocks", 2, 150, 10);
        p.S.DontRepeat = true;
        p.S.Rotation = true, p.S.RotationType = 2, p.S.RotationInterval = 3;
        p.S.Jingles = true, p.S.JingleType = 2, p.S.JingleInterval = 4;
        // The run covers minutes 600 to 749, so 13:00 (780) must give no signal.
        p.SignalHours = {10, 11, 12, 13};
        // The block of 16:00 lies outside the run and must contribute no spot.
        p.Ads = {{"10-30 morning.m3u8", 2}, {"12-15 noon.m3u8", 3}, {"16-00 later.m3u8", 2}};
        presets.push_back(p);
    }
    {
        auto p = preset("time in source order, artists once", 2, 90, 6);
        p.S.NoRepeatArtists = true;
        p.S.RandomSelection = false;
        p.S.Rotation = true, p.S.RotationType = 1, p.S.RotationInterval = 2;
        p.S.Jingles = true, p.S.JingleType = 1, p.S.JingleInterval = 5;
        p.SignalHours = {6, 7};
        presets.push_back(p);
    }
    {
        auto p = preset("time across midnight", 2, 120, 23);
        p.S.DontRepeat = true;
        p.S.Jingles = true, p.S.JingleInterval = 3;
        p.SignalHours = {23, 0};
        p.Ads = {{"00-30 night.m3u8", 2}};
        presets.push_back(p);
    }
    int okRuns = 0, runs = 0;
    for (auto& p : presets) {
        p.S.TimeSignal = !p.SignalHours.isEmpty();
        p.S.TimeSignalPlaylist = Signals(p.SignalHours);
        p.S.Ads = !p.Ads.isEmpty();
        // Added once per preset, outside the source loop; inside it the second source would get
        // each block twice.
        for (const auto& [name, spots] : p.Ads)
            p.S.AdPlaylists << Ad(name, spots);
        for (const QString& source : {library, playlist}) {
            p.S.SourcePath = source;
            // From the M3U source every artist is empty.
            if (source == playlist)
                for (const auto& e : music)
                    ArtistOf.insert(e.filename, QString());
            else
                for (const auto& e : music)
                    ArtistOf.insert(e.filename, e.artist);
            for (uint64_t seed = 1; seed <= 20; ++seed) {
                SCOPED_TRACE(testing::Message()
                             << p.Name << " from " << QFileInfo(source).fileName().toStdString() << " seed "
                             << seed);
                // Seeded anew for each run, so a failing seed can be repeated without the runs
                // before it.
                SeedRandom(seed);
                const TGenerationResult r = Run(p.S);
                okRuns += r.Ok;
                ++runs;
                Check(p, r, Output());
                // Stops at the first failing run, whose preset, source and seed the trace names.
                if (HasFailure()) return;
            }
        }
    }
    // Only the M3U source under "no repeated artist" runs short.
    EXPECT_EQ(okRuns, runs - 2 * 20);
}

TEST_F(ListsmithRules, OneSeedOneFileAnotherSeedAnotherOrder) {
    TGeneratorSettings s;
    s.SourcePath = WriteLibrary("lib.xml", Music(100, 50));
    s.LengthMode = 2;
    s.StartHour = 9;
    s.Minutes = 60;
    s.Rotation = true;
    s.RotationPlaylist = Rotation(3);
    s.Jingles = true;
    s.JinglePlaylist = Jingles(4);
    // Replaces the mode set above: Count matters in mode 1, the start hour and minutes in mode 2.
    for (int mode : {1, 2}) {
        s.LengthMode = mode;
        s.Count = 20;
        SeedRandom(7);
        Run(s);
        // Kept before the next run, to compare the outputs byte for byte.
        const QByteArray first = Bytes();
        SeedRandom(7);
        Run(s);
        EXPECT_EQ(Bytes(), first);
        SeedRandom(8);
        Run(s);
        EXPECT_NE(Bytes(), first);
    }
}

} // namespace
