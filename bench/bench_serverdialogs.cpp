// The e-mail settings dialog's test message (what its worker sends) against
// curl uploading the same message to the same SMTP server (aiosmtpd on
// loopback, SMTPS on a certificate made here, with a login); and the
// playlist column dialog applying its ticks to 20 playlist tabs of 10,000
// rows.
#include "bench/kx_bench.h"
#include "broadcast/ov_notify.h"
#include "dialogs/ov_playlistcolumns.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QApplication>

#include <memory>
#include <vector>

namespace {

using namespace kx;

// Two measurements run in one process. The first starts a Python SMTP server as a child and times
// SendEmail in turn with a curl process, then prints its own result; the second fills twenty list
// views in gTabs and times column changes on them through kxbench::Main. The server must accept
// connections before either sender runs. gTabs must be filled before the registered benchmark
// starts, because its lookup dereferences that pointer.
const char* const kSmtp = R"PY(
import sys, ssl, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); tls.load_cert_chain(cert, key)
class H:
    async def handle_DATA(self, server, session, envelope):
        return '250 OK'
def auth(server, session, envelope, mechanism, data):
    return AuthResult(success=data.login == b'u' and data.password == b'pw', handled=False)
# SMTPS: TLS from the first byte (aiosmtpd's TLS check knows STARTTLS only)
c = Controller(H(), hostname='127.0.0.1', port=port, authenticator=auth, auth_require_tls=False,
               ssl_context=tls, ready_timeout=20)
c.start()
while True: time.sleep(3600)
)PY";

// Listening without a port number makes the system pick a free one. The socket closes on return,
// which releases the number for the server to bind; after a failed listen the result is 0.
int FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// Polls with a fresh socket each time, because the child first has to import its modules and bind.
// Each of the 400 tries waits at most 50 ms to connect and then sleeps 25 ms, so giving up takes
// about 10 to 30 seconds. A plain TCP connection is enough; no TLS handshake is tried.
bool WaitForPort(int port) {
    for (int i = 0; i < 400; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (s.waitForConnected(50)) return true;
        QThread::msleep(25);
    }
    return false;
}

void EmailFigure(const QString& folder) {
    const QString cert = folder + "/c.pem", key = folder + "/k.pem";
    // The certificate carries the IP address as a subject alternative name because both clients
    // connect by address. -nodes leaves the key without a passphrase, so the server can load it
    // unattended.
    const kxbench::TToolRun made = kxbench::RunTool(
        "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout", key, "-out", cert});
    if (!made.Ok()) kxbench::Fail("openssl could not make the certificate");
    const int port = FreePort();
    QProcess server;
    server.start("/usr/bin/python3", {"-c", kSmtp, QString::number(port), cert, key});
    if (!server.waitForStarted(5000) || !WaitForPort(port)) kxbench::Fail("aiosmtpd did not start (python3-aiosmtpd)");
    qputenv("CURL_CA_BUNDLE", cert.toLocal8Bit());
    TEmailParams p;
    p.EmailHost = "127.0.0.1";
    p.EmailPort = port;
    p.EmailUser = "u";
    p.EmailPassword = "pw";
    p.EmailUseTLS = p.EmailImplicitTLS = true;
    p.EmailFrom = "station@x.test";
    p.EmailSubject = "Station test";
    const QString message = folder + "/mail.txt";
    // curl uploads this file as it stands, so it needs its own headers, the blank line and CRLF
    // endings. SendEmail gets the same sender, subject and text as separate values.
    kxbench::WriteFile(message, "From: Orvalis <station@x.test>\r\nTo: <a@x.test>\r\nSubject: Station test\r\n"
                                "Content-Type: text/plain; charset=UTF-8\r\n\r\nTest E-mail\r\n");
    const QStringList curlArgs = {"-sS", "--ssl-reqd", "--cacert", cert, "--url",
                                  QStringLiteral("smtps://127.0.0.1:%1").arg(port), "--user", "u:pw",
                                  "--mail-from", "station@x.test", "--mail-rcpt", "a@x.test", "-T", message};
    bool failed = false;
    // The exception is caught here so that a failed message sets the flag instead of leaving the
    // function before the server is killed.
    auto ours = [&] {
        try {
            SendEmail("a@x.test", "Test E-mail", p);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "SendEmail: %s\n", e.what());
            failed = true;
        }
    };
    auto ref = [&] {
        if (!kxbench::RunTool("curl", curlArgs).Ok()) failed = true;
    };
    // One untimed message each, so that first-use costs stay out of the fifteen rounds.
    ours();
    ref();
    const kxbench::TPair t = kxbench::Alternate(15, false, ours, ref);
    // The server script loops for ever, so it has to be killed. This comes before the check of the
    // flag, so the child is gone whichever way the check turns out.
    server.kill();
    server.waitForFinished(3000);
    if (failed) kxbench::Fail("a message was not delivered");
    kxbench::Print("email_test", t.ours * 1e3, t.ref * 1e3, "ms",
                   "curl smtps upload of the same message to the same server with the same login, "
                   "process start included; wall time, median of 15 alternating rounds");
}

// Keeps tab records and views in step: record t of PlaylistTabs belongs to Lists[t], and the
// benchmark finds a view by that index.
struct TTabs {
    std::vector<std::unique_ptr<TKxListView>> Lists;
    TTabs() {
        TPlaylistTabs& tabs = *Profile().PlaylistTabs;
        // Without this, records already in the profile would shift the indices or have no view.
        tabs.Clear();
        const QStringList captions = PlaylistColumnDesignCaptions();
        for (int t = 0; t < 20; ++t) {
            tabs.Add().TabType = 0;
            auto lv = std::make_unique<TKxListView>();
            for (const QString& c : captions) {
                TColumnRec r;
                r.Caption = c;
                r.Width = 80;
                lv->AddColumn(r);
            }
            for (int i = 0; i < 10000; ++i) {
                TVirtualItem it;
                it.Caption = QString::number(i + 1);
                it.SubItems[1] = QStringLiteral("Artist %1 - Title %1").arg(i);
                it.SubItems[5] = QStringLiteral("/music/track%1.mp3").arg(i);
                lv->_insert(lv->Count(), it);
            }
            lv->resize(900, 600);
            Lists.push_back(std::move(lv));
        }
    }
};

// Holds widgets, so main fills it after QApplication is made and resets it before that object is
// destroyed.
std::unique_ptr<TTabs> gTabs;

void BM_ColumnsApply(benchmark::State& state) {
    std::vector<bool> ticks(23, true);
    int flip = 0;
    for (auto _ : state) {
        // Turns over one tick per iteration, from index 2 to 16: flip 0 gives 2, flip 14 gives 16,
        // flip 15 gives 2 again. Each call therefore has a real change to apply, and after 30
        // iterations every tick is back at true.
        ticks[size_t(2 + flip % 15)] = !ticks[size_t(2 + flip % 15)];
        ++flip;
        ApplyColumnChoicesToTabs(*Profile().PlaylistTabs,
                                 [](int i) { return gTabs->Lists[size_t(i)].get(); }, ticks);
    }
}
// The fixed count becomes part of the reported name, which main's table has to spell the same way.
BENCHMARK(BM_ColumnsApply)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which reads it; a platform chosen by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kx::InitSettingsModule({dir.filePath("prog") + "/", "player", dir.filePath("xdg"), dir.filePath("all")});
    EmailFigure(dir.path());
    gTabs = std::make_unique<TTabs>();
    const int r = kxbench::Main(
        argc, argv, {{"columns_apply", "BM_ColumnsApply/iterations:30", "", "ms", "none"}});
    gTabs.reset();
    kx::FinalizeSettingsModule();
    return r;
}
