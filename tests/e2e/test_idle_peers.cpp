// The player's message endpoint against a peer that opens every connection
// it may and sends nothing, with the watchdog on: the player closes each
// idle connection at the frame deadline, its guard's health query keeps
// getting through meanwhile (so the guard never takes the player for hung),
// a new client (a Python program pinging) is answered while the peer holds
// more connections than there are slots, and once the peer gives up a new
// client is answered at once.
#include "tests/e2e/e2e_support.h"

#include "platform/ipc/kx_ipc.h"
#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A connection that sends nothing.
int ConnectIdle(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    memcpy(a.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A station with the watchdog on (the guard on its own times: asked every
// 5 s, taken for hung after 30 s without an answer), its player started,
// and the test's own runtime folder pointed at the player's, so that the
// test speaks to the player's endpoint. Whatever fails, nothing of this
// build is left running: the guard ends first (else it would start the
// player again), then every player (one the guard started is not the
// QProcess's).
struct TGuardedStation {
    TStation St;
    std::unique_ptr<QProcess> Run;
    pid_t Pid = 0, Guard = 0;
    QString Home, Path;
    QByteArray OldRuntime = qgetenv("XDG_RUNTIME_DIR");

    // Fails the test (false) when the player or its guard did not come up.
    bool Start() {
        Home = St.Env.value("HOME");
        if (Home.isEmpty() || !QFile::exists(GuardProgram())) return false;
        QDir().mkpath(St.Data());
        test::WriteAll(St.Data() + "system.ini", "object TSystemIni\n  IsWatchdog = True\nend\n");
        Run = St.Start({});
        Pid = pid_t(Run->processId());
        if (!WaitFor([&] { return St.AllDone(); }, int(test::RealTimeMs(30000)))) {
            ADD_FAILURE() << St.Errors(0).constData();
            return false;
        }
        if (!WaitFor([&] { return Running(GuardProgram(), Home).size() == 1; }, int(test::RealTimeMs(5000))))
            return false;
        Guard = Running(GuardProgram(), Home).value(0);
        qputenv("XDG_RUNTIME_DIR", St.Env.value("XDG_RUNTIME_DIR").toUtf8());
        Path = ipc::EndpointPath(int32_t(Pid));
        return QFile::exists(Path);
    }
    ~TGuardedStation() {
        for (pid_t p : Running(GuardProgram(), Home))
            ::kill(p, SIGKILL);
        for (pid_t p : Running(PlayerProgram(), Home))
            ::kill(p, SIGKILL);
        qputenv("XDG_RUNTIME_DIR", OldRuntime);
    }
    QString GuardLog() const { return QString::fromUtf8(test::ReadAll(St.Data() + "Log/orvalis_guard.txt")); }
    // The same player all along, never taken for hung.
    void ExpectNeverRestarted() const {
        const QString log = GuardLog();
        EXPECT_EQ(Run->state(), QProcess::Running);
        EXPECT_EQ(Running(PlayerProgram(), Home), QList<pid_t>{Pid});
        EXPECT_TRUE(log.contains(QStringLiteral("Watching"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QRegularExpression("[Rr]estart|[Kk]ill"))) << log.toStdString();
    }
    // The session ends in order; the guard goes with the player.
    void End() {
        ::kill(Pid, SIGTERM);
        EXPECT_TRUE(Run->waitForFinished(int(test::RealTimeMs(30000))));
        EXPECT_TRUE(
            WaitFor([&] { return Running(GuardProgram(), Home).isEmpty(); }, int(test::RealTimeMs(10000))));
    }
    // The lines of the day's report that tell of the endpoint's flood.
    QStringList FloodLines() const {
        QStringList out;
        for (const QString& line : St.Report())
            if (line.contains("Message endpoint")) out << line;
        return out;
    }
};

} // namespace

TEST(IdlePeers, ThirtyTwoIdleConnectionsNeitherChokeThePlayerNorGetItRestarted) {
    TGuardedStation g;
    ASSERT_TRUE(g.Start());
    const pid_t pid = g.Pid, guard = g.Guard;
    const QString& path = g.Path;
    // The peer holds the slots for twice the guard's hung time.
    constexpr int kHoldMs = 60000;
    // Every slot taken and kept taken: a connection the player closes is
    // opened again at once. One closed early (refused before the player had
    // seen the slot free, or its slot given to another of them) is tried
    // again a moment later.
    struct TIdle {
        int fd = -1;
        Clock::time_point opened;
    };
    std::vector<TIdle> idle(ipc::kMaxConnections);
    for (TIdle& c : idle) {
        c.fd = ConnectIdle(path);
        c.opened = Clock::now();
        ASSERT_GE(c.fd, 0) << strerror(errno);
    }
    int closedAtDeadline = 0, refused = 0;
    bool gone = false;   // the endpoint went away (the player was ended)
    int64_t longest = 0; // the longest an idle connection was kept by the player
    const auto start = Clock::now();
    while (!gone && MsSince(start) < kHoldMs) {
        std::vector<pollfd> p;
        for (const TIdle& c : idle)
            p.push_back({c.fd, POLLIN, 0});
        if (::poll(p.data(), nfds_t(p.size()), 100) <= 0) continue;
        for (size_t i = 0; i < idle.size(); ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char b;
            ASSERT_LE(::recv(idle[i].fd, &b, 1, MSG_DONTWAIT), 0) << "the player sent bytes to an idle peer";
            const int64_t lived = MsSince(idle[i].opened);
            ::close(idle[i].fd);
            if (lived >= ipc::kFrameTimeoutMs - 100) {
                ++closedAtDeadline;
                longest = std::max(longest, lived);
            } else {
                ++refused;
                QThread::msleep(20);
            }
            idle[i].fd = ConnectIdle(path);
            idle[i].opened = Clock::now();
            if (idle[i].fd < 0) {
                gone = true;
                break;
            }
        }
    }
    RecordProperty("ClosedAtDeadline", closedAtDeadline);
    RecordProperty("Refused", refused);
    RecordProperty("LongestIdleMs", int(longest));
    // Each idle connection was closed by the player at the frame deadline,
    // long before the peer would have let it go.
    EXPECT_GE(closedAtDeadline, ipc::kMaxConnections * (kHoldMs / int(test::RealTimeMs(10000))));
    EXPECT_LT(longest, test::RealTimeMs(10000));

    ASSERT_FALSE(gone) << "the endpoint went away after " << MsSince(start) << " ms\n"
                       << g.GuardLog().toStdString();
    g.ExpectNeverRestarted();

    // The peer gives up; a new client is answered within a second.
    for (TIdle& c : idle)
        if (c.fd >= 0) ::close(c.fd);
    const auto asked = Clock::now();
    int32_t answer = 0;
    ipc::TSendError why = ipc::TSendError::None;
    EXPECT_TRUE(ipc::SendDirect(int32_t(pid), 0x806A, 0, 0, int(test::RealTimeMs(1000)), &answer, &why))
        << int(why);
    EXPECT_EQ(answer, 0x4F52564C);
    EXPECT_LT(MsSince(asked), test::RealTimeMs(1000));

    g.End();

    // The flood was logged as such, not a line a refusal: it began with this
    // test's process, and a line a minute followed at most (the hold may
    // straddle two); the guard was never refused.
    const QStringList flood = g.FloodLines();
    EXPECT_LE(flood.size(), 3) << flood.join('\n').toStdString();
    EXPECT_LE(flood.filter(QStringLiteral("process %1 ").arg(::getpid())).size(), 2)
        << flood.join('\n').toStdString();
    EXPECT_TRUE(flood.filter(QStringLiteral("process %1 ").arg(guard)).isEmpty())
        << flood.join('\n').toStdString();
}

// More idle connections than there are slots, each opened again at once when
// the player drops it, for the guard's whole hung time (30 s): a program that
// connects meanwhile to ask something (the Python peer pinging, a new
// connection each time) is answered within a second every time, the
// player is never taken for hung, and the flood is logged once, not a line
// a connection.
TEST(IdlePeers, FortyIdleConnectionsLeaveEveryNewClientAnsweredWithinASecond) {
    KX_NEED_TOOL("python3");
    TGuardedStation g;
    ASSERT_TRUE(g.Start());
    constexpr int kCrowd = 40;
    constexpr int kPingSeconds = 30;

    // The crowd, on a thread of its own while the Python peer runs.
    std::atomic<bool> stop{false}, gone{false};
    std::atomic<int> dropped{0}, droppedEarly{0};
    std::thread crowd([&] {
        struct TIdle {
            int fd = -1;
            Clock::time_point opened;
        };
        std::vector<TIdle> idle(kCrowd);
        for (TIdle& c : idle) {
            c.fd = ConnectIdle(g.Path);
            c.opened = Clock::now();
        }
        while (!stop.load() && !gone.load()) {
            std::vector<pollfd> p;
            for (const TIdle& c : idle)
                p.push_back({c.fd, POLLIN, 0});
            if (::poll(p.data(), nfds_t(p.size()), 100) <= 0) continue;
            for (size_t i = 0; i < idle.size(); ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
                ++dropped;
                if (MsSince(idle[i].opened) < ipc::kFrameTimeoutMs - 100) ++droppedEarly;
                if (idle[i].fd >= 0) ::close(idle[i].fd);
                idle[i].fd = ConnectIdle(g.Path);
                idle[i].opened = Clock::now();
                if (idle[i].fd < 0) gone = true;
            }
        }
        for (TIdle& c : idle)
            if (c.fd >= 0) ::close(c.fd);
    });
    struct TJoin {
        std::atomic<bool>& stop;
        std::thread& t;
        ~TJoin() {
            stop = true;
            if (t.joinable()) t.join();
        }
    } join{stop, crowd};
    // The crowd holds every slot before the first ping.
    ASSERT_TRUE(WaitFor([&] { return dropped.load() > 0; }, int(test::RealTimeMs(10000))));

    const auto r = g.St.Peer({QString::number(g.Pid), "pings", QString::number(kPingSeconds), "0.2"},
                             int(test::RealTimeMs(kPingSeconds * 1000 + 30000)));
    stop = true;
    crowd.join();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList pings = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    int answered = 0;
    double slowest = 0;
    for (const QString& line : pings) {
        bool ok = false;
        const double ms = line.toDouble(&ok);
        EXPECT_TRUE(ok) << line.toStdString();
        EXPECT_LT(ms, double(test::RealTimeMs(1000))) << "ping " << answered;
        answered += ok ? 1 : 0;
        slowest = std::max(slowest, ms);
    }
    RecordProperty("SlowestPingMs", int(slowest));
    // A ping every 0.2 s or so for the whole span.
    EXPECT_GE(answered, kPingSeconds);
    RecordProperty("Pings", answered);
    RecordProperty("CrowdDropped", dropped.load());
    // The crowd did hold more than the slots: its connections were closed
    // early, to make room, not only at the deadline.
    EXPECT_GT(droppedEarly.load(), 0);
    EXPECT_FALSE(gone.load()) << g.GuardLog().toStdString();
    g.ExpectNeverRestarted();
    g.End();

    // One line told of the flood as it began (within the 30 s no minute's
    // line is due yet).
    const QStringList flood = g.FloodLines();
    EXPECT_EQ(flood.size(), 1) << flood.join('\n').toStdString();
    EXPECT_TRUE(flood.join('\n').contains("all 32 connections are in use")) << flood.join('\n').toStdString();
}
