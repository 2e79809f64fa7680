#pragma once
// The program block of the player: the module initialisations, the start-up
// checks, the main window and the message loop, and the finalisations.
// Log-off, system shutdown and SIGTERM close the program in order.

#include <functional>
#include <memory>

class QWidget;

namespace kx {

class IShellBroadcast;
class IShellWindow;
class TPlayerShell;

// The main window the program shows: a widget that implements IShellWindow
// and learns its shell once the shell exists.
struct TPlayerWindow {
    std::unique_ptr<QWidget> Widget;
    IShellWindow* Window = nullptr;
    std::function<void(TPlayerShell*)> SetShell;
};
using TPlayerWindowFactory = std::function<TPlayerWindow()>;

// Broadcasting (the stream outputs), which learns its shell once the shell
// exists.
struct TPlayerBroadcastParts {
    std::unique_ptr<IShellBroadcast> Service;
    std::function<void(TPlayerShell*)> SetShell;
};
using TPlayerBroadcastFactory = std::function<TPlayerBroadcastParts()>;

// Runs the player on the window the first factory makes (an empty factory:
// the bare window) with the broadcasting the second makes; returns the
// process's exit code.
int RunPlayer(int argc, char** argv, const TPlayerWindowFactory& makeWindow,
              const TPlayerBroadcastFactory& makeBroadcast);

} // namespace kx
