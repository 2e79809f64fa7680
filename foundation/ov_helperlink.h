#pragma once
// The link to the helper program (orvalis_helper) that reads and writes tags
// and scales pictures out of process, so that a faulty file or tag library
// cannot bring down the on-air program.
//
// THelperProcess starts the helper with the id of an extra message endpoint
// of ours (its "window"), learns the helper's endpoint from its hello
// (0x80E0) or by waiting for it, pings it (0x806A) and restarts it at most
// once every 5 s. The helper's copy-data messages reach FCopyDataCallback.
//
// TPipeServer receives the helper's replies: a Unix socket
// "orvalis_pipe_<id>" in the runtime folder (0600, same-user clients only).
// A reply is everything one client writes before it closes its end.
//
// Calling order of one request (the requester serialises them):
// CheckProcess -> StartReceive -> send the request -> WaitForData -> Data.

#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_process.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kx {

constexpr uint32_t WM_HELPER_HELLO = 0x80E0;   // helper -> link: wParam its endpoint id
constexpr uint32_t WM_HELPER_PICTURE = 0x80D2; // link -> picture helper: announce again
// What a running helper answers to the ping.
constexpr int32_t kHelperPingAnswer = 0x48454C50; // "HELP"

constexpr int kHelperPingMs = 500;
constexpr int64_t kHelperRestartMs = 5000;
constexpr int kHelperIdleWaitMs = 1000;
constexpr int kHelperWindowTries = 11;
constexpr int kHelperWindowPauseMs = 100;

// The helper program beside our own executable.
QString HelperProgramPath();
// The pipe of the link whose endpoint id is given.
QString HelperPipeName(int32_t endpointId);
QString HelperPipePath(int32_t endpointId);

class THelperProcess {
public:
    // arguments: the program and its arguments; "WNDHANDLE" is replaced by
    // the id of our message endpoint. The helper is not started yet. Any
    // thread; the endpoint's messages are handled on the main thread.
    THelperProcess(const QStringList& arguments, bool waitForWindow);
    // Closes our endpoint; the helper's process is left running (it ends
    // when this process ends).
    ~THelperProcess();
    THelperProcess(const THelperProcess&) = delete;
    THelperProcess& operator=(const THelperProcess&) = delete;

    // True when the helper answers its ping, or was just started and its
    // endpoint found. Any thread.
    bool CheckProcess();

    int32_t OurWndHandle() const;
    int32_t HelperWnd() const { return FHelperWnd.load(); }
    ipc::TIpcEndpoint* Endpoint() const { return FEndpoint.get(); }
    const QStringList& CmdLine() const { return FCmdLine; }
    pid_t HelperPid() const;

    // Main thread. An exception thrown by either goes to ReportError and the
    // message answers 0.
    std::function<void()> FInitCallback;
    std::function<void(const ipc::TIpcMessage& message)> FCopyDataCallback;

private:
    int32_t HandleMessage(const ipc::TIpcMessage& message);

    std::atomic<int32_t> FHelperWnd{0};
    int64_t FHelperLaunched = 0; // tick of the last start attempt
    bool FLaunched = false;      // there was one
    std::unique_ptr<sys::TChildProcess> FHelperProcess;
    std::unique_ptr<ipc::TIpcEndpoint> FEndpoint;
    QStringList FCmdLine;
    bool FWaitForWindow;
    std::mutex FLock; // guards FHelperLaunched, FLaunched and FHelperProcess
};

class TPipeServer {
public:
    static constexpr int kStartReceiveMs = 350;
    static constexpr int kWaitForDataMs = 500;
    static constexpr qsizetype kMaxReply = 64 * 1024 * 1024;

    // Creates the socket and starts the thread ("TLExteralRead") at once.
    // Failed() tells whether the socket could be made.
    explicit TPipeServer(const QString& pipePath);
    ~TPipeServer();
    TPipeServer(const TPipeServer&) = delete;
    TPipeServer& operator=(const TPipeServer&) = delete;

    bool Failed() const { return FListen < 0; }
    // Accepts one reply; true when the socket is ready for the helper.
    bool StartReceive();
    // True when a whole reply arrived within 500 ms.
    bool WaitForData();
    // The reply; valid after WaitForData until the next StartReceive.
    const QByteArray& Data() const { return FData; }
    // Replies refused (another user, too long) so far.
    int Refused() const { return FRefused.load(); }

private:
    void Run();
    bool ReadReply(int client);

    QString FPath;
    int FListen = -1;
    int FWake[2] = {-1, -1}; // a pipe that wakes the thread to end
    std::mutex FMutex;       // guards the flags below and FData
    std::condition_variable FCond;
    bool FReceive = false; // a reply is wanted
    bool FConnect = false; // waiting for the helper to connect
    bool FRead = false;    // a whole reply is in FData
    bool FTerminated = false;
    QByteArray FData;
    std::atomic<int> FRefused{0};
    std::thread FThread;
};

} // namespace kx
