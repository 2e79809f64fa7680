#include "library/TrackListFolders.h"

#include "foundation/ov_entryrows.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_foldermon.h"

#include <QtCore/QFileInfo>

#include <map>
#include <mutex>

namespace kx {

namespace {

struct TListing {
    bool Monitored = false; // a monitor was asked for
    uint64_t Changes = 0;   // changes the monitor reported
    bool Kept = false;      // Files may be used again
    QStringList Files;
    uint64_t ChangesAtScan = 0; // what held when the scan began
    int WatchAtScan = 0;
    int64_t ScanTick = 0;
};

struct TListings {
    std::mutex Lock;
    std::map<QString, TListing> ByKey; // "1"/"0" (recurse) + folder
    int Monitors = 0;
    std::atomic<int64_t> Scans{0};
};

// Never destroyed: a monitor's callback may still run while the process ends.
TListings& L() {
    static auto* l = new TListings;
    return *l;
}

QString KeyOf(const QString& folder, bool recurse) {
    return (recurse ? u'1' : u'0') + folder;
}

// Monitor thread.
void FolderChanged(const QString& folder, bool recurse) {
    std::lock_guard lock(L().Lock);
    auto it = L().ByKey.find(KeyOf(folder, recurse));
    if (it != L().ByKey.end()) ++it->second.Changes;
}

QStringList Scan(const QString& folder, bool recurse, const std::atomic<bool>* cancel) {
    ++L().Scans;
    QStringList files;
    WalkFiles(
        folder, recurse,
        [&](const QString& file) {
            const QString ext = QFileInfo(file).suffix();
            if (!ext.isEmpty() && IsAudioExtension(u'.' + ext)) files.append(file);
        },
        {}, cancel);
    return files;
}

} // namespace

QStringList FolderListing(const QString& folder, bool recurse, const std::atomic<bool>* cancel) {
    TListings& l = L();
    const QString key = KeyOf(folder, recurse);
    bool watch = false;
    uint64_t changes = 0;
    {
        std::lock_guard lock(l.Lock);
        TListing& e = l.ByKey[key];
        if (!e.Monitored && l.Monitors < kMaxWatchedSourceFolders) {
            e.Monitored = watch = true;
            ++l.Monitors;
        }
        if (e.Kept && e.Changes == e.ChangesAtScan && e.WatchAtScan >= 1 &&
            FolderMonitorWatchCount(folder, recurse) == e.WatchAtScan &&
            Clock().Ticks() - e.ScanTick < kFolderListingMaxAgeMs)
            return e.Files;
        changes = e.Changes;
    }
    // The monitor is made outside the lock: its callback takes it.
    if (watch) AddFolderMonitor(folder, recurse, FolderChanged);
    // Counted before the scan: a watch set up after it began does not vouch for it.
    const int watchAtScan = FolderMonitorWatchCount(folder, recurse);
    const int64_t tick = Clock().Ticks();
    QStringList files = Scan(folder, recurse, cancel);
    if (cancel && cancel->load()) return files;
    std::lock_guard lock(l.Lock);
    TListing& e = l.ByKey[key];
    e.Kept = watchAtScan >= 1 && e.Changes == changes;
    e.Files = e.Kept ? files : QStringList();
    e.ChangesAtScan = changes;
    e.WatchAtScan = watchAtScan;
    e.ScanTick = tick;
    return files;
}

int64_t FolderListingScans() {
    return L().Scans.load();
}

void ForgetFolderListings() {
    TListings& l = L();
    std::map<QString, TListing> old;
    {
        std::lock_guard lock(l.Lock);
        old.swap(l.ByKey);
        l.Monitors = 0;
    }
    for (const auto& [key, listing] : old)
        if (listing.Monitored) RemoveFolderMonitor(key.mid(1), key.startsWith(u'1'));
}

} // namespace kx
