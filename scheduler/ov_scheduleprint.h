#pragma once
// The schedule as an HTML page: "Templates/PrintScheduler.htm" of the data
// folder is filled with every event of the list, in list order, and written
// to "Temp/Scheduler.htm", which the print window then shows. Values are
// HTML-escaped and filled in one scan (see print_template.h), so a task name
// can neither add markup nor be expanded again. Main thread only.

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

namespace kx {

class TSchedule;
struct TPrintTemplate;

inline constexpr char16_t kScheduleItemStart[] = u"<!--EVENTITEMSTART-->";
inline constexpr char16_t kScheduleItemEnd[] = u"<!--EVENTITEMEND-->";

inline QString ScheduleTemplateFile(const QString& dataFolder) {
    return dataFolder + QStringLiteral("Templates/PrintScheduler.htm");
}
inline QString SchedulePageFile(const QString& dataFolder) {
    return dataFolder + QStringLiteral("Temp/Scheduler.htm");
}

// "%weekdays" of an event: empty without weekdays, "All" for every day, else
// each chosen day's short name led by one blank, in the locale's week order.
QString ScheduleWeekdaysText(const TSchedule& event, const QLocale& locale);

// The page: header, one trimmed line per event, footer, CR LF after each.
QString FillScheduleTemplate(const TPrintTemplate& parts, const std::vector<std::unique_ptr<TSchedule>>& events,
                             const QLocale& locale);

struct TPrintSchedulePorts {
    // The text of a message box captioned "Error".
    std::function<void(const QString& text)> ShowError;
    // The print window with the page's "file:///" address and the template.
    std::function<void(const QString& url, const QString& templateFile)> ShowWindow;
};

// Fills, writes and shows the page; locale gives the date, time and day
// names (the system's, read when printing). True when the page was shown.
bool PrintSchedule(const QString& dataFolder, const std::vector<std::unique_ptr<TSchedule>>& events,
                   const QLocale& locale, const TPrintSchedulePorts& ports);

} // namespace kx
