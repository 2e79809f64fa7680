#pragma once
// How the web page program ends: TCloseThread waits for whichever comes
// first, the end of the process that owns the tab's panel or the close
// request (CloseEvent), then has the main thread quit, waits for that call,
// gives the shutdown 500 ms and ends the process with exit code 0, whatever
// state the shutdown has reached. A process that cannot be waited on ends
// the thread without doing anything.

#include <QtCore/QtGlobal>

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace kx::web {

// The close event: an eventfd, unset at creation. Set from any thread.
class TCloseEvent {
public:
    TCloseEvent();
    ~TCloseEvent();
    TCloseEvent(const TCloseEvent&) = delete;
    TCloseEvent& operator=(const TCloseEvent&) = delete;
    void Set();
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

// The process id of the X client that made the window (X-Resource client-id
// query); 0 when the server cannot tell or there is no X11 connection. Main
// thread (the application's X connection).
pid_t X11WindowOwnerPid(quint64 window);

// The process id of the program serving a message endpoint (the peer
// credentials of a connection to it); 0 when nothing serves it. Any thread.
pid_t EndpointOwnerPid(int32_t endpoint);

// Starts the close thread, detached: it lives until it ends the process or
// its wait fails. quit runs on the main thread. ownerPid 0 (unknown) or a
// process that cannot be opened: the thread ends at once. The event must
// outlive the process.
void StartCloseThread(pid_t ownerPid, const TCloseEvent& closeEvent, std::function<void()> quit,
                      int graceMs = 500);

} // namespace kx::web
