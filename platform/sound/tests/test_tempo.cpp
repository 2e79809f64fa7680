// Tempo detection on decoding channels: click trains made by sox, the range
// a tempo is folded into, a track shorter than the window, and the channels
// and inputs it refuses.
#include "platform/sound/tests/sound_media.h"

#include <gtest/gtest.h>

using namespace soundtest;

namespace {

class Tempo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr)); }
    static void TearDownTestSuite() { BASS_Free(); }
    // A click every 60/bpm s for `seconds`.
    static QString Clicks(int bpm, int seconds) {
        const QString beat = MediaDir().filePath(QStringLiteral("beat%1.wav").arg(bpm));
        const QString out = MediaDir().filePath(QStringLiteral("clicks%1_%2.wav").arg(bpm).arg(seconds));
        if (!QFile::exists(out)) {
            EXPECT_TRUE(soundtest::Run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", beat, "synth", "0.03", "square",
                                    "900", "pad", "0", QString::number(60.0 / bpm - 0.03, 'f', 6)}));
            EXPECT_TRUE(soundtest::Run("sox", {beat, out, "repeat", QString::number(bpm * seconds / 60 - 1)}));
        }
        return out;
    }
    static HSTREAM Open(const QString& file) {
        const std::string path = Utf8(file);
        return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    }
};

TEST_F(Tempo, ClickTrainsWithinTheRange) {
    const struct {
        int bpm, seconds;
        DWORD minMax;
        double want;
    } cases[] = {
        {120, 90, (200u << 16) | 50u, 120}, // the window 20 s … 80 s
        {120, 12, (200u << 16) | 50u, 120}, // shorter than 20 s: the whole track
        {100, 60, (95u << 16) | 40u, 50},   // above the range: halved into it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        const HSTREAM h = Open(Clicks(c.bpm, c.seconds));
        ASSERT_NE(h, 0u);
        int calls = 0;
        const float bpm = BASS_FX_BPM_DecodeGet(
            h, 20, 80, c.minMax, BASS_FX_FREESOURCE, [](DWORD, float, void* u) { ++*static_cast<int*>(u); },
            &calls);
        EXPECT_NEAR(bpm, c.want, 1);
        EXPECT_GT(calls, 0);
        BASS_CHANNELINFO info;
        EXPECT_FALSE(BASS_ChannelGetInfo(h, &info)) << "the source is freed with the detection";
    }
}

TEST_F(Tempo, RefusedChannelsAndSilence) {
    EXPECT_EQ(BASS_FX_BPM_DecodeGet(0x7777, 20, 80, (200u << 16) | 50u, 0, nullptr, nullptr), -1.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    const QString silent = MediaDir().filePath("silent30.wav");
    ASSERT_TRUE(soundtest::Run("sox", {"-n", "-r", "44100", "-c", "1", silent, "trim", "0", "30"}));
    const HSTREAM s = Open(silent);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(BASS_FX_BPM_DecodeGet(s, 20, 80, (200u << 16) | 50u, 0, nullptr, nullptr), -1.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_UNKNOWN);
    // Without the free flag the caller keeps the channel.
    BASS_CHANNELINFO info;
    EXPECT_TRUE(BASS_ChannelGetInfo(s, &info));
    BASS_StreamFree(s);
    const std::string path = Utf8(Clicks(120, 12));
    const HSTREAM playing = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(playing, 0u);
    EXPECT_EQ(BASS_FX_BPM_DecodeGet(playing, 20, 80, (200u << 16) | 50u, 0, nullptr, nullptr), -1.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    BASS_StreamFree(playing);
}

} // namespace
