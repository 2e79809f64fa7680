/*
 * Prepares filler files for scheduled events and puts one into the playing list to cover a time
 * gap. A preload thread lists the event's folder, measures each file's usable length, shuffles the
 * result and hands it over on the main thread, where it is stored in the event. FillWithSweeper
 * later picks from that stored list, leaving out recently played titles and artists, and inserts
 * the choice after the marked row. Running threads are kept in a list under gPreloadLock so that
 * they can be stopped and waited for; the preparation must have been handed over before a fill can
 * find anything.
 */
#include "playout/ov_sweepers.h"

#include "audio/audio_trackscan.h"
#include "audio/funcs_bass.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_log.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace kx {

namespace {

std::mutex gPreloadLock; // guards gPreloadThreads
// Holds each thread from its constructor until the end of Execute. The pointers may be used only
// under the lock, since the threads free themselves.
std::vector<TPreloadSweeperThrd*> gPreloadThreads;

// What one fill needs of the played-track history: the file names played
// within the track window and the artists played within the artist window.
class TRepeatCheck {
public:
    // Reads the history once per fill under a shared lock. Without settings, tracks are checked
    // over 360 minutes and artists not at all. With both checks off, the history is not read.
    TRepeatCheck() {
        const bool settings = SettingsModuleReady();
        FTrack = settings ? bool(PlayerIni().SwDoNotRepeatTrack) : true;
        FArtist = settings && PlayerIni().SwDoNotRepeatArtist;
        const double trackWindow = settings ? double(PlayerIni().SwDoNotRepeatTrackTime) : 360.0;
        const double artistWindow = settings ? double(PlayerIni().SwDoNotRepeatArtistTime) : 0.0;
        if (!FTrack && !FArtist) return;
        const TDateTime now = NowDateTime();
        QSet<QString> artists;
        std::shared_lock lock(PlayedTracksLock());
        for (const TPlayedTrack& p : PlayedTracks()) {
            // Dates count in days, so 1440 turns the difference into minutes.
            const double age = (now - p.TS) * 1440.0;
            const bool inTrack = FTrack && age <= trackWindow;
            const bool inArtist = FArtist && age <= artistWindow;
            if (!inTrack && !inArtist) break; // newest first: the rest is older
            if (inTrack && !p.T.filename.isEmpty()) FFiles.insert(p.T.filename);
            if (inArtist) {
                const QString a = p.T.artist.trimmed();
                // Drops exact repeats only; spellings that differ are left to the linguistic
                // comparison in Fails.
                if (!a.isEmpty() && !artists.contains(a)) {
                    artists.insert(a);
                    FArtists << a;
                }
            }
        }
    }

    // The track check first, then the artist check.
    bool Fails(const TPlaylistEntry& e) {
        // File names compare exactly: paths are case-sensitive here.
        if (FTrack && !e.filename.isEmpty() && FFiles.contains(e.filename)) return true;
        if (!FArtist) return false;
        const QString artist = e.artist.trimmed();
        if (artist.isEmpty()) return false;
        // The answer is kept per spelling, because comparing with each played artist is slow and
        // fillers often share one.
        auto known = FArtistSeen.constFind(artist);
        if (known != FArtistSeen.constEnd()) return *known;
        bool played = false;
        for (const QString& a : std::as_const(FArtists))
            if (CompareTextLinguistic(a, artist) == 0) {
                played = true;
                break;
            }
        FArtistSeen.insert(artist, played);
        return played;
    }

private:
    bool FTrack = true, FArtist = false;
    QSet<QString> FFiles;
    QStringList FArtists;
    QHash<QString, bool> FArtistSeen;
};

// The mix time of a filler (ms before its end at which the next item
// starts): its own mix point, else its category's mix time when that
// category mixes.
class TMixTimes {
public:
    TMixTimes() {
        if (const auto services = FoundationServices(); services->FileTypes)
            FCategories = services->FileTypes();
    }
    // A stored mix point of 0 counts and gives 0. Category times are in seconds, so 2.5 becomes
    // 2500 ms.
    int64_t Of(const TPlaylistEntry& e) const {
        if (e.MixPoint >= 0) return e.MixPoint;
        if (!SettingsModuleReady()) return 0;
        const TFileTypesArray& types = *Profile().FileTypes;
        int k =
            DetectFileType(FCategories, e.filename, e.artist + QStringLiteral(" - ") + e.title, e.Identifier);
        // Files no category claims are treated as category 1.
        if (k < 0) k = 1;
        if (k >= types.Count()) return 0;
        const TPlFileType& cat = types.GetItem(k);
        return cat.IsMix() ? std::llround(double(cat.Mix()) * 1000.0) : 0;
    }

private:
    std::vector<TFileTypeInfo> FCategories;
};

// The files of a filler folder with a playable extension, by name. False
// with the reason when the folder cannot be listed.
bool ListFillerFiles(const QString& dir, bool recurse, QStringList& files, QString& error) {
    const QFileInfo info(dir);
    if (!info.exists()) {
        error = QStringLiteral("The folder does not exist");
        return false;
    }
    if (!info.isDir()) {
        error = QStringLiteral("Not a folder");
        return false;
    }
    // Listing a folder needs read permission, and entering it needs the execute permission.
    if (!info.isReadable() || !info.isExecutable()) {
        error = QStringLiteral("Permission denied");
        return false;
    }
    QDirIterator it(dir, QDir::Files | QDir::Readable,
                    recurse ? QDirIterator::Subdirectories | QDirIterator::FollowSymlinks
                            : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString f = it.next();
        if (IsAudioExtension(u'.' + it.fileInfo().suffix())) files << f;
    }
    // The iterator promises no order, so the names are sorted.
    std::sort(files.begin(), files.end());
    return true;
}

} // namespace

QString SweeperLogFileName() {
    return DataFolder() + QStringLiteral("Log/sweeperlog.txt");
}

TSweeperHooks& SweeperHooks() {
    static TSweeperHooks hooks;
    return hooks;
}

// Returns the ms that will really be heard, or -1 when the song is disabled or the station date is
// outside its yearly range. The result can also be 0 or less when the cuts use up the length, so
// callers must test for more than 0.
int64_t FillerUsableLength(const TPlaylistEntry& e, const TFillerMeasure& m) {
    if (e.DisableSong) return -1;
    if (m.StationDate.isValid() &&
        !IsDayInYearlyRange(e.StartDate, e.EndDate, m.StationDate.month(), m.StationDate.day()))
        return -1;
    const int64_t length = e.time;
    double lead = 0, tail = 0;
    const bool cueIn = e.CueIn >= 0, cueOut = e.CueOut > 0; // a cue-out of 0 is not set
    // The file is scanned only when at least one cue is missing, as a set cue replaces the scanned
    // cut on its side.
    if (!(cueIn && cueOut) && m.CutSilence) {
        if (SweeperHooks().OnSilenceScan) SweeperHooks().OnSilenceScan(e.filename);
        TTrackScanner scanner(m.Threshold, m.ThresholdEnd, 0, 0, false);
        const TTrackScanData d = scanner.Scan(e.filename, stSilence);
        lead = std::max(0.0, d.start_sec * 1000.0);
        tail = std::max(0.0, d.end_sec * 1000.0);
    }
    if (cueIn) lead = e.CueIn;
    // A cue-out is a position from the start, so the tail is what lies behind it. Length 10000,
    // cue-in 500 and cue-out 9000 give 10000 - 500 - 1000 = 8500.
    if (cueOut) tail = std::max<double>(0.0, double(length - e.CueOut));
    return std::llround(double(length) - lead - tail);
}

int RunningSweeperPreloads() {
    std::lock_guard lock(gPreloadLock);
    return int(gPreloadThreads.size());
}

// Asks the threads to end while holding the lock, so none can leave the list and be freed in
// between. The wait runs after the lock is released, because each thread needs it to remove
// itself.
bool StopSweeperPreloads() {
    {
        std::lock_guard lock(gPreloadLock);
        for (auto it = gPreloadThreads.rbegin(); it != gPreloadThreads.rend(); ++it)
            (*it)->Terminate();
    }
    return MainThreadWaitFor([] { return RunningSweeperPreloads() == 0; }, kSweeperStopWaitMs);
}

// ---------------------------------------------------------------- preparation

TPreloadSweeperThrd::TPreloadSweeperThrd(const TSchedule& event, TFillerMeasure measure, THandOver handOver)
    : TThread("PreloadSweeper"), EventId(event.Id), Dir(event.FillersSource), Recurse(event.FillersRecurse),
      FMeasure(std::move(measure)), FHandOver(std::move(handOver)) {
    // The thread is listed before it is started, so a stop request cannot miss it.
    FreeOnTerminate = true;
    std::lock_guard lock(gPreloadLock);
    gPreloadThreads.push_back(this);
}

TPreloadSweeperThrd::~TPreloadSweeperThrd() = default;

// An exception in the preparation is logged and leads to an empty list, which is still handed over
// and replaces the event's earlier one.
void TPreloadSweeperThrd::Execute() {
    TPlaylistEntryArr fillers;
    try {
        fillers = Prepare();
    } catch (const std::exception& e) {
        AddLogEntry(
            QStringLiteral("Error loading sweepers (Path=%1): %2").arg(Dir, QString::fromUtf8(e.what())),
            lkError);
        fillers.clear();
    }
    if (!Terminated() && FHandOver) {
        // On the main thread, and only when nobody asked this thread to stop
        // in the meantime (the program's close).
        RunInMainThread([this, &fillers] {
            if (!Terminated()) FHandOver(EventId, std::move(fillers));
        });
    }
    // Must be the last step: once the thread is off the list, a waiting StopSweeperPreloads may
    // return.
    std::lock_guard lock(gPreloadLock);
    std::erase(gPreloadThreads, this);
    // Freed by the thread class right after this returns.
}

TPlaylistEntryArr TPreloadSweeperThrd::Prepare() {
    TPlaylistEntryArr kept;
    QStringList files;
    QString error;
    if (!ListFillerFiles(Dir, Recurse, files, error)) {
        AddLogEntry(QStringLiteral("Error loading sweepers (Path=%1): %2").arg(Dir, error), lkError);
        return kept;
    }
    int n = 0;
    for (const QString& f : std::as_const(files)) {
        if (Terminated()) break;
        if (SweeperHooks().BeforeFile) SweeperHooks().BeforeFile(f);
        // Checked again because a stop may arrive while the hook runs.
        if (Terminated()) break;
        TPlaylistEntry e = EmptyPlaylistEntry();
        const int64_t duration = GetFileDuration(f);
        if (duration > 0) {
            try {
                ReadTrackInfo(f, e, 2);
            } catch (const std::exception&) {
                // No stored parameters to read: the file counts as it is.
            }
            // Set after the read, so that stored information cannot replace the path and the
            // measured duration.
            e.filename = f;
            e.time = duration;
            const int64_t usable = FillerUsableLength(e, FMeasure);
            if (usable > 0) {
                // From here on the time is the usable length, which FillWithSweeper compares with
                // the gap.
                e.time = usable;
                kept.push_back(std::move(e));
            }
        }
        // A short pause after each 20 files leaves the disk and processor to other work.
        if (++n % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Shuffles from the back: each place swaps with a random one up to itself. FillWithSweeper may
    // stop its search early, so a fixed order would favour the same files.
    for (size_t i = kept.size(); i >= 2 && !Terminated(); --i)
        std::swap(kept[i - 1], kept[size_t(RandomInt(int(i)))]);
    return kept;
}

// ---------------------------------------------------------------- the scheduler's side

TSweepers::TSweepers(TFindEvent findEvent, TMainPlaylist playlist)
    : FCore(std::make_shared<TCore>(TCore{std::move(findEvent)})), FPlaylist(std::move(playlist)) {
    if (!FPlaylist) FPlaylist = [] { return PlaylistController(); };
}

TSweepers::~TSweepers() {
    // Threads are stopped first. Dropping FCore then makes the weak pointer of a late hand-over
    // fail, so it does not call into a destroyed object.
    StopSweeperPreloads();
    // A preparation that ends later finds no receiver.
    FCore.reset();
}

// Copies the settings and station date now, so the thread works with fixed values. The event is
// found again by its Id at hand-over, because it may have been deleted by then.
void TSweepers::StartSweeperPreload(TSchedule& event) {
    TFillerMeasure m;
    if (SettingsModuleReady()) {
        m.CutSilence = Profile().CutSilence;
        m.Threshold = PlayerIni().Threshold;
        m.ThresholdEnd = PlayerIni().ThresholdEnd;
    }
    m.StationDate = GetStationNow().date();
    std::weak_ptr<TCore> core = FCore;
    auto handOver = [core](const QString& id, TPlaylistEntryArr fillers) {
        const std::shared_ptr<TCore> c = core.lock();
        TSchedule* e = c && c->FindEvent ? c->FindEvent(id) : nullptr;
        if (!e) return; // deleted meanwhile
        e->FillerData.D = std::move(fillers);
        e->FillerData.TS = NowDateTime();
    };
    // Owned by itself from here (freed when it ends).
    (new TPreloadSweeperThrd(event, m, std::move(handOver)))->Start();
}

// Chooses a filler slightly longer than the gap and inserts it as a scheduled row. Fillers whose
// excess is below the delta are candidates, and one of them is drawn at random; without candidates
// the one with the smallest excess is taken. Fillers that are too short are never chosen.
void TSweepers::FillWithSweeper(TSchedule& event, int gapMs) {
    const QString logName = SweeperLogFileName();
    const QString folder = QFileInfo(logName).absolutePath();
    QDir().mkpath(folder);
    QFile::remove(folder + QStringLiteral("/sweeper.log"));
    TLog log(logName, TLogEncoding::Utf8, kSweeperLogMaxMB);
    log.Log(QStringLiteral("S----------------------------"), true);
    log.Log(QString::asprintf("F = %.2f", gapMs / 1000.0), true);

    const TPlaylistEntryArr& fillers = event.FillerData.D;
    const int64_t delta = SettingsModuleReady() ? int64_t(PlayerIni().SweeperDelta) : 30000;
    int best = -1;
    int64_t smallest = 2147483647;
    int repeatSkips = 0;
    std::vector<int> candidates;
    const int64_t started = GetTicks64();
    TRepeatCheck repeats;
    TMixTimes mixTimes;
    for (int i = 0; i < int(fillers.size()); ++i) {
        const TPlaylistEntry& f = fillers[size_t(i)];
        if (repeats.Fails(f)) {
            ++repeatSkips;
            continue;
        }
        // The mix time is taken off because the next item starts that much before the end. A 25000
        // ms filler with a 2000 ms mix exceeds a 20000 ms gap by 3000, which is a candidate at the
        // default delta of 30000.
        const int64_t excess = f.time - gapMs - mixTimes.Of(f);
        if (excess > 0) {
            if (excess < smallest) {
                best = i;
                smallest = excess;
            }
            if (excess < delta) candidates.push_back(i);
        }
        if (int(candidates.size()) > kSweeperMaxCandidates) break;
        // The time limit keeps a long list from holding up the caller; what was found so far is
        // still used.
        if (GetTicks64() - started > kSweeperSearchMs) {
            log.Log(QStringLiteral("Timeout"), true);
            break;
        }
    }
    log.Log(QStringLiteral("M = %1, MFc = %2, MT = %3, RptSkip = %4")
                .arg(best)
                .arg(candidates.size())
                .arg(smallest)
                .arg(repeatSkips),
            true);

    int taken = -1;
    if (!candidates.empty())
        taken = candidates[size_t(RandomInt(int(candidates.size())))];
    else
        taken = best;
    if (taken >= 0) {
        TPlaylist* pl = FPlaylist ? FPlaylist() : nullptr;
        TKxListModel* lvm = pl ? pl->LVM() : nullptr;
        const int marked = lvm ? lvm->iMarked() : -1;
        if (lvm && marked >= 0 && marked < lvm->Count()) {
            // A copy is changed, so the prepared list keeps its titles for later fills.
            TPlaylistEntry e = fillers[size_t(taken)];
            e.title = QString::asprintf("(sweeper %.1fs)", double(e.time) / 1000.0);
            e.BroadcastTitle.reset();
            TVirtualItem row;
            FillListItemFromEntry(e, row, fiNoMeasure);
            // Marked as scheduled, so that it is treated like the other scheduled rows and
            // StartItem marks it as played.
            row.ImageIndex = kImageScheduled;
            row.Expires = 0;
            row.PlayOnExpire = false;
            row.BroadcastTitle.clear();
            // Unset cues in the row let StartItem keep the file's stored ones, which the usable
            // length already allows for.
            row.CueIn = -1;
            row.CueOut = -1;
            row.EventId = -1;
            // The row is filled already: its label and usable length stay.
            row.Duration = e.time;
            row.CheckedIntro = true;
            lvm->_insert(marked + 1, row);
            pl->PlaylistChanged();
        }
        event.FillerData.FillerInserted = true;
    }
    log.Log(QStringLiteral("E----------------------------"), true);
}

} // namespace kx
