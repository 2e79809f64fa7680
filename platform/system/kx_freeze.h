#pragma once
// The freeze check: a watch thread asks the main thread, through its Qt
// event queue, to note that it still turns. When such a request has waited
// longer than the freeze time, the main thread is frozen: the watch thread
// takes the main thread's backtrace (by signalling that thread, whose
// handler records its own stack) and writes one report into the crash
// reports' folder (kx_crash: "bugreport_<yyyymmdd-hhnnss>.txt", the same
// header lines). It does not end the process. The next report comes only
// after the main thread has turned again (one report per freeze).
//
// While paused (the start-up holds the main thread for long stretches) no
// request waits and nothing is reported; pausing is counted, so each pause
// needs its resume.

#include <cstdint>

namespace kx::sys {

struct TFreezeSetup {
    int64_t freezeMs = 60000; // how long the main thread may stand still
    int64_t pollMs = 1000;    // how often the watch thread looks
    bool paused = false;      // starts paused (one pause to resume)
};

// Starts the watch thread; the caller's thread is the main thread, which
// must run a Qt event loop (a QCoreApplication exists). Starting again
// replaces the times. Main thread.
void StartFreezeCheck(const TFreezeSetup& setup);
// Ends the watch thread. Main thread.
void StopFreezeCheck();
// Any thread.
void PauseFreezeCheck();
void ResumeFreezeCheck();
bool FreezeCheckRunning();
// Freeze reports written so far (tests).
int FreezeReportCount();

} // namespace kx::sys
