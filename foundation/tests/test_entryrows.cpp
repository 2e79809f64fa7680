// Display titles, list rows, adding folders and playlist files to a list,
// playable extensions.

#include "foundation/ov_entryrows.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/tests/foundation_testutil.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace kx;

namespace {

// Reads one column of the whole list in row order. The cast relies on the rows being TVirtualItem,
// and col must be a valid index into SubItems.
QStringList Column(const TKxListModel& lv, int col) {
    QStringList l;
    for (int i = 0; i < lv.Count(); ++i)
        l << static_cast<const TVirtualItem*>(lv._items[i])->SubItems[col];
    return l;
}

// Fills column 5, where FillListItemFromEntry puts the file name, so old and added rows can be
// told apart with Column(lv, 5).
void AddRows(TKxListModel& lv, int n) {
    for (int i = 0; i < n; ++i) {
        TVirtualItem it;
        it.SubItems[5] = QStringLiteral("old%1").arg(i);
        lv._insert(lv.Count(), it);
    }
}

} // namespace

TEST(EntryRows, TitlesAndMinSec) {
    // The host settings are shared by the whole process; a default set keeps this test free of
    // what an earlier one installed, and the others reset them at their end.
    SetHostSettings({});
    TPlaylistEntry e;
    e.artist = "A";
    EXPECT_EQ(GetEntryTitle(e), "A");
    e = {};
    e.filename = "/x/Song.mp3";
    EXPECT_EQ(GetEntryTitle(e), "Song");
    // The announcement text replaces the title only when no format is given; with "%title" the
    // entry is treated like others.
    e.filename = "saytime=1";
    EXPECT_EQ(GetEntryTitle(e), HostSettings()->StrTimeAnnouncement);
    EXPECT_NE(GetEntryTitle(e, "%title"), HostSettings()->StrTimeAnnouncement);
    e = {};
    e.title = " - Song - ";
    EXPECT_EQ(GetEntryTitle(e, "%title"), "Song");

    // Part seconds are cut off and negative times count as zero. Minutes do not roll over into
    // hours: 3725000 ms is 3725 s = 62 * 60 + 5, shown as "62:05".
    struct {
        int32_t ms;
        const char* text;
    } cases[] = {{-5, "00:00"}, {0, "00:00"}, {59999, "00:59"}, {3725000, "62:05"}};
    for (auto c : cases)
        EXPECT_EQ(FormatMinSec(c.ms), c.text);
}

TEST(EntryRows, FillListItem) {
    THostSettings host;
    // Stands in for measuring a file: 61 seconds for one name and -1, meaning unknown, for others.
    host.FileDuration = [](const QString& f) -> int64_t { return f.endsWith("known.mp3") ? 61000 : -1; };
    SetHostSettings(host);
    TPlaylistEntry e;
    e.artist = "Art";
    e.title = "Tit";
    e.filename = "/m/known.mp3";
    e.Intro = 15000;
    e.CueIn = 5000;
    e.Outro = 10000;
    e.time = 200000;
    e.CueOut = 190000;
    e.comment = "note";
    e.OVField = {"1", "2", "3", "4", "5"};
    e.DateLastPlayed = "2019-01-05 10:11:12";
    TVirtualItem it;
    // Starts from a value other than 0, or the check for 0 below would pass without a reset.
    it.ImageIndex = 9;
    FillListItemFromEntry(e, it, 0);
    EXPECT_EQ(it.SubItems[1], "Art - Tit");
    // The intro is counted from the cue-in point: 15000 - 5000 = 10000 ms.
    EXPECT_EQ(it.SubItems[2], "00:10");
    EXPECT_EQ(it.SubItems[3], "00:00");
    // The full 200000 ms, not shortened by the cue points.
    EXPECT_EQ(it.SubItems[4], "03:20");
    EXPECT_EQ(it.SubItems[5], "/m/known.mp3");
    EXPECT_EQ(it.SubItems[15], FormatStoredDateTime(e.DateLastPlayed));
    // The form of the date may vary with the settings, so only the time at the end is spelled out
    // here.
    EXPECT_TRUE(it.SubItems[15].endsWith(" 10:11:12"));
    EXPECT_GT(it.LastPlayed, 43000);
    EXPECT_EQ(it.SubItems[16], "note");
    EXPECT_EQ(it.SubItems[21], "5");
    EXPECT_EQ(it.ImageIndex, 0); // reset first

    // Unknown duration: measured unless flag 4; unknown stays empty.
    e.time = 0;
    FillListItemFromEntry(e, it, 0);
    EXPECT_EQ(it.SubItems[4], "01:01");
    // The same item is filled again, so the empty text also shows that the "01:01" of the call
    // before is cleared.
    FillListItemFromEntry(e, it, fiNoMeasure);
    EXPECT_EQ(it.SubItems[4], "");
    e.filename = "/m/other.mp3";
    FillListItemFromEntry(e, it, 0);
    EXPECT_EQ(it.SubItems[4], "");
    EXPECT_EQ(FormatStoredDateTime("not a date"), "not a date");
    SetHostSettings({});
}

TEST(EntryRows, AddFolderAndPlaylistFiles) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("jingles");
    // A folder with an audio-like name; it must not be counted as a file. This call creates the
    // jingles folder as well.
    QDir().mkpath(folder + "/sub.mp3");
    for (const char* n : {"a.mp3", "b.txt", "c.MP3", "10.mp3", "9.mp3", "noext", "x.mp"})
        ASSERT_TRUE(test::WriteAll(folder + "/" + n, "x"));

    TPlaylistEntryArr list;
    // Four of the seven files count: the extension matches in either letter case, while "txt",
    // "mp" and a missing extension do not.
    EXPECT_EQ(ListFolderAudioFiles(folder, list), 4);
    QStringList names;
    for (const auto& e : list)
        names << e.artist;
    // Numbers in names sort by value, so 9 comes before 10, where a plain text sort would put "10"
    // first.
    EXPECT_EQ(names, (QStringList{"9", "10", "a", "c"}));
    EXPECT_EQ(list[0].filename, folder + "/9.mp3");

    TFoundationServices services;
    services.DataFolder = [&] { return dir.path() + "/"; };
    test::TFoundationScope scope(services);
    THostSettings host;
    int renumbered = 0;
    host.PostRenumber = [&] { ++renumbered; };
    SetHostSettings(host);

    TKxListModel lv;
    AddRows(lv, 10);
    TAddFileParams p;
    InitAddFileParams(p);
    p.LV = &lv;
    p.Folder = true;
    // Beyond the ten rows in the list, so the new rows are expected at its end.
    p.InsPos = 100;
    p.EventId = 77;
    EXPECT_EQ(AddFilesToListView(folder, p), 4);
    EXPECT_EQ(lv.Count(), 14);
    EXPECT_EQ(Column(lv, 5).mid(10),
              (QStringList{folder + "/9.mp3", folder + "/10.mp3", folder + "/a.mp3", folder + "/c.MP3"}));
    EXPECT_EQ(lv._items[10]->ImageIndex, kImageNormal);
    EXPECT_EQ(lv._items[10]->EventId, 77);
    // One call for the whole batch, not one for each of the four rows.
    EXPECT_EQ(renumbered, 1);

    // A folder given with a trailing "/" is shuffled.
    QDir().mkpath(dir.filePath("many"));
    QStringList sorted;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(
            test::WriteAll(dir.filePath(QStringLiteral("many/%1.mp3").arg(i, 2, 10, QChar('0'))), "x"));
        sorted << dir.filePath(QStringLiteral("many/%1.mp3").arg(i, 2, 10, QChar('0')));
    }
    // A fixed seed makes the shuffled order the same in each run, so the comparison with the
    // sorted list cannot fail by chance.
    SeedRandom(1);
    TKxListModel shuffled;
    EXPECT_EQ(AddFilesToListViewAt(&shuffled, dir.filePath("many") + "/", 0, 0), 0); // not a folder source
    p = {};
    p.LV = &shuffled;
    p.Folder = true;
    EXPECT_EQ(AddFilesToListView(dir.filePath("many") + "/", p), 20);
    const QStringList got = Column(shuffled, 5);
    EXPECT_NE(got, sorted);
    // As sets the names must agree: shuffling may change the order but neither lose nor add a
    // file.
    EXPECT_EQ(std::set<QString>(got.begin(), got.end()), std::set<QString>(sorted.begin(), sorted.end()));

    // A playlist file stored relative to the data folder; a stream row keeps
    // the title of the playlist as its broadcast title.
    QDir().mkpath(dir.filePath("lists"));
    // The first entry has no folder, so it is taken from the folder of the playlist file, which
    // gives lists/song.mp3.
    ASSERT_TRUE(test::WriteAll(dir.filePath("lists/a.m3u"),
                               "#EXTM3U\r\n#EXTINF:187,Art - Song\r\nsong.mp3\r\n#EXTINF:-1,Radio One\r\n"
                               "http://radio.example/live\r\n"));
    TKxListModel pl;
    AddRows(pl, 2);
    // The leading backslash stands for the data folder. Position 1 puts both rows between "old0"
    // and "old1", and 55 becomes their image index.
    EXPECT_EQ(AddFilesToListViewAt(&pl, "\\lists\\a.m3u", 1, 55), 2);
    EXPECT_EQ(Column(pl, 5),
              (QStringList{"old0", dir.filePath("lists/song.mp3"), "http://radio.example/live", "old1"}));
    // From the 187 seconds of the #EXTINF line: 3 * 60 + 7.
    EXPECT_EQ(pl._items[1]->SubItems[4], "03:07");
    EXPECT_EQ(pl._items[1]->ImageIndex, 55);
    EXPECT_EQ(pl._items[1]->BroadcastTitle, "");
    EXPECT_EQ(pl._items[2]->BroadcastTitle, "Radio One");
    SetHostSettings({});
}

TEST(EntryRows, PlayableExtensionsAreWholeExtensions) {
    // Looks for an extension that is in the video list but not in the audio list, because only
    // such a one shows the effect of the switch below. The lists hold extensions without the dot,
    // so it is added.
    QString videoOnly;
    for (const QString& v : VideoExtensions())
        if (!AudioExtensions().contains(v)) videoOnly = "." + v;
    ASSERT_FALSE(videoOnly.isEmpty());
    struct {
        QString ext;
        bool playable;
    } cases[] = {{".MP3", true}, {".txt", false}, {".mp", false}, {".p3", false},   {"", false},
                 {".", false},   {".cmd", true},  {"mp3", false}, {videoOnly, true}};
    // The dot belongs to the extension and the whole of it must match. ".mp" and ".p3" are parts
    // of ".mp3" and would slip through a plain search for text.
    for (const auto& c : cases)
        EXPECT_EQ(IsAudioExtension(c.ext), c.playable) << c.ext.toStdString();
    RebuildPlayableExtensions(false);
    EXPECT_FALSE(IsAudioExtension(videoOnly));
    EXPECT_TRUE(IsAudioExtension(".cmd"));
    // The playable set is shared, so the test ends with video switched on again, as the table
    // above found it.
    RebuildPlayableExtensions(true);
    EXPECT_TRUE(IsAudioExtension(videoOnly));
    EXPECT_TRUE(HasAudioExtension("/x", "song.Mp3"));
    EXPECT_FALSE(HasAudioExtension("/x", "song"));
}

TEST(EntryRows, TwelveHourClockTexts) {
    THostSettings host;
    host.Clock24h = false;
    SetHostSettings(host);
    // Only minutes and seconds are looked for, since how the hour and the half of the day are
    // written may depend on the locale.
    const QString t = LongTimeText(QTime(13, 5, 9));
    EXPECT_TRUE(t.contains("05") && t.contains("09")) << t.toStdString();
    EXPECT_TRUE(FormatStoredDateTime("2019-01-05 13:05:09").endsWith(t));
    SetHostSettings({});
}
