#pragma once
// Library search: finds entries of a music library file (or of every library
// file of the music library folder, "*", or of a folder of audio files) by one
// field, on a "SearchThrd" thread, streaming matches to a handler on the main
// thread. The library is loaded on an "LBThrd" thread of its own, which a new
// search of the same source takes over instead of loading again. Loaded
// library files stay in a process-wide cache keyed by the file's change stamp.
// TBaseSearch: main thread only.

#include "foundation/BaseType.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

namespace kx {

enum TSearchField : int { sfTitle, sfArtist, sfAlbum, sfYear, sfGenre, sfComment, sfDuration, sfFilename };

// Called on the main thread: (results, -2) the library is ready and the
// search starts (results empty); (results, 0..100) progress, new matches at
// the end of results; (results, -1) finished, results complete. The search
// thread hands its matches over in batches without waiting for the main
// thread; results belong to the TBaseSearch and are only changed on the main
// thread. Once Stop() (or a new Search()) has returned, nothing of the old
// search reaches the handler.
using TSearchHandler = std::function<void(const std::vector<TPlaylistEntry>& results, int code)>;

// Puts a search's complete matches in the order they are to be shown. Runs on
// the search thread: it must not touch anything the main thread changes.
using TSearchOrder = std::function<void(std::vector<TPlaylistEntry>& matches)>;

class TSearchThrd;
class TBaseLoadThrd;
struct TSearchDelivery;
struct TBaseSearchLink;
struct TLoadState;

class TBaseSearch {
public:
    TBaseSearch(const QString& fn, TSearchHandler handler, bool readInfo = false);
    ~TBaseSearch();
    TBaseSearch(const TBaseSearch&) = delete;
    TBaseSearch& operator=(const TBaseSearch&) = delete;

    QString FN() const { return FFN; }
    void SetFN(const QString& value);
    bool ReadInfo() const { return FReadInfo; }
    // Taken by the next Search().
    void SetReadInfo(bool on) { FReadInfo = on; }
    // Taken by the next Search(). With an order the search thread keeps its
    // matches until the search is through, orders them and then hands them
    // over (progress is still reported meanwhile); empty: found order,
    // handed over as found.
    void SetOrder(TSearchOrder order) { FOrder = std::move(order); }

    // Stops the running search (not a load of the same source, which the new
    // search takes over) and starts a new one.
    void Search(const QString& searchStr, int searchField);
    // Stops the running search and asks the running load to end.
    void Stop();
    // Waits (serving main-thread closures) until the running search ended
    // and everything it found was handed to the handler.
    void WaitFor();
    // The matches handed over so far. Main thread.
    const std::vector<TPlaylistEntry>& Results() const;
    // Times the library was loaded from disk by this process (tests).
    static int LoadCount();
    // Load threads still alive in this process, forgotten ones included.
    static int LiveLoaders();
    // Called on each load thread before it loads its source (tests: to hold
    // a load back). Empty: none. Set it while no load runs.
    static void SetLoadHook(std::function<void(const QString& fn)> hook);
    static double SourceStamp(const QString& fn);

private:
    friend class TSearchThrd;
    friend class TBaseLoadThrd;
    void StopSearch();
    std::shared_ptr<TPlaylistEntryArr> List;
    QString FFN;
    double LastUpd = 0;
    std::unique_ptr<TSearchThrd> Thrd;
    std::shared_ptr<TSearchDelivery> FDelivery;
    bool FReadInfo = false;
    TSearchOrder FOrder;
    // The running load thread; it frees itself and clears this on the main
    // thread before it does, so it is valid whenever it is set.
    TBaseLoadThrd* LBThrd = nullptr;
    // The latest load of the source, running or done, until a search takes
    // its list over; a search that starts after the load ended still finds it.
    std::shared_ptr<TLoadState> FLoad;
    void ForgetLoad();
    // Lets a load thread that outlives this object see that it is gone.
    std::shared_ptr<TBaseSearchLink> FLink;
};

} // namespace kx
