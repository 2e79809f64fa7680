// The scheduler engine behind the program shell's scheduler interface.
#include "shell/ov_shellscheduler.h"

#include "foundation/ov_commands.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "shell/ov_shellwindow.h"

namespace kx {

// No engine is made here. The neighbours are stored because each engine made later is given them
// again.
TShellScheduler::TShellScheduler(IShellWindow& window, IShellDialogs& dialogs, ISchedulerHost* panel,
                                 TSchedulerNeighbours neighbours)
    : FWindow(window), FDialogs(dialogs), FPanel(panel), FNeighbours(neighbours) {}

// The engine holds this object as its host, so it must go while all members still exist. Left to
// the implicit destruction, which runs in reverse order of declaration, it would outlive FList,
// FBag and the pending file name.
TShellScheduler::~TShellScheduler() {
    PlayoutDestroying();
}

// ---------------------------------------------------------------- engine's life

void TShellScheduler::PlayoutCreated(TPlaylist& playlist, TPlayoutEngine& playout,
                                     ICommandInterpreter& commands) {
    // The old engine is destroyed before the new one is built. The assignment alone would
    // construct the new one first, and the old one would then release the play-next engine's hooks
    // after its successor had been set up.
    FEngine.reset();
    FEngine = std::make_unique<TSchedulerEngine>(*this, playlist, playout, commands, FNeighbours);
    // The list may have been set while there was no engine; it was kept in FList for this moment.
    FEngine->SetScheduleListView(FList);
    FEngine->WeatherServiceSetting = [] { return PlayerIni().WeatherService(); };
    // The callback runs before the switch is applied, so options it sets are already in place by
    // then.
    if (OnEngineCreated) OnEngineCreated(*FEngine);
    // Brings the new engine in line with a switch that was set before it existed.
    FEngine->ApplyScheduleSwitch();
}

void TShellScheduler::PlayoutDestroying() {
    // The engine stops its timers and command threads and lets go of the
    // play-next engine's hooks.
    FEngine.reset();
}

void TShellScheduler::SetScheduleListView(TKxListModel* list) {
    // Stored even without an engine, so that PlayoutCreated can pass it on.
    FList = list;
    if (FEngine) FEngine->SetScheduleListView(list);
}

// ---------------------------------------------------------------- schedule files

bool TShellScheduler::LoadSchedule(const QString& fileName, bool append) {
    if (!FEngine) return false;
    const bool loaded = FEngine->LoadSchedule(fileName, append);
    // The visible list is rebuilt only after a successful load; a failed one leaves the display as
    // it was.
    if (loaded) FEngine->UpdateScheduleList();
    return loaded;
}

bool TShellScheduler::SaveSchedule(const QString& fileName, bool doNotChangeCurrentFile) {
    if (!FEngine) return true; // nothing loaded, nothing to keep
    return FEngine->SaveSchedule(fileName, doNotChangeCurrentFile ? unsigned(soDoNotChangeCurrentFile) : 0u);
}

void TShellScheduler::MarkLoadEventsStarted() {
    if (!FEngine) return;
    // A schedule loaded by an event must not load itself again at once.
    for (const auto& e : FEngine->EventList()) {
        // Works on a copy, because StripQuotes changes its argument and the event must keep its
        // quotes.
        QString text = e->FileName;
        StripQuotes(text);
        if (ClassifyCommand(text) == cmdLoad) FEngine->MarkStarted(*e);
    }
}

void TShellScheduler::EnableEventGroup(const QString& group, bool enabled) {
    if (FEngine) FEngine->EnableEventGroup(group, enabled);
}

void TShellScheduler::SetScheduleShowGroups(bool show) {
    if (FEngine) FEngine->SetScheduleShowGroups(show);
}

void TShellScheduler::SetScheduleSwitch(TScheduleSwitch s) {
    // The value is stored first because ApplyScheduleSwitch takes no argument: the engine has to
    // find the new state through this object.
    FSwitch = s;
    if (FEngine) FEngine->ApplyScheduleSwitch();
    ScheduleSwitchChanged();
    // The status bar's schedule panel shows the switch.
    FWindow.UpdateStatusDisplay();
}

void TShellScheduler::SetManualMode(bool on) {
    // The engine is not called here; it can read the mode through ManualScheduleMode, which
    // returns this same field.
    FManual = on;
    ScheduleSwitchChanged();
    FWindow.UpdateStatusDisplay();
}

void TShellScheduler::ScheduleSwitchChanged() {
    if (FPanel) FPanel->ScheduleSwitchChanged();
}

void TShellScheduler::AddEventClick() {
    if (FPanel) FPanel->AddEventClick();
}

// ---------------------------------------------------------------- commands

void TShellScheduler::ProcessAutointroCommand(const QString& command) {
    if (FEngine) FEngine->ProcessAutointroCommand(command);
}

QString TShellScheduler::ProcessGetfileCommand(const QString& command) {
    // The interpreter never passes a "getfile" from outside.
    return FEngine ? FEngine->ProcessGetfileCommand(command, TCommandOrigin::Local) : QString();
}

// Without an engine the command is not dropped but goes to the base class's handling;
// ProcessSendCommand and ProcessNotepadCommand do the same.
void TShellScheduler::ProcessRunCommand(const QString& command) {
    if (FEngine)
        FEngine->ProcessRunCommand(command);
    else
        IShellScheduler::ProcessRunCommand(command);
}

void TShellScheduler::ProcessSendCommand(const QString& command) {
    if (FEngine)
        FEngine->ProcessSendCommand(command);
    else
        IShellScheduler::ProcessSendCommand(command);
}

void TShellScheduler::ProcessSeriesCommand(const QString& command) {
    if (FEngine) FEngine->ProcessSeriesCommand(command);
}

void TShellScheduler::ProcessWeatherCommand(const QString& command) {
    if (FEngine) FEngine->ProcessWeatherCommand(command);
}

bool TShellScheduler::ProcessNotepadCommand(const QString& command, bool fromOutside, QString& error) {
    if (!FEngine) return IShellScheduler::ProcessNotepadCommand(command, fromOutside, error);
    // The engine returns the error text itself, so success empties whatever the caller had in
    // error, and the result is true exactly when the text is empty.
    error =
        FEngine->ProcessNotepadCommand(command, fromOutside ? TCommandOrigin::Remote : TCommandOrigin::Local);
    return error.isEmpty();
}

void TShellScheduler::UpdateDTMFChecker() {
    if (FEngine) FEngine->UpdateDTMFChecker();
}

void TShellScheduler::DeleteGetfileFilesAfterPlay() {
    if (FEngine) FEngine->DeletePendingGetfileFiles();
}

void TShellScheduler::MarkGetfileForDeletion(const QString& fileName) {
    if (FEngine) FEngine->MarkGetfileForDeletion(fileName);
}

void TShellScheduler::SetCheckQueueEnabled(bool enabled) {
    if (FEngine) FEngine->SetCheckQueueEnabled(enabled);
}

// Turns the index into the event's Id and then takes the same path as StartGeneratedPlaylist. An
// index without an event still starts the playlist, with an empty Id.
void TShellScheduler::ScheduleStartPlayback(const QString& fileName, int eventIndex) {
    if (!FEngine) return;
    const TSchedule* e = FEngine->Event(eventIndex);
    FEngine->GeneratedPlaylistReady(e ? e->Id : QString(), fileName);
}

// Lets a caller hold on to an event while the list changes: TShellAudioExtras asks for the Id when
// a generator run starts and hands it back through StartGeneratedPlaylist when the playlist is
// ready.
QString TShellScheduler::EventId(int eventIndex) const {
    const TSchedule* e = FEngine ? FEngine->Event(eventIndex) : nullptr;
    return e ? e->Id : QString();
}

void TShellScheduler::StartGeneratedPlaylist(const QString& eventId, const QString& fileName) {
    if (FEngine) FEngine->GeneratedPlaylistReady(eventId, fileName);
}

// ---------------------------------------------------------------- event data

TRandomPlaylistBag* TShellScheduler::RandomPlaylistBag(int eventIndex) {
    const TSchedule* e = FEngine ? FEngine->Event(eventIndex) : nullptr;
    if (!e) return nullptr;
    // All events share the one FBag, so the next call overwrites what an earlier pointer shows.
    // Changes made through the pointer reach the event only by RandomPlaylistBagChanged, with the
    // same index and before another bag is asked for: after asking for events 2 and 5, a change
    // reported for 2 would store the bag of 5 in it.
    FBag.Bag = e->RndPlaylist;
    FBag.Last = e->LastRndPlaylist;
    return &FBag;
}

void TShellScheduler::RandomPlaylistBagChanged(int eventIndex) {
    TSchedule* e = FEngine ? FEngine->Event(eventIndex) : nullptr;
    if (!e) return;
    // Writes back whatever FBag holds now; nothing here checks which event it was filled from.
    e->RndPlaylist = FBag.Bag;
    e->LastRndPlaylist = FBag.Last;
}

bool TShellScheduler::DoNotMarkAsScheduled(int eventIndex) const {
    const TSchedule* e = FEngine ? FEngine->Event(eventIndex) : nullptr;
    return e && e->DoNotMarkAsScheduled;
}

// Shuts the engine down but keeps the object, so Engine() stays non-null and the event list can
// still be reached until PlayoutDestroying.
void TShellScheduler::StopTimers() {
    if (FEngine) FEngine->Shutdown();
}

// Takes ownership in either case: when there is no engine the event is destroyed with the
// parameter, and the false result is all the caller has left.
bool TShellScheduler::AppendEvent(std::unique_ptr<TSchedule> event) {
    if (!FEngine || !event) return false;
    FEngine->AddEvent(std::move(event));
    FEngine->UpdateScheduleList();
    return true;
}

bool TShellScheduler::UpdateSpotplanEvents(const QString& fileName) {
    if (!FEngine) return false;
    const bool updated = FEngine->UpdateSpotplanEvents(fileName);
    if (updated) FEngine->UpdateScheduleList();
    return updated;
}

void TShellScheduler::ClearEventList() {
    if (FEngine) FEngine->ClearEventList();
}

// The reference points into the engine when there is one, so it must not be kept across
// PlayoutCreated or PlayoutDestroying.
const std::vector<std::unique_ptr<TSchedule>>& TShellScheduler::EventList() const {
    return FEngine ? FEngine->EventList() : IShellScheduler::EventList();
}

// Group names are compared exactly, including case. With three events of which two are in the
// group, both get the new name and the result is 2; the list is rebuilt even when the result is 0.
int TShellScheduler::RenameEventGroup(const QString& oldName, const QString& newName) {
    if (!FEngine) return 0;
    int renamed = 0;
    for (const auto& e : FEngine->EventList())
        if (e->GroupName == oldName) {
            e->GroupName = newName;
            ++renamed;
        }
    FEngine->UpdateScheduleList();
    return renamed;
}

// ---------------------------------------------------------------- the engine's main window

bool TShellScheduler::MicButtonDown() const {
    return FPanel && FPanel->MicButtonDown();
}

bool TShellScheduler::SkipNextRunAfterRunNow() const {
    return FPanel && FPanel->SkipNextRunAfterRunNow();
}

void TShellScheduler::ScrollScheduleRowIntoView(int row) {
    if (FPanel) FPanel->ScrollScheduleRowIntoView(row);
}

// The panel has precedence; without one the window repaints the list directly, provided one has
// been set.
void TShellScheduler::RepaintScheduleList() {
    if (FPanel)
        FPanel->RepaintScheduleList();
    else if (FList)
        FWindow.RepaintList(FList);
}

void TShellScheduler::RepaintMainWindow() {
    if (FPanel) FPanel->RepaintMainWindow();
}

void TShellScheduler::UpdateStatusDisplay() {
    // The caption and the status bar are the window's.
    FWindow.UpdateStatusDisplay();
}

void TShellScheduler::SetNowPlayingMixMarker(int32_t ms) {
    if (FPanel) FPanel->SetNowPlayingMixMarker(ms);
}

void TShellScheduler::ShowErrorMessage(const QString& caption, const QString& text) {
    // The dialog takes the text before the caption, the reverse of this method's own parameters.
    FDialogs.MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
}

void TShellScheduler::LoadNotepadTab(int zone, int tabIndex, const QString& content, bool mayReadFile) {
    if (FPanel) FPanel->LoadNotepadTab(zone, tabIndex, content, mayReadFile);
}

} // namespace kx
