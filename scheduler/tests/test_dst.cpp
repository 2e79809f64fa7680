// Daylight-saving changes of the local clock. Each case runs in a child
// process of this test program with its own TZ (the C library reads the zone
// once), on the virtual clock through the change: a daily event and a
// 10-minute series inside the skipped or repeated hour start once per
// wall-clock occurrence (all skipped runs as one start in the first second
// after the jump), and a 60 s maximum wait lasts 60 s of real time.
#include "scheduler/tests/scheduler_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimeZone>

namespace schedtest {
namespace {

struct TCase {
    const char* Name;
    const char* Zone;
    const char* Station; // the station's time-zone setting
};
const TCase kCases[] = {
    {"BerlinSpring", "Europe/Berlin", "0"},
    {"BerlinAutumn", "Europe/Berlin", "0"},
    {"LordHoweSpring", "Australia/Lord_Howe", "0"},
    {"LordHoweAutumn", "Australia/Lord_Howe", "0"},
    {"BerlinSpringStationOffset", "Europe/Berlin", "+05:45"},
};

TEST(DaylightSaving, EachCaseInItsOwnZone) {
    for (const TCase& c : kCases) {
        kx::test::TChildTest child(QStringLiteral("DstChild.DISABLED_%1").arg(QString::fromLatin1(c.Name)),
                                   {QStringLiteral("TZ=%1").arg(QString::fromLatin1(c.Zone)),
                                    QStringLiteral("KX_DST_STATION=%1").arg(QString::fromLatin1(c.Station))},
                                   true);
        ASSERT_TRUE(child.Started()) << c.Name;
        ASSERT_TRUE(child.Finish(300000)) << c.Name << "\n" << child.Output().toStdString();
        const QByteArray& out = child.Output();
        EXPECT_EQ(child.ExitCode(), 0) << c.Name << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << c.Name << "\n" << out.toStdString();
    }
}

// ---------------------------------------------------------------- the child side

class DstChild : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        Station = QString::fromUtf8(qgetenv("KX_DST_STATION"));
        if (Station.isEmpty()) Station = QStringLiteral("0");
        ApplyTimeZone(Station);
        E->OnEventStart = [this](const TSchedule& e, int64_t) { Starts.push_back({e.Id, Clock().WallMs()}); };
        Player.Playing = true;
    }
    void TearDown() override {
        ApplyTimeZone(QStringLiteral("0"));
        SchedulerTest::TearDown();
    }
    // The zone of the case; the process's local time must follow it.
    QTimeZone Zone() {
        const QTimeZone z(qgetenv("TZ"));
        EXPECT_TRUE(z.isValid());
        const int64_t probe = QDateTime(QDate(2026, 1, 15), QTime(12, 0), z).toMSecsSinceEpoch() / 1000;
        EXPECT_EQ(TStationClock::LocalOffsetSec(probe), z.offsetFromUtc(QDateTime::fromSecsSinceEpoch(probe)))
            << "the C library does not follow TZ";
        return z;
    }
    int64_t Utc(const QTimeZone& z, const QDate& d, const QTime& t) {
        return QDateTime(d, t, z).toMSecsSinceEpoch();
    }
    // Runs the pass from a local time for a span of real time.
    void Run(const QTimeZone& z, const QDate& d, const QTime& from, int64_t realMs) {
        H.Clock().SetWallMs(Utc(z, d, from));
        E->ApplyScheduleSwitch();
        H.SetStepMs(250);
        H.Advance(realMs);
    }
    std::vector<int64_t> StartsOf(const QString& id) const {
        std::vector<int64_t> out;
        for (const auto& [i, ms] : Starts)
            if (i == id) out.push_back(ms);
        return out;
    }
    QString Daily(const QTime& t) {
        return Add([&](TSchedule& e) {
                   e.Time = EncodeTime(t);
                   e.FileName = "next";
               })
            .Id;
    }
    QString Series() {
        return Add([](TSchedule& e) {
                   e.Time = 0;
                   e.bRepeat = true;
                   e.nRepeatPer = 10;
                   e.FileName = "next";
               })
            .Id;
    }
    // Starts of a series as station wall texts "hh:mm:ss.zzz".
    QStringList Wall(const std::vector<int64_t>& starts) const {
        QStringList out;
        for (int64_t ms : starts) {
            const int64_t wall =
                ms + (TStationClock::LocalOffsetSec(ms / 1000) + TimeZoneOffsetSeconds()) * 1000;
            out << QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC).toString("hh:mm:ss.zzz");
        }
        return out;
    }
    // The maximum wait of rows started at a moment (UTC ms): present 59 s of
    // real time later, gone after 61 s.
    void CheckWait(int64_t startUtcMs) {
        List->_ClearList();
        AddRows({{"/m/playing.mp3", 55}});
        List->SetiMarked(0);
        H.Clock().SetWallMs(startUtcMs);
        Add([](TSchedule& e) {
            e.FileName = QStringLiteral("/m/wait.mp3");
            e.EnabledEvent = false;
            e.MaxTimeWaitOn = true;
            e.MaxTimeWaitSec = 60;
        });
        ASSERT_EQ(E->ScheduleStart(E->EventCount() - 1, false), 1);
        ASSERT_EQ(List->Count(), 2);
        H.SetStepMs(100);
        H.Advance(59 * 1000);
        EXPECT_EQ(List->Count(), 2) << "still waiting after 59 s";
        H.Advance(2 * 1000);
        EXPECT_EQ(List->Count(), 1) << "deleted after 60 s of real time";
    }

    QString Station;
    std::vector<std::pair<QString, int64_t>> Starts;
};

QStringList Expect(std::initializer_list<const char*> prefixes) {
    QStringList out;
    for (const char* p : prefixes)
        out << QString::fromLatin1(p);
    return out;
}

// Each start lies in the window of its run: the wall time (to the second)
// equals the expected run, within 0.136 / 0.568 s .. 5.432 s.
void ExpectRuns(const QStringList& wall, const QStringList& runs, bool series) {
    ASSERT_EQ(wall.size(), runs.size()) << wall.join(' ') << " / " << runs.join(' ');
    for (int i = 0; i < wall.size(); ++i) {
        const QTime got = QTime::fromString(wall[i], "hh:mm:ss.zzz");
        const QTime run = QTime::fromString(runs[i], "hh:mm:ss");
        const int ms = run.msecsTo(got);
        EXPECT_GT(ms, series ? 567 : 135) << wall[i] << " for " << runs[i];
        EXPECT_LT(ms, 1000) << wall[i] << " for " << runs[i] << ": the first pass in the window";
    }
}

TEST_F(DstChild, DISABLED_BerlinSpring) {
    const QTimeZone z = Zone();
    const QDate day(2026, 3, 29);
    const QString daily = Daily(QTime(2, 30));
    const QString series = Series();
    Run(z, day, QTime(1, 0), 2 * 3600 * 1000LL - 60000); // 01:00 CET .. 03:59 CEST
    ExpectRuns(Wall(StartsOf(daily)), Expect({"03:00:00"}), false);
    ExpectRuns(Wall(StartsOf(series)),
               Expect({"01:00:00", "01:10:00", "01:20:00", "01:30:00", "01:40:00", "01:50:00", "03:00:00",
                       "03:10:00", "03:20:00", "03:30:00", "03:40:00", "03:50:00"}),
               true);
    CheckWait(Utc(z, day.addDays(7), QTime(1, 59, 30))); // a week later: no change
    CheckWait(Utc(z, day, QTime(1, 59, 30)));            // across the jump
}

TEST_F(DstChild, DISABLED_BerlinAutumn) {
    const QTimeZone z = Zone();
    const QDate day(2026, 10, 25);
    const QString daily = Daily(QTime(2, 30));
    const QString series = Series();
    Run(z, day, QTime(1, 0), 4 * 3600 * 1000LL - 60000); // 01:00 CEST .. 03:59 CET
    const auto d = StartsOf(daily);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(d[0], Qt::UTC).toString("hh:mm:ss"), "00:30:00")
        << "the first 02:30";
    ExpectRuns(Wall(StartsOf(series)),
               Expect({"01:00:00", "01:10:00", "01:20:00", "01:30:00", "01:40:00", "01:50:00", "02:00:00",
                       "02:10:00", "02:20:00", "02:30:00", "02:40:00", "02:50:00", "03:00:00", "03:10:00",
                       "03:20:00", "03:30:00", "03:40:00", "03:50:00"}),
               true);
    // 02:59:30 CEST; expires in the repeated hour.
    CheckWait(QDateTime(day, QTime(0, 59, 30), Qt::UTC).toMSecsSinceEpoch());
}

TEST_F(DstChild, DISABLED_LordHoweSpring) {
    const QTimeZone z = Zone();
    const QDate day(2026, 10, 4);
    const QString daily = Daily(QTime(2, 15));
    const QString series = Series();
    Run(z, day, QTime(1, 0), 2 * 3600 * 1000LL + 30 * 60000 - 60000); // 01:00 .. 03:59
    ExpectRuns(Wall(StartsOf(daily)), Expect({"02:30:00"}), false);
    ExpectRuns(Wall(StartsOf(series)),
               Expect({"01:00:00", "01:10:00", "01:20:00", "01:30:00", "01:40:00", "01:50:00", "02:30:00",
                       "02:40:00", "02:50:00", "03:00:00", "03:10:00", "03:20:00", "03:30:00", "03:40:00",
                       "03:50:00"}),
               true);
    CheckWait(QDateTime(day.addDays(-1), QTime(15, 29, 30), Qt::UTC).toMSecsSinceEpoch());
}

TEST_F(DstChild, DISABLED_LordHoweAutumn) {
    const QTimeZone z = Zone();
    const QDate day(2026, 4, 5);
    const QString daily = Daily(QTime(1, 45));
    const QString series = Series();
    Run(z, day, QTime(1, 0), 2 * 3600 * 1000LL + 30 * 60000 - 60000); // 01:00 .. 02:59 (half an hour twice)
    ASSERT_EQ(StartsOf(daily).size(), 1u);
    ExpectRuns(Wall(StartsOf(series)),
               Expect({"01:00:00", "01:10:00", "01:20:00", "01:30:00", "01:40:00", "01:50:00", "02:00:00",
                       "02:10:00", "02:20:00", "02:30:00", "02:40:00", "02:50:00"}),
               true);
    CheckWait(QDateTime(day.addDays(-1), QTime(14, 59, 30), Qt::UTC).toMSecsSinceEpoch());
}

TEST_F(DstChild, DISABLED_BerlinSpringStationOffset) {
    const QTimeZone z = Zone();
    ASSERT_EQ(TimeZoneOffsetSeconds(), 5 * 3600 + 45 * 60);
    const QDate day(2026, 3, 29);
    // The local jump 02:00 -> 03:00 is 07:45 -> 08:45 on the station clock.
    const QString daily = Daily(QTime(8, 15));
    const QString series = Series();
    Run(z, day, QTime(1, 0), 2 * 3600 * 1000LL); // station 06:45 .. 09:45
    ExpectRuns(Wall(StartsOf(daily)), Expect({"08:45:00"}), false);
    ExpectRuns(Wall(StartsOf(series)),
               Expect({"06:50:00", "07:00:00", "07:10:00", "07:20:00", "07:30:00", "07:40:00", "08:45:00",
                       "08:50:00", "09:00:00", "09:10:00", "09:20:00", "09:30:00", "09:40:00"}),
               true);
}

} // namespace
} // namespace schedtest
