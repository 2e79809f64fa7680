#pragma once
// The folder monitor: tells a caller when files or subfolders of a folder are
// created, deleted or renamed, so that a list built from that folder can be
// read again. Changes of contents, sizes or times are not reported. One
// monitor per (folder, recursive) key; adding a key again replaces its
// monitor.
//
// All monitors share one thread and one kernel notification descriptor, so a
// program watching many folders all day keeps the same few resources: the
// thread starts with the first monitor and ends with the last.
//
// The callback runs on the monitor thread; it hands any user-interface work
// to the main thread and must neither add or remove monitors nor wait for
// the main thread. One callback may stand for many changes. No callback of
// a monitor runs any more once RemoveFolderMonitor (or the Add replacing it)
// has returned.
//
// A folder that cannot be watched (missing, not yet mounted, no access) is
// tried again every retry interval. A folder on a network file system, where
// the kernel sees no changes made by other machines, is compared with its
// previous listing every poll interval instead; so is any folder once the
// kernel's watches run out.
//
// Add/Remove/StopAll: any thread but the monitor thread (on the main thread
// the wait for the stopping monitor thread keeps serving main-thread
// closures).

#include <functional>

#include <QtCore/QString>

namespace kx {

using TFolderChangeCallback = std::function<void(const QString& path, bool recurse)>;

enum class TFolderMonitorMode {
    Auto,   // kernel notification, or polling on network file systems
    Notify, // kernel notification only
    Poll,   // compare listings every poll interval
};

void AddFolderMonitor(const QString& path, bool recurse, TFolderChangeCallback callback,
                      TFolderMonitorMode mode = TFolderMonitorMode::Auto);
void RemoveFolderMonitor(const QString& path, bool recurse);
void StopAllFolderMonitors();
// Monitors registered now.
int FolderMonitorCount();
// Watch set-ups of the monitor for a key so far (-1 when not registered):
// 1 after a successful start; more after retries or when the folder was
// removed and came back.
int FolderMonitorWatchCount(const QString& path, bool recurse);

// Real-time intervals for retrying an unwatchable folder and for polling
// (defaults 5000 and 10000 ms).
void SetFolderMonitorIntervals(int retryMs, int pollMs);

} // namespace kx
