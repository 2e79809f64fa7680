// The background track-information reader against list models: a full fill
// of 10,000 rows, and rows deleted, replaced, added, re-marked and lists
// switched while a row is being read, and stopping mid-read.
#include "library/BackgroundTrackInfoReader.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace kx;

namespace {

struct BgReader : ::testing::Test {
    TKxListModel A, B;
    TKxListModel* Shown = &A;
    std::atomic<int> Repaints{0}, Fills{0}, Runs{0};
    // A read of the row with this caption waits until Release is set.
    QString GateCaption;
    std::atomic<bool> Entered{false}, Release{false};
    std::mutex FillsLock; // guards FillsBy
    std::map<QString, int> FillsBy;

    void SetUp() override { A.SetiMarked(-1); }
    void TearDown() override { StopBackgroundInfoReader(); }

    static void AddRows(TKxListModel& list, const QString& prefix, int n, int at = -1) {
        for (int i = 0; i < n; ++i) {
            TVirtualItemData r;
            r.Caption = QStringLiteral("%1 %2").arg(prefix).arg(i);
            list._insert(at < 0 ? list.Count() : at + i, r);
        }
    }
    void Start(int pauseUs = 0) {
        TBackgroundReaderHost h;
        h.ShownList = [this] { return Shown; };
        h.PlayingList = [this] { return &A; };
        h.CurrentFileName = [] { return QStringLiteral("/now.mp3"); };
        h.TitleFormat = [] { return QStringLiteral("%title"); };
        h.BeginRun = [this] { ++Runs; };
        h.RepaintRow = [this](TKxListModel*, int) { ++Repaints; };
        h.FillItem = [this](TVirtualItem& it, const QString& fmt, bool current, const QString& fn) {
            if (it.Caption == GateCaption) {
                Entered = true;
                NotifyMainThread();
                while (!Release)
                    std::this_thread::yield();
            }
            it.SubItems[1] = fmt + ":" + it.Caption + (current ? "*" + fn : QString());
            it.CheckedIntro = true;
            it.ImageIndex = 99; // the row's own image index is kept
            ++Fills;
            std::lock_guard lock(FillsLock);
            ++FillsBy[it.Caption];
            return 2;
        };
        h.StepPauseUs = pauseUs;
        StartBackgroundInfoReader(h);
        WakeBackgroundInfoReader();
    }
    bool WaitRepaints(int n) {
        return MainThreadWaitFor([&] { return Repaints.load() >= n; }, 60000);
    }
    // Waits until the row gate is reached; the caller changes the lists, then releases.
    bool WaitGate() {
        return MainThreadWaitFor([&] { return Entered.load(); }, 60000);
    }
    // Starts the reader and makes the change while the row with the caption is read.
    void ChangeWhileReading(const QString& caption, const std::function<void()>& change) {
        GateCaption = caption;
        Start();
        ASSERT_TRUE(WaitGate());
        change();
        Release = true;
    }
    void Settle() {
        // Let the reader finish any run it has left, then stop it.
        StopBackgroundInfoReader();
        ProcessMainThreadQueue();
    }
    static void ExpectFilled(const TKxListModel& list, int from, int to) {
        for (int i = from; i < to; ++i) {
            const TVirtualItem& r = *list._items[i];
            EXPECT_TRUE(r.CheckedIntro) << i;
            EXPECT_EQ(r.SubItems[1].left(r.SubItems[1].indexOf('*')), "%title:" + r.Caption) << i;
            EXPECT_EQ(r.ImageIndex, 0) << i;
        }
    }
};

} // namespace

TEST_F(BgReader, FillsTenThousandRows) {
    AddRows(A, "row", 10000);
    A.SetiMarked(5);
    Start();
    ASSERT_TRUE(WaitRepaints(10000));
    ExpectFilled(A, 0, 10000);
    EXPECT_EQ(A._items[5]->SubItems[1], "%title:row 5*/now.mp3"); // the playing row
    EXPECT_EQ(A._items[6]->SubItems[1], "%title:row 6");
    EXPECT_EQ(Fills.load(), 10000);
    // Nothing left to read: the status text loses its progress part.
    EXPECT_TRUE(MainThreadWaitFor([] { return BackgroundReaderProgressText(10000).isEmpty(); }, 60000));

    // A list whose rows are all read: a run picks nothing.
    WakeBackgroundInfoReader();
    ASSERT_TRUE(MainThreadWaitFor([&] { return Runs.load() == 2; }, 60000));
    Settle();
    EXPECT_EQ(Fills.load(), 10000);
}

TEST_F(BgReader, DeletedOrReplacedRowDropsTheResult) {
    AddRows(A, "row", 100);
    ChangeWhileReading("row 50", [&] { A._delete(50); });
    ASSERT_TRUE(WaitRepaints(99));
    Settle();
    ExpectFilled(A, 0, 99);
    EXPECT_EQ(A._items[50]->Caption, "row 51");
    EXPECT_EQ(Runs.load(), 2); // the run ended and another one started
    EXPECT_EQ(Repaints.load(), 99);
}

TEST_F(BgReader, RowReplacedInPlaceIsReadAgain) {
    // The same row object now holds another track: the result is not stored.
    AddRows(A, "row", 100);
    ChangeWhileReading("row 50", [&] { A._items[50]->Caption = "other"; });
    ASSERT_TRUE(WaitRepaints(100));
    Settle();
    ExpectFilled(A, 0, 100);
    EXPECT_EQ(A._items[50]->SubItems[1], "%title:other");
}

TEST_F(BgReader, AddedRowsAndWakeUpsRestartFromTheTop) {
    AddRows(A, "row", 100);
    ChangeWhileReading("row 50", [&] {
        AddRows(A, "new", 10, 0);
        WakeBackgroundInfoReader();
    });
    ASSERT_TRUE(WaitRepaints(110));
    Settle();
    ExpectFilled(A, 0, 110);

    // A wake-up while a run goes on, with the list unchanged in count: the
    // row is stored and the next pick starts again at the first row.
    Repaints = 0;
    Entered = Release = false;
    Runs = 0;
    for (int i : {10, 90})
        A._items[i]->CheckedIntro = false;
    A._items[90]->SubItems[1].clear();
    ChangeWhileReading("row 80", [&] {
        A._items[5]->CheckedIntro = false; // a row replaced meanwhile
        WakeBackgroundInfoReader();
    });
    ASSERT_TRUE(WaitRepaints(3));
    Settle();
    EXPECT_EQ(FillsBy["row 0"], 2); // "row 0" sits at index 10
    EXPECT_EQ(FillsBy["new 5"], 2);
    EXPECT_EQ(FillsBy["row 80"], 2);
    ExpectFilled(A, 0, 110);
}

TEST_F(BgReader, SwitchingListsReadsTheNewList) {
    AddRows(A, "a", 100);
    AddRows(B, "b", 100);
    ChangeWhileReading("a 50", [&] { Shown = &B; });
    ASSERT_TRUE(WaitRepaints(150));
    Settle();
    ExpectFilled(A, 0, 50);
    for (int i = 50; i < 100; ++i)
        EXPECT_FALSE(A._items[i]->CheckedIntro) << i;
    ExpectFilled(B, 0, 100);
}

TEST_F(BgReader, StoppingMidReadStoresNothing) {
    AddRows(A, "row", 100);
    GateCaption = "row 20";
    Start(1000);
    ASSERT_TRUE(WaitGate());
    EXPECT_EQ(BackgroundReaderProgressText(100), " [...20%]");
    Release = true;
    StopBackgroundInfoReader(); // serves the reader's hand-offs while it waits
    EXPECT_FALSE(BackgroundInfoReaderRunning());
    EXPECT_FALSE(A._items[20]->CheckedIntro);
    EXPECT_TRUE(A._items[20]->SubItems[1].isEmpty());
    ExpectFilled(A, 0, 20);
    EXPECT_EQ(BackgroundReaderProgressText(100), "");

    // Stopping a reader that waits for work.
    Start();
    ASSERT_TRUE(WaitRepaints(20 + 80));
    StopBackgroundInfoReader();
    ExpectFilled(A, 0, 100);
}
