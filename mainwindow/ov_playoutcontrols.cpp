/*
 * Decides when playout needs help and acts through ports, so it touches no device or window
 * itself. The silence detector's Tick keeps the start of the current silence between calls and
 * hands over to RunAction once it has lasted long enough. The device checker's Tick restarts a
 * stalled output and returns the delay until its next check. MicButtonClick and MicGateChanged
 * share the music dip: with side-chain on, the gate lowers the music instead of the button.
 */
#include "mainwindow/ov_playoutcontrols.h"

#include <cmath>

namespace kx {

// ---------------------------------------------------------------- silence detector

double TSilenceDetectorLogic::dB(double ref, double v) {
    // The floor keeps log10 away from 0. The default threshold 0.000316 is about -70 dB, so a peak
    // of 10 (-70.3) is below it and 11 (-69.5) is not.
    return v <= 0 ? -101.0 : 20.0 * std::log10(v / ref);
}

void TSilenceDetectorLogic::Tick(const TSilenceSettings& s, int64_t now) {
    if (!s.On) {
        FSilenceStart = 0;
        FPort.StopDetector();
        return;
    }
    if (!FPort.DetectorRunning()) FPort.StartDetector();
    if (!FPort.PlaylistPlaying() || FPort.BreakDown() || FPort.PlayingPauseItem()) return;
    // A detector that did not start reads as full level on both channels, so it cannot trigger an
    // action.
    const uint32_t w = FPort.DetectorRunning() ? FPort.DetectorLevel() : 0xFFFFFFFFu;
    double L = dB(32768, double(w & 0xFFFF));
    double R = dB(32768, double(w >> 16));
    double T = dB(1, s.Threshold);
    if (T == -101.0) T = -100.0; // digital silence still counts as silent
    // Values that cannot be compared are replaced by ones that count as sound.
    if (!std::isfinite(L) || !std::isfinite(R) || !std::isfinite(T)) {
        L = 1;
        R = 1;
        T = 0;
    }
    // Sound on one channel is enough; silence needs both below the threshold.
    if (L >= T || R >= T)
        FSilenceStart = 0;
    else if (FSilenceStart == 0)
        FSilenceStart = now;
    if (FSilenceStart != 0 && now - FSilenceStart >= int64_t(s.IntervalSec) * 1000) {
        const QString line = QStringLiteral("[silence detector]: action %1").arg(s.Action);
        FPort.Log(line);
        FPort.NotifySilence(line);
        // Cleared before the action, so another one needs a full new interval of silence.
        FSilenceStart = 0;
        int action = s.Action;
        if (s.LoadAuxWhenEmpty && FPort.PlayingRowCount() == 0) action = 3;
        RunAction(action, s.ShuffleAux);
    }
}

void TSilenceDetectorLogic::RunAction(int action, bool shuffleAux) {
    switch (action) {
    case 1: {
        int last = FPort.LastPlayedTrackIdx();
        const int count = FPort.PlayingRowCount();
        // An index the list no longer has becomes -1, which leads to a start from the top.
        if (last < 0 || last >= count) last = -1;
        FPort.SetLastPlayedTrackIdx(last);
        FPort.MarkRow(last);
        if (count > 0) {
            if (last != -1 && last != count - 1) {
                FPort.NextTrack();
            } else {
                FPort.SetLastPlayedTrackIdx(last + 1);
                FPort.RestartFromTop();
            }
        }
        break;
    }
    case 2:
        FPort.RestartFromTop();
        break;
    case 3: {
        const int added = FPort.LoadAuxPlaylist(shuffleAux);
        FPort.Log(QStringLiteral("[silence detector]: loaded %1 tracks").arg(added));
        FPort.RestartFromTop();
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- device checker

int64_t TDeviceCheckerLogic::Tick(int64_t now, int64_t interval) {
    if (!FPort.Playing()) return interval;
    // Returning the interval unchanged keeps the 30000 ms set by a failed restart until a restart
    // succeeds.
    if (now - FPort.LastMixerPass() <= kStallMs) return interval;
    FPort.ReportError(QStringLiteral("Main device appears to be stalled. Reinitializing."));
    const int error = FPort.ReinitMainOutput();
    if (error != 0) {
        FPort.ReportError(QStringLiteral("Unable to reinit main device, error %1").arg(error));
        return 30000;
    }
    FPort.Log(QStringLiteral("Main device started successfully."));
    FPort.ReapplyVolume();
    return 5000;
}

// ---------------------------------------------------------------- microphone

bool MicButtonClick(IMicPort& port, const TMicButtonSettings& s, bool wantOn, int volumePosition) {
    // The archive is switched before the microphone; a failed start takes it back below.
    if (port.StreamArchiveMicOnly()) port.SetStreamArchive(wantOn);
    const bool started = port.SetMicrophone(wantOn);
    const bool on = wantOn && started;
    if (wantOn && !on && port.StreamArchiveMicOnly()) port.SetStreamArchive(false);
    // A failed start without side-chain leaves the dip alone.
    if (on && !s.Sidechain)
        port.SlideMusicDip(s.MusicVol, s.MusicFadeOut);
    else if (!wantOn || s.Sidechain)
        port.SlideMusicDip(0, s.MusicFade);
    // Integer division: position 999 gives 100, 500 gives 50. A failed start also sets this
    // volume, not 0.
    if (s.MuteMonitorWhenOn) port.SetMonitorVolume(on ? 0 : (volumePosition + 1) / 10);
    return on;
}

void MicGateChanged(IMicPort& port, const TMicButtonSettings& s, bool opened, bool buttonDown) {
    if (!buttonDown) return;
    if (opened)
        port.SlideMusicDip(s.MusicVol, s.MusicFadeOut);
    else
        port.SlideMusicDip(0, s.MusicFade);
}

} // namespace kx
