#pragma once
// Starting outside programs from an argument list, never through a shell:
// names with blanks, quotes or "$" reach the program as they are. The child
// gets stdin from /dev/null, the parent's stdout and stderr, and no other
// open file of ours. Any thread.

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx::sys {

// A started child. Destroying it without waiting leaves the child running
// and reaps it in the background when it ends (no zombie is left behind).
class TChildProcess {
public:
    explicit TChildProcess(pid_t pid);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return FPid; }
    // Waits for the end (real time; < 0: no limit). True when it has ended.
    bool Wait(int64_t timeoutMs = -1);
    bool Finished() const { return FReaped; }
    // Exit code after the end; 128 + signal when killed by a signal.
    int ExitCode() const { return FExitCode; }

private:
    pid_t FPid;
    bool FReaped = false;
    int FExitCode = -1;
};

// Starts args[0] (looked up on PATH when it has no "/") with the rest as its
// arguments. Returns the child, or null with *error set to the errno value
// (a program that cannot be executed is a failure here, not in the child).
std::unique_ptr<TChildProcess> StartProcess(const QStringList& args, int* error = nullptr);

// Starts a program the caller does not wait for; it is reaped when it ends.
bool StartDetached(const QStringList& args, int* error = nullptr);

// The system's description of an errno value.
QString SystemErrorText(int code);

} // namespace kx::sys
