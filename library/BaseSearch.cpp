#include "library/BaseSearch.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_trackbase.h"
#include "library/TagEdit.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace kx {

namespace {

struct TBaseSearchCacheItem {
    double LastUpd = 0;
    std::shared_ptr<const TPlaylistEntryArr> List;
};

std::mutex gCacheLock;
std::map<QString, TBaseSearchCacheItem> gCache;
std::atomic<int> gLoads{0};
std::atomic<int> gLiveLoaders{0};
std::mutex gHookLock; // guards gLoadHook
std::function<void(const QString&)> gLoadHook;

double FileStamp(const QString& fn) {
    const QFileInfo fi(fn);
    return fi.exists() ? static_cast<double>(fi.lastModified().toMSecsSinceEpoch()) + fi.size() * 1e-9 : 0;
}

// Library files are UTF-8; bytes that are not are reported as a damaged file.
bool IsValidUtf8File(const QString& fn) {
    QFile f(fn);
    if (!f.open(QIODevice::ReadOnly)) return true; // the loader reports what it cannot read
    QStringDecoder decoder(QStringDecoder::Utf8);
    QByteArray chunk;
    while (!(chunk = f.read(1 << 20)).isEmpty()) {
        const QString text = decoder.decode(chunk);
        if (decoder.hasError()) return false;
    }
    return true;
}

QString LibraryFolder() {
    return MusicLibraryFolderPath();
}

QString FieldText(const TPlaylistEntry& e, int field) {
    switch (field) {
    case sfTitle:
        return e.title;
    case sfArtist:
        return e.artist;
    case sfAlbum:
        return e.album;
    case sfYear:
        return e.year;
    case sfGenre:
        return e.genre;
    case sfComment:
        return e.comment;
    case sfDuration:
        return MsToMinSec(e.time);
    default:
        return e.filename;
    }
}

} // namespace

// Empties the results of the last search for the next one, keeping their
// capacity. A long list is freed off the main thread: dropping 100,000
// entries there takes longer than a frame.
static void DropResults(std::vector<TPlaylistEntry>& results) {
    if (results.size() < 2000) {
        results.clear();
        return;
    }
    auto old = std::make_shared<std::vector<TPlaylistEntry>>(std::move(results));
    results = {};
    results.reserve(old->capacity());
    RunDetached([old] { old->clear(); });
}

// The main-thread side of a search: the handler and the matches handed over.
struct TSearchDelivery {
    TSearchHandler Handler;
    std::vector<TPlaylistEntry> Results;
    int Generation = 0; // batches of an older search are dropped
};

// The batches of one search handed to the main thread whose event-loop turn
// has not ended yet. The main-thread queue is drained whole in one event, so
// a search that posted faster than the main thread takes its batches would
// hold it up for as long as it runs: it waits while kMaxOutstanding are out
// (a few milliseconds of main-thread work).
struct TBatchGate {
    static constexpr int kMaxOutstanding = 16;
    std::mutex Lock;
    std::condition_variable Taken;
    int Outstanding = 0; // guarded by Lock
    // Set while the main thread waits for the search (no event loop turns,
    // nothing to keep responsive): the search no longer waits.
    std::atomic<bool> Direct{false};

    void Acknowledge() {
        {
            std::lock_guard g(Lock);
            --Outstanding;
        }
        Taken.notify_all();
    }
    // Acknowledges a batch once the main thread's event loop has turned: a
    // posted event runs after what is already waiting (paints, input).
    static void AcknowledgeLater(const std::shared_ptr<TBatchGate>& gate) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && !gate->Direct)
            QMetaObject::invokeMethod(
                app, [gate] { gate->Acknowledge(); }, Qt::QueuedConnection);
        else
            gate->Acknowledge();
    }
};

// What a load thread shares with the searches that wait for it; it outlives
// the thread, which frees itself.
struct TLoadState {
    TLoadState(QString fn, double stamp) : FN(std::move(fn)), Stamp(stamp) {}
    const QString FN;
    const double Stamp; // the source's change stamp the owner knew when the load began
    std::mutex Lock;    // guards Done and Stopped; the list is the loader's until Done
    std::condition_variable Ended;
    bool Done = false;
    bool Stopped = false; // the load was told to terminate: the list is not complete
    // Set on the main thread only; its entries belong to the loader until Done.
    std::shared_ptr<TPlaylistEntryArr> List = std::make_shared<TPlaylistEntryArr>();
};

struct TBaseSearchLink {
    TBaseSearch* Owner = nullptr; // null once the owner is destroyed; main thread only
};

// Loads a search source into a new list and frees itself when done.
class TBaseLoadThrd final : public TThread {
public:
    TBaseLoadThrd(QString fn, double stamp, std::shared_ptr<TBaseSearchLink> parent)
        : TThread("LBThrd"), FN(std::move(fn)), State(std::make_shared<TLoadState>(FN, stamp)),
          ParentSB(std::move(parent)) {
        FreeOnTerminate = true;
        ++gLiveLoaders;
    }
    ~TBaseLoadThrd() override { --gLiveLoaders; }

    const QString FN;
    const std::shared_ptr<TLoadState> State;

protected:
    void Execute() override {
        {
            std::function<void(const QString&)> hook;
            {
                std::lock_guard g(gHookLock);
                hook = gLoadHook;
            }
            if (hook) hook(FN);
        }
        try {
            if (!Terminated()) Load(*State->List);
        } catch (const std::exception& e) {
            ReportError(QStringLiteral("Error loading library file: ") + QString::fromUtf8(e.what()));
        }
        const bool stopped = Terminated();
        RunInMainThread([this, stopped] {
            if (ParentSB->Owner && ParentSB->Owner->LBThrd == this) ParentSB->Owner->LBThrd = nullptr;
            if (stopped) State->List.reset(); // nobody waits for a stopped load
        });
        std::lock_guard l(State->Lock);
        State->Done = true;
        State->Stopped = stopped;
        State->Ended.notify_all();
    }

    void TerminatedSet() override { TerminatedFlag = true; }

private:
    void LoadLibraryFile(const QString& fn, TPlaylistEntryArr& list, bool clear, QString& error) {
        TTrackBase::LoadBase(fn, list, error, clear, this);
        if (error.isEmpty() && !Terminated() && !IsValidUtf8File(fn)) {
            error = QStringLiteral("corrupted");
            ReportError(QStringLiteral("Music Library file is corrupted: ") + fn);
        } else if (!error.isEmpty()) {
            ReportError(QStringLiteral("Error loading library file: ") + error);
        }
    }

    void Load(TPlaylistEntryArr& list) {
        const QFileInfo fi(FN);
        if (fi.isDir()) {
            WalkFiles(
                FN, true,
                [&](const QString& file) {
                    const QString ext = QFileInfo(file).suffix();
                    if (ext.isEmpty() || !IsAudioExtension(u'.' + ext)) return;
                    TPlaylistEntry e;
                    e.filename = file;
                    try {
                        ReadTrackInfo(file, e, 1);
                    } catch (const std::exception&) {
                    }
                    e.filename = file;
                    list.push_back(std::move(e));
                },
                {}, &TerminatedFlag);
        } else if (FN == u"*") {
            const QDir dir(LibraryFolder());
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
                QString error;
                LoadLibraryFile(dir.filePath(name), list, false, error);
                if (!error.isEmpty() || Terminated()) break;
            }
            ++gLoads;
        } else {
            // File names keep their case: the cache is keyed by the name as given.
            const QString& key = FN;
            const double stamp = FileStamp(FN);
            {
                std::lock_guard lock(gCacheLock);
                auto it = gCache.find(key);
                if (it != gCache.end() && it->second.LastUpd == stamp) {
                    list = *it->second.List;
                    return;
                }
            }
            QString error;
            LoadLibraryFile(FN, list, true, error);
            ++gLoads;
            std::lock_guard lock(gCacheLock);
            gCache.erase(key);
            if (error.isEmpty() && !Terminated())
                gCache[key] = TBaseSearchCacheItem{stamp, std::make_shared<const TPlaylistEntryArr>(list)};
        }
    }

    const std::shared_ptr<TBaseSearchLink> ParentSB;
    std::atomic<bool> TerminatedFlag{false};
};

class TSearchThrd : public TThread {
public:
    TSearchThrd() : TThread("SearchThrd") {}
    TBaseSearch* ParentSB = nullptr;
    QString FN, SearchStr;
    double Stamp = 0; // the source's change stamp when the search was started
    int SearchField = 0;
    bool ReadInfo = false;
    TSearchOrder Order;
    std::shared_ptr<TPlaylistEntryArr> List;
    std::shared_ptr<TSearchDelivery> Delivery;
    std::shared_ptr<TBatchGate> Gate = std::make_shared<TBatchGate>();
    int Generation = 0;
    std::vector<TPlaylistEntry> Batch; // matches not handed over yet
    std::vector<TPlaylistEntry> Kept;  // with an order: every match so far
    static constexpr size_t kOrderedPiece = 500;

    // Hands the new matches to the main thread without waiting for it. The
    // batch is dropped there when the search was stopped meanwhile, so a
    // stopped search sends nothing more, its final message included.
    void Post(int code) {
        {
            std::unique_lock g(Gate->Lock);
            // Terminate() does not wake this wait: it looks again every 10 ms.
            while (Gate->Outstanding >= TBatchGate::kMaxOutstanding && !Gate->Direct && !Terminated())
                Gate->Taken.wait_for(g, std::chrono::milliseconds(10));
            if (Terminated()) return;
            ++Gate->Outstanding;
        }
        QueueInMainThread(
            [d = Delivery, gate = Gate, gen = Generation, batch = std::move(Batch), code]() mutable {
                TBatchGate::AcknowledgeLater(gate);
                if (d->Generation != gen) return;
                if (code == -2) DropResults(d->Results);
                // Appending keeps the capacity of earlier searches: no regrowth.
                std::move(batch.begin(), batch.end(), std::back_inserter(d->Results));
                if (d->Handler) d->Handler(d->Results, code);
            });
        Batch.clear();
    }

    // Stored parameters of a library entry, re-read at most once an hour.
    static void RefreshStoredParams(TPlaylistEntry& e) {
        const TDateTime now = NowDateTime();
        if (now - e.LastInfoUpdate <= 1.0 / 24) return;
        TPlaylistEntry p;
        try {
            ReadTrackInfo(e.filename, p, 2);
        } catch (const std::exception&) {
            return;
        }
        e.PlayCount = p.PlayCount;
        e.DateLastPlayed = p.DateLastPlayed;
        e.CueIn = p.CueIn;
        e.CueOut = p.CueOut;
        e.LastInfoUpdate = now;
    }

    void Execute() override {
        if (!List) {
            if (!AwaitLibrary()) return; // stopped, or the load was: no message
            auto list = List;
            RunInMainThread([this, list] {
                if (Terminated()) return;
                ParentSB->List = list;
                ParentSB->FLoad.reset(); // later searches use List
            });
        }
        Post(-2);
        const QString needle = SearchStr.toUpper();
        QSet<QString> seen; // duplicate file names among the first 2000 matches
        size_t found = 0;
        const qsizetype total = static_cast<qsizetype>(List->size());
        for (qsizetype i = 0; i < total && !Terminated(); ++i) {
            TPlaylistEntry& e = (*List)[i];
            if (needle.isEmpty() || FieldText(e, SearchField).contains(needle, Qt::CaseInsensitive)) {
                if (found >= 2000 || !seen.contains(e.filename)) {
                    if (found < 2000) seen.insert(e.filename);
                    ++found;
                    if (ReadInfo) RefreshStoredParams(e);
                    Batch.push_back(e); // amortised constant time
                    TPlaylistEntry& m = Batch.back();
                    m.PlayCount = 0;
                    if (ReadInfo) {
                        m.PlayCount = e.PlayCount;
                        m.DateLastPlayed = e.DateLastPlayed;
                        if (e.CueOut > 0) m.time = e.CueOut;
                        if (e.CueIn > 0) m.time -= e.CueIn;
                    }
                }
            }
            if ((i + 1) % 500 == 0) {
                if (Order) KeepBatch();
                Post(static_cast<int>((i + 1) * 100.0 / total + 0.5));
            }
        }
        if (Order && !Terminated()) {
            KeepBatch();
            Order(Kept);
            // Handed over in the pieces a search in found order posts, so the
            // main thread never takes more at once.
            for (size_t from = 0; from < Kept.size() && !Terminated(); from += kOrderedPiece) {
                const size_t to = std::min(Kept.size(), from + kOrderedPiece);
                Batch.assign(std::make_move_iterator(Kept.begin() + ptrdiff_t(from)),
                             std::make_move_iterator(Kept.begin() + ptrdiff_t(to)));
                if (to < Kept.size()) Post(100);
            }
            Kept.clear();
        }
        Post(-1);
    }

private:
    void KeepBatch() {
        Kept.insert(Kept.end(), std::make_move_iterator(Batch.begin()), std::make_move_iterator(Batch.end()));
        Batch.clear();
    }

    // Takes over the owner's load thread when it loads the same source, else
    // replaces it with a new one, then waits for the load to end. False when
    // this search or the load was stopped.
    bool AwaitLibrary() {
        std::shared_ptr<TLoadState> state;
        RunInMainThread([&] {
            if (Terminated()) return;
            const auto& load = ParentSB->FLoad;
            if (!load || load->FN != FN || load->Stamp != Stamp) {
                // A load of another source, or of what it was before it changed,
                // is told to end and finishes on its own.
                ParentSB->ForgetLoad();
                auto* loader = new TBaseLoadThrd(FN, Stamp, ParentSB->FLink); // frees itself
                ParentSB->LBThrd = loader;
                ParentSB->FLoad = loader->State;
                loader->Start();
            }
            state = ParentSB->FLoad;
        });
        if (!state) return false;
        {
            std::lock_guard g(FWaitLock);
            FWaiting = state;
        }
        std::unique_lock l(state->Lock);
        // Woken by the end of the load or by Terminate(); the 100 ms steps
        // only bound a missed wake-up. system_clock: see MainThreadWaitFor.
        while (!state->Done && !Terminated())
            state->Ended.wait_until(l, std::chrono::system_clock::now() + std::chrono::milliseconds(100));
        if (!state->Done || state->Stopped) return false;
        List = state->List;
        return List != nullptr;
    }

    void TerminatedSet() override {
        std::shared_ptr<TLoadState> state;
        {
            std::lock_guard g(FWaitLock);
            state = FWaiting;
        }
        if (!state) return;
        std::lock_guard l(state->Lock); // the waiter is in wait() or has not tested the flag yet
        state->Ended.notify_all();
    }

    std::mutex FWaitLock; // guards FWaiting
    std::shared_ptr<TLoadState> FWaiting;
};

TBaseSearch::TBaseSearch(const QString& fn, TSearchHandler handler, bool readInfo)
    : FFN(fn), FDelivery(std::make_shared<TSearchDelivery>()), FReadInfo(readInfo),
      FLink(std::make_shared<TBaseSearchLink>()) {
    FDelivery->Handler = std::move(handler);
    FLink->Owner = this;
}

TBaseSearch::~TBaseSearch() {
    Stop();
    FDelivery->Handler = nullptr;
    FLink->Owner = nullptr; // a load still running must not reach back here
}

const std::vector<TPlaylistEntry>& TBaseSearch::Results() const {
    return FDelivery->Results;
}

void TBaseSearch::SetFN(const QString& value) {
    if (value != FFN) LastUpd = 0;
    FFN = value;
}

double TBaseSearch::SourceStamp(const QString& fn) {
    if (fn == u"*") {
        const QFileInfoList files = QDir(LibraryFolder()).entryInfoList(QDir::Files);
        if (files.isEmpty()) return 0;
        double sum = 0;
        for (const auto& f : files)
            sum += FileStamp(f.filePath());
        return sum / files.size();
    }
    return FileStamp(fn);
}

int TBaseSearch::LoadCount() {
    return gLoads.load();
}

int TBaseSearch::LiveLoaders() {
    return gLiveLoaders.load();
}

void TBaseSearch::SetLoadHook(std::function<void(const QString&)> hook) {
    std::lock_guard g(gHookLock);
    gLoadHook = std::move(hook);
}

void TBaseSearch::Search(const QString& searchStr, int searchField) {
    const double stamp = SourceStamp(FFN);
    if (LastUpd == 0 || LastUpd != stamp) {
        LastUpd = stamp;
        List.reset();
    }
    // A load of the same source goes on: the new search takes it over.
    StopSearch();
    Thrd = std::make_unique<TSearchThrd>();
    Thrd->ParentSB = this;
    Thrd->FN = FFN;
    Thrd->Stamp = LastUpd;
    Thrd->SearchStr = searchStr;
    Thrd->SearchField = searchField;
    Thrd->ReadInfo = FReadInfo;
    Thrd->Order = FOrder;
    Thrd->List = List;
    Thrd->Delivery = FDelivery;
    Thrd->Generation = FDelivery->Generation;
    Thrd->Start();
}

void TBaseSearch::Stop() {
    ForgetLoad();
    StopSearch();
}

void TBaseSearch::ForgetLoad() {
    if (LBThrd) LBThrd->Terminate(); // it finishes and frees itself on its own
    LBThrd = nullptr;
    FLoad.reset();
}

void TBaseSearch::StopSearch() {
    ++FDelivery->Generation; // batches still queued are dropped
    if (!Thrd) return;
    Thrd->Terminate();
    Thrd->WaitFor();
    Thrd.reset();
}

void TBaseSearch::WaitFor() {
    if (!Thrd) return;
    // No event loop turns meanwhile: the search is let run ahead.
    {
        std::lock_guard g(Thrd->Gate->Lock);
        Thrd->Gate->Direct = true;
    }
    Thrd->Gate->Taken.notify_all();
    Thrd->WaitFor();
    if (IsMainThread()) ProcessMainThreadQueue();
}

} // namespace kx
