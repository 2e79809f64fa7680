// When events are due: the day and time rules as a table of station times,
// then whole passes on the virtual clock (one start per run, the reference
// lag at midnight, series running into the next day, a late program start,
// a suspended scheduler, expiry, DTMF, the station offset, skip-next-run and
// a restart inside the due window).
#include "scheduler/tests/scheduler_fixture.h"

#include <cmath>

namespace schedtest {
namespace {

TDateTime Day(int y, int m, int d) {
    return EncodeDate(QDate(y, m, d));
}
double Sec(double s) {
    return s / 86400.0;
}

// The due check at a station time (no daylight-saving change near).
TDueResult DueAt(TSchedule& e, TDateTime stationNow, double lagDays = 0) {
    static THoursRunCache hours;
    return EvaluateDue(e, TDueContext::Make(stationNow - kReferenceLag - lagDays, {}), hours);
}

TSchedule Daily(TDateTime time) {
    TSchedule e;
    e.Time = time;
    return e;
}

TEST(DueRules, TimeOfDayWindowAndMidnightLag) {
    const TDateTime mon = Day(2026, 3, 2); // a Monday
    TSchedule noon = Daily(EncodeTime(QTime(12, 0)));
    struct {
        double at; // seconds after 12:00:00
        bool due;
    } noonCases[] = {{0.130, false}, {0.140, true}, {2.0, true}, {4.99, true}, {5.01, false}, {-0.5, false}};
    for (const auto& c : noonCases)
        EXPECT_EQ(DueAt(noon, mon + 0.5 + Sec(c.at)).Due, c.due) << c.at;

    // 00:00:00: the reference moment must be on the new day (1 s lag).
    TSchedule midnight = Daily(0);
    for (const auto& [at, due] : std::vector<std::pair<double, bool>>{
             {0.2, false}, {0.99, false}, {1.0, true}, {4.9, true}, {5.1, false}})
        EXPECT_EQ(DueAt(midnight, mon + Sec(at)).Due, due) << at;

    // 23:59:59 on Monday only: due until 00:00:01 Tuesday, under Monday's rules.
    TSchedule late = Daily(EncodeTime(QTime(23, 59, 59)));
    late.SetDaysText(QStringLiteral("0100000"));
    EXPECT_TRUE(DueAt(late, mon + Sec(86399.2)).Due);
    EXPECT_TRUE(DueAt(late, mon + 1 + Sec(0.9)).Due);
    EXPECT_FALSE(DueAt(late, mon + 1 + Sec(1.1)).Due);
    EXPECT_FALSE(DueAt(late, mon + 7 - 1 + Sec(86399.2)).Due) << "Sunday";

    // Time to the next run: today while ahead, else tomorrow, else none.
    EXPECT_NEAR(DueAt(noon, mon + 11.0 / 24).IntTimeToStart, 1.0 / 24 + Sec(1), 1e-9);
    EXPECT_NEAR(DueAt(noon, mon + 13.0 / 24).IntTimeToStart, 23.0 / 24 + Sec(1), 1e-9);
    TSchedule monday = Daily(EncodeTime(QTime(12, 0)));
    monday.SetDaysText(QStringLiteral("0100000"));
    EXPECT_EQ(DueAt(monday, mon + 13.0 / 24).IntTimeToStart, kNoNextRun);
    TSchedule off = Daily(EncodeTime(QTime(12, 0)));
    off.EnabledEvent = false;
    EXPECT_FALSE(DueAt(off, mon + 0.5 + Sec(1)).Due);
    EXPECT_EQ(DueAt(off, mon + 0.5 + Sec(1)).IntTimeToStart, kNoNextRun);
}

TEST(DueRules, RepeatSeries) {
    const TDateTime mon = Day(2026, 3, 2);
    // Every 60 minutes from 10:00 without a limit: 24 runs, those from 00:00
    // to 09:00 belonging to the previous day's series.
    TSchedule hourly = Daily(EncodeTime(QTime(10, 0)));
    hourly.bRepeat = true;
    hourly.nRepeatPer = 60;
    int runs = 0;
    for (int h = 0; h < 24; ++h)
        runs += DueAt(hourly, mon + h / 24.0 + Sec(1.0)).Due;
    EXPECT_EQ(runs, 24);
    // A carried-over run only while its offset is positive: T' + 0.568 .. 1.432 s.
    EXPECT_TRUE(DueAt(hourly, mon + 9 / 24.0 + Sec(0.6)).Due);
    EXPECT_FALSE(DueAt(hourly, mon + 9 / 24.0 + Sec(2.0)).Due);
    EXPECT_TRUE(DueAt(hourly, mon + 10 / 24.0 + Sec(5.4)).Due) << "today's run: up to T + 5.432 s";
    hourly.SetDaysText(QStringLiteral("1011111")); // no Monday: Tuesday 05:00 is Monday's run
    EXPECT_FALSE(DueAt(hourly, mon + 1 + 5 / 24.0 + Sec(1.0)).Due);
    EXPECT_TRUE(DueAt(hourly, mon + 5 / 24.0 + Sec(1.0)).Due) << "Monday 05:00 belongs to Sunday's series";

    // Limited to 3 runs: 10:00, 11:00, 12:00.
    TSchedule three = Daily(EncodeTime(QTime(10, 0)));
    three.bRepeat = three.RepeatLimit = true;
    three.nRepeatPer = 60;
    three.nRepeat = 3;
    QStringList hours;
    for (int h = 0; h < 24; ++h)
        if (DueAt(three, mon + h / 24.0 + Sec(1.0)).Due) hours << QString::number(h);
    EXPECT_EQ(hours.join(u','), "10,11,12");

    // A period of 0 is set to 1 by the first check.
    TSchedule zero = Daily(EncodeTime(QTime(10, 0)));
    zero.bRepeat = true;
    zero.nRepeatPer = 0;
    EXPECT_TRUE(DueAt(zero, mon + 10 / 24.0 + 7 * kMinute + Sec(1)).Due);
    EXPECT_EQ(zero.nRepeatPer, 1);

    // A huge count: the search ends two days ahead, runs stay exact.
    TSchedule huge = Daily(EncodeTime(QTime(0, 0)));
    huge.bRepeat = huge.RepeatLimit = true;
    huge.nRepeatPer = 1;
    huge.nRepeat = 2000000000;
    EXPECT_TRUE(DueAt(huge, mon + 1 + 0.25 + Sec(1)).Due);
    EXPECT_FALSE(DueAt(huge, mon + 1 + 0.25 + Sec(30)).Due);
    EXPECT_NEAR(DueAt(huge, mon + 1 + 0.25 + Sec(30)).IntTimeToStart, Sec(31.432), 1e-8);

    // A negative period from a file behaves as one minute.
    TSchedule negative = Daily(EncodeTime(QTime(10, 0)));
    negative.bRepeat = true;
    negative.nRepeatPer = -5;
    EXPECT_TRUE(DueAt(negative, mon + 0.5 + Sec(1)).Due);
}

TEST(DueRules, HoursMode) {
    const TDateTime mon = Day(2026, 3, 2);
    TSchedule e;
    e.TimeType = 1;
    e.Hours = QStringLiteral("000000001000000000000000");
    e.Minutes = QStringLiteral("0, 30");
    e.Seconds = QStringLiteral("15");
    EXPECT_TRUE(DueAt(e, mon + 8 / 24.0 + Sec(16)).Due);
    EXPECT_TRUE(DueAt(e, mon + 8 / 24.0 + 30 * kMinute + Sec(16)).Due);
    EXPECT_FALSE(DueAt(e, mon + 9 / 24.0 + Sec(16)).Due);
    EXPECT_NEAR(DueAt(e, mon + 8 / 24.0 + 10 * kMinute).IntTimeToStart, 20 * kMinute + Sec(16), 1e-9);
    e.Minutes = QStringLiteral("0,75");
    EXPECT_FALSE(DueAt(e, mon + 8 / 24.0 + Sec(16)).Due);
    EXPECT_EQ(DueAt(e, mon + 7 / 24.0).IntTimeToStart, kNoNextRun);
    e.Minutes = QStringLiteral("0");
    e.Hours = QStringLiteral("00000000100000000000000");
    EXPECT_FALSE(DueAt(e, mon + 8 / 24.0 + Sec(16)).Due) << "Hours must hold 24 characters";
}

TEST(DueRules, DatesWeekdaysAndWeeksOfTheMonth) {
    auto dueOn = [](TSchedule& e, const QDate& d) { return DueAt(e, EncodeDate(d) + 0.5 + Sec(1)).Due; };
    // Last Monday of the month, be it the 4th or the 5th.
    TSchedule last = Daily(0.5);
    last.SetDaysText(QStringLiteral("0100000"));
    last.UseWeeks = true;
    last.SetWeeksText(QStringLiteral("00001"));
    EXPECT_TRUE(dueOn(last, QDate(2026, 3, 30)));  // 5th Monday
    EXPECT_FALSE(dueOn(last, QDate(2026, 3, 23))); // 4th, not last
    EXPECT_TRUE(dueOn(last, QDate(2026, 2, 23)));  // 4th and last
    TSchedule second = Daily(0.5);
    second.UseWeeks = true;
    second.SetWeeksText(QStringLiteral("01000"));
    EXPECT_TRUE(dueOn(second, QDate(2026, 3, 9)));
    EXPECT_FALSE(dueOn(second, QDate(2026, 3, 2)));

    // 29 February every year: leap years only.
    TSchedule leap = Daily(Day(2024, 2, 29) + 0.5);
    leap.UseDate = leap.EveryYear = true;
    leap.UseDaysOfWeek = false;
    EXPECT_TRUE(dueOn(leap, QDate(2028, 2, 29)));
    EXPECT_FALSE(dueOn(leap, QDate(2026, 2, 28)));
    EXPECT_FALSE(dueOn(leap, QDate(2026, 3, 1)));
    // Its start moves into a leap year and stays on the stored date otherwise.
    EXPECT_DOUBLE_EQ(EffectiveEventTime(leap, 2028), Day(2028, 2, 29) + 0.5);
    EXPECT_DOUBLE_EQ(EffectiveEventTime(leap, 2026), leap.Time);
    TSchedule xmas = Daily(Day(2019, 12, 24) + 0.75);
    EXPECT_DOUBLE_EQ(EffectiveEventTime(xmas, 2026), xmas.Time); // not yearly
    xmas.EveryYear = true;
    EXPECT_DOUBLE_EQ(EffectiveEventTime(xmas, 2026), Day(2026, 12, 24) + 0.75);

    // From 1 June on its weekdays, every year; not from January to May.
    TSchedule june = Daily(Day(2020, 6, 1) + 0.5);
    june.UseDate = june.EveryYear = true;
    june.SetDaysText(QStringLiteral("0111110"));
    EXPECT_TRUE(dueOn(june, QDate(2026, 6, 1)));   // Monday
    EXPECT_FALSE(dueOn(june, QDate(2026, 6, 6)));  // Saturday
    EXPECT_TRUE(dueOn(june, QDate(2026, 12, 31))); // Thursday
    EXPECT_FALSE(dueOn(june, QDate(2026, 5, 29))); // a Friday in May

    // A date only: that day.
    TSchedule once = Daily(Day(2026, 4, 1) + 0.5);
    once.UseDate = true;
    once.UseDaysOfWeek = false;
    EXPECT_TRUE(dueOn(once, QDate(2026, 4, 1)));
    EXPECT_FALSE(dueOn(once, QDate(2027, 4, 1)));
}

// ---------------------------------------------------------------- passes

class PassTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        E->OnEventStart = [this](const TSchedule& e, int64_t) { Starts.push_back({e.Id, LocalNow()}); };
    }
    std::vector<std::pair<QString, QDateTime>> Starts;
    std::vector<QDateTime> StartsOf(const QString& id) const {
        std::vector<QDateTime> out;
        for (const auto& [i, t] : Starts)
            if (i == id) out.push_back(t);
        return out;
    }
    static QDate Monday() { return QDate(2026, 3, 2); }
};

TEST_F(PassTest, StartsEachRunOnceInsideItsWindow) {
    const QString noon = Add([&](TSchedule& e) {
                             e.Time = At(12, 0);
                             e.FileName = "next";
                         }).Id;
    const QString midnight = Add([&](TSchedule& e) {
                                 e.Time = 0;
                                 e.FileName = "next";
                             }).Id;
    const QString late = Add([&](TSchedule& e) {
                             e.Time = At(23, 59, 59);
                             e.FileName = "next";
                             e.SetDaysText(QStringLiteral("0100000"));
                         }).Id;
    StartAt(Monday(), QTime(11, 59, 50));
    H.Advance(70 * 1000);
    auto noonStarts = StartsOf(noon);
    ASSERT_EQ(noonStarts.size(), 1u);
    const QDateTime n0(Monday(), QTime(12, 0));
    EXPECT_GT(n0.msecsTo(noonStarts[0]), 136);
    EXPECT_LT(n0.msecsTo(noonStarts[0]), 5000);

    H.Clock().SetWallMs(LocalMs(Monday(), QTime(23, 59, 40)));
    H.Advance(40 * 1000);
    const QDateTime tue(Monday().addDays(1), QTime(0, 0));
    ASSERT_EQ(StartsOf(late).size(), 1u);
    EXPECT_LT(StartsOf(late)[0], tue.addMSecs(1000));
    ASSERT_EQ(StartsOf(midnight).size(), 1u);
    EXPECT_GE(tue.msecsTo(StartsOf(midnight)[0]), 1000) << "the reference lag";
    EXPECT_LT(tue.msecsTo(StartsOf(midnight)[0]), 5000);
    EXPECT_EQ(Cmds.Calls.size(), 3u);
}

TEST_F(PassTest, MondaySeriesRunsIntoTuesdayOnly) {
    const QString id = Add([&](TSchedule& e) {
                           e.Time = At(22, 0);
                           e.bRepeat = true;
                           e.nRepeatPer = 30;
                           e.FileName = "next";
                           e.SetDaysText(QStringLiteral("0100000"));
                       }).Id;
    // Whole days with the pass running: Monday 21:00 to Wednesday 01:00.
    StartAt(Monday(), QTime(21, 0));
    H.SetStepMs(1000);
    H.Advance(28LL * 3600 * 1000);
    const auto starts = StartsOf(id);
    ASSERT_EQ(starts.size(), 48u);
    EXPECT_EQ(starts.front().time().hour(), 22);
    EXPECT_EQ(starts.back().date(), Monday().addDays(1));
    EXPECT_EQ(starts.back().time().toString("hh:mm"), "21:30");
    for (const QDateTime& t : starts) {
        const int ms = int(QTime(t.time().hour(), t.time().minute()).msecsTo(t.time()));
        EXPECT_GT(ms, 567) << t.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_LT(ms, 5432);
    }
}

TEST_F(PassTest, ALateProgramStartMissesTheRunJustGone) {
    const QString id = Add([&](TSchedule& e) {
                           e.Time = At(12, 0);
                           e.bRepeat = true;
                           e.nRepeatPer = 30;
                           e.FileName = "next";
                       }).Id;
    StartAt(Monday(), QTime(12, 0, 5, 200));
    H.Advance(31 * 60 * 1000);
    const auto starts = StartsOf(id);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].time().toString("hh:mm"), "12:30");
}

TEST_F(PassTest, SuspendedSchedulerStartsOnlySchedulerCommands) {
    Add([&](TSchedule& e) {
        e.Time = At(12, 0);
        e.FileName = "scheduler on";
    });
    Add([&](TSchedule& e) {
        e.Time = At(12, 0);
        e.FileName = "next";
    });
    Host.Switch = TScheduleSwitch::Suspended;
    StartAt(Monday(), QTime(11, 59, 59));
    H.Advance(10 * 1000);
    EXPECT_EQ(Cmds.Texts(), QStringList({"scheduler on"}));
    // Off: no passes at all.
    Host.Switch = TScheduleSwitch::Off;
    E->ApplyScheduleSwitch();
    EXPECT_FALSE(E->SchedulerTimer().Enabled());
}

TEST_F(PassTest, ExpiryDisablesEveryPassAndDeletesWithASave) {
    TSchedule& dis = Add([&](TSchedule& e) {
        e.Time = At(19, 0);
        e.DelTaskAction = 2;
        e.DelTaskTime = At(18, 0);
    });
    Add([&](TSchedule& e) {
        e.FileName = QStringLiteral("/m/gone.mp3");
        e.DelTaskAction = 1;
        e.DelTaskUseDate = true;
        e.DelTaskTime = Day(2026, 3, 2) + At(18, 0, 30);
    });
    Add([&](TSchedule& e) {
        e.DelTaskAction = 7; // an unknown action: nothing happens
        e.DelTaskTime = At(0, 0);
    });
    const QString file = Dir.filePath("expiry.sdl");
    ASSERT_TRUE(E->SaveSchedule(file));
    ASSERT_TRUE(E->LoadSchedule(file, false));
    StartAt(Monday(), QTime(17, 59, 58));
    H.Advance(1000);
    EXPECT_TRUE(E->Event(0)->EnabledEvent);
    H.Advance(3000);
    EXPECT_FALSE(E->Event(0)->EnabledEvent);
    E->Event(0)->EnabledEvent = true; // the operator enables it again
    H.Advance(1000);
    EXPECT_FALSE(E->Event(0)->EnabledEvent);
    EXPECT_EQ(E->EventCount(), 3);
    H.Advance(30 * 1000);
    ASSERT_EQ(E->EventCount(), 2);
    TSchedulerEngine reader(Host, *PL, Player, Cmds);
    ASSERT_TRUE(reader.LoadSchedule(file, false));
    EXPECT_EQ(reader.EventCount(), 2) << "saved to the file the schedule came from";
    (void)dis;
}

TEST_F(PassTest, StationOffsetMovesEveryEvent) {
    ApplyTimeZone(QStringLiteral("+05:45"));
    const QString id = Add([&](TSchedule& e) {
                           e.Time = At(12, 0);
                           e.FileName = "next";
                       }).Id;
    StartAt(Monday(), QTime(6, 14, 50));
    H.Advance(20 * 1000);
    ASSERT_EQ(StartsOf(id).size(), 1u);
    EXPECT_EQ(StartsOf(id)[0].time().toString("hh:mm:ss"), "06:15:00");
    ApplyTimeZone(QStringLiteral("0"));
}

TEST_F(PassTest, DtmfStartsInsideTheWindowAndByTimeAtItsEnd) {
    PlayerIni().DTMFPeriod = 10;
    PlayerIni().DTMFPeriodAfter = 5;
    const QString a = Add([&](TSchedule& e) {
                          e.Time = At(15, 0);
                          e.FileName = "next";
                          e.DTMFOn = true;
                          e.DTMFString = QStringLiteral(" 12A , 77");
                      }).Id;
    const QString b = Add([&](TSchedule& e) {
                          e.Time = At(15, 2);
                          e.FileName = "prev";
                          e.DTMFOn = true;
                          e.DTMFString = QStringLiteral("77");
                      }).Id;
    EXPECT_TRUE(E->UpdateDTMFChecker());
    ASSERT_EQ(Dtmf.Calls, std::vector<QString>({"start 0 "}));
    StartAt(Monday(), QTime(14, 45));
    H.Advance(8 * 60 * 1000);
    // At 14:53 both windows hold the moment: the event whose run is further
    // away starts (at most one per pass).
    Dtmf.Current = QStringLiteral("x77x");
    ASSERT_TRUE(H.AdvanceUntil([&] { return !Starts.empty(); }, 1000));
    Dtmf.Current.clear();
    ASSERT_EQ(Starts.size(), 1u);
    EXPECT_EQ(Starts[0].first, b);
    EXPECT_EQ(CountLog(QStringLiteral("Starting event by DTMF [77]")), 1);
    // No code for a: it starts by time at the end of its window, 15:05.
    H.Advance(20 * 60 * 1000);
    ASSERT_EQ(StartsOf(a).size(), 1u);
    EXPECT_EQ(StartsOf(a)[0].time().toString("hh:mm:ss"), "15:05:00");
    EXPECT_EQ(StartsOf(b).size(), 1u) << "the cool-down covers b's own time";
}

TEST_F(PassTest, SkipNextRunAfterRunNow) {
    const QString id = Add([&](TSchedule& e) {
                           e.Time = At(12, 0);
                           e.FileName = "next";
                       }).Id;
    Host.SkipNext = true;
    StartAt(Monday(), QTime(11, 0));
    E->RunNowEvent(0);
    EXPECT_EQ(Cmds.Calls.size(), 1u);
    H.Advance(3600 * 1000 + 10 * 1000);
    EXPECT_EQ(Cmds.Calls.size(), 1u);
    EXPECT_EQ(
        CountLog(QStringLiteral("Event was skipped because the \"skip next run\" option is enabled: next")),
        1);
    EXPECT_TRUE(StartsOf(id).empty());
}

TEST_F(PassTest, ARestartInsideTheWindowDoesNotStartTheRunAgain) {
    Add([&](TSchedule& e) {
        e.Time = At(12, 0);
        e.FileName = "next";
        e.Id = QStringLiteral("RESTARTRESTARTRESTAR");
    });
    const QString file = Dir.filePath("restart.sdl");
    ASSERT_TRUE(E->SaveSchedule(file));
    StartAt(Monday(), QTime(11, 59, 59));
    H.Advance(2000);
    ASSERT_EQ(Cmds.Calls.size(), 1u);
    E.reset(); // the program ends (a crash, or the guard restarts it)
    E = std::make_unique<TSchedulerEngine>(Host, *PL, Player, Cmds);
    E->SetStartMemoryFile(Dir.filePath(QStringLiteral("resumeevents.ini")));
    ASSERT_TRUE(E->LoadSchedule(file, false));
    E->ApplyScheduleSwitch();
    H.Advance(5000);
    EXPECT_EQ(Cmds.Calls.size(), 1u);
    EXPECT_EQ(CountLog(QStringLiteral(
                  "Event was not started again: it has already started for 2026-03-02 12:00:00")),
              1);
    // The next day's run starts.
    H.Clock().SetWallMs(LocalMs(Monday().addDays(1), QTime(11, 59, 59)));
    H.Advance(3000);
    EXPECT_EQ(Cmds.Calls.size(), 2u);
}

TEST_F(PassTest, FillersArePreparedAndInsertedBeforeTheEvent) {
    TSchedule& e = Add([&](TSchedule& ev) {
        ev.Time = At(12, 0);
        ev.FileName = QStringLiteral("/m/news.mp3");
        ev.UseFillers = true;
        ev.FillerMaxAmount = 60;
    });
    Player.Playing = true;
    Player.Remaining = 30000;
    Player.HandOver = 1000;
    // At most 2 x 60 s ahead: prepared once (again only after 20 minutes).
    StartAt(Monday(), QTime(11, 57, 50));
    H.Advance(5000);
    EXPECT_TRUE(Sweepers.Preloads.empty());
    H.Advance(10000);
    ASSERT_EQ(Sweepers.Preloads.size(), 1u);
    e.FillerData.D.push_back(TPlaylistEntry{});
    // At most 60 s ahead, with prepared fillers: the gap to the event less
    // what is left of the playing item, plus its hand-over.
    H.Advance(60000);
    ASSERT_FALSE(Sweepers.Fills.empty());
    EXPECT_NEAR(Sweepers.Fills[0].second, 60000 - 30000 + 1000, 300);
    EXPECT_EQ(Sweepers.Preloads.size(), 1u);
    // A next track that fits the gap: nothing is filled.
    Sweepers.Fills.clear();
    Player.NextLen = 1000;
    H.Advance(5000);
    EXPECT_TRUE(Sweepers.Fills.empty());
}

} // namespace
} // namespace schedtest
