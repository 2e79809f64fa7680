#pragma once
// The scheduler list's sort rules: the weekday key of an event, the
// comparison by time left to the next run, the comparison of two events by a
// column of the list, and the three-click cycle of a column's direction.
// Pure functions over events; main thread.

#include "foundation/ov_schedule.h"

#include <memory>
#include <vector>

namespace kx {

// Columns of the scheduler list in their form order (the column tags).
enum TScheduleColumn {
    scRunIn = 0,
    scDate,
    scTime,
    scExactTime,
    scOverlay,
    scMusicLevel,
    scAction,
    scName,
    scNextRun,
    scWeekDays,
    scColumnCount
};

// The weekday key: seven characters from Days (a day counts as on when it
// is on or the event uses no weekdays), Sunday moved to the end when the week
// starts on Monday, read from the left with weights 64 .. 1.
int WeekdayMaskToInt(const TSchedule& event, bool weekStartsMonday);

// IntTimeToStart, a disabled event counting as never (2147483647).
double SortTimeToStart(const TSchedule& event);
// -1, 0 or 1 by the time left to the next run.
int CompareTimeToStart(const TSchedule& a, const TSchedule& b);

// -1, 0 or 1 comparing two events by the key of the column tag (ascending);
// other tags compare equal.
int CompareEventsByColumn(const TSchedule& a, const TSchedule& b, int tag, bool weekStartsMonday);

// A click on a column: the sorted column turns its direction -1 → 1 → 0 → -1;
// another column becomes the sorted one with direction -1.
struct TSortState {
    int Column = -1;
    int Direction = 0;
};
TSortState NextSortState(TSortState current, int clickedColumn);

class TKxListModel;

// Sorts the scheduler list's rows by the column tag in the direction (-1
// ascending, 1 descending; 0 leaves them): rows whose event is not among
// events (events removed since the list was built) go after the others;
// equal keys keep a fixed order of the row records. Groups stay
// together when the list shows them. A row's event is found in constant
// time, by the event index it was built with (StrmID).
void SortScheduleRows(TKxListModel& list, const std::vector<std::unique_ptr<TSchedule>>& events, int tag,
                      int direction, bool weekStartsMonday);

} // namespace kx
