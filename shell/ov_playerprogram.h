#pragma once
// The program block of the player: the module initialisations, the start-up
// checks, the main window and the message loop, and the finalisations.
// Log-off, system shutdown and SIGTERM close the program in order.

#include <functional>
#include <memory>

class QWidget;

namespace kx {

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

// Runs the player on the window the factory makes (none: the bare window);
// returns the process's exit code.
int RunPlayer(int argc, char** argv, const TPlayerWindowFactory& makeWindow = {});

} // namespace kx
