// Notifications: mail to an aiosmtpd sink (login, STARTTLS with a trusted
// test certificate, refusals), GET requests to a recording server, the
// thread cap, and which event-log lines notify.

#include "broadcast/ov_notify.h"
#include "broadcast/tests/net_fixture.h"
#include "foundation/ov_settypes.h"

using namespace kx;
using namespace nettest;

namespace {

// Base of the tests below, with requests on and mail aimed at this machine. EmailPort is left
// open: each mail test takes it from its sink after Start.
class Notify : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        PlayerIni().bHTTPOn = true;
        PlayerIni().EmailHost = "127.0.0.1";
        PlayerIni().EmailUser = "u";
        PlayerIni().EmailPassword = "pw";
        PlayerIni().EmailFrom = "station@x.test";
        PlayerIni().EmailSubject = "Alert";
    }
    void TearDown() override {
        // Waits for the worker threads before the base class takes its environment down, since a
        // thread still sending would go on using it.
        EXPECT_TRUE(Idle());
        NetTest::TearDown();
    }
    static bool Idle(int64_t ms = 40000) {
        return WaitFor([] { return NotifyThreadsRunning() == 0; }, ms);
    }
    THTTPRequest& Add(const QString& url) {
        THTTPRequest& r = PlayerIni().HTTPReq->Add();
        r.URL = url;
        r.NotifyErrors = true;
        return r;
    }
    QString MakeCert() {
        const QString cert = Base.filePath("c.pem");
        const auto r =
            test::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                                      "-keyout", Base.filePath("k.pem"), "-out", cert});
        return r.exitCode == 0 ? cert : QString();
    }
};

TEST_F(Notify, MailToEachAddress) {
    TSmtpPeer smtp;
    KX_NEED(smtp.Start(), "python3-aiosmtpd");
    PlayerIni().EmailPort = smtp.Port;
    Add("a@x.test, b@x.test").Enabled = false; // Enabled governs only the playback requests
    SendNotification("Disk full", ntError);
    ASSERT_TRUE(Idle());
    const QStringList mails = smtp.Mails();
    ASSERT_EQ(mails.size(), 2) << Log().join('\n').toStdString();
    QStringList to;
    for (const QString& m : mails) {
        to << m.section('\n', 0, 0);
        EXPECT_TRUE(m.contains("From: Orvalis <station@x.test>\r\n")) << m.toStdString();
        EXPECT_TRUE(m.contains("Subject: Alert\r\n"));
        EXPECT_TRUE(m.contains("Content-Type: text/plain; charset=UTF-8\r\n"));
        // The blank line ends the headers; the body is a bracketed stamp of at least two parts,
        // the text and a line break, and $ rules out further text after it.
        EXPECT_TRUE(m.contains(QRegularExpression("\r\n\r\n\\[[^\\]]+ [^\\]]+\\] Disk full\r\n$")))
            << m.toStdString();
    }
    EXPECT_EQ(to, (QStringList{R"({"from": "station@x.test", "to": ["a@x.test"]})",
                               R"({"from": "station@x.test", "to": ["b@x.test"]})"}));
    EXPECT_TRUE(LogMatching("Notification").isEmpty());
    // A kind whose flag is off sends nothing.
    SendNotification("Connected", ntServer);
    // No wait is needed: a started thread is already counted when SendNotification returns, as the
    // thread cap test also relies on.
    EXPECT_EQ(NotifyThreadsRunning(), 0);
}

TEST_F(Notify, WrongPasswordLogsOnceAndRaisesNothing) {
    TSmtpPeer smtp;
    KX_NEED(smtp.Start(), "python3-aiosmtpd");
    PlayerIni().EmailPort = smtp.Port;
    PlayerIni().EmailPassword = "wrong-secret";
    Add("a@x.test");
    InstallNotificationHooks(); // the error line would notify again if it were not suppressed
    SendNotification("Disk full", ntError);
    ASSERT_TRUE(Idle());
    // Runs whatever was queued for the main thread, then waits again, so that a repeated
    // notification would have time to add its own line to the log.
    ProcessMainThreadQueue();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(LogMatching("Notification"),
              QStringList{"error|Notification (#1) error: E-mail authentication error."});
    EXPECT_TRUE(smtp.Mails().isEmpty());
}

TEST_F(Notify, TlsIsRequiredWhenAsked) {
    const QString cert = MakeCert();
    KX_NEED(!cert.isEmpty(), "openssl");
    {
        TSmtpPeer plain; // offers no STARTTLS
        KX_NEED(plain.Start(), "python3-aiosmtpd");
        PlayerIni().EmailPort = plain.Port;
        PlayerIni().EmailUseTLS = true;
        Add("a@x.test");
        SendNotification("Disk full", ntError);
        ASSERT_TRUE(Idle());
        EXPECT_EQ(LogMatching("Notification (#1) error: ").size(), 1);
        EXPECT_TRUE(plain.AuthLog().isEmpty()); // the password never went out
        EXPECT_TRUE(plain.Mails().isEmpty());
    }
    TSmtpPeer tls;
    KX_NEED(tls.Start(cert, Base.filePath("k.pem")), "python3-aiosmtpd");
    PlayerIni().EmailPort = tls.Port;
    SendNotification("untrusted", ntError); // the certificate is not trusted yet
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(tls.Mails().isEmpty());
    // The count covers the whole test: one line from the plain server and one from this refusal,
    // both #1 because the test has a single entry.
    EXPECT_EQ(LogMatching("Notification (#1) error: ").size(), 2);
    // Setting the variable between two sends changes the outcome, so it must be read for each
    // send. It stays set until Idle returns, as the worker may not have looked at it sooner.
    qputenv("CURL_CA_BUNDLE", cert.toLocal8Bit());
    SendNotification("trusted", ntError);
    ASSERT_TRUE(Idle());
    qunsetenv("CURL_CA_BUNDLE");
    ASSERT_EQ(tls.Mails().size(), 1) << Log().join('\n').toStdString();
    EXPECT_TRUE(tls.Mails()[0].contains("] trusted"));
    EXPECT_FALSE(tls.AuthLog().isEmpty());
}

TEST_F(Notify, GetRequestsAndMailtoAsUrl) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    PlayerIni().HTTPRequestUserAgent = "NotifyAgent";
    Add(http.Url("/n?type=%msgtype&text=%msgtext"));
    Add("mailto:a@x.test"); // has a colon: a URL, and not one we open
    // Made without the helper, so NotifyErrors is not turned on here, and the error text below
    // goes to the first URL but not to this one.
    THTTPRequest& silence = PlayerIni().HTTPReq->Add();
    silence.URL = http.Url("/s?type=%msgtype&text=%msgtext");
    silence.NotifySilence = true;
    silence.HttpEncoding = 1;
    SendNotification("Zoë failed & stopped", ntError);
    ASSERT_TRUE(Idle());
    // The silence detector's line arrives the way the main window sends it.
    InstallNotificationHooks();
    HostSettings()->Notify(1, "[silence detector]: action 1");
    ProcessMainThreadQueue();
    ASSERT_TRUE(Idle());
    // Each message arrives once. In the first, the UTF-8 bytes of ë become %C3%AB, blanks become +
    // and the ampersand %26, which would otherwise end the text parameter.
    EXPECT_EQ(http.Paths(), (QStringList{"/n?type=error&text=Zo%C3%AB+failed+%26+stopped",
                                         "/s?type=silence&text=%5Bsilence+detector%5D%3A+action+1"}));
    EXPECT_EQ(http.Requests()[0]["ua"].toString(), "NotifyAgent");
    // The mailto entry is second in the list, hence #2. It failed once, for the error; the silence
    // line added no further failure.
    EXPECT_EQ(LogMatching("Notification (#2) error: ").size(), 1) << Log().join('\n').toStdString();
}

TEST_F(Notify, TwentyOneHangingThreadsDropTheNext) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    Add(http.Url("/stall"));
    for (int i = 0; i < kMaxNotifyThreads; ++i)
        SendNotification(QString::number(i), ntError);
    EXPECT_EQ(NotifyThreadsRunning(), kMaxNotifyThreads);
    // All requests must have reached the server before the extra one is sent; otherwise the
    // unchanged count at the end would not show that it was dropped.
    ASSERT_TRUE(WaitFor([&] { return http.Paths().size() == kMaxNotifyThreads; }));
    SendNotification("dropped", ntError);
    EXPECT_EQ(NotifyThreadsRunning(), kMaxNotifyThreads);
    EXPECT_TRUE(Idle(60000)); // they give up after their time-out
    EXPECT_EQ(http.Paths().size(), kMaxNotifyThreads);
    PlayerIni().bHTTPOn = false; // requests off: nothing at all
    SendNotification("off", ntError);
    EXPECT_EQ(NotifyThreadsRunning(), 0);
}

TEST_F(Notify, EventLogLines) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    THTTPRequest& r = Add(http.Url("/n?type=%msgtype&text=%msgtext"));
    r.NotifyServer = true;
    InstallNotificationHooks();
    struct Case {
        const char* Text;
        int Kind;
        bool Suppress;
        const char* Expected; // the request, "" none
    } cases[] = {
        {"Connected (OUTPUT 1)", lkBroadcast, false, "/n?type=server&text=Connected+(OUTPUT+1)"},
        {"Disk failed", lkError, false, "/n?type=error&text=Disk+failed"},
        {"Cannot start broadcasting (output 1)", lkError, false, ""},
        {"Mail failed", lkError, true, ""},
        {"Just a line", lkSystem, false, ""},
    };
    for (const Case& c : cases) {
        const qsizetype before = http.Paths().size();
        if (c.Suppress) SuppressNextLogNotification();
        AddLogEntry(c.Text, c.Kind);
        ProcessMainThreadQueue();
        ASSERT_TRUE(Idle()) << c.Text;
        const QStringList now = http.Paths().mid(before);
        // Joining turns no request into the empty string and would run two requests together, so a
        // duplicate fails as well. The third case shows that the text matters too: it is an error
        // line like the second, yet sends nothing.
        EXPECT_EQ(now.join(""), QString(c.Expected)) << c.Text;
    }
}

} // namespace
