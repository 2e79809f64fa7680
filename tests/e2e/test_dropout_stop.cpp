// The operator's stop at once (a double click on Stop) on the real player:
// its PulseAudio output holds a good part of a second ahead in the server
// (here two seconds: its buffer set long), and the stop is heard as soon as
// the press is handled, not after all of that has played.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_tonemeter.h"

#include <csignal>
#include <cstdio>

using namespace kx;
using namespace kx::e2e;

namespace {

// The main output on the default PulseAudio sink with a buffer of bufferMs,
// the other roles unused.
bool WriteMainOutput(TStation& st, int bufferMs) {
    QString items =
        QStringLiteral("    item\n      Method = 0\n      DeviceID = ':default'\n      BufSize = %1\n"
                       "    end")
            .arg(bufferMs);
    for (int role = 1; role < 7; ++role)
        items += "\n    item\n      Method = -1\n      DevType = odNotUsed\n    end";
    return test::WriteAll(st.Data() + "system.ini",
                          ("object TSystemIni\n  OutputDevice = <\n" + items + ">\nend\n").toUtf8());
}

} // namespace

TEST(DropoutStopX11, ADoubleClickOnStopIsHeardAtOnce) {
    constexpr int kBufferMs = 2000, kHz = 1000;
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("parecord");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TScreenReaderBus bus;
    ASSERT_TRUE(bus.Start(d.St.Env));
    bus.Join(d.St.Env);
    d.St.Tone("kxtone.wav", kHz, 120);
    QDir().mkpath(d.St.Data());
    ASSERT_TRUE(WriteMainOutput(d.St, kBufferMs));
    ASSERT_TRUE(test::WriteAll(d.St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    TSinkRecording rec(d.St.Root.filePath("heard.wav"));
    ASSERT_TRUE(rec.Start(d.St.Env, 20));

    QString window;
    auto player = d.Player(window, {"file", "kxtone.wav"});
    const pid_t pid = pid_t(player->processId());
    ASSERT_FALSE(window.isEmpty()) << d.St.Errors(0).constData();
    // Heard steadily for a while: the server holds its full buffer.
    ASSERT_TRUE(WaitFor([&] { return TailLevel(rec.Wav, 1000) > 0.1f; }, int(test::RealTimeMs(30000))))
        << "the tone is not heard\n"
        << d.St.Errors(0).constData();
    const double heardAt = rec.Seconds();
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > heardAt + 3; }, int(test::RealTimeMs(30000))));
    ASSERT_GT(TailLevel(rec.Wav, 1000), 0.1f) << "the tone stopped by itself";

    QPoint stop;
    ASSERT_TRUE(WaitFor(
        [&] {
            stop = ButtonCentre(bus.Address, pid, "Stop");
            return !stop.isNull();
        },
        int(test::RealTimeMs(30000))));
    Xdo({"mousemove", "--sync", QString::number(stop.x()), QString::number(stop.y())});
    const double pressedAt = rec.Seconds();
    Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > pressedAt + kBufferMs / 1000.0 + 2; },
                        int(test::RealTimeMs(30000))));
    rec.Stop();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));

    const std::vector<float> left = LeftChannel(test::ReadAll(rec.Wav));
    const test::TToneMeter meter(left, 1);
    const int64_t from = int64_t(pressedAt * 48000);
    const std::vector<float> env = meter.Envelope(kHz, from, meter.Frames());
    const auto end = std::find_if(env.begin(), env.end(), [](float v) { return v < 0.05f; });
    ASSERT_NE(end, env.end()) << "the tone goes on after the stop";
    const double stopMs = double(end - env.begin()) / 48;
    std::printf("the stop heard %.0f ms after the double click (the output's buffer: %d ms)\n", stopMs,
                kBufferMs);
    // Without the cut the server's part of the buffer plays on first (over a
    // second here); the press itself takes a moment to be handled.
    EXPECT_LT(stopMs, kBufferMs / 4) << "the stop waited for the sound held ahead";
}
