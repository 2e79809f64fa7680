// The playlist controller's rows: adding (AddMode, InsertAfterSelected),
// change notification, scheduled-row bookkeeping and row information.
#include "library/TrackList.h"
#include "playout/tests/playout_fixture.h"
#include "toolkit/kx_threads.h"

using namespace kx;
using namespace kx::test;

namespace {

// Changes counts every announcement of the controller, including those made while a test builds
// its rows. Tests that expect an exact number therefore set it to 0 right before the call they
// measure.
class Playlist_ : public PlayoutTest {
protected:
    int Changes = 0;
    void SetUp() override {
        PlayoutTest::SetUp();
        Pl->OnPlaylistChanged = [this] { ++Changes; };
    }
    // Rows with (image, event id, marked) each.
    void Sched(const std::vector<std::tuple<int, int, bool>>& rows) {
        // Starting from an empty list lets a table-driven test call this once per case.
        M()->_ClearList();
        int n = 0;
        for (const auto& [image, event, marked] : rows) {
            TVirtualItem r;
            // The file name carries the row's original position, counted from 0 in each call.
            // After a removal the remaining names therefore tell which rows survived.
            r.SubItems[5] = QStringLiteral("/m/%1.mp3").arg(n++);
            r.ImageIndex = image;
            r.EventId = event;
            M()->_insert(M()->Count(), r);
            if (marked) M()->SetiMarked(M()->Count() - 1);
        }
    }
    QStringList Texts() const {
        QStringList t;
        for (int i = 0; i < Host.PageList(0)->Count(); ++i)
            t << Text(Host.PageList(0), i);
        return t;
    }
};

TEST_F(Playlist_, AddFileAndAddMode) {
    NRows(M(), 5);
    // With AddMode still at its initial value the row is appended, and it gets event id -1 because
    // no event parameters are passed.
    Pl->AddFile("/m/new.mp3", 0, nullptr, false);
    EXPECT_EQ(Text(M(), 5), "/m/new.mp3");
    EXPECT_EQ(M()->_items[5]->ImageIndex, kImageNormal);
    EXPECT_EQ(M()->_items[5]->EventId, -1);
    EXPECT_EQ(Changes, 1);

    // AddMode is the insert position and moves on by one with each add, so the files keep their
    // order: "/a" lands at 3, "/b" at 4, "/c" at 5, and AddMode ends at 6. Without the step they
    // would come out reversed. The rows from 3 on are pushed down by three.
    Pl->AddMode = 3;
    for (const char* f : {"/a", "/b", "/c"})
        Pl->AddFile(f, kImageScheduled, nullptr, true);
    EXPECT_EQ(Text(M(), 3), "/a");
    EXPECT_EQ(Text(M(), 4), "/b");
    EXPECT_EQ(Text(M(), 5), "/c");
    EXPECT_EQ(M()->_items[4]->ImageIndex, kImageScheduled);
    EXPECT_EQ(Pl->AddMode, 6);
    EXPECT_EQ(Changes, 1) << "SkipChangeEvent";

    // Event parameters reach the row.
    TAddFileParams p;
    InitAddFileParams(p);
    p.LV = M();
    p.Expires = 46000.5;
    p.PlayOnExpire = true;
    p.OverrideTitle = "Spot";
    p.EventId = 7;
    p.DTMFExit = "12";
    // Back to appending. With AddMode left at 6 the row would go into the middle of the nine rows,
    // and the lookup of the last row below would find another one.
    Pl->AddMode = -1;
    Pl->AddFile("/m/spot.mp3", p);
    const TVirtualItem& r = *M()->_items[M()->Count() - 1];
    EXPECT_EQ(r.Expires, 46000.5);
    EXPECT_TRUE(r.PlayOnExpire);
    EXPECT_EQ(r.BroadcastTitle, "Spot");
    EXPECT_EQ(r.EventId, 7);
    EXPECT_EQ(r.DTMFExit, "12");
}

TEST_F(Playlist_, InsertAfterSelected) {
    // A successful insert after a selection also moves the selection to the new row, so repeated
    // inserts line up one below the other. Without the skip flag two changes are announced, with
    // it one.
    struct {
        const char* Name;
        int Selected; // -1 none
        bool Skip;
        int Row;      // where the new row lands
        int SelAfter; // selected row afterwards, -1 none
        int ChangesAfter;
    } cases[] = {
        {"after the selected row", 1, false, 2, 2, 2},
        {"no selection: appended, selection stays empty", -1, false, 4, -1, 2},
        {"skip: the add still announces once", 3, true, 4, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        M()->_ClearList();
        NRows(M(), 4);
        M()->ClearSelectionFast();
        if (c.Selected >= 0) M()->SetSelected(c.Selected, true);
        // Building the rows and selecting must not count towards the expected announcements.
        Changes = 0;
        Pl->InsertAfterSelected("/m/ins.mp3", c.Skip);
        EXPECT_EQ(Text(M(), c.Row), "/m/ins.mp3");
        EXPECT_EQ(M()->FirstSelected(), c.SelAfter);
        EXPECT_EQ(M()->GetSelCount(), c.SelAfter >= 0 ? 1 : 0);
        EXPECT_EQ(Changes, c.ChangesAfter);
    }
    // The marked row follows its row.
    M()->_ClearList();
    NRows(M(), 4);
    M()->SetiMarked(2);
    M()->SelectOnly(0);
    Pl->InsertAfterSelected("/m/ins.mp3", false);
    // FMarked is an index, so an insert above the marked row has to raise it: the new row lands at
    // 1 and the mark goes from 2 to 3.
    EXPECT_EQ(M()->FMarked, 3);
}

TEST_F(Playlist_, BroadcastTitleOfInsertedSpecialItems) {
    NRows(M(), 2);
    Pl->AddMode = -1;
    Pl->AddFile("/m/song.mp3", 0, nullptr, true);
    // The call names no row, so it has to come right after the AddFile it belongs to.
    Pl->SetInsertedTrackBroadcastTitle("Title");
    EXPECT_EQ(M()->_items[2]->BroadcastTitle, "") << "an ordinary audio file keeps its tags' title";
    Pl->AddFile("http://radio.example/stream", 0, nullptr, true);
    Pl->SetInsertedTrackBroadcastTitle("Title");
    EXPECT_EQ(M()->_items[3]->BroadcastTitle, "Title");
    // An empty title leaves the one set before in place; it does not erase it.
    Pl->SetInsertedTrackBroadcastTitle("");
    EXPECT_EQ(M()->_items[3]->BroadcastTitle, "Title");
}

TEST_F(Playlist_, ChangeNotificationAndClearing) {
    NRows(M(), 3);
    int stats = 0;
    // A start value that the expected flags do not match, so a callback that never ran cannot pass
    // for one that did.
    unsigned lastFlags = 99;
    Pl->OnUpdateStats = [&](TUpdateNumFlags f) {
        ++stats;
        lastFlags = f;
    };
    const int64_t before = Pl->PlaylistLastChanged();
    // A value other than 0, to make the reset by PlaylistChanged visible.
    Pl->FUpdateStats.Start = 4;
    Pl->PlaylistChanged();
    EXPECT_EQ(Pl->PlaylistLastChanged(), before + 1);
    EXPECT_EQ(Pl->FUpdateStats.Start, 0);
    EXPECT_EQ(Host.Wakes, 1);
    EXPECT_EQ(stats, 1);
    // unfNoSetEvent suppresses the wake-up, so Wakes stays at 1, while the statistics callback
    // still runs and receives the flags unchanged.
    Pl->UpdateNum(unfNoSetEvent | unfNoUpdDupes);
    EXPECT_EQ(Host.Wakes, 1);
    EXPECT_EQ(lastFlags, unsigned(unfNoSetEvent | unfNoUpdDupes));

    // Clearing the playing list: -1 stays, anything else becomes -2.
    Pl->ClearPlaylistWindow(M());
    EXPECT_EQ(Pl->LastPlayedTrackIdx(), -1);
    EXPECT_EQ(M()->Count(), 0);
    NRows(M(), 3);
    // The queue entry refers to a row of this list and must not outlive it.
    TPlaybackQueue::Add(M(), M()->_items[1]);
    // 5 lies beyond the three rows; the index is replaced by -2 all the same.
    Pl->SetLastPlayedTrackIdx(5);
    Changes = 0;
    Pl->ClearPlaylistWindow(M());
    EXPECT_EQ(Pl->LastPlayedTrackIdx(), -2);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(TPlaybackQueue::Count(), 0) << "entries of the cleared rows are dropped";
}

TEST_F(Playlist_, ClearScheduledItems) {
    using R = std::tuple<int, int, bool>;
    // In the first case event 7 keeps its finished rows because its row with image 24 is still
    // waiting, while both rows of event 8 go. In the second the marked row protects its event. In
    // the third stAll takes every row that has an event, the marked one included, and returns 2
    // for rows 0 and 1, which stood before the mark.
    struct {
        const char* Name;
        std::vector<R> Rows;
        TScheduledTrackType Mode;
        QStringList Left;
        int Result;
    } cases[] = {
        {"played: event 7 has a waiting row, event 8 is done",
         {R{25, 7, false}, R{25, 7, false}, R{24, 7, false}, R{54, -1, false}, R{25, 8, false},
          R{25, 8, false}},
         stPlayed,
         {"/m/0.mp3", "/m/1.mp3", "/m/2.mp3", "/m/3.mp3"},
         0},
        {"played: a playing row keeps its event's rows",
         {R{25, 3, false}, R{25, 3, true}, R{54, -1, false}},
         stPlayed,
         {"/m/0.mp3", "/m/1.mp3", "/m/2.mp3"},
         0},
        {"all: rows before the marked one are counted",
         {R{24, 1, false}, R{25, 1, false}, R{25, 2, true}, R{54, -1, false}},
         stAll,
         {"/m/3.mp3"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Sched(c.Rows);
        Pl->SetLastPlayedTrackIdx(3);
        Changes = 0;
        EXPECT_EQ(Pl->ClearScheduledItems(c.Mode), c.Result);
        EXPECT_EQ(Texts(), c.Left);
        // One announcement for the whole removal, however many rows went, and none when the list
        // stayed as it was.
        EXPECT_EQ(Changes, c.Left.size() < int(c.Rows.size()) ? 1 : 0);
        // The list lock must be released on each path, also when nothing is removed.
        EXPECT_EQ(M()->LockCount(), 0);
    }
    // Read after the loop, so it reflects the last case only: a case added at the end of the table
    // changes what is expected here.
    EXPECT_EQ(Pl->LastPlayedTrackIdx(), 0) << "3 less the three removed rows at or before it";
}

TEST_F(Playlist_, ScheduledCheckIsCachedPerChange) {
    Sched({{54, -1, false}, {24, 4, false}});
    // Drops any cached answer, so that the scan count below starts with a scan of these rows.
    Pl->PlaylistChanged();
    EXPECT_TRUE(Pl->CheckScheduledItems());
    EXPECT_TRUE(Pl->CheckScheduledItems());
    EXPECT_EQ(Pl->ScheduleCheckScans(), 1);
    M()->_items[1]->ImageIndex = 25; // no change announced: the cache answers
    EXPECT_TRUE(Pl->CheckScheduledItems());
    Pl->InvalidateScheduledCheck();
    EXPECT_FALSE(Pl->CheckScheduledItems());
    EXPECT_EQ(Pl->ScheduleCheckScans(), 2);
    // The same scan also notes rows with an expiry. PlaylistChanged invalidates the cache just as
    // InvalidateScheduledCheck does, hence the third scan.
    M()->_items[0]->Expires = 1;
    Pl->PlaylistChanged();
    EXPECT_FALSE(Pl->CheckScheduledItems());
    EXPECT_TRUE(Pl->ScheduleCheckData().HasExpirationTracks);
    EXPECT_EQ(Pl->ScheduleCheckScans(), 3);
}

TEST_F(Playlist_, ResetExpiresMark) {
    NRows(M(), 6);
    // Starting at row 1, the adjoining rows with the same expiry are cleared, up to the 6 in row
    // 4. Row 5 also holds 5 but lies behind that break and keeps it.
    const double e[] = {0, 5, 5, 5, 6, 5};
    for (int i = 0; i < 6; ++i)
        M()->_items[i]->Expires = e[i];
    Pl->ResetExpiresMark(0);
    EXPECT_EQ(M()->_items[1]->Expires, 5) << "a row without expiry changes nothing";
    Pl->ResetExpiresMark(1);
    const double after[] = {0, 0, 0, 0, 6, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(M()->_items[i]->Expires, after[i]) << i;
}

TEST_F(Playlist_, RowInformation) {
    NRows(M(), 2);
    TPlaylistEntry e;
    e.artist = "A";
    e.title = "B";
    e.BPM = "120";
    e.Rating = 4;
    e.PlayCount = 9;
    e.CueIn = 1000;
    e.Identifier = "ID1";
    Host.TrackInfo["/m/0.mp3"] = e;
    Host.Durations["/m/0.mp3"] = 181000;
    PVItem row = M()->_items[0];
    // With -1 the row has no cues of its own and the track's CueIn of 1000 applies: 181000 - 1000
    // gives 180000 ms, shown as "03:00".
    row->CueIn = -1;
    row->CueOut = -1;
    EXPECT_EQ(FillPlaylistItemInfo(row, "", false, ""), 2);
    EXPECT_TRUE(row->CheckedIntro);
    EXPECT_EQ(row->Duration, 180000);
    EXPECT_EQ(std::as_const(*row).SubItems[4], "03:00");
    EXPECT_EQ(std::as_const(*row).SubItems[1], "A - B");
    EXPECT_EQ(std::as_const(*row).SubItems[6], "120");
    EXPECT_EQ(std::as_const(*row).SubItems[8], "9");
    EXPECT_EQ(row->Identifier, "ID1");
    EXPECT_EQ(FillPlaylistItemInfo(row, "", false, ""), 0) << "filled already";

    // The row's own cues win.
    row->CheckedIntro = false;
    row->CueIn = 2000;
    row->CueOut = 62000;
    EXPECT_EQ(FillPlaylistItemInfo(row, "%title", false, ""), 2);
    EXPECT_EQ(row->Duration, 60000);
    EXPECT_EQ(std::as_const(*row).SubItems[1], "B");

    // A changed file asks for a new fill of its rows.
    Pl->UpdateTrackByFN("/m/0.mp3");
    // The row is not refilled on the spot: clearing the flag lets the next fill through, and the
    // posted message asks for it.
    EXPECT_FALSE(row->CheckedIntro);
    EXPECT_EQ(Host.CountPosted(WM_FILE_INFO_UPDATE), 1);
}

} // namespace

namespace {

// A track-list row is filled once its list has chosen a track.
TEST_F(Playlist_, TrackListRowWaitsForItsChoice) {
    QTemporaryDir dir;
    for (const char* name : {"1.mp3", "2.mp3"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The files are empty, so the reader is replaced by one that reads nothing. Reader and rules
    // are static and shared by all track lists, which is why the end of the test puts them back.
    TTrackList::SetTrackInfoReader([](const QString&, TPlaylistEntry&) {});
    TTrackList::SetRepeatRules(TRepeatRules{});
    const QString src = dir.path() + "/*0";
    const QString first = dir.path() + "/1.mp3";
    Rows(M(), {{"/m/playing.mp3", 0}});
    M()->_insert(1, TVirtualItem());
    M()->_items[1]->SubItems[5] = src;
    M()->_items[1]->SubItems[1] = "List";
    // The marked row 0 counts as playing, which makes the track-list row the next one for
    // GetNextTrackTitle.
    M()->SetiMarked(0);
    PVItem row = M()->_items[1];

    // The choice is still running, so the fill returns 0 and must leave CheckedIntro unset;
    // otherwise the later fill would be skipped.
    EXPECT_EQ(FillPlaylistItemInfo(row, "", false, ""), 0);
    EXPECT_FALSE(row->CheckedIntro);
    EXPECT_EQ(Pl->GetNextTrackTitle(false), "List") << "the row's title while the choice runs";
    EXPECT_EQ(Pl->NextTrackFN, "....");
    // The order matters: first the selecting threads have to finish, then the queue is run to
    // deliver what they left for the main thread.
    TTrackList::WaitForSelectThreads();
    ProcessMainThreadQueue();
    EXPECT_GE(Host.CountPosted(WM_TRACKLIST_READY), 1);

    TPlaylistEntry e;
    e.artist = "Chosen";
    e.title = "One";
    // The information is stored under the chosen file's path, not under the row's own source text,
    // so the second fill succeeds only if it looks up the choice.
    Host.TrackInfo[first] = e;
    Host.Durations[first] = 5000;
    EXPECT_EQ(FillPlaylistItemInfo(row, "", false, ""), 2);
    EXPECT_EQ(row->Duration, 5000);
    EXPECT_EQ(Pl->GetNextTrackTitle(false), "Chosen - One");
    EXPECT_EQ(Pl->NextTrackFN, first);
    EXPECT_FALSE(row->CheckedIntro) << "the row is asked to show the chosen track";

    // Undoes the static settings and drops the stored choices, so that later tests do not inherit
    // them.
    TTrackList::SetTrackInfoReader({});
    TTrackList::SetRepeatRules(std::nullopt);
    TTrackListBase::ClearStore();
}

} // namespace
