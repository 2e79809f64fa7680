#pragma once
// The start-up steps of the player before any window exists: one instance
// per data folder, the tag reader, the start delay, the default sound
// devices and the track database; and the seams of the crash reporter.
//
// The single-instance rule: the running instance holds an advisory lock on
// "~tmp" in the data folder and publishes the data-folder alias naming its
// main endpoint (platform/ipc). A second start that finds the lock held
// looks the alias up; when the endpoint is a live process of this very
// executable it posts WM_RESTORE_INSTANCE to it, says so in one line on
// standard error and ends; otherwise (or when the post fails) it tells the
// operator (unless the restart marker exists) and ends.
//
// Main thread only, before the message loop.

#include "audio/audio_init.h"
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>

namespace kx {

class IShellDialogs;
class TOutputDevice;
class TInputDevice;

// Texts of the start-up messages.
extern const char* const kTempFileMessage;         // "Unable to create the temp file."
extern const char* const kPreviousInstanceMessage; // "Unable to activate the previous instance. …"
extern const char* const kNoSoundCardQuestion;     // "There is no sound card detected. …"
// The line a second start writes to standard error once it has asked the
// running instance to come to the front.
extern const char* const kAlreadyRunningLine;

// What the start-up checks do (the program's; tests give their own).
struct TStartupOptions {
    QStringList Arguments;                 // program arguments, [0] the program
    std::function<void(int64_t ms)> Sleep; // the start delay (default: the thread sleeps)
    // Installs the crash reporter for the process (the program does; tests
    // keep their own handlers).
    bool CrashHandler = false;
};

// False when this process must not start (another instance runs). Writes
// "Starting up" to the start-up log once the instance lock is held.
bool StartupChecks(const TStartupOptions& options, IShellDialogs& dialogs);
// True when another instance holds the lock and this process must stop.
bool CheckSingleInstance(IShellDialogs& dialogs);
// The endpoint id of the running instance's main window when it is a live
// process of this executable; 0 when none is found.
int32_t FindPreviousInstanceWindow();
bool InstanceLockHeld();
void ReleaseInstanceLock();
// The first "--delay=N" argument: waits N seconds (1 … 3600 only) and logs
// "Startup Delay N sec". Returns the seconds waited.
int ApplyStartupDelay(const QStringList& arguments, const std::function<void(int64_t ms)>& sleep = {});
bool HasDelayArgument(const QStringList& arguments);

// Sound devices of the system settings.
void SetDefaultDevices(IShellDialogs& dialogs);
void PickDefaultWasapiOutput(TOutputDevice& device);
void PickDefaultInput();
void FindDefaultWasapiInput(TInputDevice& device);
// InstallSoundDeviceLister: audio/audio_init.h.

// Points the user accounts at the system settings, the dialogs and the
// event log; userChanged runs after a log-in.
void WireUserAccounts(IShellDialogs& dialogs, std::function<void()> userChanged);

void InitTagLoaderFromSettings();
// The track database of the system settings (AdditionalInfoStorage); a
// MySQL host may carry its port ("host:port").
void OpenTrackDatabase();

// Seams of the crash reporter (built with the watchdog): the report
// handler, and pausing and resuming the main thread's freeze check.
void CrashReportHook(QStringList& report);
void PauseFreezeCheck();
void ResumeFreezeCheck();

} // namespace kx
