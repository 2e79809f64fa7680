// The settings window of the real player on a desktop: Ctrl+Shift+O opens
// it on General, the operator walks the tree and ticks a box with keys, OK
// writes player.ini; opened again, a change that Escape cancels leaves the
// file as it was. A change that the program applies on OK is heard at once
// on the recorded sink, without a restart.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cmath>
#include <csignal>

using namespace kx;
using namespace kx::e2e;

TEST(SettingsWindowX11, KeysChangeASettingThatOkWritesAndEscapeLeavesAlone) {
    KX_NEED_DESKTOP();
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    Keys(window, {"ctrl+shift+o"});
    QString settings;
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Screenshot("settings_window_general");
    // The tree has the keyboard: the last node is Relay; its first box is
    // "Wait for the track to finish"; Return is OK.
    Keys(settings, {"End", "Tab", "space", "Return"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));
    // A round trip through the message loop: OK's steps have ended.
    EXPECT_EQ(st.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(), QByteArray::number(0x4F52564C));
    const QByteArray ini = test::ReadAll(st.Data() + "player.ini");
    EXPECT_TRUE(ini.contains("RelayWaitSongToFinish = True")) << ini.constData();

    // Opened again: a change that Escape cancels writes nothing.
    const QDateTime written = QFileInfo(st.Data() + "player.ini").lastModified();
    Keys(window, {"ctrl+shift+o"});
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Keys(settings, {"Tab", "space", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));
    EXPECT_EQ(st.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(), QByteArray::number(0x4F52564C));
    EXPECT_EQ(QFileInfo(st.Data() + "player.ini").lastModified(), written);
    EXPECT_EQ(player->state(), QProcess::Running);
    Stop(player);
}

// The programme plays at half volume under the volume control; unticking
// "Volume control" (the Controls node) and OK bring it to full volume at
// once, and the profile keeps the switch.
TEST(SettingsWindowX11, TurningTheVolumeControlOffIsHeardAtOnce) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    const QString programme = st.Tone("programme.wav", 1000, 300);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    {
        TProfileStd p;
        p.ctrVolume = true;
        p.Volume = 500;
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }
    TSinkRecording rec(st.Root.filePath("main.wav"));
    ASSERT_TRUE(rec.Start(st.Env, 50));
    QString window;
    auto player = d.Player(window, {"file", programme});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return TailLevel(rec.Wav, 1000) > 0.02f; }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    // Steady: past the start's fade.
    float before = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const float now = TailLevel(rec.Wav, 1000);
            const bool steady = now > 0.02f && std::abs(now - before) < 0.01f;
            before = now;
            WaitFor([] { return false; }, 300);
            return steady;
        },
        int(test::RealTimeMs(20000))));

    Keys(window, {"ctrl+shift+o"});
    QString settings;
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    // From General down to the 14th node, Controls; its third box is
    // "Volume control"; Return is OK.
    QStringList keys(13, QStringLiteral("Down"));
    keys << "Tab" << "Tab" << "Tab" << "space" << "Return";
    Keys(settings, keys);
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));
    float after = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            after = TailLevel(rec.Wav, 1000);
            return after > before * 1.6f;
        },
        int(test::RealTimeMs(10000))))
        << "before " << before << ", after " << after;
    EXPECT_EQ(player->state(), QProcess::Running) << "no restart";
    std::printf("programme level at half volume %.3f, after OK %.3f\n", before, after);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(60000))));
    const QByteArray profile = test::ReadAll(st.Data() + "Profile/Default.prf");
    EXPECT_TRUE(profile.contains("ctrVolume = False")) << profile.constData();
}
