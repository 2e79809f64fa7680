/*
 * Records station events as rows in a list view and as lines in one CSV report per day, and loads
 * those reports back into the view. AddLogEntry moves each entry to the main thread, where
 * AddLogEntryMain adds the row, passes the line to the day logger and notifies the host. The state
 * in S() has no lock, so apart from AddLogEntry the functions that touch it belong on the main
 * thread. FormatReportLine and SplitReportLine must stay each other's counterpart. A separate
 * start-up log runs from the first StartupLog call until CloseStartupLog.
 */
#include "foundation/ov_eventlog.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_hostsettings.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_log.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

#include <atomic>
#include <memory>

namespace kx {

namespace {

// Frees a replaced day logger on its own thread, so that writing its
// remaining lines never holds up the main thread.
class TLoggerFreeThrd final : public TThread {
public:
    explicit TLoggerFreeThrd(std::unique_ptr<TLog> logger)
        : TThread("LoggerFree"), FLogger(std::move(logger)) {
        // Counted at construction and not in Execute, so CloseEventLog also waits for a thread
        // that has been created but has not begun to run.
        ++Running();
    }
    ~TLoggerFreeThrd() override = default;
    static std::atomic<int>& Running() {
        static std::atomic<int> n{0};
        return n;
    }

protected:
    void Execute() override {
        // The order matters: destroying the logger finishes its work, only then does the count
        // fall, and the main thread is woken last so that a waiting CloseEventLog sees the new
        // count.
        FLogger.reset();
        --Running();
        NotifyMainThread();
    }

private:
    std::unique_ptr<TLog> FLogger;
};

// Main-thread state of the module.
struct TEventLogState {
    // Not owned. While it is null no rows are added, but the report file is still written.
    TKxListModel* view = nullptr;
    std::unique_ptr<TLog> dayLogger;
    int64_t failuresSeen = 0; // write failures of the day logger already reported
    bool busy = false;
    bool suppress = false;
    // Start-up log
    std::unique_ptr<QFile> startup;
    int64_t startupTick = 0;
    // Set by CloseStartupLog or by a failed open; StartupLog then ignores its calls until
    // ResetStartupLog.
    bool startupClosed = false;
};

TEventLogState& S() {
    static TEventLogState s;
    return s;
}

std::shared_ptr<const THostSettings> Host() {
    return HostSettings();
}

TDateTime StationNowDT() {
    const auto services = FoundationServices();
    return StationNow(services->StationOffsetSeconds ? services->StationOffsetSeconds() : 0);
}

QString TimeText(TDateTime now) {
    const QTime t = TimeOf(now);
    if (Host()->Clock24h) return t.toString(QStringLiteral("HH:mm:ss"));
    return LongTimeText(t);
}

QString ShortDate(const QDate& d) {
    return QLocale::system().toString(d, QLocale::ShortFormat);
}

bool NeedsQuotes(const QString& f) {
    // The range 1 to 32 includes the blank, so any text of several words is quoted, not only one
    // holding a quote or the ';' separator.
    for (QChar c : f)
        if (c == u'"' || c == u';' || (c.unicode() >= 1 && c.unicode() <= 32)) return true;
    return false;
}

bool IsFormulaStart(QChar c) {
    // Spreadsheet programs may take a cell that begins with one of these as a formula.
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

// The destructor clears the flag on every way out of AddLogEntryMain, early returns and exceptions
// included.
struct TBusyGuard {
    TBusyGuard() { S().busy = true; }
    ~TBusyGuard() { S().busy = false; }
};

void AddViewRow(const QString& caption, const QString& kind, const QString& text, const QString& extra,
                const QString& date) {
    TKxListModel* v = S().view;
    if (!v) return;
    TVirtualItem row;
    row.Caption = caption;
    row.SubItems[0] = kind;
    row.SubItems[1] = text;
    row.SubItems[2] = extra;
    row.SubItems[3] = date;
    v->_insert(v->Count(), row);
}

// Follows the new row unless the operator has scrolled back; the last row
// becomes the focused row in any case.
void FollowLastRow(int previousLast) {
    TKxListModel* v = S().view;
    if (!v || v->Count() == 0) return;
    int first = 0, last = -1;
    v->GetVisibleItemIndexes(first, last);
    // previousLast is the index the old last row has now. If it is 49 and rows 30 to 49 are
    // visible, the view follows; with rows 10 to 29 visible it stays put. A negative index (no
    // earlier row left) or a view without a page size also follows.
    const bool follow =
        previousLast < 0 || v->RowsPerPage() <= 0 || (previousLast >= first && previousLast <= last);
    if (follow) v->MakeVisible(v->Count() - 1);
    v->SetItemFocused(v->Count() - 1);
}

void Notify(const QString& text, int kind) {
    const auto host = Host();
    if (!host->Notify) return;
    // Output messages are passed on whatever their kind, except for "Cannot start broadcasting",
    // which is dropped here even as an error. Other texts are passed on only when they are errors.
    if (text.contains(QLatin1String(" (output "), Qt::CaseInsensitive)) {
        if (!text.contains(QLatin1String("Cannot start broadcasting"), Qt::CaseInsensitive))
            host->Notify(0, text);
    } else if (kind == lkError) {
        host->Notify(2, text);
    }
}

void AddLogEntryMain(const QString& text, int kind, const QString& extra, const TPlaylistEntry* entry) {
    TEventLogState& s = S();
    if (s.busy) return; // re-entrant call from a handler run while logging
    // Must come after the busy check: a guard made in a nested call would clear the flag of the
    // outer call when it ended.
    TBusyGuard busy;
    const auto host = Host();
    if (host->Terminating && host->Terminating()) return;

    // Taken once, so the file name, the time and the date column agree even when midnight passes
    // during the call.
    const TDateTime now = StationNowDT();
    const QString fileName = GetReportFileName(now);
    QString flat = text;
    // One entry has to be one report line, because LoadReportFile splits at line breaks. The pair
    // is replaced first so that CR LF gives one blank and not two.
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(u'\r', u' ');
    flat.replace(u'\n', u' ');
    QStringList fields{TimeText(now), LogKindName(kind), flat, extra};
    if (entry) fields << ReportTrackElement(*entry);

    if (s.view) {
        const int previousLast = s.view->Count() - 1;
        s.view->Lock();
        AddViewRow(u' ' + fields[0], fields[1], fields[2], fields[3], ShortDate(DateOf(now)) + u' ');
        int removed = 0;
        // Removes a block of the oldest rows at once, so trimming is not repeated for every new
        // entry when the list is full.
        if (s.view->Count() > kMaxLogRows)
            for (; removed < kLogTrimRows; ++removed)
                s.view->_delete(0);
        s.view->Unlock();
        // Trimming moved the remaining rows up, so the old last index is lowered by the same
        // number.
        FollowLastRow(previousLast - removed);
    }

    QString error;
    try {
        if (host->MakeReport) {
            // The day changes here: the first entry after midnight yields another file name and so
            // a new logger. A changed report folder has the same effect.
            if (!s.dayLogger || s.dayLogger->FileName().compare(fileName, Qt::CaseInsensitive) != 0) {
                if (s.dayLogger) {
                    auto t = std::make_unique<TLoggerFreeThrd>(std::move(s.dayLogger));
                    t->FreeOnTerminate = true;
                    // The unique_ptr gives up the thread before it starts, since an object that
                    // frees itself must have no second owner.
                    t.release()->Start();
                }
                s.dayLogger = std::make_unique<TLog>(fileName, TLogEncoding::Utf16LE, 0);
                s.failuresSeen = 0;
            }
            // The line goes to the logger before its failure count is looked at, so the current
            // entry is handed over even when an error is then reported.
            s.dayLogger->Log(FormatReportLine(fields));
            // The writer keeps lines it could not write and tries again with
            // the next ones; the operator hears of it once per failed batch.
            const int64_t failures = s.dayLogger->Writer() ? s.dayLogger->Writer()->WriteFailures() : 0;
            if (failures > s.failuresSeen) {
                s.failuresSeen = failures;
                // Caught just below. The throw skips Notify and leads to the early return that
                // keeps the suppress mark. The next entry throws again only if the failure count
                // has risen further.
                throw EFileStreamError(QStringLiteral(
                    "the file cannot be written; the lines are kept and written when it can be"));
            }
        }
        if (!s.suppress) Notify(text, kind);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        AddLogViewText(QStringLiteral("Error saving report to \"%1\": %2").arg(fileName, error));
        return; // the suppress mark stays as it was
    }
    // The mark covers one entry: the first that gets this far without an error uses it up.
    s.suppress = false;
}

} // namespace

QString LogKindName(int kind) {
    static const char* const kNames[] = {"", "system", "broadcast", "error", "scheduler", "playback"};
    return kind >= 0 && kind <= 5 ? QString::fromLatin1(kNames[kind]) : QString();
}

void AddLogEntry(const QString& text, int kind, const QString& extra, const TPlaylistEntry* entry) {
    if (IsMainThread()) {
        AddLogEntryMain(text, kind, extra, entry);
        return;
    }
    // The entry is copied because the caller's object may be gone by the time the main thread runs
    // the call. The logged time is also the moment of that run, not of this call.
    std::shared_ptr<TPlaylistEntry> copy = entry ? std::make_shared<TPlaylistEntry>(*entry) : nullptr;
    QueueInMainThread([text, kind, extra, copy] { AddLogEntryMain(text, kind, extra, copy.get()); });
}

void SuppressNextLogNotification() {
    S().suppress = true;
}

void SetLogListView(TKxListModel* view) {
    // The view has to be set first: SetErrorSink delivers the kept error reports at once, and each
    // becomes a log entry that should get its row. With a null view the sink is removed and new
    // reports are kept again.
    S().view = view;
    if (view)
        SetErrorSink([](const QString& text) { AddLogEntry(text, lkError); });
    else
        SetErrorSink({});
}

QString GetReportFileName(TDateTime dt) {
    if (dt == 0) dt = StationNowDT();
    const QDate d = DateOf(dt);
    QString folder = Host()->ReportFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    // Zero padding (month 3 gives "03") keeps the names in date order and matches the pattern
    // LoadReportFile uses to get the day back from the name.
    return QStringLiteral("%1%2-%3-%4.csv")
        .arg(folder)
        .arg(d.year(), 4, 10, QChar(u'0'))
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.day(), 2, 10, QChar(u'0'));
}

// Writes to the view only, never to the report file, so AddLogEntryMain can use it to show a
// report error without causing another write.
void AddLogViewText(const QString& text) {
    TKxListModel* v = S().view;
    if (!v) return;
    const int previousLast = v->Count() - 1;
    AddViewRow(TimeText(StationNowDT()), LogKindName(lkError), text, QString(), QString());
    FollowLastRow(previousLast);
}

QString FormatReportLine(const QStringList& fields) {
    QString line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0) line += u';';
        QString f = fields[i];
        // The apostrophe is added before quoting so that it lies inside the quotes, where
        // SplitReportLine finds it after unquoting. The field =A1;"x" is written as "'=A1;""x""".
        if (!f.isEmpty() && IsFormulaStart(f[0])) f.prepend(u'\'');
        if (NeedsQuotes(f)) {
            f.replace(QLatin1String("\""), QLatin1String("\"\""));
            line += u'"' + f + u'"';
        } else {
            line += f;
        }
    }
    return line;
}

QStringList SplitReportLine(const QString& line) {
    QStringList fields;
    QString cur;
    int i = 0;
    const int n = int(line.size());
    bool more = true;
    // Runs at least once and once more after every ';', so an empty line gives one empty field and
    // "a;b;" gives three, the last one empty.
    while (more) {
        cur.clear();
        if (i < n && line[i] == u'"') {
            ++i;
            while (i < n) {
                if (line[i] == u'"') {
                    // Two quotes in a row stand for one quote in the text; a single one ends the
                    // quoted part. If the closing quote is absent, the rest of the line belongs to
                    // the field.
                    if (i + 1 < n && line[i + 1] == u'"') {
                        cur += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cur += line[i++];
            }
        }
        while (i < n && line[i] != u';')
            cur += line[i++];
        more = i < n;
        ++i;
        // The apostrophe is removed only in front of a formula character, so a text such as "'tis"
        // keeps it.
        if (cur.size() >= 2 && cur[0] == u'\'' && IsFormulaStart(cur[1])) cur.remove(0, 1);
        fields << cur;
    }
    return fields;
}

QString ReportTrackElement(const TPlaylistEntry& entry) {
    const auto host = Host();
    QString xml;
    if (host->FormatTrackXML) xml = host->FormatTrackXML(entry);
    // The fallback is used both when the host has no formatter and when the formatter returns
    // nothing.
    if (xml.isEmpty())
        xml = QStringLiteral("<TRACK ARTIST=\"%1\" TITLE=\"%2\" />")
                  .arg(EscapeXml(entry.artist), EscapeXml(entry.title));
    const auto services = FoundationServices();
    const int listeners = services->ListenerCount ? services->ListenerCount() : 0;
    const QString added =
        QStringLiteral("LISTENERS=\"%1\" IDENT=\"%2\" ").arg(listeners).arg(EscapeXml(entry.Identifier));
    const QLatin1String head("<TRACK ");
    // The added attributes go directly behind "<TRACK ", ahead of the existing ones. An element
    // that starts differently is left without them.
    if (xml.startsWith(head)) xml.insert(head.size(), added);
    // Control characters, line breaks among them, become blanks so that the element fits on one
    // report line.
    for (QChar& c : xml)
        if (c.unicode() < 32) c = u' ';
    return xml;
}

void LoadReportFile(const QString& fileName, bool clear) {
    TKxListModel* v = S().view;
    if (!v || !QFileInfo::exists(fileName)) return;
    QStringList lines;
    try {
        QString text = DecodeTextBytes(ReadWholeFile(fileName));
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines = text.split(u'\n', Qt::SkipEmptyParts);
    } catch (const std::exception& e) {
        AddLogViewText(QStringLiteral("Error opening report: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The day comes from the file name, since the lines hold only the time. Any other name leaves
    // the date column empty.
    const QDate day = QDate::fromString(QFileInfo(fileName).completeBaseName(), QStringLiteral("yyyy-MM-dd"));
    const QString date = day.isValid() ? ShortDate(day) : QString();
    v->Lock();
    // Cleared only after the file has been read, so a failed read leaves the rows that are already
    // shown.
    if (clear) v->ClearList();
    std::vector<TVirtualItem> rows;
    const int from = std::max(0, int(lines.size()) - kReportLinesLoaded);
    rows.reserve(size_t(lines.size() - from));
    for (int i = from; i < lines.size(); ++i) {
        const QStringList f = SplitReportLine(lines[i]);
        // The view needs the first four fields, so shorter lines are skipped. A fifth field, the
        // track element, is not shown.
        if (f.size() <= 3) continue;
        TVirtualItem row;
        row.Caption = u' ' + f[0];
        row.SubItems[0] = f[1];
        row.SubItems[1] = f[2];
        row.SubItems[2] = f[3];
        row.SubItems[3] = date;
        rows.push_back(std::move(row));
    }
    std::vector<const TVirtualItemData*> recs;
    recs.reserve(rows.size());
    for (const TVirtualItem& r : rows)
        recs.push_back(&r);
    v->InsertRows(v->Count(), recs);
    v->Unlock();
}

void LoadRecentReports() {
    const TDateTime now = StationNowDT();
    // Times are counted in days, so now - 1 is the same time yesterday. Yesterday's report is
    // loaded first to keep the rows in time order.
    LoadReportFile(GetReportFileName(now - 1), true);
    LoadReportFile(GetReportFileName(now), false);
    if (TKxListModel* v = S().view; v && v->Count() > 0) v->MakeVisible(v->Count() - 1);
}

void CloseEventLog() {
    // The current logger is destroyed on this thread, while those of earlier days may still be
    // finishing on their own; the wait for them has a limit, so shutdown cannot hang on them.
    S().dayLogger.reset();
    S().failuresSeen = 0;
    MainThreadWaitFor([] { return TLoggerFreeThrd::Running().load() == 0; }, 30000);
}

int64_t ReportWriteFailures() {
    // Covers the current day logger only, so the number starts again from 0 with each new report
    // file.
    const TLog* l = S().dayLogger.get();
    return l && l->Writer() ? l->Writer()->WriteFailures() : 0;
}

void StartupLog(const QString& text) {
    TEventLogState& s = S();
    if (s.startupClosed) return;
    // The first call creates the file, replacing the one from an earlier start, and sets the zero
    // point of the times.
    if (!s.startup) {
        const auto services = FoundationServices();
        const QString folder = services->DataFolder ? services->DataFolder() : QString();
        auto f = std::make_unique<QFile>(folder + QStringLiteral("startuplog.txt"));
        if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            s.startupClosed = true; // no start-up log, no message
            return;
        }
        s.startup = std::move(f);
        s.startupTick = GetTicks64();
    }
    const double seconds = double(GetTicks64() - s.startupTick) / 1000.0;
    // 1234 ms after the first line the prefix is "[ 1.23] ".
    const QByteArray line = QString::asprintf("[%5.2f] ", seconds).toUtf8() + text.toUtf8() + "\r\n";
    s.startup->write(line);
    // Flushed line by line so that the text is in the file even if the program ends abruptly
    // during start-up.
    s.startup->flush();
}

void CloseStartupLog() {
    S().startupClosed = true;
    S().startup.reset();
}

void ResetStartupLog() {
    // The next StartupLog call opens the file anew, which empties it and restarts the time at
    // zero.
    S().startup.reset();
    S().startupClosed = false;
}

} // namespace kx
