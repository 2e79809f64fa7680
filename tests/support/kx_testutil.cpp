#include "tests/support/kx_testutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace kx::test {

int64_t RealTimeMs(int64_t ms) {
#if defined(__SANITIZE_THREAD__)
    return ms * 8;
#elif defined(__SANITIZE_ADDRESS__)
    return ms * 3;
#else
    return ms;
#endif
}

TToolResult RunTool(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs,
                    const QString& workDir) {
    sys::TRunResult run = sys::RunProcess(QStringList{program} + args, input, RealTimeMs(timeoutMs), workDir);
    TToolResult r;
    r.exitCode = run.exitCode;
    r.out = std::move(run.out);
    r.err = std::move(run.err);
    return r;
}

TPipedChild::TPipedChild(const QStringList& command, const QStringList& env, bool withStderr)
    : FCommand(command.join(' ')) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    THelperOptions io;
    io.stdOut = out[1];
    if (withStderr) {
        io.stdErr = out[1];
    } else {
        FLogDir = std::make_unique<QTemporaryDir>();
        if (FLogDir->isValid()) io.log = FLogDir->filePath("stderr.txt");
    }
    for (const QString& e : env)
        io.env.push_back(e.toStdString());
    FProcess = THelperProgram::Start(command, io);
    ::close(out[1]);
    FOutFd = out[0];
}

TChildTest::TChildTest(const QString& test, const QStringList& env, bool withStderr)
    : TPipedChild({QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests",
                   "--gtest_filter=" + test},
                  env, withStderr) {}

TPipedChild::~TPipedChild() {
    // As before it was a helper: no grace (a child test may handle SIGTERM).
    if (FProcess) FProcess->SignalGroup(SIGKILL);
    FProcess.reset();
    if (FOutFd >= 0) ::close(FOutFd);
    if (FLogDir && ::testing::Test::HasFailure()) {
        const QByteArray log = ReadAll(FLogDir->filePath("stderr.txt"));
        if (!log.isEmpty())
            std::fprintf(stderr, "--- standard error of %s:\n%s\n---\n", qPrintable(FCommand),
                         log.constData());
    }
}

bool TPipedChild::ReadUntil(const std::function<bool(const QByteArray&)>& pred, int64_t ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(RealTimeMs(ms));
    char buf[4096];
    while (!pred(FOut) && FOutFd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) break;
        pollfd p{FOutFd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = ::read(FOutFd, buf, sizeof buf);
        if (n > 0) {
            FOut.append(buf, n);
        } else if (n == 0 || errno != EINTR) {
            ::close(FOutFd);
            FOutFd = -1;
        }
    }
    return pred(FOut);
}

bool TPipedChild::Finish(int64_t ms) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    ReadUntil([](const QByteArray&) { return false; }, ms);
    const int64_t spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    return FProcess && FProcess->Wait(std::max<int64_t>(0, RealTimeMs(ms) - spent));
}

bool TPipedChild::Wait(int64_t ms) {
    return FProcess && FProcess->Wait(RealTimeMs(ms));
}

void TPipedChild::Kill() {
    if (!FProcess) return;
    FProcess->Signal(SIGKILL);
    FProcess->Wait();
}

bool TPipedChild::Signaled() const {
    return FProcess && FProcess->Signaled();
}

bool HaveTool(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

QStringList ThreadNames(qint64 pid) {
    QStringList out;
    const QString tasks = pid ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task");
    for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out << QString::fromUtf8(ReadAll(tasks + "/" + t + "/comm")).trimmed();
    return out;
}

} // namespace kx::test
