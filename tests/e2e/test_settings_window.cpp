// The settings window of the real player on a desktop: Ctrl+Shift+O opens
// it on General, the operator walks the tree and ticks a box with keys, OK
// writes player.ini; opened again, a change that Escape cancels leaves the
// file as it was.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_need.h"

#include <QtCore/QFileInfo>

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
