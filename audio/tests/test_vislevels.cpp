// The level thread's rounds on the rendered main mix, on virtual time: a
// known tone reads its peak and RMS level on the newest audio, whatever the
// rhythm in which the mix is rendered; a muted local microphone is included.
#include "audio/tests/engine_fixture.h"
#include "audio/thrd_VisUpdate.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace kx;
using namespace audiotest;

namespace {

struct TLevelLog : ILevelView {
    float l = -1, r = -1;
    int calls = 0;
    void SetLevels(float left, float right) override {
        l = left;
        r = right;
        ++calls;
    }
    bool Falling() const override { return false; }
};

TEST_F(EngineFixture, LevelRoundsReadTheNewestAudio) {
    TStreamStack stack(&owner);
    TNewStream ns = ToneRequest();
    TAudioEngine* e = stack.NewStream(ns);
    e->Play();
    TLevelLog lg;
    TVisTimer vis; // not started: the test runs its rounds
    vis.LG = &lg;
    vis.Attach();
    const float peak = std::pow(10.0f, -6.0f / 20.0f);
    int round = 0;
    // the mix rendered in bursts of 10 to 150 ms between rounds
    for (int burst : {10, 150, 40, 100, 30}) {
        SCOPED_TRACE(burst);
        harness->Advance(burst);
        for (int k = 0; k < 3; ++k) { // rounds with no new audio keep the level
            vis.MeasureRound(round++);
            EXPECT_NEAR(vis.Levels[0], peak, 0.02);
            EXPECT_NEAR(vis.Levels[1], peak, 0.02);
        }
    }
    ProcessMainThreadQueue();
    EXPECT_NEAR(lg.l, peak, 0.02);
    vis.RMS = true;
    harness->Advance(100);
    vis.MeasureRound(round++);
    EXPECT_NEAR(vis.Levels[0], peak / std::sqrt(2.0f), 0.02);

    // the track stops: silence is shown, and then the meters rest (no
    // more deliveries) until the next sound wakes them
    e->Stop();
    harness->Advance(400);
    vis.MeasureRound(round++);
    EXPECT_LT(vis.Levels[0], 0.001f);
    harness->Advance(100);
    EXPECT_EQ(lg.l, 0.0f);
    const int calls = lg.calls;
    for (int k = 0; k < 5; ++k) {
        vis.MeasureRound(round++);
        harness->Advance(100);
    }
    EXPECT_EQ(lg.calls, calls) << "silent meters went on repainting";
    e = stack.NewStream(ToneRequest());
    e->Play();
    harness->Advance(100);
    vis.MeasureRound(round++);
    ProcessMainThreadQueue();
    EXPECT_NEAR(lg.l, peak / std::sqrt(2.0f), 0.02) << "the first sound after silence did not wake the meters";
    e->Stop();
    harness->Advance(400);
    vis.MeasureRound(round++);

    // a microphone muted in the local mix is still on the meters
    const QByteArray mic = Sox("mic.wav", {"synth", "5", "sine", "880", "gain", "-12"}).toUtf8();
    const HSTREAM m =
        BASS_StreamCreateFile(FALSE, mic.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(TAudioInit::MicMixer(), m, BASS_STREAM_AUTOFREE));
    TAudioInitConfig c = TAudioInit::Config();
    c.MicLocalMute = true;
    TAudioInit::AudioInit(c);
    BASS_ChannelSetAttribute(TAudioInit::MicSplit(), BASS_ATTRIB_VOL, 0);
    vis.RMS = false;
    const int64_t t0 = cap->Frames() / 48;
    harness->Advance(100);
    vis.MeasureRound(round++);
    EXPECT_NEAR(vis.Levels[0], std::pow(10.0f, -12.0f / 20.0f), 0.02);
    EXPECT_LT(PeakMs(t0, t0 + 100), 0.001f); // not on the air
    vis.Detach();
    c.MicLocalMute = false;
    TAudioInit::AudioInit(c);
}

// The settings window's apply replaces the mixing graph's settings on the
// main thread while the level thread reads them each round (a data race the
// thread sanitizer reports, if the read is not a locked copy).
TEST_F(EngineFixture, TheLevelThreadReadsTheSettingsWhileTheyAreApplied) {
    TVisTimer vis;
    vis.Start();
    TAudioInitConfig c = TAudioInit::Config();
    const bool was = c.MicLocalMute;
    for (int k = 0; k < 40; ++k) {
        c.MicLocalMute = k % 2 == 0;
        TAudioInit::AudioInit(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    c.MicLocalMute = was;
    TAudioInit::AudioInit(c);
    vis.Terminate();
    EXPECT_TRUE(vis.WaitFor(kx::test::RealTimeMs(5000)));
    ProcessMainThreadQueue();
}

} // namespace
