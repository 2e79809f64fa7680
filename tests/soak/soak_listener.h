#pragma once
// Listens to what the no-sound device plays, as it is rendered: the silent
// stretches (10 ms blocks below -50 dBFS) and, twice a second, the identity
// tone that dominates. Keeps no audio, so a day on air costs no memory.
// The pump's thread (the main thread under the harness).

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace kx::soak {

struct TGap {
    int64_t StartMs = 0; // audio time since the listener began
    int64_t LengthMs = 0;
};

// A stretch of audio where one identity dominated.
struct THeard {
    int Id = -1;
    int64_t StartMs = 0, EndMs = 0;
};

class TListener {
public:
    static constexpr float kSilence = 0.00316f; // -50 dBFS
    static constexpr int kFft = 8192;
    static constexpr int64_t kProbeMs = 500;

    // Identity of a tone frequency, -1 none.
    explicit TListener(std::function<int(double hz)> identity);
    void Feed(const float* samples, int frames, int chans, int rate);

    int64_t AudioMs() const { return FFrames * 1000 / (FRate ? FRate : 48000); }
    // Silent stretches of at least minMs, in order (the one running now too).
    std::vector<TGap> Gaps(int64_t minMs) const;
    TGap LongestGap() const;
    // Heard identities, one stretch per change.
    const std::vector<THeard>& Heard() const { return FHeard; }

private:
    void Probe();
    std::function<int(double)> FIdentity;
    int FRate = 0;
    int64_t FFrames = 0;
    // silence, in 10 ms blocks
    int FBlockFill = 0;
    double FBlockSum = 0;
    int64_t FBlocks = 0, FSilentFrom = -1;
    std::vector<TGap> FGaps; // of 200 ms and more
    TGap FLongest;           // of any length
    // identity probe
    std::vector<float> FRing;
    size_t FRingPos = 0;
    int64_t FNextProbe = 0;
    std::vector<float> FWindow;
    std::vector<std::complex<double>> FBuf;
    std::vector<THeard> FHeard;
};

} // namespace kx::soak
