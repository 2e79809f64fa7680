// The player's sound on a PulseAudio server: its output's threads (the one
// that renders the mix, the one that hands it to the server) run at
// real-time priority where the system allows it, the server holds a good
// part of a second of it, and a steady tone it plays is heard whole:
// nothing of it is lost. How long its gaps are on a busy
// machine is the drop-out benchmark's figure (bench/bench_dropouts.cpp),
// not a bound here: the test machine's load is not known.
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

// What the server holds of the player's stream (its buffer and its sink's
// latency), in ms, as pactl reports it; -1 without a stream.
double ServerHeldMs() {
    double us = -1;
    const auto r = test::RunTool("pactl", {"list", "sink-inputs"}, {}, 5000);
    for (const QByteArray& line : r.out.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("Buffer Latency:") || t.startsWith("Sink Latency:"))
            us = std::max(us, 0.0) + t.mid(t.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble();
    }
    return us < 0 ? -1 : us / 1000;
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

    // 2. The server holds a quarter second of it or so (it plays on while
    // the whole machine stands still for a moment), well above the 80 ms
    // of a low-latency stream.
    double held = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
            held = std::max(held, ServerHeldMs());
            return held >= 150;
        },
        int(test::RealTimeMs(10000))))
        << "the server holds at most " << held << " ms of the player's stream";

    // 3. To its end: heard whole (the fade-in and the fade-out at the ends
    // aside): a gap delays the tone, it never skips any of it.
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
    EXPECT_GT(double(to - from) / 48000, kToneS - 6 - 0.5)
        << "the tone is heard shorter than it is (fades aside)";
    // For the account: gaps (three samples in a row under -54 dBFS; a 1 kHz
    // sine at 48 kHz has at most one at each zero crossing).
    size_t run = 0, silent = 0;
    for (size_t i = from; i < to; ++i) {
        run = std::fabs(left[i]) < 0.002f ? run + 1 : 0;
        if (run == 3)
            silent += 3;
        else if (run > 3)
            ++silent;
    }
    std::printf("heard %.3f s of the tone's middle, %.1f ms of it silent\n", double(to - from) / 48000,
                double(silent) / 48);
}
