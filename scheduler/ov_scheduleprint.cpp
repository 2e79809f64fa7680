/*
 * Turns the schedule into an HTML page from a template and has it shown in the print window.
 * PrintSchedule describes the work in a TPrintJob, whose callback passes the template's header,
 * item and footer parts to FillScheduleTemplate. That function writes the header, one filled line
 * for each event in list order, and the footer. A TPrintLocale built once per page supplies the
 * formats and day names, and ScheduleWeekdaysText uses the same type for a single event. The
 * events are only read; the caller keeps them.
 */
#include "scheduler/ov_scheduleprint.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_schedule.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/print/print_template.h"

#include <QtCore/QDateTime>

namespace kx {

namespace {

// Blanks and line breaks off both ends.
QString TrimLine(const QString& s) {
    qsizetype a = 0, b = s.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.mid(a, b - a);
}

} // namespace

namespace {

// What a locale gives every event: its formats and day names, looked up
// once per page.
struct TPrintLocale {
    explicit TPrintLocale(const QLocale& l) : Locale(l) {
        DateFormat = l.dateFormat(QLocale::ShortFormat);
        TimeFormat = LongTimeFormat(l);
        // Qt numbers Monday 1 to Sunday 7, so the remainder turns Sunday into 0 and leaves the
        // other days as they are, matching the order of Days.
        First = int(l.firstDayOfWeek()) % 7; // 0 Sunday .. 6 Saturday
        for (int d = 0; d < 7; ++d) DayNames[d] = l.dayName(d == 0 ? 7 : d, QLocale::ShortFormat);
    }
    QString Weekdays(const TSchedule& e) const {
        if (!e.UseDaysOfWeek) return {};
        if (e.DaysText() == QLatin1String("1111111")) return QStringLiteral("All");
        QString out;
        for (int k = 0; k < 7; ++k) {
            // With Monday first (First = 1), k = 5 gives day 6 and k = 6 wraps round to day 0.
            // Days "1000001" then becomes " Sat Sun" with English names.
            const int day = (First + k) % 7; // Days is Sunday first
            if (e.Days[size_t(day)] != '1') continue;
            out += u' ';
            out += DayNames[day];
        }
        return out;
    }
    QLocale Locale;
    QString DateFormat, TimeFormat;
    int First = 0;
    QString DayNames[7];
};

} // namespace

QString ScheduleWeekdaysText(const TSchedule& event, const QLocale& locale) {
    return TPrintLocale(locale).Weekdays(event);
}

QString FillScheduleTemplate(const TPrintTemplate& parts, const std::vector<std::unique_ptr<TSchedule>>& events,
                             const QLocale& locale) {
    const QLatin1String crlf("\r\n");
    const TPrintLocale loc(locale);
    const TPrintItemFiller item(parts.Item, {QStringLiteral("%filename"), QStringLiteral("%name"),
                                             QStringLiteral("%date"), QStringLiteral("%time"),
                                             QStringLiteral("%repeats"), QStringLiteral("%weekdays")});
    QString out;
    out.reserve(parts.Header.size() + parts.Footer.size() + qsizetype(events.size()) * (parts.Item.size() + 64));
    out += parts.Header;
    out += crlf;
    // The values are matched to the placeholders by position, so indexes 0 to 5 must keep the
    // order of the list given to TPrintItemFiller above.
    QStringList values(6);
    for (const auto& ev : events) {
        const TSchedule& e = *ev;
        const QDateTime at = QDateTimeFromDateTime(e.Time, Qt::UTC);
        values[0] = e.FileName;
        values[1] = e.TaskName;
        values[2] = e.UseDate ? loc.Locale.toString(at.date(), loc.DateFormat) : QString();
        values[3] = e.TimeType == 0   ? loc.Locale.toString(at.time(), loc.TimeFormat)
                    : e.TimeType == 1 ? QStringLiteral("Hours")
                                      : QString();
        // The count per round comes first: nRepeatPer 10 and nRepeat 3 print as "10 x 3". Events
        // of time type 1 leave it empty even when bRepeat is set.
        values[4] = e.bRepeat && e.TimeType != 1 ? QStringLiteral("%1 x %2").arg(e.nRepeatPer).arg(e.nRepeat)
                                                 : QString();
        values[5] = loc.Weekdays(e);
        // Trimming after filling also removes the blanks left at either end by an empty value, and
        // the leading blank of a weekday text that starts the line.
        out += TrimLine(item.Fill(values));
        out += crlf;
    }
    out += parts.Footer;
    out += crlf;
    return out;
}

bool PrintSchedule(const QString& dataFolder, const std::vector<std::unique_ptr<TSchedule>>& events,
                   const QLocale& locale, const TPrintSchedulePorts& ports) {
    TPrintJob job;
    job.TemplateFile = ScheduleTemplateFile(dataFolder);
    job.PageFile = SchedulePageFile(dataFolder);
    job.StartMarker = QString::fromUtf16(kScheduleItemStart);
    job.EndMarker = QString::fromUtf16(kScheduleItemEnd);
    job.FailurePrefix = QStringLiteral("Failed to create HTML file for scheduler. Error: ");
    // The callback captures events and locale by reference, so it must not be called after this
    // function has returned.
    job.Fill = [&](const TPrintTemplate& parts) { return FillScheduleTemplate(parts, events, locale); };
    job.ShowError = ports.ShowError;
    job.ShowWindow = ports.ShowWindow;
    return RunPrintJob(job);
}

} // namespace kx
