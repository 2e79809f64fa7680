// The generators on small fixture libraries with fixed seeds: counts,
// rotation and jingle spacing, repeat rules, the comment filter, the time
// generator's segments, signals and advertisement blocks, the written file.
#include "listsmith/tests/listsmith_fixture.h"

#include "library/m3u_playlist.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

using namespace kx;
using namespace kx::test;

namespace {

// Adds the two kinds of settings the tests start from: a number of tracks, or a start hour with a
// length in minutes. Fields not set here keep the defaults of TGeneratorSettings.
class ListsmithGenerator : public TListsmithFixture {
protected:
    TGeneratorSettings CountSettings(int count, const QString& source) {
        TGeneratorSettings s;
        s.SourcePath = source;
        s.Count = count;
        return s;
    }
    TGeneratorSettings TimeSettings(int hour, int minutes, const QString& source) {
        TGeneratorSettings s;
        s.SourcePath = source;
        // Selects the length in minutes; CountSettings leaves this field at its default.
        s.LengthMode = 2;
        s.StartHour = hour;
        s.Minutes = minutes;
        return s;
    }
    // Adds up entries of all kinds, including signals and advertisements, from the whole seconds
    // in the written file.
    static double TotalMinutes(const std::vector<TOutEntry>& out) {
        double s = 0;
        for (const auto& e : out)
            s += e.Seconds;
        return s / 60;
    }
};

TEST_F(ListsmithGenerator, CountModeSpacesJinglesAndRotation) {
    const QString lib = WriteLibrary("lib.xml", Music(40));
    struct Case {
        const char* name;
        bool jingles, rotation;
        int jingleEvery, rotationEvery;
        const char* kinds;
    } cases[] = {
        // Jingles do not count: 10 music and 4 jingles, none after the tenth.
        {"jingles every 2", true, false, 2, 0, "MMJMMJMMJMMJMM"},
        // Rotation counts toward the ten: 8 music and 2 rotation entries.
        {"rotation every 3", false, true, 0, 3, "MMMRMMMRMM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGeneratorSettings s = CountSettings(10, lib);
        s.Jingles = c.jingles;
        // Both playlists are supplied in both cases, so only the flags decide whether jingles or
        // rotation entries appear.
        s.JinglePlaylist = Jingles(3);
        s.JingleInterval = c.jingleEvery;
        s.Rotation = c.rotation;
        // Type 2 takes the rotation list in order, which is why the checks below can name rot1 and
        // then rot2.
        s.RotationType = 2;
        s.RotationPlaylist = Rotation(2);
        s.RotationInterval = c.rotationEvery;
        EXPECT_TRUE(Run(s).Ok);
        const auto out = Output();
        EXPECT_EQ(Kinds(out), QString(c.kinds));
        // With three music tracks before each rotation entry, they land at indexes 3 and 7.
        if (c.rotation) {
            EXPECT_EQ(out[3].File, "/rot/rot1.mp3");
            EXPECT_EQ(out[7].File, "/rot/rot2.mp3");
        }
    }
}

TEST_F(ListsmithGenerator, CountModeShortfallsAndSmallCounts) {
    TPlaylistEntryArr five = Music(5);
    const QString lib5 = WriteLibrary("five.xml", five);
    // An M3U source: every artist is empty (titles come from "#EXTINF:").
    const QString m3u = WriteM3U("source.m3u8", Music(20));
    // A shortfall still leaves the tracks that could be placed: five of eight without repeats. In
    // the M3U case the empty artists count as the same artist, so the second pick already fails. A
    // count of 0 places one track and succeeds.
    struct Case {
        const char* name;
        QString source;
        int count;
        bool dontRepeat, noRepeatArtists;
        int placed;
        bool ok;
    } cases[] = {
        {"5 tracks, no repeat, count 8", lib5, 8, true, false, 5, false},
        {"count 0 places one", lib5, 0, false, false, 1, true},
        {"M3U source, no repeated artist", m3u, 5, false, true, 1, false},
        {"empty source", Path("missing.xml"), 3, false, false, 0, false},
        {"blank source", " ", 3, false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGeneratorSettings s = CountSettings(c.count, c.source);
        s.DontRepeat = c.dontRepeat;
        s.NoRepeatArtists = c.noRepeatArtists;
        EXPECT_EQ(Run(s).Ok, c.ok);
        EXPECT_EQ(int(Output().size()), c.placed);
        // The header is expected in all cases, including those where no track was placed.
        EXPECT_TRUE(DecodeTextBytes(Bytes()).startsWith("#EXTM3U\r\n"));
    }
}

TEST_F(ListsmithGenerator, SequentialOrderStartsAtTheSecondTrack) {
    const QString lib = WriteLibrary("lib.xml", Music(3));
    TGeneratorSettings s = CountSettings(4, lib);
    // Three tracks and a count of four show both the start at index 1 and the wrap to the
    // beginning: 1, 2, 0, 1.
    s.RandomSelection = false;
    Run(s);
    QStringList files;
    for (const auto& e : Output())
        files << QFileInfo(e.File).baseName();
    EXPECT_EQ(files, QStringList({"track0001", "track0002", "track0000", "track0001"}));
}

TEST_F(ListsmithGenerator, CommentFilterWords) {
    // Words come out in lower case, without outer blanks and without empty ones. The first two
    // cases differ in the place of the semicolon: after a comma it separates words, before the
    // first comma it stays inside the word.
    const struct {
        const char* text;
        QStringList words;
    } cases[] = {
        {"A, B;C", {"a", "b", "c"}},
        {"A;B, C", {"a;b", "c"}},
        {" ,Rock,, ;", {"rock"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommentWords(c.text), c.words) << c.text;

    TPlaylistEntryArr lib = Music(6);
    // With the words "rock" and "jazz", tracks 0, 2 and 4 match: case does not matter, and the
    // word may be just a part of the comment.
    const char* comments[] = {"Rock Ballad", "pop", "JAZZ", "", "rock;pop", "classic"};
    for (int i = 0; i < 6; ++i)
        lib[size_t(i)].comment = comments[i];
    TGeneratorSettings s = CountSettings(20, WriteLibrary("lib.xml", lib));
    s.FilterType = 2;
    s.Comment = "rock, Jazz";
    // The count of 20 exceeds the pool, so without repeats each matching track turns up exactly
    // once and the result does not depend on the seed.
    s.DontRepeat = true;
    Run(s);
    QStringList files;
    for (const auto& e : Output())
        files << QFileInfo(e.File).baseName();
    // Sorted because the order of the picks is not what is tested.
    files.sort();
    EXPECT_EQ(files, QStringList({"track0000", "track0002", "track0004"}));
    // With the filter on, an empty word list lets no track through, not even track 3 with its
    // empty comment.
    s.Comment = "";
    Run(s);
    EXPECT_TRUE(Output().empty());
}

TEST_F(ListsmithGenerator, TimeModeAcrossMidnightWithTheSignal) {
    const QString lib = WriteLibrary("lib.xml", Music(200));
    // 22:00 plus 180 minutes ends at 01:00, so the signal for hour 0 falls 120 minutes in.
    TGeneratorSettings s = TimeSettings(22, 180, lib);
    s.TimeSignal = true;
    s.TimeSignalPlaylist = Signals({0});
    s.DontRepeat = true;
    const TGenerationResult r = Run(s);
    EXPECT_TRUE(r.Ok);
    const auto out = Output();
    const QString kinds = Kinds(out);
    // Stops the test here if the signal is missing, since its position is used as an index below.
    ASSERT_EQ(kinds.count('S'), 1) << kinds.toStdString();
    const qsizetype at = kinds.indexOf('S');
    EXPECT_EQ(out[size_t(at)].File, "/sig/00 signal.mp3");
    // 120 minutes before midnight, 60 after it (a few minutes either way).
    const std::vector<TOutEntry> before(out.begin(), out.begin() + at), after(out.begin() + at, out.end());
    // The playlist is cut at the signal, which itself counts toward the second part with its 5
    // seconds. The tolerance of 6 minutes is a little more than the longest track.
    EXPECT_NEAR(TotalMinutes(before), 120, 6);
    EXPECT_NEAR(TotalMinutes(after), 60, 6);
}

TEST_F(ListsmithGenerator, TimeSignalsAndAdvertisementBlocks) {
    const QString lib = WriteLibrary("lib.xml", Music(100));
    // The start of the period belongs to it and the end does not: from 7:00 for 60 minutes the 08
    // signal stays out, and from 8:00 the signals for 7 and 9 do. A mark at the very start plays
    // even when the length is 0 minutes.
    struct Case {
        const char* name;
        int hour, minutes;
        QList<int> signalHours;
        QStringList ads;
        const char* startsWith; // the kinds the playlist begins with
        int signalCount, adEntries;
    } cases[] = {
        {"signal 08 from 8:00", 8, 60, {7, 8, 9}, {}, "SM", 1, 0},
        {"signal 08 from 7:00 for 60", 7, 60, {8}, {}, "M", 0, 0},
        {"block at 14:30 after the 14:00 signal", 14, 60, {14}, {"14-30 ads.m3u8"}, "SM", 1, 3},
        {"signal first, then the block of the same hour", 15, 30, {15}, {"15-00 ads.m3u8"}, "SAAAM", 1, 3},
        {"0 minutes, a block at the start", 12, 0, {}, {"12-00 ads.m3u8"}, "AAA", 0, 3},
        {"0 minutes, nothing at the start", 12, 0, {}, {}, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGeneratorSettings s = TimeSettings(c.hour, c.minutes, lib);
        s.TimeSignal = !c.signalHours.isEmpty();
        s.TimeSignalPlaylist = Signals(c.signalHours);
        s.Ads = !c.ads.isEmpty();
        // The time of a block is given by the start of its playlist's name, as in "14-30" for
        // 14:30.
        for (const QString& a : c.ads)
            s.AdPlaylists << Ad(a, 3);
        EXPECT_TRUE(Run(s).Ok);
        const auto out = Output();
        const QString kinds = Kinds(out);
        // Only the beginning is compared, because the number of music tracks that follow depends
        // on their lengths.
        EXPECT_EQ(kinds.left(qsizetype(strlen(c.startsWith))), QString(c.startsWith)) << kinds.toStdString();
        EXPECT_EQ(kinds.count('S'), c.signalCount) << kinds.toStdString();
        EXPECT_EQ(kinds.count('A'), c.adEntries) << kinds.toStdString();
        // In the cases with one signal it belongs to the start hour, so it must be the first
        // entry.
        if (c.signalCount == 1) {
            EXPECT_EQ(out[0].File, QString::asprintf("/sig/%.2d signal.mp3", c.hour));
        }
        if (c.adEntries) {
            // The block whole and in order, about 30 minutes in for 14:30.
            const qsizetype a = kinds.indexOf("AAA");
            ASSERT_GE(a, 0);
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(out[size_t(a + i)].File.endsWith(QString("spot%1.mp3").arg(i + 1)));
            // Only this block lies away from the start; the others begin at the full hour. The 5
            // minutes allow for the track that runs up to the mark.
            if (c.hour == 14) {
                EXPECT_NEAR(TotalMinutes({out.begin(), out.begin() + a}), 30, 5);
            }
        }
    }
}

// Marks outside the day, a crowded minute and too many blocks.
TEST_F(ListsmithGenerator, MarksTheDayCannotHoldAreSkippedWithALogLine) {
    const QString lib = WriteLibrary("lib.xml", Music(100));
    TGeneratorSettings s = TimeSettings(10, 60, lib);
    s.TimeSignal = true;
    // Hour 10 is the start of the period; 25 and 99 are no hours of a day and account for the two
    // signal lines.
    s.TimeSignalPlaylist = Signals({10, 25, 99});
    s.Ads = true;
    // Of these only "99-99" is no time of day and gives the one skipped-block line. 23:59 is a
    // valid time outside the hour generated, so it neither plays nor counts as skipped, and the
    // missing playlist gives no such line either.
    s.AdPlaylists << Ad("10-20 first.m3u8", 2) << Ad("10-20 second.m3u8", 3) << Ad("23-59 late.m3u8", 1)
                  << Ad("99-99 never.m3u8", 1) << Path("ads/missing.m3u8");
    QStringList log;
    EXPECT_TRUE(Run(s, &log).Ok);
    EXPECT_EQ(log.filter("Time signal skipped").size(), 2) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("Advertisement block skipped").size(), 1) << log.join('\n').toStdString();
    const auto out = Output();
    QStringList ads;
    // Part 2 of "/ads/10-20 first/spot1.mp3" onward is "10-20 first/spot1.mp3", which shows block
    // and spot together.
    for (const auto& e : out)
        if (e.File.startsWith("/ads/")) ads << e.File.section('/', 2);
    // Both blocks of 10:20 play, in list order.
    EXPECT_EQ(ads, QStringList({"10-20 first/spot1.mp3", "10-20 first/spot2.mp3", "10-20 second/spot1.mp3",
                                "10-20 second/spot2.mp3", "10-20 second/spot3.mp3"}));

    // More than 127 blocks: the rest is skipped, each with a line.
    TGeneratorSettings many = TimeSettings(0, 10, lib);
    many.Ads = true;
    // 23:00 lies far outside the ten minutes from 0:00, so the limit counts the blocks given, not
    // those played: 130 less 127 leaves the three lines expected.
    const QString one = Ad("23-00 spot.m3u8", 1);
    for (int i = 0; i < 130; ++i)
        many.AdPlaylists << one;
    // Run appends to the list, so the lines of the first run must go before counting again.
    log.clear();
    Run(many, &log);
    EXPECT_EQ(log.filter("more than 127 blocks").size(), 3);
}

// Tracks far longer than the time asked: the best-fit search finds nothing
// that fits, and the segment ends short instead of running forever.
TEST_F(ListsmithGenerator, AFillThatPlacesNothingEndsItsSegment) {
    // Five tracks of 30 minutes against 4 minutes asked, so none of them can fit.
    TPlaylistEntryArr longOnes;
    for (int i = 0; i < 5; ++i)
        longOnes.push_back(
            Track(QString("/music/long%1.mp3").arg(i), QString("A%1").arg(i), "T", 30 * 60000));
    TGeneratorSettings s = TimeSettings(3, 4, WriteLibrary("long.xml", longOnes));
    s.Options.MinTime = 0;
    const TGenerationResult r = Run(s);
    // In this mode an empty result still counts as a success; the shortfall shows only in
    // Deviation.
    EXPECT_TRUE(r.Ok);
    EXPECT_TRUE(Output().empty());
    // Minutes placed less minutes asked: 0 - 4.
    EXPECT_NEAR(r.Deviation, -4, 0.01);
}

TEST_F(ListsmithGenerator, TheFileReadsBackInPythonAndAsAPlaylist) {
    KX_NEED_TOOL("python3");
    TPlaylistEntryArr lib;
    // In sequence the list starts at its second track, so the file holds b, d, a. The odd
    // characters and the half seconds here are the input for the checks below.
    lib.push_back(Track("/music/a.mp3", "Artist\r\nTwo", "Title \"quoted\"\nline", 1500));
    lib.push_back(Track("/music/b\nc.mp3", "", "", 2500));
    lib.push_back(Track("/music/d.mp3", "", "Only title", 3500));
    TGeneratorSettings s;
    s.SourcePath = WriteLibrary("lib.xml", lib);
    s.Count = 3;
    s.RandomSelection = false;
    s.DontRepeat = true;
    ASSERT_TRUE(Run(s).Ok);
    // Reads the raw bytes independently of the toolkit: a byte order mark, UTF-16 little-endian,
    // CRLF at the end and no stray line break inside a line. The lines come back joined with "|",
    // which does not occur in the test data.
    const auto r = RunTool("python3", {"-c",
                                       "import sys\n"
                                       "b = open(sys.argv[1], 'rb').read()\n"
                                       "assert b[:2] == b'\\xff\\xfe'\n"
                                       "t = b[2:].decode('utf-16-le')\n"
                                       "assert t.endswith('\\r\\n')\n"
                                       "lines = t[:-2].split('\\r\\n')\n"
                                       "assert all('\\r' not in l and '\\n' not in l for l in lines)\n"
                                       "print('|'.join(lines))\n",
                                       Out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Halves round to even; every entry is two lines.
    const QStringList lines = QString::fromUtf8(r.out).trimmed().split('|');
    // One header line and two lines for each of the three tracks.
    ASSERT_EQ(lines.size(), 7) << r.out.toStdString();
    // 2500 ms becomes 2 and 3500 ms becomes 4, while 1500 ms becomes 2. An empty artist beside a
    // title still leaves the " - " in front of it.
    EXPECT_TRUE(lines[1].startsWith("#EXTINF:2,"));
    EXPECT_EQ(lines[3], "#EXTINF:4, - Only title");
    EXPECT_TRUE(lines[5].startsWith("#EXTINF:2,Artist"));
    EXPECT_EQ(lines[6], "/music/a.mp3");
    // Line breaks in titles and paths become blanks.
    EXPECT_EQ(EntryLines(Track("/x/b\r\nc.mp3", "Ar\ntist", "Ti\rtle \"q\"", 2500)),
              QStringList({"#EXTINF:2,Ar tist - Ti tle \"q\"", "/x/b  c.mp3"}));
    // With artist and title both blank, the file's base name serves as the text, and the path
    // loses its outer blanks. 500 ms rounds to 0.
    EXPECT_EQ(EntryLines(Track(" /x/no tags.mp3 ", " ", "", 500)),
              QStringList({"#EXTINF:0,no tags", "/x/no tags.mp3"}));
    TPlaylistEntryArr back;
    ASSERT_EQ(LoadM3UFast(Out, back), 3);
    EXPECT_EQ(back[2].filename, "/music/a.mp3");
    // The file keeps whole seconds only, so the 1500 ms written as 2 come back as 2000.
    EXPECT_EQ(back[2].time, 2000);
    // The text is not split again on loading: the separator stays part of the title.
    EXPECT_EQ(back[1].title, " - Only title");
}

} // namespace
