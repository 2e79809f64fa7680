// Rows of the playing list that are not files, in the real player: an
// Internet radio row shows the song its station announces (a private Icecast
// mount whose titles change) and sends it to the stream output; a speech row
// that names a text file speaks the file's words (a fake speech program
// records what it is given).
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QFile>

using namespace kx;
using namespace kx::e2e;

namespace {

// The names of the window's objects as a screen reader reads them.
QStringList Names(const QString& bus, pid_t pid) {
    test::TPipedChild walk(
        {kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py", QString::number(pid)},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QStringList names;
    if (!walk.Started() || !walk.Finish(30000)) return names;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 4) names << f[1] + ": " + f[2];
    }
    return names;
}

} // namespace

TEST(SourceRowsX11, AnInternetRadioRowShowsTheStationsSongAndSendsItToTheOutput) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("curl");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("ffmpeg");
    test::TIcecast ic;
    ic.SourceTimeoutS = 15;
    KX_NEED(ic.Start(), "a private icecast2 server");
    auto station = ic.Feed("/radio.mp3", 440, "Test Radio");
    ASSERT_TRUE(station) << ic.ErrorLog().toStdString();
    ASSERT_TRUE(ic.SetTitle("/radio.mp3", "Morning Show"));

    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    TScreenReaderBus bus;
    ASSERT_TRUE(bus.Start(st.Env));
    bus.Join(st.Env);
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                        "  AskOnExit = False\n"
                                                                        "  bEnableBroadcast = True\n"
                                                                        "  BOutputs = <\n"
                                                                        "    item\n"
                                                                        "      bEnabled = True\n"
                                                                        "      sServer = '127.0.0.1:%1/out'\n"
                                                                        "      sPassword = '%2'\n"
                                                                        "      iFormat = 0\n"
                                                                        "      iBitrate = 64\n"
                                                                        "    end>\n"
                                                                        "end\n")
                                                             .arg(ic.Port)
                                                             .arg(ic.SourcePass)
                                                             .toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    ASSERT_TRUE(
        test::WriteAll(st.Media + "/show.m3u8", ("#EXTM3U\n" + ic.Url("/radio.mp3") + "\n").toUtf8()));

    QString window;
    auto player = d.Player(window, {"list", st.Media + "/show.m3u8"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    // The now-playing bar, which shows the playing row's title (the list's
    // rows are no objects of their own for a screen reader), and the stream
    // output's title at the server.
    for (const QString& song : {QStringLiteral("Morning Show"), QStringLiteral("Traffic News")}) {
        SCOPED_TRACE(song.toStdString());
        ASSERT_TRUE(ic.SetTitle("/radio.mp3", song));
        QStringList names;
        const bool shown = WaitFor(
            [&] {
                names = Names(bus.Address, pid);
                return ic.MountTitles().value("/out") == song &&
                       names.contains("filler: Now playing " + song);
            },
            int(test::RealTimeMs(40000)));
        EXPECT_TRUE(shown) << "output title: " << ic.MountTitles().value("/out").toStdString() << "\n"
                           << names.filter("Now playing").join('\n').toStdString();
    }
    Stop(player);
}

TEST(SourceRows, ASpeechRowNamingATextFileSpeaksTheFilesWords) {
    KX_NEED_TOOL("sox");
    TStation st;
    // The speech program as the player runs it ("-w <wav> -s <wpm>
    // --stdin"): it records the text it reads and writes a short tone as
    // the speech.
    const QString bin = st.Root.filePath("bin");
    const QString spoken = st.Root.filePath("spoken.txt");
    QDir().mkpath(bin);
    ASSERT_TRUE(test::WriteAll(bin + "/espeak-ng",
                               QStringLiteral("#!/bin/sh\n"
                                              "out=\n"
                                              "while [ $# -gt 0 ]; do\n"
                                              "  [ \"$1\" = -w ] && out=$2\n"
                                              "  shift\n"
                                              "done\n"
                                              "cat >> '%1'\n"
                                              "echo >> '%1'\n"
                                              "exec sox -n -r 22050 -c 1 \"$out\" synth 1 sine 300 vol 0.5\n")
                                   .arg(spoken)
                                   .toUtf8()));
    QFile::setPermissions(bin + "/espeak-ng", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    st.Env.insert("PATH", bin + ":" + st.Env.value("PATH", qEnvironmentVariable("PATH")));

    // The text lies in the data folder, where speech texts may be read from.
    QDir().mkpath(st.Data());
    const QString text = st.Data() + "news.txt";
    ASSERT_TRUE(test::WriteAll(text, "  Good morning, this is the seven o'clock news.\n\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", ("#EXTM3U\nTTS=+0;" + text + "\n").toUtf8()));

    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(spoken); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    const QString said = QString::fromUtf8(test::ReadAll(spoken)).trimmed();
    EXPECT_EQ(said.section('\n', 0, 0), "Good morning, this is the seven o'clock news.")
        << said.toStdString();
    EXPECT_FALSE(said.contains("news.txt")) << said.toStdString();
    Stop(player);
}
