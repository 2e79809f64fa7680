#pragma once
// What the play-next engine (TPlayoutEngine) needs of the main window and of
// the subsystems that are not part of playout, as small interfaces:
//
//   IPlayoutHost         the main window: its display (now-playing bar,
//                        intro countdown, remaining-time flash, track
//                        information panel, notes window), the playing tab,
//                        the resume state, the silence-detector timer.
//   ICommandInterpreter  the shell's command interpreter (ExecCmd).
//   ISchedulerHooks      the scheduler's queue check timer and the "getfile"
//                        deletion marks.
//
// Broadcast titles and the now-playing export are seen through
// ITitleOutputs (ov_titles.h). The display calls a host may leave out (a
// window without that part) have harmless defaults; the calls every host
// must answer are pure. Tests implement them with recording fakes.
// Main thread only.

#include "foundation/BaseType.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

namespace kx {

class TKxListModel;

// What a command run by the interpreter answers.
struct TScheduleCmdRes {
    int Code = 0;   // command code of the text (ClassifyCommand)
    QString StrRes; // a file to play (codes 13, 29, 30)
    QString ErrMsg; // an error text, empty when none
};

class ICommandInterpreter {
public:
    virtual ~ICommandInterpreter() = default;
    // Runs a command on the main thread; eventIndex -1 = no event. May call
    // back into the engine (the "next", "stop" and "fadeout" commands run the
    // transport actions). May throw; the engine logs what it throws.
    virtual TScheduleCmdRes ExecCmd(const QString& command, int eventIndex) = 0;
};

class ISchedulerHooks {
public:
    virtual ~ISchedulerHooks() = default;
    // The scheduler's queued-event check (held off while an item is chosen).
    virtual void SetCheckQueueEnabled(bool enabled) { (void)enabled; }
    // A file a "getfile" command fetched has been taken for playing: it may
    // now be deleted when the command asked for that.
    virtual void MarkGetfileForDeletion(const QString& fileName) { (void)fileName; }
};

// The now-playing bar's markers for the item that starts (ms).
struct TNowPlayingMarks {
    int64_t Len = 0;
    int32_t Intro = 0;
    int32_t Outro = 0;
    int32_t FadeOut = 0;
    int32_t MixPoint = 0;
    int64_t VOPos = 0;
    int32_t VOLen = 0;
};

class IPlayoutHost {
public:
    virtual ~IPlayoutHost() = default;

    // Makes profile playlist tab index the playing one (the main window also
    // points the controller's playing list at it).
    virtual void SetActivePlaylistTab(int index) = 0;
    // Whether the main window is shown (the information panel follows the
    // playing row only then).
    virtual bool MainWindowVisible() const = 0;

    // The main window's silence-detector timer.
    virtual void SetSilenceDetectorTimer(bool enabled) { (void)enabled; }
    // Restarts the silence detector's count of silent time (a network
    // stream reported news).
    virtual void ResetSilenceStart() {}

    // Now-playing bar: markers of the starting item, cleared, title and hint.
    virtual void SetNowPlayingMarks(const TNowPlayingMarks& marks) { (void)marks; }
    virtual void SetNowPlayingMixMarker(int32_t ms) { (void)ms; }
    virtual void ClearNowPlayingBar() {}
    virtual void SetNowPlayingBarTitle(const QString& title, const QString& hint) {
        (void)title;
        (void)hint;
    }
    // The current title of the now-playing bar (the last-played bar takes it
    // over when a new title is set).
    virtual QString NowPlayingBarTitle() const { return {}; }
    // Last-played and next-track bars (title and hint).
    virtual void SetLastPlayedBar(const QString& title, const QString& hint) {
        (void)title;
        (void)hint;
    }
    virtual void SetNextTrackBar(const QString& title) { (void)title; }
    // The DSP frame's song title (the chain's plug-ins get it) and the tray
    // hint.
    virtual void SetSongTitle(const QString& title) = 0;
    virtual void UpdateTrayHint() {}
    // Whether the now-playing bar shows a waveform; its reading is started
    // for a file or stopped.
    virtual bool WaveformShown() const { return false; }
    virtual void StartWaveform(const QString& fileName) { (void)fileName; }
    virtual void StopWaveform() {}

    // Intro countdown bar: shown with its length, or hidden (0).
    virtual void ShowIntroCountdownBar(int ms) { (void)ms; }
    // The countdown bar stands still (paused) or runs on from there.
    virtual void PauseIntroCountdownBar(bool paused) { (void)paused; }
    // Seconds left of the countdown, for its label.
    virtual void SetIntroCountdownLabel(double seconds) { (void)seconds; }
    // The remaining-time label: flashing phase (true = highlighted) or plain.
    virtual void SetRemainingTimeFlash(bool highlighted) = 0;

    // "start: %.1fs end: %.1fs" of the starting source.
    virtual void SetCutLabel(const QString& text) = 0;
    // The notes window follows the playing row's file.
    virtual void SetNotesFile(const QString& rowText) { (void)rowText; }
    // The file-information panel shows row index of the playing list (-1 = the selected row).
    virtual void ShowTrackInfo(int row) { (void)row; }
    // Re-reads the information of a row of a list.
    virtual void UpdatePlaylistItemInfo(int row, TKxListModel* list) {
        (void)row;
        (void)list;
    }

    // Writes the resume state; userStop: playout was stopped by the user.
    virtual void SaveResumeState(bool userStop) = 0;

    // The window's translated word for on or off.
    virtual QString OnOffText(bool on) const = 0;
    // The relay status label's hint (the relayed title).
    virtual void SetRelayStatusHint(const QString& hint) = 0;
    // Drops overlay tabs whose overlay has finished.
    virtual void RemoveFinishedOverlays() {}
    // Shows a profile playlist tab (the last-played and next-track labels
    // jump to it).
    virtual void ShowPlaylistTab(int index) { (void)index; }
};

} // namespace kx
