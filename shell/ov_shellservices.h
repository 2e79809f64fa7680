#pragma once
// What the program shell (TPlayerShell) calls of the subsystems around it,
// each as a small interface:
//
//   IShellScheduler    the scheduled events and the commands they serve
//   IShellBroadcast    encoder outputs, listener statistics, the remote
//                      control, downloads
//   IShellDialogs      every question and message box, and the support
//                      dialogs the shell closes
//   IShellAudioExtras  relay, stream archive, microphone, DTMF, overlays,
//                      song requests, the playlist generator thread, the
//                      plug-in module and the analysis threads
//
// The program's composition (RunPlayer) gives each its real implementation;
// what the program serves is pure virtual, so a missing piece fails the
// build. Methods with a harmless default belong to parts that come later.
// Tests use the recording fakes of shell/tests. Main thread only.

#include "foundation/ov_eventlog.h"
#include "foundation/ov_schedule.h"
#include "scheduler/ov_schedulerhost.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kx {

class ICommandInterpreter;
class TKxListModel;
class TPlaylist;
class TPlayoutEngine;

// ---------------------------------------------------------------- scheduler

// The scheduler switch (TScheduleSwitch) is the scheduler's own
// (scheduler/ov_schedulerhost.h).

// The no-repeat bag of "getrandomplaylist" kept with an event.
struct TRandomPlaylistBag {
    QStringList Bag; // names; the last line is the folder listing it was made from
    QString Last;    // the name chosen last time
};

class IShellScheduler {
public:
    virtual ~IShellScheduler() = default;
    // The shell made its playlist controller and play-next engine (while
    // the window is shown), and is about to free them (FormDestroy).
    virtual void PlayoutCreated(TPlaylist& playlist, TPlayoutEngine& playout, ICommandInterpreter& commands) {
        (void)playlist;
        (void)playout;
        (void)commands;
    }
    virtual void PlayoutDestroying() {}
    virtual void SetScheduleListView(TKxListModel* list) { (void)list; }
    // The profile's schedule companion. Load: false when nothing was loaded
    // (a missing file keeps the events). Save: false on failure.
    virtual bool LoadSchedule(const QString& fileName, bool append) {
        (void)fileName;
        (void)append;
        return false;
    }
    virtual bool SaveSchedule(const QString& fileName, bool doNotChangeCurrentFile) {
        (void)fileName;
        (void)doNotChangeCurrentFile;
        return true;
    }
    // After "load x.sdl": events whose own file is a "load" command are
    // marked as started now.
    virtual void MarkLoadEventsStarted() {}
    virtual void EnableEventGroup(const QString& group, bool enabled) {
        (void)group;
        (void)enabled;
    }
    virtual TScheduleSwitch ScheduleSwitch() const { return FSwitch; }
    virtual void SetScheduleSwitch(TScheduleSwitch s) { FSwitch = s; }
    virtual bool ManualMode() const { return FManual; }
    virtual void SetManualMode(bool on) { FManual = on; }
    // The commands of the scheduler's own modules.
    virtual void ProcessAutointroCommand(const QString& command) { (void)command; }
    virtual QString ProcessGetfileCommand(const QString& command) {
        (void)command;
        return {};
    }
    // "run <program> <arguments>": the program starts from an argument list
    // (no shell); a failure is logged as "run command error: %s (%s)".
    virtual void ProcessRunCommand(const QString& command);
    // "send <device> <text>": the text and CR LF go to the device (a name
    // without a folder lies in /dev) on a worker thread.
    virtual void ProcessSendCommand(const QString& command);
    virtual void ProcessSeriesCommand(const QString& command) { (void)command; }
    virtual void ProcessWeatherCommand(const QString& command) { (void)command; }
    // "load text [Zn ]tab;text": false with error set when it fails. From
    // outside (remote control, other programs) no file is read into a tab.
    virtual bool ProcessNotepadCommand(const QString& command, bool fromOutside, QString& error) {
        (void)command;
        (void)fromOutside;
        error = QStringLiteral("Specified notepad tab does not exist.");
        return false;
    }
    virtual void UpdateDTMFChecker() {}
    // Group headers in the scheduler list on or off; the list is rebuilt.
    virtual void SetScheduleShowGroups(bool show) { (void)show; }
    // The engine's stop hook and the "getfile" deletion marks.
    virtual void DeleteGetfileFilesAfterPlay() {}
    virtual void MarkGetfileForDeletion(const QString& fileName) { (void)fileName; }
    // The queued-event check (SchedulerCheckQueue), held off by the engine.
    virtual void SetCheckQueueEnabled(bool enabled) { (void)enabled; }
    // Starts a playlist as an event would (the generated "Temp/Stack.m3u8").
    virtual void ScheduleStartPlayback(const QString& fileName, int eventIndex) {
        (void)fileName;
        (void)eventIndex;
    }
    // The Id of the event at eventIndex, empty when there is none; and the
    // generated playlist started for the event with that Id (empty: a run
    // without an event). A run keeps its event's Id from its start, so an
    // event deleted meanwhile is refused rather than another one started.
    virtual QString EventId(int eventIndex) const {
        (void)eventIndex;
        return {};
    }
    virtual void StartGeneratedPlaylist(const QString& eventId, const QString& fileName) {
        (void)eventId;
        (void)fileName;
    }
    // Event data the interpreter reads: the no-repeat bag (null: no such
    // event) and the option DoNotMarkAsScheduled.
    virtual TRandomPlaylistBag* RandomPlaylistBag(int eventIndex) {
        return eventIndex >= 0 ? &FBags[eventIndex] : nullptr;
    }
    // The interpreter changed the bag RandomPlaylistBag gave it.
    virtual void RandomPlaylistBagChanged(int eventIndex) { (void)eventIndex; }
    virtual bool DoNotMarkAsScheduled(int eventIndex) const {
        (void)eventIndex;
        return false;
    }
    // The scheduler timers are stopped (shutdown).
    virtual void StopTimers() {}
    // Appends an event made elsewhere (another program asked for it) and
    // rebuilds the scheduler list; false when there is no event list.
    virtual bool AppendEvent(std::unique_ptr<TSchedule> event) {
        (void)event;
        return false;
    }
    // Replaces the "[Spotplan]" events with those of an advertisement
    // schedule file; false (adverts kept, error logged) when it is unreadable.
    virtual bool UpdateSpotplanEvents(const QString& fileName) {
        (void)fileName;
        return false;
    }
    // The file the next new event starts with; the event editor takes it
    // (and clears it) when it opens for a new event.
    virtual void SetPendingEventFile(const QString& fileName) { (void)fileName; }
    // The scheduler panel's "Add..." button: the rights check, then the
    // event editor for a new event; returns when the editor has closed.
    virtual void AddEventClick() {}
    // The file waiting for the next new event, taken (and cleared).
    virtual QString TakePendingEventFile() { return {}; }
    // The scheduler list menus: every event removed; every event whose
    // group name is exactly oldName renamed (the number renamed). Both
    // rebuild the scheduler list.
    virtual void ClearEventList() {}
    virtual int RenameEventGroup(const QString& oldName, const QString& newName) {
        (void)oldName;
        (void)newName;
        return 0;
    }
    // The events, in list order (the scheduler list's "Print...").
    virtual const std::vector<std::unique_ptr<TSchedule>>& EventList() const {
        static const std::vector<std::unique_ptr<TSchedule>> none;
        return none;
    }

private:
    TScheduleSwitch FSwitch = TScheduleSwitch::On;
    bool FManual = false;
    std::map<int, TRandomPlaylistBag> FBags;
};

// ---------------------------------------------------------------- broadcasting

class IShellBroadcast {
public:
    virtual ~IShellBroadcast() = default;
    // Broadcasting prepared (settings, log, folders, microphone test), at the
    // end of the window's start-up; ended (every output stopped, the
    // encoder programs gone, the workers ended) when the window closes.
    virtual void InitBroadcasting() = 0;
    virtual void FinalizeBroadcasting() = 0;
    // The Internet-stream proxy of the system settings to the sound layer.
    virtual void ApplyProxySettings() = 0;
    // The broadcast source chosen by BroadcastSource and the feed moved onto it.
    virtual void SetBroadcastSource() = 0;
    virtual void EnableRemoteControl(bool on) { (void)on; }
    // Output index of the player settings' BOutputs; called under the
    // broadcast lock.
    virtual void StartEncoder(int index) = 0;
    virtual void StopEncoder(int index) = 0;
    virtual bool EncoderRunning(int index) const = 0;
    virtual void ReattachEncoderSource(int index) = 0;
    virtual void RemoveBroadcastFeed() = 0;
    // key -1: every reconnect timer.
    virtual void StopReconnectTimer(int key) = 0;
    // The main window's broadcast switch: on starts every output without an
    // encoder; off stops every output and re-arms start-on-connect.
    virtual void SetBroadcastEnabled(bool on) = 0;
    // The broadcast side of WM_ENCODER_CONNECT (result 0 connected, 1 failed).
    virtual void EncoderConnect(int outIdx, int result) = 0;
    // Listener statistics: the reader thread runs from after start-up until
    // the window closes; the database's collection starts after start-up and
    // stops at close and around a settings backup.
    virtual void StartStatsReader() = 0;
    virtual void StopStatsReader() = 0;
    virtual void StartStatsCollection() = 0;
    virtual void StopStatsCollection() = 0;
    // The total of listeners of all outputs and its peak since start.
    virtual int TotalListeners() const = 0;
    virtual int PeakListeners() const = 0;
    // The statistics window (one), brought to the front.
    virtual void ShowBroadcastStats() = 0;
    // "download [podcast ]URL[ file]" on a thread of its own.
    virtual void StartDownload(const QString& command) { (void)command; }
};

// ---------------------------------------------------------------- dialogs

enum class TDlgKind { Information, Warning, Error, Question };
enum TDlgButton : unsigned { dbOK = 1, dbYes = 2, dbNo = 4, dbCancel = 8 };

class IShellDialogs {
public:
    virtual ~IShellDialogs() = default;
    // Asks or tells; returns the button chosen. Without anyone to ask (no
    // display, tests) the default prints the text to standard error, logs
    // it, and takes the unattended answer.
    virtual int MessageDlg(const QString& text, const QString& caption, TDlgKind kind, unsigned buttons,
                           int unattended);
    virtual void CloseDebugWindow() {}
    // Every question and its answer (also what was only printed).
    struct TAsked {
        QString Text, Caption;
        int Answer;
    };
    const std::vector<TAsked>& Asked() const { return FAsked; }

protected:
    void Record(const QString& text, const QString& caption, int answer) {
        FAsked.push_back({text, caption, answer});
    }

private:
    std::vector<TAsked> FAsked;
};

// ---------------------------------------------------------------- audio extras

class IShellAudioExtras {
public:
    virtual ~IShellAudioExtras() = default;
    // The plug-in module, the microphone DSP chain and the main DSP chain.
    virtual void InitPluginModule() = 0;
    virtual void StartMicDSP() = 0;
    virtual void StartMainDSP() = 0;
    virtual void SaveAllVSTParams() = 0;
    // The built-in equaliser item dspIndex of the main chain took new values.
    virtual void EqualizerChanged(int dspIndex) = 0;
    // Microphone.
    virtual void StopMicrophone() = 0;
    // Relay.
    virtual void StartRelay(const QString& source) = 0;
    virtual void StopRelay(bool notify) = 0;
    // Stream archive.
    virtual void SetStreamArchiveState(bool on, bool resetFailures) = 0;
    virtual void SetStreamArchiveFileName(const QString& fileName) = 0;
    virtual bool IsStreamArchiveActive() const = 0;
    // DTMF checker: asked to end (keepReference: it still counts as running
    // until it has gone); at the program's end, ended and awaited.
    virtual void StopDTMFChecker(bool keepReference) = 0;
    virtual void ShutdownDTMFChecker() = 0;
    // Overlays and ducking: the lowest level of the volume objects that hold
    // the playlist down (relay, overlays), 100 when none.
    virtual void StopOverlayPlayers() = 0;
    virtual int GetMinOverlayVolume() = 0;
    // Song requests: the file of the first request older than ageMs, taken
    // from the list; empty when none.
    virtual QString PopSongRequest(int64_t ageMs) = 0;
    // The playlist generator run unattended (TCreatePlaylistThrd): runs the
    // program, waits, and on success starts "Temp/Stack.m3u8" through the
    // scheduler.
    virtual void StartPlaylistGenerator(const QString& preset, const QStringList& arguments,
                                        int eventIndex) = 0;
    // Threads and windows the shutdown ends.
    virtual void ClosePrelisten() = 0;
    virtual void StopSweeperPreloads() = 0;
    virtual void StopWaveformThread() = 0;
    // The silence detector: its DSP off the main mix, its thread ended and
    // awaited; nothing when it is not running.
    virtual void StopSilenceDetector() = 0;
};

} // namespace kx
