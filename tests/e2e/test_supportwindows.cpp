// The support windows of the real player on a desktop: Ctrl+D shows the
// debug window with live figures and closes it again; after a crash the
// crash handler's report is sent from Help > Support > "Send bug reports"
// to a local HTTPS receiver, packed, with no configured password in it;
// Help > "Check for Updates" opens its dialog.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_bugreportupload.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pyserver.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// Stores each bug-report upload as "upload.bin" (its content type, a blank
// line, the body); the update service names a newer version; "/probe"
// answers for the start.
const char* const kReceiver = R"PY(
import http.server, socketserver, sys, os, ssl
port, root, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
class H(http.server.BaseHTTPRequestHandler):
    def answer(self, code, body):
        self.send_response(code); self.send_header('Content-Length', str(len(body))); self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        if self.path == '/script/checkupdate3.php': return self.answer(200, b'99.0.0.0\n2026-12-01\n')
        if self.path != '/script/bugreport/sendzipbugreport.php': return self.answer(404, b'')
        with open(os.path.join(root, 'upload.part'), 'wb') as f:
            f.write(b'Content-Type: ' + self.headers['Content-Type'].encode() + b'\r\n\r\n' + body)
        os.replace(os.path.join(root, 'upload.part'), os.path.join(root, 'upload.bin'))
        self.answer(200, b'ok')
    def do_GET(self): self.answer(200, b'ok')
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = S(('127.0.0.1', port), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
s.serve_forever()
)PY";

// The program's objects of that role as a screen reader reads them: each
// name, with its states after a tab when withStates.
QStringList Objects(const QString& bus, pid_t pid, const QString& role, bool withStates = false) {
    test::TPipedChild walk({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                            QString::number(pid)},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QStringList out;
    if (!walk.Started() || !walk.Finish(30000)) return out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 4 && f[1] == role) out << (withStates ? f[2] + '\t' + f[3] : f[2]);
    }
    return out;
}

bool Has(const QStringList& labels, const QString& pattern) {
    const QRegularExpression re(pattern);
    return std::any_of(labels.begin(), labels.end(), [&](const QString& l) { return re.match(l).hasMatch(); });
}

} // namespace

TEST(SupportWindowsX11, DebugWindowShowsLiveFiguresAndACrashReportReachesTheReceiverScrubbed) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("openssl");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    TScreenReaderBus reader;
    ASSERT_TRUE(reader.Start(st.Env));
    reader.Join(st.Env);

    // The receiver, with a certificate of its own that the player is told to trust.
    QTemporaryDir srv;
    const QString cert = srv.filePath("c.pem"), key = srv.filePath("k.pem");
    ASSERT_EQ(test::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                        "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key,
                                        "-out", cert})
                  .exitCode,
              0);
    const int port = test::FreePort();
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(port);
    test::TPyServer receiver;
    qputenv("CURL_CA_BUNDLE", cert.toUtf8());
    const bool up = receiver.Start(kReceiver, {QString::number(port), srv.path(), cert, key}, base + "/probe");
    qunsetenv("CURL_CA_BUNDLE");
    KX_NEED(up, "a local HTTPS server");
    st.Env.insert("ORVALIS_BUGREPORT_URL", base);
    st.Env.insert("ORVALIS_UPDATE_URL", base);
    st.Env.insert("ORVALIS_SUPPORT_CA", cert);

    const QString secret = QStringLiteral("kx-remote-secret-57");
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                        "  AskOnExit = False\n"
                                                                        "  RemotePassword = '%1'\n"
                                                                        "end\n")
                                                             .arg(secret)
                                                             .toUtf8()));

    // ---- Ctrl+D: the debug window, refreshed while it is open.
    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    pid_t pid = pid_t(player->processId());
    Keys(window, {"ctrl+d"});
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Debug window$").isEmpty(); }, int(test::RealTimeMs(20000))));
    QStringList labels;
    ASSERT_TRUE(WaitFor(
        [&] {
            labels = Objects(reader.Address, pid, "label");
            return Has(labels, "^H = \\d+$") && Has(labels, "^CPU = \\d+\\.\\d%$");
        },
        int(test::RealTimeMs(20000))))
        << labels.join('\n').toStdString();
    EXPECT_TRUE(Has(labels, "^\\d+ times$")) << labels.join('\n').toStdString();
    EXPECT_TRUE(Has(labels, "^Idx = \\d+$")) << labels.join('\n').toStdString();
    EXPECT_TRUE(Has(labels, "^T = -?\\d+ms \\(-?\\d+\\.\\ds\\)$")) << labels.join('\n').toStdString();
    const auto running = [&] {
        const QStringList l = Objects(reader.Address, pid, "label");
        const auto it = std::find(l.begin(), l.end(), QStringLiteral("Running time:"));
        return it != l.end() && it + 1 != l.end() ? *(it + 1) : QString();
    };
    const QString first = running();
    ASSERT_FALSE(first.isEmpty()) << labels.join('\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return running() != first; }, int(test::RealTimeMs(10000)))) << "figures stand still";
    Screenshot("e2e_debug_window");
    Keys(window, {"ctrl+d"});
    EXPECT_TRUE(WaitFor([&] { return FindWindow(pid, "^Debug window$").isEmpty(); }, int(test::RealTimeMs(20000))));

    // ---- a crash leaves its report in the data folder.
    ::kill(pid, SIGSEGV);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    const QStringList reports = QDir(st.Data()).entryList({"bugreport_*.txt"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1) << st.Errors(0).constData();
    const QString report = st.Data() + reports[0];
    // A report that quotes the password (an address or a setting in a
    // message) keeps it on disk; what leaves the machine does not.
    ASSERT_TRUE(test::WriteAll(report, test::ReadAll(report) + "remote: " + secret.toUtf8() + "\n"));

    // ---- the next start: Help > Support > Send bug reports.
    player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    pid = pid_t(player->processId());
    Keys(window, {"alt+h"});
    Type({"Down", "Down", "Down", "Down", "Down", "Right", "Return"});
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Send Bug Reports$").isEmpty(); },
                        int(test::RealTimeMs(20000))));
    // One report: a second of packing, then the upload.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(srv.filePath("upload.bin")); }, int(test::RealTimeMs(30000))));
    Screenshot("e2e_send_bug_reports");
    const test::TSentZip zip = test::ParseUpload(srv.filePath("upload.bin"));
    ASSERT_TRUE(zip.ok);
    ASSERT_EQ(zip.names, QStringList{reports[0]});
    const QByteArray sent = zip.contents[reports[0]];
    EXPECT_TRUE(sent.contains("SIGSEGV")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("remote: *****")) << sent.toStdString();
    EXPECT_FALSE(sent.contains(secret.toUtf8()));
    EXPECT_TRUE(test::ReadAll(report).contains(secret.toUtf8()));
    Keys(FindWindow(pid, "^Send Bug Reports$"), {"Escape"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Send Bug Reports$").isEmpty(); },
                        int(test::RealTimeMs(20000))));

    // ---- Help > Check for Updates opens its dialog (the service names a
    // newer version, so no error box stands in the way).
    Keys(window, {"alt+h"});
    Type({"Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    QString check;
    ASSERT_TRUE(WaitFor([&] { return !(check = FindWindow(pid, "^Check for Updates$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Keys(check, {"Escape"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Check for Updates$").isEmpty(); },
                        int(test::RealTimeMs(20000))));

    // ---- an open debug window closes with the player.
    Keys(window, {"ctrl+d"});
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Debug window$").isEmpty(); }, int(test::RealTimeMs(20000))));
    Stop(player);
}
