#pragma once
// Small helpers for tests: temporary folders, running outside tools.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include "tests/support/kx_helperprocess.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kx::test {

struct TToolResult {
    int exitCode = -1; // -1: could not start or crashed
    QByteArray out;    // standard output
    QByteArray err;    // standard error
};

// Runs a program with arguments (no shell) in workDir (empty: ours), feeding
// stdin, waiting up to timeoutMs of real time (RealTimeMs) for it to end.
TToolResult RunTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                    int timeoutMs = 120000, const QString& workDir = {});

// A wait for something that happens in real time by nature (a program
// starting, a server answering), stretched under the sanitizers, which slow
// this process down several times. Waits on the virtual clock never scale.
int64_t RealTimeMs(int64_t ms);

// A program started with arguments (no shell), "NAME=value" entries added to
// its environment; its stdout (with its stderr when withStderr) comes through
// a pipe. It is a helper of the test (kx_helperprocess.h): its own process
// group, ended with the object or the test process. Its stderr, when not
// piped, goes to a log that is printed when the test has failed.
class TPipedChild {
public:
    TPipedChild(const QStringList& command, const QStringList& env = {}, bool withStderr = false);
    ~TPipedChild();
    TPipedChild(const TPipedChild&) = delete;
    TPipedChild& operator=(const TPipedChild&) = delete;
    bool Started() const { return FProcess != nullptr; }
    pid_t Pid() const { return FProcess ? FProcess->Pid() : 0; }
    // Reads stdout until pred(all read so far) holds or the child closes it,
    // waiting at most ms of real time (RealTimeMs). Returns pred's last answer.
    bool ReadUntil(const std::function<bool(const QByteArray&)>& pred, int64_t ms);
    // Reads stdout to its end and waits for the end of the child, at most ms
    // of real time (RealTimeMs) in all; false when it is still running.
    bool Finish(int64_t ms);
    const QByteArray& Output() const { return FOut; }
    // Waits for the end (RealTimeMs); false when it is still running.
    bool Wait(int64_t ms);
    void Kill(); // SIGKILL and wait
    bool Signaled() const;
    // After the end: the exit code, or 128 + signal when ended by one.
    int ExitCode() const { return FProcess ? FProcess->ExitCode() : -1; }

private:
    std::unique_ptr<THelperProgram> FProcess;
    std::unique_ptr<QTemporaryDir> FLogDir;
    QString FCommand;
    int FOutFd = -1;
    QByteArray FOut;
};

// This test program started again to run one test alone (usually a
// DISABLED_ one that acts as the child of another).
class TChildTest : public TPipedChild {
public:
    TChildTest(const QString& test, const QStringList& env, bool withStderr = false);
};

// True when the program is on PATH.
bool HaveTool(const QString& program);

// Reads a whole file; empty when missing.
QByteArray ReadAll(const QString& path);
// Writes a whole file; false on failure.
bool WriteAll(const QString& path, const QByteArray& bytes);

// The names of a process's threads (pid 0: this process's).
QStringList ThreadNames(qint64 pid = 0);

} // namespace kx::test

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
