// The event text form, and the import of advertisement schedules.
#include "scheduler/ov_scheduletext.h"

#include "foundation/ov_commands.h"
#include "foundation/ov_eventlog.h"
#include "scheduler/ov_schedulefile.h"
#include "scheduler/ov_schedulelist.h"
#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_text.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

#include <functional>
#include <vector>

namespace kx {

namespace {

// Get and Set do the conversions; the kind itself is consulted in one place, where
// ScheduleToStrings holds the Date fields back to write them last.
enum class TKind { Bool, Int, Str, Float, Date };

// One field of the event in declaration order: how to read and write it.
struct TField {
    // Serves both as the name written before "=" and as the name looked up; it is read as Latin-1,
    // so keep it plain ASCII.
    const char* Name;
    TKind Kind;
    std::function<QString(const TSchedule&)> Get;
    // May throw EScheduleTextError, in which case the assignment does not happen and the field
    // keeps its old value.
    std::function<void(TSchedule&, const QString&)> Set;
};

// The spelling matters: the setter in KX_BOOL turns a field on for exactly "True". Any other text,
// "true" and "1" included, turns it off without an error.
QString BoolText(bool v) {
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

// Takes decimal 32-bit numbers only: "010" gives 10, while an empty text, "0x10" and "2147483648"
// (one above the largest value) throw.
int32_t ToInt(const QString& text) {
    bool ok = false;
    const int32_t v = text.toInt(&ok, 10);
    if (!ok) throw EScheduleTextError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// Reads with the default locale because the IntTimeToStart getter writes with it; the two must
// stay paired. Under a German locale 1.5 travels as "1,5".
double ToFloat(const QString& text) {
    bool ok = false;
    const double v = QLocale().toDouble(text, &ok);
    if (!ok) throw EScheduleTextError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

// Unlike the number conversions, the message does not quote the text that failed.
TDateTime ToDate(const QString& text) {
    TDateTime v = 0;
    if (!TryParseIsoDateTime(text, v))
        throw EScheduleTextError(QStringLiteral("Deserialize failed (date time error)"));
    return v;
}

// In these macros #F makes the line name out of the member's own identifier, so the two cannot
// drift apart; renaming a member therefore also changes the text form.
#define KX_BOOL(F)                                                                                           \
    {                                                                                                        \
#F, TKind::Bool,                                                                                     \
            [](const TSchedule&                                                                              \
                   e) { return BoolText(e.F); }, [](TSchedule & e,                                           \
                                                    const QString& v) { e.F = v == QLatin1String("True"); }  \
    }
// The cast to decltype lets one macro serve members of different integer types; the range check
// before it is ToInt's, that of 32 bits.
#define KX_INT(F)                                                                                            \
    {                                                                                                        \
#F, TKind::Int,                                                                                      \
            [](const TSchedule&                                                                              \
                   e) { return QString::number(e.F); },                                                      \
                                                     [](TSchedule & e,                                       \
                                                        const QString& v) { e.F = decltype(e.F)(ToInt(v)); } \
    }
// The text passes unescaped in both directions, so one entry of the list can itself contain line
// breaks, as a FileName with several commands does.
#define KX_STR(F)                                                                                            \
    {                                                                                                        \
#F, TKind::Str,                                                                                      \
            [](const TSchedule& e) { return e.F; }, [](TSchedule & e, const QString& v) { e.F = v; }         \
    }
// FormatIsoDateTime and ToDate must agree on the format, or an event could not be read back from
// its own lines.
#define KX_DATE(F)                                                                                           \
    {                                                                                                        \
#F, TKind::Date,                                                                                     \
            [](const TSchedule& e) { return FormatIsoDateTime(e.F); }, [](TSchedule & e,                     \
                                                                          const QString&                     \
                                                                              v) { e.F = ToDate(v); }        \
    }

// The order of the rows is part of the behaviour: it is the order of the written lines and the
// order in which StringsToSchedule sets fields. A bad MuteLev thus leaves the seven fields from
// EnabledEvent to FileName already set and those after it untouched. The table is built once, at
// the first call.
const std::vector<TField>& Fields() {
    static const std::vector<TField> fields = {
        KX_BOOL(EnabledEvent),
        KX_DATE(Time),
        KX_BOOL(UseDate),
        KX_BOOL(EveryYear),
        KX_BOOL(Imm),
        KX_BOOL(Above),
        KX_STR(FileName),
        KX_INT(MuteLev),
        KX_BOOL(DelPrev),
        KX_BOOL(DoNotRunIfStopped),
        KX_BOOL(bRepeat),
        KX_INT(nRepeatPer),
        KX_BOOL(DoNotMarkAsScheduled),
        KX_INT(nRepeat),
        KX_BOOL(RepeatLimit),
        KX_STR(TimeToStart),
        KX_STR(NextRunStr),
        KX_BOOL(Shuffle),
        KX_BOOL(PausePlaylist),
        KX_BOOL(UseWeeks),
        KX_BOOL(Enqueue),
        KX_INT(DelTaskAction),
        KX_DATE(DelTaskTime),
        KX_BOOL(DelTaskUseDate),
        KX_BOOL(DelTaskEveryYear),
        KX_STR(TaskName),
        KX_BOOL(ClearMainPlaylist),
        KX_BOOL(UseDaysOfWeek),
        KX_STR(Hours),
        KX_STR(Minutes),
        KX_STR(Seconds),
        KX_INT(TimeType),
        KX_BOOL(TaskNameAsTitle),
        {"IntTimeToStart", TKind::Float,
         [](const TSchedule& e) { return QLocale().toString(e.IntTimeToStart, 'g', 15); },
         [](TSchedule& e, const QString& v) { e.IntTimeToStart = ToFloat(v); }},
        KX_INT(ItemImageIndex),
        KX_INT(FontColor),
        KX_INT(BackColor),
        KX_STR(GroupName),
        KX_BOOL(DTMFOn),
        KX_STR(DTMFString),
        KX_BOOL(DTMFOnly),
        KX_BOOL(DTMFExitOn),
        KX_STR(DTMFExitString),
        KX_BOOL(MaxTimeWaitOn),
        KX_INT(MaxTimeWaitSec),
        KX_INT(MaxTimeWaitAction),
        KX_BOOL(UseFillers),
        KX_STR(FillersSource),
        KX_BOOL(FillersRecurse),
        KX_INT(FillerMaxAmount),
        KX_STR(Id),
    };
    return fields;
}

#undef KX_BOOL
#undef KX_INT
#undef KX_STR
#undef KX_DATE

// Value of the first line of a name, without regard to case.
bool FindValue(const QStringList& lines, const QString& name, QString& value) {
    for (const QString& line : lines) {
        // The split is at the first "=", so a value may contain more of them: "TaskName=a=b" gives
        // "a=b". Neither side is trimmed, so "TaskName =a" does not match TaskName.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            value = line.mid(eq + 1);
            return true;
        }
    }
    // The caller's value is left as it was, so it may still hold the text of an earlier search;
    // look at the result before using it.
    return false;
}

} // namespace

// Days and Weeks are listed although the text form carries them: they have no row in Fields(), and
// the two functions below treat them separately as masks.
const QStringList& UnserializedScheduleFields() {
    static const QStringList names = {
        QStringLiteral("Days"),           QStringLiteral("Weeks"),       QStringLiteral("Cooldown"),
        QStringLiteral("StartedByDtmf"),  QStringLiteral("Minimized"),   QStringLiteral("StartFlag"),
        QStringLiteral("StartTime"),      QStringLiteral("RndPlaylist"), QStringLiteral("LastRndPlaylist"),
        QStringLiteral("WasStartedLast"), QStringLiteral("Flashing"),    QStringLiteral("SkipNextRun"),
        QStringLiteral("FillerData")};
    return names;
}

QStringList ScheduleToStrings(const TSchedule& e) {
    QStringList out;
    // The table has 51 rows; without the two dates 49 lines come from this loop, and the four
    // lines below bring the total to 53.
    for (const TField& f : Fields())
        if (f.Kind != TKind::Date) out << QString::fromLatin1(f.Name) + u'=' + f.Get(e);
    out << QStringLiteral("Days=") + MaskText(e.Days);
    out << QStringLiteral("Weeks=") + MaskText(e.Weeks);
    out << QStringLiteral("Time=") + FormatIsoDateTime(e.Time);
    out << QStringLiteral("DelTaskTime=") + FormatIsoDateTime(e.DelTaskTime);
    return out;
}

void StringsToSchedule(TSchedule& e, const QStringList& lines) {
    QString value;
    // Time and DelTaskTime are set here, at their place in the table, even though they are written
    // last; the order of the incoming lines does not matter.
    for (const TField& f : Fields())
        if (FindValue(lines, QString::fromLatin1(f.Name), value)) f.Set(e, value);
    // Reached only when no setter threw, so a failed conversion leaves both masks alone. A missing
    // line passes an empty text instead of keeping the mask, unlike the other fields. Surplus
    // characters are cut: seven days, five weeks.
    SetMaskFromText(e.Days, FindValue(lines, QStringLiteral("Days"), value) ? value.left(7) : QString());
    SetMaskFromText(e.Weeks, FindValue(lines, QStringLiteral("Weeks"), value) ? value.left(5) : QString());
}

// ---------------------------------------------------------------- advert import

namespace {

constexpr qint64 kMaxSpotplanBytes = 64LL * 1024 * 1024;

// Commands an imported event may not carry: they run programs, write
// devices, fetch files, change the library or the machine.
bool ForbiddenInImport(const TSchedule& e, QString& which) {
    // Compared with the code ClassifyCommand gives each line; a new command of this sort must be
    // added here to be kept out of imports.
    static const int codes[] = {cmdRun,         cmdSend,     cmdDownload, cmdCreateBackup,
                                cmdMakeLibrary, cmdPowerOff, cmdReboot};
    // Works on a copy, so the event keeps its line ends. Turning CRLF into LF first keeps a stray
    // carriage return off the end of each command.
    QString t = e.FileName;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& line : t.split(u'\n')) {
        const int code = ClassifyCommand(line);
        for (int c : codes)
            if (code == c) {
                // The first forbidden line is enough to reject the whole event, and it is the one
                // the log quotes.
                which = line;
                return true;
            }
    }
    return false;
}

} // namespace

// Works in two stages: the file is read, decoded and parsed into a separate list first, and only
// then are the engine's events touched. Every refusal comes before the first deletion, so a bad
// file leaves the current advert events in place.
bool TSchedulerEngine::UpdateSpotplanEvents(const QString& fileName) {
    auto refuse = [&](const QString& why) {
        Log(QStringLiteral("Spotplan: %1; the advert events are kept").arg(why), lkError, fileName);
        return false;
    };
    const QFileInfo fi(fileName);
    if (fileName.isEmpty() || !fi.exists()) return refuse(QStringLiteral("the schedule file does not exist"));
    if (!fi.isFile()) return refuse(QStringLiteral("the schedule file is not a regular file"));
    // Turns an oversized file away before any of it is read into memory.
    if (fi.size() > kMaxSpotplanBytes)
        return refuse(QStringLiteral("the schedule file is larger than 64 MB"));
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the schedule file cannot be read (%1)").arg(f.errorString()));
    // Asks for one byte more than the limit, so a file that grew after the size check shows itself
    // by the extra byte instead of being cut off silently.
    const QByteArray bytes = f.read(kMaxSpotplanBytes + 1);
    if (bytes.size() > kMaxSpotplanBytes)
        return refuse(QStringLiteral("the schedule file is larger than 64 MB"));
    QString text, why;
    if (!DecodeScheduleText(bytes, text, &why)) return refuse(why);

    std::vector<std::unique_ptr<TSchedule>> imported;
    for (const TScheduleSection& section : ParseScheduleSections(text)) {
        auto event = std::make_unique<TSchedule>();
        ReadScheduleEvent(section, *event);
        QString which;
        if (ForbiddenInImport(*event, which)) {
            Log(QStringLiteral("Spotplan: an event that runs \"%1\" was left out").arg(which), lkSystem,
                fileName);
            // Only this event is dropped; the rest of the file is still imported.
            continue;
        }
        imported.push_back(std::move(event));
    }
    // Runs from the end down so that a deletion does not shift the events still to be visited.
    // Advert events are recognised by TaskName alone. The old ones go even when nothing was
    // imported.
    for (int i = EventCount() - 1; i >= 0; --i)
        if (FEvents[size_t(i)]->TaskName == SpotplanTaskName()) DeleteEvent(i);
    // Ownership passes to the engine here; the pointers left in imported are empty afterwards.
    for (auto& e : imported)
        AddEvent(std::move(e));
    // Refreshed once, after all deletions and additions, and not per event.
    UpdateScheduleList();
    UpdateDTMFChecker();
    Log(QStringLiteral("Spotplan: events successfully updated"), lkSystem);
    return true;
}

} // namespace kx
