// Listener statistics in the running player: its output casts to a real
// Icecast server, two listeners tune in, and the report line of a track
// that starts after the statistics thread has read them names two
// listeners; closing the player takes the mount down.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

TEST(ListenerStats, TheReportCountsTheListenersOfTheServer) {
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("curl");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("sox");
    test::TIcecast ic;
    ic.SourceTimeoutS = 15; // encoders that start slowly on a busy machine
    KX_NEED(ic.Start(), "a private icecast2 server");

    TStation st;
    // Many short rows (22.05 kHz mono): a new report line every few seconds.
    QString list = "#EXTM3U\n";
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("t%1.wav").arg(i);
        ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "22050", "-c", "1", st.Media + "/" + name, "synth",
                                        QString::number(test::RealTimeMs(3000) / 1000.0), "sine",
                                        QString::number(220 + 20 * i), "vol", "0.5"})
                      .exitCode,
                  0);
        list += name + "\n";
    }
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", list.toUtf8()));
    QDir().mkpath(st.Data());
    ASSERT_TRUE(
        test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                "  bEnableBroadcast = True\n"
                                                                "  BOutputs = <\n"
                                                                "    item\n"
                                                                "      bEnabled = True\n"
                                                                "      sServer = '127.0.0.1:%1/live'\n"
                                                                "      sPassword = '%2'\n"
                                                                "      iFormat = 0\n"
                                                                "      iBitrate = 128\n"
                                                                "      EncoderID = 'LIVE'\n"
                                                                "    end>\n"
                                                                "  AskOnExit = False\n"
                                                                "end\n")
                                                     .arg(ic.Port)
                                                     .arg(ic.SourcePass)
                                                     .toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));

    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    ASSERT_TRUE(WaitFor([&] { return ic.Mounts().contains("/live"); }, test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString();

    std::vector<std::unique_ptr<test::THelperProgram>> listeners;
    for (int i = 0; i < 2; ++i)
        listeners.push_back(test::THelperProgram::Start({"curl", "-s", "-o", "/dev/null", ic.Url("/live")}));
    // The thread reads the server every 10 s; a row starts every 3 s.
    const QRegularExpression two(R"(<TRACK LISTENERS="2" )");
    ASSERT_TRUE(WaitFor([&] { return st.Report().join('\n').contains(two); }, test::RealTimeMs(60000)))
        << st.Report().join('\n').toStdString();
    // The database file is there, made at start-up.
    EXPECT_TRUE(QFile::exists(st.Data() + "EncoderStats.db"));

    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return !ic.Mounts().contains("/live"); }, test::RealTimeMs(20000)));
    for (auto& l : listeners)
        l->Signal(SIGKILL);
}

} // namespace
