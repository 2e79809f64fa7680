#pragma once
// Handlers of the main window that act on playout, without a display: the
// silence detector's one-second check and its actions, the watch over a
// stalled main output, and the microphone button.
// Main thread only.

#include <QtCore/QString>

#include <cstdint>

namespace kx {

// ---------------------------------------------------------------- silence detector

class ISilencePort {
public:
    virtual ~ISilencePort() = default;
    // The level detector of the main mix.
    virtual bool DetectorRunning() = 0;
    virtual void StartDetector() = 0;
    virtual void StopDetector() = 0;
    // The last peak word: left in the low 16 bits, right in the high 16 bits.
    virtual uint32_t DetectorLevel() = 0;
    // Whether playout is on, Break is down, a pause item plays.
    virtual bool PlaylistPlaying() = 0;
    virtual bool BreakDown() = 0;
    virtual bool PlayingPauseItem() = 0;
    virtual void Log(const QString& text) = 0; // kind 1
    // The staff's silence notification of an action taken.
    virtual void NotifySilence(const QString& text) = 0;
    // The actions.
    virtual int PlayingRowCount() = 0;
    virtual int LastPlayedTrackIdx() = 0;
    virtual void SetLastPlayedTrackIdx(int idx) = 0;
    virtual void MarkRow(int idx) = 0;
    virtual void NextTrack() = 0;
    virtual void RestartFromTop() = 0; // row 0 selected and marked, then Play
    // Action 3: the playing list refilled from the auxiliary playlist, in
    // random order when shuffle is set; returns the rows added.
    virtual int LoadAuxPlaylist(bool shuffle) = 0;
};

struct TSilenceSettings {
    bool On = false;              // QOn
    double Threshold = 0.000316;  // QThreshold, linear
    int IntervalSec = 120;        // QInterval
    int Action = 1;               // QAction
    bool LoadAuxWhenEmpty = true; // QLoadAuxWhenEmpty
    bool ShuffleAux = false;      // QShuffleAux
};

class TSilenceDetectorLogic {
public:
    explicit TSilenceDetectorLogic(ISilencePort& port) : FPort(port) {}
    // One tick of TmrSilenceDet; now is the clock's tick.
    void Tick(const TSilenceSettings& s, int64_t now);
    int64_t SilenceStart() const { return FSilenceStart; }
    // Sound was heard by other means (a stream's news): the silence counts anew.
    void Restart() { FSilenceStart = 0; }
    // dB(ref, v) of the detector: -101 for v <= 0.
    static double dB(double ref, double v);
    // What the detector does after the silence: 1 next track, 2 the list
    // from the top, 3 the auxiliary playlist (shuffled when shuffleAux).
    void RunAction(int action, bool shuffleAux);

private:
    ISilencePort& FPort;
    int64_t FSilenceStart = 0;
};

// ---------------------------------------------------------------- device checker

class IDeviceCheckPort {
public:
    virtual ~IDeviceCheckPort() = default;
    virtual bool Playing() = 0;          // controller playing and newest source plays
    virtual int64_t LastMixerPass() = 0; // tick of the main mixer's last pass
    virtual int ReinitMainOutput() = 0;  // 0 success, else the error code
    virtual void ReportError(const QString& text) = 0;
    virtual void Log(const QString& text) = 0; // kind 0
    virtual void ReapplyVolume() = 0;
};

class TDeviceCheckerLogic {
public:
    explicit TDeviceCheckerLogic(IDeviceCheckPort& port) : FPort(port) {}
    // One tick; returns the timer's next interval (5000 or 30000 ms).
    int64_t Tick(int64_t now, int64_t interval);
    static constexpr int64_t kStallMs = 10000;

private:
    IDeviceCheckPort& FPort;
};

// ---------------------------------------------------------------- microphone

class IMicPort {
public:
    virtual ~IMicPort() = default;
    virtual bool StreamArchiveMicOnly() { return false; } // on and recording with the mic only
    virtual void SetStreamArchive(bool on) { (void)on; }
    // Starts (true) or stops the microphone input (created when missing);
    // returns whether a start succeeded.
    virtual bool SetMicrophone(bool on) = 0;
    // The music's microphone dip slides from its value to a level (dB).
    virtual void SlideMusicDip(int toDb, int timeMs) = 0;
    virtual void SetMonitorVolume(int volume) = 0;
};

// (Not TMicSettings: that is the microphone's own, in audio/audio_mic.h.)
struct TMicButtonSettings {
    bool Sidechain = false;         // MicSidechain
    int MusicVol = -15;             // MicMusicVol, dB
    int MusicFade = 1000;           // MicMusicFade, ms (back to 0)
    int MusicFadeOut = 1000;        // MicMusicFadeOut, ms (down to MusicVol)
    bool MuteMonitorWhenOn = false; // MuteMonitorWhenMicOn
};

// MicBtnClick: wantOn is the state the button asks for. Returns the state
// the buttons show: a microphone that fails to start leaves them off.
bool MicButtonClick(IMicPort& port, const TMicButtonSettings& s, bool wantOn, int volumePosition);

// The side-chain's word ($80D7): the voice came (opened) or went. Only
// while the button is down: the music dips to MusicVol over MusicFadeOut
// when the voice comes and comes back to 0 over MusicFade when it goes.
void MicGateChanged(IMicPort& port, const TMicButtonSettings& s, bool opened, bool buttonDown);

} // namespace kx
