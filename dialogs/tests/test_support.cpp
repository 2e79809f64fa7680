// Bug reports, the update check and the installer download against a local
// HTTPS server with a certificate of its own; the debug window's texts.
#include "broadcast/tests/net_fixture.h"
#include "dialogs/frm_bugreport.h"
#include "dialogs/frm_checkupdate.h"
#include "dialogs/frm_debug.h"
#include "dialogs/ov_update.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "platform/system/kx_crash.h"
#include "platform/system/kx_freeze.h"
#include "mainwindow/ov_mainmenus.h"
#include "tests/support/kx_programfolder.h"
#include "tests/support/kx_bugreportupload.h"
#include "tests/support/kx_screenshot.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

#include <chrono>
#include <thread>

using namespace kx;
using namespace nettest;

namespace {

// POST /script/checkupdate3.php answers the text of the file "reply" (or
// the mode it names); POST /script/bugreport/... stores the request as
// "upload.bin" with its content type; GET /orvalis_setup.exe serves
// "setup.bin"; /short announces more than it sends and closes; /slow sends
// 64 KB each 50 ms; /404; /tofile redirects to file://. With the file
// "bug500" present the bug-report service answers 500.
const char* const kSupportScript = R"PY(
import http.server, socketserver, sys, os, ssl, threading, socket, time
port, root, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def answer(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        open(os.path.join(root, 'requests.log'), 'a').write(self.path + '\n')
        if self.path.startswith('/script/bugreport/'):
            if os.path.exists(os.path.join(root, 'bug500')): return self.answer(500, b'broken')
            with open(os.path.join(root, 'upload.bin'), 'wb') as f:
                f.write(b'Content-Type: ' + self.headers['Content-Type'].encode() + b'\r\n\r\n' + body)
            return self.answer(200, b'ok')
        reply = open(os.path.join(root, 'reply'), 'rb').read()
        if reply == b'500': return self.answer(500, b'broken')
        if reply == b'10MB': return self.answer(200, b'5.8.3.0\n2019-05-01\n' + b'x' * (10 << 20))
        self.answer(200, reply)
    def do_GET(self):
        p = self.path
        if p == '/orvalis_setup.exe': return self.answer(200, open(os.path.join(root, 'setup.bin'), 'rb').read())
        if p == '/short':
            self.send_response(200); self.send_header('Content-Length', '100000'); self.end_headers()
            self.wfile.write(b'x' * 1000); self.wfile.flush()
            # A real close: the socket's file objects would keep it open.
            self.connection.shutdown(socket.SHUT_RDWR); self.close_connection = True; return
        if p == '/slow':
            self.send_response(200); self.send_header('Content-Length', str(64 << 20)); self.end_headers()
            try:
                for _ in range(1024):
                    self.wfile.write(b'x' * 65536); self.wfile.flush(); time.sleep(0.05)
            except OSError: pass
            return
        if p == '/tofile': return self.answer(302, b'', [('Location', 'file:///etc/passwd')])
        if p == '/probe': return self.answer(200, b'ok')
        self.answer(404, b'not here')
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
s = S(('127.0.0.1', port), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
s.serve_forever()
)PY";

class SupportTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        Port = test::FreePort();
        ASSERT_EQ(test::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                            "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1", "-keyout",
                                            Srv.filePath("k.pem"), "-out", Srv.filePath("c.pem")})
                      .exitCode,
                  0);
        // curl's probe trusts the server's certificate only while it starts.
        qputenv("CURL_CA_BUNDLE", Srv.filePath("c.pem").toUtf8());
        const bool started = Server.Start(
            kSupportScript, {QString::number(Port), Srv.path(), Srv.filePath("c.pem"), Srv.filePath("k.pem")},
            Url("/probe"));
        qunsetenv("CURL_CA_BUNDLE");
        KX_NEED(started, "a local HTTPS server");
        PointAt(Url(""), Srv.filePath("c.pem"));
    }
    void TearDown() override {
        ASSERT_TRUE(MainThreadWaitFor([] { return RunningUpdateChecks() == 0 && TThreadTerminator::LiveCount() == 0; },
                                      test::RealTimeMs(30000)));
        ProcessMainThreadQueue();
        for (const char* v : {"ORVALIS_UPDATE_URL", "ORVALIS_DOWNLOAD_URL", "ORVALIS_BUGREPORT_URL", "ORVALIS_SUPPORT_CA"})
            qunsetenv(v);
        NetTest::TearDown();
    }
    static void PointAt(const QString& base, const QString& ca) {
        for (const char* v : {"ORVALIS_UPDATE_URL", "ORVALIS_DOWNLOAD_URL", "ORVALIS_BUGREPORT_URL"})
            qputenv(v, base.toUtf8());
        qputenv("ORVALIS_SUPPORT_CA", ca.toUtf8());
    }
    QString Url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(Port).arg(path); }
    // Qt's posted events too (the dialogs start their work from them).
    static bool WaitFor(const std::function<bool()>& pred) {
        return NetTest::WaitFor([&] {
            QCoreApplication::processEvents();
            return pred();
        });
    }
    int Requests() const { return ReadAll(Srv.filePath("requests.log")).count('\n'); }
    int Port = 0;
    QTemporaryDir Srv;
    test::TPyServer Server;
};

// ---------------------------------------------------------------- update check

TEST_F(SupportTest, UpdateRepliesGiveOneResultInTheDialogAndTheSilentCheck) {
    const struct {
        const char *reply, *installed, *latest;
        TCheckOutcome outcome;
        bool notice;
    } cases[] = {
        {"5.8.3.0\n2019-05-01\n", "5.8.2.0", "5.8.3.0", TCheckOutcome::Newer, true},
        {"5.8.2.0\r\n2019-05-01", "5.8.2.0", "5.8.2.0", TCheckOutcome::Latest, false},
        {"5.10.0.0\n2020-01-01\n", "5.9.0.0", "5.10.0.0", TCheckOutcome::Newer, true},
        {"10.10.0.0\n2020-01-01\n", "10.9.0.0", "10.10.0.0", TCheckOutcome::Newer, true},
        {"5.8.3.0\n", "5.8.2.0", "n/a", TCheckOutcome::Failed, false},
        {"<html><body>Not found</body></html>\n<p>x</p>", "5.8.2.0", "<html><body>Not found</body></html>",
         TCheckOutcome::Failed, false},
        {"", "5.8.2.0", "n/a", TCheckOutcome::Failed, false},
        {"500", "5.8.2.0", "n/a", TCheckOutcome::Failed, false},
        {"10MB", "5.8.2.0", "n/a", TCheckOutcome::Failed, false},
    };
    for (const auto& c : cases) {
        WriteAll(Srv.filePath("reply"), c.reply);
        bool done = false;
        StartUpdateCheck([&done] { done = true; });
        ASSERT_TRUE(WaitFor([&] { return done; })) << c.reply;
        const TUpdateCheckResult r = GetUpdateCheckResult();
        EXPECT_EQ(r.LatestVer, c.latest) << c.reply;
        EXPECT_EQ(CheckOutcome(c.installed, r.LatestVer), c.outcome) << c.reply;
        EXPECT_EQ(UpdateNoticeDue(c.installed, r.LatestVer), c.notice) << c.reply;
    }
}

TEST_F(SupportTest, CheckDialogShowsTheOutcomeAndTheErrorBoxOnlyWhenInteractive) {
    WriteAll(Srv.filePath("reply"), "99.0.0.0\n2030-01-01\n");
    {
        TCheckUpdateFrm dlg;
        QStringList boxes;
        dlg.ErrorBox = [&](const QString& t) { boxes << t; };
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return dlg.ResultShown(); }));
        EXPECT_EQ(dlg.Outcome(), TCheckOutcome::Newer);
        EXPECT_EQ(dlg.lblCurrent->text(), "99.0.0.0");
        EXPECT_TRUE(dlg.lnkWhatsNew->isVisibleTo(&dlg));
        EXPECT_TRUE(boxes.isEmpty());
        test::SaveScreenshot(dlg.grab().toImage(), "frm_checkupdate");
    }
    // No server: "n/a", the error text and one box.
    PointAt(QStringLiteral("https://127.0.0.1:%1").arg(test::FreePort()), Srv.filePath("c.pem"));
    TCheckUpdateFrm dlg;
    QStringList boxes;
    dlg.ErrorBox = [&](const QString& t) { boxes << t; };
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.ResultShown() && !boxes.isEmpty(); }));
    EXPECT_EQ(dlg.lblCurrent->text(), "n/a");
    EXPECT_EQ(dlg.lblMessage->text(), "An error occurred while checking for updates.");
    EXPECT_TRUE(boxes[0].startsWith("An error occurred: ")) << boxes[0].toStdString();
}

TEST_F(SupportTest, UntrustedCertificateFailsTheCheck) {
    WriteAll(Srv.filePath("reply"), "99.0.0.0\n2030-01-01\n");
    qunsetenv("ORVALIS_SUPPORT_CA");
    QString reply, error;
    EXPECT_FALSE(RequestLatestVersion("1.0.0.0", reply, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SupportTest, ClosingTheCheckDialogBeforeTheReplyShowsNothing) {
    WriteAll(Srv.filePath("reply"), "99.0.0.0\n2030-01-01\n");
    int shown = 0;
    {
        TCheckUpdateFrm dlg;
        dlg.ErrorBox = [&](const QString&) { ++shown; };
        dlg.show();
    }
    ASSERT_TRUE(WaitFor([] { return RunningUpdateChecks() == 0; }));
    EXPECT_EQ(shown, 0);
}

// Both dialogs take their captions from the language file; a translated
// link stays a link.
TEST_F(SupportTest, DialogsTakeTheirCaptionsFromTheLanguageFile) {
    const kx::test::TPrivateProgramFolder program;
    ASSERT_TRUE(program.Valid());
    const QString lang = GetLangFileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lang).path()));
    WriteAll(lang, "[Update.Captions]\n@='Nach Updates suchen'\nlnkWhatsNew='Neuigkeiten'\n"
                   "btnClose='Schliessen'\n[Download.Captions]\nbtnCancel='Abbrechen'\n");
    WriteAll(Srv.filePath("reply"), "5.8.3.0\n2019-05-01\n");
    WriteAll(Srv.filePath("setup.bin"), "x");
    {
        TCheckUpdateFrm dlg;
        dlg.OpenDownload = [] {};
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "Nach Updates suchen");
        EXPECT_EQ(dlg.btnClose->text(), "Schliessen");
        EXPECT_EQ(dlg.lnkWhatsNew->text(), "<a href=\"#\">Neuigkeiten</a>");
        ASSERT_TRUE(WaitFor([&] { return dlg.ResultShown(); }));
    }
    {
        TDownloadUpdateFrm dlg;
        dlg.show();
        EXPECT_EQ(dlg.btnCancel->text(), "Abbrechen");
        ASSERT_TRUE(WaitFor([&] { return dlg.btnOpenFolder->isEnabled(); }));
    }
    QFile::remove(lang);
}

// ---------------------------------------------------------------- download

TEST_F(SupportTest, DownloadSavesTheCheckedFileAndFailuresLeaveNone) {
    const QByteArray setup = RandomBytes(3 * 1048576 + 524288);
    WriteAll(Srv.filePath("setup.bin"), setup);
    {
        TDownloadUpdateFrm dlg;
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return dlg.btnOpenFolder->isEnabled(); }));
        EXPECT_TRUE(dlg.lblStatus->text().startsWith("3.5 MB / 3.5 MB")) << dlg.lblStatus->text().toStdString();
        EXPECT_EQ(test::RunTool("cmp", {UpdateInstallerFileName(), Srv.filePath("setup.bin")}).exitCode, 0);
        test::SaveScreenshot(dlg.grab().toImage(), "frm_checkupdate_download");
    }
    for (const char* path : {"/404", "/tofile"}) {
        QFile::remove(UpdateInstallerFileName());
        TDownloadUpdateFrm dlg;
        dlg.Url = Url(path);
        QStringList asked;
        dlg.AskError = [&](const QString& t) {
            asked << t;
            return false;
        };
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); })) << path;
        EXPECT_TRUE(asked[0].startsWith("An error occurred while downloading: ")) << path;
        EXPECT_FALSE(QFile::exists(UpdateInstallerFileName())) << path;
        EXPECT_TRUE(QDir(DataFolder() + "Temp").entryList({"*.part"}, QDir::Files).isEmpty()) << path;
    }
}

// A server that closes before the announced end fails the download at once
// (not after the stall time-out); Cancel mid-transfer ends the worker and
// leaves no file, under the final name or a partial one.
TEST_F(SupportTest, ShortBodyFailsAtOnceAndCancelLeavesNoFile) {
    {
        TDownloadUpdateFrm dlg;
        dlg.Url = Url("/short");
        QStringList asked;
        dlg.AskError = [&](const QString& t) {
            asked << t;
            return false;
        };
        dlg.show();
        ASSERT_TRUE(NetTest::WaitFor(
            [&] {
                QCoreApplication::processEvents();
                return !asked.isEmpty();
            },
            5000))
            << "a closed connection must not wait for the stall time-out";
        EXPECT_TRUE(asked[0].startsWith("An error occurred while downloading: ")) << asked[0].toStdString();
        EXPECT_FALSE(QFile::exists(UpdateInstallerFileName()));
    }
    {
        TDownloadUpdateFrm dlg;
        dlg.Url = Url("/slow");
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return dlg.ProgressBar1->value() > 0; }));
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        ASSERT_TRUE(WaitFor([] { return TThreadTerminator::LiveCount() == 0; }))
            << "the transfer must stop, not run to its end";
    }
    ProcessMainThreadQueue();
    EXPECT_FALSE(QFile::exists(UpdateInstallerFileName()));
    EXPECT_TRUE(QDir(DataFolder() + "Temp").entryList({"*.part"}, QDir::Files).isEmpty());
}

// ---------------------------------------------------------------- bug reports

TEST_F(SupportTest, ReportsArePackedScrubbedAndSent) {
    PlayerIni().RemotePassword = "remote-pw";
    PlayerIni().sFTPPassword = "ftp-pw";
    PlayerIni().EmailPassword = "mail-pw";
    SystemIni().MySqlPass = "sql-pw";
    {
        TBroadcastLock lock;
        auto& out = static_cast<TBroadcastOutput&>(PlayerIni().BOutputs->Add());
        out.sPassword = "src-pw";
        out.sAdminPassword = "adm-pw";
    }
    const QByteArray a = "crash at 0x1\nremote-pw ftp-pw mail-pw sql-pw src-pw adm-pw\n";
    const QByteArray b = "freeze\nsee https://u:secret@host/ now\n";
    const QByteArray c = "plain report\n";
    WriteAll(DataFolder() + "bugreport_20260101-101010.txt", a);
    WriteAll(DataFolder() + "bugreport_20260101-111111.txt", b);
    WriteAll(DataFolder() + "bugreport.txt", c);
    for (int run = 0; run < 2; ++run) {
        QFile::remove(Srv.filePath("upload.bin"));
        TSendBugReportsFrm dlg;
        dlg.PauseMs = 5;
        QStringList boxes;
        dlg.ErrorBox = [&](const QString& t) { boxes << t; };
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return dlg.Memo1->toPlainText().contains("Complete"); }))
            << dlg.Memo1->toPlainText().toStdString();
        EXPECT_EQ(dlg.Memo1->toPlainText(),
                  "3 bugreports found\nCreating archive...\nArchive created\nSending...\nComplete");
        EXPECT_TRUE(boxes.isEmpty());
        const test::TSentZip z = test::ParseUpload(Srv.filePath("upload.bin"));
        ASSERT_TRUE(z.ok);
        EXPECT_EQ(z.names, QStringList({"bugreport.txt", "bugreport_20260101-101010.txt", "bugreport_20260101-111111.txt"}));
        EXPECT_EQ(z.contents["bugreport.txt"], c);
        EXPECT_EQ(z.contents["bugreport_20260101-101010.txt"], "crash at 0x1\n***** ***** ***** ***** ***** *****\n");
        EXPECT_EQ(z.contents["bugreport_20260101-111111.txt"], "freeze\nsee https://*****@host/ now\n");
        if (run == 0) test::SaveScreenshot(dlg.grab().toImage(), "frm_bugreport");
    }
    // The reports in the data folder stay as they were.
    EXPECT_EQ(ReadAll(DataFolder() + "bugreport_20260101-101010.txt"), a);
}

TEST_F(SupportTest, NoReportsMeansNoRequestAndFailuresGiveTheErrorBox) {
    {
        TSendBugReportsFrm dlg;
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return dlg.Memo1->toPlainText().contains("No bugreports found."); }));
        EXPECT_EQ(dlg.Memo1->toPlainText(), "0 bugreports found\nNo bugreports found.");
    }
    EXPECT_EQ(Requests(), 0);
    WriteAll(DataFolder() + "bugreport.txt", "x");
    const QString refused = QStringLiteral("https://127.0.0.1:%1").arg(test::FreePort());
    // A refused connection, the server's own address with its certificate
    // untrusted, and an answer of 500 (received, but not sent).
    const struct {
        QString base, ca;
        bool answer500;
        int requests;
    } cases[] = {{refused, Srv.filePath("c.pem"), false, 0},
                 {Url(""), QString(), false, 0},
                 {Url(""), Srv.filePath("c.pem"), true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.toStdString() + (c.ca.isEmpty() ? " untrusted" : "") + (c.answer500 ? " 500" : ""));
        if (c.answer500) WriteAll(Srv.filePath("bug500"), "");
        PointAt(c.base, c.ca);
        TSendBugReportsFrm dlg;
        dlg.PauseMs = 1;
        QStringList boxes;
        dlg.ErrorBox = [&](const QString& t) { boxes << t; };
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); }));
        const QString log = dlg.Memo1->toPlainText();
        EXPECT_TRUE(log.contains("\nError: ") && !log.contains("Complete")) << log.toStdString();
        EXPECT_TRUE(boxes[0].startsWith("Unable to send bug reports: "));
        if (c.answer500) EXPECT_TRUE(boxes[0].contains("500")) << boxes[0].toStdString();
        EXPECT_EQ(Requests(), c.requests);
    }
}

TEST_F(SupportTest, ClosingDuringArchivingSendsNothingAndShowsNoBox) {
    WriteAll(DataFolder() + "bugreport.txt", "x");
    QStringList boxes;
    {
        TSendBugReportsFrm dlg;
        dlg.PauseMs = 60000;
        dlg.ErrorBox = [&](const QString& t) { boxes << t; };
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return dlg.Memo1->toPlainText().contains("Creating archive..."); }));
        dlg.reject();
    }
    ASSERT_TRUE(WaitFor([] { return TThreadTerminator::LiveCount() == 0; }));
    ProcessMainThreadQueue();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(Requests(), 0);
}

// The children: one crashes with the crash handler installed, one freezes
// its main thread under the freeze check; both write into KX_REPORT_DIR.
TEST(SupportChild, DISABLED_Crash) {
    sys::InstallCrashHandler({qEnvironmentVariable("KX_REPORT_DIR"), "player test", {}, "Plain", false});
    std::abort();
}

TEST(SupportChild, DISABLED_Freeze) {
    sys::InstallCrashHandler({qEnvironmentVariable("KX_REPORT_DIR"), "player test", {}, "Plain", false});
    sys::StartFreezeCheck({1000, 50, false});
    QTimer::singleShot(300, [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    QTimer::singleShot(2600, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    sys::StopFreezeCheck();
    EXPECT_EQ(sys::FreezeReportCount(), 1);
}

TEST_F(SupportTest, ReportsOfTheCrashHandlerAndTheFreezeCheckAreSent) {
    PlayerIni().RemotePassword = "remote-pw";
    const QStringList env{"KX_REPORT_DIR=" + DataFolder(),
                          "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0",
                          "TSAN_OPTIONS=handle_segv=0:handle_abort=0", "GTEST_CATCH_EXCEPTIONS=0"};
    for (const char* child : {"SupportChild.DISABLED_Crash", "SupportChild.DISABLED_Freeze"}) {
        test::TChildTest run(child, env);
        ASSERT_TRUE(run.Started()) << child;
        ASSERT_TRUE(run.Wait(60000)) << child;
    }
    const QStringList reports = QDir(DataFolder()).entryList({"bugreport_*.txt"}, QDir::Files);
    ASSERT_EQ(reports.size(), 2) << reports.join(' ').toStdString();
    // The report of a process that knows a password has it in its text.
    WriteAll(DataFolder() + reports[0], ReadAll(DataFolder() + reports[0]) + "remote-pw\n");
    TSendBugReportsFrm dlg;
    dlg.PauseMs = 1;
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.Memo1->toPlainText().contains("Complete"); }))
        << dlg.Memo1->toPlainText().toStdString();
    const test::TSentZip z = test::ParseUpload(Srv.filePath("upload.bin"));
    ASSERT_TRUE(z.ok);
    EXPECT_EQ(z.names, reports);
    bool crash = false, freeze = false;
    for (const QByteArray& text : z.contents) {
        EXPECT_FALSE(text.contains("remote-pw"));
        crash |= text.contains("program            : player test") && text.contains("SIGABRT");
        freeze |= text.contains("freeze             : the main thread has not turned for ");
    }
    EXPECT_TRUE(crash && freeze);
}

// ---------------------------------------------------------------- debug window

TEST(DebugWindow, TextsFollowTheEnginesAndOutputs) {
    TDebugSnapshot s;
    s.SessionMs = 3723000;
    TDebugTexts t = DebugTexts(s);
    EXPECT_EQ(t.Running, "1:02:03");
    EXPECT_EQ(t.FadeOut, "FadeOutTime = –");
    EXPECT_EQ(t.AmpCount, "–");
    EXPECT_EQ(t.Streams, "Cnt=0\r\nFn0=–\r\nFn1=–\r\nLW = 0");
    EXPECT_EQ(t.Volumes, "A: –  B: –");
    EXPECT_EQ(t.Outputs, "");
    TDebugEngine a{"/m/a.mp3", 80, 1, 2.5, 7.5, true, 1234, 5, 0.5};
    TDebugEngine b{"/m/b.mp3", 100, 3, 0, 0, false};
    s.Engines = {a};
    t = DebugTexts(s);
    EXPECT_EQ(t.Volumes, "A: 80 / play  B: –");
    EXPECT_EQ(t.AmpCount, "1234");
    EXPECT_EQ(t.AmpHigh, "0.500");
    EXPECT_EQ(t.AmpQuiet, "5");
    EXPECT_EQ(t.Mix, "MixTime = 7.5");
    s.Engines = {a, b};
    EXPECT_EQ(DebugTexts(s).Volumes, "A: 80 / play  B: 100 / end");
    s.Engines = {b, a, a};
    s.MinOverlayVolume = 40;
    s.Outputs = {{88200, 0.5}, {0, 0}};
    t = DebugTexts(s);
    EXPECT_EQ(t.Volumes, "A: 100 / end  B: 80 / play\r\nC: 80 / play");
    EXPECT_EQ(t.AmpCount, "–"); // engine 0 has no gain state
    EXPECT_EQ(t.Streams, "Cnt=3\r\nFn0=/m/b.mp3\r\nFn1=/m/a.mp3\r\nLW = 40");
    EXPECT_EQ(t.Outputs, "e1 = 88200 [0.5s]\r\ne2 = 0 [0.0s]\r\n");
}

TEST(DebugWindow, ToggleOpensAndClosesAndSwallowsKeys) {
    QWidget owner;
    owner.show();
    int keys = 0;
    struct TKeyCounter : QObject {
        int* n;
        explicit TKeyCounter(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) ++*n;
            return false;
        }
    } counter(&keys);
    owner.installEventFilter(&counter);
    ToggleDebugWindow(&owner, [] {
        TDebugSnapshot s;
        s.Engines.push_back({"/m/a.mp3", 80, 1});
        return s;
    });
    ASSERT_NE(DebugWindow(), nullptr);
    EXPECT_EQ(DebugWindow()->lblVolumes->text(), "A: 80 / play  B: –");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(DebugWindow(), &press);
    EXPECT_EQ(keys, 0);
    test::SaveScreenshot(DebugWindow()->grab().toImage(), "frm_debug");
    ToggleDebugWindow(&owner, {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(DebugWindow(), nullptr);
}

} // namespace
