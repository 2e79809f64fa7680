#pragma once
// The program block of the player: the module initialisations, the start-up
// checks, the main window and the message loop, and the finalisations.
// Log-off, system shutdown and SIGTERM close the program in order.

namespace kx {

// Runs the player; returns the process's exit code.
int RunPlayer(int argc, char** argv);

} // namespace kx
