#pragma once
// Measures a track before it is played: the silence at its start and end
// and the mix point (the last sound above a threshold before the end). The
// end and mix parts read backwards from the end in 256 KiB blocks and stop at
// the first block holding sound, so a long track is not decoded whole.

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <cstdint>

namespace kx {

struct TTrackScanData {
    double start_sec = 0;     // seconds to skip at the start
    double end_sec = 0;       // seconds to drop before the end
    int64_t start_bytes = 0;  // -1: the start was given by the caller
    int64_t end_bytes = 0;    // bytes of trailing silence; -1: end given
    int64_t length_bytes = 0; // decoded length (float samples)
    double length_sec = 0;
    int64_t PrescannedLength = -1; // bytes, when opened with a full pre-scan
    int64_t DetectedMixPoint = 0;  // ms before the end

    void SetEndSec(double v) {
        end_sec = v;
        end_bytes = -1;
    }
};

// Whether a detected mix point starts the next item within the track's
// ending: the mix time it gives (ms before the end of what plays) leaves the
// track at least the first half of what plays (playedMs). The scan walks back
// from the end while the sound stays under the threshold, so a track quieter
// than it everywhere, or after a short loud start, gets a point at or near
// its start; such a point is no mix point. A point of at most 60 s (the
// scan's window) always passes for a track that plays 2 minutes or more.
inline bool MixPointInEnding(double mixMs, double playedMs) {
    return mixMs <= playedMs / 2;
}

enum TTrackScanTypeBit : unsigned { stMix = 1, stSilence = 2 };
using TTrackScanType = unsigned;

class TTrackScanner {
public:
    static constexpr DWORD BlockBytes = 262144; // 65536 float samples

    TTrackScanner(double silenceThresholdStart, double silenceThresholdEnd, double replayGain,
                  double mixThreshold, bool prescan);
    ~TTrackScanner();
    TTrackScanner(const TTrackScanner&) = delete;
    TTrackScanner& operator=(const TTrackScanner&) = delete;

    // Scans the caller's decoding float channel instead of opening the file;
    // the channel is not freed.
    void SetChannel(DWORD chan);
    double StartSec = -1.0; // given start (s), -1 = scan
    double EndSec = -1.0;   // given end position (s), -1 = scan

    TTrackScanData Scan(const QString& fileName, TTrackScanType scanType);

private:
    bool Open();
    void ScanSilence();
    void ScanMix();
    void ConvertGivenEnd();
    int64_t FindLastSound(int64_t from, int64_t limit, double threshold, float* buf);
    DWORD ReadBlock(float* buf); // bytes read, 0 on error/end; applies FAmp

    DWORD FChan = 0;
    QString FFN;
    int64_t FLen = 0;
    TTrackScanData FScanData;
    double FMixThreshold, FSilenceThresholdStart, FSilenceThresholdEnd;
    double FAmp = 1.0;
    bool FSkipDeinit = false;
    bool FPrescan;
    bool FReadError = false;
};

} // namespace kx
