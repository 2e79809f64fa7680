#pragma once
// The program block of the player: the module initialisations, the start-up
// checks, the main window and the message loop, and the finalisations.
// Log-off, system shutdown and SIGTERM close the program in order.

#include "shell/ov_playershell.h"
#include "shell/ov_shellaudio.h"
#include "shell/ov_shelloverlays.h"
#include "shell/ov_shellsongrequests.h"

#include <functional>
#include <memory>

class QWidget;

namespace kx {

class IShellBroadcast;
class IShellWindow;
class ISchedulerHost;
class TShellScheduler;
class TSweepers;

// The main window the program shows: a widget that implements IShellWindow
// and learns its shell once the shell exists; its scheduler page is the
// scheduler's panel (null: a window without one).
struct TPlayerWindow {
    std::unique_ptr<QWidget> Widget;
    IShellWindow* Window = nullptr;
    std::function<void(TPlayerShell*)> SetShell;
    ISchedulerHost* SchedulerPanel = nullptr;
};
using TPlayerWindowFactory = std::function<TPlayerWindow()>;

// Broadcasting (the stream outputs), which learns its shell once the shell
// exists.
struct TPlayerBroadcastParts {
    std::unique_ptr<IShellBroadcast> Service;
    std::function<void(TPlayerShell*)> SetShell;
};
using TPlayerBroadcastFactory = std::function<TPlayerBroadcastParts()>;

// The program's services around its window: the audio extras (relay,
// stream archive, DTMF checker), the broadcasting, and the scheduler with
// the window's scheduler page as its panel. RunPlayer makes them once; a
// test makes them around the same window to run the shell on its own
// options and clock.
class TPlayerComposition {
public:
    TPlayerComposition(TPlayerWindow& window, IShellDialogs& dialogs, TPlayerBroadcastParts broadcast);
    ~TPlayerComposition();
    TPlayerComposition(const TPlayerComposition&) = delete;
    TPlayerComposition& operator=(const TPlayerComposition&) = delete;

    // What the shell is given; the power action is the caller's.
    TShellServices Services();
    // Joins the services and the window to the shell; null lets them go.
    void SetShell(TPlayerShell* shell);
    TShellScheduler& Scheduler() { return *FScheduler; }
    TShellAudioExtras& Audio() { return FAudio; }

private:
    TPlayerWindow& FWindow;
    IShellDialogs& FDialogs;
    TShellAudioExtras FAudio;
    TSongRequestsNeighbour FSongRequests;
    TShellOverlays FOverlays;
    TPlayerBroadcastParts FBroadcast;
    std::unique_ptr<TSweepers> FSweepers;
    std::unique_ptr<TShellScheduler> FScheduler;
};

// Runs the player on the window the first factory makes (required: the
// program's main window) with the broadcasting the second makes; returns
// the process's exit code.
int RunPlayer(int argc, char** argv, const TPlayerWindowFactory& makeWindow,
              const TPlayerBroadcastFactory& makeBroadcast);

} // namespace kx
