// The player's sound on a PulseAudio server holds on a busy machine: its
// output's threads (the one that renders the mix, the one that hands it to
// the server) run at real-time priority where the system allows it, and a
// steady tone it plays is heard whole, without a gap.
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace kx;
using namespace kx::e2e;

namespace {

// The threads of a process running under SCHED_FIFO or SCHED_RR, by name.
QStringList RealTimeThreads(pid_t pid) {
    QStringList out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = test::ReadAll(tasks + "/" + tid + "/stat");
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');                      // [0] is field 3
        if (f.size() > 38 && (f[38].toInt() == SCHED_FIFO || f[38].toInt() == SCHED_RR)) // field 41
            out << QString::fromUtf8(stat.mid(open + 1, close - open - 1)) + "/" + tid;
    }
    return out;
}

bool MayRunRealTime() {
    sched_param sp{};
    sp.sched_priority = 1;
    bool ok = false;
    std::thread([&] { ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0; }).join();
    return ok;
}

} // namespace

TEST(DropoutSound, TonePlaysWholeFromRealTimeSoundThreads) {
    constexpr double kToneS = 12;
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("sox");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    const QString tone = st.Media + "/tone.wav";
    ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth",
                                    QString::number(kToneS), "sine", "1000", "vol", "0.5"})
                  .exitCode,
              0);
    const QString list = st.Media + "/show.m3u8";
    ASSERT_TRUE(test::WriteAll(list, "#EXTM3U\n" + tone.toUtf8() + "\n"));
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));

    TSinkRecording rec(st.Root.filePath("rec.wav"));
    ASSERT_TRUE(rec.Start(st.Env));
    auto player = st.Start({"file", list});
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return TailLevel(rec.Wav, 1000) > 0.05f; }, int(test::RealTimeMs(60000))))
        << "the tone is not heard\n"
        << st.Errors(0).constData();

    // 1. While it plays: the render thread and the server's stream thread
    // run at real-time priority (the right to it is there: root or a limit).
    if (MayRunRealTime()) {
        const QStringList rt = RealTimeThreads(pid);
        EXPECT_GE(rt.size(), 2) << "real-time threads: " << rt.join(' ').toStdString();
    }

    // 2. To its end: heard whole, with no silent run inside it (the fade-in
    // and the fade-out at the ends aside).
    const double heardAt = rec.Seconds();
    ASSERT_TRUE(
        WaitFor([&] { return rec.Seconds() > heardAt + kToneS + 1 && TailLevel(rec.Wav, 1000) < 0.01f; },
                int(test::RealTimeMs(60000))));
    rec.Stop();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));

    const std::vector<float> left = LeftChannel(test::ReadAll(rec.Wav));
    const auto loud = [](float s) { return std::fabs(s) > 0.02f; };
    const auto first = std::find_if(left.begin(), left.end(), loud);
    const auto last = std::find_if(left.rbegin(), left.rend(), loud);
    ASSERT_NE(first, left.end());
    const size_t from = size_t(first - left.begin()) + 2 * 48000,
                 to = left.size() - size_t(last - left.rbegin()) - 4 * 48000;
    ASSERT_GT(to, from);
    // Samples lost would shorten it.
    EXPECT_GT(double(to - from) / 48000, kToneS - 6 - 0.05) << "the tone is heard shorter than it is";
    // A 1 kHz sine at 48 kHz has at most one sample under -54 dBFS at each
    // zero crossing: three in a row are a gap.
    size_t run = 0, longest = 0, gaps = 0;
    for (size_t i = from; i < to; ++i) {
        if (std::fabs(left[i]) < 0.002f) {
            if (++run == 3) ++gaps;
            longest = std::max(longest, run);
        } else {
            run = 0;
        }
    }
    EXPECT_EQ(gaps, 0u) << "gaps in the tone, the longest " << double(longest) / 48 << " ms";
}
