#pragma once
// The watchdog guard, both sides.
//
// The player's side: the guard process it started or was given by the
// resume marker ("+?wdog_resume <guard pid>"). The guard is only ever
// signalled when it is still our guard program: a process we started is
// held as our child (its id cannot be reused before we reap it), an
// adopted one by a pidfd opened once its executable proved to be the guard
// program; without either, /proc/<id>/exe is checked at the moment of the
// signal. A reused process id is never signalled. Process-wide; main thread.
//
// The guard's side (the program orvalis_guard): watches the player with a
// pidfd and asks it every few seconds for its health (0x8259). It restarts
// the player with "+?wdog_resume <own pid>" (same environment and folder)
// when the process ends while the guard lives, when the answer is 0, or
// when no answer came for the hang time (then it kills the player first),
// and watches the new process. It gives up after a number of restarts
// within a time window. SIGTERM ends it with code 0. Every decision is one
// line of its log file; the line of a process that ended names the signal
// or the exit code.
//
// The restart is taken over by a player started in advance (a standby): a
// few seconds after each start the guard starts the next player with the
// marker, kStandbyVariable=1 in its environment and a socket as its
// standard input. That process loads the program and waits at the entry of
// main(), before it reads or opens anything: a restart then only tells it
// to go on, and the station is not off air while the program's libraries
// load (half a second and more). When the guard ends, the standby reads
// the end of its input and ends too.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <sys/types.h>

namespace kx {

// ---- the player's side

extern const char* const kWatchdogResumeMarker; // "+?wdog_resume"

// The guard id known now (0: none).
int32_t WatchdogGuardId();
// Starts the guard program from an argument list in workDir and keeps it
// as our child. False with the system's error text.
bool StartWatchdogProcess(const QStringList& args, const QString& workDir, QString* error);
// Takes the id of the marker. A live process whose executable is
// guardProgram is held by a pidfd from now on.
void AdoptWatchdogGuard(int32_t id, const QString& guardProgram);
// Ends the guard with SIGTERM when it is still our guard; forgets it.
void StopWatchdogGuard();

// Set to "1" in the environment of a standby; a standby that took over
// turns it into "0" in place, so that /proc/<pid>/environ tells the two apart.
extern const char* const kStandbyVariable; // "ORVALIS_STANDBY"
// The first call of the program: in a standby, waits for the guard's word
// on standard input and returns once it came (standard input is /dev/null
// from then on); when the guard ended instead, ends the process quietly.
// Elsewhere returns at once.
void WaitWhileStandby();

// ---- the guard's side

struct TGuardOptions {
    int64_t PingMs = 5000;     // how often the health is asked
    int64_t AnswerMs = 5000;   // how long one question waits
    int64_t HangMs = 30000;    // no answer for this long: killed and restarted
    int64_t WindowMs = 600000; // the window of the restart limit
    int MaxRestarts = 5;       // restarts within the window before giving up
    int64_t EndWaitMs = 30000; // --restart: how long the old process may take to end
    int64_t StandbyMs = 2000;  // a standby is started this long after a start (0: none)
    QString LogFile;           // one line per decision (empty: none)
    // The times from the environment: ORVALIS_GUARD_PING_MS, …_ANSWER_MS,
    // …_HANG_MS, …_WINDOW_MS, …_END_WAIT_MS, …_STANDBY_MS (0 allowed),
    // ORVALIS_GUARD_MAX_RESTARTS
    // (tests shorten them; the player's environment reaches the guard).
    void ReadEnvironment();
};

// Watches the player process pid and restarts playerPath as described
// above. Returns the exit code: 0 after SIGTERM, 1 after giving up.
// term: a signalfd of SIGTERM and SIGINT made beforehand (-1: made here).
int RunGuard(pid_t pid, const QString& playerPath, const TGuardOptions& options, int term = -1);
// The restart mode: waits for pid to end (SIGKILL after EndWaitMs), starts
// program once, ends (0 started, 1 not).
int RunGuardRestart(pid_t pid, const QString& program, const TGuardOptions& options);
// The guard's log is moved to its previous generation
// ("orvalis_guard_prv.txt", one kept) before a line would take it past this.
constexpr int64_t kGuardLogMaxBytes = 1048576;

// The program: "orvalis_guard <pid> <player path>" or
// "orvalis_guard --restart <pid> <program path>"; the log goes to the data
// folder's "Log/orvalis_guard.txt".
int RunGuardProgram(int argc, char** argv);

} // namespace kx
