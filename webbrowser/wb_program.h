#pragma once
// The web page program as a program: start-up, its window, its message
// endpoint and its ending. programs/orvalis_webbrowser.cpp calls it.

namespace kx {

// Runs the program; the process's exit code (0).
int RunWebBrowser(int argc, char** argv);

} // namespace kx
