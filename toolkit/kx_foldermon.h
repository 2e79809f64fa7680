#pragma once
// The folder monitor: tells a caller when files or subfolders of a folder are
// created, deleted or renamed, so that a list built from that folder can be
// read again. Changes of contents, sizes or times are not reported. One
// monitor thread per (folder, recursive) key; adding a key again replaces
// its monitor.
//
// The callback runs on the monitor thread; it hands any user-interface work
// to the main thread and must not add or remove monitors. One callback may
// stand for many changes.
//
// A folder that cannot be watched (missing, not yet mounted, no access) is
// tried again every retry interval. A folder on a network file system, where
// the kernel sees no changes made by other machines, is compared with its
// previous listing every poll interval instead.
//
// Add/Remove/StopAll: any thread (on the main thread the wait for a stopping
// monitor keeps serving main-thread closures).

#include "toolkit/kx_threads.h"

#include <atomic>
#include <functional>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

using TFolderChangeCallback = std::function<void(const QString& path, bool recurse)>;

enum class TFolderMonitorMode {
    Auto,   // kernel notification, or polling on network file systems
    Notify, // kernel notification only
    Poll,   // compare listings every poll interval
};

class TMonThrd final : public TThread {
public:
    TMonThrd(QString path, bool recurse, TFolderChangeCallback callback,
             TFolderMonitorMode mode = TFolderMonitorMode::Auto);
    ~TMonThrd() override;

    TFolderChangeCallback Callback;
    const QString Path;
    const bool Recurse;

    // Times the watch was set up (1 after a successful start; more after
    // retries or when the folder was removed and came back).
    int WatchCount() const { return FWatchCount.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    // Waits up to ms (< 0: no limit) for the stop event; true when stopping.
    bool WaitStop(int ms);
    // Watches through inotify until stopping or the folder goes away (0), or
    // returns the errno value when the folder cannot be watched.
    int RunNotify(int inotifyFd);
    void RunPoll();
    QStringList Snapshot() const;
    void Fire();

    TFolderMonitorMode FMode;
    int FTermEvent = -1; // eventfd, signalled to stop
    std::atomic<int> FWatchCount{0};
};

void AddFolderMonitor(const QString& path, bool recurse, TFolderChangeCallback callback,
                      TFolderMonitorMode mode = TFolderMonitorMode::Auto);
void RemoveFolderMonitor(const QString& path, bool recurse);
void StopAllFolderMonitors();
// Monitors registered now.
int FolderMonitorCount();
// Watch set-ups of the monitor for a key so far (-1 when not registered).
int FolderMonitorWatchCount(const QString& path, bool recurse);

// Real-time intervals for retrying an unwatchable folder and for polling
// (defaults 5000 and 10000 ms).
void SetFolderMonitorIntervals(int retryMs, int pollMs);

} // namespace kx
