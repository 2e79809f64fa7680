/*
 * Checks by tables how a playlist entry is judged from its text: its category, whether it is a
 * voice track or a special item, its teaser fields, its replay gain and whether a day lies in a
 * yearly range. The category and voice track tests get their settings through callbacks that
 * TFoundationScope installs and resets at the end of the test. The scope takes a copy, so a test
 * that changes its services afterwards has to install them again.
 */
#include "foundation/ov_classify.h"
#include "foundation_testutil.h"

#include <gtest/gtest.h>

using namespace kx;
using kx::test::TFoundationScope;

namespace {

TFileTypeInfo Category(const char* id, int identSearch = 0, const char* folder = "", bool vt = false) {
    TFileTypeInfo c;
    c.Id = id;
    c.IdentSearch = identSearch;
    c.FileTypeFolders = folder;
    c.VoiceTrack = vt;
    return c;
}

// The position in the list is the number DetectFileType returns. Entry 2 stays at its defaults,
// and entry 1 repeats the identifier of entry 3, so a result of 3 shows that the lower one was
// passed over.
std::vector<TFileTypeInfo> Categories() {
    std::vector<TFileTypeInfo> c(8);
    c[0] = Category("music"); // built-in categories are never detected
    c[1] = Category("jingle");
    c[3] = Category("jingle");
    c[4] = Category("ad", 1);
    c[5] = Category("Jingle Long");
    // The blanks around the folder are deliberate: it must still match "/vt/a.mp3".
    c[6] = Category("", 0, " /vt ", true);
    c[7] = Category("news", 0, "relative/news");
    return c;
}

} // namespace

TEST(DetectFileType, FoldersIdentifiersAndLongestMatch) {
    const auto cats = Categories();
    const struct {
        const char* file;
        const char* text;
        const char* ident;
        // -1 stands for no category. "Jingle Long 2" contains the identifiers of both 3 and 5, and
        // the longer one decides.
        int expected;
    } cases[] = {
        {"/m/x.mp3", "Jingle Long 2", "", 5}, // longest identifier wins
        {"/m/x.mp3", "Jingle 2", "", 3},
        {"/m/x.mp3", "Song", "", -1},
        {"/vt/a.mp3", "jingle", "", 6},     // the folder wins over identifiers
        {"/vt/sub/a.mp3", "jingle", "", 6}, // sub-folders count
        {"/vt2/a.mp3", "jingle", "", 3},    // a whole component, not a prefix
        {"/VT/a.mp3", "x", "", -1},         // paths are case-sensitive
        {"/x/vt/a.mp3", "x", "", -1},
        {"/m/x.mp3", "ad break", "", -1},     // identifier-only category, no identifier
        {"/m/x.mp3", "Song", " AD ", 4},      // searched by identifier
        {"/m/x.mp3", "jingle", "spot", -1},   // with an identifier the text is not searched
        {"relative/news/a.mp3", "x", "", -1}, // a relative folder is not a folder rule
        {"/m/News.mp3", "News at ten", "", 7},
        {"http://radio.example/jingle", "Song", "", 3}, // an address: its own text counts
        {"http://radio.example/x", "jingle", "", -1},   // not its title
        {"tts=+0;jingle now", "", "", 3},
        {"/m/jingle.command", "song", "", 3}, // a command file is searched by its name
        {"/vt*1F", "x", "", 6},               // a track list with options is its own folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectFileType(cats, c.file, c.text, c.ident), c.expected) << c.file << " / " << c.text;
}

TEST(DetectFileType, ThroughTheProfile) {
    TFoundationServices s;
    TFoundationScope scope(s);
    EXPECT_EQ(DetectFileType("/m/x.mp3", "Jingle", ""), -1); // no profile yet
    // Changes only the local copy; the installed services learn of it through the next call.
    s.FileTypes = [] { return Categories(); };
    SetFoundationServices(s);
    EXPECT_EQ(DetectFileType("/m/x.mp3", "Jingle", ""), 3);
}

TEST(VoiceTracks, FolderCategoryAndRow) {
    TFoundationServices s;
    s.VoiceTracksFolder = [] { return QStringLiteral("/data/VoiceTracks/"); };
    TFoundationScope scope(s);
    EXPECT_TRUE(IsVoiceTrack("/data/VoiceTracks/vt1.wav"));
    // Only files directly in the voice tracks folder count by their place, unlike the category
    // folders, where sub-folders count too.
    EXPECT_FALSE(IsVoiceTrack("/data/VoiceTracks/sub/vt1.wav"));
    EXPECT_FALSE(IsVoiceTrack("/data/voicetracks/vt1.wav"));
    EXPECT_FALSE(IsVoiceTrack("/m/a.mp3")); // no profile

    s.FileTypes = [] { return Categories(); };
    s.MainWindowReady = [] { return true; };
    // Stands in for the detection: a name with "vt" gets category 6, which has the voice track
    // flag, and other names get 3, which has not.
    s.DetectFileCategory = [](const QString& f) { return f.contains("vt") ? 6 : 3; };
    s.CustomFileType = [] { return Category("", 0, "", true); };
    SetFoundationServices(s);
    EXPECT_TRUE(IsVoiceTrack("/m/vt.mp3"));
    EXPECT_FALSE(IsVoiceTrack("/m/a.mp3"));
    // A row's own category goes before the detected one. "/m/a.mp3" would be detected as 3, yet
    // with rowVt it is a voice track; "/m/vt.mp3" with rowJingle is not.
    const int rowVt = 6, rowJingle = 3, rowCustom = kCustomFileTypeIndex, rowBuiltIn = 1;
    EXPECT_TRUE(IsVoiceTrack("/m/a.mp3", &rowVt));
    EXPECT_FALSE(IsVoiceTrack("/m/vt.mp3", &rowJingle));
    // The custom index is no position in the list; its flag comes from the CustomFileType
    // callback.
    EXPECT_TRUE(IsVoiceTrack("/m/a.mp3", &rowCustom));
    EXPECT_FALSE(IsVoiceTrack("/m/a.mp3", &rowBuiltIn));

    s.MainWindowReady = [] { return false; };
    SetFoundationServices(s);
    EXPECT_FALSE(IsVoiceTrack("/m/a.mp3", &rowVt)); // too early in start-up
}

TEST(SpecialItems, SpecialAndNoTitle) {
    TFoundationScope scope;
    // Each entry without a title is special too, but not the reverse: a stream or a pause is
    // special and still has a title. Words such as "TTS=" match in either case, while the option
    // after the asterisk needs its upper-case F.
    const struct {
        const char* entry;
        bool special, noTitle;
    } cases[] = {
        {"/music/a.mp3", false, false},
        {"HTTP://host/stream", true, false},
        {"stop", true, true},
        {"/x/run.command", true, true},
        {"/music/folder*1F", true, false},
        {"/music/folder*1f", false, false},
        {"saytime=/sounds", true, true},
        {"/dev/line.in", true, false},
        {"pause 5", true, false},
        {"TTS=+0;Hello", true, true},
        {"dtmf=12#", true, true},
        {"teaser=a|b|c|d|1|e|2|R|3", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSpecialItem(c.entry), c.special) << c.entry;
        EXPECT_EQ(IsNoTitleItem(c.entry), c.noTitle) << c.entry;
    }
}

TEST(Teaser, ParseItem) {
    // One object serves all the calls, so the checks after a failed parse show which fields it had
    // already filled.
    TTeaser t;
    ASSERT_TRUE(ParseTeaserItem("teaser=s|t|e|folder|2|/music|3|R|1500", t));
    EXPECT_EQ(t.S, "s");
    EXPECT_EQ(t.T, "t");
    EXPECT_EQ(t.E, "e");
    EXPECT_EQ(t.TrackSrcType, "folder");
    EXPECT_EQ(t.TrackAhead, 2);
    EXPECT_EQ(t.TrackSrc, "/music");
    EXPECT_EQ(t.Cnt, 3);
    EXPECT_TRUE(t.Shuffle);
    EXPECT_EQ(t.AutoHook, 1500);
    EXPECT_TRUE(t.Upcoming.isEmpty());

    // Text fields may be empty, but the number fields must hold numbers.
    EXPECT_TRUE(ParseTeaserItem("TEASER=||||0||0|r|0", t));
    EXPECT_FALSE(t.Shuffle);                                        // only an upper-case R
    EXPECT_FALSE(ParseTeaserItem("teaser=a|b|c|d|1|e|2|R", t));     // eight parts
    EXPECT_FALSE(ParseTeaserItem("teaser=a|b|c|d|1|e|2|R|3|4", t)); // ten parts
    EXPECT_FALSE(ParseTeaserItem("teaser=a|b|c|d|x|e|2|R|3", t));
    EXPECT_EQ(t.S, "a"); // fields read before the fault keep their values
    // The fault is in the ninth and last part, so the count from the seventh has been stored by
    // then.
    EXPECT_FALSE(ParseTeaserItem("teaser=a|b|c|d|1|e|2|R|3x", t));
    EXPECT_EQ(t.Cnt, 2);
}

TEST(ReplayGain, ParseAndPick) {
    // Results are limited to -100..100, so "-250 dB" gives -100. The unit may be missing or in
    // capitals, and text that is not a number, including one with a decimal comma, gives 0.
    const struct {
        const char* text;
        double gain;
    } cases[] = {{"+3.5 dB", 3.5}, {"-250 dB", -100}, {"abc", 0}, {"-6.2DB", -6.2},
                 {"", 0},          {"250", 100},      {"3,5", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseReplayGain(c.text), c.gain) << c.text;

    TPlaylistEntry e;
    e.ReplayGain_A = "-6.2 dB";
    double gain = 0;
    // Mode 1 prefers ReplayGain_T, which is still empty, so ReplayGain_A is used: -6.2 plus the 2
    // passed in gives -4.2.
    EXPECT_TRUE(GetEntryReplayGain(e, 1, 2, gain, 9));
    EXPECT_NEAR(gain, -4.2, 1e-9);
    e.ReplayGain_T = " +1 dB ";
    EXPECT_TRUE(GetEntryReplayGain(e, 1, 0, gain, 9));
    EXPECT_DOUBLE_EQ(gain, 1);
    // Mode 2 takes ReplayGain_A even though the other value is now set.
    EXPECT_TRUE(GetEntryReplayGain(e, 2, 0, gain, 9));
    EXPECT_NEAR(gain, -6.2, 1e-9);
    EXPECT_FALSE(GetEntryReplayGain(e, 0, 0, gain, 9));
    EXPECT_DOUBLE_EQ(gain, 9);
    // With no value in the entry the fallback -3 is returned as it is; the 6 is not added to it.
    EXPECT_FALSE(GetEntryReplayGain(TPlaylistEntry(), 1, 6, gain, -3));
    EXPECT_DOUBLE_EQ(gain, -3);

    // Ten to the power of dB/20: -6 gives about 0.501 and 20 gives 10.
    EXPECT_NEAR(DBToAmp(-6), 0.501, 0.001);
    EXPECT_DOUBLE_EQ(DBToAmp(0), 1.0);
    EXPECT_NEAR(DBToAmp(20), 10.0, 1e-12);
}

// Years are ignored and both end days belong to the range. A start later than the end wraps over
// New Year: from 12-01 to 01-06, 12-15 and 1-3 are inside and 1-10 is outside. A date that cannot
// be read lifts the limit altogether: with "2000-xx-01" as start, 12-1 is inside although the end
// is 08-31.
TEST(YearlyRange, WindowsAndWrapping) {
    const struct {
        const char *start, *end;
        int month, day;
        bool inside;
    } cases[] = {
        {"2000-12-01", "2000-01-06", 12, 15, true}, {"2000-12-01", "2000-01-06", 1, 3, true},
        {"2000-12-01", "2000-01-06", 1, 10, false}, {"2000-12-01", "2000-01-06", 11, 30, false},
        {"2000-06-01", "2000-08-31", 6, 1, true},   {"2000-06-01", "2000-08-31", 8, 31, true},
        {"2000-06-01", "2000-08-31", 5, 31, false}, {"2000-06-01", "2000-08-31", 9, 1, false},
        {"0000-00-00", "2000-08-31", 1, 1, true},   {"", "", 1, 1, true},
        {"2000-xx-01", "2000-08-31", 12, 1, true},  {"1999-03-01", "2030-03-01", 3, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDayInYearlyRange(c.start, c.end, c.month, c.day), c.inside)
            << c.start << " " << c.end << " " << c.month << "-" << c.day;
}
