#pragma once
// TShellAudioExtras: the audio engine's extras as the player's shell and
// scheduler reach them: the microphone, the stream relay with the volume
// objects that hold the playlist down while it plays, the stream archive,
// and the DTMF checker that the scheduler starts on a line input or a
// stream.
//
// The volume objects are the overlay players' registry (fr_overlay's
// VolObjList), the one for everything that ducks the playlist: the playlist
// is held at the lowest registered level. The relay reaches the playlist and the
// stream stack through the shell once SetShell has bound it; its title and
// event callbacks go to the playlist controller's relay hooks.
//
// Main thread only.

#include "audio/ov_relay.h"
#include "scheduler/ov_schedulerhost.h"
#include "shell/ov_shellservices.h"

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
    void StopMicrophone() override;
    void StartRelay(const QString& source) override;
    void StopRelay(bool notify) override;
    void SetStreamArchiveState(bool on, bool resetFailures) override;
    void SetStreamArchiveFileName(const QString& fileName) override;
    bool IsStreamArchiveActive() const override;
    void StopDTMFChecker(bool keepReference) override;
    void ShutdownDTMFChecker() override;
    int GetMinOverlayVolume() override;
    void StopOverlayPlayers() override;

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
};

} // namespace kx
