#pragma once
// TShellAudioExtras: the audio engine's extras as the player's shell and
// scheduler reach them: the microphone, the stream relay with the volume
// objects that hold the playlist down while it plays, the stream archive,
// the DTMF checker that the scheduler starts on a line input or a stream,
// and the DSP chains (the plug-in module, the main chain's items, the
// equaliser the "eqpreset" command changes).
//
// The volume objects are the overlay players' registry (fr_overlay's
// VolObjList), the one for everything that ducks the playlist: the playlist
// is held at the lowest registered level. The relay reaches the playlist and the
// stream stack through the shell once SetShell has bound it; its title and
// event callbacks go to the playlist controller's relay hooks.
//
// Main thread only.

#include "audio/ov_relay.h"
#include "playout/thrd_createplaylist.h"
#include "scheduler/ov_schedulerhost.h"
#include "shell/ov_shellservices.h"

#include <memory>

namespace kx {

class TPlayerShell;

class TShellAudioExtras final : public IShellAudioExtras, public IRelayHost, public IDtmfChecker {
public:
    TShellAudioExtras();
    ~TShellAudioExtras() override;
    TShellAudioExtras(const TShellAudioExtras&) = delete;
    TShellAudioExtras& operator=(const TShellAudioExtras&) = delete;

    // The shell whose playlist and stream stack the relay works on (null:
    // none; the relay's hooks are then withdrawn).
    void SetShell(TPlayerShell* shell);

    // ---- IShellAudioExtras
    // The plug-in module with the program folder's "Plugins/".
    void InitPluginModule() override;
    // The psActive items of the main chain, started on the main mix, and
    // those of the microphone chain on the microphone mixer.
    void StartMainDSP() override;
    void StartMicDSP() override;
    void SaveAllVSTParams() override;
    // UpdateDSP of the running built-in effect of main-chain item dspIndex;
    // an open window that shows the item shows its new values.
    void EqualizerChanged(int dspIndex) override;
    void StopMicrophone() override;
    void StartRelay(const QString& source) override;
    void StopRelay(bool notify) override;
    void SetStreamArchiveState(bool on, bool resetFailures) override;
    void SetStreamArchiveFileName(const QString& fileName) override;
    bool IsStreamArchiveActive() const override;
    void StopDTMFChecker(bool keepReference) override;
    void ShutdownDTMFChecker() override;
    int GetMinOverlayVolume() override;
    // The generator run keeps the Id of the event at eventIndex and hands
    // its playlist to the scheduler by that Id.
    void StartPlaylistGenerator(const QString& preset, const QStringList& arguments, int eventIndex) override;
    void StopSweeperPreloads() override;
    // Listeners' song requests (ov_shellsongrequests.cpp).
    QString PopSongRequest(int64_t ageMs) override;
    // The waveform thread is ended and awaited (a block at most).
    void StopWaveformThread() override;
    void StopOverlayPlayers() override;
    // The pre-listen window, when open.
    void ClosePrelisten() override;
    void StopSilenceDetector() override;

    // ---- IRelayHost (and the registry the overlay players share)
    int AddVolObj(int vol) override;
    void RemoveVolObj(int id) override;
    void SlideStreamVol(int toValue, int timeMs) override;
    int64_t MarkedRow() override;
    bool PlaylistPlaying() override;
    TAudioEngine* CurrentEngine() override;

    // ---- IDtmfChecker (the scheduler's)
    bool IsRunning() const override;
    // source 0 and 2: a decoding channel of line input 1 or 2; 1: the
    // stream address. A line input that is not set up is reported and
    // starts nothing.
    void Start(int source, const QString& url) override;
    void Stop(bool keepReference) override;
    QString Digits(bool clear) override;

private:
    TPlayerShell* FShell = nullptr;
    std::unique_ptr<TPlaylistGenerators> FGenerators;
};

} // namespace kx
