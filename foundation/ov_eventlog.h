#pragma once
// The event log: one routine, AddLogEntry, through which everything the
// operator and the station's records should know is logged. Each entry
// becomes a row of the on-screen log and, with reports on, a line of the
// day's report file ("yyyy-mm-dd.csv", UTF-16 LE, ';'-separated) written by
// a background writer. Also the start-up log ("startuplog.txt").
//
// AddLogEntry may be called on any thread (it is passed to the main thread,
// which owns the log view). Everything else: main thread only.

#include "foundation/BaseType.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

namespace kx {

class TKxListModel;
class TLog;

enum TLogKind : uint8_t {
    lkNone = 0,
    lkSystem = 1,
    lkBroadcast = 2,
    lkError = 3,
    lkScheduler = 4,
    lkPlayback = 5
};

// "", "system", "broadcast", "error", "scheduler", "playback".
QString LogKindName(int kind);

// Rows of the log view: beyond kMaxLogRows the oldest kLogTrimRows go.
constexpr int kMaxLogRows = 500;
constexpr int kLogTrimRows = 11;
// Report lines read back per file at start.
constexpr int kReportLinesLoaded = 500;

void AddLogEntry(const QString& text, int kind, const QString& extra = {},
                 const TPlaylistEntry* entry = nullptr);
void SuppressNextLogNotification();
// Registers the log view (nullptr: none). A registered view also becomes the
// receiver of ReportError (as error entries).
void SetLogListView(TKxListModel* view);
// The day report file of a station date-time; 0 = now on the station clock.
QString GetReportFileName(TDateTime dt = 0);
// A row in the log view only: current time, "error", text.
void AddLogViewText(const QString& text);
void LoadReportFile(const QString& fileName, bool clear);
// Yesterday's report, then today's (station dates); scrolls to the end.
void LoadRecentReports();
// Writes what the day logger holds and stops it; waits for replaced loggers
// still writing. Module end, and tests.
void CloseEventLog();
// Batches the current day logger could not write so far (they stay queued).
int64_t ReportWriteFailures();

// One report line from its fields: ';'-separated, a field quoted (quotes
// doubled) when it holds '"', ';' or a character 1..32. A field that starts
// with '=', '+', '-' or '@' gets a leading "'", so that a spreadsheet shows
// it as text instead of running it as a formula.
QString FormatReportLine(const QStringList& fields);
// The fields of a report line (the leading "'" of a guarded field removed).
QStringList SplitReportLine(const QString& line);
// The TRACK element of a report line for an entry, with LISTENERS and IDENT.
QString ReportTrackElement(const TPlaylistEntry& entry);

// The start-up log: "[%5.2f] %s", seconds since the first line.
void StartupLog(const QString& text);
void CloseStartupLog();
// Opens the start-up log again (a new start; tests).
void ResetStartupLog();

} // namespace kx
