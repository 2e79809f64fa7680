// The remote control's status answers to a well-behaved client (one
// request per connection from 127.0.0.1, as a panel polls) while 300 slow
// clients from the same address trickle request heads (reopening a second
// after each cut) and 32 password guessers from 127.0.0.2 to .5 ask again
// as soon as their (paused) answer comes; the reference is the same client
// in the same run with no abuse. Prints the 99th percentile of both.
#include "bench/kx_bench.h"

#include "broadcast/ov_remote.h"
#include "broadcast/ov_remote_player.h"
#include "tests/support/kx_icecast.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Send(int fd, const std::string& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The abusers, all on one thread: a slow client sends a header line every
// 2 s and is reopened 1 s after the server cuts it; a guesser sends a wrong
// password and asks again when the answer has come.
class TAbuse {
public:
    TAbuse(int port) : FPort(port) {}
    void Start() {
        FThread = std::thread([this] { Run(); });
    }
    void Stop() {
        FStop = true;
        FThread.join();
    }
    int Cut() const { return FCut; }
    int Guesses() const { return FGuesses; }

private:
    struct TPeer {
        bool Slow = true;
        const char* From = "127.0.0.1";
        int Fd = -1;
        Clock::time_point Next{};
    };
    void Open(TPeer& p) {
        p.Fd = kx::test::ConnectFrom(p.From, FPort);
        if (p.Fd < 0) {
            p.Next = Clock::now() + std::chrono::seconds(1);
            return;
        }
        ::fcntl(p.Fd, F_SETFL, ::fcntl(p.Fd, F_GETFL) | O_NONBLOCK);
        if (p.Slow) {
            Send(p.Fd, "GET /?pass=pw&action=status HTTP/1.1\r\nHost: x\r\n");
            p.Next = Clock::now() + std::chrono::seconds(2);
        } else {
            Send(p.Fd, "GET /?pass=guess&action=status HTTP/1.1\r\nHost: x\r\n\r\n");
        }
    }
    void Run() {
        std::vector<TPeer> peers(332);
        static const char* const kGuessFrom[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
        for (size_t i = 300; i < peers.size(); ++i) {
            peers[i].Slow = false;
            peers[i].From = kGuessFrom[i % 4];
        }
        for (TPeer& p : peers)
            Open(p);
        std::vector<pollfd> fds;
        std::vector<TPeer*> of;
        while (!FStop) {
            fds.clear();
            of.clear();
            const auto now = Clock::now();
            for (TPeer& p : peers) {
                if (p.Fd < 0) {
                    if (now >= p.Next) Open(p);
                    continue;
                }
                if (p.Slow && now >= p.Next) {
                    Send(p.Fd, "X-a: b\r\n");
                    p.Next = now + std::chrono::seconds(2);
                }
                fds.push_back({p.Fd, POLLIN, 0});
                of.push_back(&p);
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buf[2048];
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0) continue;
                TPeer& p = *of[i];
                ::close(p.Fd);
                p.Fd = -1;
                if (p.Slow) {
                    ++FCut;
                    p.Next = Clock::now() + std::chrono::seconds(1);
                } else {
                    ++FGuesses;
                    Open(p);
                }
            }
        }
        for (TPeer& p : peers)
            if (p.Fd >= 0) ::close(p.Fd);
    }

    int FPort;
    std::atomic<bool> FStop{false};
    std::atomic<int> FCut{0}, FGuesses{0};
    std::thread FThread;
};

// n status requests, each on a fresh connection from 127.0.0.1; the 99th
// percentile of the time to the whole answer, in milliseconds.
double StatusP99(int port, int n, const char* phase) {
    std::vector<double> ms;
    const std::string request = "GET /?pass=pw&action=status HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        const int fd = kx::test::ConnectFrom("127.0.0.1", port);
        if (fd < 0) kxbench::Fail(std::string("the well-behaved client could not connect, ") + phase);
        Send(fd, request);
        std::string answer;
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            if (got <= 0) break;
            answer.append(buf, size_t(got));
        }
        ::close(fd);
        if (answer.find("<Status>") == std::string::npos)
            kxbench::Fail(std::string("no status answer ") + phase + " (request " + std::to_string(i + 1) +
                          "): " + answer);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(ms.begin(), ms.end());
    return ms[size_t(std::max(0.0, 0.99 * double(n) - 1))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kx::TPlayerRemote player; // no shell: the status needs none
    kx::TRemoteControl remote(player, dir.path());
    const int port = kx::test::FreePort();
    remote.StartRemoteServer(uint16_t(port), QStringLiteral("pw"));
    if (!remote.Listening()) kxbench::Fail("the remote control did not start");

    constexpr int kRequests = 500;
    const double ref = StatusP99(port, kRequests, "without abuse");
    TAbuse abuse(port);
    abuse.Start();
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the slow ones hold the slots
    const double ours = StatusP99(port, kRequests, "under abuse");
    abuse.Stop();
    remote.StopRemoteServer();
    if (abuse.Guesses() == 0 || abuse.Cut() == 0) kxbench::Fail("the abusers did not run");
    std::fprintf(stderr, "slow connections cut: %d, guesses answered: %d\n", abuse.Cut(), abuse.Guesses());
    kxbench::Print("remote_status_under_abuse", ours, ref, "ms",
                   "the same client's status requests with no abuse, same run");
    return 0;
}
