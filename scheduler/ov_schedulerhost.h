#pragma once
// What the scheduler engine (TSchedulerEngine) needs of its neighbours, as
// small interfaces, so that it runs with no display and no sound:
//
//   ISchedulerHost   the main window: the scheduler switch and the "Manual"
//                    box of the scheduler panel, the microphone button, the
//                    run-now option, the scheduler list's scrolling, the
//                    caption and status bar, message boxes, the notes tabs.
//   IMainPlayer      the main playout as the scheduler sees it: whether it
//                    plays, what is left of the current item, and the play
//                    and next actions (TPlayoutMainPlayer adapts
//                    TPlayoutEngine).
//   IOverlayPlayers  overlay players over the programme and their stop by a
//                    DTMF end code.
//   ISweepers        the fillers prepared and inserted before an event.
//   ISongRequests    whether a "playrequestedsong" command has a request old
//                    enough.
//   IDtmfChecker     the DTMF detector on a line input or a stream.
//
// The main window's side (ISchedulerHost) is served whole by the program;
// the optional neighbours whose parts come later have harmless defaults, and
// the engine treats a missing neighbour as one that does nothing. Tests implement them
// with recording fakes. Main thread only.

#include "foundation/ov_schedule.h"

#include <QtCore/QString>

#include <cstdint>

namespace kx {

class TPlayoutEngine;

// The scheduler panel's on/off box cbSchedule: unchecked, checked, or grayed
// (suspended: only events whose action begins with "scheduler" fire).
enum class TScheduleSwitch { Off, On, Suspended };

class ISchedulerHost {
public:
    virtual ~ISchedulerHost() = default;

    virtual TScheduleSwitch ScheduleSwitch() const = 0;
    // chManual is visible and checked (events are found due but refused).
    virtual bool ManualScheduleMode() const = 0;
    // MicBtn is down.
    virtual bool MicButtonDown() const = 0;
    // The panel's option "If Run Now was used, skip the next scheduled launch".
    virtual bool SkipNextRunAfterRunNow() const = 0;

    // Scrolls the scheduler list (sdlist) so that the row shows.
    virtual void ScrollScheduleRowIntoView(int row) = 0;
    // Repaints the scheduler list, and the whole main window.
    virtual void RepaintScheduleList() = 0;
    virtual void RepaintMainWindow() = 0;
    // Window caption (CurrentEventTitle, the schedule file) and status bar.
    virtual void UpdateStatusDisplay() = 0;
    // The now-playing bar's mix marker (ms).
    virtual void SetNowPlayingMixMarker(int32_t ms) = 0;
    // A message box with an error icon.
    virtual void ShowErrorMessage(const QString& caption, const QString& text) = 0;
    // Puts content into the notes tab tabIndex of work zone 2 or 3: an
    // existing file's lines when mayReadFile, else the text itself.
    virtual void LoadNotepadTab(int zone, int tabIndex, const QString& content, bool mayReadFile) = 0;
    // The scheduler switch or the manual mode changed (commands, profiles):
    // the panel shows it.
    virtual void ScheduleSwitchChanged() = 0;
    // The panel's "Add...": the rights check, then the event editor for a
    // new event; returns when the editor has closed.
    virtual void AddEventClick() {}
};

class IMainPlayer {
public:
    virtual ~IMainPlayer() = default;
    // The current source of the main player plays (paused is not playing).
    virtual bool IsPlaying() const = 0;
    // The playing list ran out at the current source's hand-over: it sounds
    // its end, and no next item will follow it by itself.
    virtual bool ListRanOut() const { return false; }
    virtual bool IsPaused() const = 0;
    // Real length minus position of the current source, ms.
    virtual int64_t RemainingMs() const = 0;
    // Time label 1 of the current source: ms before its end at which it
    // hands over to the next item.
    virtual float HandOverMs() const = 0;
    // Length of the playlist's next item, ms; 0 when not known.
    virtual int64_t NextTrackDurationMs() const { return 0; }
    // The shuffle button btShuffle is down.
    virtual bool Shuffle() const { return false; }
    // The main window's play action (the selected row, or row 0) and its
    // next-track action.
    virtual void ActionPlay() = 0;
    virtual void ActionNext() = 0;
};

// The play-next engine as IMainPlayer.
class TPlayoutMainPlayer final : public IMainPlayer {
public:
    explicit TPlayoutMainPlayer(TPlayoutEngine& engine) : FEngine(engine) {}
    bool IsPlaying() const override;
    bool ListRanOut() const override;
    bool IsPaused() const override;
    int64_t RemainingMs() const override;
    float HandOverMs() const override;
    int64_t NextTrackDurationMs() const override;
    bool Shuffle() const override;
    void ActionPlay() override;
    void ActionNext() override;

private:
    TPlayoutEngine& FEngine;
};

// What an overlay event asks of the overlay players.
struct TOverlayRequest {
    QString Text;     // the item to play
    QString Caption;  // "Schedule: " + the file-name part
    int MuteLev = 70; // level of the programme under the overlay, percent
    int EventIndex = -1;
    QString EventId;   // the event's identifier (find it by this)
    int SlideMs = 600; // ScheduleFadeTime
    QString DtmfOut;   // DTMF end codes, empty none
    // The maximum wait: the overlay's wait timer runs, and at ExpiresTick
    // (GetTicks64; at or before now = already expired) it does
    // ExpireAction (0 cancel, 1 play).
    bool WaitTimer = false;
    int64_t ExpiresTick = 0;
    int ExpireAction = 0;
    bool HideVolumeBar = true;
};

class IOverlayPlayers {
public:
    virtual ~IOverlayPlayers() = default;
    virtual void CreateOverlayPlayer(const TOverlayRequest& request) { (void)request; }
    // Stops every overlay whose DTMF end code equals codes; how many.
    virtual int StopOverlaysByDtmf(const QString& codes) {
        (void)codes;
        return 0;
    }
};

class ISweepers {
public:
    virtual ~ISweepers() = default;
    // Prepares the event's fillers (FillerData.D) in the background.
    virtual void StartSweeperPreload(TSchedule& event) { (void)event; }
    // Inserts one prepared filler for a gap of gapMs after the playing row.
    virtual void FillWithSweeper(TSchedule& event, int gapMs) {
        (void)event;
        (void)gapMs;
    }
};

class ISongRequests {
public:
    virtual ~ISongRequests() = default;
    // False only for a "playrequestedsong N" command whose N minutes no
    // request has waited yet.
    virtual bool RequestedSongReady(const QString& command) {
        (void)command;
        return true;
    }
};

class IDtmfChecker {
public:
    virtual ~IDtmfChecker() = default;
    virtual bool IsRunning() const = 0;
    // source: 0 the first line input, 1 the stream address url, 2 the
    // second line input.
    virtual void Start(int source, const QString& url) = 0;
    virtual void Stop(bool keepReference) = 0;
    // The digits detected during the last 1.5 s; cleared when asked.
    virtual QString Digits(bool clear) = 0;
};

} // namespace kx
