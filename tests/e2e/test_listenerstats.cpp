// Listener statistics in the running player: its output casts to a real
// Icecast server, two listeners tune in, and the report line of a track
// that starts after the statistics thread has read them names two
// listeners; closing the player takes the mount down. On a desktop, with
// two mounts of the player and a third one of another source on the same
// server, the statistics window shows each output its own mount's
// listeners, and the totals count each mount once.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// Many short rows (22.05 kHz mono) in show.m3u8: a new report line every
// few seconds.
bool WriteShortRows(TStation& st, int rows) {
    QString list = "#EXTM3U\n";
    for (int i = 0; i < rows; ++i) {
        const QString name = QStringLiteral("t%1.wav").arg(i);
        if (test::RunTool("sox", {"-n", "-r", "22050", "-c", "1", st.Media + "/" + name, "synth",
                                  QString::number(test::RealTimeMs(3000) / 1000.0), "sine",
                                  QString::number(220 + 20 * i), "vol", "0.5"})
                .exitCode != 0)
            return false;
        list += name + "\n";
    }
    return test::WriteAll(st.Media + "/show.m3u8", list.toUtf8());
}

TEST(ListenerStats, TheReportCountsTheListenersOfTheServer) {
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("curl");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("sox");
    test::TIcecast ic;
    ic.SourceTimeoutS = 15; // encoders that start slowly on a busy machine
    KX_NEED(ic.Start(), "a private icecast2 server");

    TStation st;
    ASSERT_TRUE(WriteShortRows(st, 30));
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

// The listeners of a mount as the server's client list counts them; -1
// when the server does not answer for it.
int ListClients(const test::TIcecast& ic, const QString& mount) {
    const auto r = ic.Get("/admin/listclients?mount=" + mount, {"-u", "admin:" + ic.AdminPass});
    const auto m = QRegularExpression("<Listeners>(\\d+)</Listeners>").match(QString::fromUtf8(r.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The statistics window's outputs as a screen reader reads its list: for
// each caption, the texts of the cells after it (status, listeners, peak,
// data encoded/sent).
QMap<QString, QStringList> StatsRows(const QString& bus, pid_t pid, const QStringList& captions) {
    test::TPipedChild walk(
        {kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py", QString::number(pid)},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QMap<QString, QStringList> rows;
    if (!walk.Started() || !walk.Finish(30000)) return rows;
    QStringList cells;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 4 && (f[1] == "table cell" || f[1] == "tree item" || f[1] == "label")) cells << f[2];
    }
    for (const QString& c : captions) {
        const qsizetype at = cells.indexOf(c);
        if (at >= 0) rows[c] = cells.mid(at + 1, 4);
    }
    // the total line below the list ("Total listeners:  n"; a hidden label
    // holds the bare caption)
    for (const QString& c : cells)
        if (c.startsWith("Total listeners:  ")) rows["total"] = QStringList{c.section("  ", 1).trimmed()};
    return rows;
}

TEST(ListenerStatsX11, EachOutputCountsItsOwnMountAndTheTotalsEachMountOnce) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("curl");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("ffmpeg");
    test::TIcecast ic;
    ic.SourceTimeoutS = 15;
    KX_NEED(ic.Start(), "a private icecast2 server");
    // Another station's source on the same server, with two listeners of its own.
    auto other = test::THelperProgram::Start(
        {"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=700", "-c:a", "libmp3lame",
         "-b:a", "64k", "-content_type", "audio/mpeg", "-f", "mp3",
         QString("icecast://source:%1@127.0.0.1:%2/other").arg(ic.SourcePass).arg(ic.Port)});
    ASSERT_TRUE(other);
    ASSERT_TRUE(WaitFor([&] { return ic.Mounts().contains("/other"); }, int(test::RealTimeMs(30000))))
        << ic.ErrorLog().toStdString();
    std::vector<std::unique_ptr<test::THelperProgram>> listeners;
    const auto listen = [&](const QString& mount, int n) {
        for (int i = 0; i < n; ++i)
            listeners.push_back(
                test::THelperProgram::Start({"curl", "-s", "-o", "/dev/null", ic.Url(mount)}));
    };
    listen("/other", 2);

    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    TScreenReaderBus bus;
    ASSERT_TRUE(bus.Start(st.Env));
    bus.Join(st.Env);
    ASSERT_TRUE(WriteShortRows(st, 40));
    const int port = test::FreePort();
    // Alpha and Beta cast to /a and /b; Gamma casts nothing and reads /a
    // from the server's admin statistics.
    const QString output = QStringLiteral("    item\n"
                                          "      bEnabled = True\n"
                                          "      sServer = '%1'\n"
                                          "      sPassword = '%2'\n"
                                          "      iFormat = 0\n"
                                          "      iBitrate = 64\n"
                                          "      EncoderID = '%3'\n"
                                          "      sDisplayName = '%3'\n"
                                          "%4"
                                          "    end");
    const QString host = QStringLiteral("127.0.0.1:%1").arg(ic.Port);
    const QString gamma = QStringLiteral("      bUseRelay = True\n"
                                         "      iRelayType = 1\n"
                                         "      sRelayAddress = '%1'\n"
                                         "      sRelayMount = '/a'\n"
                                         "      sAdminPassword = 'admin:%2'\n")
                              .arg(host, ic.AdminPass);
    QDir().mkpath(st.Data());
    ASSERT_TRUE(
        test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                "  AskOnExit = False\n"
                                                                "  RemoteEnable = True\n"
                                                                "  RemotePort = %1\n"
                                                                "  bEnableBroadcast = True\n"
                                                                "  BOutputs = <\n%2\n%3\n%4>\n"
                                                                "end\n")
                                                     .arg(port)
                                                     .arg(output.arg(host + "/a", ic.SourcePass, "Alpha", ""),
                                                          output.arg(host + "/b", ic.SourcePass, "Beta", ""),
                                                          output.arg("", "", "Gamma", gamma))
                                                     .toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));

    QString window;
    auto player = d.Player(window, {"list", st.Media + "/show.m3u8"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return ic.Mounts().contains("/a") && ic.Mounts().contains("/b"); },
                        int(test::RealTimeMs(30000))))
        << st.Report().join('\n').toStdString();
    listen("/a", 5);
    ASSERT_TRUE(WaitFor([&] { return ListClients(ic, "/a") == 5 && ListClients(ic, "/other") == 2; },
                        int(test::RealTimeMs(20000))));

    // The window's button, pressed as a screen reader presses it.
    test::TPipedChild press({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                             QString::number(pid), "do", "Broadcasting stats"},
                            {"DBUS_SESSION_BUS_ADDRESS=" + bus.Address});
    ASSERT_TRUE(press.Started() && press.Finish(30000) && press.ExitCode() == 0);
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Broadcasting statistics$").isEmpty(); },
                        int(test::RealTimeMs(20000))));
    // The statistics thread reads every 10 s; the window follows it.
    const QStringList captions = {"1. Alpha", "2. Beta", "3. Gamma"};
    QMap<QString, QStringList> rows;
    const auto counts = [&] {
        QStringList out;
        for (const QString& c : captions)
            out << rows.value(c).value(1);
        return out << rows.value("total").value(0);
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            rows = StatsRows(bus.Address, pid, captions);
            return counts() == QStringList{"5", "0", "5", "5"};
        },
        int(test::RealTimeMs(60000))))
        << counts().join(' ').toStdString();
    Screenshot("BroadStatsFrm_in_player");
    // Bytes encoded / sent; Gamma sends nothing anywhere.
    EXPECT_TRUE(rows.value("1. Alpha").value(3).contains(" / "))
        << rows.value("1. Alpha").join('|').toStdString();
    EXPECT_FALSE(rows.value("3. Gamma").value(3).contains('/'))
        << rows.value("3. Gamma").join('|').toStdString();
    // What the server counts for each mount, meanwhile unchanged.
    EXPECT_EQ(ListClients(ic, "/a"), 5);
    EXPECT_EQ(ListClients(ic, "/b"), 0);
    EXPECT_EQ(ListClients(ic, "/other"), 2);

    // The total as the remote control and the report give it.
    EXPECT_TRUE(WaitFor(
        [&] {
            return test::RunTool("curl",
                                 {"-s", "--max-time", "10",
                                  QStringLiteral("http://127.0.0.1:%1/?action=playbackinfo").arg(port)})
                .out.contains("<Streaming listeners=\"5\" />");
        },
        int(test::RealTimeMs(30000))));
    EXPECT_TRUE(WaitFor([&] { return st.Report().join('\n').contains(R"(<TRACK LISTENERS="5" )"); },
                        int(test::RealTimeMs(30000))))
        << st.Report().join('\n').toStdString();

    Stop(player);
    for (auto& l : listeners)
        l->Signal(SIGKILL);
}

} // namespace
