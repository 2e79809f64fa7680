#include "toolkit/kx_foldermon.h"

#include "toolkit/kx_files.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

#include <QtCore/QFile>

namespace kx {

namespace {

std::atomic<int> gRetryMs{5000};
std::atomic<int> gPollMs{10000};

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose changes made elsewhere produce no inotify events.
bool IsNetworkFileSystem(const QByteArray& path) {
    struct statfs fs {};
    if (statfs(path.constData(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x5346414F: // AFS
    case 0x73757245: // Coda
    case 0x564C:     // NCP
    case 0x01021997: // 9P
    case 0x65735546: // FUSE (sshfs, gvfs network mounts)
    case 0x00C36400: // Ceph
        return true;
    default:
        return false;
    }
}

struct TWatchSet {
    int fd;
    bool recurse;
    int rootWd = -1;
    std::unordered_map<int, QByteArray> folders; // watch descriptor -> folder path

    // Watches the folder (and, recursively, its subfolders). False when the
    // top folder cannot be watched; *error holds errno.
    bool Add(const QByteArray& path, bool top, int* error) {
        const int wd = inotify_add_watch(fd, path.constData(),
                                         kNameEvents | IN_ONLYDIR | IN_DONT_FOLLOW | (top ? kSelfEvents : 0));
        if (wd < 0) {
            if (error) *error = errno;
            return false;
        }
        if (top) rootWd = wd;
        folders[wd] = path;
        if (recurse) {
            WalkFiles(
                QFile::decodeName(path), true, [](const QString&) {},
                [&](const QString& sub) {
                    const QByteArray p = QFile::encodeName(sub);
                    if (p != path) {
                        const int w =
                            inotify_add_watch(fd, p.constData(), kNameEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
                        if (w >= 0) folders[w] = p;
                    }
                });
        }
        return true;
    }
};

} // namespace

TMonThrd::TMonThrd(QString path, bool recurse, TFolderChangeCallback callback, TFolderMonitorMode mode)
    : TThread("FolderMon"), Callback(std::move(callback)), Path(std::move(path)), Recurse(recurse),
      FMode(mode), FTermEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TMonThrd::~TMonThrd() {
    Terminate();
    WaitFor();
    if (FTermEvent >= 0) close(FTermEvent);
}

void TMonThrd::TerminatedSet() {
    const uint64_t one = 1;
    if (FTermEvent >= 0) (void)!write(FTermEvent, &one, sizeof one);
}

bool TMonThrd::WaitStop(int ms) {
    if (Terminated()) return true;
    pollfd p{FTermEvent, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return Terminated() || r > 0;
}

void TMonThrd::Fire() {
    if (!Terminated() && Callback) Callback(Path, Recurse);
}

QStringList TMonThrd::Snapshot() const {
    QStringList names;
    WalkFiles(
        Path, Recurse, [&](const QString& f) { names << f; }, [&](const QString& d) { names << d + u'/'; });
    names.sort();
    return names;
}

void TMonThrd::Execute() {
    const QByteArray path = QFile::encodeName(Path);
    while (!Terminated()) {
        struct stat st {};
        if (stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (WaitStop(gRetryMs.load())) return;
            continue;
        }
        if (FMode == TFolderMonitorMode::Poll ||
            (FMode == TFolderMonitorMode::Auto && IsNetworkFileSystem(path))) {
            RunPoll();
            continue;
        }
        const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            if (FMode == TFolderMonitorMode::Auto)
                RunPoll(); // out of inotify instances
            else if (WaitStop(gRetryMs.load()))
                return;
            continue;
        }
        // Returns when stopping or when the folder went away.
        const int error = RunNotify(fd);
        close(fd);
        if (error == ENOSPC && FMode == TFolderMonitorMode::Auto)
            RunPoll(); // out of watches
        else if (error != 0 && WaitStop(gRetryMs.load()))
            return;
    }
}

int TMonThrd::RunNotify(int fd) {
    TWatchSet set{fd, Recurse, -1, {}};
    int error = 0;
    if (!set.Add(QFile::encodeName(Path), true, &error)) return error;
    ++FWatchCount;

    alignas(inotify_event) char buf[64 * 1024];
    while (!Terminated()) {
        pollfd p[2] = {{fd, POLLIN, 0}, {FTermEvent, POLLIN, 0}};
        const int r = poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (Terminated() || (p[1].revents & POLLIN)) return 0;
        bool changed = false, rootGone = false;
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                off += ssize_t(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) changed = true;
                if (e->mask & kNameEvents) changed = true;
                if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && (e->mask & IN_ISDIR) && Recurse && e->len > 0) {
                    auto it = set.folders.find(e->wd);
                    if (it != set.folders.end()) set.Add(it->second + '/' + e->name, false, nullptr);
                }
                if (e->mask & IN_IGNORED) set.folders.erase(e->wd);
                if (e->wd == set.rootWd && (e->mask & (kSelfEvents | IN_IGNORED | IN_UNMOUNT)))
                    rootGone = true;
            }
        }
        if (rootGone) changed = true;
        if (changed) Fire();
        if (rootGone) return 0; // watch again once the folder is back
    }
    return 0;
}

void TMonThrd::RunPoll() {
    QStringList before = Snapshot();
    ++FWatchCount; // counted once the first listing is taken: changes after this are seen
    const QByteArray path = QFile::encodeName(Path);
    while (!WaitStop(gPollMs.load())) {
        struct stat st {};
        const bool present = stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        QStringList now = present ? Snapshot() : QStringList();
        if (now != before) {
            before = std::move(now);
            Fire();
        }
        if (!present) return;
    }
}

// ---- registry --------------------------------------------------------------

namespace {

std::mutex gRegistryLock; // guards Registry()
std::map<QString, std::unique_ptr<TMonThrd>>& Registry() {
    static std::map<QString, std::unique_ptr<TMonThrd>> registry;
    return registry;
}

QString Key(const QString& path, bool recurse) {
    return (recurse ? u'1' : u'0') + path;
}

// Stopping happens outside the registry lock, so a main thread that serves
// closures while it waits cannot dead-lock on a closure that touches the
// registry.
void Stop(std::unique_ptr<TMonThrd> thread) {
    if (!thread) return;
    thread->Terminate();
    thread->WaitFor();
}

std::unique_ptr<TMonThrd> Take(const QString& key) {
    std::lock_guard lock(gRegistryLock);
    auto it = Registry().find(key);
    if (it == Registry().end()) return nullptr;
    std::unique_ptr<TMonThrd> t = std::move(it->second);
    Registry().erase(it);
    return t;
}

} // namespace

void AddFolderMonitor(const QString& path, bool recurse, TFolderChangeCallback callback,
                      TFolderMonitorMode mode) {
    const QString key = Key(path, recurse);
    Stop(Take(key));
    auto thread = std::make_unique<TMonThrd>(path, recurse, std::move(callback), mode);
    thread->Start();
    std::unique_ptr<TMonThrd> raced;
    {
        std::lock_guard lock(gRegistryLock);
        std::unique_ptr<TMonThrd>& slot = Registry()[key];
        raced = std::move(slot);
        slot = std::move(thread);
    }
    Stop(std::move(raced));
}

void RemoveFolderMonitor(const QString& path, bool recurse) {
    Stop(Take(Key(path, recurse)));
}

void StopAllFolderMonitors() {
    std::map<QString, std::unique_ptr<TMonThrd>> all;
    {
        std::lock_guard lock(gRegistryLock);
        all.swap(Registry());
    }
    for (auto& [key, thread] : all)
        thread->Terminate();
    for (auto& [key, thread] : all)
        Stop(std::move(thread));
}

int FolderMonitorCount() {
    std::lock_guard lock(gRegistryLock);
    return int(Registry().size());
}

int FolderMonitorWatchCount(const QString& path, bool recurse) {
    std::lock_guard lock(gRegistryLock);
    auto it = Registry().find(Key(path, recurse));
    return it == Registry().end() ? -1 : it->second->WatchCount();
}

void SetFolderMonitorIntervals(int retryMs, int pollMs) {
    gRetryMs = std::max(1, retryMs);
    gPollMs = std::max(1, pollMs);
}

} // namespace kx
