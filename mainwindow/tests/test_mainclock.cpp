// The main timer, the one-second pass's rules, the silence detector, the
// stalled-device watch and the microphone button, on the virtual clock.
#include "foundation/BaseType.h"
#include "foundation/ov_schedule.h"
#include "mainwindow/ov_mainclock.h"
#include "mainwindow/ov_playoutcontrols.h"
#include "tests/support/kx_harness.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_timer.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

namespace kx::test {
namespace {

// Stands in for the window behind the timer logic. A test sets the fields the logic reads, such as
// E and PingOk, calls or lets the clock call Tick, and then looks at the last value or the count
// each setter left here.
class TRecTimerPort : public IMainTimerPort {
public:
    TMainEngineView E;
    std::function<void()> DuringGain; // runs inside a tick
    int TrackListSaves = 0, ResumeSaves = 0, RunningSaves = 0, GainWrites = 0, Invalidates = 0;
    // Sql and PingOk together drive the database check: the first test turns Sql on and PingOk off
    // so that the refused ping has to reach ShowNoDatabase.
    bool Sql = false, PingOk = true, SchedulerShown = false, Flashing = false;
    bool NoDbShown = false;
    QString NoDbHint, Remaining, Elapsed, Gain;
    bool RemainingVisible = true, Flash = false;
    // Starts at -1, a position no test expects, so that the later check for 0 proves the tick
    // really wrote to the bar.
    int64_t BarPos = -1;
    bool Paused = false;

    TMainEngineView Engine() override { return E; }
    void SaveTrackListState() override { ++TrackListSaves; }
    bool DatabaseIsSql() override { return Sql; }
    // The text is written even when the ping succeeds, so the caller has to pass a valid pointer
    // and go by the return value, not by whether the text is empty.
    bool DatabasePingOk(QString* e) override {
        *e = "refused";
        return PingOk;
    }
    void ShowNoDatabase(bool s, const QString& h) override {
        NoDbShown = s;
        NoDbHint = h;
    }
    bool SchedulerPageShown() override { return SchedulerShown; }
    bool AnyEventFlashing() override { return Flashing; }
    void InvalidateScheduleList() override { ++Invalidates; }
    bool ReplayGainInUse() override { return true; }
    void SetGainLabel(const QString& t) override {
        ++GainWrites;
        Gain = t;
        // Called last, after the count and the text are stored, so a hook that ticks again or
        // throws still leaves this write recorded.
        if (DuringGain) DuringGain();
    }
    void SetRemaining(const QString& t) override { Remaining = t; }
    void ShowRemaining(bool v) override { RemainingVisible = v; }
    void SetElapsed(const QString& t) override { Elapsed = t; }
    void SetEndFlash(bool on) override { Flash = on; }
    void SetBarPosition(int64_t ms) override { BarPos = ms; }
    void ShowPaused(bool p) override { Paused = p; }
    void SaveResumeState() override { ++ResumeSaves; }
    void SaveRunningTime() override { ++RunningSaves; }
};

// The steps hang on the tick number and not on a time read from the clock. The test therefore
// advances in multiples of the 100 ms interval and checks the counters on both sides of a due
// tick.
TEST(MainTimer, StepsRunAtTheirTickCountsAndABusyTickIsNotCounted) {
    TTimeHarness h(100);
    TRecTimerPort port;
    TMainTimerLogic logic(port);
    TTimer maintimer(100, false);
    maintimer.OnTimer = [&] { logic.Tick(); };
    port.Sql = true;
    port.PingOk = false;
    maintimer.Start();
    // 99 intervals make 9.9 s, one tick short of the hundredth, where the resume state is saved
    // and the database is pinged.
    h.Advance(100 * 99);
    EXPECT_EQ(logic.MainTimerTicks(), 99u);
    EXPECT_EQ(port.ResumeSaves, 0);
    EXPECT_FALSE(port.NoDbShown);
    h.Advance(100);
    EXPECT_EQ(port.ResumeSaves, 1);
    EXPECT_TRUE(port.NoDbShown);
    EXPECT_EQ(port.NoDbHint, "refused");
    // Ticks 2, 4 and so on up to 100 give 50 writes, and tick 1 adds the one that makes 51.
    EXPECT_EQ(port.GainWrites, 51); // the first tick and every even tick
    // This brings the count to 300, or 30 s. The resume state was saved at 100, 200 and 300, and
    // the running time once.
    h.Advance(100 * 200);
    EXPECT_EQ(port.RunningSaves, 1);
    EXPECT_EQ(port.ResumeSaves, 3);
    // 300 and 1700 make 2000 ticks, 200 s in all, over which the track list is saved a single
    // time.
    h.Advance(100 * 1700);
    EXPECT_EQ(port.TrackListSaves, 1);
    EXPECT_EQ(logic.MainTimerTicks(), 2000u);

    // A tick arriving while one runs (a nested message loop) does nothing.
    int nested = 0;
    // The inner Tick has to return before it reaches the gain label, or it would call this hook
    // again and recurse.
    port.DuringGain = [&] {
        logic.Tick();
        ++nested;
        EXPECT_TRUE(logic.MainTimerBusy());
    };
    // Two ticks run, 2001 and 2002, but only the even one writes the gain, so the hook fires once.
    // The count ends at 2002 and not 2003 because the nested call was turned away uncounted.
    h.Advance(200);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(logic.MainTimerTicks(), 2002u);
    // The busy mark must be cleared when the outer tick ends; left set, it would turn away every
    // later tick.
    EXPECT_FALSE(logic.MainTimerBusy());
    // An exception inside a tick does not stop the next.
    port.DuringGain = [] { throw std::runtime_error("boom"); };
    // Tick 2004 is the even one that reaches the throwing hook. The exception must not come out of
    // Advance, and the tick still counts.
    h.Advance(200);
    EXPECT_EQ(logic.MainTimerTicks(), 2004u);
}

// Ticks are called by hand here, with no timer or clock, so what changes between two checks comes
// from the engine view and NPBarTracking alone.
TEST(MainTimer, TimeLabelsFlashingAndBar) {
    TRecTimerPort port;
    TMainTimerLogic logic(port);
    // Nothing playing.
    logic.Tick();
    EXPECT_EQ(port.Remaining, "00:00.0");
    EXPECT_EQ(port.Elapsed, "00:00.0");
    EXPECT_FALSE(port.Flash);
    EXPECT_EQ(port.BarPos, 0);
    // A 10-minute track, 10.5 s left.
    port.E.State = int(TEngineState::esPlay);
    port.E.Len = port.E.StoredLen = 600000;
    // 600000 - 589500 leaves 10500 ms, shown as 00:10.5. The elapsed 589500 ms are 9 minutes and
    // 49.5 s, and the AJRemain of 1500 ms becomes the 00:01.5 in brackets.
    port.E.Pos = 589500;
    port.E.AJRemain = 1500;
    logic.Tick();
    EXPECT_EQ(port.Remaining, QString::fromUtf8("\u2013 00:10.5"));
    EXPECT_EQ(port.Elapsed, QString::fromUtf8("09:49.5 (AI \u201300:01.5)"));
    EXPECT_FALSE(port.Flash);
    EXPECT_EQ(port.BarPos, 589500);
    // 600000 - 589601 leaves 10399 ms, the first millisecond at which the flash comes on; with
    // 10400 ms left it is still off, as the direct calls at the end of this test show.
    port.E.Pos = 589601; // 10.399 s left
    logic.Tick();
    EXPECT_TRUE(port.Flash);
    // While the operator holds the bar it stays where it was.
    logic.NPBarTracking = false;
    port.E.Pos = 590000;
    logic.Tick();
    EXPECT_EQ(port.BarPos, 589601);
    // Paused: the labels and the bar keep their place and the window shows
    // the pause until the source plays again.
    logic.NPBarTracking = true;
    port.E.State = int(TEngineState::esPause);
    logic.Tick();
    EXPECT_TRUE(port.Paused);
    EXPECT_EQ(port.BarPos, 590000);
    EXPECT_EQ(port.Elapsed, QString::fromUtf8("09:50.0 (AI –00:01.5)"));
    port.E.State = int(TEngineState::esPlay);
    logic.Tick();
    EXPECT_FALSE(port.Paused);
    logic.NPBarTracking = false;
    // A stream without a known length hides the remaining time; when it
    // stops the label reads zero and stays hidden.
    port.E.StoredLen = 0;
    logic.Tick();
    EXPECT_FALSE(port.RemainingVisible);
    port.E.State = int(TEngineState::esStop);
    logic.Tick();
    EXPECT_EQ(port.Remaining, "00:00.0");
    EXPECT_FALSE(port.RemainingVisible);

    // The flash rule with its exclusion.
    EXPECT_FALSE(EndFlashDue(600000, 589600, 10000, 0)); // 10.4 s left
    EXPECT_TRUE(EndFlashDue(600000, 589601, 10000, 0));
    // With 1000 ms left the flash would be due, but a last argument equal to the length holds it
    // back. One millisecond less, 599999, no longer does.
    EXPECT_FALSE(EndFlashDue(600000, 599000, 10000, 600000));
    EXPECT_TRUE(EndFlashDue(600000, 599000, 10000, 599999));
}

// The gain text and the schedule flash run at different paces, so each check follows a block of
// four ticks: one flash toggle and at least one gain write.
TEST(MainTimer, GainReadOutAndSchedulerFlash) {
    TRecTimerPort port;
    TMainTimerLogic logic(port);
    port.SchedulerShown = true;
    port.Flashing = true;
    port.E.ReplayGainApplied = true;
    port.E.ReplayGain = 0;
    // Exactly one toggle falls into these four ticks, as the single repaint of the list shows; the
    // next four switch the colour back.
    for (int i = 0; i < 4; ++i)
        logic.Tick();
    EXPECT_EQ(logic.ScheduleFlashColor(), uint32_t(kFlashRed)); // the first toggle turns red
    EXPECT_EQ(port.Invalidates, 1);
    // Zero counts as positive and gets a plus sign. The number goes through QLocale so that the
    // expected text has the same decimal separator as the label on any machine.
    EXPECT_EQ(port.Gain, QLocale().toString(0.0, 'f', 1).prepend("ReplayGain: +").append(" dB"));
    port.E.ReplayGain = -2.5;
    for (int i = 0; i < 4; ++i)
        logic.Tick();
    EXPECT_EQ(logic.ScheduleFlashColor(), uint32_t(kFlashWindow));
    EXPECT_TRUE(port.Gain.startsWith("ReplayGain: -"));
}

TEST(TimeLabels, HourEventCountdownAndTexts) {
    // The label counts down to the next full hour, so on the hour it reads a whole 60:00 and not
    // 00:00.
    EXPECT_EQ(HourLabelText(QTime(14, 0, 0)), "60:00");
    EXPECT_EQ(HourLabelText(QTime(14, 59, 59)), "00:01");
    // The countdown is given in days. Two days and 3:04:05 become 48 + 3 = 51 hours, since the
    // hours are not wrapped at 24.
    EXPECT_EQ(EventCountdownText(2 + (3 * 3600 + 4 * 60 + 5) / 86400.0), "51:04:05");
    EXPECT_EQ(EventCountdownText(0), "");
    // This large value marks an event with no run ahead, and like 0 it gives an empty text and not
    // a huge number of hours.
    EXPECT_EQ(EventCountdownText(2147483647.0), "");
    // -30 is the lowest level shown as a number; from there one step down reads -Inf.
    EXPECT_EQ(MusicLevelText(0, -30), "-30 dB");
    EXPECT_EQ(MusicLevelText(0, -31), "-Inf dB");
    EXPECT_TRUE(MusicLevelRed(-1));
    EXPECT_EQ(GainText(-31), "-Inf dB");
    EXPECT_EQ(GainText(4), "4 dB");
    EXPECT_EQ(CollapseCaptionBlanks("a   b  c    d"), "a b c d");
    // A placeholder whose value is not known turns into two dashes, and the text around it stays
    // as it is.
    EXPECT_EQ(WeatherLabelText("?temp_f°F ?humidity%"), QString::fromUtf8("--°F --%"));
    // A title of blanks alone counts as no title and a fixed name takes its place. With the flag
    // off the two counts are left out.
    EXPECT_EQ(TrayHintText(" ", "Default", false, 0, 0, "Current", "Peak"), "Orvalis (Default)");
    EXPECT_EQ(TrayHintText("Song", "Eve", true, 3, 9, "Current", "Peak"), "Song (Eve) (Current: 3 Peak: 9)");
    // The steps are not a plain division by ten: cutting off would give 0 for 9, and rounding
    // would give 1 for 8. The top position 999 must reach a full 100.
    EXPECT_EQ(MainVolumeOf(9), 1);
    EXPECT_EQ(MainVolumeOf(8), 0);
    EXPECT_EQ(MainVolumeOf(999), 100);
    EXPECT_EQ(VolumeHintPercent(25), 2); // halves to even
    // A click at 100 on a bar 200 wide is half way, and half of 240000 ms is 120000. With a length
    // of 0 the result is 0.
    EXPECT_EQ(BarSeekPosition(100, 200, 240000), 120000);
    EXPECT_EQ(BarSeekPosition(100, 200, 0), 0);

    // The bars switch bold on and off, so the pieces alternate from plain to bold. The empty piece
    // after the closing bar is dropped, which leaves four and not five.
    const auto seg = StatusPanelSegments("Current: |5|  Peak: |7|");
    ASSERT_EQ(seg.size(), 4u);
    EXPECT_EQ(seg[0].Text, "Current: ");
    EXPECT_FALSE(seg[0].Bold);
    EXPECT_EQ(seg[1].Text, "5");
    EXPECT_TRUE(seg[1].Bold);
    EXPECT_EQ(seg[3].Text, "7");
    // Without a bar the whole text is one bold piece, unlike the first piece of a text with bars,
    // which is plain.
    const auto plain = StatusPanelSegments("no bars");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0].Bold);
}

TEST(TimeLabels, EventCountdownsFlashAtElevenSecondsAndMarkDtmf) {
    TSchedule a, b, c;
    // IntTimeToStart is a fraction of a day, so 11 / 86400 is 11 seconds. With the limit of 10
    // passed below, 11 flashes and 12 does not.
    a.IntTimeToStart = 11 / 86400.0;
    b.IntTimeToStart = 12 / 86400.0;
    b.DTMFOnly = true;
    c.IntTimeToStart = 2147483647.0;
    // The old text and the flash are set beforehand to show that an event without a countdown is
    // cleared and not merely skipped.
    c.TimeToStart = "old";
    c.Flashing = true;
    TKxListModel list;
    // The lambda below maps event i to row i, so the list needs a row for each of the three events
    // before the update.
    for (int i = 0; i < 3; ++i)
        list._insert(i, TVirtualItem{});
    const QDateTime now(QDate(2026, 3, 1), QTime(10, 0, 0));
    EXPECT_TRUE(UpdateEventCountdowns({&a, &b, &c}, now, 10, nullptr, &list, [](int i) { return i; }));
    EXPECT_TRUE(a.Flashing);
    EXPECT_FALSE(b.Flashing);
    EXPECT_EQ(a.TimeToStart, "00:00:11");
    // The clock time lies one second before now plus the countdown: 10:00:00 with 11 s left gives
    // 10:00:10, and 12 s left gives 10:00:11.
    EXPECT_EQ(a.NextRunStr, "10:00:10");
    EXPECT_EQ(list._items.Get(1)->Caption, "00:00:12*");
    // as_const picks the reading form of the index operator, so the check does not go through the
    // one used for writing. The star for DTMFOnly is added to this column as well as to the
    // caption.
    EXPECT_EQ(std::as_const(list._items.Get(1)->SubItems)[7], "10:00:11*");
    EXPECT_EQ(b.TimeToStart, "00:00:12"); // the label shows it without "*"
    EXPECT_EQ(c.TimeToStart, "");
    EXPECT_FALSE(c.Flashing);
    // Nothing changed: no repaint.
    EXPECT_FALSE(UpdateEventCountdowns({&a, &b, &c}, now, 10, nullptr, &list, [](int i) { return i; }));
}

TEST(TimeLabels, TimeLeftInThePlayingListIsNeverNegative) {
    TKxListModel list;
    for (int i = 0; i < 3; ++i) {
        TVirtualItem r;
        // Column 4 holds the length as text, here 180000 ms, and is what the sum uses for an
        // ordinary row.
        r.SubItems[4] = "3:00";
        list._insert(i, r);
    }
    // A row with CheckedIntro set counts with its Duration, 61000 ms, and not with the 3:00 in its
    // column.
    list._items.Get(2)->CheckedIntro = true;
    list._items.Get(2)->Duration = 61000;
    // Each row but the last overlaps the next by 2000 ms, which shortens it by that much; the last
    // has nothing to run into.
    auto mix = [&](int row) { return row == list.Count() - 1 ? 0 : 2000; };
    // No marked row: every row counts.
    EXPECT_EQ(PlaylistTimeLeft(list, -1, 30000, mix), 30000 + 178000 + 178000 + 61000);
    // Row 1 is playing, so its 3:00 is replaced by the 30000 ms it has left, less the 2000 ms
    // overlap. The row above it no longer counts.
    EXPECT_EQ(PlaylistTimeLeft(list, 1, 30000, mix), 28000 + 61000);
    // 0 ms left less an overlap of 5000 would be -5000, and the result is held at 0.
    EXPECT_EQ(PlaylistTimeLeft(list, 2, 0, [](int) { return 5000; }), 0);
}

// ---------------------------------------------------------------- silence

class TRecSilence : public ISilencePort {
public:
    bool Running = false, Playing = true, Break = false, PauseItem = false;
    // Two 16-bit channel levels in one number, one in the upper half and one in the lower, as the
    // detector reports them.
    uint32_t Level = 0;
    int Rows = 5, Last = 2;
    // Log lines and actions share the one list, so a test checks their order as well as their
    // presence.
    QStringList Done, Notified;
    bool DetectorRunning() override { return Running; }
    void StartDetector() override { Running = true; }
    void StopDetector() override { Running = false; }
    uint32_t DetectorLevel() override { return Level; }
    bool PlaylistPlaying() override { return Playing; }
    bool BreakDown() override { return Break; }
    bool PlayingPauseItem() override { return PauseItem; }
    void Log(const QString& t) override { Done << t; }
    void NotifySilence(const QString& t) override { Notified << t; }
    int PlayingRowCount() override { return Rows; }
    int LastPlayedTrackIdx() override { return Last; }
    void SetLastPlayedTrackIdx(int i) override { Last = i; }
    void MarkRow(int i) override { Done << QString("mark %1").arg(i); }
    void NextTrack() override { Done << "next"; }
    void RestartFromTop() override { Done << "top"; }
    int LoadAuxPlaylist(bool shuffle) override {
        Done << QString("aux shuffled %1").arg(shuffle);
        // The row count changes along with the returned value, so logic that asks for the rows
        // after loading sees the same 4 tracks.
        Rows = 4;
        return 4;
    }
};

TEST(SilenceDetector, Cases) {
    TTimeHarness h(100);
    struct Case {
        const char* Name;
        uint32_t Level;
        double Threshold;
        int Action;
        int Rows, Last;
        bool Break, PauseItem;
        // An empty text means that nothing at all was logged or done.
        const char* Expected; // last entries of Done, "|"-joined
    };
    const uint32_t quiet = (100u << 16) | 100u; // both channels at -50 dB
    const Case cases[] = {
        {"both channels quiet, next track", quiet, 0.01, 1, 5, 2, false, false,
         "[silence detector]: action 1|mark 2|next"},
        {"on the last row: from the top", quiet, 0.01, 1, 5, 4, false, false,
         "[silence detector]: action 1|mark 4|top"},
        {"sound on one channel is no silence", (20000u << 16) | 0u, 0.01, 1, 5, 2, false, false, ""},
        {"Break down: nothing", quiet, 0.01, 1, 5, 2, true, false, ""},
        {"pause item: nothing", quiet, 0.01, 1, 5, 2, false, true, ""},
        {"threshold 0 counts digital silence", 0u, 0.0, 2, 5, 2, false, false,
         "[silence detector]: action 2|top"},
        {"empty list loads the aux playlist", quiet, 0.01, 1, 0, -1, false, false,
         "[silence detector]: action 1|aux shuffled 0|[silence detector]: loaded 4 tracks|top"},
        {"action 3 shuffles the aux playlist when asked", quiet, 0.01, 3, 5, 2, false, false,
         "[silence detector]: action 3|aux shuffled 1|[silence detector]: loaded 4 tracks|top"},
    };
    // Port and logic are made anew for each case, so no silence start or list state carries over
    // from the one before.
    for (const Case& c : cases) {
        TRecSilence port;
        port.Level = c.Level;
        port.Rows = c.Rows;
        port.Last = c.Last;
        port.Break = c.Break;
        port.PauseItem = c.PauseItem;
        TSilenceDetectorLogic logic(port);
        // The 20 is the silence in seconds before the action. The last flag asks for a shuffled
        // aux playlist and is on just for action 3.
        TSilenceSettings s{true, c.Threshold, 20, c.Action, true, c.Action == 3};
        TTimer t(1000, true);
        t.OnTimer = [&] { logic.Tick(s, h.Now()); };
        // The first quiet tick, at 1 s, sets the start of the silence. At 20 s only 19 s have been
        // measured, so the action falls on the tick at 21 s.
        h.Advance(20000);
        EXPECT_TRUE(port.Done.isEmpty()) << c.Name; // not yet 20 s of silence
        h.Advance(1000);
        EXPECT_EQ(port.Done.join('|'), QString::fromLatin1(c.Expected)) << c.Name;
        // The staff hear of the action taken, not of what it loaded.
        EXPECT_EQ(port.Notified, port.Done.filter("action")) << c.Name;
    }
    // Off: the detector stops and the silence start is forgotten.
    TRecSilence port;
    // Set to running beforehand, so that the false below can only come from the tick stopping it.
    port.Running = true;
    TSilenceDetectorLogic logic(port);
    logic.Tick({false}, 1000);
    EXPECT_FALSE(port.Running);
    EXPECT_EQ(logic.SilenceStart(), 0);
    // A zero here gives the finite value -101.0, where a plain logarithm would give minus
    // infinity.
    EXPECT_EQ(TSilenceDetectorLogic::dB(1, 0), -101.0);
}

TEST(SilenceDetector, AStreamsNewsCountsTheSilenceAnew) {
    TTimeHarness h(100);
    TRecSilence port;
    port.Level = (100u << 16) | 100u; // quiet
    port.Rows = 5;
    port.Last = 2;
    TSilenceDetectorLogic logic(port);
    TSilenceSettings s{true, 0.01, 20, 1, true};
    TTimer t(1000, true);
    t.OnTimer = [&] { logic.Tick(s, h.Now()); };
    h.Advance(15000);
    logic.Restart(); // a stream said something: not dead air
    EXPECT_EQ(logic.SilenceStart(), 0);
    // The restart came at 15 s, so the next quiet tick, at 16 s, starts a new count. At 30 s it
    // stands at 14 s, although the first quiet tick was 29 s ago.
    h.Advance(15000);
    EXPECT_TRUE(port.Done.isEmpty()) << "20 s from the first quiet tick have passed, not from the news";
    // The new count reaches 20 s at 36 s on the clock, exactly the end of this step.
    h.Advance(6000);
    EXPECT_FALSE(port.Done.filter("action").isEmpty());
}

// ---------------------------------------------------------------- device, mic

class TRecDevice : public IDeviceCheckPort {
public:
    // Stays where the test puts it while the clock moves on, which is how the stalled mixer is
    // played.
    int64_t LastPass = 0;
    // Any value but 0 is a failed restart of the output.
    int Error = 5;
    QStringList Done;
    bool Playing() override { return true; }
    int64_t LastMixerPass() override { return LastPass; }
    int ReinitMainOutput() override {
        Done << "reinit";
        return Error;
    }
    void ReportError(const QString& t) override { Done << t; }
    void Log(const QString& t) override { Done << t; }
    void ReapplyVolume() override { Done << "volume"; }
};

TEST(DeviceChecker, OneReinitAfterAStallThenEveryThirtySeconds) {
    TTimeHarness h(100);
    TRecDevice port;
    port.LastPass = h.Now(); // the mixer stops now
    TDeviceCheckerLogic logic(port);
    TTimer t(5000, true);
    std::vector<int64_t> at;
    t.OnTimer = [&] {
        // Reports and volume calls go into the same list, so counting the restarts before and
        // after is what tells whether this tick made one.
        const int before = int(port.Done.count("reinit"));
        const int64_t next = logic.Tick(h.Now(), t.Interval());
        if (port.Done.count("reinit") > before) at.push_back(h.Now() - port.LastPass);
        // Tick does not change the timer itself; it returns the interval it wants next, and
        // whoever owns the timer has to set it.
        if (next != t.Interval()) t.SetInterval(next);
    };
    // The checks at 5 s and 10 s both pass without a restart, as a gap of exactly 10 s is not yet
    // a stall.
    h.Advance(10500);
    EXPECT_TRUE(at.empty()); // 10 s: not yet
    h.Advance(5000);
    ASSERT_EQ(at.size(), 1u); // at 15 s, the first check past 10 s
    EXPECT_EQ(t.Interval(), 30000);
    // After the failure at 15 s the checks come at 45 s and 75 s, and each tries again, which
    // makes three.
    h.Advance(60000);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[1] - at[0], 30000);
    EXPECT_TRUE(port.Done.contains("Unable to reinit main device, error 5"));
    // The next try, at 105 s, succeeds. The interval returns to 5000 although LastPass has not
    // moved, so the result of the restart decides it, and the volume is set again last.
    port.Error = 0;
    h.Advance(30000);
    EXPECT_EQ(t.Interval(), 5000);
    EXPECT_EQ(port.Done.last(), "volume");
}

// Answers with the state the microphone ends up in, so switching off returns false just as a
// failed start does. The logic has to look at what was asked for to tell the two apart.
class TRecMic : public IMicPort {
public:
    bool CanStart = true;
    QStringList Done;
    bool SetMicrophone(bool on) override {
        Done << (on ? "start" : "stop");
        return on && CanStart;
    }
    void SlideMusicDip(int db, int ms) override { Done << QString("dip %1/%2").arg(db).arg(ms); }
    void SetMonitorVolume(int v) override { Done << QString("monitor %1").arg(v); }
};

TEST(Microphone, SlidesTheMusicAndAFailedStartLeavesItOff) {
    TRecMic port;
    TMicButtonSettings s;
    s.MusicVol = -12;
    s.MusicFadeOut = 1000;
    s.MusicFade = 700;
    s.MuteMonitorWhenOn = true;
    // The result is the new state of the button. Going on, the music slides to -12 over
    // MusicFadeOut; going off, it returns to 0 over MusicFade, and the position 999 gives monitor
    // volume 100.
    EXPECT_TRUE(MicButtonClick(port, s, true, 999));
    EXPECT_FALSE(MicButtonClick(port, s, false, 999));
    EXPECT_EQ(port.Done,
              (QStringList{"start", "dip -12/1000", "monitor 0", "stop", "dip 0/700", "monitor 100"}));
    port.Done.clear();
    port.CanStart = false; // no recording device
    // After a failed start the music is never dipped, and the monitor is set to its normal volume
    // and not muted.
    EXPECT_FALSE(MicButtonClick(port, s, true, 999));
    EXPECT_EQ(port.Done, (QStringList{"start", "monitor 100"}));
    port.Done.clear();
    port.CanStart = true;
    // The button now leads the music to 0 over MusicFade and leaves the dip to MicGateChanged; the
    // monitor is still muted.
    s.Sidechain = true; // the microphone's own processing lowers the music
    EXPECT_TRUE(MicButtonClick(port, s, true, 999));
    EXPECT_EQ(port.Done, (QStringList{"start", "dip 0/700", "monitor 0"}));
}

// In side-chain mode the voice moves the music: it dips when the gate opens
// and comes back when it closes, only while the button is down.
TEST(Microphone, TheGateDipsTheMusicOnlyWhileTheButtonIsDown) {
    TRecMic port;
    TMicButtonSettings s;
    s.Sidechain = true;
    s.MusicVol = -20;
    s.MusicFadeOut = 300;
    s.MusicFade = 900;
    // The third argument is the gate and the fourth the button. Opening dips over MusicFadeOut,
    // closing returns over MusicFade, and with the button up the call adds nothing.
    MicGateChanged(port, s, true, true);
    MicGateChanged(port, s, false, true);
    MicGateChanged(port, s, true, false); // a late word after the button went up
    EXPECT_EQ(port.Done, (QStringList{"dip -20/300", "dip 0/900"}));
}

} // namespace
} // namespace kx::test
