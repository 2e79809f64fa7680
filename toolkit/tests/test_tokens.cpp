/*
 * Pins down how playlist entries and server addresses, which are plain strings, are recognised,
 * taken apart and expanded. Most tests are tables that pair an input with its expected result, so
 * a new case is usually one more row. The last part uses real files in temporary folders to check
 * which text files a TTS entry may pull in; it installs process-wide access callbacks and has to
 * remove them again.
 */
#include "toolkit/kx_tokens.h"

#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace kx;

TEST(Tokens, RecognisersTable) {
    // The order of these names must match the order of the results in got below, since a Form
    // serves as the index there; kForms, being last, is their number.
    enum Form { Url, Line1, Line2, M3u, Video, Pause, Teaser, Dtmf, Tts, SayTime, Podcast, TlOpts, kForms };
    struct TCase {
        const char* entry;
        std::initializer_list<Form> forms;
    } cases[] = {
        {"HTTP://radio.example/stream", {Url}},
        {"FTP://x/y.mp3", {Url}},
        {"mms://x", {Url}},
        {"Https://x", {Url}},
        {"httpx://x", {}},
        {"/media/jingles/Line.In.wav", {Line1}},
        {"C:\\any\\line2.in", {Line2}},
        {"line2.in", {Line2}},
        {"/lists/hour.M3U8", {M3u}},
        {"/lists/hour.m3u", {M3u}},
        {"/v/clip.MKV", {Video}},
        {"/v/clip.mp", {}}, // whole extensions only
        {"/v/clip.v", {}},
        {"/v/clip", {}},
        {"/v/clip.mpeg", {Video}},
        {"pause 5", {Pause}},
        {"/x/PAUSE #30", {Pause}},
        {"pause", {}},
        {"Teaser=/t/a.mp3", {Teaser}},
        {"DTMF=12ab#", {Dtmf}},
        {"tts=+0;Hello", {Tts}},
        {"SayTime=/voices", {SayTime}},
        {"http://feeds.example/a.xml podcast 3", {Url, Podcast}},
        {"feed PodCast 1", {Podcast}},
        {"feed podcast", {}}, // fewer than two blanks
        {"/music/rock*1F", {TlOpts}},
        {"/music/rock*7", {TlOpts}},
        {"/music/rock*1f", {}}, // lower-case hexadecimal is not an option suffix
        {"/music/rock*", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.entry);
        const QString e = QString::fromUtf8(c.entry);
        const bool got[kForms] = {IsURL(e),          LineInIndex(e) == 1, LineInIndex(e) == 2,
                                  IsM3UFile(e),      IsVideoFile(e),      IsPauseEntry(e),
                                  IsTeaserEntry(e),  IsDtmfEntry(e),      IsTtsEntry(e),
                                  IsSayTimeEntry(e), IsPodcastEntry(e),   HasTrackListOptions(e)};
        // Every form is checked for every entry, so a row also states which recognisers must say
        // no. An entry can have two forms, as the feed address that is both Url and Podcast.
        for (int f = 0; f < kForms; ++f) {
            const bool want = std::find(c.forms.begin(), c.forms.end(), Form(f)) != c.forms.end();
            EXPECT_EQ(got[f], want) << "form " << f;
        }
        EXPECT_EQ(IsLineInEntry(e), LineInIndex(e) > 0);
    }
}

// A plain number after "pause" counts minutes and one after "#" counts seconds: "pause 5" is 5 *
// 60 * 1000 = 300000 ms and "pause #30" is 30 * 1000. Missing, negative, unreadable or overflowing
// numbers give 0.
TEST(Tokens, Parsers) {
    const struct {
        const char* entry;
        int64_t ms;
    } durations[] = {
        {"pause 5", 300000},    {"pause #30", 30000}, {"pause", 0},     {"pause abc", 0},
        {"pause #", 0},         {"pause -5", 0},      {"pause #-1", 0}, {"pause 99999999999999999", 0},
        {"/x/pause 2", 120000}, {"pause 2 ", 0} /* the last blank is the trailing one */};
    for (const auto& c : durations)
        EXPECT_EQ(ParseDurationParam(c.entry), c.ms) << c.entry;

    // Leading blanks go as well as the last parameter, and text without a blank comes back whole.
    EXPECT_EQ(StripLastParam("  http://x/feed podcast 3"), "http://x/feed podcast");
    EXPECT_EQ(StripLastParam("feed podcast 3 "), "feed podcast 3"); // the last blank is the trailing one
    EXPECT_EQ(StripLastParam("nothing"), "nothing");

    struct {
        const char* entry;
        int options;
        const char* source;
    } lists[] = {
        {"/music/rock*1F", 31, "/music/rock"},
        {"/music/rock*1f", 31, "/music/rock"}, // read though not recognised
        {"/music/rock*7", 7, "/music/rock"},
        {"/music/rock", 0, "/music/rock"},
        {"/mu*sic/rock", 0, "/mu*sic/rock"}, // "*" too far from the end
        {"/music/rock*ZZ", 0, "/music/rock"},
    };
    // The option suffix is hexadecimal, so "*1F" is 16 + 15 = 31. Digits that can't be read, as in
    // "*ZZ", give 0 options, but the suffix is still cut from the source.
    for (const auto& c : lists) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(GetTrackListOptions(c.entry), c.options);
        EXPECT_EQ(StripTrackListOptions(c.entry), c.source);
    }

    // Letters among the digits come back in upper case.
    EXPECT_EQ(GetDtmfDigits("dtmf=12ab#"), "12AB#");
    EXPECT_EQ(GetTtsRate("TTS=-2;x"), -2);
    EXPECT_EQ(GetTtsRate("TTS=+0;x"), 0);
    EXPECT_EQ(GetTtsRate("TTS=10;x"), 10);
    EXPECT_EQ(GetTtsRate("TTS=ab;x"), 0);

    // The date is a Monday, which is why %dw is compared with dayName(1). Hours, minutes and
    // seconds come out without a leading zero: 14:05 reads "14:5". Month and day names are taken
    // from the current locale, so the test doesn't depend on the machine's language.
    const QDateTime at(QDate(2026, 3, 9), QTime(14, 5, 7));
    EXPECT_EQ(ExpandTtsText("TTS=-2;It is %h:%m", at), "It is 14:5");
    EXPECT_EQ(ExpandTtsText("TTS=+0;%D %M %dw %s", at), QStringLiteral("9 %1 %2 7")
                                                            .arg(QLocale().monthName(3, QLocale::LongFormat),
                                                                 QLocale().dayName(1, QLocale::LongFormat)));

    // Only the last extension is cut, and a URL is shown as it stands.
    EXPECT_EQ(GetDisplayFileName("/a/b/Song.Name.mp3"), "Song.Name");
    EXPECT_EQ(GetDisplayFileName("C:\\a\\Song.mp3"), "Song");
    EXPECT_EQ(GetDisplayFileName("http://x/y.mp3"), "http://x/y.mp3");
    // Positions count from 1, so that 0 can mean "not found".
    EXPECT_EQ(LastPosOf("a", "banana"), 6);
    EXPECT_EQ(LastPosOf("x", "banana"), 0);
}

// The table fixes the priority of the separators as well as the clean-up: underscores and "%20"
// become blanks, and runs of blanks shrink to one. With no separator the whole name is the artist
// and the title is empty; a URL is not split at all.
TEST(Tokens, SplitArtistTitle) {
    struct {
        const char* name;
        const char* artist;
        const char* title;
    } cases[] = {
        {"/m/Artist_-_Some_Title.mp3", "Artist", "Some Title"},
        {"/m/Jay-Z \u2013 Song.mp3", "Jay-Z", "Song"}, // the spaced en dash wins over the inner hyphen
        {"/m/Jay-Z - Song.mp3", "Jay-Z", "Song"},
        {"/m/A-B.mp3", "A", "B"},
        {"/m/Art%20Ist_Title.mp3", "Art Ist", "Title"}, // "_" splits before "%20" becomes a blank
        {"/m/Artist \u2013Title.mp3", "Artist", "Title"},
        {"/m/Nothing here.mp3", "Nothing here", ""},
        {"/m/A    B - C.mp3", "A B", "C"},
        {"C:\\m\\X - Y.wav", "X", "Y"},
        {"http://host/a - b", "http://host/a - b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TArtistTitle r = SplitArtistTitle(QString::fromUtf8(c.name));
        EXPECT_EQ(r.artist, QString::fromUtf8(c.artist));
        EXPECT_EQ(r.title, QString::fromUtf8(c.title));
    }
}

TEST(Tokens, ExtensionListsAndAddresses) {
    EXPECT_EQ(AudioExtensions().size(), 35);
    EXPECT_EQ(VideoExtensions().size(), 12);
    // The list holds "mp3" twice, and the size of 35 above includes the repeat, so turning the
    // list into a set would fail both checks.
    EXPECT_EQ(AudioExtensions().count("mp3"), 2);

    struct {
        const char* address;
        int kind;
    } kinds[] = {{"", 0},     {"host:8000", 0},          {"host:8000,2", 2}, {"host:8000/live", 1},
                 {"host", 1}, {"http://host:8000/x", 1}, {"WMA=8080;25", 5}, {"WMA=srv/point", 5}};
    // What follows the port decides the kind: "host:8000" is 0, a ",2" after it makes 2 and a path
    // makes 1. The "WMA=" prefix gives 5 whether a port or a publishing point follows.
    for (const auto& c : kinds)
        EXPECT_EQ(GetServerAddressKind(c.address), c.kind) << c.address;

    EXPECT_EQ(GetWmaPort("WMA=8080;25"), 8080);
    EXPECT_EQ(GetWmaPort("WMA=x"), 0);
    EXPECT_EQ(GetWmaMaxClients("WMA=8080;25"), 25);
    EXPECT_EQ(GetWmaMaxClients("WMA=8080;100"), 100); // the whole number
    EXPECT_EQ(GetWmaMaxClients("WMA=8080"), 0);
    EXPECT_EQ(GetWmaPublishUrl("WMA=srv/point"), "srv/point");
    EXPECT_TRUE(IsWmaPublishAddress("WMA=srv/point"));
    EXPECT_FALSE(IsWmaPublishAddress("WMA=8080;25"));

    // Without a colon the whole text is the password. With several, the first one divides, so a
    // password may itself contain colons.
    EXPECT_EQ(GetUserPart("abc"), "");
    EXPECT_EQ(GetPasswordPart("abc"), "abc");
    EXPECT_EQ(GetUserPart("user:pa:ss"), "user");
    EXPECT_EQ(GetPasswordPart("user:pa:ss"), "pa:ss");
}

// Two folders that the reader may use and one that it may not, each temporary and filled anew for
// every test. Refused paths are collected in the order in which they are reported.
class TtsTextFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(data.filePath("Txt")));
        // The byte order mark, the leading blanks and the line end are there to be stripped: the
        // expected text starts at "Good" and ends at the full stop.
        ASSERT_TRUE(kx::test::WriteAll(data.filePath("Txt/news.txt"), "\xEF\xBB\xBF  Good news at %h.\r\n"));
        // The byte E9 on its own is not valid UTF-8, so this file can only give the expected "é"
        // if the reader falls back to a single-byte encoding.
        ASSERT_TRUE(kx::test::WriteAll(media.filePath("ansi.txt"), "Caf\xE9"));
        ASSERT_TRUE(kx::test::WriteAll(outside.filePath("secret.txt"), "secret"));
        // The link lies inside an allowed folder but leads outside, so a check of the path's text
        // alone would let it through.
        ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), data.filePath("Txt/link.txt")));
        // The first callback supplies the allowed folders and the second is told of each refused
        // path. Both capture this fixture, so TearDown must replace them before the fixture is
        // destroyed.
        SetTtsTextFileAccess({[this] {
                                  return QStringList{data.path(), media.path()};
                              },
                              [this](const QString& p) { refused << p; }});
    }
    void TearDown() override { SetTtsTextFileAccess({}); }

    QTemporaryDir data, media, outside;
    QStringList refused;
};

// A missing file in an allowed folder leaves an empty text and is not a refusal, while a refused
// path stays in the entry unchanged. Text that isn't a path passes through with no refusal.
TEST_F(TtsTextFile, ReadOnlyFromDataAndMediaFolders) {
    const QDateTime at(QDate(2026, 3, 9), QTime(14, 5, 7));
    struct {
        QString entry;
        QString want;
        int refusals;
    } cases[] = {
        {"TTS=+1;" + data.filePath("Txt/news.txt"), "TTS=+1;Good news at %h.",
         0}, // file text is not expanded
        {"TTS=+1;" + media.filePath("ansi.txt"), QString::fromUtf8("TTS=+1;Caf\u00e9"), 0},
        {"TTS=+1;" + data.filePath("Txt/missing.txt"), "TTS=+1;", 0},
        {"TTS=+1;" + outside.filePath("secret.txt"), "TTS=+1;" + outside.filePath("secret.txt"), 1},
        {"TTS=+1;" + data.filePath("Txt/../../") + QDir(outside.path()).dirName() + "/secret.txt", "", 1},
        {"TTS=+1;" + data.filePath("Txt/link.txt"), "TTS=+1;" + data.filePath("Txt/link.txt"), 1},
        {"TTS=+0;Plain text at %h", "TTS=+0;Plain text at %h", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        refused.clear();
        QString entry = c.entry;
        LoadTtsTextFile(entry, at);
        // An empty want stands for "entry unchanged", used where the path is long to write out
        // twice.
        EXPECT_EQ(entry, c.want.isEmpty() ? c.entry : c.want);
        EXPECT_EQ(refused.size(), c.refusals);
    }
    SetTtsTextFileAccess({}); // no provider: nothing is read
    QString entry = "TTS=+1;" + data.filePath("Txt/news.txt");
    LoadTtsTextFile(entry, at);
    EXPECT_EQ(entry, "TTS=+1;" + data.filePath("Txt/news.txt"));
}
