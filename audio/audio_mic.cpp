/*
 * Connects the microphone to the MicMixer and, when the sidechain is on, mutes it with a noise
 * gate. GateDsp measures each block on the render thread and fades the signal; its decisions cross
 * to the main thread through two atomics, which a 10 ms timer polls to call OnGate. Start builds
 * the gate before the channel joins the mixer, and Stop ends both readers of the gate before
 * freeing it. All of it shares the single TMic state.
 */
#include "audio/audio_mic.h"

#include "audio/audio_init.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "toolkit/kx_timer.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace kx {

namespace {

// The gate: read and written by its DSP only, except the atomics.
struct TGate {
    // fixed at start
    float Threshold = 1;
    // Times are kept in frames and compared with Frame, so the gate follows the audio and not the
    // wall clock.
    int64_t AttackFrames = 0, ReleaseFrames = 0, FadeInFrames = 0, FadeOutFrames = 0;
    int Chans = 1;
    // the DSP's
    int64_t Frame = 0;             // frames seen so far: the gate's clock
    // -1 means no wait is running. The attack wait runs only while closed, the release wait only
    // while open.
    int64_t AttackStart = -1, ReleaseStart = -1;
    bool Open = true;
    float Gain = 1, Step = 0, Target = 1;
    // handed to the main thread
    std::atomic<uint32_t> Decisions{0};
    std::atomic<int> LastDecision{1};
};

struct TMic {
    DWORD Chan = 0;
    HDSP Dsp = 0;
    std::unique_ptr<TGate> Gate;
    std::unique_ptr<TTimer> Poll;
    // The value of Decisions last passed on; a difference means there is news.
    uint32_t Delivered = 0;
    std::function<void(int)> OnGate;
    std::function<void(bool)> Hook;
    bool UseOverride = false;
    TMicSettings Override;
};
TMic& M() {
    static TMic m;
    return m;
}

TMicSettings CurrentSettings() {
    // The override replaces the settings as a whole. Without either source the defaults of
    // TMicSettings apply.
    if (M().UseOverride) return M().Override;
    TMicSettings s;
    if (SettingsModuleReady()) {
        const TSystemIni& si = SystemIni();
        s.Preamp = si.MicPreamp;
        s.Sidechain = si.MicSidechain;
        s.Threshold = si.MicSidechainThreshold;
        s.Attack = si.MicSidechainAttack;
        s.Release = si.MicSidechainRelease;
        s.FadeIn = si.MicSidechainFadeIn;
        s.FadeOut = si.MicSidechainFadeOut;
    }
    return s;
}

void Decide(TGate& g, bool open, int64_t) {
    g.AttackStart = g.ReleaseStart = -1;
    g.Open = open;
    g.Target = open ? 1.0f : 0.0f;
    const int64_t fade = open ? g.FadeInFrames : g.FadeOutFrames;
    // The ramp starts from the present gain, so turning round in mid-fade makes no jump: from 0.25
    // to 1 over 480 frames the step is 0.75 / 480. With no fade time the whole difference is one
    // step.
    g.Step = fade > 0 ? (g.Target - g.Gain) / float(fade) : g.Target - g.Gain;
    g.LastDecision.store(open ? 1 : 0, std::memory_order_relaxed);
    // The release here pairs with the acquire in DeliverDecisions: whoever sees the new count also
    // sees this decision or a later one.
    g.Decisions.fetch_add(1, std::memory_order_release);
}

// Render thread.
void GateDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    TGate& g = *static_cast<TGate*>(user);
    float* s = static_cast<float*>(buffer);
    const int64_t frames = int64_t(length / 4) / g.Chans;
    // One peak stands for the whole block and all channels, so a wait can begin only at a block's
    // start. A peak equal to the threshold neither starts nor cancels one.
    float peak = 0;
    for (int64_t i = 0; i < frames * g.Chans; ++i)
        peak = std::max(peak, std::fabs(s[i]));
    const int64_t start = g.Frame;
    if (g.Open) {
        if (peak < g.Threshold && g.ReleaseStart < 0) g.ReleaseStart = start;
        if (peak > g.Threshold) g.ReleaseStart = -1;
    } else if (peak > g.Threshold && g.AttackStart < 0) {
        // one block above the threshold is enough: the attack runs on even if it falls again
        g.AttackStart = start;
    }
    for (int64_t i = 0; i < frames; ++i) {
        // Waits are checked per frame, so a fade may begin inside a block: a release wait of 14400
        // frames begun at frame 48000 closes the gate at 62400.
        const int64_t now = start + i;
        if (g.Open && g.ReleaseStart >= 0 && now - g.ReleaseStart >= g.ReleaseFrames)
            Decide(g, false, now);
        else if (!g.Open && g.AttackStart >= 0 && now - g.AttackStart >= g.AttackFrames)
            Decide(g, true, now);
        if (g.Gain != g.Target) {
            g.Gain += g.Step;
            // Rounding can carry the gain past the target, so it is set exactly. The test against
            // 1 below then leaves an open gate's samples untouched.
            if ((g.Step > 0 && g.Gain >= g.Target) || (g.Step < 0 && g.Gain <= g.Target) || g.Step == 0)
                g.Gain = g.Target;
        }
        if (g.Gain != 1.0f)
            for (int c = 0; c < g.Chans; ++c)
                s[i * g.Chans + c] *= g.Gain;
    }
    g.Frame = start + frames;
}

void DeliverDecisions() {
    TMic& m = M();
    if (!m.Gate) return;
    const uint32_t n = m.Gate->Decisions.load(std::memory_order_acquire);
    if (n == m.Delivered) return;
    // Several decisions between two polls are merged, and OnGate hears only the latest.
    m.Delivered = n;
    if (m.OnGate) m.OnGate(m.Gate->LastDecision.load(std::memory_order_relaxed));
}

} // namespace

void SetMicSettingsOverride(const TMicSettings* settings) {
    // Copied, so the caller's object need not outlive the call. It is read at the next Start; null
    // returns to the settings.
    if (settings) M().Override = *settings;
    M().UseOverride = settings != nullptr;
}

std::function<void(int)>& TMicrophone::OnGate() {
    return M().OnGate;
}

std::function<void(bool)>& TMicrophone::MicHook() {
    return M().Hook;
}

bool TMicrophone::Active() {
    return M().Chan != 0;
}

DWORD TMicrophone::Channel() {
    return M().Chan;
}

bool TMicrophone::Start() {
    // Starting while running is a restart: the hook hears false before it hears true.
    Stop();
    TKxInput* input = TAudioInit::Input(0);
    if (!input) return false;
    const TMicSettings s = CurrentSettings();
    input->SetAmp(s.Preamp);
    TMic& m = M();
    m.Chan = input->CreateChan(BASS_STREAM_DECODE);
    if (!m.Chan) return false;
    // Clears what the splitter had buffered, so the main mix does not begin with old microphone
    // data.
    BASS_Split_StreamReset(TAudioInit::MicSplit());
    if (s.Sidechain) {
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(m.Chan, &info);
        const double rate = info.freq ? info.freq : 48000;
        // Negative times count as 0; 250 ms at 48000 Hz is 12000 frames.
        auto ms = [&](int v) { return int64_t(std::llround(std::max(0, v) * rate / 1000.0)); };
        m.Gate = std::make_unique<TGate>();
        // Decibels to a linear peak: -40 gives 0.01.
        m.Gate->Threshold = float(std::pow(10.0, s.Threshold / 20.0));
        m.Gate->AttackFrames = ms(s.Attack);
        m.Gate->ReleaseFrames = ms(s.Release);
        m.Gate->FadeInFrames = ms(s.FadeIn);
        m.Gate->FadeOutFrames = ms(s.FadeOut);
        // GateDsp divides by this, so it must be at least 1.
        m.Gate->Chans = std::max<int>(1, int(info.chans));
        // The gate starts open, and the window is told so like any opening:
        // a speaker who talks at once has the music dipped under the voice
        // (it comes back after the release time when nobody speaks).
        m.Gate->Decisions.store(1, std::memory_order_relaxed);
        // The first poll finds 1 against 0 and reports LastDecision, which starts as 1.
        m.Delivered = 0;
        m.Dsp = BASS_ChannelSetDSP(m.Chan, GateDsp, m.Gate.get(), 0);
        m.Poll = std::make_unique<TTimer>(10, false);
        m.Poll->OnTimer = DeliverDecisions;
        m.Poll->Start();
    }
    // Joined last, so that the first block mixed already passes the gate.
    BASS_Mixer_StreamAddChannel(TAudioInit::MicMixer(), m.Chan, 0);
    if (m.Hook) m.Hook(true);
    return true;
}

void TMicrophone::Stop() {
    TMic& m = M();
    const bool was = m.Chan != 0;
    // The hook runs while the channel still exists, so Active is still true inside it. It is
    // skipped when nothing was running.
    if (was && m.Hook) m.Hook(false);
    // Removing the DSP waits for a block being rendered: the gate is unused after it.
    if (m.Dsp) BASS_ChannelRemoveDSP(m.Chan, m.Dsp);
    m.Dsp = 0;
    // The timer goes before the gate, because its handler reads the gate.
    m.Poll.reset();
    m.Gate.reset();
    if (m.Chan)
        if (TKxInput* input = TAudioInit::Input(0)) input->FreeChan(m.Chan);
    m.Chan = 0;
}

} // namespace kx
