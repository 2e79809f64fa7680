// The message layer between programs: its security rules, its frames
// (also as a Python program writes them), sends that cross, dead and
// blocked peers, order, copy-data bytes, and the instance lock with the
// data-folder alias. Peers are real processes (kx_ipc_peer, python3).
#include "platform/ipc/kx_instance.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "platform/system/kx_log.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kx;
using namespace kx::ipc;

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

QString PeerProgram() {
    return QStringLiteral(KX_BUILD_DIR) + "/platform/kx_ipc_peer";
}

QString PythonPeer() {
    return QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/orvalis_peer.py";
}

// Runs a program on a helper thread while the main thread serves its
// queue (incoming messages are queued closures).
test::TToolResult RunServing(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    test::TToolResult result;
    std::atomic<bool> done{false};
    std::thread t([&] {
        result = test::RunTool(program, args, {}, timeoutMs);
        done = true;
        NotifyMainThread();
    });
    MainThreadWaitFor([&] { return done.load(); }, timeoutMs + 5000);
    t.join();
    return result;
}

// A running kx_ipc_peer; its stdout is read line by line.
class TPeerProcess {
public:
    TPeerProcess() : FProc({PeerProgram()}) {
        if (LineReady(10000)) FId = TakeLine().toInt();
    }
    int32_t Id() const { return FId; }
    pid_t Pid() const { return FProc.Pid(); }
    // True once a whole line the peer wrote waits, reading for at most ms.
    bool LineReady(int64_t ms) {
        return FProc.ReadUntil([this](const QByteArray& out) { return out.indexOf('\n', FTaken) >= 0; }, ms);
    }
    QByteArray TakeLine() {
        const QByteArray& out = FProc.Output();
        const qsizetype end = out.indexOf('\n', FTaken);
        if (end < 0) return {};
        const QByteArray line = out.mid(FTaken, end - FTaken).trimmed();
        FTaken = end + 1;
        return line;
    }
    bool Wait(int64_t ms) { return FProc.Wait(ms); }

private:
    kx::test::TPipedChild FProc;
    qsizetype FTaken = 0;
    int32_t FId = 0;
};

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", FRuntime.path().toUtf8());
        UseToolkitMainThread();
        FEndpoint = TIpcEndpoint::Open(0, [this](const TIpcMessage& m) { return Handle(m); });
        ASSERT_TRUE(FEndpoint);
    }
    void TearDown() override {
        sys::SetLogSink({});
        FEndpoint.reset();
        ProcessMainThreadQueue();
        qputenv("XDG_RUNTIME_DIR", FOldRuntime);
    }
    int32_t Handle(const TIpcMessage& m) {
        Received.push_back(m);
        if (m.Msg == 0x9002) return 41;
        if (m.Msg == 0x9011) return m.WParam;
        if (m.CopyData) return int32_t(m.Data.size());
        return int32_t(m.Msg) + m.WParam;
    }
    // Connects a raw socket to our endpoint.
    int RawConnect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(EndpointPath(FEndpoint->Id()));
        memcpy(a.sun_path, p.constData(), size_t(p.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
    // Connects and sends one whole post (message 0x9300): the connection
    // then holds its slot as a well-behaved idle peer does.
    int HoldSlot() {
        const int fd = RawConnect();
        TFrame f;
        f.Kind = TFrameKind::Post;
        f.Msg = 0x9300;
        const QByteArray b = EncodeFrame(f);
        EXPECT_EQ(::send(fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL), b.size());
        return fd;
    }
    // Takes the lines the message layer logs (any thread).
    void CaptureLog() {
        sys::SetLogSink([this](sys::TLogLevel level, const QString& text) {
            std::lock_guard g(FLogLock);
            FLog.push_back({level, text});
            NotifyMainThread();
            return true;
        });
    }
    std::vector<std::pair<sys::TLogLevel, QString>> Logged() {
        std::lock_guard g(FLogLock);
        return FLog;
    }
    // Waits (serving) until the server closed fd; false after waitMs.
    static bool ClosedByServer(int fd, int waitMs) {
        timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        std::atomic<bool> done{false};
        ssize_t n = -1;
        std::thread t([&] {
            n = ::recv(fd, &c, 1, 0);
            done = true;
            NotifyMainThread();
        });
        MainThreadWaitFor([&] { return done.load(); }, waitMs + 2000);
        t.join();
        return n == 0;
    }

    // A query (0x9002) sent from a helper thread while the main thread
    // serves the endpoint.
    bool QueryFromThread(int32_t* result, TSendError* why) {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread t([&] {
            ok = SendDirect(FEndpoint->Id(), 0x9002, 0, 0, int(test::RealTimeMs(5000)), result, why);
            done = true;
            NotifyMainThread();
        });
        MainThreadWaitFor([&] { return done.load(); }, test::RealTimeMs(10000));
        t.join();
        return ok;
    }

    QTemporaryDir FRuntime;
    QByteArray FOldRuntime;
    std::unique_ptr<TIpcEndpoint> FEndpoint;
    std::vector<TIpcMessage> Received;
    std::mutex FLogLock; // guards FLog
    std::vector<std::pair<sys::TLogLevel, QString>> FLog;
};

} // namespace

TEST_F(IpcTest, FolderAndSocketsAreOwnerOnly) {
    const QString folder = RuntimeFolder();
    EXPECT_EQ(folder, FRuntime.path() + "/orvalis");
    struct stat fst {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &fst), 0);
    EXPECT_EQ(fst.st_mode & 0777, 0700u);
    EXPECT_EQ(FEndpoint->Id(), int32_t(::getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(EndpointPath(FEndpoint->Id())).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An extra endpoint never takes an id a process could have.
    auto extra = TIpcEndpoint::Open(-1, [](const TIpcMessage&) { return 0; });
    ASSERT_TRUE(extra);
    EXPECT_GE(extra->Id(), kFirstExtraEndpointId);
    // A folder of wider rights is narrowed; a link in its place is refused.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(RuntimeFolder().isEmpty());
    EXPECT_EQ(QFileInfo(folder).permissions() & QFileDevice::ReadOther, 0);
    QTemporaryDir other;
    const QByteArray link = QFile::encodeName(other.path() + "/orvalis");
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(), link.constData()), 0);
    qputenv("XDG_RUNTIME_DIR", other.path().toUtf8());
    QString error;
    EXPECT_TRUE(RuntimeFolder(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toUtf8());
}

TEST_F(IpcTest, PythonClientSpeaksTheFrames) {
    KX_NEED_TOOL("python3");
    const QString id = QString::number(FEndpoint->Id());
    auto r = RunServing("python3", {PythonPeer(), id, "send", "0x806A", "5", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out.trimmed(), QByteArray::number(0x806A + 5));
    QTemporaryDir dir;
    QByteArray bytes(70000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    ASSERT_TRUE(test::WriteAll(dir.filePath("rec"), bytes));
    r = RunServing("python3", {PythonPeer(), id, "copydata", "77", "0x80DF", dir.filePath("rec")});
    EXPECT_EQ(r.out.trimmed(), QByteArray::number(bytes.size()));
    r = RunServing("python3", {PythonPeer(), id, "post", "0x9100", "3", "4"});
    MainThreadWaitFor([&] { return Received.size() >= 3; }, 5000);
    ASSERT_EQ(Received.size(), 3u);
    EXPECT_TRUE(Received[0].Sent);
    EXPECT_TRUE(Received[1].CopyData);
    EXPECT_EQ(Received[1].Msg, kCopyDataMessage);
    EXPECT_EQ(Received[1].DwData, 0x80DFu);
    EXPECT_EQ(Received[1].WParam, 77);
    EXPECT_EQ(Received[1].Data, bytes);
    EXPECT_FALSE(Received[2].Sent);
    EXPECT_EQ(Received[2].LParam, 4);
}

TEST_F(IpcTest, HostileFramesCloseOnlyTheirConnection) {
    auto header = [](uint32_t magic, uint8_t kind, uint8_t zero, uint32_t len) {
        TFrame f;
        f.Kind = TFrameKind(kind);
        QByteArray b = EncodeFrame(f);
        for (int i = 0; i < 4; ++i)
            b[i] = char((magic >> (8 * i)) & 0xFF);
        b[4] = char(kind);
        b[6] = char(zero);
        for (int i = 0; i < 4; ++i)
            b[28 + i] = char((len >> (8 * i)) & 0xFF);
        return b;
    };
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Row> rows = {
        {"wrong magic", header(0x12345678, 2, 0, 0)},
        {"unknown kind", header(kFrameMagic, 9, 0, 0)},
        {"reserved byte set", header(kFrameMagic, 2, 1, 0)},
        {"payload over 16 MiB", header(kFrameMagic, 4, 0, kMaxPayload + 1)},
        {"payload on a post", header(kFrameMagic, 2, 0, 4) + "abcd"},
        {"reply sent to the accepting side", header(kFrameMagic, 3, 0, 0)},
        {"header left unfinished", header(kFrameMagic, 2, 0, 0).left(20)},
        {"payload left unfinished", header(kFrameMagic, 4, 0, 100) + QByteArray(10, 'x')},
        // An idle peer: the first frame's time runs from the accept on.
        {"nothing sent, left unfinished", QByteArray()},
    };
    // A well-behaved peer: its first frame came in time, so it may stay idle.
    const int good = HoldSlot();
    ASSERT_TRUE(MainThreadWaitFor([&] { return Received.size() == 1; }, test::RealTimeMs(5000)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int fd = RawConnect();
        const auto start = Clock::now();
        if (!row.bytes.isEmpty()) {
            ASSERT_EQ(::send(fd, row.bytes.constData(), size_t(row.bytes.size()), MSG_NOSIGNAL),
                      row.bytes.size());
        }
        EXPECT_TRUE(ClosedByServer(fd, 5000));
        if (QByteArray(row.name).contains("unfinished")) {
            EXPECT_GE(MsSince(start), kFrameTimeoutMs - 100);
        }
        ::close(fd);
    }
    EXPECT_EQ(Received.size(), 1u) << "none of them was dispatched";
    // The well-behaved connection opened before them still works.
    TFrame f;
    f.Kind = TFrameKind::Post;
    f.Msg = 0x9200;
    const QByteArray ok = EncodeFrame(f);
    ASSERT_EQ(::send(good, ok.constData(), size_t(ok.size()), MSG_NOSIGNAL), ok.size());
    EXPECT_TRUE(MainThreadWaitFor([&] { return Received.size() == 2; }, 5000));
    ::close(good);
}

TEST_F(IpcTest, ConnectionsAreCappedAndTheFloodIsLoggedOnce) {
    CaptureLog();
    std::vector<int> fds;
    for (int i = 0; i < kMaxConnections; ++i)
        fds.push_back(HoldSlot());
    ASSERT_TRUE(MainThreadWaitFor([&] { return Received.size() == size_t(kMaxConnections); },
                                  test::RealTimeMs(5000)));
    EXPECT_EQ(FEndpoint->IncomingConnections(), kMaxConnections);
    // Every slot holds a peer that has just spoken: newcomers are refused at
    // once, many times, and another peer after them; one line tells of the
    // flood (the rest are counted for the minute's line). A refusal is
    // logged before the peer sees its end, so the probe's end means its
    // refusal was counted.
    for (int i = 0; i < 5; ++i) {
        const int extra = RawConnect();
        EXPECT_TRUE(ClosedByServer(extra, test::RealTimeMs(5000)));
        ::close(extra);
    }
    const QString probe = "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                          "print('closed' if s.recv(1)==b'' else 'open')\n";
    const auto r = test::RunTool("python3", {"-c", probe, EndpointPath(FEndpoint->Id())}, {}, 10000);
    EXPECT_EQ(r.out.trimmed(), "closed");
    const auto lines = Logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, sys::TLogLevel::Warning);
    EXPECT_TRUE(lines[0].second.contains(QStringLiteral("process %1 ").arg(::getpid())))
        << lines[0].second.toStdString();
    EXPECT_TRUE(lines[0].second.contains("all 32 connections are in use")) << lines[0].second.toStdString();
    EXPECT_EQ(FEndpoint->IncomingConnections(), kMaxConnections);
    for (int fd : fds)
        ::close(fd);
    EXPECT_TRUE(
        MainThreadWaitFor([&] { return FEndpoint->IncomingConnections() == 0; }, test::RealTimeMs(5000)));
}

// Every slot held by peers that say nothing, or are stuck in the middle of
// a frame, or (in part) have just spoken: a newcomer's send is answered; the
// one idle longest made way for it, and those that just spoke keep theirs.
TEST_F(IpcTest, TheLongestIdleMakesWayForANewcomer) {
    CaptureLog();
    TFrame half;
    half.Kind = TFrameKind::Send;
    const QByteArray halfHeader = EncodeFrame(half).left(kHeaderSize / 2);
    struct Row {
        const char* name;
        int spoken;    // the first ones send a whole post and stay
        bool midFrame; // the rest send half a header, else nothing
    };
    const Row rows[] = {
        {"all silent", 0, false},
        {"half spoke just now, half silent", kMaxConnections / 2, false},
        {"all stuck in the middle of a frame", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Received.clear();
        std::vector<int> fds;
        for (int i = 0; i < kMaxConnections; ++i) {
            if (i < row.spoken) {
                fds.push_back(HoldSlot());
                continue;
            }
            fds.push_back(RawConnect());
            if (row.midFrame) {
                EXPECT_EQ(::send(fds.back(), halfHeader.constData(), size_t(halfHeader.size()), MSG_NOSIGNAL),
                          halfHeader.size());
            }
        }
        ASSERT_TRUE(MainThreadWaitFor(
            [&] {
                return FEndpoint->IncomingConnections() == kMaxConnections &&
                       Received.size() == size_t(row.spoken);
            },
            test::RealTimeMs(5000)));
        const auto filled = Clock::now();
        int32_t result = 0;
        TSendError why = TSendError::None;
        EXPECT_TRUE(QueryFromThread(&result, &why)) << int(why);
        EXPECT_EQ(result, 41);
        // The first connection that had not spoken went; when that came
        // before their deadline, the others of its kind were still served.
        const int victim = row.spoken;
        EXPECT_TRUE(ClosedByServer(fds[size_t(victim)], test::RealTimeMs(5000)));
        if (MsSince(filled) < kFrameTimeoutMs / 2) {
            for (int i = victim + 1; i < kMaxConnections; ++i) {
                char b;
                EXPECT_EQ(::recv(fds[size_t(i)], &b, 1, MSG_DONTWAIT), -1)
                    << "connection " << i << " was closed";
            }
        }
        // Those that spoke keep their slots: a post on each arrives.
        TFrame post;
        post.Kind = TFrameKind::Post;
        post.Msg = 0x9400;
        const QByteArray bytes = EncodeFrame(post);
        for (int i = 0; i < row.spoken; ++i)
            EXPECT_EQ(::send(fds[size_t(i)], bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL),
                      bytes.size());
        const size_t want = size_t(row.spoken) * 2 + 1;
        EXPECT_TRUE(MainThreadWaitFor([&] { return Received.size() == want; }, test::RealTimeMs(5000)));
        EXPECT_EQ(Received.size(), want);
        for (int fd : fds)
            ::close(fd);
        ASSERT_TRUE(
            MainThreadWaitFor([&] { return FEndpoint->IncomingConnections() == 0; }, test::RealTimeMs(5000)));
    }
    // The flood started once: one line, naming a connection closed to make room.
    const auto lines = Logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].second.contains("closed an idle connection")) << lines[0].second.toStdString();
}

// Peers that spoke and then keep their connections open, quiet, in every
// slot: the one quiet longest makes way for a newcomer.
TEST_F(IpcTest, TheQuietestConnectionMakesWayWhenEverySlotIsTaken) {
    FEndpoint->SetQuietLimitMs(300);
    std::vector<int> fds;
    for (int i = 0; i < kMaxConnections; ++i)
        fds.push_back(HoldSlot());
    ASSERT_TRUE(MainThreadWaitFor([&] { return Received.size() == size_t(kMaxConnections); },
                                  test::RealTimeMs(5000)));
    // All have been quiet past the limit; the first is the quietest.
    MainThreadWaitFor([] { return false; }, 400);
    const int fresh = HoldSlot();
    ASSERT_TRUE(MainThreadWaitFor([&] { return Received.size() == size_t(kMaxConnections) + 1; },
                                  test::RealTimeMs(5000)));
    EXPECT_TRUE(ClosedByServer(fds[0], test::RealTimeMs(5000)));
    EXPECT_EQ(FEndpoint->IncomingConnections(), kMaxConnections);
    ::close(fresh);
    for (int fd : fds)
        ::close(fd);
}

// The watchdog guard's health query while other peers hold every slot: the
// priority peer gets a slot held back for it, nobody else does.
TEST_F(IpcTest, PriorityPeerIsAnsweredWithEverySlotHeld) {
    std::vector<int> fds;
    for (int i = 0; i < kMaxConnections; ++i)
        fds.push_back(HoldSlot());
    ASSERT_TRUE(MainThreadWaitFor([&] { return Received.size() == size_t(kMaxConnections); },
                                  test::RealTimeMs(5000)));
    // A send from a helper thread while the main thread serves.
    auto query = [&](int32_t* result, TSendError* why) { return QueryFromThread(result, why); };
    int32_t result = 0;
    TSendError why = TSendError::None;
    FEndpoint->SetPriorityPeer(::getpid() + 1); // somebody else
    EXPECT_FALSE(query(&result, &why));
    EXPECT_NE(why, TSendError::TimedOut) << "refused at once";
    FEndpoint->SetPriorityPeer(::getpid());
    for (int i = 0; i < 3; ++i) {
        result = 0;
        ASSERT_TRUE(query(&result, &why)) << "query " << i << " why " << int(why);
        EXPECT_EQ(result, 41);
    }
    EXPECT_EQ(Received.size(), size_t(kMaxConnections) + 3);
    // The queries' connections have gone (the server may learn of a close
    // after the next connection comes) before the held-back slots are
    // counted: they are for the priority peer only, and beyond them its
    // connections are refused too.
    ASSERT_TRUE(MainThreadWaitFor([&] { return FEndpoint->IncomingConnections() == kMaxConnections; },
                                  test::RealTimeMs(5000)));
    std::vector<int> priority;
    for (int i = 0; i < kPriorityConnections; ++i)
        priority.push_back(HoldSlot());
    ASSERT_TRUE(MainThreadWaitFor(
        [&] { return Received.size() == size_t(kMaxConnections) + 3 + kPriorityConnections; },
        test::RealTimeMs(5000)));
    const int over = RawConnect();
    EXPECT_TRUE(ClosedByServer(over, test::RealTimeMs(5000)));
    EXPECT_EQ(FEndpoint->IncomingConnections(), kMaxConnections + kPriorityConnections);
    ::close(over);
    for (int fd : priority)
        ::close(fd);
    for (int fd : fds)
        ::close(fd);
}

// The watchdog guard (another process) holds a slot of its own while silent
// peers take every other one: a newcomer still gets the slot of the one idle
// longest, as the guard's slot is not one of the others'.
TEST_F(IpcTest, TheGuardsSlotIsNotTakenFromTheOthers) {
    KX_NEED_TOOL("python3");
    const QString hold = "import socket,struct,sys,time\n"
                         "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                         "s.sendall(struct.pack('<IB3xIIiiII',0x314D584B,2,0,0x9500,0,0,0,0))\n"
                         "print('ready',flush=True)\ntime.sleep(60)\n";
    test::TPipedChild guard({"python3", "-c", hold, EndpointPath(FEndpoint->Id())});
    ASSERT_TRUE(guard.ReadUntil([](const QByteArray& out) { return out.contains("ready"); }, 10000));
    FEndpoint->SetPriorityPeer(guard.Pid());
    ASSERT_TRUE(MainThreadWaitFor([&] { return Received.size() == 1; }, test::RealTimeMs(5000)));
    std::vector<int> fds;
    for (int i = 0; i < kMaxConnections; ++i)
        fds.push_back(RawConnect());
    ASSERT_TRUE(MainThreadWaitFor([&] { return FEndpoint->IncomingConnections() == kMaxConnections + 1; },
                                  test::RealTimeMs(5000)));
    int32_t result = 0;
    TSendError why = TSendError::None;
    EXPECT_TRUE(QueryFromThread(&result, &why)) << int(why);
    EXPECT_EQ(result, 41);
    guard.Kill();
    for (int fd : fds)
        ::close(fd);
}

// A flood of refusals and of connections closed to make room, on a virtual
// clock: a line when it starts, then one a minute with the counts.
TEST(IpcFlood, LoggedWhenItStartsThenOnceAMinuteWithItsCounts) {
    using namespace std::chrono_literals;
    using E = TFloodLog::TEvent;
    TFloodLog log(77);
    const TFloodLog::TTime t0{};
    struct Row {
        const char* what; // "full", "other", "evict", or "tick" (the I/O thread's Due)
        std::chrono::milliseconds at;
        const char* line; // a part of the line logged then; "" for none
    };
    const Row rows[] = {
        {"full", 0ms,
         "endpoint 77 refused a connection of process 10 (user 1000): all 32 connections are in use"},
        {"full", 1ms, ""},
        {"other", 2ms, ""},
        {"evict", 3ms, ""},
        {"evict", 4ms, ""},
        {"tick", 59999ms, ""},
        // A minute after the first line: the counts since it.
        {"tick", 60000ms,
         "endpoint 77 in the last minute: 2 connections refused (1 with all 32 connections in use, 1 of "
         "another "
         "user), 2 idle connections closed"},
        {"evict", 60500ms, ""},
        {"full", 119999ms, ""},
        // A refusal past the due time brings the line itself (the I/O thread
        // may be late), counting itself too.
        {"full", 120001ms,
         "2 connections refused (2 with all 32 connections in use, 0 of another user), 1 idle"},
        // Quiet for a minute and more: nothing is due, the next one is told at once.
        {"tick", 300000ms, ""},
        {"evict", 300001ms,
         "endpoint 77 closed an idle connection of process 10 (user 1000) to let a new one in"},
        {"other", 300002ms, ""},
        {"tick", 360001ms,
         "1 connections refused (0 with all 32 connections in use, 1 of another user), 0 idle"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.what << " at " << r.at.count());
        const TFloodLog::TTime now = t0 + r.at;
        const QString what = r.what;
        const QString line = what == "tick"    ? log.Due(now)
                             : what == "full"  ? log.Note(E::Full, 1000, 10, now)
                             : what == "other" ? log.Note(E::OtherUser, 1000, 10, now)
                                               : log.Note(E::Evicted, 1000, 10, now);
        if (*r.line == 0) {
            EXPECT_TRUE(line.isEmpty()) << line.toStdString();
        } else {
            EXPECT_TRUE(line.contains(QString::fromUtf8(r.line))) << line.toStdString();
        }
    }
    // The I/O thread wakes for the minute's line only while something is counted.
    TFloodLog quiet(1);
    EXPECT_FALSE(quiet.NextDue());
    EXPECT_FALSE(quiet.Note(E::Full, 1000, 10, t0).isEmpty());
    EXPECT_FALSE(quiet.NextDue());
    EXPECT_TRUE(quiet.Note(E::Full, 1000, 10, t0 + 5s).isEmpty());
    EXPECT_EQ(quiet.NextDue(), t0 + 60s);
}

// Deadlines of a connection's frames, on a virtual clock.
TEST(IpcSlots, FrameDeadlines) {
    using namespace std::chrono_literals;
    const TConnState::TTime t0 = TConnState::TTime{} + 1h;
    struct Row {
        const char* name;
        bool spoke, inFrame;
        uint32_t declared;
        std::optional<std::chrono::milliseconds> due; // after t0
    };
    const Row rows[] = {
        // The first frame runs from the accept (t0), bytes or none.
        {"nothing sent", false, false, 0, 2000ms},
        {"first header half sent", false, true, 0, 2000ms},
        {"first record of 4 MiB under way", false, true, 4u << 20, 6096ms},
        // Later frames run from their first byte (t0 + 10 s).
        {"spoke, quiet since", true, false, 0, std::nullopt},
        {"spoke, next header half sent", true, true, 0, 12000ms},
        {"spoke, next record of 1 MiB under way", true, true, 1u << 20, 13024ms},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TConnState c;
        c.Accepted = t0;
        c.Spoke = r.spoke;
        c.LastFrame = t0 + 5s;
        c.InFrame = r.inFrame;
        c.FrameStart = t0 + 10s;
        c.DeclaredPayload = r.declared;
        const auto due = FrameDue(c);
        ASSERT_EQ(due.has_value(), r.due.has_value());
        if (due) {
            EXPECT_EQ(*due - t0, *r.due);
        }
    }
}

// Which connection makes way for a newcomer, and from when, on a virtual
// clock.
TEST(IpcSlots, TheLongestIdleMakesWayAndBusyOnesNever) {
    using namespace std::chrono_literals;
    const TConnState::TTime t0 = TConnState::TTime{} + 1h;
    const auto now = t0 + 60s;
    // Kinds: S silent since its accept at t0 + n ms; Q spoke last at
    // t0 + n ms; F (spoke, then) in the middle of a frame begun at t0 + n ms;
    // f in the middle of its first frame, accepted at t0 + n ms; H held (the
    // guard's, or a message of it under way), accepted at t0.
    auto conn = [&](char kind, int n) {
        const auto at = t0 + std::chrono::milliseconds(n);
        TConnState c;
        c.Held = kind == 'H';
        c.Spoke = kind == 'Q' || kind == 'F';
        c.InFrame = kind == 'F' || kind == 'f';
        c.Accepted = kind == 'S' || kind == 'f' ? at : t0;
        c.LastFrame = at;
        c.FrameStart = at;
        return c;
    };
    struct Row {
        const char* name;
        std::vector<std::pair<char, int>> conns;
        int pick;
        int atMs; // when it may go, after t0 (when one is picked)
    };
    const std::vector<Row> rows = {
        {"the silent one accepted first", {{'S', 59000}, {'S', 58000}, {'S', 59000}}, 1, 58250},
        {"silent before quiet, however long quiet", {{'Q', 0}, {'S', 59000}, {'Q', 1000}}, 1, 59250},
        {"a silent one in its grace: wait for it", {{'S', 59900}, {'Q', 0}}, 0, 60150},
        {"the longest quiet past the limit, at once", {{'Q', 45000}, {'Q', 40000}, {'Q', 55000}}, 1, 60000},
        {"quiet before one in the middle of a frame", {{'F', 0}, {'Q', 45000}}, 1, 60000},
        {"within the limit keeps its slot; mid-frame goes",
         {{'Q', 55000}, {'F', 50000}, {'F', 40000}},
         2,
         40250},
        {"of those mid-frame, the one due first", {{'F', 30000}, {'f', 20000}, {'F', 25000}}, 1, 20250},
        {"a first frame under way counts from the accept", {{'f', 59700}, {'F', 59800}}, 0, 59950},
        {"none but recent speakers and held ones", {{'Q', 55000}, {'H', 0}, {'Q', 51000}}, -1, 0},
        {"held ones never, however idle", {{'H', 0}, {'H', 0}, {'S', 59000}}, 2, 59250},
        {"an empty table", {}, -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<TConnState> conns;
        for (auto [kind, n] : r.conns)
            conns.push_back(conn(kind, n));
        const TEvictionPick pick = PickEviction(conns, now, 10s, 250ms);
        EXPECT_EQ(pick.Index, r.pick);
        if (pick.Index >= 0) {
            EXPECT_EQ(pick.At - t0, std::chrono::milliseconds(r.atMs));
        }
    }
}

TEST_F(IpcTest, ClientOfAnotherUserIsRefused) {
    KX_NEED_TOOL("setpriv");
    KX_NEED_TOOL("python3");
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start a client as another user";
    const QString id = QString::number(FEndpoint->Id());
    // A copy of the client that "nobody" may read and run.
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
    const QString script = shared.filePath("orvalis_peer.py");
    ASSERT_TRUE(QFile::copy(PythonPeer(), script));
    ::chmod(QFile::encodeName(script).constData(), 0644);
    const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Plain "nobody" cannot even enter the folder.
    auto r = RunServing("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", python, script, id,
                                    "send", "0x806A"});
    EXPECT_NE(r.exitCode, 0);
    // "nobody" allowed past the folder's rights still meets the peer check.
    r = RunServing("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=+dac_override",
                               "--ambient-caps=+dac_override", python, script, id, "send", "0x806A"});
    EXPECT_NE(r.exitCode, 0);
    // Refused: the connection is closed (reset, broken pipe or closed before
    // the reply), and nothing was dispatched.
    EXPECT_TRUE(r.err.contains("Error")) << r.err.constData();
    EXPECT_TRUE(Received.empty());
}

TEST_F(IpcTest, SendsThatCrossBothAnswer) {
    TPeerProcess peer;
    ASSERT_GT(peer.Id(), 0);
    // The peer sends back while we wait for it.
    int32_t result = 0;
    ASSERT_TRUE(FEndpoint->Send(peer.Id(), 0x9001, FEndpoint->Id(), 0, 5000, &result));
    EXPECT_EQ(result, 42);
    // Both sides send at the same time, many times.
    ASSERT_TRUE(FEndpoint->Send(peer.Id(), 0x9010, FEndpoint->Id(), 200, 5000, &result));
    int64_t sum = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(FEndpoint->Send(peer.Id(), 0x9020, i, 1, 5000, &result));
        sum += result;
    }
    EXPECT_EQ(sum, 200 * 201 / 2);
    MainThreadWaitFor([&] { return peer.LineReady(10); }, 10000);
    EXPECT_EQ(peer.TakeLine(), QByteArray("storm done ") + QByteArray::number(199 * 200 / 2));
}

TEST_F(IpcTest, DeadPeersFailAtOnceBlockedOnesAtTheTimeOut) {
    // "At once" is far below the send's time-out (the bounds leave room for a
    // busy machine). Nobody serves this id.
    auto start = Clock::now();
    TSendError why;
    int32_t result = 0;
    EXPECT_FALSE(FEndpoint->Send(int32_t(::getpid()) + 1000000, 0x9020, 1, 1, 30000, &result, &why));
    EXPECT_EQ(why, TSendError::NoPeer);
    EXPECT_LT(MsSince(start), kx::test::RealTimeMs(2000));
    {
        TPeerProcess peer;
        ASSERT_GT(peer.Id(), 0);
        ASSERT_TRUE(FEndpoint->Send(peer.Id(), 0x9020, 1, 2, 5000, &result));
        EXPECT_EQ(result, 3);
        // Stopped: the connection stands but nothing answers.
        ::kill(peer.Pid(), SIGSTOP);
        start = Clock::now();
        EXPECT_FALSE(FEndpoint->Send(peer.Id(), 0x9020, 1, 2, 400, &result, &why));
        EXPECT_EQ(why, TSendError::TimedOut);
        EXPECT_GE(MsSince(start), 390);
        EXPECT_LT(MsSince(start), 400 + kx::test::RealTimeMs(2000));
        // Killed while we wait: the wait ends at once.
        start = Clock::now();
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(peer.Pid(), SIGKILL);
        });
        EXPECT_FALSE(FEndpoint->Send(peer.Id(), 0x9020, 1, 2, 60000, &result, &why));
        killer.join();
        EXPECT_EQ(why, TSendError::NoPeer);
        EXPECT_LT(MsSince(start), kx::test::RealTimeMs(6000));
        peer.Wait(5000);
        // Its socket file is left behind: still no peer, at once.
        start = Clock::now();
        EXPECT_FALSE(FEndpoint->Send(peer.Id(), 0x9020, 1, 2, 30000, &result, &why));
        EXPECT_EQ(why, TSendError::NoPeer);
        EXPECT_LT(MsSince(start), kx::test::RealTimeMs(2000));
    }
}

TEST_F(IpcTest, PostsKeepOrderAndCopyDataKeepsItsBytes) {
    auto other = TIpcEndpoint::Open(-1, [](const TIpcMessage&) { return 0; });
    ASSERT_TRUE(other);
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(other->Post(FEndpoint->Id(), 0x9300, i, 0));
    ASSERT_TRUE(MainThreadWaitFor([&] { return Received.size() == 2000; }, 10000));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(Received[size_t(i)].WParam, i);
    Received.clear();
    QByteArray bytes(int(kMaxPayload), '\0');
    for (int i = 0; i < bytes.size(); i += 4096)
        bytes[i] = char(QRandomGenerator::global()->generate());
    int32_t result = 0;
    ASSERT_TRUE(other->SendCopyData(FEndpoint->Id(), other->Id(), 0x8087, bytes, 10000, &result));
    EXPECT_EQ(result, bytes.size());
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0].Data, bytes);
    bytes.append('x');
    EXPECT_FALSE(other->SendCopyData(FEndpoint->Id(), other->Id(), 0x8087, bytes, 1000, &result));
}

TEST_F(IpcTest, AStalledPeerNeverHoldsTheSender) {
    TPeerProcess peer;
    ASSERT_GT(peer.Id(), 0);
    ::kill(peer.Pid(), SIGSTOP);
    // Far more than the socket takes: the rest waits in our queue, and
    // every call returns without the peer reading anything.
    const QByteArray chunk(256 * 1024, 'p');
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(FEndpoint->Post(peer.Id(), 0x9400, i, 0));
        int32_t r;
        TSendError why;
        EXPECT_FALSE(FEndpoint->SendCopyData(peer.Id(), 0, 1, chunk, 0, &r, &why));
        EXPECT_EQ(why, TSendError::TimedOut);
    }
    // What waits for one peer is capped: further records are refused.
    const QByteArray big(int(kMaxPayload), 'q');
    int32_t r;
    TSendError why = TSendError::None;
    for (int i = 0; i < 10 && why != TSendError::Failed; ++i)
        FEndpoint->SendCopyData(peer.Id(), 0, 1, big, 0, &r, &why);
    EXPECT_EQ(why, TSendError::Failed);
}

TEST(InstanceLock, HeldUntilReleasedOrTheProcessEnds) {
    QTemporaryDir dir;
    const QString file = dir.filePath("~tmp");
    TInstanceLock a, b;
    EXPECT_EQ(a.Acquire(file), TInstanceLock::TResult::Locked);
    EXPECT_EQ(b.Acquire(file), TInstanceLock::TResult::Held);
    a.Release();
    EXPECT_EQ(b.Acquire(file), TInstanceLock::TResult::Locked);
    b.Release();
    // A lock left by a killed process does not count.
    auto r = test::RunTool("python3", {"-c",
                                       "import fcntl, os, sys, signal\n"
                                       "f = open(sys.argv[1], 'w'); fcntl.flock(f, fcntl.LOCK_EX)\n"
                                       "os.kill(os.getpid(), signal.SIGKILL)\n",
                                       file});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(a.Acquire(file), TInstanceLock::TResult::Locked);
    // A lock file that cannot be made.
    TInstanceLock c;
    QString error;
    EXPECT_EQ(c.Acquire(dir.filePath("missing/~tmp"), &error), TInstanceLock::TResult::CannotCreate);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(IpcTest, DataFolderAliasNamesTheServingEndpoint) {
    const QString data = "/srv/station/Orvalis_5/";
    EXPECT_EQ(LookupDataFolderAlias(data), 0);
    ASSERT_TRUE(PublishDataFolderAlias(data, FEndpoint->Id()));
    EXPECT_EQ(LookupDataFolderAlias(data), FEndpoint->Id());
    EXPECT_EQ(LookupDataFolderAlias("/srv/other/"), 0);
    WithdrawDataFolderAlias(data, 12345); // not ours: stays
    EXPECT_EQ(LookupDataFolderAlias(data), FEndpoint->Id());
    WithdrawDataFolderAlias(data, FEndpoint->Id());
    EXPECT_EQ(LookupDataFolderAlias(data), 0);
}

namespace {

// A peer that answers one request and hangs up at once, as a small tool that
// replies and ends does: on its own thread, `count` times, each time under a
// new id (a new process's endpoint).
class TReplyAndClose {
public:
    TReplyAndClose(int32_t firstId, int count) : FThread([=, this] { Run(firstId, count); }) {}
    ~TReplyAndClose() { FThread.join(); }
    std::atomic<int> Served{0};
    std::atomic<int> Listening{0}; // the id whose socket is bound now

private:
    void Run(int32_t firstId, int count) {
        for (int i = 0; i < count; ++i) {
            const int32_t id = firstId + i;
            const int srv = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(EndpointPath(id));
            memcpy(a.sun_path, p.constData(), size_t(p.size()));
            if (::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(srv, 4) != 0) {
                ::close(srv);
                return;
            }
            Listening = id;
            NotifyMainThread();
            timeval tv{10, 0};
            setsockopt(srv, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const int c = ::accept4(srv, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(srv);
            ::unlink(p.constData());
            if (c < 0) return;
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char h[kHeaderSize];
            size_t got = 0;
            while (got < sizeof h) {
                const ssize_t n = ::recv(c, h + got, sizeof h - got, 0);
                if (n <= 0) break;
                got += size_t(n);
            }
            if (got == sizeof h) {
                // The sender's main thread is kept busy while the reply comes
                // and the connection ends (a loaded machine).
                auto busy = std::make_shared<std::atomic<bool>>(false);
                QueueInMainThread([busy] {
                    *busy = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                });
                for (int wait = 0; wait < 200 && !*busy; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                TFrame r;
                r.Kind = TFrameKind::Reply;
                memcpy(&r.Seq, h + 8, 4); // little-endian like the wire
                int32_t w;
                memcpy(&w, h + 16, 4);
                r.LParam = w * 2;
                const QByteArray b = EncodeFrame(r);
                (void)!::send(c, b.constData(), size_t(b.size()), MSG_NOSIGNAL);
                ++Served;
            }
            ::close(c); // at once, with the reply still on its way
        }
    }
    std::thread FThread;
};

} // namespace

TEST_F(IpcTest, RepliesOfPeersThatHangUpAtOnceArrive) {
    // From the main thread (which reads its own reply while the I/O thread
    // watches the connection) and from another thread (the I/O thread reads).
    constexpr int kRounds = 100;
    for (const bool mainThread : {true, false}) {
        SCOPED_TRACE(mainThread ? "sent from the main thread" : "sent from another thread");
        const int32_t first = kFirstExtraEndpointId + 0x3F000000 + (mainThread ? 0 : kRounds);
        TReplyAndClose peer(first, kRounds);
        int ok = 0;
        for (int i = 0; i < kRounds; ++i) {
            const int32_t id = first + i;
            ASSERT_TRUE(MainThreadWaitFor([&] { return peer.Listening.load() == id; }, 10000));
            int32_t result = 0;
            TSendError why = TSendError::None;
            bool sent = false;
            if (mainThread) {
                sent = FEndpoint->Send(id, 0x9500, i, 0, 5000, &result, &why);
            } else {
                std::atomic<bool> done{false};
                std::thread t([&] {
                    sent = FEndpoint->Send(id, 0x9500, i, 0, 5000, &result, &why);
                    done = true;
                    NotifyMainThread();
                });
                MainThreadWaitFor([&] { return done.load(); }, 10000);
                t.join();
            }
            EXPECT_TRUE(sent) << "round " << i << ": error " << int(why);
            if (sent && result == 2 * i) ++ok;
        }
        EXPECT_EQ(ok, kRounds);
    }
}
