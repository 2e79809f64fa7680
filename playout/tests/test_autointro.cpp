// Auto-intro rules: which rule applies to a track, whether it fires, where
// its jingle ends, which jingle of a source is taken, and the jingle heard
// over the track's intro when the engine plays it.
#include "playout/ov_autointro.h"
#include "playout/tests/test_playout_support.h"
#include "tests/support/kx_tonemeter.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace playouttest {
namespace {

using kx::test::TToneMeter;

// A generator with a seed, as the tests hand it to the rules.
std::function<int(int, int)> Seeded(unsigned seed) {
    // Shared, because std::function copies what it holds: copies of the returned function then
    // continue one sequence instead of each starting again at the seed.
    auto gen = std::make_shared<std::mt19937>(seed);
    // Both ends are included, so a range of 1 to 100 can give 100.
    return [gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*gen); };
}
// A draw that always gives the same number.
std::function<int(int, int)> Always(int n) {
    // Clamped so that one number serves draws of different ranges: 50 stays 50 in 1 to 100 but
    // becomes 2 in 0 to 2.
    return [n](int lo, int hi) { return std::clamp(n, lo, hi); };
}

// The fields not set here keep their defaults, and tests change them through the returned
// reference. Some tests go on using it after adding further rules, so it has to survive later
// calls of Add.
TAutoJingle& AddRule(const QString& name, const QString& path) {
    TAutoJingle& r = Profile().AutoJingles->Add();
    r.Name = name;
    r.Path = path;
    return r;
}

// Genre, comment and file name are fixed, and the condition table relies on them. An intro or
// fade-in of -1 means the track has no such point, whereas 0 is a real point at the very start.
TPlaylistEntry Track(const QString& artist, int32_t intro = -1, int32_t fadeIn = -1) {
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.filename = "/music/Some Band - Song.mp3";
    e.artist = artist;
    e.genre = "Rock";
    e.comment = "Live at the Hall";
    e.Intro = intro;
    e.FadeIn = fadeIn;
    return e;
}

class AutoIntro : public PlayoutFixture {
protected:
    // The rules live in the process-wide profile, so rules left by another test would otherwise be
    // tried first.
    void SetUp() override {
        PlayoutFixture::SetUp();
        Profile().AutoJingles->Clear();
    }
    // Reads nothing from tags; every file is a usable jingle of durationMs.
    TAutoIntroServices Fake(std::function<int(int, int)> random, int64_t durationMs = 3000) {
        TAutoIntroServices s;
        s.Random = std::move(random);
        // Leaves the entry as it was, so no jingle is rejected as disabled or out of season.
        s.ReadTrackInfo = [](const QString&, TPlaylistEntry&) {};
        // The length is the same for every path, even one that does not exist, and it need not
        // agree with the real file: Jingle() writes 1 s tones while the default here is 3000 ms.
        s.FileDuration = [durationMs](const QString&) { return durationMs; };
        return s;
    }
    QString Jingle(const QString& name) { return Tone(name, 1, 2200); }
};

// ---------------------------------------------------------------- matching

TEST_F(AutoIntro, RulesMatchByTheirConditionOnTrimmedLowerCasedTexts) {
    // The rows go from the outside in: Enabled first, then whether there is a condition at all,
    // then whether its text is blank, and only then the comparison. The row with three blanks
    // therefore matches although its rule is crEquals and the artist differs.
    struct TCase {
        const char* what;
        bool enabled, condition;
        TAJConditionField field;
        TAJConditionRule rule;
        const char* text;
        const char* artist;
        bool matches;
    } cases[] = {
        {"a disabled rule never", false, false, cfArtist, crStarts, "", "Abba", false},
        {"no condition: every track", true, false, cfArtist, crEquals, "Nobody", "Abba", true},
        {"an empty condition text: every track", true, true, cfArtist, crEquals, "   ", "Abba", true},
        {"starts with", true, true, cfArtist, crStarts, "ab", "Abba", true},
        {"starts with, not", true, true, cfArtist, crStarts, "ba", "Abba", false},
        {"ends with", true, true, cfArtist, crEnds, "BBA", "Abba", true},
        {"ends with, not", true, true, cfArtist, crEnds, "ab", "Abba", false},
        {"contains", true, true, cfArtist, crContains, "bb", "Abba", true},
        {"contains, not", true, true, cfArtist, crContains, "x", "Abba", false},
        {"does not contain", true, true, cfArtist, crNotContains, "x", "Abba", true},
        {"does not contain, but does", true, true, cfArtist, crNotContains, "BB", "Abba", false},
        {"equals, blanks and capitals aside", true, true, cfArtist, crEquals, "  ABBA ", " abba  ", true},
        {"equals, not", true, true, cfArtist, crEquals, "abb", "Abba", false},
        {"does not equal", true, true, cfArtist, crNotEquals, "abb", "Abba", true},
        {"does not equal, but does", true, true, cfArtist, crNotEquals, "ABBA", "abba", false},
        {"letters beyond ASCII", true, true, cfArtist, crEquals, "ÉDITH PIAF", "Édith Piaf", true},
        {"genre", true, true, cfGenre, crEquals, "rock", "Abba", true},
        {"comment", true, true, cfComment, crContains, "hall", "Abba", true},
        {"the full file name", true, true, cfPath, crEnds, ".MP3", "Abba", true},
        {"the full file name, its folder", true, true, cfPath, crStarts, "/music/", "Abba", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TAutoJingle r;
        r.Enabled = c.enabled;
        r.Condition = c.condition;
        r.CondField = c.field;
        r.CondRule = c.rule;
        r.CondText = QString::fromUtf8(c.text);
        // Only the artist varies between rows; the genre, comment and path rows compare with the
        // fixed texts of Track(), such as "rock" with "Rock".
        EXPECT_EQ(AutoJingleMatches(Track(QString::fromUtf8(c.artist)), r), c.matches);
    }
}

// ---------------------------------------------------------------- choosing

TEST_F(AutoIntro, TheFirstMatchingRuleDecidesWhereItsJingleEnds) {
    const QString j = Jingle("Jingle.wav");
    // pos is where the jingle ends, whichever way the rule is given. Ending at 5000 gives 5000;
    // starting at 5000 adds the 3000 ms that Fake reports and gives 8000. raw is expected only for
    // a position typed as a number, not for one taken from the track's own points.
    struct TCase {
        const char* what;
        int draw;
        TAJPosType type;
        TAJPosSpecial special;
        int32_t posValue, intro, fadeIn;
        bool enabled;
        int64_t pos;
        bool raw;
    } cases[] = {
        {"intro point, ending there", 50, ptEndAt, psIntro, 0, 7000, 2000, true, 7000, false},
        {"fade-in point, ending there", 50, ptEndAt, psFadeIn, 0, 7000, 2000, true, 2000, false},
        {"a fixed position, ending there", 50, ptEndAt, psNone, 5000, -1, -1, true, 5000, true},
        {"a fixed position, starting there", 50, ptStartAt, psNone, 5000, -1, -1, true, 8000, true},
        {"intro point, starting there", 50, ptStartAt, psIntro, 0, 7000, -1, true, 10000, false},
        {"an intro point of 0 exists", 50, ptEndAt, psIntro, 0, 0, -1, true, 0, false},
        {"no intro point", 50, ptEndAt, psIntro, 0, -1, 2000, false, 0, false},
        {"no fade-in point", 50, ptEndAt, psFadeIn, 0, 7000, -1, false, 0, false},
        {"the draw above the probability", 61, ptEndAt, psIntro, 0, 7000, -1, false, 0, false},
        {"the draw at the probability", 60, ptEndAt, psIntro, 0, 7000, -1, true, 7000, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Rules are tried in order, so the case's rule has to be the first again.
        Profile().AutoJingles->Clear();
        TAutoJingle& r = AddRule("Rule, the first", j);
        // The draw is compared inclusively: with 60 here, a draw of 60 fires and one of 61 does
        // not.
        r.Probability = 60;
        r.PosType = c.type;
        r.PosSpecial = c.special;
        r.PosValue = c.posValue;
        AddRule("Second", j); // would always fire
        // Filled with old values to show that a rule which does not fire clears them, rather than
        // leaving the previous track's jingle in place.
        TAJParams p;
        p.Pos = 123;
        p.FN = "left over";
        ApplyAutoIntro(p, Track("Abba", c.intro, c.fadeIn), Fake(Always(c.draw)));
        // Seven of the ten cases fire, which is the number of log lines expected after the loop.
        // The other three fail for want of an intro point, of a fade-in point, and by the draw.
        EXPECT_EQ(p.Enabled, c.enabled);
        if (!c.enabled) {
            EXPECT_TRUE(p.FN.isEmpty());
            EXPECT_EQ(p.Pos, 0);
            continue;
        }
        EXPECT_EQ(p.FN, j);
        EXPECT_EQ(p.T.filename, j);
        EXPECT_EQ(p.Pos, c.pos);
        EXPECT_EQ(p.RawTime, c.raw);
    }
    // One log line per rule that fired, with the rule's name and the file's.
    EXPECT_EQ(CountLogExact("Inserting auto-intro \"Rule, the first\" (Jingle.wav)"), 7)
        << LogText().toStdString();
    // The second rule has no condition and matches each of these tracks, yet it is not tried even
    // in the three cases where the first one matched and did not fire.
    EXPECT_EQ(CountLog("Inserting auto-intro \"Second\""), 0);
}

TEST_F(AutoIntro, OnlyTheFirstMatchingRuleIsDrawnFor) {
    const QString j1 = Jingle("J1.wav"), j2 = Jingle("J2.wav");
    // Passed over without a draw, as is the next rule for an artist its condition does not fit.
    TAutoJingle& off = AddRule("Off", j1);
    off.Enabled = false;
    TAutoJingle& beatles = AddRule("Beatles only", j1);
    beatles.Condition = true;
    beatles.CondRule = crEquals;
    beatles.CondText = "The Beatles";
    TAutoJingle& rare = AddRule("Rare", j1);
    rare.Probability = 1;
    rare.PosSpecial = psIntro;
    AddRule("Always", j2);
    int draws = 0;
    // Tells the two kinds of draw apart by the upper end: a draw up to 100 is for the probability
    // and gets 50, which fails against 1 and passes against 100. A draw for the file gets the
    // lowest number.
    TAutoIntroServices s = Fake([&draws](int lo, int hi) {
        ++draws;
        return hi == 100 ? 50 : lo;
    });
    TAJParams p;
    ApplyAutoIntro(p, Track("Abba", 5000), s);
    EXPECT_FALSE(p.Enabled) << "the rare rule's draw failed and no other was tried";
    // One draw in all: neither the two rules passed over nor the one after the rare rule took any.
    EXPECT_EQ(draws, 1);
    // This rule leaves its position at the default, so the track carries both an intro and a
    // fade-in point and the rule has a point to use.
    ApplyAutoIntro(p, Track("the beatles ", 5000, 1000), s);
    EXPECT_TRUE(p.Enabled);
    EXPECT_EQ(p.FN, j1);
    // A source with no usable file: still on, with no file; the log says so.
    beatles.Path = Dir.filePath("missing folder");
    // The rule is edited through the reference taken above, so this call already sees the new
    // path. Firing is decided apart from finding a file, hence Enabled with an empty FN.
    ApplyAutoIntro(p, Track("The Beatles", 5000, 1000), s);
    EXPECT_TRUE(p.Enabled);
    EXPECT_TRUE(p.FN.isEmpty());
    EXPECT_EQ(CountLogExact("Inserting auto-intro \"Beatles only\" ()"), 1) << LogText().toStdString();
}

TEST_F(AutoIntro, ASeededDrawFiresAsOftenAsTheProbabilitySays) {
    const QString j = Jingle("Jingle.wav");
    TAutoJingle& r = AddRule("Sometimes", j);
    r.PosSpecial = psIntro;
    const TPlaylistEntry track = Track("Abba", 5000);
    SetLogListView(nullptr); // thousands of log lines are not the point here
    // One generator serves both loops. With a fixed seed the counts come out the same on each run,
    // so the limits below cannot fail by chance now and then.
    TAutoIntroServices s = Fake(Seeded(4711));
    int fired = 0;
    for (int i = 0; i < 2000; ++i) {
        // A fresh result for each pass, so that only this pass's draw can be counted.
        TAJParams p;
        ApplyAutoIntro(p, track, s);
        fired += p.Enabled;
    }
    EXPECT_EQ(fired, 2000) << "probability 100 always fires";
    // Changes the live rule, which the next loop reads from the profile.
    r.Probability = 1;
    const int n = 100000;
    fired = 0;
    for (int i = 0; i < n; ++i) {
        TAJParams p;
        ApplyAutoIntro(p, track, s);
        fired += p.Enabled;
    }
    // Binomial(100000, 0.01): mean 1000, deviation 31.5; five deviations either side.
    std::printf("probability 1: %d of %d tracks\n", fired, n);
    // Five deviations are 5 x 31.5, about 158, so 842 to 1158 tracks may fire.
    EXPECT_GE(fired, 1000 - 158);
    EXPECT_LE(fired, 1000 + 158);
    // Reached even when a check above fails, because EXPECT goes on where ASSERT would leave the
    // test with the log still detached.
    SetLogListView(&Log);
}

// ---------------------------------------------------------------- the jingle file

TEST_F(AutoIntro, DisabledAndOutOfSeasonJinglesAreSkipped) {
    // The virtual clock's day is the 1st of January.
    const QString folder = Dir.filePath("jingles");
    QDir().mkpath(folder);
    const QString usable = folder + "/usable.wav", disabled = folder + "/disabled.wav",
                  summer = folder + "/summer.wav", winter = folder + "/winter.wav";
    for (const QString& f : {usable, disabled, summer, winter})
        QFile::copy(Jingle("tone.wav"), f);
    QFile::copy(Jingle("tone.wav"), folder + "/notes.txt"); // not an audio file
    QDir().mkpath(folder + "/sub");
    QFile::copy(Jingle("tone.wav"), folder + "/sub/deeper.wav"); // not directly inside
    TPlaylistEntry p = EmptyPlaylistEntry();
    p.DisableSong = true;
    // Asserted, since a jingle whose parameters were not stored would count as usable and spoil
    // the counts below.
    ASSERT_TRUE(SaveTrackInfo(disabled, p, 8));
    // Starts from an empty entry again, so that DisableSong does not carry over to the seasonal
    // jingles.
    p = EmptyPlaylistEntry();
    // The year plays no part: the same dates in 2000 decide both for the 1st of January and,
    // further down, for a day in 2026. Only month and day count.
    p.StartDate = "2000-06-01";
    p.EndDate = "2000-08-31";
    ASSERT_TRUE(SaveTrackInfo(summer, p, 8));
    // The start lies later in the year than the end, so the season runs through the turn of the
    // year and the 1st of January falls inside it.
    p.StartDate = "2000-12-01"; // over New Year
    p.EndDate = "2001-02-28";
    ASSERT_TRUE(SaveTrackInfo(winter, p, 8));
    std::map<QString, int> chosen;
    // Two of the files qualify, so 60 seeds give each about 30 picks; more than 10 is a wide
    // margin that still shows both are really drawn.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        TAutoIntroServices s;
        s.Random = Seeded(seed);
        TPlaylistEntry e;
        GetAutoJingleTrack(folder, e, s); // tags and stored parameters read for real
        ++chosen[QFileInfo(e.filename).fileName()];
    }
    // Asked with count(), because operator[] would add the name to the map.
    EXPECT_EQ(chosen.count("disabled.wav"), 0u);
    EXPECT_EQ(chosen.count("summer.wav"), 0u);
    EXPECT_EQ(chosen.count("notes.txt"), 0u);
    EXPECT_EQ(chosen.count("deeper.wav"), 0u);
    EXPECT_GT(chosen["usable.wav"], 10);
    EXPECT_GT(chosen["winter.wav"], 10);
    // The sum leaves no room for an empty name, so each of the 60 searches found a jingle.
    EXPECT_EQ(chosen["usable.wav"] + chosen["winter.wav"], 60);

    // In summer the summer jingle qualifies and the winter one does not.
    H->Clock().SetWallMs(QDateTime(QDate(2026, 7, 15), QTime(12, 0)).toMSecsSinceEpoch());
    // The 15th of July lies between the 1st of June and the 31st of August and outside December to
    // February. The stored parameters are unchanged; only the clock moved.
    chosen.clear();
    for (unsigned seed = 1; seed <= 60; ++seed) {
        TAutoIntroServices s;
        s.Random = Seeded(seed);
        TPlaylistEntry e;
        GetAutoJingleTrack(folder, e, s);
        ++chosen[QFileInfo(e.filename).fileName()];
    }
    EXPECT_EQ(chosen.count("winter.wav"), 0u);
    EXPECT_GT(chosen["summer.wav"], 10);
}

TEST_F(AutoIntro, APlaylistOrOneFileIsASource) {
    // The playlist below names these two files with a missing one between them, so b.wav is found
    // only if the search gets past the gap.
    const QString a = Jingle("a.wav"), b = Jingle("b.wav");
    const QString m3u = Dir.filePath("jingles.m3u8");
    ASSERT_TRUE(kx::test::WriteAll(
        m3u, QString("#EXTM3U\n%1\n%2\n%3\n").arg(a, Dir.filePath("gone.wav"), b).toUtf8()));
    std::map<QString, int> chosen;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        TPlaylistEntry e;
        // Fake accepts any path and gives it a length, so gone.wav can only be left out because
        // the file itself is not there.
        GetAutoJingleTrack(m3u, e, Fake(Seeded(seed)));
        ++chosen[QFileInfo(e.filename).fileName()];
    }
    // A file the playlist names that is gone is passed over.
    EXPECT_EQ(chosen.count("gone.wav"), 0u);
    // An empty name would mean a search that drew the missing file and gave up instead of trying
    // another.
    EXPECT_EQ(chosen.count(""), 0u);
    EXPECT_GT(chosen["a.wav"], 5);
    EXPECT_GT(chosen["b.wav"], 5);
    TPlaylistEntry e;
    GetAutoJingleTrack(a, e, Fake(Seeded(1)));
    EXPECT_EQ(e.filename, a);
    // e still holds a.wav from the call before, so this also shows that an empty source clears the
    // entry.
    GetAutoJingleTrack("", e, Fake(Seeded(1)));
    EXPECT_TRUE(e.filename.isEmpty());
}

TEST_F(AutoIntro, ASlowTagReaderEndsTheSearchAfterItsBudget) {
    const QString folder = Dir.filePath("many");
    QDir().mkpath(folder);
    for (int i = 0; i < 20; ++i)
        QFile::copy(Jingle("tone.wav"), folder + QString("/j%1.wav").arg(i, 2, 10, QChar('0')));
    // The time adds up over the rejected reads and must exceed 1000 ms. At 300 ms the fourth read
    // reaches 1200. At 250 ms the fourth reaches exactly 1000, which is not enough, so there is a
    // fifth. At 40 ms all 20 files take 800 ms, and the search ends because each file was read
    // once.
    struct TCase {
        int64_t readMs;
        int reads; // a rejected read after more than 1000 ms ends the search
    } cases[] = {{300, 4}, {250, 5}, {1001, 1}, {1000, 2}, {40, 20}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.readMs);
        int reads = 0;
        TAutoIntroServices s = Fake(Seeded(7));
        s.ReadTrackInfo = [&](const QString&, TPlaylistEntry& e) {
            ++reads;
            // Virtual time moves only here, so the whole of the search's budget is spent by reads.
            H->Clock().Advance(c.readMs);
            e.DisableSong = true;
        };
        TPlaylistEntry e;
        // A search that finds nothing has to clear this name.
        e.filename = "left over";
        GetAutoJingleTrack(folder, e, s);
        EXPECT_EQ(reads, c.reads);
        EXPECT_TRUE(e.filename.isEmpty());
    }
    // A usable jingle found after the budget is still taken.
    int reads = 0;
    TAutoIntroServices s = Fake(Seeded(7));
    s.ReadTrackInfo = [&](const QString&, TPlaylistEntry&) {
        ++reads;
        // Five times the budget in a single read. The limit is looked at only after a rejection,
        // so this first jingle is still accepted.
        H->Clock().Advance(5000);
    };
    TPlaylistEntry e;
    GetAutoJingleTrack(folder, e, s);
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(e.filename.isEmpty());
}

// ---------------------------------------------------------------- heard

// Each track (600 Hz, 1.4 kHz) has its intro point at 5 s; the jingle (2.2 kHz, 2 s)
// ends there or starts there. Measured in the rendered audio against the
// track's own onset.
TEST_F(AutoIntro, TheJingleEndsOrStartsAtTheIntroPointInTheRenderedAudio) {
    PlainMusicRules();
    const QString jingle = Tone("AJ.wav", 2, 2200);
    // Two tracks of their own tones, so each one's onset is its own.
    const QString tracks[2] = {Tone("MusicIntro1.wav", 9, 600), Tone("MusicIntro2.wav", 9, 1400)};
    const int hz[2] = {600, 1400};
    TPlaylistEntry stored = EmptyPlaylistEntry();
    stored.Intro = 5000;
    for (const QString& t : tracks)
        ASSERT_TRUE(SaveTrackInfo(t, stored, 8));
    TAutoJingle& rule = AddRule("Intro jingle", jingle);
    rule.PosSpecial = psIntro;
    // The reported 2000 ms have to equal the real length of the 2 s tone: the engine works out the
    // jingle's start from its end and this length, and a wrong figure would shift what is heard.
    E->AutoIntroRules = AutoIntroHook(Fake(Seeded(3), 2000));
    AddRow(tracks[0]);
    AddRow(tracks[1]);
    // Taken before time advances, so that a start tick minus t0 gives a position in the captured
    // samples.
    const int64_t t0 = H->Now();
    H->Advance(200);
    E->ActionPlay(); // the first: ending at the intro point
    H->Advance(5000);
    // Changed while the first track is still playing and its own auto-intro is already settled, so
    // only the second track is affected.
    rule.PosType = ptStartAt; // the second (after the first's 8 s)
    // Together 19.2 s pass, enough for the second track to start at about 8 s, reach its intro
    // point 5 s later and play the 2 s jingle.
    H->Advance(14000);
    ASSERT_GE(Started.size(), 2u) << LogText().toStdString();
    EXPECT_EQ(CountLog("Inserting auto-intro \"Intro jingle\" (AJ.wav)"), 2) << LogText().toStdString();

    const std::vector<float> samples = Cap->Samples();
    TToneMeter meter(samples, Cap->Chans());
    // 48 frames are one millisecond, as the capture runs at 48 kHz.
    auto frame = [](double ms) { return int64_t(ms * 48); };
    const double block = double(H->StepMs()) + 2; // one mixing block, and the meter's 2 ms
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const double startMs = double(Started[size_t(i)].StartTick - t0);
        // The start tick only says where to look; the position measured from is the first sound of
        // the track's own tone within 300 ms before and 500 ms after it.
        const int64_t at = meter.Onset(hz[i], frame(startMs - 300), frame(startMs + 500), 0.005f);
        ASSERT_GE(at, 0);
        const double onset = at / 48.0, intro = onset + 5000;
        // Measures the jingle's steady level where it surely sounds: from 1000 to 500 ms before
        // the intro point when it ends there, and 1000 to 1500 ms after it when it starts there.
        const float level =
            meter.Level(2200, frame(intro + (i == 0 ? -1000 : 1000)), frame(intro + (i == 0 ? -500 : 1500)));
        // Asserted because the edges below are searched in relation to this level.
        ASSERT_GT(level, 0.05f) << "the jingle sounds";
        double fs = 0, fe = 0;
        if (i == 0) {
            // With true the meter looks for the tone's end and fe is where it is gone; with false,
            // as for the second track, it looks for the beginning and fs is where it sets in.
            ASSERT_TRUE(meter.Fade(2200, frame(intro - 600), frame(intro + 300), level, true, fs, fe));
            std::printf("ending at the intro point: off by %.1f ms\n", fe - intro);
            EXPECT_NEAR(fe, intro, block) << "the jingle ends at the intro point";
            EXPECT_LT(meter.Level(2200, frame(intro + 50), frame(intro + 1000)), 0.005f);
            // The 2 s jingle begins 2000 ms before the intro point, so stopping 2400 ms before it
            // leaves 400 ms clear of the beginning.
            EXPECT_LT(meter.Level(2200, frame(onset), frame(intro - 2400)), 0.005f)
                << "and not before its 2 s";
        } else {
            ASSERT_TRUE(meter.Fade(2200, frame(intro - 300), frame(intro + 600), level, false, fs, fe));
            std::printf("starting at the intro point: off by %.1f ms\n", fs - intro);
            EXPECT_NEAR(fs, intro, block) << "the jingle starts at the intro point";
            EXPECT_LT(meter.Level(2200, frame(onset + 100), frame(intro - 50)), 0.005f);
        }
    }
}

} // namespace
} // namespace playouttest
