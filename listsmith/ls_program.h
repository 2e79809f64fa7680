#pragma once
// The playlist generator as a program: start-up, its windows, its message
// endpoint and its exit code. programs/Listsmith.cpp calls it.

namespace kx {

// Runs the program; the process's exit code (0, or 1 when a generation
// found too few tracks).
int RunListsmith(int argc, char** argv);

} // namespace kx
