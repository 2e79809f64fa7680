#pragma once
// Real peers of the export, notification and download tests: a recording
// HTTP server (optionally HTTPS with a self-signed certificate), an FTP
// server (pyftpdlib) and an SMTP sink (aiosmtpd), all on free loopback
// ports; plus the settings module in a scratch data folder, the event log's
// rows and waits for the module's self-freeing threads.
#include "broadcast/ov_export.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pyserver.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

namespace nettest {

using namespace kx;

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Bytes that no text or compression step leaves as they are.
inline QByteArray RandomBytes(int n) {
    QByteArray b(n, 0);
    uint32_t x = 2463534242u;
    for (char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xFF);
    }
    return b;
}
inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Records every request as a JSON line {path, ua}; serves /files/<name>
// from its folder, /redir (302 to /files/a.bin), /500 (an error with a long
// body), /404, /stall (never answers) and anything else as "ok".
inline const char* const kHttpScript = R"PY(
import http.server, socketserver, sys, json, time, os, ssl, urllib.parse
port, log, root = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def answer(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(log, 'a') as f:
            f.write(json.dumps({'path': self.path, 'ua': self.headers.get('User-Agent', '')}) + '\n')
        p = self.path.split('?')[0]
        if p == '/redir': return self.answer(302, b'', [('Location', '/files/a.bin')])
        if p == '/500': return self.answer(500, b'broken\r\nserver ' + b'x' * 400)
        if p == '/slow500':
            time.sleep(0.5); return self.answer(500, b'slow')
        if p == '/stall':
            time.sleep(120); return
        if p.startswith('/files/'):
            fn = os.path.join(root, urllib.parse.unquote(p[7:]))
            if os.path.isfile(fn):
                with open(fn, 'rb') as f: return self.answer(200, f.read())
        if p.startswith('/files/') or p == '/404': return self.answer(404, b'not here')
        self.answer(200, b'ok')
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
import threading
s = S(('127.0.0.1', port), H)
if len(sys.argv) > 5:
    t = S(('127.0.0.1', port + 1), H)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[4], sys.argv[5])
    t.socket = ctx.wrap_socket(t.socket, server_side=True)
    threading.Thread(target=t.serve_forever, daemon=True).start()
s.serve_forever()
)PY";

class THttpPeer {
public:
    // tls: also HTTPS on the next port, with a fresh self-signed certificate
    // for 127.0.0.1.
    bool Start(bool tls = false) {
        Port = tls ? test::FreePortPair() : test::FreePort();
        QStringList args{QString::number(Port), Dir.filePath("log.jsonl"), Dir.path()};
        if (tls) {
            if (test::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days",
                                          "1", "-keyout", Dir.filePath("k.pem"), "-out", Cert()})
                    .exitCode != 0)
                return false;
            args << Cert() << Dir.filePath("k.pem");
        }
        return Server.Start(kHttpScript, args, Url("/probe"));
    }
    QString TlsUrl(const QString& path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(Port + 1).arg(path);
    }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(path);
    }
    QString Cert() const { return Dir.filePath("c.pem"); }
    QString Folder() const { return Dir.path(); }
    // The recorded requests (the start-up probes left out).
    QList<QJsonObject> Requests() const {
        QList<QJsonObject> out;
        for (const QByteArray& line : ReadAll(Dir.filePath("log.jsonl")).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.isEmpty() && o["path"].toString() != "/probe") out << o;
        }
        return out;
    }
    QStringList Paths() const {
        QStringList p;
        for (const QJsonObject& o : Requests())
            p << o["path"].toString();
        return p;
    }
    int Port = 0;

private:
    QTemporaryDir Dir;
    test::TPyServer Server;
};

// pyftpdlib with user "u" / "pw" and anonymous (read only) on one folder.
inline const char* const kFtpScript = R"PY(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
port, root = int(sys.argv[1]), sys.argv[2]
a = DummyAuthorizer()
a.add_user('u', 'pw', root, perm='elradfmwMT')
a.add_anonymous(root)
FTPHandler.authorizer = a
FTPHandler.permit_foreign_addresses = True
FTPServer(('127.0.0.1', port), FTPHandler).serve_forever()
)PY";

// The Debian packages' servers run under the system's python3 even when
// another python3 comes first on the PATH: this launcher starts the script
// (its first argument) with /usr/bin/python3 when that exists.
inline const char* const kSystemPython = R"PY(
import os, sys
exe = '/usr/bin/python3' if os.path.exists('/usr/bin/python3') else sys.executable
os.execv(exe, [exe, '-c'] + sys.argv[1:])
)PY";

class TFtpPeer {
public:
    bool Start() {
        Port = test::FreePort();
        return Server.Start(kSystemPython, {kFtpScript, QString::number(Port), Dir.path()},
                            QStringLiteral("ftp://127.0.0.1:%1/").arg(Port));
    }
    QString Root() const { return Dir.path(); }
    int Port = 0;

private:
    QTemporaryDir Dir;
    test::TPyServer Server;
};

// An SMTP sink: user "u" / "pw"; each message is stored as a file with
// the envelope in a first line; "auth.log" notes each AUTH attempt. With
// a certificate it offers STARTTLS, or with "smtps" after it speaks TLS
// from the first byte.
inline const char* const kSmtpScript = R"PY(
import sys, os, asyncio, ssl, json
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, SMTP
port, folder = int(sys.argv[1]), sys.argv[2]
tls = None
if len(sys.argv) > 4:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); tls.load_cert_chain(sys.argv[3], sys.argv[4])
implicit = len(sys.argv) > 5 and sys.argv[5] == 'smtps'
n = [0]
class Handler:
    async def handle_DATA(self, server, session, envelope):
        n[0] += 1
        with open(os.path.join(folder, 'mail%d.eml' % n[0]), 'wb') as f:
            f.write(json.dumps({'from': envelope.mail_from, 'to': envelope.rcpt_tos}).encode() + b'\n')
            f.write(envelope.original_content)
        return '250 OK'
def auth(server, session, envelope, mechanism, data):
    with open(os.path.join(folder, 'auth.log'), 'a') as f: f.write(mechanism + '\n')
    ok = data.login == b'u' and data.password == b'pw'
    return AuthResult(success=ok, handled=False)
if implicit:
    # the whole connection is TLS (aiosmtpd's TLS check knows STARTTLS only)
    c = Controller(Handler(), hostname='127.0.0.1', port=port, authenticator=auth, auth_require_tls=False,
                   ssl_context=tls, ready_timeout=20)
else:
    c = Controller(Handler(), hostname='127.0.0.1', port=port, authenticator=auth,
                   auth_require_tls=tls is not None, require_starttls=False, tls_context=tls, ready_timeout=20)
c.start()
import time
while True: time.sleep(3600)
)PY";

class TSmtpPeer {
public:
    // implicitTls (with a certificate): SMTPS; curl's probe then needs the
    // certificate trusted (CURL_CA_BUNDLE).
    bool Start(const QString& cert = {}, const QString& key = {}, bool implicitTls = false) {
        Port = test::FreePort();
        QStringList args{kSmtpScript, QString::number(Port), Dir.path()};
        if (!cert.isEmpty()) args << cert << key;
        if (!cert.isEmpty() && implicitTls) args << QStringLiteral("smtps");
        // curl's smtp NOOP probe: a connection that greets and quits.
        return Server.Start(kSystemPython, args,
                            QStringLiteral("%1://127.0.0.1:%2/").arg(implicitTls ? "smtps" : "smtp").arg(Port));
    }
    QStringList Mails() const {
        QStringList m;
        QDir d(Dir.path());
        for (const QString& f : d.entryList({"mail*.eml"}, QDir::Files, QDir::Name))
            m << QString::fromUtf8(ReadAll(d.filePath(f)));
        return m;
    }
    QByteArray AuthLog() const { return ReadAll(QDir(Dir.path()).filePath("auth.log")); }
    int Port = 0;

private:
    QTemporaryDir Dir;
    test::TPyServer Server;
};

// Fresh settings in a scratch data folder and the event log's rows.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Base.isValid());
        QDir().mkpath(Base.filePath("prog/Lang/En"));
        InitSettingsModule(
            {Base.filePath("prog") + "/", "player", Base.filePath("xdg"), Base.filePath("all")});
        QDir().mkpath(DataFolder());
        SetLogListView(&View);
    }
    void TearDown() override {
        SetLogListView(nullptr);
        SetHostSettings({});
    }
    // Texts of the log rows so far ("kind|text").
    QStringList Log() {
        ProcessMainThreadQueue();
        QStringList rows;
        for (int i = 0; i < View.Count(); ++i)
            rows << View._items[i]->SubItems[0] + "|" + View._items[i]->SubItems[1];
        return rows;
    }
    QStringList LogMatching(const QString& part) { return Log().filter(part); }
    static bool WaitFor(const std::function<bool()>& pred, int64_t ms = 20000) {
        return MainThreadWaitFor(pred, test::RealTimeMs(ms));
    }
    // No export thread of any kind left running.
    static bool ExportsIdle() {
        return WaitFor([] {
            for (int k = 0; k < 4; ++k)
                if (ExportThreadsRunning(k)) return false;
            return true;
        });
    }
    QTemporaryDir Base;
    TKxListModel View;
};

} // namespace nettest
