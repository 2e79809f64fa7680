// Overlays in the real player on an X server: a scheduled overlay event and a
// jingle key each play over the programme while the programme ducks to 25 %
// and comes back, heard on the private PulseAudio null sink.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTime>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

// Frames recorded so far.
int64_t RecordedFrames(const QString& file) {
    return std::max<int64_t>(0, (QFileInfo(file).size() - 44) / 4);
}

// Stretches [first, last) frame where the tone is above level.
std::vector<std::pair<int64_t, int64_t>> Stretches(const test::TToneMeter& m, int hz, float level) {
    std::vector<std::pair<int64_t, int64_t>> out;
    const std::vector<float> env = m.Envelope(hz, 0, m.Frames());
    int64_t start = -1;
    for (size_t k = 0; k <= env.size(); ++k) {
        const bool on = k < env.size() && env[k] > level;
        const int64_t frame = int64_t(k) + test::TToneMeter::W;
        if (on && start < 0) start = frame;
        if (!on && start >= 0) {
            if (frame - start > 48000) out.push_back({start, frame}); // longer than a second
            start = -1;
        }
    }
    return out;
}

} // namespace

TEST(OverlayX11, ScheduledOverlayAndJingleKeyPlayOverTheDuckedProgramme) {
    KX_NEED_TOOL("xdotool");
    KX_NEED_TOOL("openbox");
    KX_NEED_TOOL("xprop");
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    // Events are times of day: not across midnight.
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 300; }, 305000);

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.UseTestDisplay();
    const QString programme = st.Tone("programme.wav", 1000, 600);
    const QString event = st.Tone("event.wav", 3000, 5);
    const QString jingle = st.Tone("jingle.wav", 2200, 5);
    QDir().mkpath(st.Data() + "Profile");
    QDir().mkpath(st.Data() + "Presets/Schedule");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    {
        TProfileStd p;
        p.JVol = 25;
        p.ScheduleFadeTime = 600;
        (*p.Jingles)[1].Value = jingle; // the digit 1 plays it
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }
    // The overlay event, a little after the start.
    QDateTime at = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(25000));
    at = at.addMSecs(1000 - at.time().msec());
    ASSERT_TRUE(test::WriteAll(
        st.Data() + "Presets/Schedule/Default.sdl",
        QString("\xEF\xBB\xBF[event0]\r\nDateTime=%1\r\nFileName=%2\r\nTaskName=News jingle\r\nAbove=1\r\n"
                "MuteLev=25\r\n")
            .arg(at.toString("yyyy-MM-dd HH:mm:ss"), event)
            .toUtf8()));

    const QString recording = st.Root.filePath("out.wav");
    TSinkRecording rec(recording);
    ASSERT_TRUE(rec.Start(st.Env, 50));

    // The window manager makes the window active for the operator's key.
    const auto wm = StartWindowManager(st.Root.filePath("wmconfig"));
    ASSERT_TRUE(wm) << "openbox did not start";
    auto player = st.Start({"file", programme});
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    QString window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = FindWindow(pid, "Orvalis");
            return !window.isEmpty();
        },
        test::RealTimeMs(20000)));
    auto reported = [&](const QString& text) { return st.Report().join('\n').contains(text); };
    // The programme plays; the event plays over it and ends.
    ASSERT_TRUE(WaitFor([&] { return TailLevel(recording, 1000) > 0.1f; }, test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    ASSERT_TRUE(WaitFor([&] { return reported("[A] Schedule: event.wav event"); }, test::RealTimeMs(90000)))
        << st.Report().join('\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return TailLevel(recording, 3000) > 0.05f; }, test::RealTimeMs(10000)));
    ASSERT_TRUE(WaitFor(
        [&] {
            const float tone = TailLevel(recording, 3000);
            return tone >= 0 && tone < 0.005f;
        },
        test::RealTimeMs(20000)));
    // 3 s of the programme alone after it
    const int64_t eventGone = RecordedFrames(recording);
    ASSERT_TRUE(
        WaitFor([&] { return RecordedFrames(recording) > eventGone + 144000; }, test::RealTimeMs(20000)));
    // The jingle key: the digit 1 typed into the window, which the window
    // manager makes active.
    Xdo({"windowactivate", "--sync", window});
    Xdo({"key", "--clearmodifiers", "1"});
    ASSERT_TRUE(WaitFor([&] { return reported("[A] Jingle jingle"); }, test::RealTimeMs(20000)))
        << st.Report().join('\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return TailLevel(recording, 2200) > 0.05f; }, test::RealTimeMs(10000)));
    ASSERT_TRUE(WaitFor(
        [&] {
            const float tone = TailLevel(recording, 2200);
            return tone >= 0 && tone < 0.005f && TailLevel(recording, 1000) > 0.1f;
        },
        test::RealTimeMs(20000)));
    const int64_t jingleGone = RecordedFrames(recording);
    ASSERT_TRUE(
        WaitFor([&] { return RecordedFrames(recording) > jingleGone + 144000; }, test::RealTimeMs(20000)));

    rec.Stop();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();

    // The event's tone (3 kHz) and the jingle's (2.2 kHz) each sounded for
    // their length; under each the programme (1 kHz) is at a quarter of its
    // level, before and after at its whole level.
    const std::vector<float> s = WavSamples(test::ReadAll(recording));
    const test::TToneMeter m(s, 2);
    for (const int hz : {3000, 2200}) {
        SCOPED_TRACE(hz);
        const auto stretches = Stretches(m, hz, 0.05f);
        ASSERT_FALSE(stretches.empty());
        // a dropout of a busy machine's sound server splits a stretch
        const int64_t first = stretches.front().first, last = stretches.back().second;
        EXPECT_GT(last - first, 4 * 48000);
        EXPECT_LT(last - first, 6 * 48000);
        // long windows: their median outlasts a dropout of a busy machine
        const float before = m.Level(1000, first - 105600, first - 9600);
        ASSERT_GT(before, 0.1f);
        const float under = m.Level(1000, first + 48000, last - 48000);
        const float after = m.Level(1000, last + 19200, last + 96000);
        RecordProperty("Under", int(under / before * 100));
        EXPECT_NEAR(under / before, 0.25, 0.06) << "the programme ducked to 25 %";
        EXPECT_NEAR(after / before, 1.0, 0.1) << "and came back\n" << st.Report().join('\n').toStdString();
    }
}
