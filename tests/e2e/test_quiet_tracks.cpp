// Quiet tracks in the real player: a playlist of tones that never reach the
// music category's mix-point threshold (-14 dB, on in a fresh data folder)
// plays one track at a time, each next one at the category's fixed mix, heard
// on a private PulseAudio null sink.
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

// RMS of each 50 ms block of samples in [from, to).
std::vector<double> BlockRms(const std::vector<float>& s, int64_t from, int64_t to) {
    constexpr int64_t kBlock = 2400;
    std::vector<double> out;
    for (int64_t b = from; b + kBlock <= to; b += kBlock) {
        double sum = 0;
        for (int64_t i = b; i < b + kBlock; ++i)
            sum += double(s[size_t(i)]) * s[size_t(i)];
        out.push_back(std::sqrt(sum / kBlock));
    }
    return out;
}

} // namespace

TEST(QuietTracks, PlayOneAtATimeAtTheCategorysMix) {
    // The music category of a fresh profile: mix 2.5 s, fade-out 2 s, fade-in
    // 1.5 s, mix point detected at -14 dB.
    constexpr double kTrackS = 8, kMixS = 2.5;
    const int hz[] = {800, 1600, 2400, 3200};
    test::TPulseServer pulse;
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("sox");
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    // Tones peaking at -20 dBFS, under the threshold from start to end.
    QStringList rows;
    for (int h : hz) {
        rows << st.Media + QStringLiteral("/quiet %1.wav").arg(h);
        ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", rows.back(), "synth",
                                        QString::number(kTrackS), "sine", QString::number(h), "vol", "-20dB"})
                      .exitCode,
                  0);
    }
    const QString list = st.Media + "/show.m3u8";
    ASSERT_TRUE(test::WriteAll(list, (rows.join('\n') + '\n').toUtf8()));
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));

    const QString recFile = st.Root.filePath("rec.wav");
    TSinkRecording rec(recFile);
    ASSERT_TRUE(rec.Start(st.Env));
    auto player = st.Start({"file", list});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    // Until the last row has started, then the length of a track more.
    QStringList report;
    ASSERT_TRUE(st.WaitForReport(QStringLiteral("quiet %1").arg(hz[3]), int(test::RealTimeMs(60000)), report))
        << report.join('\n').toStdString() << st.Errors(0).constData();
    const double heard = rec.Seconds();
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > heard + kTrackS + 1; }, int(test::RealTimeMs(30000))));
    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));

    const std::vector<float> left = LeftChannel(test::ReadAll(recFile));
    const test::TToneMeter meter(left, 1);
    std::vector<int64_t> at;
    for (int h : hz) {
        at.push_back(meter.Onset(h, 0, meter.Frames(), 0.03f));
        ASSERT_GE(at.back(), 0) << h << " Hz is heard";
    }
    // One track at a time: each next one starts at the fixed mix, 2.5 s
    // before the end of the one before, never within its first half. The
    // main thread starts it once the mix point is reached, so a slow machine
    // may make it later, never earlier: the late side has room up to halfway
    // to where a track played to its end would put it.
    for (size_t i = 1; i < at.size(); ++i) {
        SCOPED_TRACE(hz[i]);
        const double gapMs = double(at[i] - at[i - 1]) / 48.0;
        std::printf("row %zu starts %.0f ms after row %zu\n", i + 1, gapMs, i);
        EXPECT_GT(gapMs, kTrackS * 1000 / 2) << "two rows start within the first half of a track";
        EXPECT_GT(gapMs, (kTrackS - kMixS) * 1000 - 100) << "the next row starts at the category's mix";
        EXPECT_LT(gapMs, (kTrackS - kMixS) * 1000 + double(test::RealTimeMs(1000)));
    }
    // The level heard is one track's: the loudest 50 ms from the first start
    // to the last end stays near the median (one tone); two tones together
    // would be 3 dB above it; a crossfade stays within about 1 dB of it.
    const int64_t last = std::min<int64_t>(meter.Frames(), at.back() + int64_t((kTrackS - 0.5) * 48000));
    std::vector<double> rms = BlockRms(left, at.front(), last);
    ASSERT_FALSE(rms.empty());
    const double loudest = *std::max_element(rms.begin(), rms.end());
    std::nth_element(rms.begin(), rms.begin() + rms.size() / 2, rms.end());
    const double one = rms[rms.size() / 2];
    std::printf("one track %.4f RMS, loudest block %.4f (%.1f dB above)\n", one, loudest,
                20 * std::log10(loudest / one));
    EXPECT_NEAR(one, 0.1 / std::sqrt(2.0), 0.015) << "the tone's own level";
    EXPECT_LT(loudest, one * 1.25) << "tracks heard on top of each other";
}
