/*
 * Chooses the next track to play from a folder or playlist and remembers, per source, what is left
 * of its list. GetNextTrack takes the source's lock, lets RefreshTrackList rescan the source,
 * tests candidates against dates and repeat rules, and writes the shortened or reserved list back
 * to gStore. Source locks keep two selections from one source apart, while gStoreLock guards the
 * map; take the source lock first. A selection on the main thread interrupts a worker's. The store
 * is saved to a cache file, and loading drops entries unused for more than 14 days.
 */
#include "library/TrackList.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "library/TrackListFolders.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_compstream.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace kx {

namespace {

// The whole string is the key, options included, so one folder asked for with different options
// has separate lists and locks. Lower-casing makes spellings that differ only in case share one
// entry.
QString Key(const QString& fn) {
    return fn.toLower();
}

// One source's lock. Locked mirrors M for InsideTLCS, which must answer without blocking, and is
// guarded by gTableLock; Interrupt is atomic because a scan polls it without any lock.
struct TTLCriticalSection {
    std::mutex M;
    bool Locked = false;
    std::atomic<bool> Interrupt{false};
};

std::recursive_mutex gStoreLock;
std::map<QString, TTrackListItem> gStore;

std::mutex gTableLock;
// Entries are not removed while the program runs, so the references and flag pointers given out by
// SourceLock and InterruptFlag stay valid.
std::map<QString, std::unique_ptr<TTLCriticalSection>> gSourceLocks;

std::mutex gWritersLock;
std::condition_variable gWritersDone;
int gWriters = 0;

// A writer still running when the process ends reads the store and the
// counters above; ending waits for it before they are destroyed (declared
// after them, destroyed before them).
struct TWritersAwaitedAtExit {
    ~TWritersAwaitedAtExit() { TTrackListBase::WaitForStateWriters(); }
} gWritersAwaitedAtExit;

std::mutex gSelectLock;
std::condition_variable gSelectDone;
QStringList gSelectList; // lower-cased keys of running selection threads
std::atomic<bool> gAwaitSelect{false};

std::mutex gReaderLock;
TTrackList::TTrackInfoReader gReader;
std::optional<TRepeatRules> gRules;

TTLCriticalSection& SourceLock(const QString& fn) {
    std::lock_guard lock(gTableLock);
    auto& cs = gSourceLocks[Key(fn)];
    if (!cs) cs = std::make_unique<TTLCriticalSection>();
    return *cs;
}

void ReadCandidate(const QString& fileName, TPlaylistEntry& entry) {
    TTrackList::TTrackInfoReader reader;
    {
        std::lock_guard lock(gReaderLock);
        reader = gReader;
    }
    if (reader) {
        reader(fileName, entry);
        return;
    }
    try {
        ReadTrackInfo(fileName, entry, 1);
    } catch (const std::exception&) {
        entry.filename = fileName; // no track information: judged on its name alone
    }
}

// A whole date "yyyy-mm-dd"; invalid when any part is unreadable or zero.
QDate ParseEntryDate(const QString& s) {
    const QString t = s.trimmed();
    if (t.size() < 10) return {};
    bool okY = false, okM = false, okD = false;
    // The fixed positions 0-3, 5-6 and 8-9 are read and the rest is ignored, separators included,
    // so "2004-05-01 12:00" gives 1 May 2004. An impossible day such as 2004-02-31 passes the
    // tests below and comes out as an invalid QDate, which IsTrackEligible checks with isValid.
    const int y = t.mid(0, 4).toInt(&okY), m = t.mid(5, 2).toInt(&okM), d = t.mid(8, 2).toInt(&okD);
    if (!okY || !okM || !okD || y == 0 || m == 0 || d == 0) return {};
    return QDate(y, m, d);
}

bool ExistingFile(const QString& fileName) {
    const QFileInfo fi(fileName);
    return fi.exists() && fi.isFile();
}

int FirstExisting(const QStringList& sl) {
    for (int i = 0; i < sl.size(); ++i)
        if (ExistingFile(sl[i])) return i;
    return -1;
}

void Shuffle(QStringList& sl) {
    for (qsizetype i = sl.size() - 1; i >= 1; --i)
        sl.swapItemsAt(i, RandomInt(static_cast<int>(i + 1)));
}

// Lists the source's files: a folder in natural order, a playlist in its own order, either one
// shuffled with kTLRandom. A source that is neither gives an empty list. When cancel becomes set
// the result may be incomplete, so the caller must check the flag before using it.
void BuildList(const QString& fn, QStringList& sl, const std::atomic<bool>* cancel) {
    sl.clear();
    if (fn.size() < 1) return;
    QString path = StripTrackListOptions(fn);
    const int options = GetTrackListOptions(fn);
    const QFileInfo fi(path);
    if (fi.isDir()) {
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        // A watched folder's listing is used again until it changes.
        sl = FolderListing(path, (options & kTLRecurse) != 0, cancel);
        std::sort(sl.begin(), sl.end(),
                  [](const QString& a, const QString& b) { return CompareNatural(a, b) < 0; });
    } else if (IsM3UFile(path)) {
        TPlaylistEntryArr entries;
        LoadM3UFast(path, entries);
        for (const auto& e : entries)
            sl.append(e.filename);
    }
    if (options & kTLRandom) Shuffle(sl);
}

TStoredProperty Prop(const char* name, TStoredValue value) {
    return TStoredProperty{QString::fromLatin1(name), std::move(value)};
}

} // namespace

// ---- store and locks ------------------------------------------------------

void TTrackListBase::EnterCS() {
    gStoreLock.lock();
}

void TTrackListBase::LeaveCS() {
    gStoreLock.unlock();
}

void TTrackListBase::EnterTLCS(const QString& fn) {
    TTLCriticalSection* cs;
    {
        std::lock_guard lock(gTableLock);
        auto& p = gSourceLocks[Key(fn)];
        if (!p) p = std::make_unique<TTLCriticalSection>();
        // Set before the wait, so InsideTLCS already counts a queued thread as a user of the
        // source.
        p->Locked = true;
        cs = p.get();
    }
    // Waited for without gTableLock: the holder needs that lock in LeaveTLCS, so keeping it here
    // would dead-lock both.
    cs->M.lock();
    std::lock_guard lock(gTableLock);
    cs->Locked = true; // a releasing holder may have cleared it while we queued
}

void TTrackListBase::LeaveTLCS(const QString& fn) {
    std::lock_guard lock(gTableLock);
    auto it = gSourceLocks.find(Key(fn));
    if (it == gSourceLocks.end()) return;
    it->second->Locked = false;
    it->second->M.unlock();
}

// A busy table counts as inside: AdvanceSeries and PurgeTrackList ask while they hold the store
// lock, and skipping the source is better there than waiting.
bool TTrackListBase::InsideTLCS(const QString& fn) {
    std::unique_lock lock(gTableLock, std::try_to_lock);
    if (!lock.owns_lock()) return true;
    auto it = gSourceLocks.find(Key(fn));
    return it != gSourceLocks.end() && it->second->Locked;
}

bool TTrackListBase::MainThreadWaiting(const QString& fn) {
    return SourceLock(fn).Interrupt.load();
}

std::atomic<bool>* TTrackListBase::InterruptFlag(const QString& fn) {
    return &SourceLock(fn).Interrupt;
}

void TTrackListBase::LoadTrackList(const QString& fn, QStringList& sl) {
    BuildList(fn, sl, nullptr);
}

// RefreshTrackList relies on the sum being the same in any order: BuildList shuffles a kTLRandom
// source on each scan, and an order-sensitive hash would make every scan look like a changed
// source and bring back the tracks already taken.
uint32_t TTrackListBase::ListHash(const QStringList& sl) {
    // Sum of a strong 32-bit hash of each line (FNV-1a over the UTF-16 code
    // units, then a final avalanche): order-independent, but a rename changes
    // the line's hash and so the sum.
    uint32_t sum = 0;
    for (const QString& line : sl) {
        uint32_t h = 2166136261u;
        for (QChar c : line) {
            h ^= c.unicode() & 0xFF;
            h *= 16777619u;
            h ^= c.unicode() >> 8;
            h *= 16777619u;
        }
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        h *= 0x846ca68bu;
        h ^= h >> 16;
        sum += h;
    }
    return sum;
}

bool TTrackListBase::TrackSelected(const QString& fn) {
    std::lock_guard lock(gStoreLock);
    auto it = gStore.find(Key(fn));
    return it != gStore.end() && it->second.TrackSelected;
}

// Drops the reservations but keeps the lists, so the next GetNextTrack tests the front track
// against dates and repeat rules again instead of returning it as it is.
void TTrackListBase::InvalidateAll() {
    std::lock_guard lock(gStoreLock);
    for (auto& [k, item] : gStore)
        item.TrackSelected = false;
}

bool TTrackListBase::GetItem(const QString& fn, TTrackListItem& item) {
    std::lock_guard lock(gStoreLock);
    auto it = gStore.find(Key(fn));
    if (it == gStore.end()) return false;
    item = it->second;
    return true;
}

void TTrackListBase::SetItem(const QString& fn, const TTrackListItem& item) {
    std::lock_guard lock(gStoreLock);
    gStore[Key(fn)] = item;
}

void TTrackListBase::ClearStore() {
    std::lock_guard lock(gStoreLock);
    gStore.clear();
}

// ---- cache file -----------------------------------------------------------

QString TTrackListBase::CacheFileName() {
    return DataFolder() + QStringLiteral("/Temp/TrackList_v2.cache");
}

// Writes only source, list, hash and last access: a reservation and the last taken track do not
// survive a restart. The store lock is held through the file write, so selections on other threads
// wait for it at their next store access.
void TTrackListBase::SaveStateTo(const QString& fileName) {
    std::lock_guard lock(gStoreLock);
    TStoredObject state;
    state.ClassName = QStringLiteral("TTrackListState");
    TStoredValue coll = TStoredValue::Kind(vaCollection);
    for (const auto& [key, item] : gStore) {
        if (key.trimmed().isEmpty() || item.SL.isEmpty() || item.SL.size() > kTrackListCacheMaxLines)
            continue;
        TStoredItem si;
        QString cnt = item.SL.join(QStringLiteral("\r\n"));
        // Leading and trailing blanks and line breaks of the whole text go.
        qsizetype b = 0, e = cnt.size();
        while (b < e && cnt.at(b).unicode() <= ' ')
            ++b;
        while (e > b && cnt.at(e - 1).unicode() <= ' ')
            --e;
        cnt = cnt.mid(b, e - b);
        si.Props.push_back(Prop("Src", TStoredValue::String(key)));
        si.Props.push_back(Prop("Cnt", TStoredValue::String(cnt)));
        si.Props.push_back(Prop("Hash", TStoredValue::Integer(static_cast<uint32_t>(item.SrcHash))));
        si.Props.push_back(Prop("D", TStoredValue::Extended(item.LastAccess)));
        coll.Items.push_back(std::move(si));
    }
    state.Props.push_back(Prop("C", std::move(coll)));
    try {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        WriteFileAtomic(fileName, EncodeText(state));
        // QFile::copy does not overwrite, so the old backup must go first. A write that throws
        // skips these two lines and leaves the old backup in place.
        QFile::remove(fileName + QStringLiteral(".bak"));
        QFile::copy(fileName, fileName + QStringLiteral(".bak"));
    } catch (const std::exception&) {
        // A failed write keeps the previous cache file.
    }
}

void TTrackListBase::SaveState(bool thrd) {
    if (!thrd) {
        // At close: a writer the main timer started is let finish first, so
        // the program does not end while it is still writing or reading the
        // store.
        WaitForStateWriters();
        SaveStateTo(CacheFileName());
        return;
    }
    {
        std::lock_guard lock(gWritersLock);
        // A request during a running write is dropped, not queued; changes it would have saved
        // reach the file with a later save.
        if (gWriters > 0) return;
        ++gWriters;
    }
    const QString fileName = CacheFileName();
    std::thread([fileName] {
        SaveStateTo(fileName);
        std::lock_guard lock(gWritersLock);
        --gWriters;
        // Notified under the lock, so a waiter at process end cannot go on and destroy the
        // condition variable while notify_all still uses it.
        gWritersDone.notify_all();
    }).detach();
}

// Must not be called while holding the store lock: the writer needs it in SaveStateTo, and the two
// would wait for each other for good.
void TTrackListBase::WaitForStateWriters() {
    std::unique_lock lock(gWritersLock);
    gWritersDone.wait(lock, [] { return gWriters == 0; });
}

// Replaces the whole store. A missing or empty file first gets a try at its backup; if the file is
// still missing, too large or undecodable, the store ends up empty and does not keep its old
// entries.
void TTrackListBase::LoadStateFrom(const QString& fileName) {
    std::lock_guard lock(gStoreLock);
    gStore.clear();
    const QFileInfo fi(fileName);
    if (!fi.exists() || fi.size() == 0) {
        try {
            RestoreFromBackup(fileName, false);
        } catch (const std::exception&) {
        }
    }
    QFile f(fileName);
    if (!f.exists() || f.size() > kTrackListCacheMaxBytes || !f.open(QIODevice::ReadOnly)) return;
    TStoredObject state;
    try {
        state = DecodeText(f.readAll());
    } catch (const std::exception&) {
        return;
    }
    const TDateTime now = NowDateTime();
    for (const auto& p : state.Props) {
        if (p.Name != u"C" || p.Value.Type != vaCollection) continue;
        for (const auto& si : p.Value.Items) {
            QString src, cnt;
            int64_t hash = 0;
            double d = 0;
            for (const auto& ip : si.Props) {
                if (ip.Name == u"Src")
                    src = ip.Value.Str;
                else if (ip.Name == u"Cnt")
                    cnt = ip.Value.Str;
                else if (ip.Name == u"Hash" && ip.Value.IsInteger())
                    hash = ip.Value.Int;
                else if (ip.Name == u"D")
                    d = ip.Value.Type == vaExtended ? ip.Value.Ext.ToDouble()
                        : ip.Value.IsInteger()      ? static_cast<double>(ip.Value.Int)
                                                    : ip.Value.Float;
            }
            // Times count in days: an entry last used 15 days ago is dropped, one of exactly 14
            // days is kept.
            if (now - d > 14.0) continue;
            QStringList sl = cnt.split(QStringLiteral("\r\n"));
            if (sl.size() > 1 && sl.first().trimmed().isEmpty()) sl.removeFirst();
            if (sl.size() > 1 && sl.last().trimmed().isEmpty()) sl.removeLast();
            TTrackListItem item;
            item.SL = sl;
            item.SrcHash = static_cast<uint32_t>(hash);
            item.LastAccess = d;
            gStore[Key(src)] = std::move(item);
        }
    }
}

void TTrackListBase::LoadState() {
    LoadStateFrom(CacheFileName());
}

// ---- selection ------------------------------------------------------------

void TTrackList::SetTrackInfoReader(TTrackInfoReader reader) {
    std::lock_guard lock(gReaderLock);
    gReader = std::move(reader);
}

TRepeatRules TTrackList::RepeatRules() {
    {
        std::lock_guard lock(gReaderLock);
        if (gRules) return *gRules;
    }
    TRepeatRules r;
    if (!SettingsModuleReady()) return r;
    const TPlayerIni& ini = PlayerIni();
    r.Artist = ini.DoNotRepeatArtist;
    r.ArtistTime = ini.DoNotRepeatArtistTime;
    r.Track = ini.DoNotRepeatTrack;
    r.TrackTime = ini.DoNotRepeatTrackTime;
    r.Album = ini.DoNotRepeatAlbum;
    r.AlbumTime = ini.DoNotRepeatAlbumTime;
    r.SelectTimeout = ini.TrackListSelectTimeout;
    return r;
}

void TTrackList::SetRepeatRules(std::optional<TRepeatRules> rules) {
    std::lock_guard lock(gReaderLock);
    gRules = rules;
}

bool TTrackList::IsTrackEligible(const TPlaylistEntry& entry, bool ignoreRepeat) {
    if (entry.DisableSong) return false;
    // The window compares whole dates, the year included; an unreadable end
    // leaves that side open.
    const QDate today = DateOf(NowDateTime());
    const QDate start = ParseEntryDate(entry.StartDate), end = ParseEntryDate(entry.EndDate);
    if (start.isValid() && today < start) return false;
    if (end.isValid() && today > end) return false;
    if (ignoreRepeat) return true;

    const TRepeatRules rules = RepeatRules();
    const bool artistRule = rules.Artist, trackRule = rules.Track, albumRule = rules.Album;
    const double artistWindow = rules.ArtistTime, trackWindow = rules.TrackTime,
                 albumWindow = rules.AlbumTime;
    const TDateTime now = NowDateTime();

    std::shared_lock lock(PlayedTracksLock());
    const auto& history = PlayedTracks();
    auto walk = [&](double window, const std::function<bool(const TPlayedTrack&)>& same) {
        for (const auto& played : history) {
            // Stops at the first play outside the window, which needs the history ordered newest
            // first. 1440 turns days into minutes: a play 0.05 days ago is 72 minutes old and ends
            // a walk with a window of 60.
            if ((now - played.TS) * 1440.0 > window) break;
            if (same(played)) return true;
        }
        return false;
    };
    const QString artist = entry.artist.trimmed();
    if (artistRule && !artist.isEmpty() && walk(artistWindow, [&](const TPlayedTrack& p) {
            return CompareTextLinguistic(p.T.artist.trimmed(), artist) == 0;
        }))
        return false;
    if (trackRule && !entry.filename.isEmpty()) {
        const QString file = entry.filename.toLower();
        if (walk(trackWindow, [&](const TPlayedTrack& p) { return p.T.filename.toLower() == file; }))
            return false;
    }
    const QString album = entry.album.trimmed();
    // The artist is part of the key, so equal album titles of different artists do not block each
    // other; a track lacking either name skips this rule.
    if (albumRule && !album.isEmpty() && !artist.isEmpty()) {
        const QString key = artist + u'%' + album;
        if (walk(albumWindow, [&](const TPlayedTrack& p) {
                return CompareTextLinguistic(p.T.artist.trimmed() + u'%' + p.T.album.trimmed(), key) == 0;
            }))
            return false;
    }
    return true;
}

void TTrackList::RefreshTrackList(const QString& fn, bool noMsg) {
    // The source is scanned once, outside the store lock, so other sources'
    // selections never wait behind a folder scan; the store keeps the old list
    // when the source did not change.
    QStringList fresh;
    BuildList(fn, fresh, InterruptFlag(fn));
    const uint32_t hash = ListHash(fresh);
    TTrackListItem item;
    {
        std::lock_guard lock(gStoreLock);
        auto it = gStore.find(Key(fn));
        if (it != gStore.end()) {
            if (it->second.Loading) return;
            // SrcHash is that of the full source, while SL shrinks as tracks are taken, so an
            // unchanged source keeps its remaining tracks. An emptied list fails this test and is
            // filled again, which starts the next round.
            if (static_cast<uint32_t>(it->second.SrcHash) == hash && !it->second.SL.isEmpty()) return;
            // Carried into the new list so that in-order play can go on behind the last taken
            // track.
            item.SelectedTrackFN = it->second.SelectedTrackFN;
        }
    }
    // A set flag may have cut the scan short; storing that list would lose tracks.
    if (InterruptFlag(fn)->load()) return;
    if (fresh.isEmpty() && !noMsg)
        ReportError(QStringLiteral("TrackList: source is empty (") + StripTrackListOptions(fn) + u')');
    item.SL = fresh;
    item.SrcHash = hash;
    item.LastAccess = NowDateTime();
    std::lock_guard lock(gStoreLock);
    gStore[Key(fn)] = std::move(item);
}

// Returns the chosen track, or an empty string for a source without options, one with no existing
// file, or after an interrupt. With del the track is taken off the stored list; without it the
// track stays in front and is marked, and the next call gives it again while its file exists and
// the source is unchanged.
QString TTrackList::GetNextTrack(const QString& fn, bool del, bool noMsg) {
    if (!HasTrackListOptions(fn)) return {};
    const bool mainThread = IsMainThread();
    TTLCriticalSection& cs = SourceLock(fn);
    if (mainThread && !cs.M.try_lock()) {
        // A worker is choosing from this source: make it give up at its next
        // step instead of waiting for its whole scan.
        cs.Interrupt = true;
        EnterTLCS(fn);
        // Cleared only once the lock is ours: until then the worker must go on seeing it, and from
        // here on our own checks of the flag would end this selection too.
        cs.Interrupt = false;
    } else {
        // The probe only asked whether the source is free; EnterTLCS locks M itself, and M is not
        // recursive.
        if (mainThread) cs.M.unlock();
        EnterTLCS(fn);
    }
    struct TLeave {
        const QString& F;
        ~TLeave() { LeaveTLCS(F); }
    } leave{fn};

    int64_t budget = 750;
    if (!mainThread) budget = RepeatRules().SelectTimeout;

    RefreshTrackList(fn, noMsg);
    if (cs.Interrupt) return {};

    const int options = GetTrackListOptions(fn);
    const bool ignoreRepeat = options & kTLIgnoreRepeat;
    const bool inOrder = !(options & kTLRandom);

    QStringList work;
    QString selectedFN;
    bool selected = false;
    {
        std::lock_guard lock(gStoreLock);
        auto it = gStore.find(Key(fn));
        if (it == gStore.end()) return {};
        work = it->second.SL;
        it->second.LastAccess = NowDateTime();
        selectedFN = it->second.SelectedTrackFN;
        selected = it->second.TrackSelected;
    }
    if (work.isEmpty()) return {};

    // A chosen-but-not-taken track is returned as it is, unless its file went away.
    if (!(selected && ExistingFile(work.first()))) {
        if (inOrder && !selectedFN.isEmpty()) {
            qsizetype at = -1;
            for (qsizetype k = 0; k < work.size() && at < 0; ++k)
                if (work[k].compare(selectedFN, Qt::CaseInsensitive) == 0) at = k;
            // With a, b, c, d and b taken last, at is 1 and c, d remain. When the last track in
            // the list was the one taken, the list stays whole and starts over.
            if (at >= 0 && at < work.size() - 1) work.erase(work.begin(), work.begin() + at + 1);
        }
        int i = 0;
        bool found = false;
        const int64_t started = Clock().Ticks();
        // Pass 0 tries the stored remainder; only if all of it was rejected within the budget does
        // pass 1 try the full source, built anew.
        for (int pass = 0; !found && pass < 2; ++pass) {
            bool timedOut = false;
            for (i = 0; i < work.size(); ++i) {
                if (cs.Interrupt) return {};
                if (ExistingFile(work[i])) {
                    TPlaylistEntry e;
                    e.filename = work[i];
                    ReadCandidate(work[i], e);
                    if (IsTrackEligible(e, ignoreRepeat)) {
                        found = true;
                        break;
                    }
                }
                // Tested after a rejected file, so a small budget still lets the first candidate
                // be examined. A timeout also skips the second pass.
                if (Clock().Ticks() - started > budget) {
                    timedOut = true;
                    break;
                }
            }
            if (found || timedOut) break;
            if (pass == 0) {
                BuildList(fn, work, &cs.Interrupt);
                if (cs.Interrupt) return {};
            }
        }
        if (!found) {
            {
                // Pass 1 may have replaced work by the full source, so the fallback returns to the
                // stored list. It ignores dates and repeat rules and takes the first file that
                // exists.
                std::lock_guard lock(gStoreLock);
                auto it = gStore.find(Key(fn));
                work = it != gStore.end() ? it->second.SL : QStringList();
            }
            // A file that no longer exists is never handed out.
            i = FirstExisting(work);
            if (i < 0) {
                ReportError(
                    QStringLiteral("TrackList: unable to select a track (%1/%2)").arg(0).arg(work.size()));
                return {};
            }
        }
        // The front place holds the chosen track: a later call reads a reservation from there, and
        // del removes from there. With i = 2, the list a, b, c becomes c, b, a.
        work.swapItemsAt(0, i);
        if (!found)
            ReportError(QStringLiteral(
                "TrackList warning: unable to find appropriate track, please check repeat protection rules"));
    }
    const QString result = work.first();
    // A series track stays in front and marked until AdvanceSeries removes it.
    if (options & kTLSeries) del = false;
    std::lock_guard lock(gStoreLock);
    auto it = gStore.find(Key(fn));
    if (it != gStore.end()) {
        if (del) {
            work.removeFirst();
            // Only a take on the main thread moves the point from which in-order play resumes.
            if (mainThread) it->second.SelectedTrackFN = result;
            it->second.TrackSelected = false;
        } else {
            it->second.TrackSelected = true;
        }
        it->second.SL = work;
    }
    return result;
}

bool TTrackList::SelectThreadRunning(const QString& fn) {
    std::lock_guard lock(gSelectLock);
    return gSelectList.contains(Key(fn));
}

// A second request for a source whose thread still runs returns without starting anything, and its
// onReady is dropped. onReady is queued only when a track was found; an interrupted or failed
// selection gives no notice.
void TTrackList::GetNextTrackThrd(std::function<void()> onReady, const QString& fn, bool del, bool noMsg) {
    {
        // Registered before the thread starts, so two quick requests start one thread.
        std::lock_guard lock(gSelectLock);
        if (gSelectList.contains(Key(fn))) return;
        gSelectList.append(Key(fn));
    }
    class TTrackListSelectThrd : public TThread {
    public:
        QString FN;
        bool Del = false, NoMsg = false;
        std::function<void()> OnReady;
        void Execute() override {
            SetCurrentThreadName("SelectTL");
            const QString result = TTrackList::GetNextTrack(FN, Del, NoMsg);
            if (!result.isEmpty() && OnReady) QueueInMainThread(OnReady);
            std::lock_guard lock(gSelectLock);
            // The key goes last, so a waiter on gSelectDone finds the list already stored and the
            // notice already queued.
            gSelectList.removeOne(Key(FN));
            gSelectDone.notify_all();
        }
    };
    auto* thrd = new TTrackListSelectThrd;
    thrd->FN = fn;
    thrd->Del = del;
    thrd->NoMsg = noMsg;
    thrd->OnReady = std::move(onReady);
    thrd->FreeOnTerminate = true;
    // The object frees itself when the thread ends, so thrd must not be touched after this.
    thrd->Start();
    if (gAwaitSelect) {
        // The selection never waits for the main thread (its reports and its
        // notice are queued), so waiting here cannot dead-lock.
        std::unique_lock lock(gSelectLock);
        gSelectDone.wait(lock, [&] { return !gSelectList.contains(Key(fn)); });
    }
}

void TTrackList::SetAwaitSelectThreads(bool await) {
    gAwaitSelect = await;
}

void TTrackList::WaitForSelectThreads() {
    std::unique_lock lock(gSelectLock);
    gSelectDone.wait(lock, [] { return gSelectList.isEmpty(); });
}

// Takes the front track off a series. The mark stays set, so after a is removed from a, b, c the
// next call gives b without testing the rules, provided its file exists and the source is
// unchanged. A source in use by a selection is left alone.
void TTrackList::AdvanceSeries(const QString& fn) {
    std::lock_guard lock(gStoreLock);
    auto it = gStore.find(Key(fn));
    if (it == gStore.end() || it->second.Loading || InsideTLCS(fn) || it->second.SL.isEmpty()) return;
    it->second.SL.removeFirst();
    it->second.LastAccess = NowDateTime();
}

// Forgets the taken tracks and the reservation, so the next selection starts with the full source.
// Nothing happens while the source is in use, since that selection still has to write its result
// into the entry.
void TTrackList::PurgeTrackList(const QString& fn) {
    std::lock_guard lock(gStoreLock);
    auto it = gStore.find(Key(fn));
    if (it == gStore.end() || it->second.Loading || InsideTLCS(fn)) return;
    gStore.erase(it);
}

QString ResolveTrackListEntry(const QString& fn) {
    if (!HasTrackListOptions(fn)) return fn;
    return TTrackList::GetNextTrack(fn, true, false);
}

// All bits of mask must be set: with options 1 and mask 3 the answer is false.
bool HasTrackListOption(const QString& fn, int mask) {
    return HasTrackListOptions(fn) && (GetTrackListOptions(fn) & mask) == mask;
}

} // namespace kx
