// The built-in effects of BASS_ChannelSetFX: volume, peaking equaliser,
// low-pass, compressor and a general biquad. They run in the channel's DSP
// chain on the render thread with the graph lock held; parameters are set
// under the same lock, so no further locking is needed. Process never
// allocates: filter state is sized when an effect is made or a band added.
#include "platform/sound/kx_soundcore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kx::sound {

namespace {

bool Selected(int mask, int ch) {
    return mask <= 0 || (ch < 31 && (mask & (1 << ch)));
}

// One second-order section in transposed direct form II, double precision
// (low cut-offs at 48 kHz need it), with state for every channel.
struct TBiquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    std::array<double, kMaxChans> z1{}, z2{};

    void Run(float* buf, int frames, int chans, int mask) {
        for (int c = 0; c < chans && c < kMaxChans; ++c) {
            if (!Selected(mask, c)) continue;
            double s1 = z1[size_t(c)], s2 = z2[size_t(c)];
            float* p = buf + c;
            for (int i = 0; i < frames; ++i, p += chans) {
                const double x = *p;
                const double y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                *p = float(y);
            }
            // Denormals after silence would cost far more than the filter.
            z1[size_t(c)] = std::fabs(s1) < 1e-20 ? 0 : s1;
            z2[size_t(c)] = std::fabs(s2) < 1e-20 ? 0 : s2;
        }
    }

    // The cookbook formulas. Width: q > 0, else octaves bw > 0, else a
    // maximally flat Q. Shelves take the slope s when above 0.
    bool Design(int kind, double rate, double freq, double gainDb, double bw, double q, double s) {
        if (!(freq > 0) || freq >= rate / 2 || !std::isfinite(gainDb)) return false;
        const double w0 = 2 * M_PI * freq / rate, cw = std::cos(w0), sw = std::sin(w0);
        const double A = std::pow(10.0, gainDb / 40);
        double alpha;
        if (q > 0)
            alpha = sw / (2 * q);
        else if (bw > 0)
            alpha = sw * std::sinh(std::log(2.0) / 2 * bw * w0 / sw);
        else
            alpha = sw / (2 * M_SQRT1_2);
        if ((kind == BASS_BFX_BQF_LOWSHELF || kind == BASS_BFX_BQF_HIGHSHELF) && s > 0)
            alpha = sw / 2 * std::sqrt((A + 1 / A) * (1 / s - 1) + 2);
        double B0, B1, B2, A0, A1, A2;
        const double sa = 2 * std::sqrt(A) * alpha;
        switch (kind) {
        case BASS_BFX_BQF_LOWPASS:
            B0 = (1 - cw) / 2, B1 = 1 - cw, B2 = (1 - cw) / 2, A0 = 1 + alpha, A1 = -2 * cw, A2 = 1 - alpha;
            break;
        case BASS_BFX_BQF_HIGHPASS:
            B0 = (1 + cw) / 2, B1 = -(1 + cw), B2 = (1 + cw) / 2, A0 = 1 + alpha, A1 = -2 * cw,
            A2 = 1 - alpha;
            break;
        case BASS_BFX_BQF_BANDPASS:
            B0 = sw / 2, B1 = 0, B2 = -sw / 2, A0 = 1 + alpha, A1 = -2 * cw, A2 = 1 - alpha;
            break;
        case BASS_BFX_BQF_BANDPASS_Q:
            B0 = alpha, B1 = 0, B2 = -alpha, A0 = 1 + alpha, A1 = -2 * cw, A2 = 1 - alpha;
            break;
        case BASS_BFX_BQF_NOTCH:
            B0 = 1, B1 = -2 * cw, B2 = 1, A0 = 1 + alpha, A1 = -2 * cw, A2 = 1 - alpha;
            break;
        case BASS_BFX_BQF_ALLPASS:
            B0 = 1 - alpha, B1 = -2 * cw, B2 = 1 + alpha, A0 = 1 + alpha, A1 = -2 * cw, A2 = 1 - alpha;
            break;
        case BASS_BFX_BQF_PEAKINGEQ:
            B0 = 1 + alpha * A, B1 = -2 * cw, B2 = 1 - alpha * A, A0 = 1 + alpha / A, A1 = -2 * cw,
            A2 = 1 - alpha / A;
            break;
        case BASS_BFX_BQF_LOWSHELF:
            B0 = A * ((A + 1) - (A - 1) * cw + sa), B1 = 2 * A * ((A - 1) - (A + 1) * cw),
            B2 = A * ((A + 1) - (A - 1) * cw - sa), A0 = (A + 1) + (A - 1) * cw + sa,
            A1 = -2 * ((A - 1) + (A + 1) * cw), A2 = (A + 1) + (A - 1) * cw - sa;
            break;
        case BASS_BFX_BQF_HIGHSHELF:
            B0 = A * ((A + 1) + (A - 1) * cw + sa), B1 = -2 * A * ((A - 1) + (A + 1) * cw),
            B2 = A * ((A + 1) + (A - 1) * cw - sa), A0 = (A + 1) - (A - 1) * cw + sa,
            A1 = 2 * ((A - 1) - (A + 1) * cw), A2 = (A + 1) - (A - 1) * cw - sa;
            break;
        default:
            return false;
        }
        b0 = B0 / A0, b1 = B1 / A0, b2 = B2 / A0, a1 = A1 / A0, a2 = A2 / A0;
        return true;
    }
};

template <typename P> bool Copy(void* dst, const P& src) {
    if (!dst) return false;
    std::memcpy(dst, &src, sizeof src);
    return true;
}
template <typename P> bool Read(const void* src, P& dst) {
    if (!src) return false;
    std::memcpy(&dst, src, sizeof dst);
    return true;
}

class TVolumeFx : public IFx {
public:
    void Process(float* buf, int frames, int chans, int) override {
        if (FP.fVolume == 1.0f) return;
        for (int c = 0; c < chans; ++c)
            if (Selected(FP.lChannel, c))
                for (int i = 0; i < frames; ++i)
                    buf[size_t(i) * chans + c] *= FP.fVolume;
    }
    bool SetParameters(const void* p) override {
        BASS_BFX_VOLUME v;
        if (!Read(p, v) || !(v.fVolume >= 0) || !std::isfinite(v.fVolume)) return false;
        FP = v;
        return true;
    }
    bool GetParameters(void* p) override { return Copy(p, FP); }

private:
    BASS_BFX_VOLUME FP{BASS_BFX_CHANALL, 1.0f};
};

class TPeakEqFx : public IFx {
public:
    explicit TPeakEqFx(int rate) : FRate(rate) {}
    void Process(float* buf, int frames, int chans, int) override {
        for (TBand& b : FBands)
            if (b.p.fGain != 0) b.f.Run(buf, frames, chans, b.p.lChannel);
    }
    bool SetParameters(const void* p) override {
        BASS_BFX_PEAKEQ v;
        if (!Read(p, v) || v.lBand < 0 || v.lBand > 63) return false;
        TBiquad f;
        if (!f.Design(BASS_BFX_BQF_PEAKINGEQ, FRate, v.fCenter, v.fGain, v.fBandwidth, v.fQ, 0)) return false;
        if (size_t(v.lBand) >= FBands.size()) FBands.resize(size_t(v.lBand) + 1);
        TBand& b = FBands[size_t(v.lBand)];
        f.z1 = b.f.z1, f.z2 = b.f.z2; // a gain change keeps the filter's state: no click
        b.f = f;
        b.p = v;
        return true;
    }
    // Reads the band named by lBand in params.
    bool GetParameters(void* p) override {
        BASS_BFX_PEAKEQ v;
        if (!Read(p, v) || v.lBand < 0 || size_t(v.lBand) >= FBands.size()) return false;
        return Copy(p, FBands[size_t(v.lBand)].p);
    }

private:
    struct TBand {
        BASS_BFX_PEAKEQ p{};
        TBiquad f;
    };
    int FRate;
    std::vector<TBand> FBands;
};

// One biquad whose coefficients come from a parameter block P; it passes the
// audio unchanged until its parameters are set.
template <typename P> class TSingleFilterFx : public IFx {
public:
    explicit TSingleFilterFx(int rate) : FRate(rate) {}
    void Process(float* buf, int frames, int chans, int) override {
        if (FSet) FF.Run(buf, frames, chans, FP.lChannel);
    }
    bool SetParameters(const void* p) override {
        P v;
        TBiquad f;
        if (!Read(p, v) || !Design(f, v)) return false;
        f.z1 = FF.z1, f.z2 = FF.z2; // a new setting keeps the filter's state: no click
        FF = f;
        FP = v;
        FSet = true;
        return true;
    }
    bool GetParameters(void* p) override { return FSet && Copy(p, FP); }

private:
    bool Design(TBiquad& f, const BASS_BFX_BQF& v) const {
        return f.Design(v.lFilter, FRate, v.fCenter, v.fGain, v.fBandwidth, v.fQ, v.fS);
    }
    bool Design(TBiquad& f, const BASS_BFX_LPF& v) const {
        return v.fResonance > 0 &&
               f.Design(BASS_BFX_BQF_LOWPASS, FRate, v.fCutOffFreq, 0, 0, v.fResonance * M_SQRT1_2, 0);
    }
    int FRate;
    bool FSet = false;
    P FP{};
    TBiquad FF;
};
using TBiquadFx = TSingleFilterFx<BASS_BFX_BQF>;
using TLowPassFx = TSingleFilterFx<BASS_BFX_LPF>;

// Peak envelope with separate attack and release, gain computed in dB with a
// hard knee; the selected channels share one gain so the image stays put.
class TCompressorFx : public IFx {
public:
    explicit TCompressorFx(int rate) : FRate(rate) { Update(); }
    void Process(float* buf, int frames, int chans, int) override {
        for (int i = 0; i < frames; ++i) {
            float* f = buf + size_t(i) * chans;
            float peak = 0;
            for (int c = 0; c < chans; ++c)
                if (Selected(FP.lChannel, c)) peak = std::max(peak, std::fabs(f[c]));
            FEnv = peak > FEnv ? FAtt * FEnv + (1 - FAtt) * peak : FRel * FEnv + (1 - FRel) * peak;
            double gainDb = FP.fGain;
            if (FEnv > 1e-9) {
                const double over = 20 * std::log10(FEnv) - FP.fThreshold;
                if (over > 0) gainDb -= over * (1 - 1 / FP.fRatio);
            }
            const float g = float(std::pow(10.0, gainDb / 20));
            for (int c = 0; c < chans; ++c)
                if (Selected(FP.lChannel, c)) f[c] *= g;
        }
    }
    bool SetParameters(const void* p) override {
        BASS_BFX_COMPRESSOR2 v;
        if (!Read(p, v) || !(v.fRatio >= 1) || !(v.fAttack >= 0) || !(v.fRelease >= 0) ||
            !std::isfinite(v.fGain) || !std::isfinite(v.fThreshold))
            return false;
        FP = v;
        Update();
        return true;
    }
    bool GetParameters(void* p) override { return Copy(p, FP); }

private:
    void Update() {
        auto coef = [&](double ms) { return ms <= 0 ? 0.0 : std::exp(-1000.0 / (ms * FRate)); };
        FAtt = coef(FP.fAttack);
        FRel = coef(FP.fRelease);
    }
    int FRate;
    BASS_BFX_COMPRESSOR2 FP{5.0f, -15.0f, 3.0f, 10.0f, 300.0f, BASS_BFX_CHANALL};
    double FAtt = 0, FRel = 0, FEnv = 0;
};

} // namespace

void InstallBuiltinFx(TGraph& g) {
    g.FxTypes.emplace_back(BASS_FX_BFX_VOLUME, [](int, int) { return std::make_unique<TVolumeFx>(); });
    g.FxTypes.emplace_back(BASS_FX_BFX_PEAKEQ,
                           [](int rate, int) { return std::make_unique<TPeakEqFx>(rate); });
    g.FxTypes.emplace_back(BASS_FX_BFX_LPF, [](int rate, int) { return std::make_unique<TLowPassFx>(rate); });
    g.FxTypes.emplace_back(BASS_FX_BFX_COMPRESSOR2,
                           [](int rate, int) { return std::make_unique<TCompressorFx>(rate); });
    g.FxTypes.emplace_back(BASS_FX_BFX_BQF, [](int rate, int) { return std::make_unique<TBiquadFx>(rate); });
}

} // namespace kx::sound
