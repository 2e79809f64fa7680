#pragma once
// TShellScheduler: the scheduler engine (TSchedulerEngine) as the program
// shell reaches it (IShellScheduler), and the shell and its window as the
// engine's main window (ISchedulerHost).
//
// The engine needs the playlist controller and the play-next engine, which
// the shell makes while the window is shown: the shell hands them over with
// PlayoutCreated and takes them back with PlayoutDestroying. Until then (and
// after) the adapter keeps the scheduler switch, the manual mode and the
// scheduler list, and the engine's calls do nothing.
//
// The switch and the manual mode live here: the shell sets them (commands,
// profiles) and the window's scheduler panel sets them through the shell.
// What only the panel knows (the microphone button, the run-now option,
// scrolling, the notes tabs) comes from the optional panel host; without one
// those parts do nothing. Main thread only.

#include "scheduler/ov_scheduler.h"
#include "scheduler/ov_schedulerhost.h"
#include "shell/ov_shellservices.h"

#include <memory>
#include <utility>

namespace kx {

class IShellWindow;

class TShellScheduler final : public IShellScheduler, public ISchedulerHost {
public:
    TShellScheduler(IShellWindow& window, IShellDialogs& dialogs, ISchedulerHost* panel = nullptr,
                    TSchedulerNeighbours neighbours = {});
    ~TShellScheduler() override;
    TShellScheduler(const TShellScheduler&) = delete;
    TShellScheduler& operator=(const TShellScheduler&) = delete;

    // The engine; null before PlayoutCreated and after PlayoutDestroying.
    TSchedulerEngine* Engine() const { return FEngine.get(); }
    // Called with every engine made (tests set its clock-free options here).
    std::function<void(TSchedulerEngine&)> OnEngineCreated;

    // ---- IShellScheduler
    void PlayoutCreated(TPlaylist& playlist, TPlayoutEngine& playout, ICommandInterpreter& commands) override;
    void PlayoutDestroying() override;
    void SetScheduleListView(TKxListModel* list) override;
    bool LoadSchedule(const QString& fileName, bool append) override;
    bool SaveSchedule(const QString& fileName, bool doNotChangeCurrentFile) override;
    void MarkLoadEventsStarted() override;
    void EnableEventGroup(const QString& group, bool enabled) override;
    TScheduleSwitch ScheduleSwitch() const override { return FSwitch; }
    void SetScheduleSwitch(TScheduleSwitch s) override;
    bool ManualMode() const override { return FManual; }
    void SetManualMode(bool on) override;
    void ProcessAutointroCommand(const QString& command) override;
    QString ProcessGetfileCommand(const QString& command) override;
    void ProcessRunCommand(const QString& command) override;
    void ProcessSendCommand(const QString& command) override;
    void ProcessSeriesCommand(const QString& command) override;
    void ProcessWeatherCommand(const QString& command) override;
    bool ProcessNotepadCommand(const QString& command, bool fromOutside, QString& error) override;
    void UpdateDTMFChecker() override;
    void SetScheduleShowGroups(bool show) override;
    void DeleteGetfileFilesAfterPlay() override;
    void MarkGetfileForDeletion(const QString& fileName) override;
    void SetCheckQueueEnabled(bool enabled) override;
    void ScheduleStartPlayback(const QString& fileName, int eventIndex) override;
    QString EventId(int eventIndex) const override;
    void StartGeneratedPlaylist(const QString& eventId, const QString& fileName) override;
    TRandomPlaylistBag* RandomPlaylistBag(int eventIndex) override;
    void RandomPlaylistBagChanged(int eventIndex) override;
    bool DoNotMarkAsScheduled(int eventIndex) const override;
    void StopTimers() override;
    bool AppendEvent(std::unique_ptr<TSchedule> event) override;
    bool UpdateSpotplanEvents(const QString& fileName) override;
    void ClearEventList() override;
    const std::vector<std::unique_ptr<TSchedule>>& EventList() const override;
    int RenameEventGroup(const QString& oldName, const QString& newName) override;
    void SetPendingEventFile(const QString& fileName) override { FPendingEventFile = fileName; }
    void AddEventClick() override;
    QString TakePendingEventFile() override { return std::exchange(FPendingEventFile, QString()); }

    // ---- ISchedulerHost
    bool ManualScheduleMode() const override { return FManual; }
    bool MicButtonDown() const override;
    bool SkipNextRunAfterRunNow() const override;
    void ScrollScheduleRowIntoView(int row) override;
    void RepaintScheduleList() override;
    void RepaintMainWindow() override;
    void UpdateStatusDisplay() override;
    void SetNowPlayingMixMarker(int32_t ms) override;
    void ShowErrorMessage(const QString& caption, const QString& text) override;
    void LoadNotepadTab(int zone, int tabIndex, const QString& content, bool mayReadFile) override;
    // The switch or the manual mode changed: the panel shows it.
    void ScheduleSwitchChanged() override;

private:
    IShellWindow& FWindow;
    IShellDialogs& FDialogs;
    ISchedulerHost* FPanel;
    TSchedulerNeighbours FNeighbours;
    std::unique_ptr<TSchedulerEngine> FEngine;
    TKxListModel* FList = nullptr;
    TScheduleSwitch FSwitch = TScheduleSwitch::On;
    bool FManual = false;
    // The bag of the event last asked for, copied out of the event and back.
    TRandomPlaylistBag FBag;
    // Another program's file for the next new event.
    QString FPendingEventFile;
};

} // namespace kx
