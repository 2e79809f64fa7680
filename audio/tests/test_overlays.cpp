// Voice-over, auto-intro and music bed measured in the rendered audio: the
// music plays on the left channel, the overlays on the right.
#include "audio/AudioEngine.h"
#include "audio/tests/audio_media.h"
#include "platform/sound/kx_soundcapture.h"
#include "tests/support/kx_harness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kx;
using namespace audiotest;

namespace {

// Stands in for the player that owns the engines. Both callbacks ignore their arguments and answer
// 1, so the tests judge by the engine's getters and the captured audio alone.
class TQuietOwner : public IAudioEngineOwner {
public:
    int EngineEnded(TAudioEngine*) override { return 1; }
    int EnginePosition(TAudioEngine*, int) override { return 1; }
};

// Renders without a sound card: the device is in manual no-sound mode, so audio comes into being
// only when the pump runs, and the tests move time with harness->Advance instead of sleeping.
struct OverlayFixture : ::testing::Test {
    std::unique_ptr<kx::test::TTimeHarness> harness;
    std::shared_ptr<kx::sound::TSoundCapture> cap;
    TQuietOwner owner;
    // Position in the capture, in milliseconds, that the windows given to Peak count from.
    int64_t t0 = 0;

    void SetUp() override {
        harness = std::make_unique<kx::test::TTimeHarness>(10);
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        // The capture is in place before the output starts playing, so it covers the output from
        // its first rendered frame.
        cap = std::make_shared<kx::sound::TSoundCapture>();
        kx::sound::SetNoSoundCapture(cap);
        // The splitter reads the main mix, so InitMixerChannel has to run first. It is this stream
        // that plays on the device.
        const HSTREAM out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
        ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
        harness->AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
    }
    void TearDown() override {
        // The mixer is freed while BASS is still up, since BASS_Free closes the device and its
        // channels.
        kx::sound::SetNoSoundCapture(nullptr);
        TAudioInit::FreeMixerChannel();
        BASS_Free();
        harness.reset();
    }
    // At 48 kHz a millisecond is 48 frames, so frames / 48 is the time rendered so far.
    void MarkStart() { t0 = cap->Frames() / 48; }
    // Peak of one channel over [fromMs, toMs) after MarkStart.
    float Peak(int ch, int64_t fromMs, int64_t toMs) const {
        const std::vector<float> s = cap->Samples();
        float p = 0;
        // Samples are interleaved: frame f has its left sample at 2f and its right one at 2f + 1.
        // With t0 = 0, 1000 ms is frame 48000 and left sample 96000. A window past the end of the
        // capture is cut short, and one wholly beyond it gives 0, so advance far enough before
        // checking for silence.
        for (int64_t f = (t0 + fromMs) * 48; f < (t0 + toMs) * 48 && size_t(2 * f + 1) < s.size(); ++f)
            p = std::max(p, std::fabs(s[size_t(2 * f + ch)]));
        return p;
    }
};

// A sine at -6 dB peaks near 0.5, which the thresholds below rely on. The remix sends it to the
// left and leaves the right silent. The length is part of the file name, so songs of different
// lengths do not share a file.
QString MusicLeft(int seconds) {
    return Sox(QStringLiteral("music%1.wav").arg(seconds),
               {"synth", QString::number(seconds), "sine", "440", "gain", "-6", "remix", "1", "0"});
}
QString ToneRight(const QString& name, double seconds) {
    return Sox(name, {"synth", QString::number(seconds), "sine", "1000", "gain", "-6", "remix", "0", "1"});
}

TEST_F(OverlayFixture, VoiceOverDipsTheMusicAndRaisesItAgain) {
    TStreamStack stack(&owner);
    TPlaylistEntry entry;
    entry.VoiceIns = 3000;
    // The last field is the chance of playing in percent: 100 here, 0 in the loop at the end.
    entry.VoiceInsParams = ToneRight("vo2.wav", 2) + "|0|100";
    TNewStream ns;
    ns.Init();
    ns.FN = MusicLeft(10);
    // ns points to the entry, so the loop below can change the entry's parameters and use ns again
    // as it is.
    ns.Ref_T = &entry;
    TAudioEngine* e = stack.NewStream(ns);
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_EQ(e->VOPos(), 3000);
    EXPECT_EQ(e->VOLen(), 2000);
    const int fade = e->Settings.MusicAttForVTFade; // 600 ms
    // Decibels to an amplitude factor: -6 dB would give 10^(-0.3), about 0.5.
    const float att = float(std::pow(10.0, e->Settings.MusicAttForVT / 20.0));
    MarkStart();
    e->Play();
    harness->Advance(7000);
    // The undisturbed level, taken before the voice. Dividing by it makes the later checks
    // independent of the song's own loudness. The voice lasts from 3000 to 5000 ms, and the music
    // has to be full again from 4400 + 600 + 80 = 5080 ms, so its rise must begin before the voice
    // ends.
    const float full = Peak(0, 1000, 2900);
    ASSERT_GT(full, 0.4f);
    EXPECT_LT(Peak(1, 0, 2950), 0.001f);                            // no voice before the insert point
    EXPECT_GT(Peak(1, 3060, 3200), 0.4f);                           // the voice starts at 3 s
    EXPECT_NEAR(Peak(0, 3000 + fade + 60, 4300) / full, att, 0.03); // the music dipped
    EXPECT_NEAR(Peak(0, 4400 + fade + 80, 6000) / full, 1.0, 0.03); // and came back
    EXPECT_LT(Peak(1, 5100, 6000), 0.001f);                         // the voice ended

    // probability 0 never plays; a folder without playable files plays nothing
    for (const QString& params : {ToneRight("vo2.wav", 2) + "|0|0", Dir().path() + "/empty|0|100"}) {
        QDir().mkpath(Dir().path() + "/empty");
        entry.VoiceInsParams = params;
        TAudioEngine* q = stack.NewStream(ns);
        // A voice-over that will not play shows as length 0 as soon as the stream is created,
        // without playing it.
        EXPECT_EQ(q->VOLen(), 0) << params.toStdString();
    }
}

TEST_F(OverlayFixture, BedLoopsUnderTheItemAndEndsWithIt) {
    TStreamStack stack(&owner);
    TPlaylistEntry entry;
    entry.BedLevel = -6;
    TNewStream ns;
    ns.Init();
    ns.FN = MusicLeft(3);
    ns.Ref_T = &entry;
    // The bed lasts 1 s and the item 3 s, so sound on the right after 1000 ms can only come from a
    // repeat.
    ns.InBedFN = ToneRight("bed1.wav", 1);
    TAudioEngine* e = stack.NewStream(ns);
    ASSERT_EQ(e->ErrCode(), 0);
    MarkStart();
    e->Play();
    harness->Advance(4000);
    EXPECT_LT(Peak(1, 0, 30), 0.1f);              // slides in over 500 ms
    EXPECT_NEAR(Peak(1, 600, 950), 0.25, 0.02);   // 0.5 at -6 dB
    EXPECT_NEAR(Peak(1, 1050, 2900), 0.25, 0.02); // looped past its 1 s
    EXPECT_LT(Peak(1, 3100, 4000), 0.001f);       // ends with the item
}

TEST_F(OverlayFixture, AutoIntroEndsAtItsPointAndReportsWhatRemains) {
    TStreamStack stack(&owner);
    TNewStream ns;
    ns.Init();
    ns.FN = MusicLeft(10);
    ns.AutoJingle.Enabled = true;
    ns.AutoJingle.FN = ToneRight("jingle2.wav", 2);
    // Pos is where the intro ends, not where it starts: 2 s of jingle ending at 6000 ms begin at
    // 4000 ms. After 5000 ms of playing, 1000 ms remain, and AJRemain gives -1 both before the
    // start and after the end.
    ns.AutoJingle.Pos = 6000;
    TAudioEngine* e = stack.NewStream(ns);
    ASSERT_EQ(e->ErrCode(), 0);
    MarkStart();
    e->Play();
    harness->Advance(3000);
    EXPECT_EQ(e->AJRemain(), -1); // not mixed in yet
    harness->Advance(2000);
    EXPECT_NEAR(double(e->AJRemain()), 1000, 80);
    harness->Advance(2000);
    EXPECT_EQ(e->AJRemain(), -1); // ended
    EXPECT_LT(Peak(1, 0, 3950), 0.001f);
    EXPECT_GT(Peak(1, 4400, 5500), 0.45f);
    EXPECT_LT(Peak(1, 6100, 7000), 0.001f);
    // the envelope: faded in over 300 ms
    EXPECT_LT(Peak(1, 4000, 4100), 0.3f);
}

} // namespace
