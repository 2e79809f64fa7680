#include "scheduler/ov_scheduler_due.h"

#include "foundation/ov_utils.h"
#include "toolkit/kx_clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace kx {

// ---------------------------------------------------------------- station clock

int TStationClock::LocalOffsetSec(int64_t utcSec) {
    const time_t t = time_t(utcSec);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return 0;
    return int(tm.tm_gmtoff);
}

TStationClock::TReading TStationClock::Now(int64_t stationOffsetSec) {
    TReading r;
    r.UtcMs = Clock().WallMs();
    const int64_t utcSec = r.UtcMs >= 0 ? r.UtcMs / 1000 : -((-r.UtcMs + 999) / 1000);
    r.WallMs = r.UtcMs + (int64_t(LocalOffsetSec(utcSec)) + stationOffsetSec) * 1000;
    r.Wall = WallMsToDays(r.WallMs);
    return r;
}

const std::vector<TWallShift>& TStationClock::ShiftsNear(int64_t utcMs, int64_t stationOffsetSec) {
    constexpr int64_t kHourMs = 3600000, kDayMs = 24 * kHourMs;
    if (utcMs >= FFromMs && utcMs < FToMs && stationOffsetSec == FStationOffset) return FShifts;
    FShifts.clear();
    FStationOffset = stationOffsetSec;
    FFromMs = utcMs;
    FToMs = utcMs + 6 * kHourMs;
    // The offset sampled every hour from two days before to three days after;
    // each change is then found to the second.
    const int64_t first = utcMs / 1000 - 2 * kDayMs / 1000;
    const int64_t last = utcMs / 1000 + 3 * kDayMs / 1000 + 6 * kHourMs / 1000;
    int prev = LocalOffsetSec(first);
    for (int64_t t = first + 3600; t <= last; t += 3600) {
        const int cur = LocalOffsetSec(t);
        if (cur == prev) continue;
        int64_t lo = t - 3600, hi = t; // offset(lo) = prev, offset(hi) = cur
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (LocalOffsetSec(mid) == prev ? lo : hi) = mid;
        }
        TWallShift s;
        s.AtUtcMs = hi * 1000;
        const int64_t before = (hi + prev + stationOffsetSec) * 1000,
                      after = (hi + cur + stationOffsetSec) * 1000;
        s.Gap = cur > prev;
        s.FromMs = std::min(before, after);
        s.ToMs = std::max(before, after);
        FShifts.push_back(s);
        prev = cur;
    }
    return FShifts;
}

// ---------------------------------------------------------------- days

TDayInfo TDayInfo::Of(int64_t day) {
    // Passes ask for the same three days all day long.
    thread_local TDayInfo cache[4];
    thread_local int next = 0;
    for (const TDayInfo& c : cache)
        if (c.Year != 0 && c.Day == day) return c;
    TDayInfo d;
    d.Day = day;
    const QDate date = DateOf(double(day));
    d.Weekday = TSchedule::WeekdayOf(double(day));
    d.Year = date.year();
    d.Month = date.month();
    d.DayOfMonth = date.day();
    d.LastOfItsWeekday = d.DayOfMonth + 7 > date.daysInMonth();
    cache[next] = d;
    next = (next + 1) % 4;
    return d;
}

TDueContext TDueContext::Make(double c, const std::vector<TWallShift>& shifts) {
    TDueContext x;
    x.C = c;
    const int64_t day = int64_t(std::floor(c));
    x.E = c - double(day);
    x.Today = TDayInfo::Of(day);
    x.Tomorrow = TDayInfo::Of(day + 1);
    x.Yesterday = TDayInfo::Of(day - 1);
    const int64_t cMs = DaysToWallMs(c);
    for (const TWallShift& s : shifts) {
        // Runs up to two days ahead (the next run) and a little before c.
        if (!s.Gap || s.ToMs < cMs - 3600000 || s.FromMs > cMs + 3 * 86400000LL) continue;
        x.GapFrom.push_back(s.FromMs);
        x.GapTo.push_back(s.ToMs);
        x.MaxGapDays = std::max(x.MaxGapDays, double(s.ToMs - s.FromMs) / kMsPerDay);
    }
    return x;
}

double TimeOfDayFraction(TDateTime value) {
    const double whole = std::trunc(value);
    double f = std::fabs(value - whole);
    if (f >= 1) f = 0;
    return f;
}

namespace {

TDateTime MoveIntoYear(TDateTime value, int year) {
    const QDate d = DateOf(value);
    const QDate moved(year, d.month(), d.day());
    if (!moved.isValid()) return value;
    return EncodeDate(moved) + TimeOfDayFraction(value);
}

bool MaskOn(char c) {
    return c != '0';
}

} // namespace

TDateTime EffectiveEventTime(const TSchedule& e, int year) {
    return e.EveryYear ? MoveIntoYear(e.Time, year) : e.Time;
}

TDateTime EffectiveDelTaskTime(const TSchedule& e, int year) {
    return e.DelTaskEveryYear ? MoveIntoYear(e.DelTaskTime, year) : e.DelTaskTime;
}

namespace {

bool DayPasses(const TSchedule& e, const TDayInfo& d, int64_t startDay) {
    const bool weekday = e.IsDayEnabled(d.Weekday);
    bool pass = true;
    if (e.UseDate) {
        pass = e.UseDaysOfWeek ? d.Day >= startDay && weekday : d.Day == startDay;
    } else if (e.UseDaysOfWeek) {
        pass = weekday;
    }
    if (pass && e.UseWeeks) {
        const int n = (d.DayOfMonth - 1) / 7 + 1; // 1..5
        pass = MaskOn(e.Weeks[size_t(n - 1)]) || (MaskOn(e.Weeks[4]) && d.LastOfItsWeekday);
    }
    return pass;
}

int64_t StartDay(const TSchedule& e, int year) {
    return e.UseDate ? int64_t(std::floor(EffectiveEventTime(e, year))) : 0;
}

} // namespace

bool DayPassesRules(const TSchedule& e, const TDayInfo& d, int year) {
    return DayPasses(e, d, StartDay(e, year));
}

// ---------------------------------------------------------------- hours mode

const std::vector<double>* THoursRunCache::Runs(const TSchedule& e) {
    TEntry& entry = FEntries[&e];
    // A new entry holds empty texts, which never parse: no need to compute it.
    if (entry.Hours != e.Hours || entry.Minutes != e.Minutes || entry.Seconds != e.Seconds) {
        entry.Hours = e.Hours;
        entry.Minutes = e.Minutes;
        entry.Seconds = e.Seconds;
        entry.Runs.clear();
        std::vector<int> minutes;
        entry.Valid = e.Hours.size() == 24 && ParseMinuteList(e.Minutes, minutes);
        if (entry.Valid) {
            bool ok = false;
            const int seconds = e.Seconds.toInt(&ok);
            const double secs = ok ? seconds : 0;
            for (int r : minutes)
                for (int h = 0; h < 24; ++h)
                    if (e.Hours[h] == u'1') entry.Runs.push_back((h * 60 + r + secs / 60.0) / 1440.0);
        }
    }
    return entry.Valid ? &entry.Runs : nullptr;
}

// ---------------------------------------------------------------- due check

namespace {

bool InWindow(double u) {
    return u < kForwardTolerance && -u < kBackwardTolerance;
}

// The search over an event's runs: u is a run's offset from the reference
// moment, bias the offset added to repeat runs.
struct TRunScan {
    const TDueContext& X;
    double Bias = 0;
    double L = std::numeric_limits<double>::infinity(); // smallest positive u
    double H = std::numeric_limits<double>::infinity(); // smallest positive u + 1
    bool Found = false;
    double HitU = 0;

    // A run inside a skipped hour counts as falling on its end.
    double Fold(double u) const {
        if (X.GapFrom.empty()) return u;
        const int64_t w = DaysToWallMs(X.C + u - Bias);
        for (size_t i = 0; i < X.GapFrom.size(); ++i)
            if (w >= X.GapFrom[i] && w < X.GapTo[i]) return WallMsToDays(X.GapTo[i]) - X.C + Bias;
        return u;
    }
    // One run; true when it ends the search.
    bool Take(double u) {
        const double tomorrow = Fold(u + 1);
        u = Fold(u);
        if (u > 0 && u < L) L = u;
        if (tomorrow > 0 && tomorrow < H) H = tomorrow;
        if (InWindow(u)) {
            Found = true;
            HitU = u;
            return true;
        }
        return false;
    }
};

// The runs of a repeat series: today's, and yesterday's that reach into
// today. Raw offsets grow with the run number, so only the few runs near the
// window need a look.
void ScanSeriesRuns(TRunScan& s, bool yesterday, bool& todayCounts, int64_t runs, double p, double b) {
    // True when the search ends (a run in the window, or two days ahead).
    auto take = [&](int64_t m, double& raw) -> bool {
        raw = b + double(m) * p;
        if (raw >= 2) return true;
        double u = raw;
        if (u > 1 && yesterday) { // a run of yesterday's series
            u -= 1;
            todayCounts = true;
        }
        return s.Take(u);
    };
    double raw = 0;
    if (take(0, raw)) return;
    // Runs earlier than the window (and than any skipped hour that could fold
    // them into it) change nothing: start at the first that may.
    const double threshold = -kBackwardTolerance - s.X.MaxGapDays;
    int64_t m = 1;
    if (b + p <= threshold) {
        const double est = std::floor((threshold - b) / p);
        m = est >= double(runs) ? runs : std::max<int64_t>(1, int64_t(est));
        while (m > 1 && b + double(m - 1) * p > threshold)
            --m;
        while (m < runs && b + double(m) * p <= threshold)
            ++m;
    }
    bool positiveToday = false;
    for (; m < runs; ++m) {
        if (take(m, raw)) return;
        if (raw > 1) return; // later runs of the series lie further ahead
        if (!positiveToday && s.L < std::numeric_limits<double>::infinity()) {
            positiveToday = true;
            // Today's later runs are further ahead still: only the first run
            // of the part that belongs to tomorrow can matter now.
            const double est = std::floor((1 - b) / p);
            int64_t next = est >= double(runs) ? runs : int64_t(est);
            while (next > m + 1 && b + double(next - 1) * p > 1)
                --next;
            while (next < runs && b + double(next) * p <= 1)
                ++next;
            if (next > m + 1) m = next - 1;
        }
    }
}

void ScanSeries(TSchedule& e, TRunScan& s, bool yesterday, bool& todayCounts) {
    if (e.nRepeatPer <= 0) e.nRepeatPer = 1;
    const int64_t runs = e.RepeatLimit ? int64_t(e.nRepeat) : int64_t(1440 / e.nRepeatPer);
    if (runs <= 0) return;
    const double p = e.nRepeatPer * kMinute;
    const double tod = TimeOfDayFraction(e.Time);
    ScanSeriesRuns(s, yesterday, todayCounts, runs, p, tod + kRepeatOffset - s.X.E);
    if (s.Found || !yesterday) return;
    // Right after a skipped hour the reference moment has passed the runs of
    // yesterday's series that fell into it: they still count, on the hour's end.
    const double yesterdayStart = std::floor(s.X.C) - 1;
    for (size_t g = 0; g < s.X.GapFrom.size() && !s.Found; ++g) {
        const double from = WallMsToDays(s.X.GapFrom[g]), to = WallMsToDays(s.X.GapTo[g]);
        if (to < s.X.C - kBackwardTolerance || to > s.X.C + kForwardTolerance) continue; // not just passed
        const double first = std::ceil((from - yesterdayStart - tod) / p - 1e-9);
        const int64_t m = first < 0 ? 0 : int64_t(first);
        if (first >= double(runs) || yesterdayStart + tod + double(m) * p >= to) continue;
        todayCounts = true;
        s.Take(to - s.X.C + kRepeatOffset);
    }
}

} // namespace

TDueResult EvaluateDue(TSchedule& e, const TDueContext& x, THoursRunCache& hours) {
    TDueResult r;
    if (!e.EnabledEvent) return r;
    const int64_t startDay = StartDay(e, x.Today.Year);
    const bool today = DayPasses(e, x.Today, startDay);
    const bool tomorrow = DayPasses(e, x.Tomorrow, startDay);
    bool todayCounts = today;
    TRunScan s{x};
    if (e.bRepeat && e.TimeType != 1) {
        s.Bias = kRepeatOffset;
        const bool yesterday = DayPasses(e, x.Yesterday, startDay);
        ScanSeries(e, s, yesterday, todayCounts);
    } else if (e.TimeType != 0) {
        const std::vector<double>* runs = hours.Runs(e);
        if (!runs) return r;
        for (double t : *runs)
            if (s.Take(t - x.E)) break;
    } else {
        const double u = s.Fold(TimeOfDayFraction(e.Time) - x.E);
        s.L = u; // the single run: even when not ahead
        s.H = s.Fold(TimeOfDayFraction(e.Time) - x.E + 1);
        if (InWindow(u)) {
            s.Found = true;
            s.HitU = u;
        }
    }
    const bool seen = s.L < std::numeric_limits<double>::infinity();
    if (todayCounts && seen && s.L > 0)
        r.IntTimeToStart = s.L;
    else if (tomorrow && s.H < std::numeric_limits<double>::infinity())
        r.IntTimeToStart = s.H;
    r.Due = s.Found && todayCounts;
    if (r.Due) r.OccurrenceSec = int64_t(std::llround((x.C + s.HitU - s.Bias - kUnixDateDelta) * 86400.0));
    return r;
}

} // namespace kx
