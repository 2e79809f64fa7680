#include "shell/ov_watchdog.h"

#include "foundation/ov_datafolder.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_crash.h"
#include "platform/system/kx_process.h"
#include "toolkit/kx_log.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kx {

const char* const kWatchdogResumeMarker = "+?wdog_resume";
const char* const kStandbyVariable = "ORVALIS_STANDBY";

namespace {

constexpr uint32_t kHealthQuery = 0x8259;

int PidfdOpen(pid_t pid) {
    return int(syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdSignal(int fd, int sig) {
    return syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

QString ExecutableOf(pid_t pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

bool IsProgram(pid_t pid, const QString& program) {
    const QString exe = ExecutableOf(pid);
    return !exe.isEmpty() && exe == QFileInfo(program).canonicalFilePath();
}

// The guard as the player knows it: process-wide, main thread.
struct TKnownGuard {
    int32_t id = 0;
    std::unique_ptr<sys::TChildProcess> child; // a guard we started
    int pidfd = -1;                            // an adopted guard, proven ours
    QString program;                           // what an unproven id must be

    void Forget() {
        child.reset(); // reaped in the background when it ends
        if (pidfd >= 0) ::close(pidfd);
        pidfd = -1;
        id = 0;
        program.clear();
    }
};

TKnownGuard& Known() {
    static TKnownGuard guard;
    return guard;
}

} // namespace

int32_t WatchdogGuardId() {
    return Known().id;
}

bool StartWatchdogProcess(const QStringList& args, const QString& workDir, QString* error) {
    sys::TSpawnOptions options;
    options.workDir = workDir;
    int code = 0;
    auto child = sys::StartProcess(args, options, &code);
    if (!child) {
        if (error) *error = sys::SystemErrorText(code);
        return false;
    }
    TKnownGuard& k = Known();
    k.Forget();
    k.id = int32_t(child->Pid());
    k.child = std::move(child);
    return true;
}

void AdoptWatchdogGuard(int32_t id, const QString& guardProgram) {
    TKnownGuard& k = Known();
    k.Forget();
    k.id = id;
    k.program = guardProgram;
    if (id <= 0) return;
    const int fd = PidfdOpen(pid_t(id));
    if (fd < 0) return;
    // Checked after the pidfd is open: the process it holds is the one
    // whose executable we read.
    if (IsProgram(pid_t(id), guardProgram))
        k.pidfd = fd;
    else
        ::close(fd);
}

void StopWatchdogGuard() {
    TKnownGuard& k = Known();
    if (k.child) {
        k.child->Signal(SIGTERM);
    } else if (k.pidfd >= 0) {
        PidfdSignal(k.pidfd, SIGTERM);
    } else if (k.id > 0 && !k.program.isEmpty()) {
        // No handle on the process: only a process that is our guard
        // program now is signalled, through a pidfd taken before the check.
        const int fd = PidfdOpen(pid_t(k.id));
        if (fd >= 0) {
            if (IsProgram(pid_t(k.id), k.program)) PidfdSignal(fd, SIGTERM);
            ::close(fd);
        }
    }
    k.Forget();
    // A crash from now on is not followed by a restart.
    sys::SetCrashWatchdog(false);
}

void WaitWhileStandby() {
    char* value = ::getenv(kStandbyVariable);
    if (!value || std::strcmp(value, "1") != 0) return;
    char go = 0;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &go, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) ::_exit(0); // the guard ended: there is nothing to take over
    // The string of the process's initial environment, which
    // /proc/<pid>/environ shows: this process is the player now.
    value[0] = '0';
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
}

// ---------------------------------------------------------------------------
// The guard program

void TGuardOptions::ReadEnvironment() {
    auto read = [](const char* name, int64_t& value) {
        bool ok = false;
        const int64_t v = qEnvironmentVariable(name).toLongLong(&ok);
        if (ok && v > 0) value = v;
    };
    read("ORVALIS_GUARD_PING_MS", PingMs);
    read("ORVALIS_GUARD_ANSWER_MS", AnswerMs);
    read("ORVALIS_GUARD_HANG_MS", HangMs);
    read("ORVALIS_GUARD_WINDOW_MS", WindowMs);
    read("ORVALIS_GUARD_END_WAIT_MS", EndWaitMs);
    bool ok = false;
    const int64_t standby = qEnvironmentVariable("ORVALIS_GUARD_STANDBY_MS").toLongLong(&ok);
    if (ok && standby >= 0) StandbyMs = standby;
    int64_t restarts = MaxRestarts;
    read("ORVALIS_GUARD_MAX_RESTARTS", restarts);
    MaxRestarts = int(restarts);
}

namespace {

using Clock = std::chrono::steady_clock;

int64_t Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The guard's log: one line per decision, kept to a bounded size. A line
// that would take the file past kGuardLogMaxBytes first moves it to its
// previous generation ("orvalis_guard_prv.txt", as the program's other
// logs name theirs), replacing the one before.
class TGuardLog {
public:
    explicit TGuardLog(const QString& file) : FFile(file) {
        if (!file.isEmpty()) QDir().mkpath(QFileInfo(file).absolutePath());
    }
    void Line(const QString& text) const {
        if (FFile.isEmpty()) return;
        const QByteArray line =
            (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
             QStringLiteral(" [") + QString::number(::getpid()) + QStringLiteral("] ") + text + u'\n')
                .toUtf8();
        const qint64 size = QFileInfo(FFile).size(); // 0 when missing
        if (size > 0 && size + line.size() > kGuardLogMaxBytes) {
            const QString previous = TLogWriter::PreviousGenerationName(FFile);
            QFile::remove(previous);
            QFile::rename(FFile, previous); // on failure the file is appended to
        }
        QFile f(FFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        f.write(line);
    }

private:
    QString FFile;
};

QByteArray ReadProcStat(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The wait status of a zombie from its /proc/<pid>/stat ("exit_code", the
// 52nd field); -1 when the text is not a zombie's.
int ZombieStatus(const QByteArray& stat) {
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).trimmed().split(' ');
    constexpr int kExitCode = 52 - 3; // fields from the state (the 3rd) on
    if (fields.size() <= kExitCode || fields[0] != "Z") return -1;
    bool ok = false;
    const int status = fields[kExitCode].toInt(&ok);
    return ok ? status : -1;
}

QString EndedBySignal(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? QStringLiteral("ended by signal SIG%1 (%2)").arg(QLatin1String(abbrev)).arg(sig)
                  : QStringLiteral("ended by signal %1").arg(sig);
}

// SIGTERM (and SIGINT) as a descriptor: the guard waits on it beside the
// player's pidfd.
int TerminationFd() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// One watched player process.
struct TWatched {
    pid_t pid = 0;
    int pidfd = -1;
    std::unique_ptr<sys::TChildProcess> child; // the players we started
    Clock::time_point lastAnswer;
    int spurious = 0;    // wake-ups of the pidfd while the process still ran
    QByteArray lastStat; // /proc/<pid>/stat as Running() last read it

    ~TWatched() { Close(); }
    void Close() {
        if (pidfd >= 0) ::close(pidfd);
        pidfd = -1;
    }
    // Whether the process still runs (a zombie has ended). The last status
    // read is kept: a zombie's tells how it ended.
    bool Running() {
        lastStat = ReadProcStat(pid);
        const qsizetype close = lastStat.lastIndexOf(')');
        return close > 0 && lastStat.size() > close + 2 && lastStat[close + 2] != 'Z' &&
               lastStat[close + 2] != 'X';
    }
    // The pidfd only wakes the guard up: it has been seen readable for a
    // process that still ran, so the end is confirmed by Running(). Such a
    // pidfd is opened anew, and given up if it keeps doing so (the process
    // is then looked at every turn).
    void SpuriousWake() {
        if (pidfd < 0) return;
        ::close(pidfd);
        pidfd = ++spurious < 3 ? PidfdOpen(pid) : -1;
    }
    // Waits up to timeoutMs for the end; true when the process has ended.
    bool WaitEnd(int64_t timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (!Running()) return true;
            const int64_t left = Ms(until - Clock::now());
            if (left <= 0) return false;
            pollfd p{pidfd, POLLIN, 0};
            const int r = ::poll(&p, pidfd >= 0 ? 1 : 0, int(std::min<int64_t>(left, 200)));
            if (r < 0 && errno != EINTR) return false;
            if (r > 0 && Running()) SpuriousWake();
        }
    }
    // How it ended: our child's from its wait status; another's from its
    // zombie's status, when the guard read it before the parent collected it.
    QString EndText() {
        if (child) {
            child->Wait(1000);
            if (!child->Finished()) return QStringLiteral("ended");
            return child->Signaled() ? EndedBySignal(child->ExitCode() - 128)
                                     : QStringLiteral("ended with exit code %1").arg(child->ExitCode());
        }
        const int status = ZombieStatus(lastStat);
        if (status < 0) return QStringLiteral("ended (its parent took its exit status)");
        return WIFSIGNALED(status) ? EndedBySignal(WTERMSIG(status))
                                   : QStringLiteral("ended with exit code %1").arg(WEXITSTATUS(status));
    }
    void Kill() {
        if (pidfd >= 0) PidfdSignal(pidfd, SIGKILL);
        WaitEnd(10000);
    }
};

// The next player, started in advance and waiting for its word (see
// WaitWhileStandby).
struct TStandby {
    std::unique_ptr<sys::TChildProcess> child;
    int go = -1; // our end of its standard input

    ~TStandby() { Drop(); }
    // Its end of the socket closes with ours: a standby still waiting ends.
    void Drop() {
        if (go >= 0) ::close(go);
        go = -1;
        child.reset();
    }
    bool Start(const QStringList& args) {
        Drop();
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        sys::TSpawnOptions o{fds[0], sys::kStdInherit, sys::kStdInherit, {}, {}};
        o.env.push_back(QStringLiteral("%1=1").arg(QLatin1String(kStandbyVariable)).toStdString());
        child = sys::StartProcess(args, o);
        ::close(fds[0]);
        go = fds[1];
        if (!child) Drop();
        return child != nullptr;
    }
    // Tells a standby that still waits to go on and hands it over; null
    // when there is none (then it is dropped).
    std::unique_ptr<sys::TChildProcess> Release() {
        std::unique_ptr<sys::TChildProcess> out;
        if (child && !child->Wait(0) && ::send(go, "g", 1, MSG_NOSIGNAL) == 1) out = std::move(child);
        Drop();
        return out;
    }
};

bool Watch(TWatched& w, pid_t pid, std::unique_ptr<sys::TChildProcess> child) {
    w.Close();
    w.spurious = 0;
    w.pid = pid;
    w.child = std::move(child);
    w.pidfd = PidfdOpen(pid);
    w.lastAnswer = Clock::now();
    return w.pidfd >= 0;
}

} // namespace

int RunGuard(pid_t pid, const QString& playerPath, const TGuardOptions& o, int term) {
    const TGuardLog log(o.LogFile);
    if (term < 0) term = TerminationFd();
    TWatched w;
    TStandby standby;
    std::deque<Clock::time_point> restarts;
    const QStringList restartArgs{playerPath, QString::fromLatin1(kWatchdogResumeMarker),
                                  QString::number(::getpid())};
    log.Line(QStringLiteral("Watching %1 (process %2)").arg(playerPath).arg(pid));
    bool watching = Watch(w, pid, nullptr);
    if (!watching) log.Line(QStringLiteral("Process %1 is not running").arg(pid));
    // The standby is started a while after the player it would replace, so
    // that it does not compete with that player's own start.
    const auto standbyDue = [&o] { return Clock::now() + std::chrono::milliseconds(o.StandbyMs); };
    // A standby only ever ends with the guard: a program that cannot start
    // or ends by itself is not tried again at once.
    const auto retryLater = [&o] {
        return Clock::now() + std::chrono::milliseconds(std::max<int64_t>(o.StandbyMs, 60000));
    };
    auto nextStandby = standbyDue();

    // Restarts the player; false when the guard gives up.
    auto restart = [&]() -> bool {
        const auto now = Clock::now();
        while (!restarts.empty() && Ms(now - restarts.front()) >= o.WindowMs)
            restarts.pop_front();
        if (int(restarts.size()) >= o.MaxRestarts) {
            log.Line(QStringLiteral("Giving up: %1 restarts within %2 s")
                         .arg(restarts.size())
                         .arg(o.WindowMs / 1000));
            return false;
        }
        int error = 0;
        auto child = standby.Release();
        const bool prepared = child != nullptr;
        if (!child)
            child = sys::StartProcess(
                restartArgs, sys::TSpawnOptions{sys::kStdNull, sys::kStdInherit, sys::kStdInherit, {}, {}},
                &error);
        if (!child) {
            log.Line(QStringLiteral("Cannot restart %1: %2").arg(playerPath, sys::SystemErrorText(error)));
            return false;
        }
        restarts.push_back(now);
        const pid_t started = child->Pid();
        log.Line(QStringLiteral("Restarted as process %1%2")
                     .arg(started)
                     .arg(prepared ? QStringLiteral(" (started in advance)") : QString()));
        nextStandby = standbyDue();
        if (!Watch(w, started, std::move(child)))
            log.Line(QStringLiteral("Cannot watch process %1").arg(started));
        return true;
    };

    if (!watching && !restart()) return 1;
    auto nextPing = Clock::now() + std::chrono::milliseconds(o.PingMs);
    for (;;) {
        if (standby.child && standby.child->Wait(0)) {
            log.Line(
                QStringLiteral("Process %1 started in advance ended by itself").arg(standby.child->Pid()));
            standby.Drop();
            nextStandby = retryLater();
        }
        if (o.StandbyMs > 0 && !standby.child && Clock::now() >= nextStandby) {
            const bool started = standby.Start(restartArgs);
            log.Line(started ? QStringLiteral("Started process %1 in advance").arg(standby.child->Pid())
                             : QStringLiteral("Cannot start %1 in advance").arg(playerPath));
            nextStandby = started ? standbyDue() : retryLater();
        }
        pollfd fds[2] = {{term, POLLIN, 0}, {w.pidfd, POLLIN, 0}};
        auto wakeAt = nextPing;
        if (o.StandbyMs > 0 && !standby.child) wakeAt = std::min(wakeAt, nextStandby);
        const int64_t wait = std::max<int64_t>(0, Ms(wakeAt - Clock::now()) + 1);
        // Without a pidfd the process is looked at every turn.
        const int r = ::poll(fds, 2, int(std::min<int64_t>(wait, w.pidfd >= 0 ? 60000 : 200)));
        if (r < 0 && errno != EINTR) return 1;
        if (fds[0].revents & POLLIN) {
            log.Line(QStringLiteral("Stopped"));
            return 0;
        }
        const bool woke = fds[1].revents & (POLLIN | POLLHUP | POLLERR);
        if (woke && w.Running()) w.SpuriousWake();
        if ((woke || w.pidfd < 0) && !w.Running()) {
            log.Line(QStringLiteral("Process %1 %2: restarting").arg(w.pid).arg(w.EndText()));
            if (!restart()) return 1;
            nextPing = Clock::now() + std::chrono::milliseconds(o.PingMs);
            continue;
        }
        if (Clock::now() < nextPing) continue;
        int32_t answer = -1;
        ipc::TSendError why = ipc::TSendError::None;
        const bool answered =
            ipc::SendDirect(int32_t(w.pid), kHealthQuery, 0, 0, int(o.AnswerMs), &answer, &why);
        nextPing = Clock::now() + std::chrono::milliseconds(o.PingMs);
        if (!w.Running()) continue; // seen as an end on the next turn
        if (answered && answer != 0) {
            w.lastAnswer = Clock::now();
            continue;
        }
        if (answered) {
            log.Line(QStringLiteral("Process %1 reports a fatal error: killing and restarting").arg(w.pid));
        } else if (Ms(Clock::now() - w.lastAnswer) >= o.HangMs) {
            log.Line(QStringLiteral("Process %1 has not answered for %2 s: killing and restarting")
                         .arg(w.pid)
                         .arg(Ms(Clock::now() - w.lastAnswer) / 1000));
        } else {
            continue;
        }
        w.Kill();
        w.EndText(); // reaps our child
        if (!restart()) return 1;
        nextPing = Clock::now() + std::chrono::milliseconds(o.PingMs);
    }
}

int RunGuardRestart(pid_t pid, const QString& program, const TGuardOptions& o) {
    const TGuardLog log(o.LogFile);
    TWatched w;
    Watch(w, pid, nullptr);
    log.Line(QStringLiteral("Waiting for process %1 to end").arg(pid));
    if (!w.WaitEnd(o.EndWaitMs)) {
        log.Line(
            QStringLiteral("Process %1 did not end within %2 s: killing").arg(pid).arg(o.EndWaitMs / 1000));
        w.Kill();
    }
    w.Close();
    int error = 0;
    if (!sys::StartDetached({program}, &error)) {
        log.Line(QStringLiteral("Cannot start %1: %2").arg(program, sys::SystemErrorText(error)));
        return 1;
    }
    log.Line(QStringLiteral("Process %1 ended: started %2").arg(pid).arg(program));
    return 0;
}

int RunGuardProgram(int argc, char** argv) {
    // SIGTERM is taken as a descriptor from the first moment on.
    const int term = TerminationFd();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const bool restartMode = args.value(0) == QLatin1String("--restart");
    if (restartMode) args.removeFirst();
    bool ok = false;
    const int64_t pid = args.value(0).toLongLong(&ok);
    if (args.size() != 2 || !ok || pid <= 0 || pid > INT32_MAX) {
        std::fprintf(stderr, "usage: orvalis_guard [--restart] <process id> <program path>\n");
        return 2;
    }
    TDataFolderSetup setup;
    setup.ProgramFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    setup.ProgramFolder = QFileInfo(setup.ProgramFolder).absolutePath();
    setup.ExecutableName = QStringLiteral("player");
    const TDataFolderPaths paths = DataFolderPaths(setup);
    TGuardOptions options;
    options.ReadEnvironment();
    options.LogFile = QDir(paths.Data).filePath(QStringLiteral("Log/orvalis_guard.txt"));
    return restartMode ? RunGuardRestart(pid_t(pid), args[1], options)
                       : RunGuard(pid_t(pid), args[1], options, term);
}

} // namespace kx
