#pragma once
// The date type stored in settings, schedules and history files: days since
// 1899-12-30 00:00 as a double, the fraction being the time of day. Values
// are wall-clock times (local or station time) without a zone. For negative
// values the fraction still counts forward from midnight: -1.25 is
// 1899-12-29 06:00.
//
// Pure functions; any thread.

#include <cstdint>

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>

namespace kx {

using TDateTime = double;

constexpr double kMsPerDay = 86400000.0;
// Day number of 1970-01-01.
constexpr double kUnixDateDelta = 25569.0;

// Day count of a date, and the day fraction of a time (rounded to the ms).
TDateTime EncodeDate(const QDate& date);
double EncodeTime(const QTime& time);
// Date and time of day of a day count, to the nearest millisecond.
QDate DateOf(TDateTime value);
QTime TimeOf(TDateTime value);

// The wall-clock date and time of dt as it stands (its own time zone kind), and
// back. An invalid QDateTime gives 0; a value outside the range of QDate
// gives an invalid QDateTime.
TDateTime DateTimeFromQDateTime(const QDateTime& dt);
QDateTime QDateTimeFromDateTime(TDateTime value, Qt::TimeSpec timeSpec = Qt::LocalTime);

// Station time: local time plus the station's offset in seconds. The moment
// given is any QDateTime (UTC or local); the result is the station's
// wall-clock time of that moment.
TDateTime StationDateTime(const QDateTime& moment, int64_t offsetSeconds);
// The moment (a local QDateTime) at which the station clock shows value.
QDateTime MomentOfStationDateTime(TDateTime value, int64_t offsetSeconds);

// "Now" on the process clock (kx_clock.h) as local and as station time.
TDateTime NowDateTime();
TDateTime StationNow(int64_t offsetSeconds);

} // namespace kx
