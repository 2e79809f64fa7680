// Windows Media servers: an "mms:" address against a local MMS-over-HTTP
// server plays its WMA stream with the header's tags and buffering; servers
// that refuse, answer as something else or never answer fail with the code
// that says which.
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_mmsserver.h"
#include "tests/support/kx_need.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct MmsStream : ::testing::Test {
    kx::test::TMmsServer Server;
    void SetUp() override {
        KX_NEED(Server.Start("Station WM"), "python3 and ffmpeg");
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 700);
    }
    void TearDown() override { BASS_Free(); }
};

bool TagHas(DWORD chan, DWORD kind, const char* text) {
    for (const char* t = BASS_ChannelGetTags(chan, kind); t && *t; t += std::strlen(t) + 1)
        if (std::strcmp(t, text) == 0) return true;
    return false;
}

// The tone's level at 1000 Hz over a block (a single-bin DFT).
double ToneLevel(const std::vector<float>& stereo) {
    double re = 0, im = 0;
    const size_t n = stereo.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        re += stereo[2 * i] * std::cos(2 * M_PI * 1000 * double(i) / 44100);
        im += stereo[2 * i] * std::sin(2 * M_PI * 1000 * double(i) / 44100);
    }
    return 2 * std::hypot(re, im) / double(n);
}

TEST_F(MmsStream, PlaysTheWindowsMediaStreamWithItsTagsToTheEnd) {
    for (const QString& url :
         {Server.Url("/live"), Server.Url("/live", "MMSH"), Server.Url("/live", "MMS")}) {
        SCOPED_TRACE(url.toStdString());
        const HSTREAM chan =
            BASS_StreamCreateURL(url.toUtf8(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
        ASSERT_NE(chan, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(chan, &info));
        EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_WMA));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_TRUE(TagHas(chan, BASS_TAG_WMA, "title=Station WM"));
        EXPECT_EQ(BASS_ChannelGetTags(chan, BASS_TAG_META), nullptr);
        std::vector<float> all, buf(4096 * 2);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(kx::test::RealTimeMs(20000) / 1000);
        while (BASS_ChannelIsActive(chan) != BASS_ACTIVE_STOPPED && std::chrono::steady_clock::now() < end) {
            const DWORD got = BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4));
            if (got == DWORD(-1)) break;
            all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
            if (got == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // real time: the download
        }
        // the server sent it all: the buffer counts as full
        EXPECT_EQ(BASS_StreamGetFilePosition(chan, BASS_FILEPOS_WMA_BUFFER), 100u);
        EXPECT_NEAR(double(all.size() / 2), 4 * 44100.0, 44100 * 0.1) << "the whole stream plays";
        ASSERT_GT(all.size(), size_t(44100 * 2 * 2));
        const std::vector<float> second(all.begin() + 44100 * 2, all.begin() + 44100 * 4);
        // ffmpeg's sine is at an eighth of full scale, and 3 dB down in each channel of the stereo
        EXPECT_NEAR(ToneLevel(second), 0.125 * M_SQRT1_2, 0.01);
        EXPECT_TRUE(BASS_StreamFree(chan));
    }
}

// Each failure says what it was: nobody there, a server that answers but not
// as a Windows Media server, a path the server does not have, a server that
// never answers (after the connect time-out of each way); an address naming
// anything but a network way is refused before any connection.
TEST_F(MmsStream, FailuresSayWhatWentWrong) {
    const int nobody = kx::test::FreePort();
    struct TCase {
        QString url;
        int error;
    } cases[] = {
        {QStringLiteral("mms://127.0.0.1:%1/live").arg(nobody), BASS_ERROR_FILEOPEN},
        {Server.Url("/page"), BASS_ERROR_FILEFORM},
        {Server.Url("/missing"), BASS_ERROR_FILEOPEN},
        {QStringLiteral("mms://127.0.0.1:%1/live").arg(Server.SilentPort), BASS_ERROR_TIMEOUT},
        {QStringLiteral("mmsu://127.0.0.1:%1/live").arg(Server.Port), BASS_ERROR_ILLPARAM},
        {QStringLiteral("mms:/etc/passwd"), BASS_ERROR_ILLPARAM},
        {QStringLiteral("mmsfile:///etc/passwd"), BASS_ERROR_ILLPARAM},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(BASS_StreamCreateURL(c.url.toUtf8(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - t0,
                  std::chrono::milliseconds(kx::test::RealTimeMs(3000)))
            << "two ways of 700 ms at the most";
    }
}

} // namespace
