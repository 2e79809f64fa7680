// The connection wizard's hosted-service request against a local HTTPS
// server (certificates from a test CA the request trusts): the directory of
// servers, the per-server answers, the three failure messages, a server
// with an untrusted certificate, and closing the wizard while it asks.
#include "broadcast/frm_encoderedit.h"
#include "broadcast/frm_encoderwizard.h"
#include "broadcast/thrd_cloud.h"
#include "foundation/ov_broadcast.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pyserver.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

using namespace kx;
using namespace kx::test;

namespace {

// These names become the subject alternative names of the srv certificate, so a host that a
// directory sends the wizard to needs its name here. "rogue" is left out because it gets a
// certificate of its own, signed by the other CA.
const QStringList kNames{"dir", "moved", "xml", "fail1", "fail2", "slow", "down"};

// The service: "dir" answers the directory from dir.txt, "moved" redirects
// to it, "xml…" answers the account's values when user, password and user
// agent are right, "slow" waits a second before its FAIL, "down" refuses
// the TLS handshake, "rogue" shows a certificate of a CA nobody trusts.
const char* kScript = R"PY(
import http.server, ssl, sys, time, threading, urllib.parse
plain, tls, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
XML = '<?xml version="1.0" encoding="UTF-8"?>\n<account><stream host=" cast.example.org " port="8123" password="s3cret"/></account>\n'
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def reply(self, code, body, headers={}):
        b = body.encode()
        self.send_response(code)
        for k, v in headers.items(): self.send_header(k, v)
        self.send_header('Content-Length', str(len(b)))
        self.end_headers()
        self.wfile.write(b)
    def do_GET(self):
        if self.server.server_port == plain: return self.reply(200, 'up')
        name = self.headers.get('Host', '').split('.')[0]
        path, _, query = self.path.partition('?')
        q = urllib.parse.parse_qs(query)
        ua = self.headers.get('User-Agent', '')
        with open(folder + '/requests.txt', 'a') as f: f.write(name + ' ' + path + '\n')
        if path == '/cloudsrv' and name == 'dir':
            return self.reply(200, open(folder + '/dir.txt').read())
        if path == '/cloudsrv' and name == 'moved':
            return self.reply(302, '', {'Location': 'https://dir.localhost:%d/cloudsrv' % tls})
        if path == '/encoderwizard':
            if name == 'slow': time.sleep(1)
            if name.startswith('xml') and q.get('user') == ['dj'] and q.get('pass') == ['p&ss w+'] and ua == 'Orvalis/player':
                return self.reply(200, XML)
            return self.reply(200, 'FAIL\r\n')
        return self.reply(404, 'no')
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(folder + '/srv.pem', folder + '/srv.key')
rogue = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
rogue.load_cert_chain(folder + '/rogue.pem', folder + '/rogue.key')
def sni(sock, name, c):
    if name == 'down.localhost': return ssl.ALERT_DESCRIPTION_HANDSHAKE_FAILURE
    if name == 'rogue.localhost': sock.context = rogue
ctx.sni_callback = sni
s = http.server.ThreadingHTTPServer(('127.0.0.1', tls), H)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
threading.Thread(target=s.serve_forever, daemon=True).start()
http.server.ThreadingHTTPServer(('127.0.0.1', plain), H).serve_forever()
)PY";

// Only exit code 0 counts as success, so the && chains in MakeCertificates stop at the first
// command that fails.
bool Openssl(const QStringList& args) { return RunTool("openssl", args).exitCode == 0; }

// A CA and a server certificate it signs for the names (and one more pair
// from a CA of its own for "rogue").
bool MakeCertificates(const QString& dir) {
    // Writes a self-signed pair, for example test-ca.key and test-ca.pem. -nodes leaves the key
    // unencrypted, so no passphrase prompt can hang the test.
    auto ca = [&](const QString& name) {
        return Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/" + name + "-ca.key",
                        "-out", dir + "/" + name + "-ca.pem", "-days", "2", "-subj", "/CN=" + name + " test CA"});
    };
    // Makes a key and a signing request first, then has the CA sign it. For the names "dir" and
    // "moved" the extension file reads "subjectAltName=DNS:dir.localhost,DNS:moved.localhost".
    auto leaf = [&](const QString& ca, const QString& out, const QStringList& names) {
        QStringList san;
        for (const QString& n : names) san << "DNS:" + n + ".localhost";
        // The names travel in a file for -extfile because the signing command does not take
        // extensions over from the request by itself.
        WriteAll(dir + "/" + out + ".ext", ("subjectAltName=" + san.join(',')).toUtf8());
        return Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/" + out + ".key", "-out",
                        dir + "/" + out + ".csr", "-subj", "/CN=" + names.first() + ".localhost"}) &&
               Openssl({"x509", "-req", "-in", dir + "/" + out + ".csr", "-CA", dir + "/" + ca + "-ca.pem", "-CAkey",
                        dir + "/" + ca + "-ca.key", "-CAcreateserial", "-out", dir + "/" + out + ".pem", "-days",
                        "2", "-extfile", dir + "/" + out + ".ext"});
    };
    // Both CAs come first since each leaf is signed with its CA's key file. The file names srv and
    // rogue are the ones the script loads at its start.
    return ca("test") && ca("rogue") && leaf("test", "srv", kNames) && leaf("rogue", "rogue", {"rogue"});
}

// Runs the script, a service description that points at it and an open editor for one output. The
// request of every wizard here goes through real TLS to the script on this machine.
class CloudWizard_ : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_TOOL("openssl");
        KX_NEED_TOOL("python3");
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(MakeCertificates(Dir.path()));
        // Both ports are chosen before the script starts and passed to it as its first two
        // arguments; the URLs below are built from the same numbers.
        Plain = FreePort();
        Tls = FreePort();
        // The address given here is the plain HTTP port, which the script answers with "up" before
        // it looks at names or writes requests.txt, so a request to it leaves no trace there. The
        // script serves TLS before it serves this port, so an answer here means that the TLS side
        // listens too.
        ASSERT_TRUE(Server.Start(kScript, {QString::number(Plain), QString::number(Tls), Dir.path()},
                                 QStringLiteral("http://127.0.0.1:%1/").arg(Plain)));
        Service.DirectoryUrl = Url("dir") + "/cloudsrv";
        // %1 stays open on purpose, to be filled with a name from the directory. The port is
        // appended with + because arg would put it in place of the name.
        Service.ServerUrl = QStringLiteral("https://%1.localhost:") + QString::number(Tls);
        Service.CaFile = Dir.path() + "/test-ca.pem";
        {
            // The lock covers only the change to the output list and ends with the block, before
            // the editor is shown.
            TBroadcastLock lock;
            Settings.BOutputs->Add().sServer = "old:8000";
        }
        // The editor gets its settings and index before show; "old:8000" is the text that the
        // failure cases expect to find unchanged.
        Editor.BroadcastSettings = &Settings;
        Editor.Idx = 0;
        Editor.show();
    }
    QString Url(const QString& name) const { return QStringLiteral("https://%1.localhost:%2").arg(name).arg(Tls); }
    // The script reads dir.txt anew for each request, so a test can change the list while the
    // server runs. The ASSERT leaves only this helper when it fails; the calling test goes on.
    void Directory(const QByteArray& text) { ASSERT_TRUE(WriteAll(Dir.path() + "/dir.txt", text)); }

    // Opens the wizard on the cloud page, asks with the login and waits for
    // the answer; the error boxes shown.
    QStringList Ask(TEncoderWizardFrm& w) {
        w.Ref_E = &Editor;
        w.CloudService = Service;
        // Errors belongs to the fixture and keeps growing over several calls, so a test that asks
        // more than once clears it in between.
        w.ShowError = [this](const QString& text, const QString& caption) {
            EXPECT_EQ(caption, "Error");
            Errors << text;
        };
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The click goes near the left edge, onto the radio button's circle, because the centre of
        // a wide button may lie outside its caption.
        QTest::mouseClick(w.rbCloud, Qt::LeftButton, {}, QPoint(6, w.rbCloud->height() / 2));
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        // The same button turned the page just now and sends the request at the next click, so its
        // caption proves which of the two comes next.
        EXPECT_EQ(w.Button2->text(), "Finish");
        w.edCloudUser->setFocus();
        QTest::keyClicks(w.edCloudUser, "dj");
        w.edCloudPassword->setFocus();
        // The password holds characters that a query string uses itself. Sent unescaped, "p&ss w+"
        // would be cut at the & and reach the script as "p"; the script compares the decoded text.
        QTest::keyClicks(w.edCloudPassword, "p&ss w+");
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        // The request must already be running when the click returns, otherwise the wait below
        // would end at once without an answer.
        EXPECT_TRUE(w.CloudInProgress());
        EXPECT_TRUE(MainThreadWaitFor([&] { return !w.CloudInProgress(); }, RealTimeMs(60000)));
        return Errors;
    }

    // Declared before Server and so destroyed after it: the folder with the certificates, dir.txt
    // and requests.txt outlasts the process that uses it.
    QTemporaryDir Dir;
    TPyServer Server;
    int Plain = 0, Tls = 0;
    TCloudService Service;
    // Stands before Editor, which keeps a pointer to it, so that the editor is destroyed first.
    TBroadcastSettings Settings;
    TEncoderEditFrm Editor;
    QStringList Errors;
};

TEST_F(CloudWizard_, TheFirstServerWithAnXmlAnswerFillsTheEditor) {
    // quotes and blanks in the list; the directory reached through a redirect
    Directory(" \"fail1\",  xml ,xml2\n");
    // Has to be set before Ask, which hands Service to the wizard.
    Service.DirectoryUrl = Url("moved") + "/cloudsrv";
    TEncoderWizardFrm w(&Editor);
    EXPECT_TRUE(Ask(w).isEmpty());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // The script sends the host with blanks around it, so this also checks the trimming. The
    // server text is host, port and "/live", while the statistics below use the mount "/autodj"
    // and the password behind "admin:".
    EXPECT_EQ(Editor.ed_server->text(), "cast.example.org:8123/live");
    EXPECT_EQ(Editor.ed_Password->text(), "s3cret");
    EXPECT_TRUE(Editor.rbStatsFromRelay->isChecked());
    EXPECT_EQ(Editor.cbRelayServerType->currentText(), "Icecast");
    EXPECT_EQ(Editor.edRelayServerAddress->text(), "cast.example.org");
    EXPECT_EQ(Editor.edRelayPort->text(), "8123");
    EXPECT_EQ(Editor.ed_adminpass->text(), "admin:s3cret");
    EXPECT_EQ(Editor.edRelayMount->text(), "/autodj");
    // asked in order, and not past the first answer
    EXPECT_EQ(QString::fromUtf8(ReadAll(Dir.path() + "/requests.txt")),
              "moved /cloudsrv\ndir /cloudsrv\nfail1 /encoderwizard\nxml /encoderwizard\n");
    // OK writes them to the output
    QTest::mouseClick(Editor.Button1, Qt::LeftButton);
    // Until the click on OK the values stood only in the form. The relay address is now host and
    // port joined again, and type 1 is the "Icecast" entry seen in the list above.
    const TBroadcastOutput& o = Settings.BOutputs->GetItem(0);
    EXPECT_EQ(o.sServer(), "cast.example.org:8123/live");
    EXPECT_EQ(o.sRelayAddress(), "cast.example.org:8123");
    EXPECT_EQ(o.iRelayType(), 1);
    EXPECT_TRUE(o.bUseRelay());
}

// The cases share the fixture's editor and server, and each one gets a fresh wizard.
TEST_F(CloudWizard_, FailuresGiveTheirMessagesAndTheWizardStays) {
    struct TCase {
        const char* Name;
        QByteArray Directory;
        QString DirectoryUrl; // empty: the service's
        QString Message;
    } cases[] = {
        {"every server answers FAIL", "fail1,fail2", {}, "Account not found."},
        {"one refuses the connection, none has the values", "down, fail1", {},
         "Unable to process request at this moment, please try again."},
        {"a certificate nobody trusts counts as unreachable", "rogue", {},
         "Unable to process request at this moment, please try again."},
        {"no directory", "", QStringLiteral("https://dir.localhost:%1/cloudsrv").arg(FreePort()),
         "Failed to obtain server address."},
        {"a directory with an untrusted certificate", "xml", "https://rogue.localhost:%1/cloudsrv",
         "Failed to obtain server address."},
    };
    // The message depends on the mix of answers. fail1 and fail2 both reply, so the account was
    // not found; with "down, fail1" one unreachable server is enough for the text that asks to try
    // again.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Errors.clear();
        Directory(c.Directory);
        const QString saved = Service.DirectoryUrl;
        // The address of the "no directory" case got its port when the table was built, one on
        // which nothing listens. The rogue address still holds %1 and takes the TLS port here.
        if (!c.DirectoryUrl.isEmpty()) Service.DirectoryUrl = c.DirectoryUrl.contains("%1")
                                                                  ? c.DirectoryUrl.arg(Tls)
                                                                  : c.DirectoryUrl;
        TEncoderWizardFrm w(&Editor);
        // Comparing with a list of one also proves that the box came only once, even where two
        // servers failed.
        EXPECT_EQ(Ask(w), QStringList{c.Message});
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Editor.ed_server->text(), "old:8000");
        // Service outlives the case, so a changed address would otherwise carry over into the next
        // one.
        Service.DirectoryUrl = saved;
    }
}

// Repeats the opening steps by hand because Ask waits for the end of the request, and this test
// has to act while it still runs.
TEST_F(CloudWizard_, ClosingWhileAskingIsRefused) {
    Directory("slow");
    TEncoderWizardFrm w(&Editor);
    QStringList warnings;
    w.ShowWarning = [&](const QString& text, const QString& caption) { warnings << caption + ": " + text; };
    w.Ref_E = &Editor;
    w.CloudService = Service;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.rbCloud, Qt::LeftButton, {}, QPoint(6, w.rbCloud->height() / 2));
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // Sends the request with empty fields. The script sleeps a second for "slow", which keeps the
    // request open during the two attempts to close.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    ASSERT_TRUE(w.CloudInProgress());
    // Escape and close() are two ways out of a dialog, and both must be refused; hence the same
    // warning twice.
    QTest::keyClick(&w, Qt::Key_Escape);
    w.close();
    EXPECT_EQ(warnings, (QStringList{"Please wait: Request in progress.", "Please wait: Request in progress."}));
    EXPECT_TRUE(w.isVisible());
    // The FAIL still arrives and brings an error message; this swallows it so that no box waits
    // for a click. It has to be in place before the wait.
    w.ShowError = [](const QString&, const QString&) {};
    EXPECT_TRUE(MainThreadWaitFor([&] { return !w.CloudInProgress(); }, RealTimeMs(60000)));
    // With the request over, the same wizard closes without objection.
    QTest::mouseClick(w.Button3, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
}

TEST(CloudAnswers, DirectoryListAndXmlValues) {
    // Quotes do not hold words together: "d e" in quotes still gives d and e. Commas, blanks and
    // line ends all separate, and the empty entry between two commas is dropped.
    EXPECT_EQ(ParseCloudServerList(" \"a\",b  c,,\"d e\"\r\n"), (QStringList{"a", "b", "c", "d e"}));
    EXPECT_TRUE(ParseCloudServerList(" , \"\" ").isEmpty());
    TCloudSettings s;
    // Element names do not matter, only the attributes. With two elements the later one wins, and
    // the blanks around its values are cut off.
    EXPECT_TRUE(ParseCloudSettings("<?xml version=\"1.0\"?><r><a host=\"h1\" port=\"1\" password=\"p1\"/>"
                                   "<b host=\" h2 \" port=\" 2 \" password=\" p2 \"/></r>",
                                   s));
    EXPECT_EQ(s.Host, "h2");
    EXPECT_EQ(s.Port, "2");
    EXPECT_EQ(s.Password, "p2");
    // Well-formed XML without the values is no success, even though s still holds those of the
    // call before.
    EXPECT_FALSE(ParseCloudSettings("<?xml version=\"1.0\"?><r/>", s));
}

} // namespace
