#include "tests/support/kx_mariadb.h"

#include "tests/support/kx_testutil.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kx::test {

namespace {

int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

QString Program(const char* name) {
    for (const QString& dir : {QStringLiteral("/usr/sbin/"), QStringLiteral("/usr/bin/")})
        if (QFileInfo(dir + QLatin1String(name)).isExecutable()) return dir + QLatin1String(name);
    return {};
}

// Whether a server on the loopback port greets a new connection with its
// handshake (a packet whose first byte, after the 4-byte header, is the
// protocol version 10): it accepts clients.
bool Greets(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    timeval t{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    unsigned char head[5] = {};
    size_t got = 0;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        while (got < sizeof head) {
            const ssize_t n = ::recv(s, head + got, sizeof head - got, 0);
            if (n <= 0) break;
            got += size_t(n);
        }
    ::close(s);
    return got == sizeof head && head[4] == 10;
}

} // namespace

bool TMariaDbServer::Installed() {
    return !Program("mariadbd").isEmpty() && !Program("mariadb-install-db").isEmpty();
}

QString TMariaDbServer::Start() {
    if (!Installed()) return QStringLiteral("mariadbd is not installed");
    if (!FDir.isValid()) return QStringLiteral("no temporary folder");
    // The server's temporary files go to a folder of its own, never the
    // machine's /tmp that other servers and tests share.
    if (!QDir().mkpath(FDir.filePath("tmp"))) return QStringLiteral("no folder for the server's temporary files");
    QStringList args = {"--no-defaults", "--datadir=" + FDir.filePath("data"), "--tmpdir=" + FDir.filePath("tmp"),
                        "--auth-root-authentication-method=normal", "--skip-test-db"};
    if (::geteuid() == 0) args << "--user=root";
    const auto r = RunTool(Program("mariadb-install-db"), args, {}, 120000);
    if (r.exitCode != 0)
        return QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(r.err.right(2000));
    QString error;
    return Launch(error) ? QString() : error;
}

bool TMariaDbServer::Launch(QString& error) {
    if (FPort == 0) FPort = FreePort();
    QStringList args = {"--no-defaults",
                        "--datadir=" + FDir.filePath("data"),
                        "--tmpdir=" + FDir.filePath("tmp"),
                        QStringLiteral("--port=%1").arg(FPort),
                        "--bind-address=127.0.0.1",
                        "--socket=" + FDir.filePath("mysql.sock"),
                        "--pid-file=" + FDir.filePath("mysql.pid"),
                        "--skip-log-bin",
                        "--innodb-buffer-pool-size=16M",
                        "--log-error=" + FDir.filePath("error.log")};
    if (::geteuid() == 0) args << "--user=root";
    FProc = test::THelperProgram::Start(QStringList{Program("mariadbd")} + args);
    if (!FProc) {
        error = QStringLiteral("mariadbd did not start");
        return false;
    }
    // Wait for the server to accept connections (a peer's start-up, not time passing).
    QDeadlineTimer deadline(RealTimeMs(60000));
    while (!deadline.hasExpired()) {
        if (Greets(FPort)) {
            FRunning = true;
            return true;
        }
        if (FProc->Wait(100)) break; // it ended
    }
    error = QStringLiteral("mariadbd did not accept connections: ") +
            QString::fromLocal8Bit(ReadAll(FDir.filePath("error.log")).right(2000));
    Stop();
    return false;
}

bool TMariaDbServer::Stop() {
    FRunning = false;
    if (!FProc) return true;
    FProc->Stop(RealTimeMs(60000));
    FProc.reset();
    return true;
}

bool TMariaDbServer::Kill() {
    FRunning = false;
    if (!FProc) return true;
    FProc->Signal(SIGKILL);
    FProc->Wait(RealTimeMs(10000));
    FProc.reset();
    return true;
}

bool TMariaDbServer::Restart() {
    Stop();
    QString error;
    return Launch(error);
}

} // namespace kx::test
