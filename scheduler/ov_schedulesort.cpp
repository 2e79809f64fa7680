/*
 * Orders the rows of the scheduler list by one column. SortScheduleRows finds the event behind
 * each row and compares two events by the column's tag through CompareEventsByColumn, which
 * reduces each column to a simple key. The direction follows the convention of NextSortState: -1
 * ascending, 1 descending, 0 unsorted. Nothing here changes an event.
 */
#include "scheduler/ov_schedulesort.h"

#include "toolkit/kx_listmodel.h"

#include <QtCore/QLocale>

#include <cmath>

namespace kx {

namespace {

template <class T> int Cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

double DayPart(double t) {
    return std::floor(t);
}

// The fraction is taken from the magnitude, so -1.25 gives 0.25 (06:00), the same as 1.25.
double TimeOfDay(double t) {
    const double a = std::fabs(t);
    return a - std::floor(a);
}

} // namespace

// The first day shown weighs 64 and the last 1, so earlier days decide the order. "1000000" gives
// 64, or 1 when the week starts on Monday and the first character moves to the end. Without
// UseDaysOfWeek every day counts, which gives 127.
int WeekdayMaskToInt(const TSchedule& event, bool weekStartsMonday) {
    QString mask;
    for (char c : event.Days)
        mask += (c != '0' || !event.UseDaysOfWeek) ? u'1' : u'0';
    if (weekStartsMonday) mask = mask.mid(1) + mask.at(0);
    int key = 0;
    for (int i = 0; i < 7; ++i)
        if (mask.at(i) == u'1') key += 64 >> i;
    return key;
}

// Disabled events get the largest 32-bit integer as their time, whatever run time they still hold.
double SortTimeToStart(const TSchedule& event) {
    return event.EnabledEvent ? event.IntTimeToStart : 2147483647.0;
}

int CompareTimeToStart(const TSchedule& a, const TSchedule& b) {
    return Cmp(SortTimeToStart(a), SortTimeToStart(b));
}

int CompareEventsByColumn(const TSchedule& a, const TSchedule& b, int tag, bool weekStartsMonday) {
    switch (tag) {
    case scRunIn:
    case scNextRun:
        return CompareTimeToStart(a, b);
    case scDate:
        return Cmp(DayPart(a.Time), DayPart(b.Time));
    case scTime:
        return Cmp(TimeOfDay(a.Time), TimeOfDay(b.Time));
    case scExactTime:
        return Cmp(int(a.Imm), int(b.Imm));
    case scOverlay:
        return Cmp(int(a.Above), int(b.Above));
    case scMusicLevel:
        // The level matters only for overlays; other events count as 0.
        return Cmp(a.Above ? a.MuteLev : 0, b.Above ? b.MuteLev : 0);
    case scAction:
        return Cmp(QLocale().toLower(a.FileName).localeAwareCompare(QLocale().toLower(b.FileName)), 0);
    case scName:
        return Cmp(QLocale().toLower(a.TaskName).localeAwareCompare(QLocale().toLower(b.TaskName)), 0);
    case scWeekDays:
        return Cmp(WeekdayMaskToInt(a, weekStartsMonday), WeekdayMaskToInt(b, weekStartsMonday));
    default:
        return 0;
    }
}

TSortState NextSortState(TSortState current, int clickedColumn) {
    if (clickedColumn != current.Column) return {clickedColumn, -1};
    // Repeated clicks on one column go from ascending to descending to unsorted and then to
    // ascending again.
    const int next = current.Direction == -1 ? 1 : current.Direction == 1 ? 0 : -1;
    return {clickedColumn, next};
}

void SortScheduleRows(TKxListModel& list, const std::vector<std::unique_ptr<TSchedule>>& events, int tag,
                      int direction, bool weekStartsMonday) {
    // The rows keep their present order; an earlier sort is not undone here.
    if (direction == 0) return;
    // A row keeps the index its event had when the list was built
    // (StrmID): the event is still there when that index holds it.
    const size_t n = events.size();
    auto eventOf = [&](const TVirtualItem* row) -> const TSchedule* {
        const size_t i = size_t(row->StrmID);
        // PData is only compared, not followed, so a row whose event is gone is recognised without
        // reading it. The range test comes before the access to events.
        return row->PData && i < n && events[i].get() == row->PData ? events[i].get() : nullptr;
    };
    list.CustomSort([&](const TVirtualItem* a, const TVirtualItem* b) -> int {
        const TSchedule* ea = eventOf(a);
        const TSchedule* eb = eventOf(b);
        // A total order, so the sort is always sound: rows without a live
        // event after those with one, unknown tags by row record only.
        int c = Cmp(ea == nullptr, eb == nullptr);
        if (c == 0 && ea && eb && tag >= 0 && tag < scColumnCount)
            c = CompareEventsByColumn(*ea, *eb, tag, weekStartsMonday);
        // Equal keys are ordered by row address, so two different rows never compare as equal.
        if (c == 0) c = Cmp(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
        // Direction -1 keeps the sign of c and 1 turns it round.
        return c * -direction;
    });
}

} // namespace kx
