#pragma once
// What a row of the scheduler list shows of an event: its icon, date, time,
// weekday texts and the display form of its action. The engine builds the
// rows (ov_schedulelist.cpp); the scheduler panel draws them.
// Pure functions (they read the locale and the host settings); main thread.

#include "foundation/ov_schedule.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace kx {

// Icons of the main image list.
constexpr int kSpotplanIcon = 85;
// The marker of events imported from the advertisement scheduler.
inline const QString& SpotplanTaskName() {
    static const QString name = QStringLiteral("[Spotplan]");
    return name;
}

// Icon by the kind of action (file, playlist, command), whether the event
// was started last and whether it repeats; 85 for advert events.
int EventIconIndex(const TSchedule& event);

// The weekday letters (first letters of the locale's short day names),
// Sunday first, "–" for an off day; dated events without weekdays show
// "[X]" on their weekday from the day on, nothing once past. today is a day
// count.
QString FormatEventWeekdays(const TSchedule& event, const QLocale& locale, bool weekStartsMonday,
                            int64_t today);

// Column texts of an event's row.
QString EventDateText(const TSchedule& event, const QLocale& locale);
QString EventTimeText(const TSchedule& event, const QLocale& locale);

// The action column: "multiple: " and the lines joined with " | "; texts
// that are not plain file paths as they are; otherwise the file name
// followed by " (", the full text and ")".
QString EventActionDisplayText(const QString& action);

} // namespace kx
