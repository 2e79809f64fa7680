// The real player's remote control against peers that try to shut every
// other client out: slowhttptest trickling request heads from this
// computer while curl asks for the status from the same address, and 32
// password guessers from four addresses while a station panel with the
// right password polls playbackinfo.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"

#include <QtCore/QProcess>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

using namespace kx;
using namespace kx::e2e;

namespace {

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Starts the player with its remote control on port (password: none, this
// computer only).
std::unique_ptr<QProcess> StartWithRemote(TStation& st, int port, const QString& password) {
    QDir().mkpath(st.Data());
    EXPECT_TRUE(test::WriteAll(st.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                        "  AskOnExit = False\n"
                                                                        "  RemoteEnable = True\n"
                                                                        "  RemotePort = %1\n"
                                                                        "  RemotePassword = '%2'\n"
                                                                        "end\n")
                                                             .arg(port)
                                                             .arg(password)
                                                             .toUtf8()));
    auto player = st.Start({});
    EXPECT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();
    return player;
}

void StopPlayer(TStation& st, QProcess& player) {
    ASSERT_EQ(::kill(pid_t(player.processId()), SIGTERM), 0);
    ASSERT_TRUE(player.waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player.exitCode(), 0) << st.Errors(0).constData();
}

// Established TCP connections from this computer to port (/proc/net/tcp:
// the client ends, whose remote port is port).
int ConnectionsTo(int port) {
    int n = 0;
    const QList<QByteArray> lines = test::ReadAll("/proc/net/tcp").split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 4 || f[3] != "01") continue;
        bool ok = false;
        if (f[2].split(':').value(1).toInt(&ok, 16) == port && ok) ++n;
    }
    return n;
}

struct TExchange {
    QByteArray Answer; // status line, head and body; empty: refused or cut
    int64_t Ms = 0;
};

// One request over a fresh connection from the given local address; reads
// until the server closes.
TExchange Exchange(const char* from, int port, const QByteArray& query, int timeoutMs) {
    TExchange r;
    const auto t0 = Clock::now();
    const int fd = test::ConnectFrom(from, port);
    if (fd >= 0) {
        const QByteArray request = "GET /?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int left = timeoutMs - int(MsSince(t0));
            if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.Answer.append(buf, n);
        }
        ::close(fd);
    }
    r.Ms = MsSince(t0);
    return r;
}

QByteArray Body(const QByteArray& answer) {
    const qsizetype at = answer.indexOf("\r\n\r\n");
    return at < 0 ? QByteArray() : answer.mid(at + 4);
}

} // namespace

TEST(RemoteAbuse, SlowHeaderClientsDoNotShutOutCurlFromTheSameAddress) {
    KX_NEED_TOOL("curl");
    KX_NEED_TOOL("slowhttptest");
    TStation st;
    const int port = test::FreePort();
    auto player = StartWithRemote(st, port, QString());
    ASSERT_TRUE(player);
    const QString url = QStringLiteral("http://127.0.0.1:%1/?action=status").arg(port);
    ASSERT_TRUE(test::RunTool("curl", {"-s", "-m", "5", url}).out.contains("<Status>"));

    // 300 connections at 100 a second, each sending a header line every 5 s
    // and never ending its head.
    QProcess slow;
    slow.setProcessChannelMode(QProcess::MergedChannels);
    slow.start("slowhttptest", {"-c", "300", "-H", "-i", "5", "-r", "100", "-l", "40", "-u", url});
    ASSERT_TRUE(slow.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return ConnectionsTo(port) >= 8; }, int(test::RealTimeMs(10000))));

    // curl as a panel polls it, for 20 s: every request is answered, also
    // while the slow client holds every slot of the address.
    int asked = 0, answered = 0, whileHeld = 0;
    const auto t0 = Clock::now();
    while (MsSince(t0) < 20000) {
        const bool held = ConnectionsTo(port) >= 8;
        const test::TToolResult r = test::RunTool("curl", {"-s", "-m", "2", url});
        ++asked;
        if (r.out.contains("<Status>"))
            ++answered;
        else
            ADD_FAILURE() << "request " << asked << " not answered: " << r.out.constData();
        if (held) ++whileHeld;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    slow.kill();
    slow.waitForFinished(5000);
    EXPECT_EQ(answered, asked);
    EXPECT_GE(whileHeld, 3) << "the slow client held too few connections to test anything";
    StopPlayer(st, *player);
}

TEST(RemoteAbuse, GuessersFromFourAddressesDoNotDelayTheRightPassword) {
    TStation st;
    const int port = test::FreePort();
    auto player = StartWithRemote(st, port, QStringLiteral("pw"));
    ASSERT_TRUE(player);

    // 32 guessers, eight from each of 127.0.0.2 to .5, each asking again as
    // soon as it has its answer.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<TExchange> guesses;
    std::vector<std::thread> guessers;
    static const char* const kFrom[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < 32; ++i)
        guessers.emplace_back([&, from = kFrom[i % 4]] {
            while (!stop) {
                TExchange e = Exchange(from, port, "pass=guess&action=playbackinfo", 30000);
                std::lock_guard<std::mutex> l(lock);
                guesses.push_back(std::move(e));
            }
        });
    // Until every guesser has been answered once and the pauses grow.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> l(lock);
            return guesses.size() >= 32;
        },
        int(test::RealTimeMs(30000))));

    // The panel polls playbackinfo with the right password for 12 s.
    int asked = 0;
    const auto t0 = Clock::now();
    while (MsSince(t0) < 12000) {
        const TExchange e =
            Exchange("127.0.0.1", port, "pass=pw&action=playbackinfo", int(test::RealTimeMs(5000)));
        ++asked;
        EXPECT_TRUE(Body(e.Answer).contains("<Info>")) << e.Answer.constData();
        EXPECT_LT(e.Ms, test::RealTimeMs(1000)) << "request " << asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stop = true;
    for (std::thread& t : guessers)
        t.join();

    // Every guess was told so, none before the pause; the pauses grew to 5 s.
    int64_t longest = 0;
    for (const TExchange& g : guesses) {
        EXPECT_EQ(Body(g.Answer), "E001: Wrong password") << g.Answer.constData();
        EXPECT_GE(g.Ms, 200);
        longest = std::max(longest, g.Ms);
    }
    EXPECT_GE(longest, 5000);
    StopPlayer(st, *player);
}
