#pragma once
// TShellOverlays: the overlay players as the player's scheduler reaches them
// (IOverlayPlayers) and the main window and playout as the overlays reach
// them (IOverlayHost): the overlay tab strip of the window, the main
// playlist's level, the pause action, the command interpreter's "getfile"
// and the scheduler's events by id. Main thread only.

#include "playout/fr_overlay.h"
#include "scheduler/ov_schedulerhost.h"

namespace kx {

class TPlayerShell;
class TShellScheduler;

class TShellOverlays final : public IOverlayPlayers, public IOverlayHost {
public:
    // The shell it works on (null: none) and the window's strip (null: the
    // frames are on no page).
    void SetShell(TPlayerShell* shell) { FShell = shell; }
    void SetStrip(IOverlayStrip* strip) { FStrip = strip; }
    void SetScheduler(TShellScheduler* scheduler) { FScheduler = scheduler; }

    // ---- IOverlayPlayers
    void CreateOverlayPlayer(const TOverlayRequest& request) override;
    int StopOverlaysByDtmf(const QString& codes) override;

    // ---- IOverlayHost
    IOverlayStrip* OverlayStrip() override { return FStrip; }
    void PostOverlaysChanged() override;
    void SlidePlaylistVol(int toValue, int timeMs) override;
    bool PlaylistPlaying() override;
    bool PlaylistPaused() override;
    void PauseAction() override;
    int64_t MarkedRow() override;
    int CurrentCategory() override;
    QString RunGetFile(const QString& command) override;
    void MarkGetfileForDeletion(const QString& fileName) override;
    const TSchedule* EventById(const QString& id) override;

private:
    TPlayerShell* FShell = nullptr;
    IOverlayStrip* FStrip = nullptr;
    TShellScheduler* FScheduler = nullptr;
};

} // namespace kx
