#pragma once
// The listings of track lists' source folders, kept between selections.
// Every selection checks its source for changes; for a folder that is a
// scan of the whole tree, which on a large or network folder takes long and
// holds the source's lock meanwhile. So each source folder gets a folder
// monitor, and its last listing is used again until the monitor reports a
// file or folder created, deleted or renamed under it.
//
// A listing is used again only when the folder was being watched before the
// scan began and no change was reported since; a folder that cannot be
// watched (missing, no access, too many folders watched) is scanned every
// time. As a net under what the kernel may not report, no listing is used
// for longer than kFolderListingMaxAgeMs.
//
// Any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>

namespace kx {

// The audio files of a folder (and its subfolders when recurse), full paths,
// in the folder walk's order (the caller sorts). A scan stopped by cancel is
// returned as far as it got and is not kept.
QStringList FolderListing(const QString& folder, bool recurse, const std::atomic<bool>* cancel);

constexpr int64_t kFolderListingMaxAgeMs = 10 * 60 * 1000;
// Folders watched at most; further source folders are scanned every time.
constexpr int kMaxWatchedSourceFolders = 64;

// Scans made so far (tests), and forgetting every listing and monitor
// (tests, and the shutdown before the monitors' threads go).
int64_t FolderListingScans();
void ForgetFolderListings();

} // namespace kx
