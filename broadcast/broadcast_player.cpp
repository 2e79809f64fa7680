/*
 * Connects the player's shell to the broadcasting functions of namespace kx, in both directions.
 * Shell calls are forwarded to those functions, and the first call that needs the module sets it
 * up through EnsureInitialized. In return the module calls this object as its host, to refresh the
 * status display, arm the cast-title timer or start playback. A connection result is posted to the
 * shell as WM_ENCODER_CONNECT and enters the module through EncoderConnect. The statistics and
 * remote control objects are created on first use.
 */
#include "broadcast/broadcast_player.h"

#include "broadcast/broadcast_source.h"
#include "broadcast/broadcast_stats.h"
#include "broadcast/frm_stats.h"
#include "broadcast/ov_export.h"
#include "broadcast/ov_notify.h"
#include "broadcast/thrd_download.h"
#include "foundation/ov_hostsettings.h"
#include "toolkit/kx_threads.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "shell/ov_playershell.h"

namespace kx {

// The remote control goes first, so that no request comes in while the rest is taken down. The
// module is finalized last, which does nothing if the shell has already done it.
TPlayerBroadcast::~TPlayerBroadcast() {
    FRemoteControl.reset();
    kx::StopStatsReader();
    // The global pointer is cleared before the object is freed, and only if it still points to
    // this one.
    if (FStats && dm_stats() == FStats.get()) SetDmStats(nullptr);
    FStats.reset();
    FinalizeBroadcasting();
}

// Start, source and switch calls come through here, so they work in whatever order start-up makes
// them.
void TPlayerBroadcast::EnsureInitialized() {
    if (FInitialized) return;
    FInitialized = true;
    kx::InitBroadcasting(
        PlayerIni(), [](const QString& text) { ReportError(text); }, ProgramFolder(), MicLocalMuteEnabled,
        DataFolder());
    SetBroadcastHost(this);
    InstallNotificationHooks();
    // The connection threads' result reaches the main window as its message.
    SetEncoderConnectPoster([this](int outIdx, int result) {
        // Runs on a connection thread, so it only posts; output 2 failing arrives as (2, 1).
        if (FShell) FShell->PostMessage(WM_ENCODER_CONNECT, outIdx, result);
    });
}

// Without kx:: the member would find its own name first and call itself without end.
void TPlayerBroadcast::StartDownload(const QString& command) { kx::StartDownload(command); }

void TPlayerBroadcast::InitBroadcasting() {
    EnsureInitialized();
}

void TPlayerBroadcast::FinalizeBroadcasting() {
    if (!FInitialized) return;
    // Clearing the flag makes a second call harmless and lets a later start set the module up
    // again.
    FInitialized = false;
    kx::FinalizeBroadcasting();
}

void TPlayerBroadcast::ApplyProxySettings() {
    // The Internet-stream proxy; empty: none. The casting library has no
    // proxy of its own, so BroadcastProxy is kept but not applied.
    const QByteArray proxy = QString(SystemIni().InetStreamProxy()).trimmed().toUtf8();
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, proxy.isEmpty() ? nullptr : proxy.constData());
}

void TPlayerBroadcast::SetBroadcastSource() {
    EnsureInitialized();
    kx::SetBroadcastSource();
}

void TPlayerBroadcast::StartEncoder(int index) {
    EnsureInitialized();
    kx::StartEncoder(index);
}

void TPlayerBroadcast::StopEncoder(int index) {
    if (FInitialized) kx::StopEncoder(index);
}

bool TPlayerBroadcast::EncoderRunning(int index) const {
    return FInitialized && kx::EncoderRunning(index);
}

void TPlayerBroadcast::ReattachEncoderSource(int index) {
    if (FInitialized) kx::ReattachEncoderSource(index);
}

void TPlayerBroadcast::RemoveBroadcastFeed() {
    kx::RemoveBroadcastFeed();
}

void TPlayerBroadcast::StopReconnectTimer(int key) {
    if (FInitialized) kx::StopReconnectTimer(key);
}

void TPlayerBroadcast::SetBroadcastEnabled(bool on) {
    EnsureInitialized();
    kx::SetBroadcastEnabled(on);
}

void TPlayerBroadcast::EncoderConnect(int outIdx, int result) {
    // A result still queued when the module was finalized is dropped here.
    if (FInitialized) HandleEncoderConnect(outIdx, result);
}

void TPlayerBroadcast::StartStatsReader() {
    kx::StartStatsReader(PlayerIni());
}

void TPlayerBroadcast::StopStatsReader() {
    kx::StopStatsReader();
}

void TPlayerBroadcast::StartStatsCollection() {
    if (!FStats) {
        FStats = std::make_unique<Tdm_stats>(PlayerIni(), [] { return DataFolder(); });
        SetDmStats(FStats.get());
    }
    FStats->Start();
}

void TPlayerBroadcast::StopStatsCollection() {
    // The object is kept, so StatsData stays valid and the next start reuses it.
    if (FStats) FStats->Stop();
}

int TPlayerBroadcast::TotalListeners() const {
    return GetTotalListeners();
}

int TPlayerBroadcast::PeakListeners() const {
    return GetPeakListeners();
}

void TPlayerBroadcast::ShowBroadcastStats() {
    kx::ShowBroadcastStats(FShell ? dynamic_cast<QWidget*>(&FShell->Window()) : nullptr);
}

void TPlayerBroadcast::EncoderConnectArrived(int, int) {
    if (FShell) FShell->Window().UpdateStatusDisplay();
}

void TPlayerBroadcast::EnableCastTitleTimer() {
    // A newly connected server gets the last title again a few seconds on.
    if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr)
        pl->CastTitleUpdateTimer().SetEnabled(true);
}

void TPlayerBroadcast::StartPlaybackOnConnect() {
    if (FShell) FShell->StartPlaybackOnConnect();
}

TPlayerBroadcastParts MakePlayerBroadcast() {
    TPlayerBroadcastParts s;
    auto service = std::make_unique<TPlayerBroadcast>();
    // The raw pointer is taken before the move, which leaves the object where it is; SetShell may
    // be called only while the service lives.
    s.SetShell = [p = service.get()](TPlayerShell* shell) { p->SetShell(shell); };
    s.Service = std::move(service);
    return s;
}

void TPlayerBroadcast::EnableRemoteControl(bool on) {
    if (!on) {
        if (FRemoteControl) FRemoteControl->StopRemoteServer();
        return;
    }
    if (!FRemoteControl) FRemoteControl = std::make_unique<TRemoteControl>(FRemote, DataFolder());
    // Port and password are read afresh on each enabling, so calling this again applies changed
    // settings.
    FRemoteControl->StartRemoteServer(uint16_t(PlayerIni().RemotePort()), PlayerIni().RemotePassword());
}

} // namespace kx
