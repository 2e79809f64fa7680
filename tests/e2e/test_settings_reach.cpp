// Settings reach the running program: reports switched on in the settings
// window are written from the next entry on, without a restart, and the
// window's OK leaves the system settings (which hold the database password)
// readable by their owner only; the profile's title format is what the
// stream servers and the now-playing file get when a row starts.
#include "tests/e2e/e2e_desktop.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>

using namespace kx;
using namespace kx::e2e;

namespace {

// The permission bits of a file (-1 when it is missing).
int Mode(const QString& file) {
    struct stat s;
    if (::stat(QFile::encodeName(file).constData(), &s) != 0) return -1;
    return int(s.st_mode & 0777);
}

// A play list of rows of noise named "<artist> - <title>.wav", repeated for
// about the given time; returns its file.
QString RowList(TStation& st, const QStringList& names, int rowSeconds, int seconds) {
    for (const QString& name : names)
        test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", st.Media + "/" + name + ".wav", "synth",
                              QString::number(rowSeconds), "pinknoise", "vol", "0.5"});
    QByteArray list = "#EXTM3U\n";
    for (int i = 0; i * rowSeconds < seconds; ++i)
        list += (names[i % names.size()] + ".wav\n").toUtf8();
    const QString file = st.Media + "/show.m3u8";
    test::WriteAll(file, list);
    return file;
}

} // namespace

TEST(SettingsReachX11, ReportsSwitchedOnInTheWindowAreWrittenAtOnceAndSystemIniIsOwnerOnly) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    const QString list =
        RowList(st, {"First - Row", "Second - Row"}, 3, int(test::RealTimeMs(300000)) / 1000);
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini",
                               "object TPlayerIni\n  MakeReport = False\n  AskOnExit = False\nend\n"));
    // A file another program left readable by all.
    ASSERT_TRUE(test::WriteAll(st.Data() + "system.ini", "object TSystemIni\n  FirstRun = False\nend\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(st.Data() + "system.ini").constData(), 0644), 0);
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    QString window;
    auto player = d.Player(window, {"list", list});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    // "Started" and the first row are logged by now, with reports off.
    EXPECT_TRUE(QDir(st.Data() + "Report").entryList({"*.csv"}, QDir::Files).isEmpty());

    Keys(window, {"ctrl+shift+o"});
    QString settings;
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    // From General down to the 12th node, Log Files; its first box is
    // "Create a report file"; Return is OK.
    QStringList keys(11, QStringLiteral("Down"));
    keys << "Tab"
         << "space"
         << "Return";
    Keys(settings, keys);
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));
    EXPECT_EQ(Mode(st.Data() + "system.ini"), 0600);
    EXPECT_FALSE(test::ReadAll(st.Data() + "player.ini").contains("MakeReport = False"));

    // The next row that starts is in the day's report, written by this run.
    QStringList report;
    EXPECT_TRUE(st.WaitForReport(" - Row.wav", int(test::RealTimeMs(20000)), report))
        << report.join('\n').toStdString() << st.Errors(0).constData();
    EXPECT_EQ(player->state(), QProcess::Running) << "no restart";
    Stop(player);
    EXPECT_EQ(Mode(st.Data() + "system.ini"), 0600);
}

// The operator's playlist title format, with the stream title format left
// empty (which then takes the playlist's): the server's title of the mount
// and the now-playing file show the rows in that format, not in the
// default "artist - title".
TEST(SettingsReach, TheProfileTitleFormatReachesTheStreamAndTheNowPlayingFile) {
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("sox");
    test::TIcecast ic;
    KX_NEED(ic.Start(), "a private icecast2 server");
    test::TPulseServer pulse; // a sound card: the rows play in real time
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    const QString list = RowList(st, {"Alpha Band - First Song", "Beta Band - Second Song"}, 4,
                                 int(test::RealTimeMs(300000)) / 1000);
    QDir().mkpath(st.Data() + "Profile");
    {
        TProfileStd p;
        p.TitleFormat = "%title [%artist]";
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }
    const QString mount = QStringLiteral("/reach.mp3");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                        "  bEnableBroadcast = True\n"
                                                                        "  BroadcastTitleFormat = ''\n"
                                                                        "  bEnableExport = True\n"
                                                                        "  iExportFormat = 2\n"
                                                                        "  IncludeNextTrack = False\n"
                                                                        "  BOutputs = <\n"
                                                                        "    item\n"
                                                                        "      bEnabled = True\n"
                                                                        "      sServer = '127.0.0.1:%1%2'\n"
                                                                        "      sPassword = '%3'\n"
                                                                        "      iFormat = 0\n"
                                                                        "      iBitrate = 128\n"
                                                                        "    end>\n"
                                                                        "  AskOnExit = False\n"
                                                                        "end\n")
                                                             .arg(ic.Port)
                                                             .arg(mount, ic.SourcePass)
                                                             .toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    auto player = st.Start({"list", list});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();

    const QStringList wanted = {"First Song [Alpha Band]", "Second Song [Beta Band]"};
    QString title, nowPlaying;
    const auto read = [&] {
        title = ic.MountTitles().value(mount);
        nowPlaying = QString::fromUtf8(test::ReadAll(st.Data() + "nowplaying.txt")).remove(QChar(0xFEFF));
    };
    // Both rows in turn: the format holds for every row that starts, not
    // only for the first.
    for (const QString& want : wanted) {
        EXPECT_TRUE(WaitFor(
            [&] {
                read();
                return title == want && nowPlaying == want;
            },
            int(test::RealTimeMs(30000))))
            << "want " << want.toStdString() << ", server " << title.toStdString() << ", now playing "
            << nowPlaying.toStdString() << "\n"
            << st.Errors(0).constData();
    }
    Stop(player);
}
