// Message-layer figures: one send and its answer between two endpoints, next
// to the same 32 bytes going there and back over a bare Unix socket pair
// between two threads; and the longest the main thread is held by a post and
// a 256 KiB copy-data record to a peer that reads nothing (it must stay
// under one 16 ms frame), next to the same bytes written without waiting
// (MSG_DONTWAIT, dropped when full) to a bare Unix socket nobody reads.
#include "bench/kx_bench.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <csignal>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

void BM_IpcSendRoundtrip(benchmark::State& state) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    kx::ipc::UseToolkitMainThread();
    auto server = kx::ipc::TIpcEndpoint::Open(-1, [](const kx::ipc::TIpcMessage& m) { return m.WParam + 1; });
    auto client = kx::ipc::TIpcEndpoint::Open(-1, [](const kx::ipc::TIpcMessage&) { return 0; });
    if (!server || !client) {
        state.SkipWithError("no endpoint");
        return;
    }
    int32_t result = 0;
    int32_t i = 0;
    for (auto _ : state) {
        if (!client->Send(server->Id(), 0x9000, i, 0, 5000, &result) || result != i + 1) {
            state.SkipWithError("send failed");
            break;
        }
        ++i;
    }
}
BENCHMARK(BM_IpcSendRoundtrip)->MinTime(2.0);

void BM_SocketPairRoundtrip(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        char buf[32];
        for (;;) {
            size_t got = 0;
            while (got < sizeof buf) {
                const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
                if (n <= 0) return;
                got += size_t(n);
            }
            buf[16]++;
            if (::write(fd, buf, sizeof buf) != ssize_t(sizeof buf)) return;
        }
    });
    char frame[32] = {};
    for (auto _ : state) {
        if (::write(fds[0], frame, sizeof frame) != ssize_t(sizeof frame)) break;
        size_t got = 0;
        while (got < sizeof frame) {
            const ssize_t n = ::read(fds[0], frame + got, sizeof frame - got);
            if (n <= 0) break;
            got += size_t(n);
        }
    }
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_SocketPairRoundtrip)->MinTime(2.0);

} // namespace

// The longest a post plus a record takes on the main thread while the peer
// (a child that never runs its main thread) lets everything pile up.
double StalledPeerWorstMs(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* self = argv[0];
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    kx::ipc::UseToolkitMainThread();
    auto ep = kx::ipc::TIpcEndpoint::Open(-1, [](const kx::ipc::TIpcMessage&) { return 0; });
    QProcess peer;
    peer.start(QString::fromLocal8Bit(self), {"--stalled-peer"});
    if (!ep || !peer.waitForReadyRead(10000)) return -1;
    const int32_t id = peer.readLine().trimmed().toInt();
    const QByteArray chunk(256 * 1024, 'p');
    double worst = 0;
    for (int i = 0; i < 200; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ep->Post(id, 0x9000, i, 0);
        int32_t r;
        ep->SendCopyData(id, 0, 1, chunk, 0, &r);
        worst = std::max(
            worst,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    peer.kill();
    peer.waitForFinished(5000);
    return worst;
}

// The same 200 posts and records sent without waiting on a bare socket
// pair whose other end is never read: the longest, in ms.
double BareStalledSocketWorstMs() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return -1;
    const QByteArray post(16, 'q'), chunk(256 * 1024, 'p');
    double worst = 0;
    for (int i = 0; i < 200; ++i) {
        const auto start = std::chrono::steady_clock::now();
        (void)::send(fds[0], post.constData(), size_t(post.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)::send(fds[0], chunk.constData(), size_t(chunk.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        worst = std::max(
            worst,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return worst;
}

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--stalled-peer") {
        kx::ipc::UseToolkitMainThread();
        auto ep = kx::ipc::TIpcEndpoint::Open(-1, [](const kx::ipc::TIpcMessage&) { return 0; });
        std::printf("%d\n", ep ? ep->Id() : 0);
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    const double worst = StalledPeerWorstMs(argc, argv);
    if (worst < 0) return 1;
    const double bare = BareStalledSocketWorstMs();
    if (bare < 0) kxbench::Fail("no bare socket pair");
    kxbench::Print(
        "ipc_stalled_peer_call_max", worst, bare, "ms",
        "the same 200 posts and 256 KiB records sent with MSG_DONTWAIT to a bare Unix socket pair nobody "
        "reads (dropped when full)");
    return kxbench::Main(
        argc, argv,
        {{"ipc_send_roundtrip", "BM_IpcSendRoundtrip/min_time:2.000", "BM_SocketPairRoundtrip/min_time:2.000",
          "us", "same bytes over a bare Unix socket pair"}});
}
