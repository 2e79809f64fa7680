// Two virtual weeks (each holding a change of the clock for daylight saving)
// of a fixture of about a hundred events of every kind: the starts the
// scheduler makes, written as CSV into a folder of this run alone (two runs
// at once never share it; a week that does not match is kept under the build
// folder for a look), must match, run for
// run and within each run's window, what an independent Python model
// (week_model.py: configparser, zoneinfo) computes from the same schedule
// file. The fixture, the first days, the zone and the station offset come
// from KX_WEEK_FIXTURE, KX_WEEK_FIRST_DAYS (comma-separated), KX_WEEK_TZ and
// KX_WEEK_STATION when set. Each week runs in a child process with its TZ.
#include "scheduler/tests/scheduler_fixture.h"
#include "tests/support/kx_sourcepath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace schedtest {
namespace {

QString Env(const char* name, const QString& fallback) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

QString TestsFolder() {
    return kx::test::SourceFolder(__FILE__);
}

TEST(WeekComparison, StartsMatchThePythonModel) {
    ASSERT_TRUE(kx::test::HaveTool("python3"));
    const QString fixture = Env("KX_WEEK_FIXTURE", TestsFolder() + "/data/week.sdl");
    const QString zone = Env("KX_WEEK_TZ", "Europe/Berlin");
    const QString station = Env("KX_WEEK_STATION", "0");
    const QString keep = Env("KX_BUILD_DIR", QDir::tempPath()) + "/scheduler_week";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (const QString& first : Env("KX_WEEK_FIRST_DAYS", "2026-03-26,2026-10-22").split(u',')) {
        const QString csv = work.filePath("starts-" + first + ".csv");
        kx::test::TChildTest child("WeekChild.DISABLED_RunOneWeek",
                                   {"TZ=" + zone, "KX_WEEK_CHILD_FIXTURE=" + fixture, "KX_WEEK_CHILD_FIRST=" + first,
                                    "KX_WEEK_CHILD_STATION=" + station, "KX_WEEK_CHILD_CSV=" + csv},
                                   true);
        ASSERT_TRUE(child.Started()) << first;
        ASSERT_TRUE(child.Finish(900000)) << first << "\n" << child.Output().toStdString();
        const QByteArray& log = child.Output();
        ASSERT_EQ(child.ExitCode(), 0) << first << "\n" << log.toStdString();
        ASSERT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();

        const auto model = kx::test::RunTool(
            "python3", {TestsFolder() + "/week_model.py", fixture, first, "7", zone, station, csv});
        EXPECT_EQ(model.exitCode, 0) << first << "\n" << model.out.toStdString() << model.err.toStdString();
        if (model.exitCode != 0) {
            QDir().mkpath(keep);
            const QString kept = keep + "/starts-" + first + ".csv";
            QFile::remove(kept);
            QFile::copy(csv, kept);
            ADD_FAILURE() << "the starts are kept in " << kept.toStdString();
        }
        std::printf("week from %s: %s", qPrintable(first), model.out.left(200).constData());
    }
}

class WeekChild : public SchedulerTest {};

TEST_F(WeekChild, DISABLED_RunOneWeek) {
    const QString fixture = qEnvironmentVariable("KX_WEEK_CHILD_FIXTURE");
    const QDate first = QDate::fromString(qEnvironmentVariable("KX_WEEK_CHILD_FIRST"), Qt::ISODate);
    ASSERT_TRUE(first.isValid());
    ApplyTimeZone(qEnvironmentVariable("KX_WEEK_CHILD_STATION"));
    PlayerIni().DTMFPeriod = 5;
    PlayerIni().DTMFPeriodAfter = 5;
    // A copy: expiring events are deleted and the schedule saved.
    const QString copy = Dir.filePath("week.sdl");
    ASSERT_TRUE(QFile::copy(fixture, copy));
    ASSERT_TRUE(E->LoadSchedule(copy, false));
    QFile csv(qEnvironmentVariable("KX_WEEK_CHILD_CSV"));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("id,station time,utc ms\n");
    E->OnEventStart = [&](const TSchedule& e, int64_t) {
        const TStationClock::TReading now = TStationClock::Now(TimeZoneOffsetSeconds());
        csv.write(
            QStringLiteral("%1,%2,%3\n")
                .arg(e.Id,
                     QDateTime::fromMSecsSinceEpoch(now.WallMs, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss.zzz"))
                .arg(now.UtcMs)
                .toUtf8());
    };
    // From the first day's 00:00 on the station clock to the eighth day's.
    auto moment = [](const QDate& d) {
        // The station's midnight is a local time the station offset earlier.
        return QDateTime(d, QTime(0, 0), Qt::UTC).addSecs(-TimeZoneOffsetSeconds()).toMSecsSinceEpoch() -
               int64_t(
                   TStationClock::LocalOffsetSec(QDateTime(d, QTime(12, 0), Qt::UTC).toSecsSinceEpoch())) *
                   1000;
    };
    const int64_t start = moment(first), end = moment(first.addDays(7));
    H.Clock().SetWallMs(start);
    ASSERT_EQ(TStationClock::Now(TimeZoneOffsetSeconds()).WallMs % 86400000, 0);
    E->ApplyScheduleSwitch();
    QElapsedTimer t;
    t.start();
    H.SetStepMs(60000);
    while (Clock().WallMs() < end) {
        const int64_t left = end - Clock().WallMs();
        H.Advance(std::min<int64_t>(left, 3600000));
    }
    csv.close();
    std::printf("one week: %.1f s, %lld passes, longest %lld us\n", t.elapsed() / 1000.0,
                static_cast<long long>(E->PassCount()), static_cast<long long>(E->LongestPassUs()));
}

} // namespace
} // namespace schedtest
