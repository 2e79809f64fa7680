#include "shell/ov_shellaudio.h"

#include "audio/AudioEngine.h"
#include "audio/KxInput.h"
#include "audio/audio_mic.h"
#include "audio/ov_dspmanager.h"
#include "audio/ov_dtmf.h"
#include "audio/ov_plugins.h"
#include "audio/streamarchive.h"
#include "audio/thrd_SilenceDet.h"
#include "audio/thrd_waveform.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "playout/ov_sweepers.h"
#include "playout/fr_overlay.h"
#include "playout/frm_prelisten.h"
#include "playout/ov_titles.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listmodel.h"

#include <algorithm>

namespace kx {

TShellAudioExtras::TShellAudioExtras() {
    SetRelayHost(this);
    // The stream archive hears when the microphone comes on and goes off
    // (its microphone split starts afresh).
    TMicrophone::MicHook() = StreamArchiveMicHook;
}

TShellAudioExtras::~TShellAudioExtras() {
    TMicrophone::MicHook() = nullptr;
    SetShell(nullptr);
    kx::StopRelay(false);
    SetRelayHost(nullptr);
    DonePluginModule();
}

void TShellAudioExtras::SetShell(TPlayerShell* shell) {
    FShell = shell;
    if (!shell) {
        SetRelayTitleCallback(nullptr);
        SetRelayEventCallback(nullptr);
        return;
    }
    // The relay's song titles and events reach the playlist controller,
    // which logs them, exports the title and sends the playlist's title
    // again when the relay ends.
    SetRelayTitleCallback([this](const QString& title) {
        if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr) RelayTitleHook(*pl, title);
    });
    SetRelayEventCallback([this](int event) {
        if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr) RelayEventHook(*pl, uint8_t(event));
    });
}

// ---------------------------------------------------------------- DSP chains

void TShellAudioExtras::InitPluginModule() {
    kx::InitPluginModule(SystemIni(), DataFolder(), ProgramFolder() + QStringLiteral("Plugins/"),
                         QStringLiteral("Are you sure?"));
}

void TShellAudioExtras::StartMainDSP() {
    // The main chain runs on the main mix's DSP stream, whose effects the
    // mix passes through.
    if (const HSTREAM chan = TAudioInit::DspStream()) StartDSPChain(*PlayerIni().DSPList, chan);
}

void TShellAudioExtras::StartMicDSP() {
    if (const HSTREAM chan = TAudioInit::MicMixer()) StartDSPChain(*PlayerIni().MicDSPList, chan);
}

void TShellAudioExtras::SaveAllVSTParams() {
    for (TDSPItemsC* chain : {&*PlayerIni().DSPList, &*PlayerIni().MicDSPList})
        for (TDSPItemC& item : *chain)
            SaveVSTParams(item);
}

void TShellAudioExtras::EqualizerChanged(int dspIndex) {
    TDSPItemsC& chain = *PlayerIni().DSPList;
    if (dspIndex < 0 || dspIndex >= chain.Count()) return;
    if (TIntegratedDSP* fx = IntDspOf(chain[dspIndex])) fx->UpdateDSP();
    DSPItemChanged(chain[dspIndex]);
}

// ---------------------------------------------------------------- microphone, relay, archive

void TShellAudioExtras::StopMicrophone() {
    TMicrophone::Stop();
}

void TShellAudioExtras::StartRelay(const QString& source) {
    kx::StartRelay(source);
}

void TShellAudioExtras::StopRelay(bool notify) {
    kx::StopRelay(notify);
}

void TShellAudioExtras::SetStreamArchiveState(bool on, bool resetFailures) {
    kx::SetStreamArchiveState(on, resetFailures);
}

void TShellAudioExtras::SetStreamArchiveFileName(const QString& fileName) {
    kx::SetStreamArchiveFileName(fileName);
}

bool TShellAudioExtras::IsStreamArchiveActive() const {
    return kx::IsStreamArchiveActive();
}

// ---------------------------------------------------------------- volume objects

int TShellAudioExtras::AddVolObj(int vol) {
    // The relay's object: "stopoverlays" makes the relay forget it.
    return kx::AddVolObj(vol, false, nullptr, [] { ForgetRelayVolObj(); });
}

void TShellAudioExtras::RemoveVolObj(int id) {
    kx::RemoveVolObj(id);
}

int TShellAudioExtras::GetMinOverlayVolume() {
    return kx::GetMinOverlayVolume();
}

void TShellAudioExtras::ClosePrelisten() {
    kx::ClosePrelisten();
}

void TShellAudioExtras::StopOverlayPlayers() {
    kx::StopOverlayPlayers();
}

void TShellAudioExtras::StopWaveformThread() {
    // The worker stops at its next block; it is awaited so that it does not
    // decode on while the sound layer is freed. A block takes well under a
    // second, the limit only guards the exit.
    EndWaveformThreads(10000);
}

void TShellAudioExtras::StopSilenceDetector() {
    kx::StopSilenceDetector();
}

void TShellAudioExtras::SlideStreamVol(int toValue, int timeMs) {
    if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr) pl->SlideStreamVol(toValue, timeMs);
}

int64_t TShellAudioExtras::MarkedRow() {
    // The row playing now, told apart from a later song in the same row by
    // the stream bound to it.
    TKxListModel* lvm = FShell ? FShell->LVM() : nullptr;
    if (!lvm || lvm->iMarked() < 0 || lvm->iMarked() >= lvm->Count()) return -1;
    return (int64_t(uint32_t(lvm->Hilited().StrmID)) << 32) | uint32_t(lvm->iMarked());
}

bool TShellAudioExtras::PlaylistPlaying() {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    return pl && pl->IsPlaylistPlaying();
}

TAudioEngine* TShellAudioExtras::CurrentEngine() {
    TStreamStack* stack = FShell ? FShell->MainStreamStack() : nullptr;
    return stack ? stack->A() : nullptr;
}

// ---------------------------------------------------------------- generator, fillers

void TShellAudioExtras::StartPlaylistGenerator(const QString& preset, const QStringList& arguments,
                                               int eventIndex) {
    const QString eventId = FShell ? FShell->Scheduler().EventId(eventIndex) : QString();
    if (!FGenerators)
        FGenerators =
            std::make_unique<TPlaylistGenerators>([this](const QString& id, const QString& playlist) {
                if (FShell) FShell->Scheduler().StartGeneratedPlaylist(id, playlist);
            });
    FGenerators->Start(preset, arguments, eventId);
}

void TShellAudioExtras::StopSweeperPreloads() {
    kx::StopSweeperPreloads();
}

// ---------------------------------------------------------------- DTMF checker

bool TShellAudioExtras::IsRunning() const {
    return IsDTMFCheckerRunning();
}

void TShellAudioExtras::Start(int source, const QString& url) {
    if (source == 1) {
        StartDTMFChecker(0, url);
        return;
    }
    const int input = source == 2 ? 2 : 1;
    TKxInput* in = TAudioInit::Input(input);
    const HSTREAM chan = in ? in->CreateChan(BASS_STREAM_DECODE) : 0;
    if (!chan) {
        ReportError(QStringLiteral("DTMF: line input %1 is not available; no DTMF tones are listened for.")
                        .arg(input));
        return;
    }
    StartDTMFChecker(chan, {});
}

void TShellAudioExtras::Stop(bool keepReference) {
    StopDTMFChecker(keepReference);
}

void TShellAudioExtras::StopDTMFChecker(bool keepReference) {
    kx::StopDTMFChecker(keepReference);
}

void TShellAudioExtras::ShutdownDTMFChecker() {
    kx::ShutdownDTMFChecker();
}

QString TShellAudioExtras::Digits(bool clear) {
    return GetDTMFDigits(clear);
}

} // namespace kx
