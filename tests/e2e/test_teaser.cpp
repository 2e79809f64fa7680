// A teaser in the real player: a playlist opens with a teaser item, and the
// montage of its start file, hooks of the two coming tracks, a transition
// and its end file is heard on the private PulseAudio null sink, in that
// order, before the first of those tracks plays.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <csignal>
#include <cstring>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

// The interleaved samples of a 16-bit stereo WAV, in [-1, 1].
std::vector<float> WavSamples(const QByteArray& wav) {
    const qsizetype data = wav.indexOf("data");
    if (data < 0) return {};
    const qsizetype bytes = std::max<qsizetype>(0, (wav.size() - data - 8) / 4 * 4);
    std::vector<float> out(size_t(bytes / 2));
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t s;
        std::memcpy(&s, wav.constData() + data + 8 + qsizetype(i) * 2, 2);
        out[i] = float(s) / 32768.0f;
    }
    return out;
}

// Seconds where the tone first sounds (above level for 100 ms) at or after
// from; -1 when it does not.
double FirstSounding(const test::TToneMeter& m, int hz, double from, float level = 0.05f) {
    const int64_t first = std::max<int64_t>(int64_t(from * 48000), test::TToneMeter::W);
    const std::vector<float> env = m.Envelope(hz, first, m.Frames());
    int run = 0;
    for (size_t k = 0; k < env.size(); ++k) {
        run = env[k] > level ? run + 1 : 0;
        if (run == 4800) return double(first + int64_t(k) - run) / 48000.0;
    }
    return -1;
}

} // namespace

TEST(Teaser, PlaysTheMontageOfTheComingTracksBeforeThem) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    const QString start = st.Tone("start.wav", 800, 2);
    const QString trans = st.Tone("trans.wav", 1600, 1);
    const QString end = st.Tone("end.wav", 2400, 2);
    st.Tone("h1.wav", 3200, 8);
    st.Tone("h2.wav", 4000, 8);
    // Hooks of 2 s found in the tracks themselves; tracks over 5 s count.
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini",
                               "object TPlayerIni\n  AskOnExit = False\n"
                               "  VOExcludeShort = 5000\n  TeaserLog = True\nend\n"));
    ASSERT_TRUE(test::WriteAll(
        st.Media + "/show.m3u8",
        QString("#EXTM3U\nTEASER=%1|%2|%3|P|2||2|S|2000\nh1.wav\nh2.wav\n").arg(start, trans, end).toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));

    const QString recording = st.Root.filePath("out.wav");
    TSinkRecording rec(recording);
    ASSERT_TRUE(rec.Start(st.Env, 50));
    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();
    // The montage lasts some 8 s; then the first coming track plays.
    ASSERT_TRUE(WaitFor([&] { return st.Report().join('\n').contains("h1"); }, int(test::RealTimeMs(60000))))
        << st.Report().join('\n').toStdString();
    const double heardAt = rec.Seconds();
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > heardAt + 3; }, int(test::RealTimeMs(30000))));
    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();

    const std::vector<float> s = WavSamples(test::ReadAll(recording));
    const test::TToneMeter m(s, 2);
    const QString log = QString::fromUtf8(test::ReadAll(st.Data() + "Log/teaser.log"));
    const std::string why = st.Report().join('\n').toStdString() + "\n" + log.toStdString();
    // start, hook of h1, transition, hook of h2, end; then h1 itself
    const double tStart = FirstSounding(m, 800, 0);
    ASSERT_GE(tStart, 0) << why;
    const double tHook1 = FirstSounding(m, 3200, tStart);
    const double tTrans = FirstSounding(m, 1600, tStart);
    const double tHook2 = FirstSounding(m, 4000, tStart);
    const double tEnd = FirstSounding(m, 2400, tStart);
    ASSERT_GE(tEnd, 0) << why;
    const double tTrack = FirstSounding(m, 3200, tEnd);
    EXPECT_LT(tStart, tHook1) << why;
    EXPECT_LT(tHook1, tTrans) << why;
    EXPECT_LT(tTrans, tHook2) << why;
    EXPECT_LT(tHook2, tEnd) << why;
    EXPECT_LT(tEnd, tTrack) << why;
    // each hook lasts its 2 s; the montage about 2 + 2 + 1 + 2 + 2 s less the mixes
    EXPECT_NEAR(tTrans - tHook1, 1.5, 0.3) << why;
    EXPECT_NEAR(tTrack - tStart, 7.5, 1.5) << why;
    EXPECT_TRUE(log.contains("TL-Done")) << log.toStdString();
    EXPECT_FALSE(log.contains("NC-Timeout")) << log.toStdString();
}
