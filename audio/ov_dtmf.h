#pragma once
// DTMF detection: scheduled events can wait for telephone key tones on a live
// input or an Internet stream. One detector at a time: a worker thread
// (TDTMFChecker, "DtmfCheckerThrd") feeds the source into a 16 kHz mono
// analysis mixer, takes a 512-point spectrum whenever enough audio has
// arrived and recognises keys by their row and column tones. Keys stay in
// the detection list for 1.5 s, where the scheduler reads them.
//
// The functions below are main thread only unless they say otherwise.

#include "audio/ov_relay.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace kx {

// One detection: the tick it was made at, the key, and where in the analysed
// audio its spectrum began (ms since the checker started).
struct TDet {
    int64_t TS = 0;
    char c = 0;
    int64_t Pos = 0;
};

// The key table "147*2580369#ABCD" at column × 4 + row.
char DtmfKeyOf(int col, int row);

// The analysis of one spectrum (256 magnitudes of 31.25 Hz at 16 kHz). Any
// thread; one object per stream of spectra.
class TDtmfAnalyzer {
public:
    explicit TDtmfAnalyzer(double threshold) : FThreshold(threshold) {}
    // The key of a new press, or 0 (nothing, or the same key still held).
    char Analyse(const float* spectrum);
    void Reset() { FRow = FCol = -1; }

private:
    double FThreshold;
    int FRow = -1, FCol = -1;
};

// The analysis spectrum of 512 samples of the 16 kHz mono analysis mixer:
// Hann window, FFT, 256 magnitudes scaled by 2/512 (what the sound layer's
// BASS_DATA_FFT512 gives for the same block). The window, the twiddles and
// the bit reversal are worked out once, not on every block, and nothing is
// allocated per block. Any thread; one object per thread.
class TDtmfSpectrum {
public:
    static constexpr int N = 512;
    TDtmfSpectrum();
    // samples: N of them; out: N / 2 magnitudes.
    void Run(const float* samples, float* out);

private:
    float FWindow[N], FCos[N / 2], FSin[N / 2], FRe[N], FIm[N];
    int FRev[N];
};

// The checker's settings (from the player settings unless set here; a test
// sets them). Channel modes: 0 left, 1 right, 2 both mixed, 3 difference.
struct TDtmfSettings {
    int ChannelMode = 0;
    double Threshold = 0.05;
    double DelaySec = 0;
};
void SetDtmfSettingsOverride(const TDtmfSettings* settings);

// Starts a checker on a source channel (a decoding push channel, as live
// inputs give) or, with an address, on that Internet stream; stops a running
// one and frees the source channel of the previous start.
void StartDTMFChecker(HSTREAM srcChan, const QString& url);
// Asks the checker to end; unless keep, forgets it at once.
void StopDTMFChecker(bool keep);
bool IsDTMFCheckerRunning();
// At the end of the program (and of a test): stops the checker and waits
// (serving the main thread) until it has gone.
void ShutdownDTMFChecker();
// Rebuilds the delay line for the analysis (ms of delay); lock-free towards
// the analysis.
void SetDTMFDelay(int ms);
// The keys detected in the last 1.5 s, in order; clear empties the list.
QString GetDTMFDigits(bool clear);
// "undefined", or "[OK]" (while the stream plays) and the source window's caption.
QString GetDTMFSourceStatus();
// Every detection since the checker started, with its stream position (tests
// and diagnostics); any thread.
std::vector<TDet> GetDTMFDetections();
// Milliseconds of audio the running checker has analysed; -1 without one.
// Any thread.
int64_t GetDTMFAnalysedMs();

// The Internet source's window: as the relay's, with its own captions.
class TDtmfWnd : public TRelayWnd {
public:
    TDtmfWnd() : TRelayWnd(QStringLiteral("DTMF")) {}

    // The connected stream's own channel, taken out of the engine's mixer so
    // that the checker reads it.
    DWORD Channel() const override;

protected:
    QString TitleCaption(const TNetworkStream& ns) const override;
    QString ErrorCaption(int code) const override;
};

} // namespace kx
