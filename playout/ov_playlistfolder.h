#pragma once
// Adding a whole folder to a playlist without holding up the main thread:
// the folder is walked and its files sorted in natural order on a worker
// thread while the main thread keeps serving its events; then the files are
// added in small batches, with the event loop served between two batches,
// so the operator's Escape (the abort flag) is seen and the program keeps
// playing. Files added before an abort stay.
// Main thread only (the walk runs on its own thread).

#include "foundation/BaseType.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace kx {

struct TFolderAddOptions {
    // Set by Escape (AbortFileAdding); read between files and during the walk.
    std::atomic<bool>* Abort = nullptr;
    // Rows added between two turns of the event loop.
    int Batch = 50;
    // The folder being walked (main thread, at most every 50 ms).
    std::function<void(const QString& folder)> OnFolder;
    // Progress of the adding, 0..100 (main thread, once per batch).
    std::function<void(double percent)> OnProgress;
    // Adds one file (main thread).
    std::function<void(const QString& file)> AddFile;
    // Which files to take; playable media files when empty.
    std::function<bool(const QString& file)> IsPlayable;
};

// Walks dir (recursively; folder links are never followed, pipes and devices
// are no files) and adds its playable files in natural order. Returns the
// number of files added.
int AddFolderFiles(const QString& dir, const TFolderAddOptions& options);

// The walk alone, on a worker thread, with the event loop served meanwhile:
// the playable files of dir in natural order.
QStringList CollectFolderSorted(const QString& dir, const TFolderAddOptions& options);

// Reads a whole folder while the operator goes on working: one thread walks
// it, another calls read(file) on each file (read must be safe on any
// thread) from the first file found on, in natural order once the walk is
// over, while the main thread serves its events and gets the entries read
// so far, in natural order, through take (main thread; done of total
// files). Of the options only Abort and IsPlayable count. On an abort the
// reading stops after the file being read and take sees no more. Returns
// the number of entries handed to take.
int ReadFolderEntries(const QString& dir, const TFolderAddOptions& options,
                      const std::function<TPlaylistEntry(const QString& file)>& read,
                      const std::function<void(std::vector<TPlaylistEntry>& entries, int done, int total)>& take);

} // namespace kx
