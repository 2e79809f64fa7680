#include "scheduler/ov_schedulesort.h"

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

double TimeOfDay(double t) {
    const double a = std::fabs(t);
    return a - std::floor(a);
}

} // namespace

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
    const int next = current.Direction == -1 ? 1 : current.Direction == 1 ? 0 : -1;
    return {clickedColumn, next};
}

} // namespace kx
