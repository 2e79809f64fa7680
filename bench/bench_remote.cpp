// The remote control's status answer under load: wrk with 8 connections
// against our server (libmicrohttpd's polling thread, the dispatcher's
// password check and answer; the status needs no main-thread pass)
// and, in the same run, against nginx serving a static file of the same
// answer bytes. Prints requests per second, the 99th-percentile latency and
// the main thread's longest stall while serving the hops (against the same
// loop's longest stall while wrk loads nginx instead).
#include "bench/kx_bench.h"

#include "broadcast/ov_remote.h"
#include "broadcast/ov_remote_player.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

struct TWrk {
    double Rps = -1, P99Ms = -1;
};

// wrk's "Requests/sec:" and the 99% line of --latency.
TWrk ParseWrk(const QByteArray& out) {
    TWrk w;
    for (const QByteArray& raw : out.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Requests/sec:")) w.Rps = line.mid(13).trimmed().toDouble();
        if (line.startsWith("99%")) {
            QByteArray v = line.mid(3).trimmed();
            double scale = 1;
            if (v.endsWith("us"))
                scale = 0.001, v.chop(2);
            else if (v.endsWith("ms"))
                v.chop(2);
            else if (v.endsWith("s"))
                scale = 1000, v.chop(1);
            w.P99Ms = v.toDouble() * scale;
        }
    }
    return w;
}

// Runs wrk against url while this (the main) thread serves hops; the
// longest single serving pass goes to stallMs.
TWrk RunWrk(const QString& url, double& stallMs) {
    auto f = std::async(std::launch::async, [url] {
        return kxbench::RunTool("wrk", {"-t", "2", "-c", "8", "-d", "5s", "--latency", url});
    });
    // The main thread serves the hops between short waits; the stall is
    // the longest single serving pass.
    while (f.wait_for(std::chrono::microseconds(50)) != std::future_status::ready) {
        const auto t0 = Clock::now();
        kx::ProcessMainThreadQueue();
        stallMs = std::max(stallMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const kxbench::TToolRun r = f.get();
    if (!r.Ok()) kxbench::Fail("wrk failed: " + r.err.toStdString());
    const TWrk w = ParseWrk(r.out);
    if (w.Rps <= 0 || w.P99Ms < 0) kxbench::Fail("wrk printed no figures: " + r.out.toStdString());
    return w;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kx::TPlayerRemote player; // no shell: status needs none
    kx::TRemoteControl remote(player, dir.path());
    const int port = FreePort();
    remote.StartRemoteServer(uint16_t(port), QStringLiteral("pw"));
    if (!remote.Listening()) kxbench::Fail("the remote control did not start");
    const QString ours = QStringLiteral("http://127.0.0.1:%1/?pass=pw&action=status").arg(port);

    // The same answer bytes as a static file behind nginx.
    double stall = 0;
    QByteArray answer;
    {
        auto f = std::async(std::launch::async, [ours] { return kxbench::RunTool("curl", {"-s", ours}); });
        while (f.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            kx::ProcessMainThreadQueue();
        answer = f.get().out;
    }
    if (!answer.contains("<Status>")) kxbench::Fail("no status answer: " + answer.toStdString());
    QDir().mkpath(dir.filePath("www"));
    kxbench::WriteFile(dir.filePath("www/status.xml"), answer);
    const int nginxPort = FreePort();
    const QByteArray conf =
        QStringLiteral(
            "daemon off; master_process off; user root; pid %1/nginx.pid;\n"
            "error_log %1/nginx-error.log;\n"
            "events { worker_connections 64; }\n"
            "http { access_log off; keepalive_timeout 0; server { listen 127.0.0.1:%2; root %1/www; } }\n")
            .arg(dir.path())
            .arg(nginxPort)
            .toUtf8();
    kxbench::WriteFile(dir.filePath("nginx.conf"), conf);
    QProcess nginx;
    nginx.start("nginx", {"-e", dir.filePath("nginx-error.log"), "-c", dir.filePath("nginx.conf")});
    if (!nginx.waitForStarted(5000)) kxbench::Fail("nginx did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QString ref = QStringLiteral("http://127.0.0.1:%1/status.xml").arg(nginxPort);

    const TWrk o = RunWrk(ours, stall);
    double refStall = 0;
    const TWrk r = RunWrk(ref, refStall);
    nginx.terminate();
    nginx.waitForFinished(5000);
    remote.StopRemoteServer();

    const std::string refIs = "nginx (Debian), wrk -c 8, same run, both closing each connection";
    kxbench::Print("remote_status_rps", o.Rps, r.Rps, "req_per_s", refIs);
    kxbench::Print("remote_status_p99", o.P99Ms, r.P99Ms, "ms", refIs);
    kxbench::Print(
        "remote_status_main_stall", stall, refStall, "ms",
        "the same main-thread loop's longest stall while wrk -c 8 loads nginx serving the same bytes");
    return 0;
}
