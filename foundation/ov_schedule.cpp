/*
 * Fills in the record's behaviour: a random identity at construction, cloning that leaves it
 * alone, and day and week flags. Flags are tested against '0', so other characters count as on.
 */
#include "foundation/ov_schedule.h"

#include "toolkit/kx_text.h"

#include <cmath>

namespace kx {

QString MakeRandomId(int count) {
    QString id;
    id.reserve(count);
    for (int i = 0; i < count; ++i)
        id += QChar(u'A' + RandomInt(26));
    return id;
}

TSchedule::TSchedule() : Id(MakeRandomId(20)) {}

void TSchedule::CloneTo(TSchedule& dest) const {
    if (&dest == this) return;
    static_cast<TScheduleFields&>(dest) = static_cast<const TScheduleFields&>(*this);
}

bool TSchedule::IsDayEnabled(int weekday) const {
    return weekday >= 0 && weekday < 7 && Days[size_t(weekday)] != '0';
}

int TSchedule::WeekdayOf(TDateTime date) {
    // Day 0 (1899-12-30) was a Saturday.
    const int64_t day = int64_t(std::floor(date));
    // The second modulo keeps days before 1899-12-30 in range: day 0 gives 6, Saturday, and day -7
    // gives -1, then 6 again.
    return int(((day + 6) % 7 + 7) % 7);
}

namespace {
template <size_t N> void SetFlags(std::array<char, N>& flags, const QString& text) {
    // "01" switches on Monday alone; characters past N are ignored.
    for (size_t i = 0; i < N; ++i) {
        const QChar c = qsizetype(i) < text.size() ? text[qsizetype(i)] : QChar(u'0');
        flags[i] = c.unicode() < 128 ? char(c.unicode()) : '1';
    }
}
} // namespace

void TSchedule::SetDaysText(const QString& text) {
    SetFlags(Days, text);
}
void TSchedule::SetWeeksText(const QString& text) {
    SetFlags(Weeks, text);
}

} // namespace kx
