// The silence detector and the no-sound pump on the main mix.
#include "audio/tests/audio_media.h"
#include "audio/tests/engine_fixture.h"
#include "audio/thrd_SilenceDet.h"
#include "audio/thrd_nosndtimer.h"
#include "tests/support/kx_harness.h"

#include <gtest/gtest.h>

using namespace kx;
using namespace audiotest;

namespace {

struct LevelFixture : ::testing::Test {
    std::unique_ptr<kx::test::TTimeHarness> harness;
    void SetUp() override {
        harness = std::make_unique<kx::test::TTimeHarness>(10);
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
    }
    void TearDown() override {
        StopSilenceDetector();
        StopNoSoundTimer();
        TAudioInit::FreeMixerChannel();
        BASS_Free();
        harness.reset();
    }
};

class TNullOwner : public IAudioEngineOwner {
    int EngineEnded(TAudioEngine*) override { return 1; }
    int EnginePosition(TAudioEngine*, int) override { return 1; }
};

TEST_F(LevelFixture, SilenceLevelPacksPeaksAndDropsWhenTheMixStops) {
    // the DSP on its own: full-scale left over silent right; beyond full scale
    float block[8] = {1.0f, 0, -0.5f, 0, 0.25f, 0, 0, 0};
    TSilenceDetectorThrd probe;
    TSilenceDetectorThrd::LevelDsp(0, 0, block, sizeof block, &probe);
    EXPECT_EQ(probe.Lev(), 32768u);
    float over[4] = {0.1f, -3.0f, 0, 0};
    TSilenceDetectorThrd::LevelDsp(0, 0, over, sizeof over, &probe);
    EXPECT_EQ(probe.Lev() >> 16, 32768u);
    EXPECT_EQ(probe.Lev() & 0xFFFF, 3276u);
    probe.RemoveDsp();

    // on the main mix, with a track playing
    EXPECT_FALSE(IsSilenceDetectorRunning());
    StopSilenceDetector(); // nothing to stop
    StartSilenceDetector();
    ASSERT_TRUE(IsSilenceDetectorRunning());
    EXPECT_NE(SilenceDetector()->LevDSP(), 0u);
    const HSTREAM out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
    BASS_ChannelPlay(out, FALSE);
    const int pump = harness->AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
    TNullOwner owner;
    TStreamStack stack(&owner);
    TNewStream ns = ToneRequest();
    stack.NewStream(ns)->Play();
    harness->Advance(500);
    const uint32_t lev = GetSilenceLevel();
    EXPECT_NEAR(double(lev & 0xFFFF), 16384, 400);
    EXPECT_NEAR(double(lev >> 16), 16384, 400);
    // the mix stops producing: within 2 s the level reads 0 (checked once a second)
    harness->RemovePump(pump);
    for (int s = 0; s < 2; ++s) {
        harness->Advance(1000);
        SilenceDetector()->CheckIdle();
    }
    EXPECT_EQ(GetSilenceLevel(), 0u);
    StopSilenceDetector();
    EXPECT_FALSE(IsSilenceDetectorRunning());
}

TEST_F(LevelFixture, NoSoundPumpKeepsPlaybackInStepWithTheClock) {
    TNullOwner owner;
    TStreamStack stack(&owner);
    TNewStream ns = ToneRequest();
    TAudioEngine* e = stack.NewStream(ns);
    e->Play();
    StartNoSoundTimer();
    TStreamReadTimer* p = NoSoundTimer();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->BytesPerSec, 48000u * 8);
    p->SleepMs = 1;
    harness->Advance(4000); // no device pump: only the thread reads the mix
    const int64_t want = int64_t(p->BytesPerSec) * 4;
    EXPECT_TRUE(MainThreadWaitFor([&] { return p->TotalRead() >= want; }, 20000));
    EXPECT_LT(p->TotalRead(), want + p->BytesPerSec / 10 + 1); // never ahead of the clock
    StopNoSoundTimer();
    EXPECT_NEAR(e->GetSongPos(), 4000, 150);
}

} // namespace

#include "audio/thrd_VisUpdate.h"

namespace {

TEST(VisTimer, SpectrumSizeAndShownBands) {
    EXPECT_EQ(TVisTimer::FFTPointsFor(44100), 512);
    EXPECT_EQ(TVisTimer::FFTPointsFor(48000), 512);
    EXPECT_EQ(TVisTimer::FFTPointsFor(96000), 1024);
    EXPECT_EQ(TVisTimer::FFTPointsFor(192000), 2048);
    std::vector<float> fft(1024, -7.0f);
    fft[3] = 0.5f;
    const TFFTData bands = TVisTimer::ShownBands(fft.data(), int(fft.size()));
    EXPECT_EQ(bands.size(), 256u);
    EXPECT_EQ(bands[0], 5.0f);
    EXPECT_EQ(bands[3], 0.5f);
}

} // namespace
