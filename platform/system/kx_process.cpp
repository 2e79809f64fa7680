#include "platform/system/kx_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QtCore/QFile>

#include <string>
#include <vector>

extern char** environ;

namespace kx::sys {

namespace {

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void ReapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

TChildProcess::TChildProcess(pid_t pid) : FPid(pid) {}

TChildProcess::~TChildProcess() {
    if (!FReaped) ReapInBackground(FPid);
}

bool TChildProcess::Wait(int64_t timeoutMs) {
    if (FReaped) return true;
    if (timeoutMs >= 0) {
        // A pidfd becomes readable when the child ends: no polling loop.
        const int fd = int(syscall(SYS_pidfd_open, FPid, 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            int r;
            do {
                r = poll(&p, 1, int(std::min<int64_t>(timeoutMs, INT32_MAX)));
            } while (r < 0 && errno == EINTR);
            close(fd);
            if (r == 0) return false;
        }
    }
    int status = 0;
    pid_t r;
    do {
        r = waitpid(FPid, &status, 0);
    } while (r < 0 && errno == EINTR);
    FReaped = true;
    FExitCode = r == FPid ? DecodeStatus(status) : -1;
    return true;
}

std::unique_ptr<TChildProcess> StartProcess(const QStringList& args, int* error) {
    if (args.isEmpty() || args.first().isEmpty()) {
        if (error) *error = ENOENT;
        return nullptr;
    }
    std::vector<std::string> storage;
    storage.reserve(size_t(args.size()));
    for (const QString& a : args)
        storage.emplace_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Signals the parent ignores or blocks are the child's business.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error) *error = rc;
        return nullptr;
    }
    if (error) *error = 0;
    return std::make_unique<TChildProcess>(pid);
}

bool StartDetached(const QStringList& args, int* error) {
    return StartProcess(args, error) != nullptr; // the destructor arranges the reaping
}

QString SystemErrorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace kx::sys
