#pragma once
// What the main window needs of the subsystems that come with their own
// windows and engines: the cart walls' hot keys, the overlay players of the
// jingles, the listener counts and the encoders of broadcasting, the
// scheduler's events and switch, the update check and the relay. The
// player serves it with TPlayerWindowServices (ov_playerservices.h); what
// that serves has no body here, so a missing piece fails the build. The
// methods with a body belong to subsystems still to come and answer as if
// those were idle. Main thread only.

#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace kx {

class TSchedule;

class IMainWindowServices {
public:
    virtual ~IMainWindowServices() = default;

    // ---- Cart wall: every key of the window (a Windows virtual-key code and
    // the km… modifier bits); true when a cart panel took it.
    virtual bool HandleCartHotKey(int vk, int modifiers) {
        (void)vk;
        (void)modifiers;
        return false;
    }

    // ---- Overlay players (jingles)
    virtual bool OverlayPlaying(const QString& fileName) {
        (void)fileName;
        return false;
    }
    // CreateOverlayPlayer with the caption "Jingle", no schedule event and
    // the jingle stream type.
    virtual void PlayJingleOverlay(const QString& fileName, int volume, int slideMs) {
        (void)fileName;
        (void)volume;
        (void)slideMs;
    }

    // ---- Broadcasting
    virtual int TotalListeners() = 0;
    virtual int PeakListeners() = 0;
    // Stops every encoder output and re-arms start-on-connect (turning
    // broadcasting off), or starts every output without a running encoder.
    virtual void StopAllOutputs() = 0;
    virtual void StartIdleOutputs() = 0;
    virtual void ShowBroadcastStats() = 0;

    // ---- Scheduler
    // Its timer runs (the switch is on or suspended).
    virtual bool SchedulerRunning() = 0;
    virtual std::vector<TSchedule*> Events() = 0;
    // False only for a "playrequestedsong N" event whose N minutes no
    // listener's request has waited yet.
    virtual bool RequestedSongReady(const QString& fileName) {
        (void)fileName;
        return true;
    }
    // The scheduler list's row of event index, -1 none.
    virtual int ScheduleListRow(int eventIndex) = 0;
    virtual void SetSchedulerOn(bool on) = 0;
    virtual bool ManualScheduleMode() = 0;

    // ---- The microphone's DSP window (modal); false when there is none.
    virtual bool ShowMicDSP() { return false; }
    // Its DSP list (lDSP of its DSP frame) follows the DSP right.
    virtual void SetMicDSPListEnabled(bool enabled) { (void)enabled; }
    // ---- The main DSP chain: the now-playing title for its plug-ins.
    virtual void SetDSPSongTitle(const QString& title) = 0;

    // ---- The update check (every 12 hours)
    virtual void StartUpdateCheck() {}

    // ---- Relay of a stream
    virtual QString RelayStatus() = 0;
    virtual void StopRelay() = 0;

    // ---- DTMF checker and stream archive, as the status bar shows them.
    // Whether any event of the schedule uses DTMF (the scheduler's flag).
    virtual bool ScheduleUsesDTMF() = 0;
    virtual bool DTMFCheckerRunning() = 0;
    // "[OK]" and the source while an Internet source plays.
    virtual QString DTMFSourceStatus() = 0;
    virtual bool StreamArchiveActive() = 0;
    // The tick (GetTicks64) the running recording started at.
    virtual int64_t StreamArchiveStartTick() = 0;

    // ---- Windows of other subsystems the keys open and close
    virtual void ToggleDebugWindow() {}
    virtual void ToggleNotesWindow() {}
};

} // namespace kx
