// The settings window of the real player opens the encoder editor and the
// request dialog: an output added on the Broadcast page and switched on
// there streams to a private Icecast server (ffprobe reads the mount), and
// a request target added on the Log Files page receives the now-playing
// request of the next track. Typed and clicked as the operator does, found
// through the screen reader's view of the windows.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pyserver.h"

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// Notes each request's path in requests.txt of its folder and answers "ok".
const char* const kRequestServer = R"PY(
import http.server, sys, os
port, folder = int(sys.argv[1]), sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, 'requests.txt'), 'a') as f: f.write(self.path + '\n')
        self.send_response(200)
        self.send_header('Content-Length', '2')
        self.end_headers()
        self.wfile.write(b'ok')
    def log_message(self, *a): pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), H).serve_forever()
)PY";

// Clicks the screen reader's element of that name and role (a text field
// by its label, a row by its text) at offset dx from its left edge, or its
// centre.
bool ClickElement(const QString& bus, pid_t pid, const QString& name, const QString& roles, int dx = -1) {
    QRect r;
    if (!WaitFor(
            [&] {
                r = ButtonRect(bus, pid, name, roles);
                return !r.isNull();
            },
            int(test::RealTimeMs(30000))))
        return false;
    const int x = dx == -1 ? r.center().x() : r.left() + dx;
    Xdo({"mousemove", "--sync", QString::number(x), QString::number(r.center().y())});
    Xdo({"click", "1"});
    return true;
}

void TypeText(const QString& text) { Xdo({"type", "--delay", "20", text}); }

const QString kRow = QStringLiteral("tree item,table cell");

} // namespace

TEST(OutputAndRequestDialogsX11, AddedInTheSettingsWindowTheyStreamAndNotify) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("sox");
    test::TIcecast ic;
    KX_NEED(ic.Start(), "a private icecast2 server");
    QTemporaryDir webDir;
    const int webPort = test::FreePort();
    test::TPyServer web;
    KX_NEED(web.Start(kRequestServer, {QString::number(webPort), webDir.path()},
                      QStringLiteral("http://127.0.0.1:%1/probe").arg(webPort)),
            "python3");
    const auto requests = [&] { return QString::fromUtf8(test::ReadAll(webDir.filePath("requests.txt"))); };

    TDesktopStation ds;
    KX_NEED(ds.Start(), "a private PulseAudio server and openbox");
    TStation& st = ds.St;
    TScreenReaderBus reader;
    ASSERT_TRUE(reader.Start(st.Env));
    reader.Join(st.Env);

    st.Tone("first.wav", 330, test::RealTimeMs(300000) / 1000.0);
    st.Tone("second.wav", 550, test::RealTimeMs(120000) / 1000.0);
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", "first.wav\nsecond.wav\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n"
                                                         "  bEnableBroadcast = True\n"
                                                         "  bHTTPOn = True\n"
                                                         "  AskOnExit = False\n"
                                                         "end\n"));
    QString window;
    auto player = ds.Player(window, {"list", st.Media + "/show.m3u8"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    Keys(window, {"ctrl+shift+o"});
    QString settings;
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));

    // Broadcast: "+" under the outputs opens the encoder editor.
    ASSERT_TRUE(ClickElement(reader.Address, pid, "Broadcast", kRow));
    ASSERT_TRUE(ClickButton(reader.Address, pid, "+"));
    QString editor;
    ASSERT_TRUE(WaitFor([&] { return !(editor = FindWindow(pid, "^Encoder$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    ASSERT_TRUE(ClickElement(reader.Address, pid, "Server address:", "text"));
    TypeText(QStringLiteral("127.0.0.1:%1/dialog.mp3").arg(ic.Port));
    ASSERT_TRUE(ClickElement(reader.Address, pid, "Password:", "password text,text"));
    TypeText("source:" + ic.SourcePass);
    ASSERT_TRUE(ClickElement(reader.Address, pid, "Encoder display name (optional):", "text"));
    TypeText("From the dialog");
    Screenshot("output_request_encoder_editor");
    Keys(editor, {"Return"}); // OK
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Encoder$").isEmpty(); }, int(test::RealTimeMs(20000))));
    // The new output's check box (the column left of its name) starts it.
    ASSERT_TRUE(ClickElement(reader.Address, pid, "1. From the dialog", kRow, -15));
    ASSERT_TRUE(WaitFor([&] { return ic.Mounts().contains("/dialog.mp3"); }, test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    Screenshot("output_request_broadcast_page");

    // Log Files: "+" under the requests opens the request dialog.
    ASSERT_TRUE(ClickElement(reader.Address, pid, "Log Files", kRow));
    ASSERT_TRUE(ClickButton(reader.Address, pid, "+"));
    QString request;
    ASSERT_TRUE(WaitFor([&] { return !(request = FindWindow(pid, "^HTTP GET Request$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    const QString target = QStringLiteral("http://127.0.0.1:%1/np?title=%title").arg(webPort);
    ASSERT_TRUE(ClickElement(reader.Address, pid, "URL/e-mail", "text"));
    TypeText(target);
    Screenshot("output_request_request_dialog");
    Keys(request, {"Return"}); // OK
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^HTTP GET Request$").isEmpty(); },
                        int(test::RealTimeMs(20000))));
    ASSERT_TRUE(ClickButton(reader.Address, pid, "OK"));
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));

    // The next track's title reaches the request's target.
    ASSERT_TRUE(ClickButton(reader.Address, pid, "Next track"));
    EXPECT_TRUE(WaitFor([&] { return requests().contains("/np?title=second"); }, int(test::RealTimeMs(30000))))
        << requests().toStdString() << st.Report().join('\n').toStdString();

    EXPECT_EQ(ic.Codecs("/dialog.mp3"), "mp3");

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
    const QByteArray ini = test::ReadAll(st.Data() + "player.ini");
    EXPECT_TRUE(ini.contains(target.toUtf8())) << ini.constData();
    EXPECT_TRUE(ini.contains("From the dialog")) << ini.constData();
}
