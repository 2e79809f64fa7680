// The track scanner against FFmpeg's silence detection on sox-made fixtures.
#include "audio/audio_trackscan.h"
#include "audio/tests/audio_media.h"

#include <gtest/gtest.h>

using namespace kx;
using namespace audiotest;

namespace {

struct ScanFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr)); }
    void TearDown() override { BASS_Free(); }
};

constexpr double StartThr = 0.0177827941, EndThr = 0.0070794578438; // -35 dB, -43 dB

TEST_F(ScanFixture, LeadAndTailAgreeWithFfmpeg) {
    struct Case {
        const char* name;
        QStringList fx;
    };
    const Case cases[] = {
        {"lead_tail.wav", {"synth", "3", "sine", "440", "gain", "-6", "pad", "1.3", "2.2"}},
        {"short_lead.wav", {"synth", "2", "sine", "440", "gain", "-6", "pad", "0.01", "0.5"}},
    };
    for (const Case& c : cases) {
        const QString f = Sox(c.name, c.fx);
        TTrackScanner sc(StartThr, EndThr, 0, 0.01, false);
        const TTrackScanData d = sc.Scan(f, stSilence);
        const TSilence startRef = FfmpegSilence(f, -35), endRef = FfmpegSilence(f, -43);
        SCOPED_TRACE(c.name);
        ASSERT_GT(d.length_sec, 0);
        // the scan keeps a lead of 25 ms (half the sound's start when shorter)
        const double sound = d.start_sec + std::min(0.025, d.start_sec);
        if (startRef.firstEnd > 0) {
            EXPECT_NEAR(sound, startRef.firstEnd, 0.010);
        }
        EXPECT_NEAR(d.length_sec - d.end_sec, endRef.lastStart, 0.010);
    }
    // a sound starting within 25 ms gets a lead of half that time
    TTrackScanner sc(StartThr, EndThr, 0, 0.01, false);
    const TTrackScanData d = sc.Scan(Sox("short_lead.wav", {}), stSilence);
    EXPECT_NEAR(d.start_sec, 0.005, 0.002);
}

TEST_F(ScanFixture, PureSilenceAndGivenPoints) {
    const QString silent = Sox("silent.wav", {"trim", "0", "3"});
    TTrackScanner sc(StartThr, EndThr, 0, 0.01, false);
    const TTrackScanData d = sc.Scan(silent, stSilence);
    EXPECT_NEAR(d.start_sec, 3.0 - 0.025, 0.001);
    EXPECT_EQ(d.end_bytes, 0);

    const QString tone = Sox("tone10.wav", {"synth", "10", "sine", "440", "gain", "-6"});
    TTrackScanner given(StartThr, EndThr, 0, 0.01, false);
    given.StartSec = 1.5;
    given.EndSec = 8.0;
    const TTrackScanData g = given.Scan(tone, stSilence);
    EXPECT_EQ(g.start_bytes, -1);
    EXPECT_DOUBLE_EQ(g.start_sec, 1.5);
    EXPECT_NEAR(g.end_sec, 2.0, 0.001);

    TTrackScanner missing(StartThr, EndThr, 0, 0.01, false);
    const TTrackScanData m = missing.Scan("/nonexistent/x.wav", stSilence | stMix);
    EXPECT_EQ(m.length_bytes, 0);
    EXPECT_EQ(m.DetectedMixPoint, 0);
    EXPECT_EQ(m.start_sec, 0);
}

TEST_F(ScanFixture, MixPointAndReplayGain) {
    // loud 3 s, then 70 s quiet (-50 dB), so nothing above the mix threshold
    // lies in the last minute: mix point = 60 s
    const QString f = Sox("quiet_end.wav", {"synth", "3", "sine", "440", "gain", "-6", ":", "synth", "70",
                                            "sine", "440", "gain", "-50"});
    TTrackScanner sc(StartThr, EndThr, 0, 0.1, false);
    const TTrackScanData d = sc.Scan(f, stMix);
    EXPECT_EQ(d.DetectedMixPoint, 60000);

    const QString tone = Sox("tone10.wav", {"synth", "10", "sine", "440", "gain", "-6"});
    // +60 dB is ignored, -6 dB scales the samples by 0.501: -6 dB of a -6 dB
    // tone (0.5) falls below a 0.3 threshold
    TTrackScanner loud(StartThr, EndThr, 60, 0.3, false);
    EXPECT_LT(loud.Scan(tone, stMix).DetectedMixPoint, 50);
    TTrackScanner soft(StartThr, EndThr, -6, 0.3, false);
    EXPECT_EQ(soft.Scan(tone, stMix).DetectedMixPoint, 10000);
}

} // namespace
