// The remote control of the real player: a station panel's requests (the
// table in remote_table.py, run with Python's http.client) against the
// player started with RemoteEnable, and curl for the binding rules and the
// scheduler's switch in playbackinfo; the event log shows accepted commands
// and never the password.
#include "tests/e2e/e2e_support.h"

#include "tests/e2e/e2e_accounts.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// Starts the player on the station's show.m3u8, playing, with the remote
// control on `port` and the password "pw"; null when its settings could
// not be written.
std::unique_ptr<QProcess> StartWithRemote(TStation& st, int port) {
    QDir().mkpath(st.Data());
    const bool written = test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                                 "  AskOnExit = False\n"
                                                                                 "  RemoteEnable = True\n"
                                                                                 "  RemotePort = %1\n"
                                                                                 "  RemotePassword = 'pw'\n"
                                                                                 "end\n")
                                                                      .arg(port)
                                                                      .toUtf8()) &&
                         test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n");
    if (!written) return nullptr;
    return st.Start({"list", st.Media + "/show.m3u8"});
}

// A station panel's request (curl) with the password "pw": the answer's body.
QString RemoteGet(int port, const QString& query) {
    return QString::fromUtf8(
        test::RunTool("curl", {"-s", "--max-time", "10",
                               QStringLiteral("http://127.0.0.1:%1/?pass=pw&%2").arg(port).arg(query)})
            .out);
}

} // namespace

TEST(RemoteControl, StationPanelRequestsAgainstThePlayer) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("curl");
    KX_NEED_TOOL("python3");
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("lame");
    // The first output streams to a real server (its source password is the
    // one the table looks for in answers and logs).
    test::TIcecast ic;
    ic.SourcePass = QStringLiteral("hackme-source");
    ic.SourceTimeoutS = 15;
    KX_NEED(ic.Start(), "a private icecast2 server");
    TStation st;
    QString list;
    for (int i = 0; i < 20; ++i) {
        st.Tone(QStringLiteral("t%1.wav").arg(i), 220 + 55 * i, 20);
        list += QStringLiteral("t%1.wav\n").arg(i);
    }
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", list.toUtf8()));
    // A file outside every media folder that no request may reach.
    const QString canary = st.Root.filePath("canary.m3u8");
    ASSERT_TRUE(test::WriteAll(canary, "t0.wav\n"));
    const int port = test::FreePort();
    const QString password = QStringLiteral("Pa55-word");
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                        "  AskOnExit = False\n"
                                                                        "  RemoteEnable = True\n"
                                                                        "  RemotePort = %1\n"
                                                                        "  RemotePassword = '%2'\n"
                                                                        "  bEnableBroadcast = True\n"
                                                                        "  BOutputs = <\n"
                                                                        "    item\n"
                                                                        "      bEnabled = True\n"
                                                                        "      sServer = '127.0.0.1:%3/live'\n"
                                                                        "      sPassword = 'hackme-source'\n"
                                                                        "      iFormat = 0\n"
                                                                        "      iBitrate = 128\n"
                                                                        "      EncoderID = 'LIVE'\n"
                                                                        "      sDisplayName = 'Main'\n"
                                                                        "    end\n"
                                                                        "    item\n"
                                                                        "      sServer = 'localhost:8001'\n"
                                                                        "      sDisplayName = 'Second'\n"
                                                                        "    end>\n"
                                                                        "  HTTPReq = <\n"
                                                                        "    item\n"
                                                                        "      Enabled = False\n"
                                                                        "      URL = 'http://127.0.0.1:9/a'\n"
                                                                        "    end\n"
                                                                        "    item\n"
                                                                        "      URL = 'http://127.0.0.1:9/b'\n"
                                                                        "    end>\n"
                                                                        "end\n")
                                                             .arg(port)
                                                             .arg(password)
                                                             .arg(ic.Port)
                                                             .toUtf8()));
    // Listener statistics with known rows: two outputs on 2020-01-01 at 8
    // (averages 15 and 5) and one on the next day at 9.
    ASSERT_EQ(test::RunTool("python3", {"-c",
                                        "import sqlite3,sys\n"
                                        "d=sqlite3.connect(sys.argv[1])\n"
                                        "d.execute('CREATE TABLE version (ver INT)')\n"
                                        "d.execute('INSERT INTO version VALUES (1)')\n"
                                        "d.execute('CREATE TABLE stats (eid TEXT NOT NULL, listeners INT,date INT, "
                                        "hour INT, minute INT)')\n"
                                        "d.executemany('INSERT INTO stats VALUES (?,?,?,?,?)',[('A',10,43831,8,0),"
                                        "('A',20,43831,8,5),('B',5,43831,8,0),('A',7,43832,9,0)])\n"
                                        "d.commit()\n",
                                        st.Data() + "EncoderStats.db"})
                  .exitCode,
              0);
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    // Three events, far in the future; the first with a known Id.
    QDir().mkpath(st.Data() + "Presets/Schedule");
    QByteArray sdl = "\xEF\xBB\xBF";
    for (int i = 0; i < 3; ++i)
        sdl += QStringLiteral("[event%1]\r\nDateTime=2099-01-0%2 10:00:00\r\nFileName=setvol 5%1\r\nTaskName=ev%1\r\n%3")
                   .arg(i)
                   .arg(i + 1)
                   .arg(i == 0 ? QStringLiteral("Id=ABCDEFGHIJKLMNOPQRST\r\n") : QString())
                   .toUtf8();
    ASSERT_TRUE(test::WriteAll(st.Data() + "Presets/Schedule/Default.sdl", sdl));
    // A file in the music library folder, which requests may name.
    QDir().mkpath(st.Data() + "Database");
    ASSERT_TRUE(QFile::rename(st.Tone("extra.wav", 990, 5), st.Data() + "Database/extra.wav"));
    KX_NEED_TOOL("lame");
    test::RunTool("lame", {"--quiet", st.Data() + "Database/extra.wav", st.Data() + "Database/tagme.mp3"});
    ASSERT_TRUE(QFileInfo::exists(st.Data() + "Database/tagme.mp3"));
    // A link in the library folder that points outside it.
    ASSERT_TRUE(QFile::link(canary, st.Data() + "Database/outlink.m3u8"));
    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000)))) << st.Errors(0).constData();
    ASSERT_TRUE(WaitFor([&] { return ic.Mounts().contains("/live"); }, int(test::RealTimeMs(30000))))
        << st.Report().join('\n').toStdString();

    const test::TToolResult table =
        test::RunTool("python3", {QStringLiteral(KX_SOURCE_DIR "/tests/e2e/remote_table.py"), QString::number(port),
                                  password, canary, st.Data() + "Database", st.Data()},
                      {}, int(test::RealTimeMs(120000)));
    EXPECT_EQ(table.exitCode, 0) << table.out.constData() << table.err.constData();
    EXPECT_TRUE(table.out.contains(" failures 0")) << table.out.constData();
    std::printf("%s", table.out.constData());

    // With a password every address is answered (127.0.0.2 is not this
    // computer's own address).
    const test::TToolResult other = test::RunTool(
        "curl", {"-s", "--max-time", "10",
                 QStringLiteral("http://127.0.0.2:%1/?pass=%2&action=mic").arg(port).arg(password)});
    EXPECT_EQ(other.out, "0");

    const QString report = st.Report().join('\n');
    EXPECT_TRUE(report.contains("Command (API): setvol 80")) << report.toStdString();
    EXPECT_TRUE(report.contains("Spotplan: events successfully updated")) << report.toStdString();
    EXPECT_FALSE(report.contains("nonsense")) << report.toStdString();
    EXPECT_FALSE(report.contains(password)) << report.toStdString();
    EXPECT_FALSE(report.contains("hackme")) << report.toStdString();
    EXPECT_EQ(test::ReadAll(canary), "t0.wav\n");
    // The profile's schedule file followed the changes.
    const QByteArray saved = test::ReadAll(st.Data() + "Presets/Schedule/Default.sdl");
    EXPECT_TRUE(saved.contains("TaskName=out")) << saved.constData();
    EXPECT_FALSE(saved.contains("ABCDEFGHIJKLMNOPQRST")) << saved.constData();

    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
    // The server went with the player.
    const test::TToolResult after =
        test::RunTool("curl", {"-s", "--max-time", "5", QStringLiteral("http://127.0.0.1:%1/?action=mic").arg(port)});
    EXPECT_NE(after.exitCode, 0);

    // Again as an operator without the settings right, logged in at the
    // start: every row of the table that needs it answers 403 and changes
    // nothing; the rows of the rights the operator holds still work.
    const QString stored = StoredAccounts("operator", kUACNewUserPerms & ~UACPermBit(ucSettings));
    ASSERT_FALSE(stored.isEmpty());
    WriteSystemIniAccounts(st.Data(), stored);
    QFile::remove(st.Data() + "startuplog.txt");
    player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000)))) << st.Errors(1).constData();
    const test::TToolResult limited =
        test::RunTool("python3", {QStringLiteral(KX_SOURCE_DIR "/tests/e2e/remote_table.py"), QString::number(port),
                                  password, canary, st.Data() + "Database", st.Data(), "limited"},
                      {}, int(test::RealTimeMs(120000)));
    EXPECT_EQ(limited.exitCode, 0) << limited.out.constData() << limited.err.constData();
    EXPECT_TRUE(limited.out.contains(" failures 0")) << limited.out.constData();
    std::printf("%s", limited.out.constData());
    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(1).constData();
}

// The scheduler's switch as playbackinfo reports it (curl, as a station
// panel polls it): on from the start and while an event added through the
// remote control runs, off after the "scheduler off" command, on and off
// again through the schedule action.
TEST(RemoteControl, PlaybackInfoSaysWhetherTheSchedulerIsOn) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("curl");
    // The event's time and the test within one day.
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 300; }, 305000);
    TStation st;
    st.Tone("t0.wav", 440, test::RealTimeMs(120000) / 1000.0);
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", "t0.wav\n"));
    const int port = test::FreePort();
    auto player = StartWithRemote(st, port);
    ASSERT_TRUE(player);
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();

    const auto get = [&](const QString& query) { return RemoteGet(port, query); };
    const auto features = [&] {
        const QString info = get("action=playbackinfo");
        const qsizetype at = info.indexOf("<Features ");
        return at < 0 ? info : info.mid(at, info.indexOf("/>", at) + 2 - at);
    };
    const QString on = QStringLiteral("<Features scheduler=\"1\" />"),
                  off = QStringLiteral("<Features scheduler=\"0\" />");
    EXPECT_EQ(features(), on);

    const QDateTime due = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(4000));
    const QString event = QStringLiteral("<item TaskName=\"volume\" FileName=\"setvol 90\" Time=\"%1\" />")
                              .arg(due.toString("yyyy-MM-dd HH:mm:ss"));
    ASSERT_EQ(get("action=schedule&type=add&event=" + QString::fromLatin1(QUrl::toPercentEncoding(event))),
              "OK");
    ASSERT_TRUE(WaitFor([&] { return st.Report().join('\n').contains("Command \"setvol 90\""); },
                        int(test::RealTimeMs(30000))))
        << st.Report().join('\n').toStdString();
    EXPECT_EQ(features(), on);

    EXPECT_EQ(get("cmd=scheduler%20off"), "OK");
    EXPECT_EQ(features(), off);
    EXPECT_EQ(get("action=schedule&type=state&set=on"), "on");
    EXPECT_EQ(features(), on);
    EXPECT_EQ(get("action=schedule&type=state&set=off"), "off");
    EXPECT_EQ(features(), off);

    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}

// What a station panel shows of the programme, asked with curl: the coming
// track's title as the main window's next-track bar has it (the same text
// as the coming row), the category of the playing row from the file that
// actually plays (a track list of a playlist whose tracks lie in a
// category's folder), an overlay player started by the scheduler, and a set
// action with unreadable data answered as usual while the error goes to the
// event log.
TEST(RemoteControl, PlaybackInfoShowsTheComingTitleTheOverlaysAndThePlayingCategory) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("curl");
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 300; }, 305000);
    TStation st;
    const double longSeconds = test::RealTimeMs(120000) / 1000.0;
    QDir().mkpath(st.Media + "/ads");
    st.Tone("ads/spot.wav", 330, longSeconds);
    ASSERT_TRUE(test::WriteAll(st.Media + "/block.m3u8", (st.Media + "/ads/spot.wav\n").toUtf8()));
    st.Tone("morning.wav", 440, 20);
    st.Tone("evening.wav", 550, 20);
    // Row 1: the track list of block.m3u8 (in order, repeats allowed).
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8",
                               (st.Media + "/block.m3u8*8\nmorning.wav\nevening.wav\n").toUtf8()));
    const int port = test::FreePort();
    QDir().mkpath(st.Data() + "Database");
    const QString overlayFile = st.Data() + "Database/overlay.wav";
    ASSERT_TRUE(QFile::rename(st.Tone("overlay.wav", 660, longSeconds), overlayFile));
    auto player = StartWithRemote(st, port);
    ASSERT_TRUE(player);
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();

    const auto get = [&](const QString& query) { return RemoteGet(port, query); };
    // The value of an attribute in the first element that begins with
    // `element` after `after`.
    const auto attr = [](const QString& xml, const QString& element, const QString& name,
                         const QString& after = {}) {
        const qsizetype at = xml.indexOf(element, after.isEmpty() ? 0 : xml.indexOf(after));
        if (at < 0) return QStringLiteral("<none>");
        const QString e = xml.mid(at, xml.indexOf("/>", at) - at);
        const qsizetype v = e.indexOf(" " + name + "=\"");
        if (v < 0) return QStringLiteral("<none>");
        const qsizetype from = v + name.size() + 3;
        return e.mid(from, e.indexOf('"', from) - from);
    };

    // The coming row is row 2 (index 1) while the track list plays.
    QString info, list;
    ASSERT_TRUE(WaitFor(
        [&] {
            info = get("action=playbackinfo");
            list = get("action=getplaylist2");
            return attr(info, "<Playback ", "playlistpos") == "1" &&
                   attr(info, "<Playback ", "state") == "play" &&
                   !attr(info, "<TRACK ", "CASTTITLE", "<NextTrack>").isEmpty();
        },
        int(test::RealTimeMs(30000))))
        << info.toStdString();
    const QString coming = attr(list, "<TRACK ", "CASTTITLE", "PLAYLISTINDEX=\"0\"");
    EXPECT_FALSE(coming.isEmpty()) << list.toStdString();
    EXPECT_EQ(attr(list, "<TRACK ", "FILENAME", "PLAYLISTINDEX=\"0\""), st.Media + "/morning.wav")
        << list.toStdString();
    EXPECT_EQ(attr(info, "<TRACK ", "CASTTITLE", "<NextTrack>"), coming) << info.toStdString();
    EXPECT_FALSE(info.contains("<Overlay ")) << info.toStdString();

    // The playing row's category follows the file that plays: the track
    // list names block.m3u8, outside the category's folder; spot.wav lies in
    // it.
    const auto category = [&] {
        const QString rows = get("action=getplaylist2");
        const qsizetype at = rows.indexOf("<TRACK ");
        return attr(rows.mid(at, rows.indexOf("/>", at) - at), "<TRACK ", "FT_IDX");
    };
    EXPECT_EQ(category(), "-1");
    const QString types =
        QStringLiteral("<FileType Id=\"2\" Name=\"Ads\" Folder=\"%1\" MixThreshold=\"-14\" />")
            .arg(st.Media + "/ads");
    EXPECT_EQ(get("action=setfiletypes&data=" + QString::fromLatin1(QUrl::toPercentEncoding(types))), "");
    EXPECT_EQ(category(), "2");

    // Unreadable data for a set action: answered as usual, nothing changed,
    // the error in the event log.
    EXPECT_EQ(
        get("action=setfiletypes&data=" + QString::fromLatin1(QUrl::toPercentEncoding("<FileType Id=\"2\""))),
        "");
    EXPECT_EQ(category(), "2");
    QStringList report;
    EXPECT_TRUE(st.WaitForReport("Remote control, setfiletypes: Malformed data", int(test::RealTimeMs(10000)),
                                 report))
        << report.join('\n').toStdString();

    // One row on: the track list's track is the previous one, as the
    // last-played bar shows it, and the row after the new one is coming.
    EXPECT_EQ(get("cmd=next"), "OK");
    ASSERT_TRUE(WaitFor(
        [&] {
            info = get("action=playbackinfo");
            return attr(info, "<Playback ", "playlistpos") == "2" &&
                   attr(info, "<TRACK ", "CASTTITLE", "<NextTrack>") != coming;
        },
        int(test::RealTimeMs(30000))))
        << info.toStdString();
    list = get("action=getplaylist2");
    EXPECT_EQ(attr(info, "<TRACK ", "CASTTITLE", "<NextTrack>"),
              attr(list, "<TRACK ", "CASTTITLE", "PLAYLISTINDEX=\"1\""))
        << info.toStdString() << list.toStdString();
    EXPECT_EQ(attr(info, "<TRACK ", "CASTTITLE", "<PrevTrack>"), "spot") << info.toStdString();

    // An overlay player started by an event of the scheduler.
    const QDateTime due = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(2000));
    const QString event =
        QStringLiteral("<item TaskName=\"over\" FileName=\"%1\" Above=\"True\" MuteLev=\"50\" Time=\"%2\" />")
            .arg(overlayFile, due.toString("yyyy-MM-dd HH:mm:ss"));
    ASSERT_EQ(get("action=schedule&type=add&event=" + QString::fromLatin1(QUrl::toPercentEncoding(event))),
              "OK");
    ASSERT_TRUE(WaitFor(
        [&] {
            info = get("action=playbackinfo");
            return attr(info, "<Overlay ", "pos").toInt() > 0;
        },
        int(test::RealTimeMs(30000))))
        << info.toStdString();
    EXPECT_EQ(attr(info, "<Overlay ", "title"), "Schedule: overlay.wav") << info.toStdString();
    EXPECT_EQ(attr(info, "<Overlay ", "file"), overlayFile) << info.toStdString();
    EXPECT_EQ(attr(info, "<Overlay ", "playing_file"), overlayFile) << info.toStdString();
    EXPECT_NEAR(attr(info, "<Overlay ", "len").toDouble(), longSeconds * 1000, 100) << info.toStdString();
    EXPECT_EQ(info.count("<Overlay "), 1) << info.toStdString();
    // The element comes after the other elements, before the end.
    EXPECT_LT(info.indexOf("<Streaming "), info.indexOf("<Overlay ")) << info.toStdString();
    EXPECT_LT(info.indexOf("<Overlay "), info.indexOf("</Info>")) << info.toStdString();

    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
