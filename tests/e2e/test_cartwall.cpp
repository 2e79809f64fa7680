// The cart wall in the real player on an X server: a CART tab of the
// playlist strip whose hot-key modifier is Ctrl; Ctrl, then "1" plays its
// first cart over the programme while the programme ducks to 25 %, heard on
// the private PulseAudio null sink; the wall comes back after a restart.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QFileInfo>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

int64_t RecordedFrames(const QString& file) {
    return std::max<int64_t>(0, (QFileInfo(file).size() - 44) / 4);
}

} // namespace

TEST(CartWallX11, ACartsHotKeyPlaysItOverTheDuckedProgrammeAndTheWallSurvivesARestart) {
    KX_NEED_TOOL("xdotool");
    KX_NEED_TOOL("openbox");
    KX_NEED_TOOL("xprop");
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.UseTestDisplay();
    const QString programme = st.Tone("programme.wav", 1000, 900);
    const QString cart = st.Tone("cart.wav", 3000, 5);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    const QString profile = st.Data() + "Profile/Default.prf";
    {
        TProfileStd p;
        p.PlaylistTabs->Clear();
        p.CartPanelSet->Clear();
        TPlaylistTab& music = p.PlaylistTabs->Add();
        music.Caption = "Music";
        TPlaylistTab& wall = p.PlaylistTabs->Add();
        wall.Caption = "Carts";
        wall.TabType = 2;
        p.CartPanelSet->Add().PanelType = -1;
        TCartPanelSetItem& set = p.CartPanelSet->Add();
        set.Cols = 2;
        set.Rows = 1;
        set.HotKeyBase = 1; // Ctrl
        TCartItem& c = set.CartItems->Add();
        c.FN = cart;
        c.Title = "Station ID";
        c.Len = 5000;
        set.CartItems->Add();
        p.CPPlaylistVol = 25;
        ASSERT_TRUE(p.Save(profile));
    }

    const auto wm = StartWindowManager(st.Root.filePath("wmconfig"));
    ASSERT_TRUE(wm) << "openbox did not start";
    // Each run: the programme plays, Ctrl then "1" starts the cart, which
    // plays to its end; returns the recording.
    auto run = [&](int n) -> QString {
        const QString recording = st.Root.filePath(QString("out%1.wav").arg(n));
        TSinkRecording rec(recording);
        EXPECT_TRUE(rec.Start(st.Env, 50));
        auto player = st.Start({"file", programme});
        const pid_t pid = pid_t(player->processId());
        EXPECT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(n).constData();
        QString window;
        EXPECT_TRUE(WaitFor(
            [&] {
                window = FindWindow(pid, "Orvalis");
                return !window.isEmpty();
            },
            test::RealTimeMs(20000)));
        EXPECT_TRUE(WaitFor([&] { return TailLevel(recording, 1000) > 0.1f; }, test::RealTimeMs(30000)))
            << st.Errors(n).constData();
        const int64_t playing = RecordedFrames(recording);
        WaitFor([&] { return RecordedFrames(recording) > playing + 96000; }, test::RealTimeMs(10000));
        Xdo({"windowactivate", "--sync", window});
        Xdo({"key", "--clearmodifiers", "Control_L"});
        Xdo({"key", "--clearmodifiers", "1"});
        EXPECT_TRUE(WaitFor([&] { return TailLevel(recording, 3000) > 0.05f; }, test::RealTimeMs(10000)))
            << "the cart is heard\n"
            << st.Report().join('\n').toStdString() << st.Errors(n).constData();
        EXPECT_TRUE(WaitFor(
            [&] {
                const float tone = TailLevel(recording, 3000);
                return tone >= 0 && tone < 0.005f;
            },
            test::RealTimeMs(20000)));
        const int64_t gone = RecordedFrames(recording);
        EXPECT_TRUE(WaitFor([&] { return RecordedFrames(recording) > gone + 144000; }, test::RealTimeMs(20000)));
        rec.Stop();
        EXPECT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
        EXPECT_EQ(player->exitCode(), 0) << st.Errors(n).constData();
        return recording;
    };
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const QString recording = run(n);
        if (HasFatalFailure()) return;
        // The cart's 3 kHz sounded about its 5 s; under it the programme is at a
        // quarter of its level, before and after at its whole level.
        const std::vector<float> s = WavSamples(test::ReadAll(recording));
        const test::TToneMeter m(s, 2);
        const std::vector<float> env = m.Envelope(3000, 0, m.Frames());
        int64_t first = -1, last = -1;
        for (size_t k = 0; k < env.size(); ++k)
            if (env[k] > 0.05f) {
                if (first < 0) first = int64_t(k) + test::TToneMeter::W;
                last = int64_t(k) + test::TToneMeter::W;
            }
        ASSERT_GE(first, 0);
        EXPECT_GT(last - first, 4 * 48000);
        EXPECT_LT(last - first, 6 * 48000);
        const float before = m.Level(1000, first - 96000, first - 9600);
        ASSERT_GT(before, 0.1f);
        const float under = m.Level(1000, first + 48000, last - 48000);
        const float after = m.Level(1000, last + 72000, last + 120000);
        EXPECT_NEAR(under / before, 0.25, 0.06) << "the programme ducked to 25 %";
        EXPECT_NEAR(after / before, 1.0, 0.1) << "and came back";
    }
    // The wall as the program saved it at its close.
    TProfileStd back;
    ASSERT_TRUE(back.Read(profile));
    ASSERT_GE(back.CartPanelSet->Count(), 2);
    const TCartPanelSetItem& saved = (*back.CartPanelSet)[1];
    EXPECT_EQ(saved.Cols(), 2);
    EXPECT_EQ(saved.HotKeyBase(), 1);
    ASSERT_GE(saved.CartItems->Count(), 1);
    EXPECT_EQ((*saved.CartItems)[0].FN(), cart);
}
