#pragma once
// When an event is due: the day rules (dates, weekdays, week of the month),
// the time rules (time of day, repeat series, hours mode) and the time to the
// next run, all in station time (the local clock shifted by the station's
// time-zone setting), as day counts whose fraction is the time of day.
//
// A run is due in the passes whose reference moment (station time less 1 s)
// lies less than 0.864 s before it and less than 4 s after it; a repeat run
// is moved 0.432 s later before that test. Daylight saving: a run whose
// local time does not exist (the clock jumps over it) is taken as falling on
// the first moment after the jump, so all runs of a skipped hour become one;
// a repeated hour is left to the caller, which starts each occurrence (the
// run's station date and time) once.
//
// Pure computations; TStationClock reads the process clock. Main thread
// (nothing here is locked).

#include "foundation/ov_schedule.h"
#include "toolkit/kx_datetime.h"

#include <QtCore/QString>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kx {

// Times in days (the unit of date-times), with their size in seconds.
constexpr double kReferenceLag = 1.0 / 86400;          // 1 s
constexpr double kForwardTolerance = 1e-5;             // 0.864 s
constexpr double kBackwardTolerance = 4.6296296296e-5; // 4 s
constexpr double kRepeatOffset = 0.5e-5;               // 0.432 s
constexpr double kNoNextRun = 2147483647.0;
constexpr double kReArmDelay = 5.0 / 86400;        // 5 s
constexpr double kDtmfCooldownExtra = 5.0 / 86400; // 5 s
constexpr double kMinute = 1.0 / 1440;
constexpr double kFillerPreloadSpacing = 0.0138888889; // 20 min
constexpr double kFillerFillSpacing = 1.0 / 86400;     // 1 s

// A change of the local clock's offset, in station time: [FromMs, ToMs) of
// station wall time (ms since 1970 as a wall clock reads them) is skipped
// (Gap) or shown twice (not Gap); AtUtcMs is the moment of the change.
struct TWallShift {
    int64_t FromMs = 0;
    int64_t ToMs = 0;
    bool Gap = false;
    int64_t AtUtcMs = 0;
};

// Station wall ms (as a wall clock reads them, counted from 1970) and the
// day count of the same reading.
inline double WallMsToDays(int64_t wallMs) {
    return double(wallMs) / kMsPerDay + kUnixDateDelta;
}
inline int64_t DaysToWallMs(double days) {
    return int64_t(std::llround((days - kUnixDateDelta) * kMsPerDay));
}

// The station clock: the process clock's UTC time, the local offset the C
// library gives for it (daylight saving included) and the station offset.
class TStationClock {
public:
    struct TReading {
        int64_t UtcMs = 0;
        int64_t WallMs = 0; // UtcMs + local offset + station offset
        double Wall = 0;    // the same as a day count
    };
    static TReading Now(int64_t stationOffsetSec);
    // Local offset from UTC in seconds at that moment.
    static int LocalOffsetSec(int64_t utcSec);
    // The shifts whose change lies within two days before and three days after
    // the moment (cached; recomputed every few hours or when the station
    // offset changes).
    const std::vector<TWallShift>& ShiftsNear(int64_t utcMs, int64_t stationOffsetSec);

private:
    int64_t FFromMs = 1, FToMs = 0; // moments the cached list serves
    int64_t FStationOffset = 0;
    std::vector<TWallShift> FShifts;
};

// What a day is for the day rules.
struct TDayInfo {
    int64_t Day = 0; // day count
    int Weekday = 0; // 0 Sunday .. 6 Saturday
    int Year = 0, Month = 0, DayOfMonth = 0;
    bool LastOfItsWeekday = false; // the same weekday 7 days later is in the next month
    static TDayInfo Of(int64_t day);
};

// The reference moment of a pass and what every event's check shares.
struct TDueContext {
    double C = 0; // reference moment: station time - 1 s (less the DTMF lag)
    double E = 0; // its time of day
    TDayInfo Today, Tomorrow, Yesterday;
    std::vector<int64_t> GapFrom, GapTo; // skipped station wall ms near C
    double MaxGapDays = 0;
    static TDueContext Make(double c, const std::vector<TWallShift>& shifts);
};

struct TDueResult {
    bool Due = false;
    double IntTimeToStart = kNoNextRun; // days to the next run
    // The due run's station date and time in whole seconds (a folded run:
    // the first second after the skipped hour).
    int64_t OccurrenceSec = 0;
};

// Parsed hours-mode runs of the events (times of day in loop order), kept
// while the event's Hours, Minutes and Seconds texts stay the same.
class THoursRunCache {
public:
    // Null when the texts do not parse (the event never runs).
    const std::vector<double>* Runs(const TSchedule& event);
    void Forget(const TSchedule* event) { FEntries.erase(event); }
    void Clear() { FEntries.clear(); }

private:
    struct TEntry {
        QString Hours, Minutes, Seconds;
        bool Valid = false;
        std::vector<double> Runs;
    };
    std::unordered_map<const TSchedule*, TEntry> FEntries;
};

// The due check of one event. A repeat period of 0 or less is set to 1 in
// the event. The caller stores IntTimeToStart.
TDueResult EvaluateDue(TSchedule& event, const TDueContext& context, THoursRunCache& hours);

// Whether the day passes the event's date, weekday and week-of-month rules;
// year is the current year (that of the reference moment).
bool DayPassesRules(const TSchedule& event, const TDayInfo& day, int year);

// The event's start date-time moved into year when EveryYear (unchanged when
// that date does not exist in year).
TDateTime EffectiveEventTime(const TSchedule& event, int year);
// The same for DelTaskTime and DelTaskEveryYear.
TDateTime EffectiveDelTaskTime(const TSchedule& event, int year);

// The time of day of a date-time as a fraction of a day.
double TimeOfDayFraction(TDateTime value);

} // namespace kx
