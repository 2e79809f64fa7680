#include "toolkit/kx_foldermon.h"

#include "toolkit/kx_files.h"
#include "toolkit/kx_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QStringList>

namespace kx {

namespace {

std::atomic<int> gRetryMs{5000};
std::atomic<int> gPollMs{10000};

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// Every watch asks for the same events: the kernel keeps one watch per folder
// on a descriptor, shared by all the monitors that watch that folder, and a
// narrower mask asked for by one of them would narrow it for all.
constexpr uint32_t kWatchMask = kNameEvents | kSelfEvents | IN_ONLYDIR | IN_DONT_FOLLOW;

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

bool IsFolder(const QByteArray& path) {
    struct stat st {};
    return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QStringList ListingOf(const QString& path, bool recurse) {
    QStringList names;
    WalkFiles(
        path, recurse, [&](const QString& f) { names << f; }, [&](const QString& d) { names << d + u'/'; });
    names.sort();
    return names;
}

QString KeyOf(const QString& path, bool recurse) {
    return (recurse ? u'1' : u'0') + path;
}

enum class TState {
    SetUp,   // to be watched at the next pass
    Waiting, // not watchable now: set up again at Due
    Notify,  // watched through the kernel
    Poll,    // listed again at Due
};

struct TEntry {
    QString Key;
    QString Path;
    QByteArray NativePath;
    bool Recurse = false;
    TFolderChangeCallback Callback;
    TFolderMonitorMode Mode = TFolderMonitorMode::Auto;
    TState State = TState::SetUp;
    int64_t Due = 0;
    int RootWd = -1;
    std::unordered_map<int, QByteArray> Folders; // watch descriptor -> folder path
    bool Listed = false;                         // Poll: Listing holds the previous listing
    QStringList Listing;
    int WatchCount = 0;
};

// The one monitor thread: one inotify descriptor for every watched folder,
// one eventfd to wake it when monitors come or go or it must stop, and the
// listings of polled folders compared when they fall due.
class TMonThrd final : public TThread {
public:
    TMonThrd() : TThread("FolderMon"), FWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TMonThrd() override {
        Terminate();
        WaitFor();
        if (FNotifyFd >= 0) close(FNotifyFd);
        if (FWakeFd >= 0) close(FWakeFd);
    }

    // Adds a monitor, replacing one of the same key.
    void Add(TEntry entry) {
        {
            std::lock_guard lock(FLock);
            EraseKey(entry.Key);
            FEntries.emplace(FNextId++, std::move(entry));
        }
        Wake();
    }
    // True when no monitor is left.
    bool Remove(const QString& key) {
        std::lock_guard lock(FLock);
        EraseKey(key);
        return FEntries.empty();
    }
    int Count() {
        std::lock_guard lock(FLock);
        return int(FEntries.size());
    }
    int WatchCount(const QString& key) {
        std::lock_guard lock(FLock);
        const TEntry* e = FindKey(key);
        return e ? e->WatchCount : -1;
    }
    // Returns once no callback runs: one that began before a monitor was
    // removed has ended.
    void WaitCallbacks() { std::lock_guard fire(FFireLock); }

protected:
    void Execute() override;
    void TerminatedSet() override { Wake(); }

private:
    void Wake() {
        const uint64_t one = 1;
        if (FWakeFd >= 0) (void)!write(FWakeFd, &one, sizeof one);
    }
    TEntry* FindKey(const QString& key) {
        for (auto& [id, e] : FEntries)
            if (e.Key == key) return &e;
        return nullptr;
    }
    void EraseKey(const QString& key) {
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
            if (it->second.Key == key) {
                DropWatches(it->first, it->second);
                FEntries.erase(it);
                return;
            }
    }
    void SetUp(uint64_t id, TEntry& e, int64_t now);
    bool AddWatch(uint64_t id, TEntry& e, const QByteArray& folder, bool top, int* error);
    void DropWatches(uint64_t id, TEntry& e);
    void ReadEvents(std::vector<uint64_t>& fire);
    void PollDue(std::vector<uint64_t>& fire);
    void Fire(std::vector<uint64_t>& ids);

    std::mutex FLock;     // guards everything below but the descriptors
    std::mutex FFireLock; // held while callbacks run
    std::map<uint64_t, TEntry> FEntries;
    // Watch descriptor -> the monitors using it; the watch is removed when
    // the last of them lets it go.
    std::unordered_map<int, std::set<uint64_t>> FWatchUsers;
    uint64_t FNextId = 1;
    int FNotifyFd = -1; // made on the monitor thread when first needed
    const int FWakeFd;
};

bool TMonThrd::AddWatch(uint64_t id, TEntry& e, const QByteArray& folder, bool top, int* error) {
    const int wd = inotify_add_watch(FNotifyFd, folder.constData(), kWatchMask);
    if (wd < 0) {
        if (error) *error = errno;
        return false;
    }
    if (top) e.RootWd = wd;
    if (e.Folders.emplace(wd, folder).second) FWatchUsers[wd].insert(id);
    if (e.Recurse) {
        WalkFiles(
            QFile::decodeName(folder), true, [](const QString&) {},
            [&](const QString& sub) {
                const QByteArray p = QFile::encodeName(sub);
                if (p == folder) return;
                const int w = inotify_add_watch(FNotifyFd, p.constData(), kWatchMask);
                if (w >= 0 && e.Folders.emplace(w, p).second) FWatchUsers[w].insert(id);
            });
    }
    return true;
}

void TMonThrd::DropWatches(uint64_t id, TEntry& e) {
    for (const auto& [wd, folder] : e.Folders) {
        auto it = FWatchUsers.find(wd);
        if (it == FWatchUsers.end()) continue; // the kernel already dropped it
        it->second.erase(id);
        if (it->second.empty()) {
            inotify_rm_watch(FNotifyFd, wd);
            FWatchUsers.erase(it);
        }
    }
    e.Folders.clear();
    e.RootWd = -1;
}

void TMonThrd::SetUp(uint64_t id, TEntry& e, int64_t now) {
    DropWatches(id, e);
    e.Listed = false;
    e.Listing.clear();
    if (!IsFolder(e.NativePath)) {
        e.State = TState::Waiting;
        e.Due = now + gRetryMs.load();
        return;
    }
    const bool poll = e.Mode == TFolderMonitorMode::Poll ||
                      (e.Mode == TFolderMonitorMode::Auto && IsNetworkFileSystem(e.NativePath));
    if (!poll) {
        if (FNotifyFd < 0) FNotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        int error = FNotifyFd < 0 ? errno : 0;
        if (FNotifyFd >= 0 && AddWatch(id, e, e.NativePath, true, &error)) {
            e.State = TState::Notify;
            ++e.WatchCount;
            return;
        }
        // Out of inotify instances or watches: a folder watched by Auto is
        // listed at intervals instead.
        const bool outOfWatches = FNotifyFd < 0 || error == ENOSPC;
        if (!(outOfWatches && e.Mode == TFolderMonitorMode::Auto)) {
            e.State = TState::Waiting;
            e.Due = now + gRetryMs.load();
            return;
        }
    }
    e.State = TState::Poll;
    e.Due = now; // the first listing is taken at once
}

void TMonThrd::ReadEvents(std::vector<uint64_t>& fire) {
    std::set<uint64_t> gone;
    alignas(inotify_event) char buf[16 * 1024];
    for (;;) {
        const ssize_t n = read(FNotifyFd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            off += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) { // events were lost: every watched folder may have changed
                for (const auto& [id, e] : FEntries)
                    if (e.State == TState::Notify) fire.push_back(id);
                continue;
            }
            auto users = FWatchUsers.find(ev->wd);
            if (users == FWatchUsers.end()) continue; // a watch let go of already
            const std::set<uint64_t> ids = users->second;
            for (const uint64_t id : ids) {
                auto it = FEntries.find(id);
                if (it == FEntries.end() || it->second.State != TState::Notify) continue;
                TEntry& e = it->second;
                if (ev->mask & kNameEvents) fire.push_back(id);
                if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && (ev->mask & IN_ISDIR) && e.Recurse && ev->len > 0) {
                    auto f = e.Folders.find(ev->wd);
                    if (f != e.Folders.end()) {
                        const QByteArray sub = f->second + '/' + ev->name;
                        AddWatch(id, e, sub, false, nullptr);
                    }
                }
                if (ev->wd == e.RootWd && (ev->mask & (kSelfEvents | IN_IGNORED | IN_UNMOUNT))) {
                    fire.push_back(id); // the folder itself went: a change, then watched again
                    gone.insert(id);
                } else if (ev->mask & IN_IGNORED) {
                    e.Folders.erase(ev->wd);
                }
            }
            if (ev->mask & IN_IGNORED) FWatchUsers.erase(ev->wd); // the kernel dropped it
        }
    }
    for (const uint64_t id : gone) {
        auto it = FEntries.find(id);
        if (it == FEntries.end()) continue;
        DropWatches(id, it->second);
        it->second.State = TState::SetUp;
    }
}

void TMonThrd::PollDue(std::vector<uint64_t>& fire) {
    struct TJob {
        uint64_t Id;
        QString Path;
        bool Recurse;
    };
    std::vector<TJob> jobs;
    {
        std::lock_guard lock(FLock);
        const int64_t now = NowMs();
        for (const auto& [id, e] : FEntries)
            if (e.State == TState::Poll && e.Due <= now) jobs.push_back({id, e.Path, e.Recurse});
    }
    // Listings are taken outside the lock: a slow network folder must not
    // hold up those who add, remove or ask about monitors.
    for (TJob& job : jobs) {
        if (Terminated()) return;
        const bool present = IsFolder(QFile::encodeName(job.Path));
        QStringList listing = present ? ListingOf(job.Path, job.Recurse) : QStringList();
        std::lock_guard lock(FLock);
        auto it = FEntries.find(job.Id);
        if (it == FEntries.end() || it->second.State != TState::Poll) continue;
        TEntry& e = it->second;
        e.Due = NowMs() + gPollMs.load();
        if (!e.Listed) {
            // Counted once the first listing is taken: changes after it are seen.
            if (present) {
                e.Listing = std::move(listing);
                e.Listed = true;
                ++e.WatchCount;
            } else {
                e.State = TState::SetUp;
            }
            continue;
        }
        if (listing != e.Listing) {
            e.Listing = std::move(listing);
            fire.push_back(job.Id);
        }
        if (!present) e.State = TState::SetUp;
    }
}

void TMonThrd::Fire(std::vector<uint64_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::lock_guard fire(FFireLock);
    for (const uint64_t id : ids) {
        TFolderChangeCallback callback;
        QString path;
        bool recurse = false;
        {
            std::lock_guard lock(FLock);
            auto it = FEntries.find(id);
            if (it == FEntries.end()) continue; // removed meanwhile
            callback = it->second.Callback;
            path = it->second.Path;
            recurse = it->second.Recurse;
        }
        if (!Terminated() && callback) callback(path, recurse);
    }
    ids.clear();
}

void TMonThrd::Execute() {
    std::vector<uint64_t> fire;
    while (!Terminated()) {
        int timeout = -1;
        {
            std::lock_guard lock(FLock);
            const int64_t now = NowMs();
            for (auto& [id, e] : FEntries)
                if (e.State == TState::SetUp || (e.State == TState::Waiting && e.Due <= now)) SetUp(id, e, now);
        }
        PollDue(fire);
        Fire(fire);
        {
            std::lock_guard lock(FLock);
            const int64_t now = NowMs();
            for (const auto& [id, e] : FEntries) {
                if (e.State == TState::SetUp) timeout = 0;
                if (e.State != TState::Waiting && e.State != TState::Poll) continue;
                const int wait = int(std::clamp<int64_t>(e.Due - now, 0, 24 * 3600 * 1000));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
        }
        if (Terminated()) return;
        pollfd p[2] = {{FWakeFd, POLLIN, 0}, {FNotifyFd, POLLIN, 0}};
        const int r = poll(p, FNotifyFd >= 0 ? 2 : 1, timeout);
        if (r < 0) {
            if (errno != EINTR) return;
            continue;
        }
        if (p[0].revents & POLLIN) {
            uint64_t v;
            (void)!read(FWakeFd, &v, sizeof v);
        }
        if (FNotifyFd >= 0 && (p[1].revents & POLLIN)) {
            {
                std::lock_guard lock(FLock);
                ReadEvents(fire);
            }
            Fire(fire);
        }
    }
}

struct TRegistry {
    std::mutex Lock;
    std::shared_ptr<TMonThrd> Thread; // while any monitor is registered
};

// Never destroyed: the monitor thread ends in StopAllFolderMonitors, or with
// the process.
TRegistry& Registry() {
    static auto* r = new TRegistry;
    return *r;
}

void Stop(const std::shared_ptr<TMonThrd>& thread) {
    if (!thread) return;
    thread->Terminate();
    thread->WaitFor();
}

} // namespace

void AddFolderMonitor(const QString& path, bool recurse, TFolderChangeCallback callback,
                      TFolderMonitorMode mode) {
    TEntry e;
    e.Key = KeyOf(path, recurse);
    e.Path = path;
    e.NativePath = QFile::encodeName(path);
    e.Recurse = recurse;
    e.Callback = std::move(callback);
    e.Mode = mode;
    std::shared_ptr<TMonThrd> thread;
    {
        TRegistry& r = Registry();
        std::lock_guard lock(r.Lock);
        if (!r.Thread) {
            r.Thread = std::make_shared<TMonThrd>();
            r.Thread->Start();
        }
        thread = r.Thread;
        thread->Add(std::move(e));
    }
    thread->WaitCallbacks(); // the replaced monitor's callback has ended
}

void RemoveFolderMonitor(const QString& path, bool recurse) {
    std::shared_ptr<TMonThrd> thread, last;
    {
        TRegistry& r = Registry();
        std::lock_guard lock(r.Lock);
        thread = r.Thread;
        if (!thread) return;
        if (thread->Remove(KeyOf(path, recurse))) last = std::move(r.Thread);
    }
    thread->WaitCallbacks();
    Stop(last); // outside the lock: a main thread serving closures may add monitors meanwhile
}

void StopAllFolderMonitors() {
    std::shared_ptr<TMonThrd> thread;
    {
        TRegistry& r = Registry();
        std::lock_guard lock(r.Lock);
        thread = std::move(r.Thread);
    }
    Stop(thread);
}

int FolderMonitorCount() {
    TRegistry& r = Registry();
    std::lock_guard lock(r.Lock);
    return r.Thread ? r.Thread->Count() : 0;
}

int FolderMonitorWatchCount(const QString& path, bool recurse) {
    TRegistry& r = Registry();
    std::lock_guard lock(r.Lock);
    return r.Thread ? r.Thread->WatchCount(KeyOf(path, recurse)) : -1;
}

void SetFolderMonitorIntervals(int retryMs, int pollMs) {
    gRetryMs = std::max(1, retryMs);
    gPollMs = std::max(1, pollMs);
}

} // namespace kx
