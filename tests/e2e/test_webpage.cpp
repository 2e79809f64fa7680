// A web tab of the real player on an X server: the tab starts the real web
// page program, which shows a page of a local web server inside the tab, and
// the program is gone once the player has been stopped.
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_webpage.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_pyserver.h"

#include <QtCore/QDirIterator>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

TEST(WebPageX11, AWebTabShowsThePageAndEndsWithThePlayer) {
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.Env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    st.UseTestDisplay();
    const QString log = st.Root.filePath("server.log");
    test::TPyServer server;
    const QString url = StartPageServer(st, server);
    ASSERT_FALSE(url.isEmpty());
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    // A profile with the web tab "Studio" in work zone 3.
    {
        TProfileStd p;
        p.WorkZones = 3;
        TPlaylistTab& t = p.Zone3Tabs->Add();
        t.TabType = 1; // web
        t.Caption = "Studio";
        t.FileName = url + "/studio";
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }

    auto player = st.Start({});
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    ASSERT_TRUE(
        WaitFor([&] { return test::ReadAll(log).contains("/loaded?/studio "); }, test::RealTimeMs(30000)))
        << test::ReadAll(log).constData() << st.Errors(0).constData();
    ASSERT_EQ(WebPrograms(st).size(), 1);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
    EXPECT_TRUE(WaitFor([&] { return WebPrograms(st).isEmpty(); }, test::RealTimeMs(5000)))
        << "no web page program left behind";
}
