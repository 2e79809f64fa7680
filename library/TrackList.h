#pragma once
// Track lists: a playlist item "<folder or .m3u/.m3u8>*<hex options>" that
// stands for a whole source of tracks. TTrackListBase keeps the process-wide
// store (one remaining-tracks list per source, its locks, a fingerprint of the
// source and the "Temp/TrackList_v2.cache" file); TTrackList chooses the next
// file of a source under the station's repeat-protection rules.
//
// Lock order: a source lock (EnterTLCS) before the store lock (EnterCS).

#include "foundation/BaseType.h"
#include "toolkit/kx_datetime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace kx {

enum : int {
    kTLRandom = 1,
    kTLRecurse = 4,
    kTLIgnoreRepeat = 8,
    kTLSeries = 16,
};

struct TTrackListItem {
    QStringList SL;
    int64_t SrcHash = 0;
    TDateTime LastAccess = 0;
    bool TrackSelected = false;
    bool Loading = false;
    QString SelectedTrackFN;
};

constexpr int kTrackListCacheMaxLines = 8000;
constexpr qint64 kTrackListCacheMaxBytes = 2000000;

class TTrackListBase {
public:
    static void EnterCS();
    static void LeaveCS();
    static void EnterTLCS(const QString& fn);
    static void LeaveTLCS(const QString& fn);
    static bool InsideTLCS(const QString& fn);

    static void LoadTrackList(const QString& fn, QStringList& sl);
    // Fingerprint of a list: independent of the order of the lines (a
    // reshuffled source keeps it), changed by any added, removed or renamed file.
    static uint32_t ListHash(const QStringList& sl);
    static bool TrackSelected(const QString& fn);
    static void InvalidateAll();

    // A copy of a source's item; false when the source is not in the store.
    static bool GetItem(const QString& fn, TTrackListItem& item);
    static void SetItem(const QString& fn, const TTrackListItem& item);
    static void ClearStore();

    static QString CacheFileName(); // <data>/Temp/TrackList_v2.cache
    // thrd: on a background thread, dropped while another background write runs.
    static void SaveState(bool thrd);
    static void SaveStateTo(const QString& fileName);
    static void LoadState();
    static void LoadStateFrom(const QString& fileName);
    // Waits for a background cache write (shutdown and tests).
    static void WaitForStateWriters();
    // A main-thread selection is waiting for this source's lock.
    static bool MainThreadWaiting(const QString& fn);

protected:
    // Set by a main-thread selection waiting for the source lock; the holder's
    // scan gives up at its next step so the main thread never waits long.
    static std::atomic<bool>* InterruptFlag(const QString& fn);
};

// The repeat-protection settings of the player and the worker's time budget.
struct TRepeatRules {
    bool Artist = false;
    int ArtistTime = 0; // minutes
    bool Track = false;
    int TrackTime = 0;
    bool Album = false;
    int AlbumTime = 0;
    int SelectTimeout = 3000; // ms, selections off the main thread
};

class TTrackList : public TTrackListBase {
public:
    // The rules in force: those set here, else the player settings (none
    // while the settings module is not loaded).
    static TRepeatRules RepeatRules();
    static void SetRepeatRules(std::optional<TRepeatRules> rules);

    // Reads a candidate's tags and stored parameters; tests inject their own.
    using TTrackInfoReader = std::function<void(const QString& fileName, TPlaylistEntry& entry)>;
    static void SetTrackInfoReader(TTrackInfoReader reader); // empty: ReadTrackInfo with flags 1

    static bool IsTrackEligible(const TPlaylistEntry& entry, bool ignoreRepeat);
    static void RefreshTrackList(const QString& fn, bool noMsg);
    static QString GetNextTrack(const QString& fn, bool del, bool noMsg);
    // Chooses on a "SelectTL" thread unless one runs for fn; onReady runs on
    // the main thread when a non-empty file was chosen.
    static void GetNextTrackThrd(std::function<void()> onReady, const QString& fn, bool del, bool noMsg);
    static bool SelectThreadRunning(const QString& fn);
    static void WaitForSelectThreads();
    // With awaiting on, GetNextTrackThrd returns only when the thread it
    // started has chosen (its notice still goes through the main thread's
    // queue). For a process on a virtual clock, where no time passes while
    // the main thread waits: the choice then depends neither on how fast
    // the thread ran nor on where the clock stood when it finished. Off by
    // default: a station's main thread never waits for a selection.
    static void SetAwaitSelectThreads(bool await);
    static void AdvanceSeries(const QString& fn);
    static void PurgeTrackList(const QString& fn);
};

QString ResolveTrackListEntry(const QString& fn);
bool HasTrackListOption(const QString& fn, int mask);

} // namespace kx
