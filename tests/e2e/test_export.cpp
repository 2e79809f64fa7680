// What the real player publishes while it plays: the now-playing XML file
// follows the rows on air, the HTTP request of the request list reaches a
// local server at each track, a scheduled "download" event fetches a file
// from that server into the data folder, and the silence detector's action
// reaches the server as a silence notification.
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pyserver.h"

#include <QtCore/QDateTime>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// Notes each request's path in a file, one a line; serves /files/<name>
// from its folder and answers anything else "ok".
const char* const kServer = R"PY(
import http.server, socketserver, sys, os
port, folder = int(sys.argv[1]), sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, 'requests.txt'), 'a') as f: f.write(self.path + '\n')
        body = b'ok'
        if self.path.startswith('/files/'):
            with open(os.path.join(folder, self.path[7:]), 'rb') as f: body = f.read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
S(('127.0.0.1', port), H).serve_forever()
)PY";

// That server on a free loopback port, over a folder of its own.
struct TWebPeer {
    QTemporaryDir Dir;
    int Port = test::FreePort();
    test::TPyServer Server;
    bool Start() {
        return Server.Start(kServer, {QString::number(Port), Dir.path()},
                            QStringLiteral("http://127.0.0.1:%1/probe").arg(Port));
    }
    QString FilePath(const QString& name) const { return Dir.filePath(name); }
    // The paths requested so far, one a line.
    QString Requests() const { return QString::fromUtf8(test::ReadAll(Dir.filePath("requests.txt"))); }
};

} // namespace

TEST(NowPlayingExport, FileRequestsAndScheduledDownloadFollowThePlayer) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("curl");
    TStation st;
    TWebPeer web;
    KX_NEED(web.Start(), "python3");
    const int port = web.Port;
    QByteArray payload(150 * 1024, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 131) ^ (i >> 7));
    ASSERT_TRUE(test::WriteAll(web.FilePath("show.bin"), payload));

    st.Tone("first.wav", 330, 4);
    st.Tone("second.wav", 550, 30);
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", "first.wav\nsecond.wav\n"));
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini",
                               QStringLiteral("object TPlayerIni\n"
                                              "  iExportFormat = 0\n"
                                              "  bHTTPOn = True\n"
                                              "  HTTPReq = <\n"
                                              "    item\n"
                                              "      URL = 'http://127.0.0.1:%1/np?file=%title'\n"
                                              "    end>\n"
                                              "  AskOnExit = False\n"
                                              "end\n")
                                   .arg(port)
                                   .toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    // The download comes as a scheduled event a little after the start.
    const QString target = st.Data() + "downloaded show.bin";
    const QString command =
        QStringLiteral("download http://127.0.0.1:%1/files/show.bin %2").arg(port).arg(target);
    QDateTime at = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(12000));
    at = at.addMSecs(1000 - at.time().msec());
    QDir().mkpath(st.Data() + "Presets/Schedule");
    ASSERT_TRUE(test::WriteAll(
        st.Data() + "Presets/Schedule/Default.sdl",
        "\xEF\xBB\xBF" + QStringLiteral("[event0]\r\nDateTime=%1\r\nFileName=%2\r\nTaskName=download\r\n")
                             .arg(at.toString("yyyy-MM-dd HH:mm:ss"), command)
                             .toUtf8()));

    auto player = st.Start({"list", st.Media + "/show.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();

    const QString nowPlaying = st.Data() + "nowplaying.txt";
    const auto playing = [&](const QString& file) {
        const QByteArray xml = test::ReadAll(nowPlaying);
        return xml.startsWith("\xEF\xBB\xBF<?xml") &&
               xml.contains("FILENAME=\"" + (st.Media + "/" + file).toUtf8());
    };
    ASSERT_TRUE(WaitFor([&] { return playing("first.wav"); }, int(test::RealTimeMs(30000))))
        << test::ReadAll(nowPlaying).constData();
    ASSERT_TRUE(WaitFor([&] { return playing("second.wav"); }, int(test::RealTimeMs(30000))))
        << test::ReadAll(nowPlaying).constData();
    const auto requests = [&] { return web.Requests(); };
    EXPECT_TRUE(WaitFor([&] { return requests().contains("/np?file=second"); }, int(test::RealTimeMs(20000))))
        << requests().toStdString();
    EXPECT_TRUE(requests().contains("/np?file=first")) << requests().toStdString();

    ASSERT_TRUE(WaitFor([&] { return test::ReadAll(target) == payload; }, int(test::RealTimeMs(40000))))
        << st.Report().join('\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return st.Report().join('\n').contains("Download complete ["); },
                        int(test::RealTimeMs(10000))))
        << st.Report().join('\n').toStdString();

    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}

// A silent row on air with the silence detector on: after its interval the
// detector's action line goes out as a silence notification to the request
// that asks for those, and not to the one that asks only for errors.
TEST(NowPlayingExport, SilenceDetectorActionReachesTheServer) {
    KX_NEED_TOOL("sox");
    TStation st;
    TWebPeer web;
    KX_NEED(web.Start(), "python3");
    const int port = web.Port;
    const QString silent = st.Media + "/silent.wav";
    test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", silent, "trim", "0", "120"});
    ASSERT_TRUE(QFileInfo::exists(silent));
    QDir().mkpath(st.Data() + "Profile");
    {
        TProfileStd p;
        p.QOn = true;
        p.QInterval = 2;
        p.QAction = 0; // only the log line and the notification
        p.QLoadAuxWhenEmpty = false;
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }
    ASSERT_TRUE(
        test::WriteAll(st.Data() + "player.ini",
                       QStringLiteral("object TPlayerIni\n"
                                      "  bHTTPOn = True\n"
                                      "  HTTPReq = <\n"
                                      "    item\n"
                                      "      URL = 'http://127.0.0.1:%1/s?type=%msgtype&text=%msgtext'\n"
                                      "      NotifyPlayback = False\n"
                                      "      NotifySilence = True\n"
                                      "    end\n"
                                      "    item\n"
                                      "      URL = 'http://127.0.0.1:%1/e?type=%msgtype'\n"
                                      "      NotifyPlayback = False\n"
                                      "      NotifyErrors = True\n"
                                      "    end>\n"
                                      "  AskOnExit = False\n"
                                      "end\n")
                           .arg(port)
                           .toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Media + "/silent.m3u8", "silent.wav\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    auto player = st.Start({"list", st.Media + "/silent.m3u8"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();
    const auto requests = [&] { return web.Requests(); };
    const QString expected = "/s?type=silence&text=%5Bsilence+detector%5D%3A+action+0";
    EXPECT_TRUE(WaitFor([&] { return requests().contains(expected); }, int(test::RealTimeMs(30000))))
        << requests().toStdString();
    EXPECT_FALSE(requests().contains("/e?")) << requests().toStdString();

    ASSERT_EQ(::kill(pid_t(player->processId()), SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
