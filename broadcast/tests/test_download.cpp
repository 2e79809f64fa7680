// Downloads: the "download" command against a local HTTP server (redirect,
// podcast feed, errors, a stalled server) and pyftpdlib (anonymous, with a
// user, a "%20" path); every failure leaves the old target whole.

#include "broadcast/tests/net_fixture.h"
#include "broadcast/thrd_download.h"

using namespace kx;
using namespace nettest;

namespace {

class Download : public NetTest {
protected:
    // Waits for running downloads before the base class takes its surroundings down, since a
    // download still at work would use them.
    void TearDown() override {
        EXPECT_TRUE(Idle());
        NetTest::TearDown();
    }
    // Running() counts the downloads of the whole process, so this waits for all of them. The long
    // default leaves room for the stalled server to reach its time-out.
    static bool Idle(int64_t ms = 40000) {
        return WaitFor([] { return TDownloadThrd::Running() == 0; }, ms);
    }
    // Once the count is zero, the queue for the main thread is worked off, so that what the
    // download left there is done before the caller reads the log. A failed ASSERT ends only this
    // helper.
    void Run(const QString& command) {
        StartDownload(command);
        ASSERT_TRUE(Idle());
        ProcessMainThreadQueue();
    }
    QString Target(const QString& name) const { return QDir(DataFolder()).filePath(name); }
};

TEST(DownloadCommand, Parts) {
    struct Case {
        const char* Command;
        bool Podcast;
        const char* Address;
        const char* Target;
    } cases[] = {
        {"download http://h/a.mp3", false, "http://h/a.mp3", ""},
        {"download http://h/a.mp3 /data/my file.mp3", false, "http://h/a.mp3", "/data/my file.mp3"},
        {"download podcast http://h/feed.xml /data/a b c.mp3", true, "http://h/feed.xml", "/data/a b c.mp3"},
        {"download Podcast http://h/f", false, "Podcast", "http://h/f"},
    };
    for (const Case& c : cases) {
        const TDownloadCommand d = ParseDownloadCommand(c.Command);
        EXPECT_EQ(d.Podcast, c.Podcast) << c.Command;
        EXPECT_EQ(d.Address, c.Address) << c.Command;
        EXPECT_EQ(d.Target, c.Target) << c.Command;
    }
}

TEST_F(Download, HttpRedirectPodcastAndNoTarget) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    // 300 * 1024 bytes, which the log line below has to report as 300 Kbytes.
    const QByteArray payload = RandomBytes(300 * 1024);
    WriteAll(http.Folder() + "/a.bin", payload);
    WriteAll(http.Folder() + "/ep2.mp3", payload.left(2048));
    // Episode Two stands first and is a day newer; it has only the first 2048 bytes of the
    // payload, so the saved length tells which episode was fetched.
    WriteAll(http.Folder() + "/feed.xml",
             ("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title>"
              "<item><title>Two</title><pubDate>Wed, 03 Jun 2026 10:00:00 GMT</pubDate><enclosure url=\"" +
              http.Url("/files/ep2.mp3") +
              "\" type=\"audio/mpeg\" length=\"2048\"/></item>"
              "<item><title>One</title><pubDate>Tue, 02 Jun 2026 10:00:00 GMT</pubDate><enclosure url=\"" +
              http.Url("/files/a.bin") + "\" type=\"audio/mpeg\" length=\"1\"/></item></channel></rss>")
                 .toUtf8());

    // The target has a blank in its name and comes without quotes. The log names the address that
    // was asked for, not the one the redirect led to.
    Run("download " + http.Url("/redir") + " " + Target("a copy.bin"));
    EXPECT_EQ(ReadAll(Target("a copy.bin")), payload);
    EXPECT_EQ(LogMatching("Download"), QStringList{"|Download complete [" + http.Url("/redir") +
                                                   "] (300 Kbytes saved to " + Target("a copy.bin") + ")"});
    EXPECT_EQ(http.Requests().last()["ua"].toString(), "Orvalis/player");

    Run("download podcast " + http.Url("/files/feed.xml") + " " + Target("my show.mp3"));
    EXPECT_EQ(ReadAll(Target("my show.mp3")), payload.left(2048));

    // Without a target the download still counts as complete, but the line reports 0 Kbytes and
    // NUL as the place.
    Run("download " + http.Url("/files/a.bin"));
    EXPECT_EQ(LogMatching("Download").last(),
              "|Download complete [" + http.Url("/files/a.bin") + "] (0 Kbytes saved to NUL)");
    EXPECT_TRUE(LogMatching("error").isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(Download, Ftp) {
    TFtpPeer ftp;
    KX_NEED(ftp.Start(), "python3-pyftpdlib");
    ASSERT_TRUE(QDir(ftp.Root()).mkpath("my dir"));
    const QByteArray payload = RandomBytes(5000);
    WriteAll(ftp.Root() + "/my dir/f.bin", payload);
    const QString base = QStringLiteral("ftp://127.0.0.1:%1").arg(ftp.Port);
    Run("download " + base + "/my%20dir/f.bin " + Target("anon.bin"));
    EXPECT_EQ(ReadAll(Target("anon.bin")), payload);
    // arg replaces only the lowest-numbered marker, so %1 takes the port and the %20 of the path
    // stays as it is.
    Run(QStringLiteral("download ftp://u:pw@127.0.0.1:%1/my%20dir/f.bin ").arg(ftp.Port) +
        Target("user.bin"));
    EXPECT_EQ(ReadAll(Target("user.bin")), payload);
    const QStringList lines = LogMatching("Download");
    ASSERT_EQ(lines.size(), 2) << Log().join('\n').toStdString();
    // User and password appear as *** in the log. The 5000 bytes are 4.88 Kbytes and are shown as
    // 5.
    EXPECT_EQ(lines[1],
              QStringLiteral("|Download complete [ftp://***@127.0.0.1:%1/my%20dir/f.bin] (5 Kbytes saved to ")
                      .arg(ftp.Port) +
                  Target("user.bin") + ")");
}

// Each failure: one error line and the old target byte-identical.
TEST_F(Download, FailuresKeepTheOldTarget) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    // A folder apart from DataFolder(), for the case whose target is what makes the download fail.
    QTemporaryDir outside;
    // A free port on which nothing listens, so the connection is refused at once.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(test::FreePort());
    struct Case {
        QString Address, Target;
    } cases[] = {
        {http.Url("/404"), Target("t404.bin")},
        {refused, Target("trefused.bin")},
        {http.Url("/stall"), Target("tstall.bin")},
        {"file:///etc/passwd", Target("tfile.bin")},
        {http.Url("/files/x"), outside.filePath("out.bin")},
    };
    for (const Case& c : cases) {
        // The old content includes the path, so each file is compared with a text of its own.
        WriteAll(c.Target, "old " + c.Target.toUtf8());
        StartDownload("download " + c.Address + " " + c.Target); // all at once: the stall takes its time-out
    }
    ASSERT_TRUE(Idle());
    ProcessMainThreadQueue();
    const QStringList errors = LogMatching("Download file error: ");
    // One line for each case, however the downloads overlapped; a second report of the same
    // failure would also break the count.
    EXPECT_EQ(errors.size(), qsizetype(std::size(cases))) << Log().join('\n').toStdString();
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(c.Target), "old " + c.Target.toUtf8()) << c.Address.toStdString();
        // The partial file beside the target must be gone as well.
        EXPECT_FALSE(QFile::exists(c.Target + ".part~"));
    }
    EXPECT_TRUE(LogMatching("Download complete").isEmpty());
}

} // namespace
