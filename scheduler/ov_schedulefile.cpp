// Schedule files: one event as one INI section, and the engine's load and
// save of whole schedules.
#include "scheduler/ov_schedulefile.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <limits>

namespace kx {

// ---------------------------------------------------------------- text

bool DecodeScheduleText(const QByteArray& bytes, QString& text, QString* error) {
    // A failed decode can leave text partly filled, so a caller may use it only when the result is
    // true. error may be null, as in the backup read of ReadScheduleFile.
    auto fail = [&](const char* why) {
        if (error) *error = QString::fromLatin1(why);
        return false;
    };
    // Unsigned bytes are needed for the comparisons below: where char is signed, 0xEF would be
    // held as a negative number and never match.
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    // The byte order mark decides the encoding and is cut off before decoding, or it would stand
    // in front of the first "[" and hide that section. Stateless makes the decoder report a
    // cut-off sequence at the end as an error instead of waiting for more bytes.
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = dec.decode(QByteArrayView(bytes).sliced(3));
        if (dec.hasError()) return fail("the file is not valid UTF-8 text");
    } else if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        if (bytes.size() % 2 != 0) return fail("the file is not valid UTF-16 text");
        QStringDecoder dec(b[0] == 0xFF ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                           QStringDecoder::Flag::Stateless);
        text = dec.decode(QByteArrayView(bytes).sliced(2));
        if (dec.hasError()) return fail("the file is not valid UTF-16 text");
    } else {
        // Without a mark the bytes are taken as ANSI text. UTF-16 text without a mark usually has
        // zero bytes (plain Latin letters have one each), so it is refused here instead of being
        // read as garbage.
        if (bytes.contains('\0')) return fail("the file is not a text file");
        text = sys::AnsiToUnicode(bytes);
    }
    // The check above sees raw bytes of unmarked files only; this one catches a zero character
    // that came out of marked UTF-8 or UTF-16.
    if (text.contains(QChar(0))) return fail("the file is not a text file");
    return true;
}

// Goes through the text line by line and never fails: what is neither a section head nor a key
// line is skipped. Sections with the same name stay separate entries, in file order. Keys are
// stored in lower case, which TReader relies on when it looks them up.
std::vector<TScheduleSection> ParseScheduleSections(const QString& text) {
    std::vector<TScheduleSection> out;
    qsizetype pos = 0;
    // The last line needs no line break: end then becomes text.size(), pos goes one past it and
    // the loop stops. An empty text makes one pass over an empty line and gives no sections.
    while (pos <= text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0) end = text.size();
        QStringView line = QStringView(text).mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith(u'\r')) line.chop(1);
        const QStringView t = line.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            // Text after the "]" is ignored. A line with "[" but no "]" opens no section and falls
            // through to be tried as a key line, so "[x=1" would give the key "[x".
            if (close > 0) {
                out.push_back({t.mid(1, close - 1).trimmed().toString(), {}});
                continue;
            }
        }
        // Keys before the first section head have no section to go to and are dropped.
        if (out.empty() || t.startsWith(u';')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toString().toLower();
        // The first of two equal keys in a section wins, whatever their case.
        if (key.isEmpty() || out.back().Values.contains(key)) continue;
        // The split is at the first "=", so a value may contain more of them: "a=b=c" gives the
        // key "a" with the value "b=c".
        out.back().Values.insert(key, line.mid(eq + 1).trimmed().toString());
    }
    return out;
}

QString FileNameToStored(const QString& fileName) {
    QString s = fileName.trimmed();
    // The pair must go first: it becomes one tab, while the single replacements below would turn
    // it into two, and loading would then show an empty line between the entries.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\t"));
    // No line break may enter the file: lone ones become tabs too.
    s.replace(u'\n', u'\t').replace(u'\r', u'\t');
    return s;
}

// Undoes FileNameToStored: "a\tb" becomes two lines again. Lone "\n" or "\r" breaks also come back
// as "\r\n", because the stored tab does not tell them apart.
QString FileNameFromStored(const QString& stored) {
    QString s = stored;
    s.replace(u'\t', QStringLiteral("\r\n"));
    return s;
}

namespace {

// Any other value: a line break would end the line, and the rest would be
// read as keys of their own.
QString OneLine(const QString& value) {
    if (!value.contains(u'\n') && !value.contains(u'\r')) return value;
    QString s = value;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

QString B(bool v) {
    return v ? QStringLiteral("1") : QStringLiteral("0");
}
QString I(int64_t v) {
    return QString::number(v);
}

// Typed access to one section, with a default for each missing key. It keeps a reference, so the
// section must outlive the reader.
class TReader {
public:
    explicit TReader(const TScheduleSection& s) : FS(s) {}
    // The default stands in for a missing key only; a key that is present with nothing after the
    // "=" gives an empty string.
    QString Str(const char* key, const QString& def = {}) const {
        const auto it = FS.Values.constFind(QString::fromLatin1(key).toLower());
        return it == FS.Values.cend() ? def : *it;
    }
    // Reads decimal, or hexadecimal after "$" or "0x": "$1F" gives 31. Text that is no number
    // gives the default, and so does a number outside 32 bits.
    int Int(const char* key, int def) const {
        const auto it = FS.Values.constFind(QString::fromLatin1(key).toLower());
        if (it == FS.Values.cend()) return def;
        const QString& v = *it;
        bool ok = false;
        qlonglong r;
        if (v.startsWith(u'$'))
            r = v.mid(1).toLongLong(&ok, 16);
        else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            r = v.mid(2).toLongLong(&ok, 16);
        else
            r = v.toLongLong(&ok, 10);
        // The number is parsed in 64 bits so that a too large one can be seen here: "$FFFFFFFF" is
        // 4294967295, above the 32-bit maximum, and gives the default instead of wrapping to -1.
        if (!ok || r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
            return def;
        return int(r);
    }
    // The smallest int serves as the mark for "no usable number", so Int need not report that
    // separately. Any other number but 0 counts as true; a word such as "yes" is no number and
    // gives def.
    bool Bool(const char* key, bool def) const {
        constexpr int kNone = std::numeric_limits<int>::min();
        const int v = Int(key, kNone);
        return v == kNone ? def : v != 0;
    }
    TDateTime Date(const char* key) const { return ParseStoredDateTime(Str(key)); }

private:
    const TScheduleSection& FS;
};

} // namespace

// The one list of what is stored, used for the text file and for the ini object alike. A new field
// needs a line here and one with the same key in ReadScheduleEvent, or it is lost between save and
// load. Free text goes through OneLine or FileNameToStored to stay on its line.
std::vector<std::pair<QString, QString>> ScheduleEventValues(const TSchedule& e) {
    // The colours are written as signed 32-bit numbers because TReader::Int refuses anything above
    // 2147483647. The bits 80000008 in hexadecimal are thus stored as -2147483640, not as
    // 2147483656.
    return {
        {QStringLiteral("EnabledEvent"), B(e.EnabledEvent)},
        {QStringLiteral("DateTime"), FormatIsoDateTime(e.Time)},
        {QStringLiteral("FileName"), FileNameToStored(e.FileName)},
        {QStringLiteral("TaskName"), OneLine(e.TaskName)},
        {QStringLiteral("UseDate"), B(e.UseDate)},
        {QStringLiteral("EveryYear"), B(e.EveryYear)},
        {QStringLiteral("Immediately"), B(e.Imm)},
        {QStringLiteral("Above"), B(e.Above)},
        {QStringLiteral("MuteLev"), I(e.MuteLev)},
        {QStringLiteral("Days"), MaskText(e.Days)},
        {QStringLiteral("Weeks"), MaskText(e.Weeks)},
        {QStringLiteral("UseWeeks"), B(e.UseWeeks)},
        {QStringLiteral("DelPrev"), B(e.DelPrev)},
        {QStringLiteral("DoNotRunIfStopped"), B(e.DoNotRunIfStopped)},
        {QStringLiteral("PausePlaylist"), B(e.PausePlaylist)},
        {QStringLiteral("Shuffle"), B(e.Shuffle)},
        {QStringLiteral("Repeat"), B(e.bRepeat)},
        {QStringLiteral("RepeatPeriod"), I(e.nRepeatPer)},
        {QStringLiteral("RepeatCount"), I(e.nRepeat)},
        {QStringLiteral("RepeatLimit"), B(e.RepeatLimit)},
        {QStringLiteral("Enqueue"), B(e.Enqueue)},
        {QStringLiteral("ClearPlaylist"), B(e.ClearMainPlaylist)},
        {QStringLiteral("UseDaysOfWeek"), B(e.UseDaysOfWeek)},
        {QStringLiteral("Hours"), OneLine(e.Hours)},
        {QStringLiteral("Minutes"), OneLine(e.Minutes)},
        {QStringLiteral("Seconds"), OneLine(e.Seconds)},
        {QStringLiteral("TimeType"), I(e.TimeType)},
        {QStringLiteral("MaxTimeWaitOn"), B(e.MaxTimeWaitOn)},
        {QStringLiteral("DoNotMarkAsScheduled"), B(e.DoNotMarkAsScheduled)},
        {QStringLiteral("MaxTimeWaitSec"), I(e.MaxTimeWaitSec)},
        {QStringLiteral("WaitAction"), I(e.MaxTimeWaitAction)},
        {QStringLiteral("TaskNameAsTitle"), B(e.TaskNameAsTitle)},
        {QStringLiteral("DTMFOn"), B(e.DTMFOn)},
        {QStringLiteral("DTMFString"), OneLine(e.DTMFString)},
        {QStringLiteral("DTMFExitOn"), B(e.DTMFExitOn)},
        {QStringLiteral("DTMFExitString"), OneLine(e.DTMFExitString)},
        {QStringLiteral("DTMFOnly"), B(e.DTMFOnly)},
        {QStringLiteral("FontColor"), I(int32_t(e.FontColor))},
        {QStringLiteral("BackColor"), I(int32_t(e.BackColor))},
        {QStringLiteral("GroupName"), OneLine(e.GroupName)},
        {QStringLiteral("UseFillers"), B(e.UseFillers)},
        {QStringLiteral("FillersRecurse"), B(e.FillersRecurse)},
        {QStringLiteral("FillersSource"), OneLine(e.FillersSource)},
        {QStringLiteral("FillerMaxAmount"), I(e.FillerMaxAmount)},
        {QStringLiteral("Minimized"), B(e.Minimized)},
        {QStringLiteral("DelTask"), I(e.DelTaskAction)},
        {QStringLiteral("DelTaskTime"), FormatIsoDateTime(e.DelTaskTime)},
        {QStringLiteral("DelTaskUseDate"), B(e.DelTaskUseDate)},
        {QStringLiteral("DelTaskEveryYear"), B(e.DelTaskEveryYear)},
        {QStringLiteral("ID"), OneLine(e.Id)},
    };
}

QString ScheduleSectionText(const QString& section, const TSchedule& event) {
    QString text = u'[' + section + QStringLiteral("]\r\n");
    for (const auto& [key, value] : ScheduleEventValues(event))
        text += key + u'=' + value + QStringLiteral("\r\n");
    return text;
}

// Sets each stored field, from its key or from the default given here, so a section with missing
// keys still yields a complete event: enabled, on all seven days, with UseDate off. The section's
// name is not used.
void ReadScheduleEvent(const TScheduleSection& section, TSchedule& e) {
    const TReader r(section);
    e.EnabledEvent = r.Bool("EnabledEvent", true);
    e.Time = r.Date("DateTime");
    e.FileName = FileNameFromStored(r.Str("FileName"));
    e.TaskName = r.Str("TaskName");
    e.UseDate = r.Bool("UseDate", false);
    e.EveryYear = r.Bool("EveryYear", false);
    e.Imm = r.Bool("Immediately", false);
    e.Above = r.Bool("Above", false);
    e.MuteLev = r.Int("MuteLev", 50);
    // The texts are cut to the lengths of their defaults, 7 and 5 characters, before they reach
    // the masks, so surplus characters in a file have no effect.
    SetMaskFromText(e.Days, r.Str("Days", QStringLiteral("1111111")).left(7));
    SetMaskFromText(e.Weeks, r.Str("Weeks", QStringLiteral("00000")).left(5));
    e.UseWeeks = r.Bool("UseWeeks", false);
    e.DelPrev = r.Bool("DelPrev", true);
    e.DoNotRunIfStopped = r.Bool("DoNotRunIfStopped", false);
    e.PausePlaylist = r.Bool("PausePlaylist", false);
    e.Shuffle = r.Bool("Shuffle", false);
    e.bRepeat = r.Bool("Repeat", false);
    e.nRepeatPer = r.Int("RepeatPeriod", 10);
    e.nRepeat = r.Int("RepeatCount", 1);
    e.RepeatLimit = r.Bool("RepeatLimit", false);
    e.Enqueue = r.Bool("Enqueue", false);
    e.ClearMainPlaylist = r.Bool("ClearPlaylist", false);
    e.UseDaysOfWeek = r.Bool("UseDaysOfWeek", true);
    e.Hours = r.Str("Hours", QStringLiteral("000000000000000000000000"));
    e.Minutes = r.Str("Minutes", QStringLiteral("0"));
    e.Seconds = r.Str("Seconds", QStringLiteral("0"));
    e.TimeType = r.Int("TimeType", 0);
    e.MaxTimeWaitOn = r.Bool("MaxTimeWaitOn", false);
    e.DoNotMarkAsScheduled = r.Bool("DoNotMarkAsScheduled", false);
    e.MaxTimeWaitSec = r.Int("MaxTimeWaitSec", 0);
    e.MaxTimeWaitAction = r.Int("WaitAction", 0);
    e.TaskNameAsTitle = r.Bool("TaskNameAsTitle", false);
    e.DTMFOn = r.Bool("DTMFOn", false);
    e.DTMFString = r.Str("DTMFString");
    e.DTMFExitOn = r.Bool("DTMFExitOn", false);
    e.DTMFExitString = r.Str("DTMFExitString");
    e.DTMFOnly = r.Bool("DTMFOnly", false);
    e.FontColor = TColor(r.Int("FontColor", -2147483640));
    e.BackColor = TColor(r.Int("BackColor", -2147483643));
    e.GroupName = r.Str("GroupName");
    e.UseFillers = r.Bool("UseFillers", false);
    e.FillersRecurse = r.Bool("FillersRecurse", true);
    e.FillersSource = r.Str("FillersSource");
    e.FillerMaxAmount = r.Int("FillerMaxAmount", 120);
    e.Minimized = r.Bool("Minimized", false);
    e.DelTaskAction = r.Int("DelTask", 0);
    e.DelTaskTime = r.Date("DelTaskTime");
    e.DelTaskUseDate = r.Bool("DelTaskUseDate", false);
    e.DelTaskEveryYear = r.Bool("DelTaskEveryYear", false);
    // An event stored without an ID gets a random one. It lasts only if the schedule is saved
    // afterwards; otherwise the next load makes another.
    e.Id = r.Str("ID", RandomLetters(20));
    // From here on the fields are run-time state that is not stored. They are reset so that an
    // event object that is filled again keeps nothing from its earlier run.
    e.IntTimeToStart = kNoNextRun;
    e.FillerData.FillerInserted = false;
    e.ItemImageIndex = -1;
    e.WasStartedLast = false;
}

// Turns the ini object's lines into a TScheduleSection by the same rules as ParseScheduleSections
// (lower-case keys, first one wins), so that both sources share one set of defaults.
void ReadScheduleEvent(const TKxIniFile& ini, TSchedule& event, const QString& section) {
    TScheduleSection s;
    s.Name = section;
    for (const QString& line : ini.ReadSectionValues(section)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (!s.Values.contains(key)) s.Values.insert(key, line.mid(eq + 1).trimmed());
    }
    ReadScheduleEvent(s, event);
}

void WriteScheduleEvent(TKxIniFile& ini, const QString& section, const TSchedule& event) {
    for (const auto& [key, value] : ScheduleEventValues(event))
        ini.WriteString(section, key, value);
}

// ---------------------------------------------------------------- date-times

TDateTime ParseStoredDateTime(const QString& text, const QLocale& locale) {
    // The ISO form that ScheduleEventValues writes is tried first, as it does not depend on the
    // locale. Otherwise the text is read in the locale's short date form. The result is 0 for
    // empty or unreadable text.
    TDateTime value = 0;
    if (TryParseIsoDateTime(text, value)) return value;
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    // Only the first blank separates date and time, so the one in "3:05:00 PM" stays in the time
    // part.
    const qsizetype blank = t.indexOf(u' ');
    const QString datePart = blank < 0 ? t : t.left(blank);
    const QString timePart = blank < 0 ? QString() : t.mid(blank + 1).trimmed();
    QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate date = locale.toDate(datePart, format);
    // A short format with a two-digit year, such as "M/d/yy", does not match "3/5/2024", so it is
    // tried again with four digits. The test for "yyyy" also keeps the replacement from doubling a
    // year that is already long.
    if (!date.isValid() && !format.contains(QLatin1String("yyyy"))) {
        QString longYear = format;
        longYear.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        date = locale.toDate(datePart, longYear);
    } else if (date.isValid() && !format.contains(QLatin1String("yyyy")) && date.year() < 1950) {
        // Qt puts two-digit years in the 1900s: 24 is read as 1924 and becomes 2024, while 97
        // stays 1997. Years typed with four digits were read in the branch above or by a "yyyy"
        // format and are not shifted.
        date = date.addYears(100); // two-digit years: 1950 to 2049
    }
    if (!date.isValid()) return 0;
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        // The locale's own forms come before the fixed ones. The "t" stands for the time zone,
        // which is taken out of the long format, with the blank it leaves, so that a plain time
        // can match.
        const QStringList formats = {locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed(),
                                     locale.timeFormat(QLocale::ShortFormat),
                                     QStringLiteral("H:mm:ss"),
                                     QStringLiteral("H:mm"),
                                     QStringLiteral("h:mm:ss AP"),
                                     QStringLiteral("h:mm AP")};
        time = QTime();
        for (const QString& f : formats) {
            time = locale.toTime(timePart, f);
            if (time.isValid()) break;
        }
        // A time that fits no format voids the whole value; falling back to midnight would give
        // the event a moment nobody chose.
        if (!time.isValid()) return 0;
    }
    return EncodeDate(date) + EncodeTime(time);
}

// ---------------------------------------------------------------- engine: load and save

namespace {

// Reads a schedule file's text; a file that is not readable text is read
// from its ".bak" when that is.
QString ReadScheduleFile(const QString& fileName, bool& fromBackup) {
    fromBackup = false;
    const QByteArray bytes = ReadWholeFile(fileName);
    QString text, why;
    // An empty file counts as unusable at first, so that a backup can replace it. why is filled
    // only when there were bytes that could not be decoded.
    if (!bytes.isEmpty() && DecodeScheduleText(bytes, text, &why)) return text;
    const QString bak = BackupName(fileName);
    if (QFileInfo(bak).isFile()) {
        QString bakText;
        if (DecodeScheduleText(ReadWholeFile(bak), bakText)) {
            fromBackup = true;
            return bakText;
        }
    }
    // Empty with no usable backup is a valid schedule without events. Past this line the file had
    // content that did not decode, so why holds the reason.
    if (bytes.isEmpty()) return {}; // an empty schedule
    throw EFileStreamError(QStringLiteral("%1: %2").arg(fileName, why));
}

} // namespace

// An empty name or a missing file returns false without a message; a failure while loading is
// shown to the operator. With append the events are added to the present ones and the current file
// name stays.
bool TSchedulerEngine::LoadSchedule(const QString& fileName, bool append) {
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return false;
    QString error;
    bool ok = true;
    try {
        bool fromBackup = false;
        const QString text = ReadScheduleFile(fileName, fromBackup);
        if (fromBackup)
            Log(QStringLiteral("The schedule file %1 was damaged; its backup was loaded.").arg(fileName),
                lkSystem);
        // The old list is cleared only after the new text has been read and decoded, so an
        // unreadable file leaves the present schedule and its file name in place.
        if (!append) {
            FCurrentScheduleFile = fileName;
            FEvents.clear();
            FHoursCache.Clear();
            ++FListGeneration;
        }
        for (const TScheduleSection& section : ParseScheduleSections(text)) {
            auto event = std::make_unique<TSchedule>();
            ReadScheduleEvent(section, *event);
            AddEvent(std::move(event));
        }
    } catch (const std::exception& e) {
        ok = false;
        error = QString::fromUtf8(e.what());
    }
    // Runs after a failure too, since the list may have changed before the exception came. The
    // message follows last, when the views are up to date.
    UpdateScheduleList();
    UpdateDTMFChecker();
    if (!ok)
        FHost.ShowErrorMessage(QStringLiteral("Error!"),
                               QStringLiteral("Unable to load scheduled events! (%1)").arg(error));
    return ok;
}

// Composes the whole text in memory and then writes it in one go. Failures to write are shown to
// the operator and return false, with the current file name unchanged.
bool TSchedulerEngine::SaveSchedule(const QString& fileName, TSaveOptions options) {
    QString text;
    for (int i = 0; i < EventCount(); ++i) {
        if (options & soSelectedOnly) {
            // An event without a row in the list cannot be selected and is left out; without a
            // list control, nothing is saved under this option.
            const int row = FindScheduleListItem(i);
            if (row == -1 || !FList || !FList->Selected(row)) continue;
        }
        // The number is the event's index, so a partial save can have gaps: events 1 and 3 give
        // [event1] and [event3]. Loading goes by the order of the sections, not by their names.
        text += ScheduleSectionText(QStringLiteral("event%1").arg(i), *FEvents[size_t(i)]);
    }
    try {
        // Thrown inside the try so that a missing name takes the same path to the operator as a
        // failed write.
        if (fileName.isEmpty()) throw EFileStreamError(QStringLiteral("no file name"));
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        // The leading bytes are the UTF-8 mark. Without them DecodeScheduleText would take the
        // file for ANSI text and spoil characters outside ASCII.
        WriteFileAtomic(fileName, "\xEF\xBB\xBF" + text.toUtf8());
    } catch (const EFileStreamError& e) {
        FHost.ShowErrorMessage(QStringLiteral("Error!"),
                               QStringLiteral("Unable to save scheduled events! (%1)").arg(e.Message()));
        return false;
    }
    // Comes after the write, so a failed save returns before the backup is touched.
    BackupFile(fileName);
    // With soDoNotChangeCurrentFile the text goes to another file while ScheduleSavePath keeps
    // returning the earlier one.
    if (!(options & soDoNotChangeCurrentFile)) FCurrentScheduleFile = fileName;
    return true;
}

// The current schedule file if there is one, else a path named after the profile.
QString TSchedulerEngine::ScheduleSavePath() const {
    if (!FCurrentScheduleFile.isEmpty()) return FCurrentScheduleFile;
    QString profile = QFileInfo(CurrentProfilePath()).fileName();
    if (profile.isEmpty()) profile = QStringLiteral("Default.prf");
    // Cuts the last four characters, so the profile's extension must be a dot and three letters:
    // "Default.prf" gives "Default.sdl".
    return DataFolder() + QStringLiteral("Presets/Schedule/") + profile.left(profile.size() - 4) +
           QStringLiteral(".sdl");
}

} // namespace kx
