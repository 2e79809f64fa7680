// Next-item selection: the pushed row, repeat, selection, the playback queue
// (also in another tab, and with a stale head), shuffle with waiting
// scheduled rows, sequential order and wrapping; the next title.
#include "foundation/ov_macros.h"
#include "foundation/ov_shuffle.h"
#include "playout/tests/playout_fixture.h"

using namespace kx;
using namespace kx::test;

namespace {

// Holds one engine and one set of tabs for a whole test, so the many cases of the table test share
// them. Reset is what keeps the cases apart: a case that skips it inherits the queue, the marked
// row and the options of the case before.
class NextIndex_ : public PlayoutTest {
protected:
    // Gives a list of the asked size with nothing queued, pushed, remembered, marked or selected.
    // The queue has to be emptied by itself: deleting a row leaves its queue entry behind, which
    // is what the stale-head cases rely on.
    void Reset(int rows) {
        QueueList().clear();
        for (auto& p : Host.Pages)
            p->_ClearList();
        NRows(M(), rows);
        Pl->PlaybackOptions = {};
        Pl->PushNextTrack = -1;
        // -1 stands for nothing remembered. It differs from -2, a cleared list, after which the
        // next advance starts at the top even without repeat-list.
        Pl->SetLastPlayedTrackIdx(-1);
        M()->SetiMarked(-1);
        M()->ClearSelectionFast();
        Pl->InvalidateScheduledCheck();
    }
};

struct TCase {
    const char* Name;
    // Runs just before the call under test and starts with Reset; anything a case needs is set
    // after that, since Reset would undo it.
    std::function<void()> Setup;
    int Delta;
    // True only asks what would come next and must leave the queue as it was; false is the real
    // advance, which may consume the head.
    bool Peek;
    // A row index, -1 for no next row, or -2 for the shuffle peek that gives no row. When the
    // queue head is in another tab, the index counts in that tab and not in the main list.
    int Expected;
    int QueueAfter; // entries left in the queue
};

TEST_F(NextIndex_, Table) {
    TKxListModel* other = AddTab();
    TKxListModel* notes = AddTab(7); // a tab that is no playlist
    auto img = [&](int row, int image) { M()->_items[row]->ImageIndex = image; };
    const std::vector<TCase> cases = {
        {"pushed row wins and leaves the queue",
         [&] {
             // Row 3 is both pushed and queued. Taking it through the push must remove its queue
             // entry as well, or it would come up a second time.
             Reset(6);
             Pl->PushNextTrack = 3;
             TPlaybackQueue::Add(M(), M()->_items[3]);
         },
         0, false, 3, 0},
        {"delta 0, nothing pushed or selected", [&] { Reset(6); }, 0, false, -1, 0},
        {"delta 0 under repeat-track: the marked row",
         [&] {
             Reset(6);
             M()->SetiMarked(2);
             Pl->PlaybackOptions.RepeatTrack = true;
         },
         0, false, 2, 0},
        {"delta 0: the selected row",
         [&] {
             Reset(6);
             M()->SetSelected(4, true);
         },
         0, false, 4, 0},
        {"queue head in another tab: real advance takes it",
         [&] {
             Reset(6);
             NRows(other, 3);
             M()->SetiMarked(1);
             TPlaybackQueue::Add(other, other->_items[2]);
             TPlaybackQueue::Add(M(), M()->_items[5]);
             // Asked before the advance, while the head still belongs to the second tab, hence 1.
             // The advance then takes that head and leaves the main list's row 5 as the one entry
             // in the queue.
             EXPECT_EQ(Pl->GetNextPlaylistIdx(), 1);
         },
         1, false, 2, 1},
        {"queue head in another tab: a peek leaves it",
         [&] {
             Reset(6);
             NRows(other, 3);
             M()->SetiMarked(1);
             TPlaybackQueue::Add(other, other->_items[2]);
         },
         1, true, 2, 1},
        {"stale head: real advance drops it and goes on in order",
         [&] {
             Reset(6);
             M()->SetiMarked(1);
             TPlaybackQueue::Add(M(), M()->_items[4]);
             M()->_delete(4);
         },
         1, false, 2, 0},
        {"stale head: a peek keeps it",
         [&] {
             Reset(6);
             M()->SetiMarked(1);
             TPlaybackQueue::Add(M(), M()->_items[4]);
             M()->_delete(4);
         },
         1, true, 2, 1},
        {"head in a tab that is no playlist is not followed",
         [&] {
             // The head is dropped, not played: selection goes on from the marked row, 0 + 1 = 1,
             // and the queue ends empty.
             Reset(6);
             NRows(notes, 2);
             M()->SetiMarked(0);
             TPlaybackQueue::Add(notes, notes->_items[1]);
         },
         1, false, 1, 0},
        {"shuffle: a waiting scheduled row after the playing one plays in order",
         [&] {
             Reset(8);
             M()->SetiMarked(4);
             img(5, kImageScheduled);
             Pl->PlaybackOptions.Shuffle = true;
             TShuffle::Init(3); // a permutation of another size must stay as it is
         },
         1, false, 5, 0},
        {"shuffle peek after a played scheduled row, none waiting: -2",
         [&] {
             Reset(8);
             M()->SetiMarked(4);
             img(4, kImagePlayedScheduled);
             Pl->PlaybackOptions.Shuffle = true;
         },
         1, true, -2, 0},
        {"repeat-list wraps at the end",
         [&] {
             Reset(5);
             M()->SetiMarked(4);
             Pl->PlaybackOptions.RepeatList = true;
         },
         1, false, 0, 0},
        {"repeat-list does not wrap backwards",
         [&] {
             Reset(5);
             M()->SetiMarked(0);
             Pl->PlaybackOptions.RepeatList = true;
         },
         -1, false, -1, 0},
        {"end of the list without repeat-list",
         [&] {
             Reset(5);
             M()->SetiMarked(4);
         },
         1, false, -1, 0},
        {"sequential, two ahead",
         [&] {
             Reset(5);
             M()->SetiMarked(1);
         },
         2, true, 3, 0},
        {"cleared list (-2): the top",
         [&] {
             Reset(5);
             Pl->SetLastPlayedTrackIdx(-2);
         },
         1, false, 0, 0},
        {"nothing remembered, no repeat-list", [&] { Reset(5); }, 1, false, -1, 0},
        {"nothing remembered, repeat-list: the top",
         [&] {
             Reset(5);
             Pl->PlaybackOptions.RepeatList = true;
         },
         1, false, 0, 0},
        {"remembered row beyond the list",
         [&] {
             Reset(5);
             Pl->SetLastPlayedTrackIdx(7);
         },
         1, false, -1, 0},
        {"remembered row of a vanished playing row",
         [&] {
             // Nothing is marked, yet index 3 is remembered. The answer is 3 and not 4, because
             // once the playing row is gone the row that followed it has moved up into its index.
             Reset(5);
             Pl->SetLastPlayedTrackIdx(3);
         },
         1, false, 3, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Setup();
        // Read after Setup, so that it includes the permutation of 3 which the scheduled-row case
        // prepares for a list of 8 rows. Rebuilding it during the call would change the size.
        const int shuffleSize = TShuffle::GetCount();
        EXPECT_EQ(Pl->GetNextTrackIndex(c.Delta, c.Peek), c.Expected);
        EXPECT_EQ(TPlaybackQueue::Count(), c.QueueAfter);
        // The case is picked by a piece of its name, so rewording that name silently turns this
        // check off.
        if (std::string(c.Name).find("waiting scheduled") != std::string::npos) {
            EXPECT_EQ(TShuffle::GetCount(), shuffleSize);
        }
    }
    EXPECT_EQ(Pl->PushNextTrack, -1);
}

// The mark stays on row 0 throughout, so progress comes from the shuffle state alone. Each round
// peeks before advancing; a peek that moved the state would make the two differ.
TEST_F(NextIndex_, ShuffleVisitsEveryRowOncePerRound) {
    Reset(6);
    Pl->PlaybackOptions.Shuffle = true;
    M()->SetiMarked(0);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        const int peek = Pl->GetNextTrackIndex(1, true);
        const int next = Pl->GetNextTrackIndex(1, false);
        EXPECT_EQ(peek, next) << "a peek shows what the advance takes";
        seen.push_back(next);
    }
    // Sorted because the order is random; equality with 0 to 5 then proves that no row was
    // repeated or left out, the marked one included.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(NextIndex_, NextTitleAndFileName) {
    Reset(4);
    Host.FStreams.Push(200000);
    M()->SetiMarked(0);
    M()->_items[1]->SubItems[5] = "/m/stop.command";
    // Set to a non-zero mix beforehand, so that the 0 expected below can only come from the title
    // refresh.
    Host.FStreams.S[0].Labels[1] = 2500;
    EXPECT_EQ(Pl->GetNextTrackTitle(true), "T1");
    EXPECT_EQ(Pl->NextTrackIdx, 1);
    EXPECT_EQ(Pl->NextTrackFN, "/m/stop.command");
    EXPECT_EQ(Host.FStreams.S[0].Labels[1], 0) << "a command next: play the current item to its end";

    // An ordinary next row shows its own title.
    M()->_items[1]->SubItems[5] = "/m/b.mp3";
    EXPECT_EQ(Pl->GetNextTrackTitle(false), "T1");
    EXPECT_EQ(Host.FStreams.S[0].Labels[1], 2500) << "category 1 mix 2.5 s";
    // The offsets count from the marked row 0: 1 gives the renamed file, 2 the untouched third
    // row.
    EXPECT_EQ(Pl->GetNextTrackFileName(1), "/m/b.mp3");
    EXPECT_EQ(Pl->GetNextTrackFileName(2), "/m/2.mp3");

    // Repeat-track: empty title, no next index.
    Pl->PlaybackOptions.RepeatTrack = true;
    EXPECT_EQ(Pl->GetNextTrackTitle(false), "");
    EXPECT_EQ(Pl->NextTrackIdx, -1);

    // "%nextsong" reads the title the display stored.
    Pl->SetNextTrackTitle("Next one");
    EXPECT_EQ(Pl->NextTrackTitle(), "Next one");
    EXPECT_EQ(ExpandTitleMacros("after: %nextsong", TPlaylistEntry(), 0), "after: Next one");
    EXPECT_EQ(Pl->GetMasterPlaylistIdx(), 0);
    // With the engine gone there is no title to insert, and the macro must stay in the text as
    // written.
    Pl.reset();
    EXPECT_EQ(ExpandTitleMacros("after: %nextsong", TPlaylistEntry(), 0), "after: %nextsong");
}

// Takes up to three rows after the marked one. With 10 rows and row 2 marked these are 3, 4 and 5;
// with 5 rows the list ends at row 4, so two come back without wrapping.
TEST_F(NextIndex_, UpcomingTracks) {
    Reset(10);
    M()->SetiMarked(2);
    EXPECT_EQ(Pl->GetUpcomingTracksList(3), "/m/3.mp3\n/m/4.mp3\n/m/5.mp3");
    Reset(5);
    M()->SetiMarked(2);
    EXPECT_EQ(Pl->GetUpcomingTracksList(3), "/m/3.mp3\n/m/4.mp3");
    Reset(0);
    EXPECT_EQ(Pl->GetUpcomingTracksList(3), "");
}

} // namespace
