// The stored date type: days since 1899-12-30 with the time as fraction.
#include "toolkit/kx_clock.h"
#include "toolkit/kx_datetime.h"

#include <gtest/gtest.h>

using namespace kx;

// Each row is converted in both directions. The fraction counts forward from midnight even for
// negative values: -1.25 is one day before the start plus a quarter day, so 1899-12-29 06:00.
TEST(DateTime, KnownValuesBothWays) {
    struct TCase {
        double value;
        QDateTime dt;
    };
    const TCase cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {2.75, QDateTime(QDate(1900, 1, 1), QTime(18, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {25569.0, QDateTime(QDate(1970, 1, 1), QTime(0, 0))},
        {43490.5, QDateTime(QDate(2019, 1, 25), QTime(12, 0))},
        {43490 + (14 * 3600 + 3 * 60 + 7) / 86400.0, QDateTime(QDate(2019, 1, 25), QTime(14, 3, 7))},
        {0.125, QDateTime(QDate(1899, 12, 30), QTime(3, 0))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QDateTimeFromDateTime(c.value), QDateTime(c.dt.date(), c.dt.time(), Qt::LocalTime))
            << c.value;
        // Times such as 14:03:07 have no exact binary fraction, so the comparison allows the few
        // last-place units of EXPECT_DOUBLE_EQ.
        EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(c.dt), c.value) << c.value;
    }
    // -0.5 is another spelling of 0.5 (the day 0 has no sign).
    EXPECT_EQ(QDateTimeFromDateTime(-0.5), QDateTime(QDate(1899, 12, 30), QTime(12, 0)));
    // Rounding to the millisecond never yields 24:00.
    EXPECT_EQ(QDateTimeFromDateTime(1.9999999999), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(QDateTimeFromDateTime(std::nan("")).isValid());
}

TEST(DateTime, StationTimeAndTheProcessClock) {
    // The virtual clock stands at 10:00 local time and replaces the process clock until the end of
    // the test, so the calls below see the same moment.
    TVirtualClock clock(1000, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch());
    TScopedClock use(clock);
    const double now = NowDateTime();
    EXPECT_EQ(QDateTimeFromDateTime(now), QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    // The offset is in seconds, so 3600 turns 10:00 into 11:00.
    EXPECT_EQ(QDateTimeFromDateTime(StationNow(3600)), QDateTime(QDate(2026, 3, 1), QTime(11, 0)));
    // The same offset goes in both times: -7200 gives a station time of 08:00, and
    // MomentOfStationDateTime takes it out again to reach the original instant.
    const QDateTime moment = MomentOfStationDateTime(StationNow(-7200), -7200);
    EXPECT_EQ(moment.toMSecsSinceEpoch(), clock.WallMs());
}
