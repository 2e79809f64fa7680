/*
 * Carries overlay requests from the scheduler to the overlay module, and answers what that module
 * asks about the player. Control runs both ways: the scheduler starts and stops overlays here, and
 * the overlays then call back for the playlist's level, its state, the row playing and the event
 * behind them. The callbacks test the shell and scheduler pointers on every call, so with either
 * unset a query gives false, -1, an empty string or null, and an action does nothing.
 */
#include "shell/ov_shelloverlays.h"

#include "foundation/ov_messages.h"
#include "scheduler/ov_scheduler.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellscheduler.h"
#include "toolkit/kx_listmodel.h"

namespace kx {

void TShellOverlays::CreateOverlayPlayer(const TOverlayRequest& request) {
    TOverlayEvent ev;
    ev.Id = request.EventId;
    ev.DtmfOut = request.DtmfOut;
    ev.WaitTimer = request.WaitTimer;
    ev.Expires = request.ExpiresTick;
    ev.ExpireAction = request.ExpireAction;
    ev.HideVolumeBar = request.HideVolumeBar;
    // The kx:: prefix is needed: inside this method the plain name would find the member itself,
    // not the free function.
    kx::CreateOverlayPlayer(request.Text, request.Caption, request.MuteLev, request.SlideMs,
                            TStreamType::stSchedule, request.EventIndex, &ev);
}

int TShellOverlays::StopOverlaysByDtmf(const QString& codes) {
    return StopOverlaysByDTMF(codes);
}

void TShellOverlays::PostOverlaysChanged() {
    if (FShell) FShell->PostMessage(WM_OVERLAY_FINISHED, 0, 0);
}

void TShellOverlays::SlidePlaylistVol(int toValue, int timeMs) {
    if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr) pl->SlideStreamVol(toValue, timeMs);
}

bool TShellOverlays::PlaylistPlaying() {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    return pl && pl->IsPlaylistPlaying();
}

bool TShellOverlays::PlaylistPaused() {
    TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr;
    return e && TPlayoutMainPlayer(*e).IsPaused();
}

void TShellOverlays::PauseAction() {
    if (FShell) FShell->aPause();
}

int64_t TShellOverlays::MarkedRow() {
    // The row playing now, told apart from a later song in the same row by
    // the stream bound to it.
    TKxListModel* lvm = FShell ? FShell->LVM() : nullptr;
    // The mark must be a valid row before Hilited() is read; no mark, or one past the end, gives
    // -1.
    if (!lvm || lvm->iMarked() < 0 || lvm->iMarked() >= lvm->Count()) return -1;
    // Stream in the upper 32 bits, row in the lower: stream 5 in row 3 gives 21474836483.
    return (int64_t(uint32_t(lvm->Hilited().StrmID)) << 32) | uint32_t(lvm->iMarked());
}

int TShellOverlays::CurrentCategory() {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    return pl ? pl->CurFileType() : -1;
}

QString TShellOverlays::RunGetFile(const QString& command) {
    return FShell ? FShell->ExecCmd(command, -1).StrRes : QString();
}

void TShellOverlays::MarkGetfileForDeletion(const QString& fileName) {
    if (FShell) FShell->MarkGetfileForDeletion(fileName);
}

const TSchedule* TShellOverlays::EventById(const QString& id) {
    TSchedulerEngine* e = FScheduler ? FScheduler->Engine() : nullptr;
    // An empty id finds nothing, even if the list holds events without an Id.
    if (!e || id.isEmpty()) return nullptr;
    // The first match wins. The list keeps ownership, so the pointer is good only while the event
    // stays in it.
    for (const auto& ev : e->EventList())
        if (ev->Id == id) return ev.get();
    return nullptr;
}

} // namespace kx
