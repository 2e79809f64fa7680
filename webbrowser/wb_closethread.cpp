/*
 * Finds which process owns a window or serves an endpoint, and ends this program once that process
 * exits or a close is requested. Both lookups give 0 on failure, and StartCloseThread starts
 * nothing for 0, so their result can be passed on unchecked. The two reasons to end meet in one
 * poll: a pidfd, readable when the owner exits, and the eventfd that TCloseEvent::Set writes to.
 */
#include "webbrowser/wb_closethread.h"

#include "platform/ipc/kx_ipc.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kx::web {

TCloseEvent::TCloseEvent() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TCloseEvent::~TCloseEvent() {
    if (FFd >= 0) ::close(FFd);
}

// Nothing here reads the counter back, so once set the event stays readable and a later call
// changes nothing for the poll.
void TCloseEvent::Set() {
    if (FFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FFd, &one, sizeof one);
}

pid_t X11WindowOwnerPid(quint64 window) {
    if (window == 0) return 0;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return 0;
    xcb_res_client_id_spec_t spec;
    spec.client = xcb_window_t(window);
    spec.mask = XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID;
    xcb_res_query_client_ids_reply_t* reply =
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr);
    if (!reply) return 0;
    pid_t pid = 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        // An entry counts only if it is of the pid kind and carries a value; the first such entry
        // wins.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            pid = pid_t(*xcb_res_client_id_value_value(it.data));
            break;
        }
    }
    std::free(reply);
    return pid;
}

pid_t EndpointOwnerPid(int32_t endpoint) {
    if (endpoint <= 0) return 0;
    const QByteArray path = QFile::encodeName(ipc::EndpointPath(endpoint));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for the final zero byte that the cleared addr supplies: with a
    // 108-byte sun_path, 107 bytes is the longest accepted.
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path) return 0;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    pid_t pid = 0;
    ucred cred{};
    socklen_t len = sizeof cred;
    // No message is sent: the kernel supplies the credentials. A server run by another user counts
    // as none.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid())
        pid = cred.pid;
    ::close(fd);
    return pid;
}

void StartCloseThread(pid_t ownerPid, const TCloseEvent& closeEvent, std::function<void()> quit,
                      int graceMs) {
    if (ownerPid <= 0) return;
    // The pidfd stays tied to this process even if its number is reused later.
    const int owner = int(::syscall(SYS_pidfd_open, ownerPid, 0));
    if (owner < 0) return;
    const int event = closeEvent.Fd();
    std::thread([owner, event, quit = std::move(quit), graceMs] {
        pollfd fds[2] = {{owner, POLLIN, 0}, {event, POLLIN, 0}};
        // Without an eventfd only the owner is watched, and fds[1].revents stays 0 for the check
        // below.
        const int nfds = event >= 0 ? 2 : 1;
        int r;
        do {
            r = ::poll(fds, nfds, -1);
        } while (r < 0 && errno == EINTR);
        ::close(owner);
        // The wait failed: nothing is done.
        if (r <= 0 || ((fds[0].revents | fds[1].revents) & POLLNVAL)) return;
        RunInMainThread(quit);
        std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
        // Skips destructors and exit handlers, so a stuck shutdown cannot hold the process.
        std::_Exit(0);
    }).detach();
}

} // namespace kx::web
