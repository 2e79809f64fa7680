// The FTP, e-mail and MySQL settings dialogs: what OK and Cancel store, the
// TLS port rule, the e-mail test against a real SMTP server (aiosmtpd, with
// STARTTLS or SMTPS on a certificate the test makes, and a login), and the
// MySQL test against a private MariaDB server and against a listener that
// never answers.
#include "broadcast/ov_notify.h"
#include "broadcast/tests/net_fixture.h"
#include "dialogs/frm_serversettings.h"
#include "dialogs/tests/settings_fixture.h"
#include "tests/support/kx_answerwindow.h"
#include "tests/support/kx_mariadb.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

namespace {

using namespace kx;
using kx::test::AnswerModal;
using kx::test::SaveScreenshot;

class ServerSettings : public settingstest::SettingsFixture {
protected:
    struct TOutcome {
        bool Done = false, Ok = false;
        QString Text;
    };
    // Shared with the callbacks from Recorder(), so a report that comes late still has a living
    // object to write to.
    std::shared_ptr<TOutcome> Outcome = std::make_shared<TOutcome>();
    // The callback holds the same object as the fixture. Tests therefore clear it between runs
    // with `*Outcome = {}`, which empties it in place; a new pointer would leave a dialog's
    // recorder writing to the old one.
    std::function<void(bool, const QString&)> Recorder() {
        auto o = Outcome;
        return [o](bool ok, const QString& text) {
            o->Done = true;
            o->Ok = ok;
            o->Text = text;
        };
    }
    // Runs the event loop while waiting, because the dialogs' reports arrive through it; a plain
    // sleep would block them. Returns false if no report has come by the deadline.
    bool WaitOutcome(int64_t ms) {
        QElapsedTimer t;
        t.start();
        while (!Outcome->Done && t.elapsed() < kx::test::RealTimeMs(ms)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return Outcome->Done;
    }
    QString MakeCert() {
        const QString cert = Dir.filePath("c.pem");
        const auto r =
            kx::test::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days",
                                          "1", "-keyout", Dir.filePath("k.pem"), "-out", cert});
        return r.exitCode == 0 ? cert : QString();
    }
};

// The messages of a test to "a@x.test, b@x.test": one to each, from the
// stored sender with the stored subject.
void ExpectTestMails(const QStringList& mails) {
    // An ASSERT in a helper leaves just the helper, which is enough to keep mails[0] and mails[1]
    // within bounds; the calling test goes on.
    ASSERT_EQ(mails.size(), 2);
    // Each record begins with the envelope. One recipient in each shows that the two addresses
    // went out as separate messages, so neither reader sees the other.
    EXPECT_TRUE(mails[0].startsWith(R"({"from": "station@x.test", "to": ["a@x.test"]})"));
    EXPECT_TRUE(mails[1].startsWith(R"({"from": "station@x.test", "to": ["b@x.test"]})"));
    for (const QString& m : mails) {
        EXPECT_TRUE(m.contains("Subject: Station test\r\n"));
        EXPECT_TRUE(m.contains("Test E-mail"));
    }
}

TEST_F(ServerSettings, FtpPortAndCancel) {
    // Blanks around the number are dropped, and whatever is not a number from 1 to 65535 gives 21:
    // " 990 " is 990, 65535 is still taken, while 65536, 0, -5 and a number too long for an int
    // all fall back.
    const struct {
        const char* text;
        int port;
    } cases[] = {{"2121", 2121}, {" 990 ", 990}, {"abc", 21},      {"", 21},           {"0", 21},
                 {"65536", 21},  {"-5", 21},     {"65535", 65535}, {"99999999999", 21}};
    for (const auto& c : cases)
        EXPECT_EQ(FtpPortFromText(c.text), c.port) << c.text;
    PlayerIni().sFTPServer = "ftp.example";
    PlayerIni().sFTPPassword = "s3cret";
    // The first function opens the dialog, the second works in it and closes it.
    AnswerModal<TFTPSettingsFrm>([] { ShowFTPSettings(); },
                                 [](TFTPSettingsFrm& d) {
                                     EXPECT_EQ(d.edPassword->echoMode(), QLineEdit::Password);
                                     EXPECT_EQ(d.edServer->text(), "ftp.example");
                                     d.edServer->setText("other");
                                     d.btCancel->click();
                                 });
    EXPECT_EQ(PlayerIni().sFTPServer(), "ftp.example");
    AnswerModal<TFTPSettingsFrm>([] { ShowFTPSettings(); },
                                 [](TFTPSettingsFrm& d) {
                                     // Above 65535, so OK stores 21, by the same rule as the cases
                                     // above.
                                     d.edPort->setText("70000");
                                     d.edDir->setText("/np");
                                     d.cbPasv->setChecked(false);
                                     d.btOK->click();
                                 });
    EXPECT_EQ(PlayerIni().iFTPPort(), 21);
    EXPECT_EQ(PlayerIni().sFTPDir(), "/np");
    EXPECT_FALSE(PlayerIni().bFTPPasv());
    // The password was loaded into a masked field and not touched; OK must write back the real
    // text and not the mask or nothing.
    EXPECT_EQ(PlayerIni().sFTPPassword(), "s3cret");
}

TEST_F(ServerSettings, TlsPortRule) {
    TEmailSettingsFrm d;
    // Switching TLS on turns 25 into 465, and switching it off turns 465 into 25. A port that is
    // not the usual one for the state being left, such as 587, stays as the user set it.
    const struct {
        int port;
        bool on;
        int after;
    } cases[] = {{25, true, 465},   {465, false, 25}, {587, true, 587},
                 {587, false, 587}, {25, false, 25},  {465, true, 465}};
    for (const auto& c : cases) {
        d.sePort->setValue(c.port);
        // click() flips the box, so it is first put in the opposite state; the click then lands on
        // c.on and goes the way a user's click does.
        d.cbTLS->setChecked(!c.on);
        d.cbTLS->click();
        EXPECT_EQ(d.sePort->value(), c.after) << c.port << " " << c.on;
    }
}

TEST_F(ServerSettings, TestMailReachesEachAddressOverTls) {
    const QString cert = MakeCert();
    KX_NEED(!cert.isEmpty(), "openssl");
    nettest::TSmtpPeer smtp;
    KX_NEED(smtp.Start(cert, Dir.filePath("k.pem")), "python3-aiosmtpd");
    // Makes the self-signed certificate trusted for this process. The variable outlives the
    // dialog, so the test has to unset it again.
    qputenv("CURL_CA_BUNDLE", cert.toLocal8Bit());
    // A value unlike the one typed below, so that the check after the cancel can tell whether the
    // test stored the fields.
    PlayerIni().EmailSubject = "old";
    TEmailSettingsFrm d;
    d.Load(PlayerIni());
    EXPECT_EQ(d.edPassword->echoMode(), QLineEdit::Password);
    d.Report = Recorder();
    d.edHost->setText("127.0.0.1");
    // The peer's own port, known once it has started. It was started without the implicit flag, so
    // TLS here begins with STARTTLS.
    d.sePort->setValue(smtp.Port);
    d.cbTLS->setChecked(true);
    d.edUser->setText("u");
    d.edPassword->setText("pw");
    d.edSubject->setText("Station test");
    d.edFrom->setText("station@x.test");
    // Takes the place of the address prompt: it fills in the recipients, and true lets the test go
    // on.
    d.AskAddress = [](QString& a) {
        a = "a@x.test, b@x.test";
        return true;
    };
    d.btTest->click();
    ASSERT_TRUE(WaitOutcome(30000));
    EXPECT_TRUE(Outcome->Ok) << Outcome->Text.toStdString();
    EXPECT_EQ(Outcome->Text, "Email sent successfully!");
    EXPECT_EQ(d.TestMail, "a@x.test, b@x.test");
    ExpectTestMails(smtp.Mails());
    // The peer saw a login, so the user and password were really used and the mail was not just
    // let through.
    EXPECT_FALSE(smtp.AuthLog().isEmpty());
    // Stored by the test already: a Cancel keeps them.
    d.reject();
    EXPECT_EQ(PlayerIni().EmailSubject(), "Station test");
    EXPECT_EQ(PlayerIni().EmailPort(), smtp.Port);
    EXPECT_TRUE(PlayerIni().EmailUseTLS());

    // A wrong password: the error names the address, never the password.
    *Outcome = {};
    d.edPassword->setText("wrong-secret-42");
    d.btTest->click();
    ASSERT_TRUE(WaitOutcome(30000));
    EXPECT_FALSE(Outcome->Ok);
    EXPECT_TRUE(Outcome->Text.startsWith("Error sending email to \"a@x.test, b@x.test\": "))
        << Outcome->Text.toStdString();
    EXPECT_FALSE(Outcome->Text.contains("wrong-secret-42"));
    qunsetenv("CURL_CA_BUNDLE");
    // An untrusted certificate: refused before any login.
    *Outcome = {};
    // The right password again, so the certificate is the one thing left that can make this
    // attempt fail.
    d.edPassword->setText("pw");
    d.btTest->click();
    ASSERT_TRUE(WaitOutcome(30000));
    EXPECT_FALSE(Outcome->Ok);
    EXPECT_TRUE(Outcome->Text.startsWith("Error sending email to ")) << Outcome->Text.toStdString();
    EXPECT_FALSE(Outcome->Text.contains("pw\""));
    // Still the two from the first run: neither failed attempt delivered anything.
    EXPECT_EQ(smtp.Mails().size(), 2);
}

// TLS on port 465 is SMTPS: TLS from the first byte, not STARTTLS.
TEST_F(ServerSettings, TlsOnTheSmtpsPortIsImplicit) {
    // Implicit TLS needs both the port and the setting: 465 without TLS stays plain, and 587 or 25
    // with TLS is left to STARTTLS.
    const struct {
        int port;
        bool tls, implicit;
    } cases[] = {
        {465, true, true}, {465, false, false}, {587, true, false}, {25, true, false}, {25, false, false}};
    for (const auto& c : cases) {
        PlayerIni().EmailPort = c.port;
        PlayerIni().EmailUseTLS = c.tls;
        TEmailParams p;
        // Init() takes its values from the stored settings, so they have to be written before it.
        p.Init();
        EXPECT_EQ(p.EmailImplicitTLS, c.implicit) << c.port << " " << c.tls;
    }
}

// The mail of the dialog's Test (SendEmail with the stored settings) over
// SMTPS with a login: one message to each address; a wrong password and an
// untrusted certificate are errors that never show the password.
TEST_F(ServerSettings, TestMailOverImplicitTls) {
    const QString cert = MakeCert();
    KX_NEED(!cert.isEmpty(), "openssl");
    qputenv("CURL_CA_BUNDLE", cert.toLocal8Bit());
    nettest::TSmtpPeer smtp;
    KX_NEED(smtp.Start(cert, Dir.filePath("k.pem"), true), "python3-aiosmtpd");
    TEmailParams p;
    p.EmailHost = "127.0.0.1";
    p.EmailPort = smtp.Port; // SMTPS on a free port rather than 465
    // Both flags are set by hand. Init() is not used here, and it would derive implicit TLS just
    // from port 465.
    p.EmailUseTLS = p.EmailImplicitTLS = true;
    p.EmailUser = "u";
    p.EmailPassword = "pw";
    p.EmailSubject = "Station test";
    p.EmailFrom = "station@x.test";
    // SendEmail does its work before it returns and reports failure by throwing, so the mails can
    // be read right after it.
    EXPECT_NO_THROW(SendEmail("a@x.test, b@x.test", "Test E-mail", p));
    ExpectTestMails(smtp.Mails());
    EXPECT_FALSE(smtp.AuthLog().isEmpty());

    // Captures p by reference, so each call uses the password set just before it. An empty result
    // means that nothing was thrown.
    const auto error = [&] {
        try {
            SendEmail("a@x.test", "Test E-mail", p);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    p.EmailPassword = "wrong-secret-42";
    const QString denied = error();
    EXPECT_FALSE(denied.isEmpty());
    EXPECT_FALSE(denied.contains("wrong-secret-42")) << denied.toStdString();
    // A server whose certificate is not trusted gets no login at all.
    qunsetenv("CURL_CA_BUNDLE");
    // Taken after the wrong password, whose attempt may have left entries of its own; the log must
    // not grow from here on.
    const QByteArray authBefore = smtp.AuthLog();
    p.EmailPassword = "pw";
    const QString untrusted = error();
    EXPECT_FALSE(untrusted.isEmpty());
    EXPECT_FALSE(untrusted.contains("pw")) << untrusted.toStdString();
    EXPECT_EQ(smtp.AuthLog(), authBefore);
    EXPECT_EQ(smtp.Mails().size(), 2);
}

TEST_F(ServerSettings, MySqlTestAgainstARealServer) {
    kx::test::TMariaDbServer db;
    // Start() returns the reason for a failure, so an empty text means the server is running.
    const QString why = db.Start();
    KX_NEED(why.isEmpty(), "mariadb-server");
    // A marker that differs from the host typed below, to show that running the test does not
    // write to the settings.
    SystemIni().MySqlHost = "kept-host";
    TMySqlFrm d;
    d.Load(SystemIni());
    EXPECT_EQ(d.edPass->echoMode(), QLineEdit::Password);
    d.Report = Recorder();
    d.edHost->setText(QStringLiteral("127.0.0.1:%1").arg(db.Port()));
    d.edUser->setText("root");
    d.edPass->setText("");
    d.btTest->click();
    ASSERT_TRUE(WaitOutcome(30000));
    EXPECT_TRUE(Outcome->Ok) << Outcome->Text.toStdString();
    EXPECT_EQ(Outcome->Text, "Connection successful.");
    *Outcome = {};
    d.edPass->setText("not-the-password");
    d.btTest->click();
    // Checked before any events are processed: the button is off while a test runs, so a second
    // one cannot be started beside it. The report switches it on again.
    EXPECT_FALSE(d.btTest->isEnabled());
    ASSERT_TRUE(WaitOutcome(30000));
    EXPECT_FALSE(Outcome->Ok);
    EXPECT_TRUE(Outcome->Text.startsWith("Error: Access denied")) << Outcome->Text.toStdString();
    EXPECT_FALSE(Outcome->Text.contains("not-the-password"));
    EXPECT_TRUE(d.btTest->isEnabled());
    EXPECT_EQ(SystemIni().MySqlHost(), "kept-host"); // not stored until OK
    // Store() is called directly in place of a click on OK, and only now does the typed host reach
    // the settings.
    d.Store(SystemIni());
    EXPECT_EQ(SystemIni().MySqlHost(), QStringLiteral("127.0.0.1:%1").arg(db.Port()));
}

TEST_F(ServerSettings, MySqlTestOfASilentListenerKeepsTheMainThreadFree) {
    QTcpServer silent; // accepts and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TMySqlFrm d;
    d.Report = Recorder();
    d.edHost->setText(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    d.edUser->setText("root");
    // A main-thread timer keeps its pace while the test waits on the network.
    int ticks = 0;
    // Its ticks need the main thread's event loop, so they stop if the connection attempt blocks
    // that thread.
    TTimer timer(50, false);
    timer.OnTimer = [&] { ++ticks; };
    timer.SetEnabled(true);
    QElapsedTimer t;
    t.start();
    d.btTest->click();
    EXPECT_LT(t.elapsed(), 1000); // the click returns at once
    // The wait is longer than the 30 s allowed below, so a test that is merely too slow fails on
    // its measured time and not on a missing report.
    ASSERT_TRUE(WaitOutcome(60000));
    const int64_t took = t.elapsed();
    EXPECT_FALSE(Outcome->Ok);
    EXPECT_TRUE(Outcome->Text.startsWith("Error: ")) << Outcome->Text.toStdString();
    EXPECT_LE(took, kx::test::RealTimeMs(30000));
    // Asks for a quarter of the ideal number of ticks, to leave room for a busy machine: 10000 ms
    // would give 200 ticks at 50 ms, and 50 are enough.
    EXPECT_GE(ticks, int(took / 50 / 4)) << took;
}

TEST_F(ServerSettings, SettingsButtonsOpenTheDialogs) {
    auto s = Open(0);
    auto* db = s->findChild<QPushButton*>("btDBParams");
    auto* combo = s->findChild<QComboBox*>("cbAddInfoStorage");
    ASSERT_TRUE(db && combo);
    // The database button follows the storage choice: index 1 needs no server and disables it,
    // index 2 enables it.
    combo->setCurrentIndex(1);
    EXPECT_FALSE(db->isEnabled());
    combo->setCurrentIndex(2);
    EXPECT_TRUE(db->isEnabled());
    EXPECT_TRUE(AnswerModal<TMySqlFrm>([&] { db->click(); }, [](TMySqlFrm& d) { d.btCancel->click(); }));
    auto* mail = s->findChild<QPushButton*>("btnEmailSettings");
    EXPECT_TRUE(mail->isEnabled());
    EXPECT_TRUE(AnswerModal<TEmailSettingsFrm>([&] { mail->click(); },
                                               [](TEmailSettingsFrm& d) { d.btCancel->click(); }));
    auto* ftp = s->findChild<QPushButton*>("btFTPSettings");
    // Both boxes are ticked before the FTP button is checked; further down, unticking cbFTPOn
    // alone is enough to disable it.
    s->findChild<QCheckBox*>("chExportTitle")->setChecked(true);
    s->findChild<QCheckBox*>("cbFTPOn")->setChecked(true);
    EXPECT_TRUE(ftp->isEnabled());
    EXPECT_TRUE(
        AnswerModal<TFTPSettingsFrm>([&] { ftp->click(); }, [](TFTPSettingsFrm& d) { d.btCancel->click(); }));
    s->findChild<QCheckBox*>("cbFTPOn")->setChecked(false);
    EXPECT_FALSE(ftp->isEnabled());
}

TEST_F(ServerSettings, screenshot_frm_serversettings) {
    PlayerIni().EmailHost = "smtp.example";
    PlayerIni().EmailPassword = "pw";
    TEmailSettingsFrm mail;
    mail.Load(PlayerIni());
    // Shown with show() and not run as a modal dialog, so the call returns and the picture can be
    // taken.
    mail.show();
    SaveScreenshot(mail.grab().toImage(), "frm_emailsettings");
    TFTPSettingsFrm ftp;
    ftp.Load(PlayerIni());
    ftp.show();
    SaveScreenshot(ftp.grab().toImage(), "frm_ftpsettings");
    TMySqlFrm my;
    my.Load(SystemIni());
    my.show();
    SaveScreenshot(my.grab().toImage(), "frm_mysql");
}

} // namespace
