#include "foundation/ov_helperlink.h"

#include "foundation/ov_errorreport.h"
#include "foundation/ov_messages.h"
#include "toolkit/kx_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kx {

QString HelperProgramPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis_helper");
}

QString HelperPipeName(int32_t endpointId) {
    return QStringLiteral("orvalis_pipe_%1").arg(endpointId);
}

QString HelperPipePath(int32_t endpointId) {
    return ipc::RuntimeFolder() + u'/' + HelperPipeName(endpointId);
}

// ---------------------------------------------------------------- THelperProcess

THelperProcess::THelperProcess(const QStringList& arguments, bool waitForWindow)
    : FWaitForWindow(waitForWindow) {
    FEndpoint = ipc::TIpcEndpoint::Open(-1, [this](const ipc::TIpcMessage& m) { return HandleMessage(m); });
    const QString id = QString::number(OurWndHandle());
    for (QString a : arguments)
        FCmdLine << a.replace(QStringLiteral("WNDHANDLE"), id);
}

THelperProcess::~THelperProcess() {
    // The endpoint goes first, so no message reaches a half-destroyed link.
    FEndpoint.reset();
}

int32_t THelperProcess::OurWndHandle() const {
    return FEndpoint ? FEndpoint->Id() : 0;
}

pid_t THelperProcess::HelperPid() const {
    return FHelperProcess ? FHelperProcess->Pid() : 0;
}

int32_t THelperProcess::HandleMessage(const ipc::TIpcMessage& m) {
    try {
        if (m.CopyData) {
            if (FCopyDataCallback) FCopyDataCallback(m);
            return 1;
        }
        if (m.Msg == WM_HELPER_HELLO) {
            FHelperWnd = m.WParam;
            if (FInitCallback) FInitCallback();
        }
        return 0;
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
        return 0;
    }
}

bool THelperProcess::CheckProcess() {
    if (!FEndpoint) return false;
    const int32_t wnd = FHelperWnd.load();
    if (wnd != 0) {
        int32_t answer = 0;
        if (FEndpoint->Send(wnd, WM_PING, 0, 0, kHelperPingMs, &answer) && answer == kHelperPingAnswer)
            return true;
    }
    std::lock_guard lock(FLock);
    if (FLaunched && Clock().Ticks() - FHelperLaunched < kHelperRestartMs) return false;
    if (FHelperProcess) {
        // A hung or lost helper ends before the next one starts.
        if (!FHelperProcess->Finished()) ::kill(FHelperProcess->Pid(), SIGKILL);
        FHelperProcess->Wait(2000);
        FHelperProcess.reset();
        FHelperWnd = 0;
    }
    FLaunched = true;
    FHelperLaunched = Clock().Ticks();
    FHelperProcess = sys::StartProcess(FCmdLine);
    bool result = false;
    if (FHelperProcess && FWaitForWindow) {
        // The helper's endpoint id is its process id.
        const int32_t id = int32_t(FHelperProcess->Pid());
        const auto until =
            std::chrono::steady_clock::now() +
            std::chrono::milliseconds(kHelperIdleWaitMs + kHelperWindowTries * kHelperWindowPauseMs);
        while (std::chrono::steady_clock::now() < until && !FHelperProcess->Finished()) {
            if (ipc::EndpointAlive(id)) {
                FHelperWnd = id;
                result = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    FHelperLaunched = Clock().Ticks();
    return result;
}

// ---------------------------------------------------------------- TPipeServer

TPipeServer::TPipeServer(const QString& pipePath) : FPath(pipePath) {
    const QByteArray path = QFile::encodeName(pipePath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(addr.sun_path) || ::pipe2(FWake, O_CLOEXEC) != 0) return;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    ::unlink(path.constData());
    // Created owner-only: no other user may even connect.
    const mode_t old = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::umask(old);
    if (!bound || ::chmod(path.constData(), 0600) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    FListen = fd;
    FThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "TLExteralRead");
        Run();
    });
}

TPipeServer::~TPipeServer() {
    {
        std::lock_guard lock(FMutex);
        FTerminated = true;
    }
    FCond.notify_all();
    if (FWake[1] >= 0) (void)!::write(FWake[1], "x", 1);
    if (FThread.joinable()) FThread.join();
    if (FListen >= 0) {
        ::close(FListen);
        ::unlink(QFile::encodeName(FPath).constData());
    }
    for (int fd : FWake)
        if (fd >= 0) ::close(fd);
}

bool TPipeServer::StartReceive() {
    std::unique_lock lock(FMutex);
    if (FListen < 0) return false;
    FReceive = true;
    FRead = false;
    FCond.notify_all();
    return FCond.wait_for(lock, std::chrono::milliseconds(kStartReceiveMs), [this] { return FConnect; });
}

bool TPipeServer::WaitForData() {
    std::unique_lock lock(FMutex);
    return FCond.wait_for(lock, std::chrono::milliseconds(kWaitForDataMs), [this] { return FRead; });
}

void TPipeServer::Run() {
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            FCond.wait(lock, [this] { return FReceive || FTerminated; });
            if (FTerminated) break;
            FReceive = false;
            FConnect = true;
        }
        FCond.notify_all();
        // Waits for a client of our own user; others are refused.
        int client = -1;
        while (client < 0) {
            pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents) break;
            if (!(fds[0].revents & POLLIN)) continue;
            const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ucred cred{};
            socklen_t len = sizeof(cred);
            if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
                ::close(c);
                ++FRefused;
                continue;
            }
            client = c;
        }
        if (client < 0) break; // terminated
        {
            std::lock_guard lock(FMutex);
            FConnect = false;
            FData.clear();
        }
        const bool whole = ReadReply(client);
        ::close(client);
        {
            std::lock_guard lock(FMutex);
            if (!whole) FData.clear();
            FRead = whole;
        }
        FCond.notify_all();
        std::lock_guard lock(FMutex);
        if (FTerminated) break;
    }
    std::lock_guard lock(FMutex);
    FConnect = false;
    FCond.notify_all();
}

// Reads until the client closes its end; false when terminated or the
// reply is too long.
bool TPipeServer::ReadReply(int client) {
    QByteArray buf;
    char chunk[65536];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        const ssize_t n = ::read(client, chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        if (n == 0) break;
        if (buf.size() + n > kMaxReply) {
            ++FRefused;
            return false;
        }
        buf.append(chunk, n);
    }
    std::lock_guard lock(FMutex);
    FData = std::move(buf);
    return true;
}

} // namespace kx
