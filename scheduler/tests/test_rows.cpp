// Scheduled rows after their start: the maximum wait on the virtual clock
// (deleted or played), the scan windows over a long list, the check held off
// during a play-next call, and the end of an event by a DTMF code.
#include "scheduler/tests/scheduler_fixture.h"

namespace schedtest {
namespace {

// Starts events by hand and follows their rows as the virtual clock H moves. SetUp marks row 1 of
// three and reports the player as playing, so a started event lands at index 2, behind the marked
// row. The scheduler timer is off, while the separate queue check keeps acting on the expiry held
// in a row.
class RowsTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        StartAt(QDate(2026, 3, 2), QTime(10, 0));
        E->SchedulerTimer().SetEnabled(false);
        AddRows({{"/m/0.mp3", 55}, {"/m/1.mp3", 55}, {"/m/2.mp3", 0}});
        List->SetiMarked(1);
        Player.Playing = true;
    }
    void StartWaiting(int action) {
        Add([action](TSchedule& e) {
            e.FileName = QStringLiteral("/m/ad.mp3");
            e.MaxTimeWaitOn = true;
            e.MaxTimeWaitSec = 60;
            e.MaxTimeWaitAction = action;
        });
        // The new event is the last one, hence EventCount() - 1. A failed ASSERT here leaves only
        // this helper, not the calling test.
        ASSERT_EQ(E->ScheduleStart(E->EventCount() - 1, false), 1);
        ASSERT_EQ(RowTexts()[2], "/m/ad.mp3");
    }
};

TEST_F(RowsTest, MaximumWaitDeletes) {
    StartWaiting(0);
    ASSERT_FALSE(QueueList().isEmpty());
    // The wait is 60 s: after 59 s the row is still there, after 61 s the check has removed it.
    H.Advance(59 * 1000);
    EXPECT_EQ(List->Count(), 4);
    H.Advance(2 * 1000);
    EXPECT_EQ(RowTexts(), QStringList({"/m/0.mp3", "/m/1.mp3", "/m/2.mp3"}));
    EXPECT_TRUE(QueueList().isEmpty());
    EXPECT_EQ(List->FMarked, 1);
    EXPECT_EQ(CountLog(QStringLiteral(
                  "Deleting event from the playlist according to the \"maximum time wait\" option.")),
              1);
    EXPECT_TRUE(Player.Actions.empty());
}

TEST_F(RowsTest, MaximumWaitPlaysAtOnceAndIsHeldOffDuringAPlayNextCall) {
    StartWaiting(1);
    H.Advance(59 * 1000);
    E->SetCheckQueueEnabled(false); // a play-next call is running
    H.Advance(5 * 1000);
    // 64 s have passed, so the wait is over; the start is put off, not lost, until the check is
    // enabled again.
    EXPECT_TRUE(Player.Actions.empty());
    E->SetCheckQueueEnabled(true);
    H.Advance(1000);
    EXPECT_EQ(Player.Actions, std::vector<QString>({"play 2"}));
    EXPECT_EQ(List->_items[2]->Expires, 0.0);
    EXPECT_TRUE(QueueList().isEmpty());
    EXPECT_EQ(
        CountLog(QStringLiteral("Starting event playback according to the \"maximum time wait\" option.")),
        1);
    H.Advance(5 * 1000);
    EXPECT_EQ(Player.Actions.size(), 1u);
}

TEST_F(RowsTest, LongListsAreScannedInWindows) {
    List->_ClearList();
    for (int i = 0; i < 20000; ++i) {
        TVirtualItem r;
        r.SubItems[5] = QStringLiteral("/m/%1.mp3").arg(i);
        r.ImageIndex = 54;
        if (i == 100 || i == 10000 || i == 19000) {
            r.ImageIndex = 24;
            r.Expires = 1; // long past
        } else if (i == 7500) {
            r.Expires = 1e9; // far ahead
        }
        List->_insert(List->Count(), r);
    }
    PL->PlaylistChanged();
    E->SchedulerCheckQueue().SetEnabled(false);
    // Each call covers 7500 positions from where the last one stopped. Row 100 goes first, then
    // row 10000 (by now at 9999), then row 19000 (by now at 18998); the end of the list sets the
    // position back to 0. Row 7500 stays.
    const int expected[][2] = {{19999, 7500}, {19998, 15000}, {19997, 0}};
    for (const auto& [rows, pos] : expected) {
        E->SchedulerCheckQueueTimer();
        EXPECT_EQ(List->Count(), rows);
        EXPECT_EQ(E->ScheduleCheckPos(), pos);
    }
}

TEST_F(RowsTest, DtmfEndMarksStartsPastAndDeletesTheEventsRows) {
    List->_ClearList();
    AddRows({{"/m/x.mp3", 55}, {"/m/r1.mp3", 24}, {"/m/r2.mp3", 24}, {"/m/r3.mp3", 24}, {"/m/y.mp3", 0}});
    for (int i = 1; i <= 3; ++i)
        List->_items[i]->DTMFExit = QStringLiteral("99");
    List->SetiMarked(1);
    Add([](TSchedule& e) {
        e.Time = 0;
        e.EnabledEvent = false;
        e.DTMFExitOn = true;
        e.DTMFExitString = QStringLiteral("99");
    });
    E->ApplyScheduleSwitch();
    // The code only has to occur within the received digits: "1991" contains "99".
    Dtmf.Current = QStringLiteral("1991");
    H.Advance(300);
    EXPECT_EQ(RowTexts(), QStringList({"/m/x.mp3", "/m/y.mp3"}));
    EXPECT_EQ(List->FMarked, 1);
    // 4 is the index of y.mp3 before the three rows are deleted; afterwards it is 1, which is the
    // mark checked above.
    EXPECT_EQ(Player.Actions, std::vector<QString>({"play 4"}));
    EXPECT_EQ(Overlays.Stopped.front(), "99");
    EXPECT_EQ(CountLog(QStringLiteral("Event ended by DTMF [99]")), 1);
    // With no row marked only the overlays stop.
    List->SetiMarked(-1);
    E->ProcessDTMFExit(QStringLiteral("99"));
    EXPECT_EQ(List->Count(), 2);
}

} // namespace
} // namespace schedtest
