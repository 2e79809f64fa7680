#pragma once
// The crash handler: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) or an exception that nothing catches leaves a text report in the
// data folder, "bugreport_<yyyymmdd-hhnnss>.txt", and the process then ends
// by the signal's default action (non-zero, so a watchdog restarts it).
//
// The handler runs on an alternate signal stack, so a stack overflow is
// reported too, and makes only async-signal-safe calls: every path, header
// line and the local-time offset are prepared when it is installed. A report
// that cannot be written (folder missing, read only, disk full) never stops
// the process from ending; the report also goes to standard error.
//
// The report reads:
//   date/time          : 2026-12-14, 17:20:11
//   program            : <program line given at installation>
//   style name         : <current style name>
//   process id, thread (id and name), signal (with code), fault address
//   (or the sending process for a signal sent by kill or abort),
//   exception message (uncaught exceptions), the watchdog line when asked,
//   then the crashing thread's backtrace: one line per frame with module and
//   offset, and the function name where the module exports its symbol.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx::sys {

class TSafeText;

struct TCrashSetup {
    QString reportFolder;      // where reports are written (the data folder)
    QString programLine;       // e.g. "player 5.1.0"
    QStringList extraLines;    // further header lines, written after the thread lines
    QString styleName;         // the style in use at installation
    bool watchdog = false;     // adds "Program will be restarted because of fatal error."
};

// Installs the handlers for the whole process and an alternate stack for the
// calling thread. Installing again replaces the prepared texts. Main thread,
// before other threads start.
void InstallCrashHandler(const TCrashSetup& setup);

// Gives the calling thread an alternate signal stack of its own, so that a
// stack overflow on it is reported as well (other crashes are reported
// without it). Freed when the thread ends. Any thread; idempotent.
void PrepareCrashStackForThread();

// Replaces the style name written into reports. Any thread.
void SetCrashStyleName(const QString& name);
// Switches the watchdog line of reports on or off. Any thread.
void SetCrashWatchdog(bool on);

// For reports the process writes of itself (the freeze check), made of the
// texts prepared at installation: the header lines (time, program, style,
// process id), the extra lines, and a new report file in the report folder
// (-1 when none can be made or nothing is installed). Async-signal-safe.
void PutCrashReportHeader(TSafeText& text);
void PutCrashReportExtraLines(TSafeText& text);
int OpenCrashReportFile();

} // namespace kx::sys
