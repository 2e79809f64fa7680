/*
 * Checks how one line of text is sorted into a numeric command code by ClassifyCommand, where 0
 * stands for text that is no command. Two tables hold the text and the expected code: one row or
 * more for each code, and the edge cases where words overlap or carry quotes and blanks.
 * ExpectTable runs either table, and the Turkish test runs both again after switching the C and Qt
 * locales, which are process-wide and have to be put back. The remaining tests cover the
 * track-command subset, command file names and the quote stripping.
 */
#include "foundation/ov_commands.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

#include "tests/support/kx_testutil.h"
#include "tests/support/kx_need.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <clocale>
#include <cwctype>

using namespace kx;

namespace {

// A row pairs the text as it would be typed with the code it must give; 0 means it is not taken as
// a command.
struct TCase {
    const char* text;
    int code;
};

// Every word of the vocabulary, with an argument where it takes one.
const TCase kEveryWord[] = {
    {"stop", 1},
    {"next", 2},
    {"prev", 3},
    {"profile Morning", 4},
    {"setvol 80 3000", 5},
    {"play 3", 6},
    {"set shuffle", 7},
    {"clr shuffle", 7},
    {"load evening.m3u", 8},
    {"poweroff", 9},
    {"reboot", 10},
    {"playfile /music/a.mp3", 11},
    {"clearplaylist", 12},
    {"getrandomplaylist /music/", 13},
    {"fadeout 2000", 14},
    {"read_folder /music", 15},
    {"generate preset", 16},
    {"pause", 17},
    {"connect 1", 18},
    {"disconnect 1", 19},
    {"scheduler on", 20},
    {"run /usr/bin/true", 21},
    {"streamarchive on", 22},
    {"makelibrary lib.xml|/music", 23},
    {"adsupdate", 24},
    {"createbackup b?yyyy.zip", 25},
    {"download x", 26},
    {"setencodersource 2", 27},
    {"silencedetector timeout 10", 28},
    {"playrequestedsong 30", 29},
    {"getfile /jingles/", 30},
    {"weather London", 31},
    {"series advance News", 32},
    {"send /dev/ttyS0 hello", 33},
    {"setdtmfsource 1", 34},
    {"stopoverlays", 35},
    {"enablegroup Night", 36},
    {"disablegroup Night", 37},
    {"enablevo", 38},
    {"disablevo", 39},
    {"autointro enable a,b", 40},
    {"relaystart http://host/x", 41},
    {"relaystop", 42},
    {"eqpreset Rock", 43},
    {"playlist Evening", 44},
    {"resetplayedstate", 45},
    {"adsremote", 46},
};

// Overlaps of prefixes, exact words, quotes, blanks and pause entries.
const TCase kOverlaps[] = {
    {"STOP", 1},
    {"'stop'", 1},
    {"\"Stop\"", 1},
    {"'stop\"", 0},
    {" stop", 0},
    {"stop ", 0},
    {"stop now", 0},
    {"''stop''", 0}, // only one pair is removed
    {"playlist", 6},
    {"playlistx", 6},
    {"playlist news", 44},
    {"playfile", 6},
    {"playrequestedsong", 29},
    {"setvol 50", 5},
    {"setvol", 0},
    {"set", 0},
    {"setencodersource 2", 27},
    {"setdtmfsource 1", 34},
    {"pause", 17},
    {"pausex", 17},
    {"pause 00:10", 0},
    {"pause 00:30", 0},
    {"/music/pause 5.mp3", 0},
    {"getrandomplaylist", 0},
    {"clearplaylist now", 0},
    {"adsupdate now", 0},
    {"poweroff now", 9},
    {"rebootx", 10},
    {"fadeout", 14},
    {"connect", 18},
    {"disconnect 2", 19},
    {"stopoverlays now", 35},
    {"relaystop please", 42},
    {"enablevox", 38},
    {"PLAYLIST News", 44},
    {"LOAD x", 8},
    {"", 0},
    {"'", 0},
    {"/music/song.mp3", 0},
    {"http://host/stream", 0},
};

// The range is half-open, as std::begin and std::end give it. EXPECT_EQ lets the loop go on after
// a mismatch, so one run names each wrong row by its text.
void ExpectTable(const TCase* begin, const TCase* end) {
    for (const TCase* c = begin; c != end; ++c)
        EXPECT_EQ(ClassifyCommand(QString::fromUtf8(c->text)), c->code) << '"' << c->text << '"';
}

} // namespace

TEST(CommandClassifier, EveryWordGivesItsCode) {
    ExpectTable(std::begin(kEveryWord), std::end(kEveryWord));
    // 47 rows for codes 1 to 46, because "set shuffle" and "clr shuffle" share code 7. A new
    // command needs a row and a new count here.
    EXPECT_EQ(std::size(kEveryWord), 47u);
}

TEST(CommandClassifier, OrderQuotesBlanksAndPauseEntries) {
    ExpectTable(std::begin(kOverlaps), std::end(kOverlaps));
}

TEST(CommandClassifier, TurkishLocaleLowersAscii) {
    // A null locale only asks for the current one. The returned text may be overwritten by the
    // next setlocale call, hence the copy into a string before anything is changed.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // The system locale, or one made for this test when it is not installed.
    QTemporaryDir localeDir;
    bool cTurkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    if (!cTurkish && test::HaveTool("localedef")) {
        const QString target = localeDir.filePath("tr_TR.UTF-8");
        // An exit code above zero is accepted as well; whether the locale was really written is
        // decided by the exists check that follows.
        if (test::RunTool("localedef", {"-i", "tr_TR", "-f", "UTF-8", target}).exitCode >= 0 &&
            QFileInfo::exists(target)) {
            // The C library looks in LOCPATH when setlocale runs, so the variable must be set
            // before the second attempt.
            qputenv("LOCPATH", QFile::encodeName(localeDir.path()));
            cTurkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
        }
    }
    if (cTurkish) {
        EXPECT_EQ(std::towlower(L'I'), wint_t(0x131)); // the C library lowers to a dotless i
    }
    // A default-constructed QLocale takes the present default, so this must come before setDefault
    // for the restore to work.
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Under Turkish rules "I" lowers to a dotless i; command words must not.
    ExpectTable(std::begin(kEveryWord), std::end(kEveryWord));
    ExpectTable(std::begin(kOverlaps), std::end(kOverlaps));
    EXPECT_EQ(ClassifyCommand("PLAYLIST EVENING"), 44);
    EXPECT_EQ(ClassifyCommand("DISABLEVO"), 39);
    EXPECT_EQ(ClassifyCommand("GETFILE /x/"), 30);
    EXPECT_TRUE(IsCommandFile("/x/A.COMMAND"));
    // Shows that the Turkish default was in force during the checks above; without it they would
    // prove nothing about Qt's lowering.
    EXPECT_EQ(QLocale().toLower("I"), QString(QChar(0x131))); // so does Qt's Turkish locale
    QLocale::setDefault(savedQt);
    std::setlocale(LC_ALL, saved.c_str());
    qunsetenv("LOCPATH");
    // Stands after the restore, so the locales are already back whatever it does to the test. The
    // Qt half has been checked by then even if no Turkish C locale could be had.
    KX_NEED(cTurkish, "a Turkish C locale (localedef and the locales package)");
}

TEST(CommandClassifier, TrackCommandsAndCommandFiles) {
    EXPECT_TRUE(IsTrackCommand("getfile /jingles/"));
    EXPECT_TRUE(IsTrackCommand("getrandomplaylist /music/"));
    EXPECT_TRUE(IsTrackCommand("playrequestedsong 30"));
    // The word alone classifies as 0 in the table above, so it is no track command either; its
    // argument is required.
    EXPECT_FALSE(IsTrackCommand("getrandomplaylist"));
    EXPECT_FALSE(IsTrackCommand("playlist x"));
    // Starts at 0 so that "no command" is checked too.
    for (int code = 0; code <= 46; ++code)
        EXPECT_EQ(IsTrackCommandCode(code), code == 13 || code == 29 || code == 30) << code;
    EXPECT_TRUE(IsCommand("next"));
    EXPECT_FALSE(IsCommand("nextx"));

    EXPECT_TRUE(IsCommandFile("x.Command"));
    EXPECT_TRUE(IsCommandFile("/a.b/x.command"));
    EXPECT_FALSE(IsCommandFile("x.commands"));
    EXPECT_FALSE(IsCommandFile("/x.command/file"));
    EXPECT_FALSE(IsCommandFile("command"));
}

TEST(CommandClassifier, StripQuotes) {
    // One matching outer pair goes and inner quotes stay. A lone quote is kept, since one
    // character cannot both open and close.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"'a'", "a"},     {"\"a\"", "a"},     {"''", ""},   {"'", "'"},
                 {"'a\"", "'a\""}, {"\"'a'\"", "'a'"}, {"a'", "a'"}, {"", ""}};
    for (const auto& c : cases) {
        QString t = c.in;
        StripQuotes(t);
        EXPECT_EQ(t, QString(c.out)) << c.in;
    }
}
