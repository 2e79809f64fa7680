#pragma once
// The folder scan behind "add folder": every playable file of a folder and
// its subfolders, depth first in file-system order, as full paths. The scan
// can be cancelled between entries (the progress window's Escape key sets
// the flag); the files found so far stay in the list.
//
// Any thread; onFolder runs on the scanning thread.

#include <atomic>
#include <functional>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

// Whole-extension test against the audio and video extension lists and
// "cmd" (the playable extensions with video).
bool IsPlayableMediaFile(const QString& fileName);

struct TCollectOptions {
    const std::atomic<bool>* cancel = nullptr;
    // Called with each folder before it is read (the progress detail line).
    std::function<void(const QString& folder)> onFolder;
    // Which files to keep; IsPlayableMediaFile when empty.
    std::function<bool(const QString& fileName)> isPlayable;
};

// Appends the playable files below the folder to `list`.
void CollectMediaFiles(const QString& folder, QStringList& list, const TCollectOptions& options = {});

} // namespace kx
