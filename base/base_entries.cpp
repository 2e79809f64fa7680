/*
 * Adds files to the library and maintains its rows: refreshing, deleting, moving, copying, and
 * dropping missing or duplicate entries. ScanFolder produces "size*path" requests, AddRequests
 * turns them into rows with a length of 0, and FillMissingDurations measures those later.
 * Duplicate checks compare name CRCs first and full names second. Long passes report through a
 * step callback, which ends them by returning false. Work that removes several rows gathers their
 * indexes first, so that they stay valid during the pass.
 */
#include "base/base_entries.h"

#include "audio/funcs_bass.h"
#include "base/base_helpers.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_entryrows.h"
#include "library/MPEGaudio.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "library/db_sqlite.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <array>
#include <cmath>
#include <unordered_map>

namespace kx {

namespace {

// Runs each byte value through eight shifts, lowest bit first, at compile time, so that Crc32
// needs one lookup per byte instead of eight steps.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

QString LocalNow() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void FillArtistTitleFromName(TPlaylistEntry& e, const QString& path) {
    // Works when both fields are blank; a tag that holds just one of them is left as it is.
    if (!e.title.trimmed().isEmpty() || !e.artist.trimmed().isEmpty()) return;
    const TArtistTitle at = SplitArtistTitle(path);
    e.artist = at.artist;
    e.title = at.title;
}

} // namespace

uint32_t Crc32(const QByteArray& bytes) {
    // The register starts with all bits set and is inverted at the end, so empty input gives 0.
    uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes)
        c = kCrcTable[(c ^ uint8_t(ch)) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t FileNameCrc32(const QString& path) {
    // Different names can share a CRC, so a match is just a hint; IsNewFile and RemoveDuplicates
    // compare the full names afterwards.
    return Crc32(sys::UnicodeToAnsi(path));
}

QString AddRequest(int64_t size, const QString& path) {
    return QString::number(size) + u'*' + path;
}

TAddRequest ParseAddRequest(const QString& request) {
    TAddRequest r;
    const qsizetype star = request.indexOf(u'*');
    if (star < 0) {
        r.Path = request;
        return r;
    }
    bool ok = false;
    const qint64 size = request.left(star).toLongLong(&ok);
    r.Size = ok ? size : 0;
    r.Path = request.mid(star + 1);
    return r;
}

int32_t GetTrackBitrate(const QString& path) {
    const auto tagLibRate = [&] {
        int32_t first = 0, rate = 0, channels = 0, freq = 0;
        TagReadAudioProperties(path, first, rate, channels, freq);
        return rate;
    };
    if (QFileInfo(path).suffix().toLower() != QLatin1String("mp3")) return tagLibRate();
    TMPEGaudio mpeg;
    mpeg.ID3V2Size = 0;
    const int32_t frameRate = mpeg.ReadFromFile(path) && mpeg.Valid() ? mpeg.BitRate() : 0;
    const int32_t average = GetAverageBitrate(path);
    // The frame's rate is kept if it lies within 50 of the average, otherwise TagLib decides: 192
    // against 170 stays 192, while 128 against 190 differs by 62 and is read again. A failed frame
    // read counts as 0 and so also ends at TagLib once the average exceeds 50.
    if (std::abs(frameRate - average) > 50) return tagLibRate();
    return frameRate;
}

QStringList ScanFolder(const QString& folder, const std::function<bool(int found)>& progress) {
    QStringList found;
    // Both callbacks set this flag when progress returns false, and WalkFiles gets its address.
    // What was found up to then is still returned.
    std::atomic<bool> cancel{false};
    WalkFiles(
        folder, true,
        [&](const QString& file) {
            const QFileInfo fi(file);
            const QString suffix = fi.suffix();
            // QFileInfo gives the suffix without its dot, which is put back for the extension
            // test. Files without a suffix are skipped.
            if (!suffix.isEmpty() && IsAudioExtension(u'.' + suffix)) found << AddRequest(fi.size(), file);
            if (progress && !progress(int(found.size()))) cancel = true;
        },
        [&](const QString&) {
            if (progress && !progress(int(found.size()))) cancel = true;
        },
        &cancel);
    return found;
}

// ---------------------------------------------------------------- batches

void TBaseEntries::BuildDupeList() {
    FDupeList.clear();
    FDupeListBuilt = true;
    if (!FIni.DoNotAddDupes()) return;
    FDupeList.reserve(size_t(FLib.RowCount()));
    // CRC number i belongs to library row i; IsNewFile relies on that to find the name behind a
    // match.
    for (const TBaseEntry* e : FLib.List())
        FDupeList.push_back(FileNameCrc32(e->E.filename));
}

void TBaseEntries::FreeDupeList() {
    FDupeList.clear();
    // clear() keeps the capacity, so this asks for the memory of a large library to be given back
    // between batches.
    FDupeList.shrink_to_fit();
    FDupeListBuilt = false;
}

bool TBaseEntries::IsNewFile(const QString& path) const {
    // An empty list, as when the duplicate setting is off, lets every file pass as new.
    if (FDupeList.empty()) return true;
    const uint32_t crc = FileNameCrc32(path);
    for (size_t i = 0; i < FDupeList.size(); ++i) {
        // The index is checked against the row count before the row is read, since the list is a
        // snapshot taken at the start of the batch.
        if (FDupeList[i] != crc || int(i) >= FLib.RowCount()) continue;
        if (FLib.Row(int(i))->E.filename == path) return false;
    }
    return true;
}

bool TBaseEntries::AddFile(const QString& request) {
    const TAddRequest r = ParseAddRequest(request);
    if (!(FIni.IncludeAudio() && FIni.IncludeVideo())) {
        const bool video = IsVideoFile(r.Path);
        if ((!FIni.IncludeAudio() && !video) || (!FIni.IncludeVideo() && video)) return false;
    }
    FLib.LibraryModified = true;
    if (!IsNewFile(r.Path)) return false;
    TPlaylistEntry e = EmptyPlaylistEntry();
    const unsigned got = ReadTrackInfo(r.Path, e, 1);
    const bool tags = (got & kTagsRead) != 0;
    const int32_t bitrate = GetTrackBitrate(r.Path);
    if (!tags && FIni.NoEmptyTags()) return false;
    if (e.DateAdded.trimmed().isEmpty()) {
        // A date that came with the file's own data is kept. Otherwise the Now callback supplies
        // it if set, else the local clock.
        e.DateAdded = Now ? Now() : LocalNow();
        if (FIni.SetDateAdded() && MayStoreParamsOfAddedFile(r.Path)) SaveTrackInfo(r.Path, e, 8);
    }
    if (tags) {
        for (QString* s : {&e.title, &e.artist, &e.album, &e.year, &e.comment, &e.genre})
            *s = s->trimmed();
    } else {
        // Without tags these fields are emptied, so nothing left by the read can keep
        // FillArtistTitleFromName from taking both names from the path.
        e.title.clear();
        e.artist.clear();
        e.album.clear();
        e.year.clear();
        e.comment.clear();
        e.genre.clear();
    }
    FillArtistTitleFromName(e, r.Path);
    e.filename = r.Path;
    // Zero marks the length as not yet measured; FillMissingDurations skips rows with a positive
    // time.
    e.time = 0;
    e.size = r.Size;
    e.bitrate = bitrate;
    TPlaylistEntryArr one;
    one.push_back(std::move(e));
    FLib.Append(std::move(one));
    return true;
}

int TBaseEntries::AddRequests(const QStringList& requests, const TBasePassStep& step) {
    BuildDupeList();
    // The row count before the pass is returned, which suits FillMissingDurations as its start
    // row.
    const int first = FLib.RowCount();
    const int n = int(requests.size());
    for (int i = 0; i < n; ++i) {
        AddFile(requests[i]);
        // The step runs after the file was handled, so a stop keeps the rows added so far and
        // still reaches FreeDupeList.
        if (step && !step(i, n)) break;
    }
    FreeDupeList();
    return first;
}

void TBaseEntries::FillMissingDurations(int first, const TBasePassStep& step) {
    const int rows = FLib.RowCount();
    if (rows == 0) return;
    first = std::max(0, first);
    const int total = std::max(1, rows - first);
    for (int r = first; r < rows; ++r) {
        TBaseEntry* e = FLib.Row(r);
        if (e->E.time > 0) continue;
        const int32_t ms = GetFileDuration(e->E.filename);
        // A failed measurement is stored as 0, not as a negative length, so a later pass tries the
        // row again.
        e->E.time = ms < 0 ? 0 : ms;
        if (step && !step(r - first, total)) break;
    }
}

void TBaseEntries::UpdateItemInfo(int row) {
    TBaseEntry* e = FLib.Row(row);
    if (!e) return;
    // Works on a copy and replaces the row at the end. File name, date added, size and time are
    // carried over; other fields come from the file or from the empty entry.
    const TPlaylistEntry before = e->E;
    TPlaylistEntry fresh = EmptyPlaylistEntry();
    ReadTrackInfo(before.filename, fresh, 1);
    fresh.filename = before.filename;
    fresh.DateAdded = before.DateAdded;
    fresh.size = before.size;
    fresh.time = before.time;
    fresh.bitrate = GetTrackBitrate(before.filename);
    FillArtistTitleFromName(fresh, before.filename);
    e->E = std::move(fresh);
}

// ---------------------------------------------------------------- maintenance

int TBaseEntries::DeleteRows(const std::vector<int>& rows, bool withFile) {
    std::vector<int> gone;
    for (int r : rows) {
        const TBaseEntry* e = FLib.Row(r);
        if (!e) continue;
        // A row whose file could not be recycled stays in the library and is not counted.
        if (withFile && RecycleFile(e->E.filename) != 0) continue;
        gone.push_back(r);
    }
    FLib.RemoveRows(gone);
    return int(gone.size());
}

std::optional<int> TBaseEntries::RemoveMissing(const TBasePassStep& step) {
    const int rows = FLib.RowCount();
    std::vector<int> marked;
    for (int r = 0; r < rows; ++r) {
        // Stopping returns nullopt with no row removed, which differs from 0, a full pass that
        // found nothing.
        if (step && !step(r, rows)) return std::nullopt;
        if (!QFileInfo::exists(FLib.Row(r)->E.filename)) marked.push_back(r);
    }
    FLib.RemoveRows(marked);
    return int(marked.size());
}

std::optional<int> TBaseEntries::RemoveDuplicates(const TBasePassStep& step) {
    // Rows are grouped by the CRC of their name; only names in the same
    // group are compared, and every later equal name is marked.
    const int rows = FLib.RowCount();
    // A multimap because unequal names may share a CRC and each must stay findable. It holds just
    // the first row of a name: for names a, b, a it keeps rows 0 and 1 and marks row 2.
    std::unordered_multimap<uint32_t, int> seen;
    seen.reserve(size_t(rows));
    std::vector<int> marked;
    for (int r = 0; r < rows; ++r) {
        // Reports at rows 0, 1024, 2048 and so on, which keeps the callback cheap beside the quick
        // comparisons.
        if (step && (r % 1024) == 0 && !step(r, rows)) return std::nullopt;
        const QString& name = FLib.Row(r)->E.filename;
        const uint32_t crc = FileNameCrc32(name);
        bool dupe = false;
        const auto [from, to] = seen.equal_range(crc);
        for (auto it = from; it != to && !dupe; ++it)
            dupe = FLib.Row(it->second)->E.filename == name;
        if (dupe)
            marked.push_back(r);
        else
            seen.emplace(crc, r);
    }
    FLib.RemoveRows(marked);
    return int(marked.size());
}

int TBaseEntries::MoveFiles(const std::vector<int>& rows, const QString& folder) {
    int failed = 0;
    for (int r : rows) {
        TBaseEntry* e = FLib.Row(r);
        if (!e) continue;
        const QString source = e->E.filename;
        const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
        // A target that already exists counts as a failure and is never overwritten.
        if (QFileInfo::exists(target) || MoveFilesShell({source}, target) != 0) {
            ++failed;
            continue;
        }
        // The database and the row take the new path only after the move succeeded, so a failed
        // move leaves both pointing at the source.
        if (TdmSQLite* db = TrackDatabase()) db->RenameTrack(source, target);
        e->E.filename = target;
    }
    return failed;
}

void TBaseEntries::CopyFiles(const QStringList& files, const QString& folder,
                             const std::function<void(const QString&)>& onFailure, const TBasePassStep& step) {
    const int n = int(files.size());
    for (int i = 0; i < n; ++i) {
        if (step && !step(i, n)) break;
        const QString& source = files[i];
        const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
        bool ok = false;
        // Canonical paths reveal a copy onto the same file, where the overwrite setting would
        // delete the source first. A target that doesn't exist has an empty canonical path and so
        // never equals an existing source.
        if (QFileInfo(source).isFile() && QFileInfo(source).canonicalFilePath() != QFileInfo(target).canonicalFilePath()) {
            // QFile::copy refuses to replace a file, so overwriting needs the old target removed
            // beforehand. With the setting off, an existing target is reported through onFailure.
            if (QFileInfo::exists(target) && FIni.OverwriteCopy()) QFile::remove(target);
            ok = QFile::copy(source, target);
        }
        if (!ok) {
            if (onFailure) onFailure(source);
            continue;
        }
        if (TdmSQLite* db = TrackDatabase()) db->CopyTrack(source, target);
    }
}

} // namespace kx
