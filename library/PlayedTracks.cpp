/*
 * Keeps the played-track history in a deque guarded by one shared mutex and converts it to and
 * from a file of fixed-size records. In memory the newest entry comes first, in the file the
 * oldest, so encoding walks backwards and decoding pushes each kept record to the front. Saving
 * encodes under the shared lock and writes after releasing it; loading decodes into a local deque
 * and takes the exclusive lock just for the swap. The mutex is not recursive, so a thread that
 * holds it must not call the functions here that lock it.
 */
#include "library/PlayedTracks.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kx {

namespace {

std::shared_mutex gLock;
std::deque<TPlayedTrack> gTracks;

constexpr int kVersion = 3;
// The version takes the first four bytes; the other eight are written as zero and not examined on
// loading.
constexpr int kHeaderSize = 12;
constexpr double kMaxAgeDays = 14.0;

// Text slot: the first code units, a zero terminator when shorter; rest zero.
void PutText(char* at, int units, const QString& text) {
    // Text that fills the slot is cut and has no terminator, which GetText allows for by stopping
    // at the slot's end.
    const int n = std::min<int>(units, text.size());
    for (int i = 0; i < n; ++i)
        qToLittleEndian<uint16_t>(text.at(i).unicode(), at + 2 * i);
    // The buffer is zero-filled, so the terminator and the tail are already there.
}

QString GetText(const char* at, int units) {
    QString s;
    for (int i = 0; i < units; ++i) {
        const uint16_t u = qFromLittleEndian<uint16_t>(at + 2 * i);
        if (u == 0) break;
        s.append(QChar(u));
    }
    return s;
}

// Byte offsets within a record, each following from the slot before it: 151 units of 2 bytes put
// the album at 302, 201 units from 906 lead to 1308, and 261 units from there to 1830. The last
// field ends at 1839 + 8 = 1847, the record size, so a changed slot moves all later offsets and
// needs a new kVersion.
constexpr int kArtistAt = 0, kAlbumAt = 302, kTitleAt = 604, kShownTitleAt = 906, kFileAt = 1308;
constexpr int kSentAt = 1830, kTsAt = 1831, kTimeAt = 1839;

} // namespace

const std::deque<TPlayedTrack>& PlayedTracks() {
    return gTracks;
}

std::shared_mutex& PlayedTracksLock() {
    return gLock;
}

// The count is taken before trimming: the 2501st entry returns 2501 and leaves 2451. Trimming 50
// at once lets the count pass through 2500 again, so callers that save on multiples of 100 keep
// doing so.
int AddPlayedTrack(const TPlayedTrack& track) {
    std::unique_lock lock(gLock);
    gTracks.push_front(track);
    const int count = static_cast<int>(gTracks.size());
    if (count > kPlayedTracksMax)
        for (int i = 0; i < 50; ++i)
            gTracks.pop_back();
    return count;
}

void ClearPlayedTracks() {
    std::unique_lock lock(gLock);
    gTracks.clear();
}

QString PlayedTracksFileName() {
    return DataFolder() + QStringLiteral("/Temp/PlayedTracks3.dat");
}

QByteArray EncodePlayedTracks() {
    std::shared_lock lock(gLock);
    QByteArray bytes(kHeaderSize + kPlayedTrackRecordSize * static_cast<qsizetype>(gTracks.size()), '\0');
    char* p = bytes.data();
    qToLittleEndian<int32_t>(kVersion, p);
    p += kHeaderSize;
    // Reverse order puts the oldest record first, as DecodePlayedTracks expects.
    for (auto it = gTracks.rbegin(); it != gTracks.rend(); ++it, p += kPlayedTrackRecordSize) {
        PutText(p + kArtistAt, 151, it->T.artist);
        PutText(p + kAlbumAt, 151, it->T.album);
        PutText(p + kTitleAt, 151, it->T.title);
        PutText(p + kShownTitleAt, 201, it->Title);
        PutText(p + kFileAt, 261, it->T.filename);
        p[kSentAt] = it->TitleSent ? 1 : 0;
        qToLittleEndian<double>(it->TS, p + kTsAt);
        qToLittleEndian<int64_t>(it->T.time, p + kTimeAt);
    }
    return bytes;
}

bool SavePlayedTracksTo(const QString& fileName) {
    try {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        // The encoded bytes are complete, and the lock released, before the write begins, so a
        // slow disk does not hold up readers.
        WriteFileAtomic(fileName, EncodePlayedTracks());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SavePlayedTracks() {
    return SavePlayedTracksTo(PlayedTracksFileName());
}

bool DecodePlayedTracks(const QByteArray& bytes, TDateTime now, std::deque<TPlayedTrack>& tracks) {
    // The size is tested before the version is read, so an empty or tiny file is refused without
    // reading past its end. A bare header is valid and gives an empty history.
    if (bytes.size() < kHeaderSize || qFromLittleEndian<int32_t>(bytes.constData()) != kVersion ||
        (bytes.size() - kHeaderSize) % kPlayedTrackRecordSize != 0)
        return false;
    std::deque<TPlayedTrack> loaded;
    const qsizetype records =
        std::min<qsizetype>((bytes.size() - kHeaderSize) / kPlayedTrackRecordSize, kPlayedTracksMax);
    for (qsizetype i = 0; i < records; ++i) {
        const char* p = bytes.constData() + kHeaderSize + i * kPlayedTrackRecordSize;
        TPlayedTrack t;
        t.T.artist = GetText(p + kArtistAt, 151);
        t.T.album = GetText(p + kAlbumAt, 151);
        t.T.title = GetText(p + kTitleAt, 151);
        t.Title = GetText(p + kShownTitleAt, 201);
        t.T.filename = GetText(p + kFileAt, 261);
        t.TitleSent = p[kSentAt] != 0;
        t.TS = qFromLittleEndian<double>(p + kTsAt);
        t.T.time = qFromLittleEndian<int64_t>(p + kTimeAt);
        // Times are in days, so the limit is two weeks. A record dated later than now gives a
        // negative age and is kept.
        if (now - t.TS < kMaxAgeDays) loaded.push_front(std::move(t)); // newest first
    }
    tracks = std::move(loaded);
    return true;
}

void LoadPlayedTracksFrom(const QString& fileName) {
    StartupLog(QStringLiteral("PlayedLst"));
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly)) {
        // no more than a whole history (a larger file of the right size
        // gives its first records)
        const qint64 size = f.size();
        const QByteArray bytes = f.read(kHeaderSize + qint64(kPlayedTrackRecordSize) * kPlayedTracksMax);
        // Judged by the size of the whole file, because the read above stops at 2500 records and a
        // cut-off read of an oversized file would look well formed.
        const bool sizeFits = size >= kHeaderSize && (size - kHeaderSize) % kPlayedTrackRecordSize == 0;
        std::deque<TPlayedTrack> loaded;
        if (sizeFits && DecodePlayedTracks(bytes, NowDateTime(), loaded)) {
            std::unique_lock lock(gLock);
            // The history is replaced on this path alone; after a failed load it stays as it was,
            // which at start-up means empty.
            gTracks = std::move(loaded);
        } else if (bytes.size() >= kHeaderSize && qFromLittleEndian<int32_t>(bytes.constData()) == kVersion) {
            return; // wrongly sized: ignored whole, nothing more logged
        }
    }
    // The exclusive lock has ended with its block by now; taking the shared one while still
    // holding it would deadlock.
    std::shared_lock lock(gLock);
    StartupLog(QStringLiteral("PlayedLst - %1").arg(gTracks.size()));
}

void LoadPlayedTracks() {
    LoadPlayedTracksFrom(PlayedTracksFileName());
}

} // namespace kx
