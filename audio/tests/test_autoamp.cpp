// Automatic gain: the gain rule on sample blocks, the prescan on files, and
// its attachment to engines.
#include "audio/AudioEngine.h"
#include "audio/audio_autoamp.h"
#include "audio/tests/audio_media.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kx;
using namespace audiotest;

namespace {

AUTOAMPSTUFF State(float rate, int32_t delayBytes) {
    AUTOAMPSTUFF s;
    s.gain = 1.0f;
    s.delay_b = delayBytes;
    s.target_lev = 0.5f;
    s.quiet_lev = 0.01f;
    s.rate = rate;
    s.delay = 1;
    return s;
}

TEST(AutoAmp, GainRule) {
    // a loud block pulls the gain down but never below 0
    AUTOAMPSTUFF s = State(0.5f, 4000);
    std::vector<float> loud(1000, 1.0f);
    AutoAmpProcess(s, loud.data(), int64_t(loud.size()));
    EXPECT_GE(s.gain, 0.0f);
    for (float y : loud)
        EXPECT_LE(std::fabs(y), 1.0f);

    // silence longer than a period: the gain recovers by 10 x rate of the
    // distance to 1 once per period
    s = State(0.01f, 400); // 100 samples
    s.gain = 0.5f;
    std::vector<float> quiet(250, 0.0f);
    AutoAmpProcess(s, quiet.data(), int64_t(quiet.size()));
    // periods close at samples 100 and 200; only the second has a quiet run
    // longer than the period
    EXPECT_NEAR(s.gain, 1.0f, 1e-6); // first period: nothing heard -> 1.0
    s.gain = 0.5f;
    std::vector<float> more(100, 0.0f);
    AutoAmpProcess(s, more.data(), int64_t(more.size()));
    EXPECT_NEAR(s.gain, 0.5f + 10 * 0.01f * 0.5f, 1e-5);

    // a period whose byte count is not a multiple of a sample still closes
    s = State(0.01f, 10);
    s.gain = 0.5f;
    std::vector<float> soft(3, 0.2f);
    AutoAmpProcess(s, soft.data(), 3);
    EXPECT_EQ(s.count, 0);
    EXPECT_GT(s.gain, 0.5f);
}

TEST(AutoAmp, PrescanGain) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    // 0.05 peak from 20 s on: 1/0.05 = 20, limited to 14. Mono 8 kHz keeps
    // 30 s within the 2 MiB that are read.
    const QString soft = Dir().filePath("soft.wav");
    if (!QFile::exists(soft))
        kx::test::RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", soft, "synth", "32", "sine",
                                  "100", "vol", "0.05"});
    EXPECT_FLOAT_EQ(TAutoAmp::PrescanGain(soft), 14.0f);
    const QString loud = Dir().filePath("loud.wav");
    if (!QFile::exists(loud))
        kx::test::RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", loud, "synth", "32", "sine",
                                  "100", "vol", "0.5"});
    EXPECT_NEAR(TAutoAmp::PrescanGain(loud), 2.0f, 0.01f);
    // shorter than 20 s, or 20 s beyond the first 2 MiB: 1.0
    EXPECT_FLOAT_EQ(TAutoAmp::PrescanGain(Sox("tone10.wav", {"synth", "10", "sine", "440", "gain", "-6"})),
                    1.0f);
    EXPECT_FLOAT_EQ(TAutoAmp::PrescanGain(Sox("tone30.wav", {"synth", "30", "sine", "440", "gain", "-6"})),
                    1.0f);
    EXPECT_FLOAT_EQ(TAutoAmp::PrescanGain("/nonexistent.mp3"), 1.0f);
    BASS_Free();
}

class TNullOwner : public IAudioEngineOwner {
    int EngineEnded(TAudioEngine*) override { return 1; }
    int EnginePosition(TAudioEngine*, int) override { return 1; }
};

TEST(AutoAmp, ItemsWithReplayGainGetNone) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    TAudioInit::InitMixerChannel();
    TNullOwner owner;
    TStreamStack stack(&owner);
    TPlaylistEntry withRG;
    withRG.ReplayGain_T = "-3.2 dB";
    TNewStream ns;
    ns.Init();
    ns.FN = Sox("tone10.wav", {"synth", "10", "sine", "440", "gain", "-6"});
    ns.Ref_T = &withRG;
    TAudioEngine* e = stack.NewStream(ns);
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_TRUE(e->ReplayGain());
    e->AutoAmp().Add();
    EXPECT_FALSE(e->AutoAmp().IsAutoAmp());
    ns.Ref_T = nullptr;
    TAudioEngine* plain = stack.NewStream(ns);
    plain->AutoAmp().Add();
    EXPECT_TRUE(plain->AutoAmp().IsAutoAmp());
    EXPECT_EQ(plain->AutoAmp().StateData().delay_b, 48000 * 8); // 1 s of float stereo
    stack.Stop();
    TAudioInit::FreeMixerChannel();
    BASS_Free();
}

} // namespace
