/*
 * Reduces rendered audio to two lists while it plays: silent gaps and the stretches in which one
 * tone dominated. Feed mixes each frame to mono and puts it both into a 10 ms level block and into
 * a ring of the last kFft samples. Every kProbeMs of audio it calls Probe, which finds the
 * strongest frequency in the ring and has FIdentity turn it into an id. Times are counted in
 * frames fed, not read from a clock.
 */
#include "tests/soak/soak_listener.h"

#include <algorithm>
#include <cmath>

namespace kx::soak {

namespace {

// In-place radix-2 transform; the length must be a power of two, as kFft is.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Puts the input into bit-reversed order, as the passes below expect. With 8 values, index 1
    // (001) swaps with 4 (100); i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * M_PI / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

} // namespace

TListener::TListener(std::function<int(double)> identity)
    : FIdentity(std::move(identity)), FRing(kFft, 0.0f), FWindow(kFft), FBuf(kFft) {
    for (int i = 0; i < kFft; ++i) FWindow[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / (kFft - 1)));
}

// The first call fixes the rate for good; later values are ignored, so the rate must not change
// between calls.
void TListener::Feed(const float* samples, int frames, int chans, int rate) {
    if (FRate == 0) {
        FRate = rate;
        FNextProbe = int64_t(rate) * kProbeMs / 1000;
    }
    // 10 ms of frames, 480 at 48 kHz.
    const int block = FRate / 100;
    for (int f = 0; f < frames; ++f) {
        const float* s = samples + size_t(f) * size_t(chans);
        float mono = 0;
        for (int c = 0; c < chans; ++c) mono += s[c];
        mono /= float(chans);
        FRing[FRingPos] = mono;
        FRingPos = (FRingPos + 1) % FRing.size();
        FBlockSum += double(mono) * mono;
        ++FFrames;
        if (++FBlockFill == block) {
            const bool silent = std::sqrt(FBlockSum / block) < kSilence;
            // A gap opens at the first silent block and closes at the first loud one: silent from
            // block 100, loud at 130, it starts at 1000 ms and lasts 300 ms. From 20 blocks on it
            // is listed; shorter ones count only towards FLongest.
            if (silent && FSilentFrom < 0) FSilentFrom = FBlocks;
            if (!silent && FSilentFrom >= 0) {
                const TGap g{FSilentFrom * 10, (FBlocks - FSilentFrom) * 10};
                if (g.LengthMs > FLongest.LengthMs) FLongest = g;
                if (FBlocks - FSilentFrom >= 20) FGaps.push_back(g);
                FSilentFrom = -1;
            }
            ++FBlocks;
            FBlockFill = 0;
            FBlockSum = 0;
        }
        // Equality is enough because FFrames grows by one per pass.
        if (FFrames == FNextProbe) {
            Probe();
            FNextProbe += int64_t(FRate) * kProbeMs / 1000;
        }
    }
}

void TListener::Probe() {
    // FRingPos is the next slot to write, hence the oldest sample, so the window runs in time
    // order.
    for (int i = 0; i < kFft; ++i)
        FBuf[size_t(i)] = double(FRing[(FRingPos + size_t(i)) % FRing.size()] * FWindow[size_t(i)]);
    Fft(FBuf);
    // Bins for 150 Hz to 12 kHz: 25 to 2048 at 48 kHz. The upper limit also keeps best + 1 inside
    // the buffer.
    const int lo = 150 * kFft / FRate, hi = std::min(kFft / 2 - 2, 12000 * kFft / FRate);
    int best = -1;
    double bestMag = 0;
    for (int k = lo; k <= hi; ++k) {
        const double m = std::norm(FBuf[size_t(k)]);
        if (m > bestMag) {
            bestMag = m;
            best = k;
        }
    }
    int id = -1;
    // amplitude of a Hann-windowed sine: |X| = A * N / 4
    if (best > 0 && std::sqrt(bestMag) * 4 / kFft > kSilence) {
        const double a = std::sqrt(std::norm(FBuf[size_t(best - 1)])), b = std::sqrt(bestMag),
                     c = std::sqrt(std::norm(FBuf[size_t(best + 1)]));
        // A parabola through the peak and its neighbours places the tone between bins: magnitudes
        // 0.5, 1 and 0.7 give +0.125. Bins are 5.9 Hz apart at 48 kHz, too coarse alone for ids 15
        // Hz apart.
        const double den = a - 2 * b + c;
        const double delta = den != 0 ? 0.5 * (a - c) / den : 0;
        id = FIdentity((best + delta) * FRate / kFft);
    }
    const int64_t now = AudioMs();
    // Silence and unknown tones form stretches too, with id -1. A stretch met by a single probe
    // has equal start and end.
    if (FHeard.empty() || FHeard.back().Id != id)
        FHeard.push_back({id, now, now});
    else
        FHeard.back().EndMs = now;
}

// Finished gaps under 200 ms are not in FGaps, so a smaller minMs adds nothing but the gap still
// running.
std::vector<TGap> TListener::Gaps(int64_t minMs) const {
    std::vector<TGap> out;
    for (const TGap& g : FGaps)
        if (g.LengthMs >= minMs) out.push_back(g);
    if (FSilentFrom >= 0 && (FBlocks - FSilentFrom) * 10 >= minMs)
        out.push_back({FSilentFrom * 10, (FBlocks - FSilentFrom) * 10});
    return out;
}

TGap TListener::LongestGap() const {
    TGap best = FLongest;
    // FLongest knows finished gaps only; Gaps(0) brings in the one still open.
    for (const TGap& g : Gaps(0))
        if (g.LengthMs > best.LengthMs) best = g;
    return best;
}

} // namespace kx::soak
