#pragma once
// Broadcasting as the player's shell reaches it: TPlayerBroadcast serves the
// shell's IShellBroadcast with the stream outputs of this folder (start and
// stop, reconnects, the feed from the broadcast source, titles) and answers
// broadcasting's questions to the main window (IBroadcastHost) through the
// shell: the connection message goes through the shell's message queue
// (WM_ENCODER_CONNECT), a connection enables the playlist's cast-title
// timer and may start playback.
//
// Main thread only.

#include "broadcast/broadcast_main.h"
#include "broadcast/fr_stats.h"
#include "broadcast/ov_remote_player.h"
#include "broadcast/ov_stats.h"
#include "shell/ov_playerprogram.h"
#include "shell/ov_shellservices.h"

namespace kx {

class TPlayerShell;

class TPlayerBroadcast final : public IShellBroadcast, public IBroadcastHost {
public:
    TPlayerBroadcast() = default;
    ~TPlayerBroadcast() override;
    TPlayerBroadcast(const TPlayerBroadcast&) = delete;
    TPlayerBroadcast& operator=(const TPlayerBroadcast&) = delete;

    // The shell whose main window this is (null: none).
    void SetShell(TPlayerShell* shell) {
        if (!shell) FRemoteControl.reset(); // no request reaches a shell that has gone
        FShell = shell;
        FRemote.SetShell(shell);
    }

    // ---- IShellBroadcast
    void InitBroadcasting() override;
    void FinalizeBroadcasting() override;
    void ApplyProxySettings() override;
    void SetBroadcastSource() override;
    void StartEncoder(int index) override;
    void StopEncoder(int index) override;
    bool EncoderRunning(int index) const override;
    void ReattachEncoderSource(int index) override;
    void RemoveBroadcastFeed() override;
    void StopReconnectTimer(int key) override;
    void SetBroadcastEnabled(bool on) override;
    void EncoderConnect(int outIdx, int result) override;
    void StartStatsReader() override;
    void StopStatsReader() override;
    void StartStatsCollection() override;
    void StopStatsCollection() override;
    int TotalListeners() const override;
    int PeakListeners() const override;
    void ShowBroadcastStats() override;
    // A "download" command on a thread of its own.
    void StartDownload(const QString& command) override;
    // The remote control on RemotePort behind RemotePassword (on: start or
    // refresh, off: stop).
    void EnableRemoteControl(bool on) override;
    // The remote control (null before it was first enabled).
    TRemoteControl* RemoteControl() { return FRemoteControl.get(); }

    // The statistics database (null before the collection first started).
    Tdm_stats* StatsData() { return FStats.get(); }

    // ---- IBroadcastHost
    void EncoderConnectArrived(int outIdx, int result) override;
    void EnableCastTitleTimer() override;
    void StartPlaybackOnConnect() override;

private:
    // Prepares the module once (the broadcast source is chosen before the
    // window's start-up reaches InitBroadcasting and needs the settings).
    void EnsureInitialized();
    TPlayerShell* FShell = nullptr;
    bool FInitialized = false;
    std::unique_ptr<Tdm_stats> FStats;
    TPlayerRemote FRemote;
    std::unique_ptr<TRemoteControl> FRemoteControl;
    // STATS tabs hold the statistics frame while the player runs.
    TStatsTabRegistration FStatsTabs;
};

// The player's broadcasting for RunPlayer.
TPlayerBroadcastParts MakePlayerBroadcast();

} // namespace kx
