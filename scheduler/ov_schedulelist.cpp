// The rows of the scheduler list: what each shows, the groups, the filter
// and the icons.
#include "scheduler/ov_schedulelist.h"

#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_hostsettings.h"
#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QRegularExpression>

#include <cmath>
#include <unordered_map>

namespace kx {

namespace {

const QString kDash = QStringLiteral("\u2013");
const QString kDot = QStringLiteral("\u25CF");

// Sunday first (Qt counts Monday 1 .. Sunday 7).
QString DayLetter(const QLocale& locale, int weekday) {
    return locale.dayName(weekday == 0 ? 7 : weekday, QLocale::ShortFormat).left(1);
}

// Control characters and < > " | ? * count as invalid in both modes. Colon and both slashes count
// only with fileNamePart set, because a full path needs them while a bare file name can't hold
// them.
bool HasInvalidPathChar(const QString& text, bool fileNamePart) {
    for (QChar c : text) {
        if (c.unicode() < 32) return true;
        switch (c.unicode()) {
        case u'<':
        case u'>':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
            return true;
        case u':':
        case u'/':
        case u'\\':
            if (fileNamePart) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

int EventIconIndex(const TSchedule& e) {
    if (e.TaskName == SpotplanTaskName()) return kSpotplanIcon;
    // Rows are the kind of action (file, playlist, command). The column is 2 if started last plus
    // 1 if repeating. A repeating playlist event that was started last is row 1, column 2 + 1 = 3,
    // icon 66.
    static const int table[3][4] = {{56, 57, 58, 65}, {59, 60, 61, 66}, {62, 63, 64, 67}};
    int kind = 0; // file
    // The command test comes first, so a text that is a command never reaches the playlist test. A
    // playlist given as a URL keeps kind 0 and shows a file icon.
    if (ClassifyCommand(e.FileName) != 0)
        kind = 2;
    else if (IsM3UFile(e.FileName) && !IsURL(e.FileName))
        kind = 1;
    return table[kind][(e.WasStartedLast ? 2 : 0) + (e.bRepeat ? 1 : 0)];
}

QString FormatEventWeekdays(const TSchedule& e, const QLocale& locale, bool weekStartsMonday, int64_t today) {
    QString letters[7];
    for (int d = 0; d < 7; ++d) {
        letters[d] = DayLetter(locale, d);
        // One missing day name blanks the whole text, since the position of each character tells
        // the day and a gap would shift the rest.
        if (letters[d].isEmpty()) return {};
    }
    // An event with neither weekdays nor a date runs through here too and shows all seven letters.
    // With English names and Days "0111110" the Sunday-first text is "–MTWTF–", and with a Monday
    // start it becomes "MTWTF––".
    if (e.UseDaysOfWeek || !e.UseDate) {
        QString s;
        for (int d = 0; d < 7; ++d)
            s += e.UseDaysOfWeek && e.Days[size_t(d)] == '0' ? kDash : letters[d];
        // Moving Sunday to the end works because every day takes exactly one character here,
        // either a single letter or the dash.
        if (weekStartsMonday) s = s.mid(1) + s.left(1);
        return s;
    }
    // Whole days are compared, so an event dated today keeps its text after its time has gone by;
    // from the next day on the column is empty.
    if (int64_t(std::floor(e.Time)) < today) return {};
    QString s;
    const int weekday = TSchedule::WeekdayOf(e.Time);
    // A date on a Wednesday (weekday 3) gives "–––[W]–––" with English names. The brackets make
    // that day three characters wide, so positions no longer match days one to one.
    for (int d = 0; d < 7; ++d)
        s += d == weekday ? u'[' + letters[d] + u']' : kDash;
    return s;
}

QString EventDateText(const TSchedule& e, const QLocale& locale) {
    if (!e.UseDate) return QStringLiteral(" ");
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (e.EveryYear)
        format.replace(QRegularExpression(QStringLiteral("yy"), QRegularExpression::CaseInsensitiveOption),
                       QStringLiteral("**"));
    return locale.toString(DateOf(e.Time), format);
}

QString EventTimeText(const TSchedule& e, const QLocale& locale) {
    if (e.DTMFOnly) return e.DTMFString;
    // Only time type 0 has a clock time to show. The DTMF test above comes first, so a DTMF-only
    // event shows its tone string whatever its type.
    if (e.TimeType != 0) return {};
    const QTime t = TimeOf(e.Time);
    if (HostSettings()->Clock24h) return t.toString(QStringLiteral("HH:mm:ss"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    // The long format can carry the time zone as "t", which a plain QTime has no value for. Taking
    // it out can leave a blank at the end, hence the trimming.
    format.remove(u't');
    return locale.toString(t, format.trimmed());
}

QString EventActionDisplayText(const QString& action) {
    if (action.contains(u'\n') || action.contains(u'\r')) {
        QString t = action;
        // CR LF is folded before a lone CR. The other way round each CR LF would count as two
        // breaks and add an empty line. "a", CR LF, "b", CR LF splits into "a", "b" and an empty
        // last line, which is dropped, and shows as "multiple: a | b".
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        QStringList lines = t.split(u'\n');
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        return QStringLiteral("multiple: ") + lines.join(QStringLiteral(" | "));
    }
    const QString name = EntryFileNamePart(action);
    // The whole action may hold colons and slashes, but the name part may not. If either check
    // fails, or the text is a URL or an item without a title, it is shown unchanged. For
    // "/m/a.mp3" with the name part "a.mp3" the result is "a.mp3 (/m/a.mp3)".
    if (HasInvalidPathChar(action, false) || IsURL(action) || HasInvalidPathChar(name, true) ||
        IsNoTitleItem(action))
        return action;
    return name + QStringLiteral(" (") + action + u')';
}

// ---------------------------------------------------------------- engine

bool TSchedulerEngine::ScheduleFilterAccepts(const TSchedule& e) const {
    if (!FFilter.Visible) return true;
    if (FFilter.EnabledOnly && !e.EnabledEvent) return false;
    const int dated = TSchedule::WeekdayOf(e.Time);
    for (int d = 0; d < 7; ++d) {
        const bool on = e.Days[size_t(d)] == '1';
        // With weekdays in use, the event covers just the days switched on, dated or not. With
        // only a date it covers the weekday of that date, and with neither it covers every day.
        // One covered day that is also ticked in the filter is enough; a filter with no day ticked
        // accepts nothing.
        const bool covered = (on || !e.UseDaysOfWeek) &&
                             (!e.UseDate || (!e.UseDaysOfWeek && dated == d) || (e.UseDaysOfWeek && on));
        if (covered && FFilter.Days[size_t(d)]) return true;
    }
    return false;
}

// Matches the event pointer in PData, because filtering, collapsed groups and header rows make row
// numbers differ from event indexes. Returns -1 without a list, for an index out of range and for
// an event that has no row.
int TSchedulerEngine::FindScheduleListItem(int eventIndex) const {
    const TSchedule* e = Event(eventIndex);
    if (!FList || !e) return -1;
    for (int i = 0; i < FList->Count(); ++i)
        if (FList->_items[i]->PData == e) return i;
    return -1;
}

void TSchedulerEngine::SetScheduleShowGroups(bool show) {
    if (FList) FList->SetShowGroups(show);
    UpdateScheduleList();
}

void TSchedulerEngine::UpdateScheduleList() {
    FGroupNames.clear();
    const bool groups = FList && FList->ShowGroups();
    // Finds a group ignoring case or adds it expanded, so the first spelling met names the group.
    // The pointer is used before the next call, since adding a name may move the entries.
    auto group = [&](const QString& name) -> std::pair<QString, bool>* {
        for (auto& g : FGroupNames)
            if (g.first.compare(name, Qt::CaseInsensitive) == 0) return &g;
        FGroupNames.push_back({name, false});
        return &FGroupNames.back();
    };
    // Without a list the group names are still collected from the accepted events; there are just
    // no rows to build.
    if (!FList) {
        for (const auto& e : FEvents)
            if (ScheduleFilterAccepts(*e) && !e->GroupName.isEmpty()) group(e->GroupName);
        return;
    }
    FList->SaveScrollPos();
    FList->Lock();
    const int selected = FList->FirstSelected();
    FList->_ClearList();
    FList->SetiMarked(-1);
    const QLocale locale;
    const bool monday = WeekStartsMonday();
    const int64_t today = int64_t(std::floor(StationNow()));
    for (int i = 0; i < EventCount(); ++i) {
        TSchedule& e = *FEvents[size_t(i)];
        if (!ScheduleFilterAccepts(e)) continue;
        std::pair<QString, bool>* g = e.GroupName.isEmpty() ? nullptr : group(e.GroupName);
        // One minimized event is enough to mark its whole group as collapsed. Minimized events get
        // no row, but their group has already been entered above, so its header still appears.
        if (groups && e.Minimized) {
            if (g) g->second = true;
            continue;
        }
        TVirtualItem row;
        // The row only borrows the event. Once an event is destroyed its row must go too, which is
        // why ClearEventList rebuilds the list straight after clearing.
        row.PData = &e;
        row.StrmID = i;
        if (groups) row.GroupName = e.GroupName;
        row.ImageIndex = e.ItemImageIndex;
        row.SubItems[0] = EventDateText(e, locale);
        row.SubItems[1] = EventTimeText(e, locale);
        row.SubItems[2] = e.Imm ? kDot : QString();
        row.SubItems[3] = e.Above ? kDot : QStringLiteral(" ");
        row.SubItems[4] = e.Above ? QString::number(e.MuteLev) : QStringLiteral(" ");
        row.SubItems[5] = e.FileName;
        row.SubItems[6] = e.TaskName;
        row.SubItems[8] = FormatEventWeekdays(e, locale, monday, today);
        FList->_insert(FList->Count(), row);
    }
    if (groups) {
        for (const auto& [name, collapsed] : FGroupNames) {
            TVirtualItem header;
            header.GroupName = name;
            header.IsGroupHeader = true;
            header.IsGroupMinimized = collapsed;
            header.StrmID = -1;
            FList->_insert(FList->Count(), header);
        }
        // Event rows carry their index in StrmID and headers carry -1, so the ascending sort puts
        // the headers, inserted last, ahead of the events and keeps the events in engine order.
        FList->CustomSort([](const TVirtualItem* a, const TVirtualItem* b) { return a->StrmID - b->StrmID; });
    }
    UpdateScheduleIcons();
    // The selection is restored by row number, not by event, and only if the list still has that
    // many rows.
    if (selected >= 0 && selected < FList->Count()) FList->SetSelected(selected, true);
    FList->Unlock();
    FList->RestoreScrollPos();
    FHost.RepaintMainWindow();
}

void TSchedulerEngine::UpdateScheduleIcons() {
    if (FPassRunning) {
        // Once at the end of the pass: a pass may start thousands of events.
        FIconsDirty = true;
        return;
    }
    FIconsDirty = false;
    // Indexing the rows by event pointer takes one walk of the list and then one lookup per event;
    // calling FindScheduleListItem for each would scan all rows every time.
    std::unordered_map<const void*, int> rows;
    if (FList)
        for (int i = 0; i < FList->Count(); ++i)
            if (FList->_items[i]->PData) rows[FList->_items[i]->PData] = i;
    for (const auto& e : FEvents) {
        // The icon is stored in the event even when it has no row, so that UpdateScheduleList can
        // use it when a row is built later.
        e->ItemImageIndex = EventIconIndex(*e);
        const auto it = rows.find(e.get());
        if (it != rows.end()) FList->_items[it->second]->ImageIndex = e->ItemImageIndex;
    }
    FHost.RepaintScheduleList();
}

} // namespace kx
