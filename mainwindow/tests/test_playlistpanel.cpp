// The playlist panel's rules without a display: row texts, colours, sort
// keys, sums, duplicates, moves, undo, special items, histories, drops.
#include "mainwindow/ov_playlistedit.h"
#include "playout/ov_playlistfolder.h"
#include "mainwindow/ov_playlistview.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_settings.h"
#include "toolkit/kx_text.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <map>

#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace kx::test {
namespace {

// Builds a row as a freshly added, unread one: -1 in the cue, fade, mix and listener fields means
// "none set". Zero would not do, since a mix of 0 already counts as an own value and puts a dot in
// column 9.
TVirtualItem Row(const QString& entry, const QString& title = {}, int64_t durationMs = 0) {
    TVirtualItem r;
    r.SubItems[1] = title;
    r.SubItems[5] = entry;
    r.Duration = durationMs;
    r.CueIn = r.FadeIn = r.FadeOut = r.CueOut = r.Mix = -1;
    r.Listeners = -1;
    r.ImageIndex = 54;
    return r;
}

// Uses the entry text as the title too, so that sorting by the title column has something to
// compare. Rows are appended after those already in the list.
void Fill(TKxListModel& l, const QStringList& entries) {
    for (const QString& e : entries)
        l._insert(l.Count(), Row(e, e));
}

// Reads the order of a list back as entry texts, which is how the tests check sorts, moves and
// undo. The row is read through a const reference, so reading it picks the const access to
// SubItems.
QStringList Entries(const TKxListModel& l) {
    QStringList out;
    for (int i = 0; i < l.Count(); ++i)
        out << std::as_const(*l._items.Get(i)).SubItems[5];
    return out;
}

TRowTextContext Ctx() {
    TRowTextContext c;
    c.StrTrackList = "(TrackList)";
    c.StrPlaylist = "(Playlist)";
    c.StrTeaser = "(Teaser)";
    return c;
}

TEST(PlaylistRowText, TitlesOfSpecialItemsAndComputedColumns) {
    // The title passed in is not always the one shown: a track list outside the playing list
    // ignores "chosen", a command shows its bare name instead of "x", but a teaser that cannot be
    // parsed falls back to its own title.
    struct TCase {
        const char* entry;
        const char* title;
        const char* shown;
    } cases[] = {
        {"/music/Rock*5", "chosen", "(TrackList) Rock (random, subfolders)"},
        {"/music/Jazz/*8", "", "(TrackList) Jazz (in order, ignore repeats)"},
        {"/lists/show.m3u8", "show", "(Playlist) show"},
        {"TEASER=s|t|e|P|2|src|3|R|5000", "", "(Teaser) upcoming 3/2T shuffle AH 5s"},
        {"TEASER=s|t|e|F|0|/f|4|O|0", "", "(Teaser) folder 4T order "},
        {"TEASER=broken", "keep", "keep"},
        {"getfile http://host/a.mp3.command", "", "getfile http://host/a.mp3"},
        {"/cmds/stop.command", "x", "stop"},
        {"/music/song.mp3", "Song", "Song"},
    };
    for (const TCase& c : cases) {
        TVirtualItem shown;
        // The row index counts from 0 and the caption from 1, so index 4 shows "5".
        PlaylistRowText(Row(c.entry, c.title), 4, Ctx(), shown);
        EXPECT_EQ(shown.SubItems[1], QString::fromUtf8(c.shown)) << c.entry;
        EXPECT_EQ(shown.Caption, "5");
        EXPECT_EQ(shown.SubItems[5], c.entry) << "the stored entry text is shown unchanged";
    }
    // The chosen track of the playing track-list row, and the file column's forms.
    TRowTextContext ctx = Ctx();
    // A track list shows the chosen track's title only when its list is the playing one and the
    // row is the marked one. Here both are met, as MarkedRow is 0 and the row is drawn at index 0.
    ctx.IsPlayingList = true;
    ctx.MarkedRow = 0;
    // Form 1 of the file column puts the name first and the whole entry in brackets, form 2 shows
    // the name alone. The default context used above leaves the entry as stored.
    ctx.FnPlaylistColType = 1;
    TVirtualItem shown;
    PlaylistRowText(Row("/music/Rock*1", "Artist - Hit"), 0, ctx, shown);
    EXPECT_EQ(shown.SubItems[1], "(TrackList) Artist - Hit");
    EXPECT_EQ(shown.SubItems[5], "Rock*1  (/music/Rock*1)");
    ctx.FnPlaylistColType = 2;
    PlaylistRowText(Row("/music/a.mp3"), 0, ctx, shown);
    EXPECT_EQ(shown.SubItems[5], "a.mp3");
}

TEST(PlaylistRowText, QueueRatingButtonsMixBroadcastTitleAndListeners) {
    TVirtualItem stored = Row("http://radio/stream #600", "Radio");
    stored.BroadcastTitle = "Morning Show";
    stored.SubItems[7] = "7";
    stored.Listeners = 12;
    TVirtualItem above = Row("a.mp3");
    above.Listeners = 12;
    TRowTextContext ctx = Ctx();
    ctx.QueuePositions = {1, 3};
    // The context holds only a pointer to the row above, so that row has to outlive the calls that
    // use it.
    ctx.Above = &above;
    // The same output row is filled three times, so each call must overwrite or empty what the
    // last one left. Column 7, for example, goes from "[~rating]7" to an empty text.
    TVirtualItem shown;
    PlaylistRowText(stored, 11, ctx, shown);
    EXPECT_EQ(shown.Caption, "12 (1, 3)");
    EXPECT_EQ(shown.SubItems[1], "Radio (Morning Show)");
    EXPECT_EQ(shown.SubItems[7], "[~rating]7");
    EXPECT_EQ(shown.SubItems[9], "") << "no own cue, fade, mix or level";
    EXPECT_EQ(shown.SubItems[10], "[~icon]87");
    EXPECT_EQ(shown.SubItems[11], "[~icon]86");
    EXPECT_EQ(shown.SubItems[12], "[~icon]90");
    EXPECT_EQ(shown.SubItems[13], "[~icon]91");
    EXPECT_EQ(shown.SubItems[14], "12 (+0)");
    EXPECT_EQ(std::as_const(stored).SubItems[1], "Radio") << "the stored row is never rewritten";

    // The original title now takes the place of the stored "Radio", while the broadcast title is
    // still appended in brackets.
    stored.OriginalTitle = "Artist - Song";
    // The listener column shows the change against the row above: 9 - 12 = -3, where the equal
    // counts before gave +0.
    stored.Listeners = 9;
    stored.Mix = 0;
    stored.SubItems[7] = "x";
    ctx.QueuePositions.clear();
    PlaylistRowText(stored, 0, ctx, shown);
    EXPECT_EQ(shown.SubItems[1], "Artist - Song (Morning Show)");
    EXPECT_EQ(shown.SubItems[14], "9 (-3)");
    EXPECT_EQ(shown.SubItems[9], QString::fromUtf8("\u25CF"));
    EXPECT_EQ(shown.SubItems[7], "") << "a rating that is no number is 0";
    ctx.Above = nullptr;
    PlaylistRowText(stored, 0, ctx, shown);
    EXPECT_EQ(shown.SubItems[14], "9") << "the first row shows no difference";
}

TEST(PlaylistRowColors, CategoryVoiceTrackPlayingAndPlayed) {
    TRowColorContext c;
    c.PlaylistBg = 0xFFFFFF;
    // Colours are given with red in the lowest byte, so 0x00FFFF is red 255, green 255, blue 0,
    // which is yellow. In the same way 0x0000FF below is pure red, not blue.
    c.PlayingBg = 0x00FFFF;
    c.PlayedBg = 0xC0C0C0;
    c.MainFontColor = 0;
    c.PlayedFontColor = 0x808080;
    // A marked row of no category: the playing colour.
    c.Marked = true;
    EXPECT_EQ(PlaylistRowColors(c).Brush, QColor(255, 255, 0));
    // A category colours the brush; the playing colour then stays off.
    c.Category = 3;
    c.Cat = {true, 0x0000FF, 0x1FFFFFFF};
    TKxItemColors k = PlaylistRowColors(c);
    EXPECT_EQ(k.Font, QColor(255, 0, 0));
    EXPECT_EQ(k.Brush, QColor(255, 255, 255)) << "clNone back colour is the playlist colour";
    // A played voice track: grey, italic kept, the played background.
    c = TRowColorContext();
    c.PlayedBg = 0xC0C0C0;
    c.PlayedFontColor = 0x808080;
    // Bold is set for played rows, yet the expected style is italic alone: on a voice track the
    // italic replaces the played style and is not combined with it.
    c.PlayedFontStyle = FontStyleBit(fsBold);
    c.Played = true;
    c.VoiceTrack = true;
    k = PlaylistRowColors(c);
    EXPECT_EQ(k.Font, QColor(128, 128, 128));
    EXPECT_EQ(k.Style, FontStyleBit(fsItalic));
    EXPECT_EQ(k.Brush, QColor(192, 192, 192));
}

TEST(PlaylistSort, ColumnKeysAndTheClickRules) {
    // Pairs of visible column and sort key. A sortable column maps to the number one lower, such
    // as 2 to 1 and 22 to 21, and -1 marks a column that cannot be sorted.
    const std::vector<std::pair<int, int>> map = {{0, -1}, {1, -1}, {2, 1},   {3, 2},   {5, 4},   {6, 5},
                                                  {8, 7},  {9, 8},  {10, -1}, {15, -1}, {16, 15}, {17, 16},
                                                  {18, 17}, {22, 21}, {23, -1}};
    for (auto [col, key] : map)
        EXPECT_EQ(PLSortColOf(col), key) << col;
    // Keys are compared, never subtracted: extreme durations keep their order.
    TVirtualItem a = Row("a"), b = Row("b");
    // The difference of these durations is 4000000000, which does not fit a 32-bit int and would
    // wrap to -294967296, turning the order round.
    a.Duration = 2000000000;
    b.Duration = -2000000000;
    EXPECT_GT(ComparePlaylistRows(a, b, 4, 1), 0);
    EXPECT_LT(ComparePlaylistRows(a, b, 4, -1), 0);
    a.SubItems[2] = "1:05";
    b.SubItems[2] = "0:59";
    EXPECT_GT(ComparePlaylistRows(a, b, 2, 1), 0);
    // Key 6 compares as numbers: as plain text "x" would come after "120", but a value that is no
    // number sorts before it.
    a.SubItems[6] = "x";
    b.SubItems[6] = "120";
    EXPECT_LT(ComparePlaylistRows(a, b, 6, 1), 0);
    // The title key ignores case. Compared by character code, "a" (97) would come after "A" (65)
    // and the result would be the opposite.
    a.SubItems[1] = "abc";
    b.SubItems[1] = "ABD";
    EXPECT_LT(ComparePlaylistRows(a, b, 1, 1), 0);

    TKxListModel l;
    Fill(l, {"c", "A", "b"});
    // Marks "c" as the playing row. The ascending sort moves it from index 0 to 2, and the mark
    // has to move with it.
    l.SetiMarked(0);
    // "#" does not sort, yet takes a snapshot and becomes the sort column.
    EXPECT_FALSE(SortPlaylistByColumn(l, 0));
    EXPECT_TRUE(l.CanUndo());
    EXPECT_EQ(l.SortColumn(), 0);
    EXPECT_EQ(Entries(l), QStringList({"c", "A", "b"}));
    EXPECT_TRUE(SortPlaylistByColumn(l, 2));
    EXPECT_EQ(Entries(l), QStringList({"A", "b", "c"}));
    EXPECT_EQ(l.iMarked(), 2) << "the playing row is found again";
    // A second call for the column already sorted by turns the direction round.
    EXPECT_TRUE(SortPlaylistByColumn(l, 2));
    EXPECT_EQ(Entries(l), QStringList({"c", "b", "A"}));
    // One snapshot per call, counting the "#" click that sorted nothing: three calls, three undo
    // steps.
    EXPECT_EQ(l.UndoPos(), 3);
}

TEST(PlaylistSums, StatisticsLineAndSelectionSummary) {
    TKxListModel l;
    EXPECT_EQ(PlaylistStatsLine("Tracks", l, {}, {}).Text, "Tracks: 0 [0:00:00]");
    // 120 rows of 3:50.5, one without a length: 119 × 230.5 s = 7:37:09.5.
    for (int i = 0; i < 120; ++i)
        l._insert(i, Row(QString("t%1.mp3").arg(i), {}, i == 7 ? -1 : 230500 + (i == 0 ? 234000 : 0)));
    const TPlaylistStats s = PlaylistStatsLine("Tracks", l, {}, {});
    EXPECT_EQ(s.Text, "Tracks: 120 [7:41:03+]");
    EXPECT_TRUE(s.Complete);
    // While a reader is at work its progress stands in place of the sum: 30 of 120 files is 25%.
    EXPECT_EQ(PlaylistStatsLine("Tracks", l, ReaderProgressText(30, 120), {}).Text, "Tracks: 120 [...25%]");
    // The progress stops at 99% even when all files are done, and a total of 0 gives 0% instead of
    // a division by zero.
    EXPECT_EQ(ReaderProgressText(120, 120), " [...99%]");
    EXPECT_EQ(ReaderProgressText(0, 0), " [...0%]");
    // The mix time of every row but the last is subtracted.
    TKxListModel two;
    two._insert(0, Row("a", {}, 10000));
    two._insert(1, Row("b", {}, 10000));
    // 10000 + 10000 - 2000 = 18000 ms. Subtracting the mix for both rows would give 0:00:16.
    EXPECT_EQ(PlaylistStatsLine("T", two, {}, [](const TVirtualItem&) { return int64_t(2000); }).Text,
              "T: 2 [0:00:18]");

    // The summary: none for one row; "*" from 501 rows on.
    EXPECT_EQ(SelectionSummary("S", l, {}), "S");
    TKxListModel big;
    for (int i = 0; i < 600; ++i) {
        TVirtualItem r = Row(QString::number(i), {}, 1000);
        // Marks the row as already read, so the summary takes its Duration of 1000 ms. Rows
        // without this mark, like the two further down, are counted by the text in column 4.
        r.CheckedIntro = true;
        big._insert(i, r);
    }
    // 500 rows of 1 s are 500 s, or 0:08:20, and carry no mark. The 501st brings the sum to
    // 0:08:21 and adds the star.
    for (int i = 0; i < 500; ++i)
        big.SetSelected(i, true);
    EXPECT_EQ(SelectionSummary("S", big, {}), "S  |  500 [0:08:20]");
    big.SetSelected(500, true);
    EXPECT_EQ(SelectionSummary("S", big, {}), "S  |  501 [0:08:21*]");
    // A row not read yet counts with its duration text; an unreadable one adds "+".
    TKxListModel m;
    TVirtualItem r1 = Row("x");
    r1.SubItems[4] = "1:30";
    TVirtualItem r2 = Row("y");
    // This text cannot be read as a length, so the row adds nothing to the 90 s of the other one
    // but still counts among the 2 selected.
    r2.SubItems[4] = "??";
    m._insert(0, r1);
    m._insert(1, r2);
    m.SetSelected(0, true);
    m.SetSelected(1, true);
    EXPECT_EQ(SelectionSummary("S", m, {}), "S  |  2 [0:01:30+]");
    EXPECT_EQ(UserFieldCaption({"Mood"}, 0), "Mood");
    // The index counts from 0 but the fallback caption from 1, so a missing name at index 1 reads
    // "user field 2".
    EXPECT_EQ(UserFieldCaption({"Mood"}, 1), "(user field 2)");
}

TEST(PlaylistEdit, DuplicatesDifferInCaseAndTheLimit) {
    TKxListModel l;
    Fill(l, {"/m/A.mp3", "/m/b.mp3", "/m/a.MP3", "/m/c.mp3"});
    ASSERT_TRUE(MarkDuplicates(l));
    std::vector<bool> dup;
    for (int i = 0; i < l.Count(); ++i)
        dup.push_back(l._items.Get(i)->Flags.Has(TKxItemFlag::ifDuplicate));
    // Every row of a duplicate group is flagged, the first one included, so no row is singled out
    // as the one to keep.
    EXPECT_EQ(dup, (std::vector<bool>{true, false, true, false}));
    ClearRowFlag(l, TKxItemFlag::ifDuplicate);
    EXPECT_FALSE(l._items.Get(0)->Flags.Has(TKxItemFlag::ifDuplicate));

    TKxListModel big;
    // Sized once up front, because the pointers collected below must stay valid until InsertRows
    // has run; growing the vector would move its elements.
    std::vector<TVirtualItemData> rows(20000);
    std::vector<const TVirtualItemData*> ptrs;
    for (int i = 0; i < 20000; ++i) {
        // With i % 19999 only rows 0 and 19999 share a name, so the last row is flagged only if
        // the search covers the full 20000 rows.
        rows[size_t(i)].SubItems[5] = QString("/m/%1.mp3").arg(i % 19999);
        ptrs.push_back(&rows[size_t(i)]);
    }
    big.InsertRows(0, ptrs);
    EXPECT_TRUE(MarkDuplicates(big));
    EXPECT_TRUE(big._items.Get(19999)->Flags.Has(TKxItemFlag::ifDuplicate));
    big._insert(0, Row("/m/x.mp3"));
    // The earlier run left its flags on the pair, now at rows 1 and 20000 after the insert.
    // Without clearing them the last check could not tell a refused run from one that flagged
    // rows.
    ClearRowFlag(big, TKxItemFlag::ifDuplicate);
    EXPECT_FALSE(MarkDuplicates(big)) << "20001 rows are refused";
    EXPECT_FALSE(big._items.Get(20000)->Flags.Has(TKxItemFlag::ifDuplicate));
}

TEST(PlaylistEdit, NonexistentFilesButNeverSpecialItems) {
    QTemporaryDir d;
    const QString there = d.filePath("a.mp3");
    WriteAll(there, "x");
    TKxListModel l;
    // Only the first two entries are local files, one present and one missing. The address,
    // command, speech and pause entries also match no file on disk, yet must stay unflagged.
    Fill(l, {there, d.filePath("gone.mp3"), "http://host/live", "stop.command", "TTS=+0;hello", "pause #5"});
    MarkNonexistent(l);
    QStringList flagged;
    for (int i = 0; i < l.Count(); ++i)
        if (l._items.Get(i)->Flags.Has(TKxItemFlag::ifNonExistent)) flagged << Entries(l)[i];
    EXPECT_EQ(flagged, QStringList({d.filePath("gone.mp3")}));
}

TEST(PlaylistEdit, UndoKeepsThePlayingRowMarked) {
    TKxListModel l;
    Fill(l, {"a", "b", "c", "b"});
    l.SetiMarked(0);
    l.AddUndo(); // snapshot while "a" plays
    l.SetiMarked(3); // playback moved on to the second "b"
    // Deleting "c" above the marked row shifts the mark from 3 to 2, so it still points at the
    // second "b".
    l._delete(2);
    ASSERT_EQ(l.iMarked(), 2);
    // The snapshot holds the mark on "a", but "b" is playing now. With true the restored list is
    // searched for the playing entry's text from the top, which finds row 1 and not the second "b"
    // at row 3.
    UndoKeepingPlayingRow(l, true);
    EXPECT_EQ(Entries(l), QStringList({"a", "b", "c", "b"}));
    EXPECT_EQ(l.iMarked(), 1) << "the first row from the top with the playing entry text";
    // On another list than the playing one the snapshot's mark stands.
    l.AddUndo();
    // The snapshot just taken has the mark on row 1. Moving the mark to 2 and undoing with false
    // must bring back 1.
    l.SetiMarked(2);
    UndoKeepingPlayingRow(l, false);
    EXPECT_EQ(l.iMarked(), 1);
}

TEST(PlaylistEdit, MovesKeepOrderAndRandomOrderIsAPermutation) {
    TKxListModel a, b;
    Fill(a, {"1", "2", "3", "4", "5"});
    Fill(b, {"x"});
    a.SetSelected(0, true);
    a.SetSelected(2, true);
    a.SetSelected(4, true);
    // Gives row "3" another image than a new row has. It arrives at index 2 of the target, behind
    // "x" and "1", with the image set back to 54.
    a._items.Get(2)->ImageIndex = 55;
    EXPECT_EQ(MoveSelectedRowsTo(a, b), 3);
    EXPECT_EQ(Entries(a), QStringList({"2", "4"}));
    EXPECT_EQ(Entries(b), QStringList({"x", "1", "3", "5"}));
    EXPECT_EQ(b._items.Get(2)->ImageIndex, 54) << "a moved row is not played";

    // Under the playing row: nothing for the row just below it.
    TKxListModel p;
    Fill(p, {"a", "b", "c", "d"});
    p.SetiMarked(1);
    // Row 2 already sits right under the playing row 1, so there is nothing to move and the call
    // answers false.
    p.SetSelected(2, true);
    EXPECT_FALSE(MoveUnderPlayingRow(p, p));
    // The selection has to be cleared first, or "c" would be moved together with "d".
    p.ClearSelectionFast();
    p.SetSelected(3, true);
    EXPECT_TRUE(MoveUnderPlayingRow(p, p));
    EXPECT_EQ(Entries(p), QStringList({"a", "b", "d", "c"}));
    EXPECT_EQ(p.iMarked(), 1);
    // From another tab: the row leaves that tab.
    TKxListModel other;
    Fill(other, {"o1", "o2"});
    other.SetSelected(1, true);
    EXPECT_TRUE(MoveUnderPlayingRow(other, p));
    EXPECT_EQ(Entries(other), QStringList({"o1"}));
    EXPECT_EQ(Entries(p), QStringList({"a", "b", "o2", "d", "c"}));

    TKxListModel one;
    Fill(one, {"only"});
    RandomizeRows(one);
    EXPECT_EQ(Entries(one), QStringList({"only"}));
    TKxListModel r;
    QStringList in;
    for (int i = 0; i < 50; ++i)
        in << QString::number(i);
    Fill(r, in);
    // The shuffle must carry the mark along: wherever row "10" ends up, the marked index has to
    // point at it.
    r.SetiMarked(10);
    RandomizeRows(r);
    QStringList out = Entries(r);
    EXPECT_EQ(std::as_const(*r._items.Get(r.iMarked())).SubItems[5], "10");
    EXPECT_NE(out, in);
    // Sorting back must use the natural order, since a plain text sort puts "10" before "2" and
    // would never equal the input. An equal result proves that no row was lost or doubled.
    std::sort(out.begin(), out.end(), [](const QString& x, const QString& y) { return CompareNatural(x, y) < 0; });
    EXPECT_EQ(out, in);
    EXPECT_TRUE(r.CanUndo());
}

TEST(PlaylistEdit, ShuffleIsUnbiased) {
    // Each of the 6 orders of 3 rows comes up about equally often.
    std::map<QString, int> seen;
    // A fixed seed makes the counts repeatable, so the tolerance below cannot fail by chance from
    // one run to the next.
    SeedRandom(7);
    for (int k = 0; k < 6000; ++k) {
        TKxListModel l;
        Fill(l, {"a", "b", "c"});
        RandomizeRows(l);
        ++seen[Entries(l).join("")];
    }
    // The loop below sees only orders that came up at least once, so a missing one has to be
    // caught here.
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [order, n] : seen)
        EXPECT_NEAR(n, 1000, 150) << order.toStdString();
}

TEST(PlaylistEdit, CopyNamesHistoriesAndSmallTexts) {
    // The folder may end in a slash or not; the name gets exactly one. The number is padded to
    // three digits and used as given, with no offset.
    EXPECT_EQ(CopyTargetName("/out", "/m/a.mp3", 1, true), "/out/001. a.mp3");
    EXPECT_EQ(CopyTargetName("/out/", "/m/d.mp3", 4, true), "/out/004. d.mp3");
    EXPECT_EQ(CopyTargetName("/out/", "/m/d.mp3", 4, false), "/out/d.mp3");

    QString h;
    for (int i = 1; i <= 20; ++i)
        h = AddToUrlHistory(h, QString("http://s%1").arg(i));
    QStringList lines = h.split('\n');
    EXPECT_EQ(lines.size(), 20);
    EXPECT_EQ(lines[4], "http://s16");
    // Addresses are compared without regard to case and the new spelling replaces the old one. The
    // list therefore stays at 20 lines, and s1 is still the last, to be dropped when s21 comes.
    h = AddToUrlHistory(h, "HTTP://S16");
    lines = h.split('\n');
    EXPECT_EQ(lines[0], "HTTP://S16") << "a known address moves to the top";
    EXPECT_EQ(lines.size(), 20);
    h = AddToUrlHistory(h, "http://s21");
    lines = h.split('\n');
    EXPECT_EQ(lines.size(), 20);
    EXPECT_FALSE(lines.contains("http://s1")) << "the oldest is dropped";

    QStringList recent;
    // Nine entries fill this list with the newest in front, so number 5 sits at index 4. Unlike
    // the address history, adding a known path again does not move it.
    for (int i = 1; i <= 9; ++i)
        AddToRecentList(recent, QString("/p/%1.m3u8").arg(i));
    AddToRecentList(recent, "/p/5.m3u8");
    EXPECT_EQ(recent[4], "/p/5.m3u8") << "a known entry keeps its place";
    AddToRecentList(recent, "/p/10.m3u8");
    EXPECT_EQ(recent.size(), 9);
    EXPECT_EQ(recent[0], "/p/10.m3u8");
    EXPECT_FALSE(recent.contains("/p/1.m3u8"));
    AddToRecentList(recent, "/P/10.m3u8");
    EXPECT_EQ(recent[0], "/P/10.m3u8") << "paths are compared exactly";

    // The sign is written out for zero too, giving "+0".
    EXPECT_EQ(TtsEntryText(0, "Hello"), "TTS=+0;Hello");
    EXPECT_EQ(TtsEntryText(-3, "Hi"), "TTS=-3;Hi");
    EXPECT_EQ(LineInEntryText("/data", 2, 90), "/data/line2.in #90");
    EXPECT_EQ(PauseEntryText(30), "pause #30");
    // The options value is written as one hexadecimal digit, so 13 becomes "D".
    EXPECT_EQ(TrackListEntryText("/music/", 13), "/music/*D");
    EXPECT_EQ(CommandEntryText("stop"), "stop.command");
    EXPECT_EQ(CommandEntryText(QDir::tempPath()), QDir::tempPath());
    EXPECT_EQ(NewTabCaption(0, 5), "PL5");
    EXPECT_EQ(NewTabCaption(2, 3), "CART3");
    EXPECT_EQ(CleanProfileName("a/b:c*?"), "abc");
    // A name made up only of forbidden characters comes back empty, so a caller has to be ready
    // for an empty result.
    EXPECT_EQ(CleanProfileName("\\/:*?\"<>|"), "");
    EXPECT_EQ(NewPlaylistQuestion("Save?", ""), "Save?");
    EXPECT_EQ(NewPlaylistQuestion("Save?", "/p/a.m3u8"), "Save? (/p/a.m3u8)");
    // Only the .m3u ending, in any case, leads to Ansi; other endings use UTF-8, and passing true
    // forces UTF-8 for .m3u as well.
    EXPECT_EQ(PlaylistFileEncoding("/p/A.M3U", false), TPlaylistEncoding::Ansi);
    EXPECT_EQ(PlaylistFileEncoding("/p/a.m3u8", false), TPlaylistEncoding::UTF8);
    EXPECT_EQ(PlaylistFileEncoding("/p/a.txt", false), TPlaylistEncoding::UTF8);
    EXPECT_EQ(PlaylistFileEncoding("/p/a.m3u", true), TPlaylistEncoding::UTF8);
}

TEST(PlaylistEdit, EditSpecialItemClassifiesAndEdits) {
    TSpecialEditors none;
    // The answer is 0 for an entry with no editor, 1 for one that has an editor but was not
    // changed, and 2 when new text was confirmed.
    struct TCase {
        const char* text;
        int answer;
    } cases[] = {{"TTS=+0;hello", 1},          {"/music/*5", 1},   {"http://host/stream", 1},
                 {"pause #30", 1},             {"DTMF=123", 1},    {"TEASER=a|b|c|P|1|s|2|R|0", 1},
                 {"stop.command", 0},          {"saytime=/t", 0},  {"/music/song.mp3", 0},
                 {"/data/line.in #60", 0},     {"/p/list.m3u8", 0}};
    for (const TCase& c : cases) {
        // Filled beforehand to show that the call empties both outputs even when it answers 0, so
        // no stale text reaches the caller.
        QString t = "old", title = "old";
        EXPECT_EQ(EditSpecialItem(c.text, {}, t, title, false, true, none), c.answer) << c.text;
        EXPECT_TRUE(t.isEmpty() && title.isEmpty());
    }
    // A cancelled editor answers 1; a confirmed address goes to the history.
    QString nt, ntitle;
    EXPECT_EQ(EditSpecialItem("pause #30", {}, nt, ntitle, false, false, none), 1);
    TSpecialEditors ed;
    QString presetSeen;
    // Stands in for the address dialog: it records the text and title it was opened with, then
    // confirms new ones by returning true.
    ed.Url = [&](const QString& text, const QString& title, bool, QString& out, QString& outTitle) {
        presetSeen = text + "|" + title;
        out = "http://new";
        outTitle = "New";
        return true;
    };
    QString history = "http://a";
    QString t, title;
    // The history receives the confirmed address, not the old one, and puts it on top.
    EXPECT_EQ(EditSpecialItem("http://old", "Old", t, title, false, false, ed, &history), 2);
    EXPECT_EQ(presetSeen, "http://old|Old");
    EXPECT_EQ(t, "http://new");
    EXPECT_EQ(title, "New");
    EXPECT_EQ(history, "http://new\nhttp://a");
}

TEST(PlaylistDrop, LocalFilesInNaturalOrderAndWhatIsSkipped) {
    QTemporaryDir d;
    for (const char* f : {"t10.mp3", "t2.flac", "t1.wav", "notes.txt", "list.m3u8", "cmd.command"})
        WriteAll(d.filePath(f), "x");
    QDir().mkpath(d.filePath("sub"));
    // Mixes a file URL with plain paths. The text file, the web address and the missing file must
    // be left out, although the last two end in .mp3.
    const QStringList paths = {QUrl::fromLocalFile(d.filePath("t10.mp3")).toString(),
                               d.filePath("notes.txt"),
                               "http://host/a.mp3",
                               d.filePath("t2.flac"),
                               d.filePath("list.m3u8"),
                               d.filePath("t1.wav"),
                               d.filePath("sub"),
                               d.filePath("cmd.command"),
                               d.filePath("missing.mp3")};
    QStringList got;
    for (const TDropItem& i : ClassifyDroppedPaths(paths, true))
        got << QString("%1:%2").arg(int(i.Kind)).arg(QFileInfo(i.Path).fileName());
    // The number before each name is the item's kind: 0 for a folder, 1 for a file or command, 2
    // for a playlist. Kinds are not grouped; all names share one natural order, with t2 before
    // t10.
    EXPECT_EQ(got, QStringList({"1:cmd.command", "2:list.m3u8", "0:sub", "1:t1.wav", "1:t2.flac", "1:t10.mp3"}));
    got.clear();
    for (const TDropItem& i : ClassifyDroppedPaths({d.filePath("t10.mp3"), d.filePath("t2.flac")}, false))
        got << QFileInfo(i.Path).fileName();
    EXPECT_EQ(got, QStringList({"t10.mp3", "t2.flac"})) << "unsorted keeps the drop order";

    // The row's length comes from the EXTINF lines, 61 + 122 + 3 = 186 s or 03:06; the three
    // tracks themselves do not exist on disk.
    WriteAll(d.filePath("three.m3u8"), "#EXTM3U\n#EXTINF:61,a\na.mp3\n#EXTINF:122,b\nb.mp3\n#EXTINF:3,c\nc.mp3\n");
    const TVirtualItemData r = DroppedPlaylistRow(d.filePath("three.m3u8"));
    EXPECT_EQ(r.SubItems[1], "PLAYLIST  three.m3u8");
    EXPECT_EQ(r.SubItems[4], "03:06");
    EXPECT_EQ(r.SubItems[5], d.filePath("three.m3u8"));
    EXPECT_EQ(r.ImageIndex, 54);
}

TEST(PlaylistFolder, AddsAFolderWithALinkLoopAndAPipeAndStopsOnAbort) {
    QTemporaryDir d;
    const QString dir = d.filePath("music");
    QDir().mkpath(dir + "/deep/er");
    for (int i = 0; i < 200; ++i)
        WriteAll(QString("%1/%2/t%3.mp3").arg(dir, i % 2 ? "deep" : "deep/er").arg(i), "x");
    // The link points back to the top folder. A walk that followed it without noticing would find
    // the same files again and again.
    ASSERT_EQ(symlink(dir.toLocal8Bit().constData(), (dir + "/deep/loop").toLocal8Bit().constData()), 0);
    // A pipe whose name looks like music. Opening it for reading would block until something
    // writes to it, so it must be skipped, which keeps the count at 200.
    ASSERT_EQ(mkfifo((dir + "/x.mp3").toLocal8Bit().constData(), 0600), 0);
    QStringList added;
    TFolderAddOptions o;
    o.AddFile = [&](const QString& f) { added << f; };
    EXPECT_EQ(AddFolderFiles(dir, o), 200);
    EXPECT_EQ(added.size(), 200);
    // The set drops repeats, so a size of 200 proves that no file was added twice by way of the
    // link.
    EXPECT_EQ(std::set<QString>(added.begin(), added.end()).size(), 200u);
    EXPECT_LT(CompareNatural(added[0], added[1]), 0);

    // An abort during the adding keeps what was added.
    std::atomic<bool> abort{false};
    added.clear();
    o.Abort = &abort;
    o.AddFile = [&](const QString& f) {
        added << f;
        // The flag is raised from inside the callback, so the check must come before each further
        // file: exactly 120 are added, and the return value counts just those.
        if (added.size() == 120) abort = true;
    };
    EXPECT_EQ(AddFolderFiles(dir, o), 120);
}

// Reading a folder on worker threads hands the entries over in the natural
// order of their whole paths (the sort compares only what follows the
// folder), and an abort stops the reading after the file being read.
TEST(PlaylistFolder, ReadsAFolderInNaturalOrderOfWholePathsAndStopsOnAbort) {
    QTemporaryDir d;
    const QString dir = d.filePath("music");
    QStringList files;
    // Names picked to sit close together: numbers of different length, a leading zero, upper and
    // lower case, and folder names that are the start of others, such as "n1", "n1 b" and "n10".
    for (const char* f : {"a/x.mp3", "a b/x.mp3", "A/y.mp3", "x1/t.mp3", "x12/t.mp3", "x2/t.mp3", "Track 2.mp3",
                          "track 10.mp3", "Track 1.mp3", "Track 01.mp3", "10/a.mp3", "9/a.mp3", "n1 b/a.mp3",
                          "n1/a.mp3", "n10/a.mp3", "n1/b/c 3.mp3", "n1/b/c 20.mp3"}) {
        files << dir + "/" + f;
        QDir().mkpath(QFileInfo(files.back()).path());
        WriteAll(files.back(), "x");
    }
    QStringList expected = files;
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return CompareNatural(a, b) < 0; });
    // std::sort does not keep the order of equal elements, so two names that compare equal, say
    // "Track 1" and "Track 01", would make the expected list ambiguous.
    for (qsizetype i = 1; i < expected.size(); ++i)
        ASSERT_LT(CompareNatural(expected[i - 1], expected[i]), 0) << "one order only";
    // A hand-written order, so that the test does not merely compare CompareNatural with itself. 9
    // comes before 10 by value, and "a b/" before "a/" because a space sorts before the slash when
    // whole paths are compared.
    const QString folderOrder[] = {"9/a.mp3", "10/a.mp3", "a b/x.mp3", "a/x.mp3", "A/y.mp3"};
    for (size_t i = 1; i < std::size(folderOrder); ++i)
        EXPECT_LT(expected.indexOf(dir + "/" + folderOrder[i - 1]), expected.indexOf(dir + "/" + folderOrder[i]));

    const auto read = [](const QString& f) {
        TPlaylistEntry e;
        e.filename = f;
        return e;
    };
    // The folder is given without and with a trailing slash and as a subfolder. For "n1" the slash
    // in the prefix keeps out "n10" and "n1 b", leaving three files.
    for (const QString& folder : {dir, dir + "/", dir + "/n1"}) {
        QStringList want;
        for (const QString& f : expected)
            if (f.startsWith(QDir::cleanPath(folder) + "/")) want << f;
        QStringList got;
        // Entries arrive in batches. The count passed as done runs over all batches and includes
        // the current one, while total is the full number from the first batch on.
        const int n = ReadFolderEntries(folder, {}, read, [&](std::vector<TPlaylistEntry>& entries, int done, int total) {
            // The progress window serves the events here too: the reader's
            // wake-up may be taken here, the last one included.
            QCoreApplication::processEvents();
            for (const TPlaylistEntry& e : entries)
                got << e.filename;
            EXPECT_EQ(done, got.size());
            EXPECT_EQ(total, want.size());
        });
        EXPECT_EQ(n, want.size());
        EXPECT_EQ(got, want) << folder.toStdString();
        EXPECT_EQ(CollectFolderSorted(folder, {}), want) << folder.toStdString();
    }

    // Created only now, because the checks above compare everything under the music folder with
    // the fixed list of names.
    for (int i = 0; i < 300; ++i)
        WriteAll(QString("%1/many/%2.mp3").arg(dir).arg(i), "x");
    std::atomic<bool> abort{false};
    // Atomic because the reading lambda runs on worker threads while the callback looks at the
    // counter.
    std::atomic<int> reads{0};
    int readsAtAbort = 0, taken = 0;
    TFolderAddOptions o;
    o.Abort = &abort;
    const int n = ReadFolderEntries(
        dir + "/many", o,
        [&](const QString& f) {
            ++reads;
            // Slows the reading down so that the abort arrives while files are still left to read.
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a slow disk
            return read(f);
        },
        [&](std::vector<TPlaylistEntry>&, int done, int) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(abort.load()) << "nothing handed over after the abort";
            taken = done;
            // Batch sizes are not fixed, so the abort comes with the first batch that reaches 40
            // and the result is compared with what was really taken, not with 40.
            if (done >= 40) {
                abort = true;
                // Sampled after the flag is set. Taken before it, the count would miss reads
                // started in between, and the limit of one further read could be exceeded.
                readsAtAbort = reads;
            }
        });
    EXPECT_EQ(n, taken);
    EXPECT_LT(n, 300);
    EXPECT_LE(reads - readsAtAbort, 1) << "the reading stops after the file being read";
}

} // namespace
} // namespace kx::test

#include "mainwindow/ov_playlisttabs.h"

namespace kx::test {
namespace {

TEST(PlaylistTabs, DeleteReplacementNamesRebuildHintsAndButtons) {
    // One PL and one CART tab: the CART tab goes, the PL tab stays.
    EXPECT_TRUE(CanDeletePlaylistTab({0, 2}, 1));
    EXPECT_FALSE(CanDeletePlaylistTab({0, 2}, 0));
    EXPECT_FALSE(CanDeletePlaylistTab({0, 2}, 5));
    // Deleting tab 1 when the first other PL tab is 3 shows 2; tab 3 with PL 0 shows 0.
    const TTabKinds k = {1, 0, 2, 0};
    // The replacement is chosen by its index before the deletion. Tab 3 becomes 2 once tab 1 is
    // gone, while a replacement left of the deleted tab, as in the next check, keeps its index.
    EXPECT_EQ(ShownAfterDelete(DeleteReplacementTab(k, 1), 1), 2);
    EXPECT_EQ(ShownAfterDelete(DeleteReplacementTab({0, 1, 2, 0}, 3), 3), 0);
    // With no other playlist tab there is no replacement, and the -1 passes through the index
    // shift unchanged.
    EXPECT_EQ(ShownAfterDelete(DeleteReplacementTab({1, 0}, 1), 1), -1);
    // By name, any case, web tabs skipped.
    EXPECT_EQ(PlaylistTabByName({"News", "news", "Music"}, {1, 0, 0}, "NEWS"), 1);
    EXPECT_EQ(PlaylistTabByName({"News"}, {0}, "Sport"), -1);
    // The shown tab is kept if it is still a playlist tab. A web tab or an index past the end
    // falls back to the first playlist tab, and with no such tab to 0, even though a CART tab was
    // shown.
    EXPECT_EQ(RebuiltShownTab({1, 0, 0}, 2), 2);
    EXPECT_EQ(RebuiltShownTab({1, 0, 0}, 0), 1);
    EXPECT_EQ(RebuiltShownTab({1, 0, 0}, 9), 1);
    EXPECT_EQ(RebuiltShownTab({1, 2}, 1), 0);
    EXPECT_FALSE(TabNeedsHint(60, 100));
    EXPECT_TRUE(TabNeedsHint(61, 100));
    // Four buttons share the width: 200 / 4 = 50 per place, with the button 5 narrower and
    // starting 3 in. At 400 the same sum would give 95, but the width stops at 75.
    const auto at200 = ScheduleButtonPlaces(200);
    EXPECT_EQ(at200[0], (TButtonPlace{3, 45}));
    EXPECT_EQ(at200[1], (TButtonPlace{53, 45}));
    EXPECT_EQ(at200[3], (TButtonPlace{153, 45}));
    EXPECT_EQ(ScheduleButtonPlaces(400)[2].Width, 75);
}

} // namespace
} // namespace kx::test

namespace kx::test {
namespace {

TEST(PlaylistFiles, BinaryFilesAreNoPlaylists) {
    EXPECT_TRUE(LooksLikeTextPlaylist("#EXTM3U\r\n/a.mp3\r\n"));
    // UTF-16 text is full of zero bytes, so the byte order mark FF FE has to be recognised before
    // zeros count as binary. The length is passed because the array would otherwise end at the
    // first zero.
    EXPECT_TRUE(LooksLikeTextPlaylist(QByteArray("\xFF\xFE#\0E\0", 6)));
    EXPECT_FALSE(LooksLikeTextPlaylist(QByteArray("\x00\x01garbage", 9)));
}

} // namespace
} // namespace kx::test
