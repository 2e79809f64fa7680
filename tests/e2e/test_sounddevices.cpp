// Where the programme is heard is chosen in the real player: the settings
// window's main sound card group opens the device dialog, the operator
// types the second sink's name and confirms both windows, and the playing
// programme moves to that sink while the first one falls silent. The
// choice is in system.ini afterwards.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "tests/support/kx_need.h"

#include <csignal>

using namespace kx;
using namespace kx::e2e;

TEST(SoundDevicesX11, TheOutputChosenInTheDeviceDialogIsWhereTheProgrammeIsHeard) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    TDesktopStation ds;
    KX_NEED(ds.Start(), "a private PulseAudio server and openbox");
    ASSERT_TRUE(ds.Pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxsecond", "rate=48000",
                                "sink_properties=device.description=KxSecond"}));
    TStation& st = ds.St;
    TScreenReaderBus reader;
    ASSERT_TRUE(reader.Start(st.Env));
    reader.Join(st.Env);

    const QString programme = st.Tone("programme.wav", 1000, 300);
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(WriteOutputRoles(st, {{0, "pulse:kxnull"}}));

    TSinkRecording first(st.Root.filePath("first.wav"));
    TSinkRecording second(st.Root.filePath("second.wav"), "kxsecond");
    ASSERT_TRUE(first.Start(st.Env, 50));
    ASSERT_TRUE(second.Start(st.Env, 50));
    QString window;
    auto player = ds.Player(window, {"file", programme});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return TailLevel(first.Wav, 1000) > 0.1f; }, test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString();
    EXPECT_LT(TailLevel(second.Wav, 1000), 0.005f);

    // Settings, Playback (the tree has the keyboard), the main sound card's
    // "Change...".
    Keys(window, {"ctrl+shift+o"});
    QString settings;
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Keys(settings, {"Down", "Down"});
    ASSERT_TRUE(WaitFor([&] { return !ButtonCentre(reader.Address, pid, "Main sound card: Change...").isNull(); },
                        test::RealTimeMs(30000)));
    Screenshot("sounddevices_playback_page");
    ASSERT_TRUE(ClickButton(reader.Address, pid, "Main sound card: Change..."));
    QString device;
    ASSERT_TRUE(WaitFor([&] { return !(device = FindWindow(pid, "^Device$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    // The device list has the keyboard: typing the name picks the sink;
    // Return is OK.
    Keys(device, {"k", "x", "s"});
    Screenshot("sounddevices_device_dialog");
    Keys(device, {"Return"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Device$").isEmpty(); }, int(test::RealTimeMs(20000))));
    ASSERT_TRUE(ClickButton(reader.Address, pid, "OK"));
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));

    // The programme on the second sink only.
    ASSERT_TRUE(WaitFor([&] { return TailLevel(second.Wav, 1000) > 0.1f; }, test::RealTimeMs(20000)))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        WaitFor([] { return false; }, 500);
        EXPECT_GT(TailLevel(second.Wav, 1000), 0.1f);
        EXPECT_LT(TailLevel(first.Wav, 1000), 0.005f) << "the first sink is silent";
    }
    const QByteArray ini = test::ReadAll(st.Data() + "system.ini");
    EXPECT_TRUE(ini.contains("pulse:kxsecond")) << ini.constData();

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
