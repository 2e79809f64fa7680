#pragma once
// Bringing tracks into the open library and keeping its entries in step with
// the files on disk, without a display: add requests ("size*path"), the
// duplicate test of a batch, folder scans, measuring durations, re-reading
// tags, deleting entries (and files), moving and copying files, removing
// entries of missing files and duplicate entries. The library window runs
// these under its progress window; tests drive them directly.
//
// Main thread only.
#include "base/base_library.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kx {

class TBaseIni;

// CRC-32 (IEEE 802.3 / zlib) of bytes.
uint32_t Crc32(const QByteArray& bytes);
// The CRC-32 of a file name in the system ANSI code page, as the duplicate
// test takes it.
uint32_t FileNameCrc32(const QString& path);

// "size*path" (a bare path has size 0).
QString AddRequest(int64_t size, const QString& path);
struct TAddRequest {
    int64_t Size = 0;
    QString Path;
};
TAddRequest ParseAddRequest(const QString& request);

// The bit rate of a file in kbit/s: for MP3 the first frame header unless it
// differs from the average over the file by more than 50 kbit/s (VBR), then
// the tag library's; for other files the tag library's.
int32_t GetTrackBitrate(const QString& path);

// The add requests of every playable file under folder (links to folders not
// followed, FIFOs and devices skipped). progress(found) runs between entries
// and answers false to stop; what was found so far is kept.
QStringList ScanFolder(const QString& folder, const std::function<bool(int found)>& progress = {});

class TBaseEntries {
public:
    TBaseEntries(TBaseLibrary& lib, TBaseIni& ini) : FLib(lib), FIni(ini) {}

    // ---- A batch of additions.
    void BuildDupeList();
    void FreeDupeList();
    // False when the path is a shown row already (only while the duplicate
    // list was built with "Do not add files already in library").
    bool IsNewFile(const QString& path) const;
    // Adds one file; true when an entry was added. Sets LibraryModified
    // unless the audio/video choice skips the file.
    bool AddFile(const QString& request);
    // Adds every request in one batch (building and freeing the duplicate
    // list); step(i, n) between files, false stops. Answers the first new row.
    int AddRequests(const QStringList& requests, const TBasePassStep& step = {});

    // Measures the durations of shown rows from `first` on that have none;
    // step(done, total) between rows, false stops.
    void FillMissingDurations(int first, const TBasePassStep& step = {});
    // Re-reads a shown row's tags and stored parameters, keeping its file
    // name, date added, size and duration.
    void UpdateItemInfo(int row);

    // ---- Maintenance. Rows are shown rows.
    // Removes the entries of the rows; withFile sends each file to the trash
    // first and keeps an entry whose file could not be trashed. Answers the
    // number removed.
    int DeleteRows(const std::vector<int>& rows, bool withFile);
    // Removes the shown entries whose file no longer exists: the count, or
    // nullopt when stopped (then nothing is removed).
    std::optional<int> RemoveMissing(const TBasePassStep& step = {});
    // Removes every later shown row whose file name equals an earlier one's:
    // the count, or nullopt when stopped (nothing removed).
    std::optional<int> RemoveDuplicates(const TBasePassStep& step = {});
    // Moves the rows' files into folder (an existing target is refused; across
    // file systems the bytes are copied, then the source deleted); the stored
    // parameters follow. Answers the number of failures.
    int MoveFiles(const std::vector<int>& rows, const QString& folder);
    // Copies files into folder (an existing target is replaced only with
    // OverwriteCopy); the copy gets a duplicate of the stored parameters.
    // onFailure(path) for each file not copied; step(i, n) between files.
    void CopyFiles(const QStringList& files, const QString& folder,
                   const std::function<void(const QString&)>& onFailure, const TBasePassStep& step = {});

    // The local time stamp of new entries (tests fix it).
    std::function<QString()> Now;

private:
    TBaseLibrary& FLib;
    TBaseIni& FIni;
    std::vector<uint32_t> FDupeList;
    bool FDupeListBuilt = false;
};

} // namespace kx
