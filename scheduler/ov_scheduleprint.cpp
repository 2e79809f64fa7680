#include "scheduler/ov_scheduleprint.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_schedule.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/print/print_template.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>

#include <exception>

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

QString ScheduleWeekdaysText(const TSchedule& event, const QLocale& locale) {
    if (!event.UseDaysOfWeek) return {};
    if (event.DaysText() == QLatin1String("1111111")) return QStringLiteral("All");
    // Days is Sunday first; Qt numbers Monday 1 .. Sunday 7.
    const int first = int(locale.firstDayOfWeek()) % 7; // 0 Sunday .. 6 Saturday
    QString out;
    for (int k = 0; k < 7; ++k) {
        const int day = (first + k) % 7;
        if (event.Days[size_t(day)] != '1') continue;
        out += u' ';
        out += locale.dayName(day == 0 ? 7 : day, QLocale::ShortFormat);
    }
    return out;
}

QString FillScheduleTemplate(const TPrintTemplate& parts, const std::vector<std::unique_ptr<TSchedule>>& events,
                             const QLocale& locale) {
    const QLatin1String crlf("\r\n");
    QString out;
    out.reserve(parts.Header.size() + parts.Footer.size() + qsizetype(events.size()) * (parts.Item.size() + 64));
    out += parts.Header;
    out += crlf;
    TPrintValues values{{QStringLiteral("%filename"), {}}, {QStringLiteral("%name"), {}},
                        {QStringLiteral("%date"), {}},     {QStringLiteral("%time"), {}},
                        {QStringLiteral("%repeats"), {}},  {QStringLiteral("%weekdays"), {}}};
    for (const auto& ev : events) {
        const TSchedule& e = *ev;
        const QDateTime at = QDateTimeFromDateTime(e.Time, Qt::UTC);
        values[0].second = e.FileName;
        values[1].second = e.TaskName;
        values[2].second = e.UseDate ? locale.toString(at.date(), QLocale::ShortFormat) : QString();
        values[3].second = e.TimeType == 0   ? LongTimeText(at.time(), locale)
                           : e.TimeType == 1 ? QStringLiteral("Hours")
                                             : QString();
        values[4].second = e.bRepeat && e.TimeType != 1
                               ? QStringLiteral("%1 x %2").arg(e.nRepeatPer).arg(e.nRepeat)
                               : QString();
        values[5].second = ScheduleWeekdaysText(e, locale);
        out += TrimLine(FillPrintPlaceholders(parts.Item, values));
        out += crlf;
    }
    out += parts.Footer;
    out += crlf;
    return out;
}

bool PrintSchedule(const QString& dataFolder, const std::vector<std::unique_ptr<TSchedule>>& events,
                   const QLocale& locale, const TPrintSchedulePorts& ports) {
    auto fail = [&](const QString& text) {
        if (ports.ShowError) ports.ShowError(text);
        return false;
    };
    const QString templ = ScheduleTemplateFile(dataFolder);
    if (!QFileInfo(templ).isFile()) return fail(QStringLiteral("Template file not found!"));
    const QString prefix = QStringLiteral("Failed to create HTML file for scheduler. Error: ");
    const QString page = SchedulePageFile(dataFolder);
    try {
        TPrintTemplate parts;
        QString error;
        if (!SplitPrintTemplate(ReadPrintTemplate(templ), QString::fromUtf16(kScheduleItemStart),
                                QString::fromUtf16(kScheduleItemEnd), parts, error))
            return fail(prefix + error);
        WritePrintPage(page, FillScheduleTemplate(parts, events, locale));
    } catch (const EFileStreamError& e) {
        return fail(prefix + e.Message());
    } catch (const std::exception& e) {
        return fail(prefix + QString::fromLocal8Bit(e.what()));
    }
    if (ports.ShowWindow) ports.ShowWindow(PrintPageUrl(page), templ);
    return true;
}

} // namespace kx
