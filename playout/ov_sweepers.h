#pragma once
// Fillers ("sweepers") before a fixed-time event: some minutes ahead a
// preparation thread (TPreloadSweeperThrd) lists the event's filler folder,
// measures every file's usable length and hands the shuffled list to the
// event (FillerData.D); just before the event the scheduler pass asks
// FillWithSweeper to insert the one filler that covers the gap to the start
// best, after the playing row of the main playlist. Every fill is written to
// "Log/sweeperlog.txt" of the data folder.
//
// The running preparations are one process-wide list: StopSweeperPreloads
// asks them all to stop and waits at most 2000 ms (the program's close).
// A preparation hands its list over on the main thread and finds its event
// there by Id: an event deleted meanwhile is left alone.
//
// TSweepers and StopSweeperPreloads: main thread only. The preparation
// threads read only their own copies of the settings they need.

#include "foundation/BaseType.h"
#include "scheduler/ov_schedulerhost.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

class TPlaylist;
class TSchedule;

// The log of the fills, in the data folder; rotated at 3 MB.
QString SweeperLogFileName();
constexpr int kSweeperLogMaxMB = 3;
// A fill looks at no more fillers once it has this many candidates, or once
// it has run this long.
constexpr int kSweeperMaxCandidates = 20;
constexpr int64_t kSweeperSearchMs = 1500;
// The program's close waits this long for preparations.
constexpr int64_t kSweeperStopWaitMs = 2000;

// What the usable length of a filler depends on besides its stored
// parameters (copied on the main thread for a preparation).
struct TFillerMeasure {
    bool CutSilence = true;
    double Threshold = 0.0177827941;
    double ThresholdEnd = 0.0070794578438;
    QDate StationDate; // the yearly windows are checked against it
};

// Usable length in ms of a filler whose entry holds its file name, its
// duration in `time` and its stored parameters: -1 when it is outside its
// yearly window or disabled; else the duration less the silent or cut
// lead and tail. The silence scan is made only when the profile cuts
// silence and not both cue points are stored. Any thread.
int64_t FillerUsableLength(const TPlaylistEntry& entry, const TFillerMeasure& measure);

// Test hooks, set before preparations start and cleared after they end.
struct TSweeperHooks {
    // Before each file is measured, on the preparing thread.
    std::function<void(const QString& fileName)> BeforeFile;
    // For every silence scan made.
    std::function<void(const QString& fileName)> OnSilenceScan;
};
TSweeperHooks& SweeperHooks();

// Preparations running now. Any thread.
int RunningSweeperPreloads();
// Asks every preparation to stop and waits until all are gone, at most
// kSweeperStopWaitMs (main-thread closures keep running meanwhile). True
// when none is left; one still running ends by itself later and drops its
// list.
bool StopSweeperPreloads();

// Prepares the fillers of one event: lists Dir (with its subfolders when
// Recurse), keeps the files with a usable length, shuffles them and hands
// them over on the main thread. Frees itself when it ends.
class TPreloadSweeperThrd final : public TThread {
public:
    using THandOver = std::function<void(const QString& eventId, TPlaylistEntryArr fillers)>;
    // Made on the main thread; adds itself to the running preparations.
    // handOver is called on the main thread unless the thread was asked to
    // stop; it must check itself whether its receiver is still there.
    TPreloadSweeperThrd(const TSchedule& event, TFillerMeasure measure, THandOver handOver);
    ~TPreloadSweeperThrd() override;

    const QString EventId;
    const QString Dir;
    const bool Recurse;

protected:
    void Execute() override;

private:
    TPlaylistEntryArr Prepare();
    const TFillerMeasure FMeasure;
    const THandOver FHandOver;
};

// The fillers as the scheduler reaches them.
class TSweepers final : public ISweepers {
public:
    using TFindEvent = std::function<TSchedule*(const QString& id)>;
    using TMainPlaylist = std::function<TPlaylist*()>;
    // findEvent: the event with that Id in the event list, null when gone.
    // playlist: the playlist controller (default: PlaylistController()).
    explicit TSweepers(TFindEvent findEvent, TMainPlaylist playlist = {});
    // Stops the preparations; one that ends later hands over nothing.
    ~TSweepers() override;
    TSweepers(const TSweepers&) = delete;
    TSweepers& operator=(const TSweepers&) = delete;

    void StartSweeperPreload(TSchedule& event) override;
    void FillWithSweeper(TSchedule& event, int gapMs) override;

private:
    struct TCore {
        TFindEvent FindEvent;
    };
    std::shared_ptr<TCore> FCore;
    TMainPlaylist FPlaylist;
};

} // namespace kx
