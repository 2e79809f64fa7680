#pragma once
// A tone meter for rendered audio: the level of one sine tone over time,
// where it begins, and the straight line of a fade, measured with a sliding
// Hann-windowed DFT. Tests that play sox tones through the no-sound device
// find each item in the capture by its frequency.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kx::test {

// Amplitude of one tone in the rendered audio (left channel), per frame,
// over a Hann window of 480 frames (10 ms) ending at that frame. Tones sit on
// multiples of 800 Hz apart from each other on a 100 Hz grid: a steady tone
// falls on a zero of every other tone's window, and a changing one (a fade, an
// end) leaks almost nothing into them.
class TToneMeter {
public:
    static constexpr int W = 480;
    TToneMeter(const std::vector<float>& samples, int chans) : FS(samples), FChans(chans) {}
    int64_t Frames() const { return int64_t(FS.size()) / FChans; }

    // env[k] = amplitude of the window ending at frame max(from, W) + k.
    std::vector<float> Envelope(int hz, int64_t from, int64_t to) const {
        from = std::max<int64_t>(from, W);
        to = std::min<int64_t>(to, Frames());
        std::vector<float> env;
        if (to <= from) return env;
        // Hann = 0.5 bin k - 0.25 bin k-1 - 0.25 bin k+1 of a sliding DFT
        const int k0 = hz / 100;
        std::vector<double> c(3 * W), s(3 * W);
        for (int b = 0; b < 3; ++b)
            for (int m = 0; m < W; ++m) {
                c[size_t(b * W + m)] = std::cos(2 * M_PI * (k0 + b - 1) * m / W);
                s[size_t(b * W + m)] = std::sin(2 * M_PI * (k0 + b - 1) * m / W);
            }
        double re[3] = {0, 0, 0}, im[3] = {0, 0, 0};
        for (int64_t n = from - W; n < from; ++n)
            for (int b = 0; b < 3; ++b) {
                re[b] += At(n) * c[size_t(b * W + n % W)];
                im[b] -= At(n) * s[size_t(b * W + n % W)];
            }
        env.reserve(size_t(to - from));
        for (int64_t n = from; n < to; ++n) {
            // local phase: the window starts at frame n - W
            const int64_t n0 = (n - W) % W;
            double hr = 0, hi = 0;
            for (int b = 0; b < 3; ++b) {
                const double pc = c[size_t(b * W + n0)], ps = s[size_t(b * W + n0)];
                const double lr = re[b] * pc - im[b] * ps, li = re[b] * ps + im[b] * pc;
                const double g = b == 1 ? 0.5 : -0.25;
                hr += g * lr;
                hi += g * li;
            }
            env.push_back(float(4 * std::sqrt(hr * hr + hi * hi) / W));
            for (int b = 0; b < 3; ++b) {
                const size_t in = size_t(b * W + n % W), out = size_t(b * W + (n - W) % W);
                re[b] += At(n) * c[in] - At(n - W) * c[out];
                im[b] -= At(n) * s[in] - At(n - W) * s[out];
            }
        }
        return env;
    }

    // Frame where the tone begins: the window that first holds level, less the
    // tenth of a window that such a small share of a Hann window needs; -1 none.
    int64_t Onset(int hz, int64_t from, int64_t to, float level) const {
        const std::vector<float> env = Envelope(hz, from, to);
        for (size_t k = 0; k < env.size(); ++k)
            if (env[k] > level) return std::max<int64_t>(from, W) + int64_t(k) - W / 10;
        return -1;
    }

    // Median amplitude over [from, to).
    float Level(int hz, int64_t from, int64_t to) const {
        std::vector<float> env = Envelope(hz, from, to);
        if (env.empty()) return 0;
        std::nth_element(env.begin(), env.begin() + env.size() / 2, env.end());
        return env[env.size() / 2];
    }

    // A linear fade of the tone between from and to (frames): the straight
    // line through the part between 20 % and 80 % of level, extrapolated to
    // level and to zero (fade-out) or to 1 % of level (fade-in, which starts
    // there). False when no fade is found.
    bool Fade(int hz, int64_t from, int64_t to, float level, bool down, double& startMs,
              double& endMs) const {
        const int64_t first = std::max<int64_t>(from, W);
        const std::vector<float> env = Envelope(hz, first, to);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (size_t k = 0; k < env.size(); ++k) {
            const float v = env[k];
            if (v < 0.2f * level || v > 0.8f * level) continue;
            // a symmetric window's weighted mean of a straight line is its centre value
            const double x = double(first + int64_t(k) - W / 2) / 48.0;
            sx += x;
            sy += v;
            sxx += x * x;
            sxy += x * v;
            ++n;
        }
        if (n < 20) return false;
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double icpt = (sy - slope * sx) / n;
        if ((slope < 0) != down || slope == 0) return false;
        const double high = (level - icpt) / slope;
        startMs = down ? high : (0.01 * level - icpt) / slope;
        endMs = down ? -icpt / slope : high;
        return true;
    }

private:
    double At(int64_t frame) const { return FS[size_t(frame * FChans)]; }
    const std::vector<float>& FS;
    int FChans;
};

} // namespace kx::test
