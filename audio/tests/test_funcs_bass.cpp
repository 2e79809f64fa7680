// Error texts, durations with the cache, and average bit rates.
#include "audio/funcs_bass.h"
#include "audio/tests/audio_media.h"
#include "platform/sound/kx_sound.h"

#include <gtest/gtest.h>

using namespace kx;
using namespace audiotest;

namespace {

TEST(FuncsBass, ErrorTexts) {
    const struct {
        int code;
        bool append;
        const char* want;
    } cases[] = {
        {23, true, "wrong device selected, please check settings"},
        {2, false, "unable to open the file/invalid server address"},
        {3003, true, "minute file not found"},
        {999, true, "No description (999)"},
        {999, false, "No description"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetBassErrorText(c.code, c.append), c.want) << c.code;
}

TEST(FuncsBass, DurationsAndBitrate) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    const QString tone = Sox("tone10.wav", {"synth", "10", "sine", "440", "gain", "-6"});
    EXPECT_EQ(GetFileDuration(tone), 10000);
    EXPECT_EQ(GetFileDuration("http://radio.example.invalid/live #30"), 30000);
    EXPECT_EQ(GetFileDuration("/nonexistent/file.mp3"), 0);

    // the cache answers first; a measured length is stored
    int stored = -1;
    SetDurationCacheCallbacks(
        [](const QString& f, int32_t& ms) {
            if (!f.endsWith("cached.mp3")) return false;
            ms = 1234;
            return true;
        },
        [&](const QString&, int32_t& ms) { stored = ms; });
    EXPECT_EQ(GetFileDuration("/x/cached.mp3"), 1234);
    EXPECT_EQ(stored, -1);
    EXPECT_EQ(GetFileDuration(tone), 10000);
    EXPECT_EQ(stored, 10000);
    SetDurationCacheCallbacks(nullptr, nullptr);

    const QString mp3 = Dir().filePath("cbr128.mp3");
    kx::test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-i", tone, "-b:a", "128k", mp3});
    EXPECT_NEAR(GetAverageBitrate(mp3), 128, 3);
    const QString empty = Dir().filePath("empty.mp3");
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(GetAverageBitrate(empty), 0);
    EXPECT_FALSE(GetOutputDevices().empty()); // device 0 at least
    BASS_Free();
}

} // namespace
