// The auxiliary player and the pre-listen window in the real player on an X
// server: an AUX tab of work zone 3 plays its own list on the Aux1 output (a
// null sink of its own) while the playlist plays on the main sink; both
// sinks are recorded and neither programme leaks into the other. The
// operator's click reaches the tab's "Next track" button, found through the
// accessibility bus. Alt+R on the playlist's row then plays it on the
// pre-listen output's sink.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRect>

#include <csignal>
#include <cstring>
#include <vector>

using namespace kx;
using namespace kx::e2e;

TEST(AuxPlayersX11, AnAuxTabPlaysItsOwnListOnItsOwnOutput) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    TDesktopStation ds;
    KX_NEED(ds.Start(), "a private PulseAudio server and openbox");
    ASSERT_TRUE(ds.Pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxaux", "rate=48000"}));
    ASSERT_TRUE(ds.Pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxpfl", "rate=48000"}));
    TStation& st = ds.St;
    TScreenReaderBus reader;
    ASSERT_TRUE(reader.Start(st.Env));
    reader.Join(st.Env);

    const QString programme = st.Tone("programme.wav", 1000, 300);
    const QString aux = st.Tone("aux.wav", 3000, 300);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    // The main output on the server's default sink, Aux1 on its own sink,
    // the other roles unused.
    ASSERT_TRUE(WriteOutputRoles(st, {{5, "pulse:kxaux"}, {2, "pulse:kxpfl"}}));
    {
        TProfileStd p;
        p.WorkZones = 3;
        TPlaylistTab& t = p.Zone3Tabs->Add();
        t.TabType = 6; // AUX
        t.Caption = "Studio B";
        t.AuxOutput = 2; // Aux1
        t.PlaylistContents = "#EXTM3U\r\n" + aux + "\r\n";
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }

    TSinkRecording mainRec(st.Root.filePath("main.wav"));
    TSinkRecording auxRec(st.Root.filePath("aux.wav"), "kxaux");
    ASSERT_TRUE(mainRec.Start(st.Env, 50));
    ASSERT_TRUE(auxRec.Start(st.Env, 50));
    TSinkRecording pflRec(st.Root.filePath("pfl.wav"), "kxpfl");
    ASSERT_TRUE(pflRec.Start(st.Env, 50));

    QString window;
    auto player = ds.Player(window, {"file", programme});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return TailLevel(mainRec.Wav, 1000) > 0.1f; }, test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString();
    EXPECT_LT(TailLevel(auxRec.Wav, 1000), 0.005f) << "the playlist is not on the Aux1 sink";

    // The AUX tab's "Next track" starts its first row.
    ASSERT_TRUE(ClickButton(reader.Address, pid, "Next track"));
    ASSERT_TRUE(WaitFor([&] { return TailLevel(auxRec.Wav, 3000) > 0.1f; }, test::RealTimeMs(20000)))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    // Both play on, each on its own sink only.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        WaitFor([] { return false; }, 500);
        EXPECT_GT(TailLevel(auxRec.Wav, 3000), 0.1f);
        EXPECT_LT(TailLevel(auxRec.Wav, 1000), 0.005f);
        EXPECT_GT(TailLevel(mainRec.Wav, 1000), 0.1f);
        EXPECT_LT(TailLevel(mainRec.Wav, 3000), 0.005f) << "the aux programme is not on air";
    }

    EXPECT_LT(TailLevel(pflRec.Wav, 1000), 0.005f) << "nothing pre-listened yet";

    // F6 puts the keyboard on the playlist, whose row is selected; Alt+R
    // pre-listens it on its own output.
    Keys(window, {"F6", "alt+r"});
    ASSERT_TRUE(WaitFor([&] { return TailLevel(pflRec.Wav, 1000) > 0.1f; }, test::RealTimeMs(20000)))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    EXPECT_LT(TailLevel(pflRec.Wav, 3000), 0.005f) << "the aux programme is not pre-listened";
    EXPECT_LT(TailLevel(auxRec.Wav, 1000), 0.005f);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
