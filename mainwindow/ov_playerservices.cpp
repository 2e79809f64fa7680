/*
 * Answers the main window's questions and carries out its commands by passing them on to the
 * broadcasting, scheduler, relay, DTMF, stream archive and overlay code. Calls that need the shell
 * fetch it from the form each time, because it can be null; queries then answer zero, false, -1 or
 * an empty list, and commands do nothing. Queries about single events go through Engine(), while
 * the on/off switch and manual mode need only the shell's scheduler interface.
 */
#include "mainwindow/ov_playerservices.h"

#include "audio/ov_dtmf.h"
#include "audio/ov_relay.h"
#include "audio/streamarchive.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "mainwindow/ov_mainkeys.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "playout/fr_cartmachine.h"
#include "playout/fr_overlay.h"
#include "playout/frm_songrequest.h"
#include "scheduler/ov_scheduler.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellscheduler.h"

#include <QtCore/QPointer>

namespace kx {

// The caller owns the result, which keeps a reference to form, so the form must outlive it.
std::unique_ptr<IMainWindowServices> MakePlayerWindowServices(TForm1& form) {
    return std::make_unique<TPlayerWindowServices>(form);
}

// The window's km… bits are the cart walls' modifier bits.
static_assert(kmShift == ckShift && kmCtrl == ckCtrl && kmAlt == ckAlt);
// The modifiers pass through unconverted, which the assertion above makes valid. The kx:: prefix
// is needed: without it the name would find this method and call itself without end. The same
// holds for RequestedSongReady and OverlayPlaying.
bool TPlayerWindowServices::HandleCartHotKey(int vk, int modifiers) {
    return kx::HandleCartHotKey(vk, modifiers);
}

void TPlayerWindowServices::ToggleNotesWindow() {
    FForm.ToggleNotesWindow();
}

// The debug window and the update check come with the support dialogs,
// which the program hands to the window's menus.
void TPlayerWindowServices::ToggleDebugWindow() {
    // The hook may be unset, and calling an empty std::function throws, hence the test first.
    if (const auto& toggle = FForm.Menus().Support.ToggleDebugWindow) toggle();
}

void TPlayerWindowServices::StartUpdateCheck() {
    const auto& start = FForm.Menus().Support.StartUpdateCheck;
    if (!start) return;
    // The check can finish after the window is gone. QPointer turns null when the form is
    // destroyed, so a late answer is dropped instead of reaching a dead object.
    QPointer<TForm1> form(&FForm);
    start([form](const QString& installed, const QString& latest) {
        if (form) form->UpdateCheckDone(installed, latest);
    });
}

// ---------------------------------------------------------------- broadcasting

int TPlayerWindowServices::TotalListeners() {
    TPlayerShell* shell = FForm.Shell();
    return shell ? shell->Broadcast().TotalListeners() : 0;
}

int TPlayerWindowServices::PeakListeners() {
    TPlayerShell* shell = FForm.Shell();
    return shell ? shell->Broadcast().PeakListeners() : 0;
}

void TPlayerWindowServices::ShowBroadcastStats() {
    if (TPlayerShell* shell = FForm.Shell()) shell->Broadcast().ShowBroadcastStats();
}

void TPlayerWindowServices::StopAllOutputs() {
    // Stop and start set one switch for the whole broadcast, to false here and to true in
    // StartIdleOutputs; no single output is picked at this level.
    if (TPlayerShell* shell = FForm.Shell()) shell->Broadcast().SetBroadcastEnabled(false);
}

void TPlayerWindowServices::StartIdleOutputs() {
    if (TPlayerShell* shell = FForm.Shell()) shell->Broadcast().SetBroadcastEnabled(true);
}

// ---------------------------------------------------------------- scheduler

TSchedulerEngine* TPlayerWindowServices::Engine() const {
    TPlayerShell* shell = FForm.Shell();
    // The engine is reached only through the concrete TShellScheduler, so any other scheduler
    // behind the interface gives null, just as a missing shell does. Callers must test the result.
    auto* scheduler = shell ? dynamic_cast<TShellScheduler*>(&shell->Scheduler()) : nullptr;
    return scheduler ? scheduler->Engine() : nullptr;
}

bool TPlayerWindowServices::SchedulerRunning() {
    TSchedulerEngine* e = Engine();
    // Running means that the engine's timer is enabled; the switch set by SetSchedulerOn is not
    // read here.
    return e && e->SchedulerTimer().Enabled();
}

// The pointers are borrowed from the engine's event list, which keeps ownership: use them at once
// and do not store or delete them. The order is that of the list.
std::vector<TSchedule*> TPlayerWindowServices::Events() {
    std::vector<TSchedule*> out;
    if (TSchedulerEngine* e = Engine()) {
        out.reserve(e->EventList().size());
        for (const auto& ev : e->EventList())
            out.push_back(ev.get());
    }
    return out;
}

int TPlayerWindowServices::ScheduleListRow(int eventIndex) {
    TSchedulerEngine* e = Engine();
    return e ? e->FindScheduleListItem(eventIndex) : -1;
}

void TPlayerWindowServices::SetSchedulerOn(bool on) {
    TPlayerShell* shell = FForm.Shell();
    if (!shell) return;
    // The panel's on/off box: checked runs every event, unchecked none.
    shell->Scheduler().SetScheduleSwitch(on ? TScheduleSwitch::On : TScheduleSwitch::Off);
}

bool TPlayerWindowServices::RequestedSongReady(const QString& fileName) {
    return kx::RequestedSongReady(fileName);
}

bool TPlayerWindowServices::ManualScheduleMode() {
    TPlayerShell* shell = FForm.Shell();
    // Asks the scheduler interface directly, so the answer does not depend on Engine() finding an
    // engine.
    return shell && shell->Scheduler().ManualMode();
}

bool TPlayerWindowServices::ScheduleUsesDTMF() {
    TSchedulerEngine* e = Engine();
    return e && e->ScheduleUsesDTMF();
}

// ---------------------------------------------------------------- relay, DTMF checker, stream archive

QString TPlayerWindowServices::RelayStatus() {
    // A free function supplies the text, so the status is available without a shell, whereas
    // StopRelay needs the shell's audio.
    return GetRelayStatusText();
}

void TPlayerWindowServices::StopRelay() {
    if (TPlayerShell* shell = FForm.Shell()) shell->Audio().StopRelay(true);
}

bool TPlayerWindowServices::DTMFCheckerRunning() {
    return IsDTMFCheckerRunning();
}

QString TPlayerWindowServices::DTMFSourceStatus() {
    return GetDTMFSourceStatus();
}

bool TPlayerWindowServices::StreamArchiveActive() {
    return IsStreamArchiveActive();
}

int64_t TPlayerWindowServices::StreamArchiveStartTick() {
    return GetStreamArchiveStartTick();
}

// ---------------------------------------------------------------- overlay players (jingles)

bool TPlayerWindowServices::OverlayPlaying(const QString& fileName) {
    return kx::OverlayPlaying(fileName);
}

void TPlayerWindowServices::PlayJingleOverlay(const QString& fileName, int volume, int slideMs) {
    // The caller chooses file, volume and slide time; the label and the stream type are fixed, so
    // this path starts jingles only.
    CreateOverlayPlayer(fileName, QStringLiteral("Jingle"), volume, slideMs, TStreamType::stJingle, -1);
}

} // namespace kx
