#include "toolkit/kx_datetime.h"

#include "toolkit/kx_clock.h"

#include <cmath>

namespace kx {

namespace {

const QDate kEpoch(1899, 12, 30);

// Whole days and milliseconds of the day, rounded to the millisecond.
void Split(TDateTime value, int64_t& days, int64_t& ms) {
    double whole = std::trunc(value);
    int64_t m = std::llround(std::fabs(value - whole) * kMsPerDay);
    if (m >= int64_t(kMsPerDay)) { // rounding reached the next midnight
        m -= int64_t(kMsPerDay);
        whole += value < 0 ? -1 : 1;
    }
    days = int64_t(whole);
    ms = m;
}

} // namespace

TDateTime EncodeDate(const QDate& date) {
    return date.isValid() ? double(kEpoch.daysTo(date)) : 0;
}

double EncodeTime(const QTime& time) {
    return time.isValid() ? time.msecsSinceStartOfDay() / kMsPerDay : 0;
}

QDate DateOf(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    return kEpoch.addDays(days);
}

QTime TimeOf(TDateTime value) {
    int64_t days, ms;
    Split(value, days, ms);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

TDateTime DateTimeFromQDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return 0;
    const double days = EncodeDate(dt.date());
    const double frac = EncodeTime(dt.time());
    // Before the epoch the fraction counts forward from midnight too.
    return days < 0 ? days - frac : days + frac;
}

QDateTime QDateTimeFromDateTime(TDateTime value, Qt::TimeSpec timeSpec) {
    if (!std::isfinite(value)) return {};
    return QDateTime(DateOf(value), TimeOf(value), timeSpec);
}

TDateTime StationDateTime(const QDateTime& moment, int64_t offsetSeconds) {
    return DateTimeFromQDateTime(moment.toLocalTime().addSecs(offsetSeconds));
}

QDateTime MomentOfStationDateTime(TDateTime value, int64_t offsetSeconds) {
    return QDateTimeFromDateTime(value, Qt::LocalTime).addSecs(-offsetSeconds);
}

TDateTime NowDateTime() {
    return DateTimeFromQDateTime(NowLocal());
}

TDateTime StationNow(int64_t offsetSeconds) {
    return StationDateTime(NowLocal(), offsetSeconds);
}

} // namespace kx
