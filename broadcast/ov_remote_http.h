#pragma once
// The remote control's HTTP server on GNU libmicrohttpd: one polling thread
// (epoll) reads requests and writes answers; a complete request is handed
// to a fixed set of handler threads with its connection suspended, and the
// answer resumes it, so a request that waits for the main thread stalls no
// other and no thread is made per connection. The library's hard limits
// (connections at once, idle time-out, memory per connection) hold; the
// per-address cap, the whole-request deadline and answers held back for a
// while (an answer's DelayMs) are kept by TRemoteGate and one timer thread,
// so a paused answer holds a connection but no thread. A request the quick
// handler can answer without waiting is answered on the polling thread. No HTTP parsing of our own: the
// handler gets the raw query text, the client address and the body (GET: in memory up to a cap; POST:
// streamed to a file), and returns the status, content type and body. Every answer carries Content-Length and
// "Connection: close".
//
// Start/Stop on the owner's thread; the handler runs on the handler threads.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct MHD_Daemon;

namespace kx {

struct TRemoteHttpLimits {
    unsigned Connections = 25;     // requests served at once; the next answered 503 at once
    unsigned OpenConnections = 50; // connections held at once; the next closed at once
    unsigned PerAddress = 8;       // at once from one client address
    unsigned IdleSeconds = 10;     // an idle connection is closed
    // A request (head and body) must arrive whole within this from its
    // connection's start, like a web server's header time-out.
    unsigned RequestSeconds = 10;
    // An upload gets a second more per this many bytes received.
    int64_t BodyBytesPerSecond = 64 * 1024;
    size_t HeadMemory = 32 * 1024; // request head within this
    int64_t GetBodyMax = 64 * 1024;
    int64_t PostBodyMax = int64_t(512) * 1024 * 1024;
};

struct TRemoteHttpRequest {
    QByteArray Method;
    QByteArray Query;   // the raw text after '?', undecoded
    QString Client;     // the peer's address, "127.0.0.1" or "::1" form
    QByteArray Body;    // GET and the rest: the body (within GetBodyMax)
    QString UploadFile; // POST: the file holding the body
};

struct TRemoteHttpAnswer {
    unsigned Status = 200;
    QByteArray ContentType = "text/plain; charset=UTF-8";
    QByteArray Body;
    // Sent only after this long, holding the connection but no thread (the
    // pause after a wrong password).
    int64_t DelayMs = 0;
};

class TRemoteGate;

class TRemoteHttpServer {
public:
    using THandler = std::function<TRemoteHttpAnswer(const TRemoteHttpRequest&)>;
    // Answers on the polling thread itself, when it can at once: it must
    // never wait (no main-thread pass, no pause); nullopt hands the request
    // to the handler threads.
    using TQuickHandler = std::function<std::optional<TRemoteHttpAnswer>(const TRemoteHttpRequest&)>;
    TQuickHandler QuickHandler; // set before Start

    // uploadFolder: where POST bodies are spooled (created when missing).
    TRemoteHttpServer(THandler handler, QString uploadFolder, TRemoteHttpLimits limits = {});
    ~TRemoteHttpServer();
    TRemoteHttpServer(const TRemoteHttpServer&) = delete;
    TRemoteHttpServer& operator=(const TRemoteHttpServer&) = delete;

    // Listens on port: loopbackOnly binds 127.0.0.1 and ::1 (the latter when
    // the computer has IPv6) and admits only those; otherwise every address
    // (IPv6 and IPv4). False with error set when the port cannot be taken.
    bool Start(uint16_t port, bool loopbackOnly, QString* error);
    // Stops listening, lets the handlers finish what they hold (answers of
    // requests arriving meanwhile: 503), closes open connections and waits
    // for every thread.
    void Stop();
    bool Listening() const { return FDaemon != nullptr; }
    // Loopback only: whether ::1 is served too.
    bool ListeningIPv6Loopback() const { return FDaemon6 != nullptr; }
    uint16_t Port() const { return FPort; }
    bool LoopbackOnly() const { return FLoopbackOnly; }
    const TRemoteHttpLimits& Limits() const { return FLimits; }
    // Answers held back by their DelayMs right now.
    size_t HeldAnswers();

    // Internal to the callbacks.
    struct TConn;
    THandler& Handler() { return FHandler; }
    const QString& UploadFolder() const { return FUploadFolder; }
    std::atomic<uint64_t> UploadSeq{0};
    std::atomic<int> Serving{0};
    // Queues a complete request for the handler threads; false while
    // stopping (the caller answers it itself).
    bool Hand(TConn* c);
    // The connection book and its lock (callbacks of the polling threads).
    std::mutex& GateLock() { return FGateLock; }
    TRemoteGate& Gate() { return *FGate; }
    // Sends c's answer (a suspended connection) after its DelayMs; false
    // while stopping (the caller sends it at once).
    bool HoldAnswer(TConn* c);
    // The timer thread has something new to wait for.
    void WakeTimer() { FTimerWake.notify_all(); }

private:
    MHD_Daemon* StartDaemon(unsigned flags, uint16_t port, const void* address);
    void HandlerLoop();
    void StopHandlers();
    void TimerLoop();
    void StopTimer();

    THandler FHandler;
    QString FUploadFolder;
    TRemoteHttpLimits FLimits;
    MHD_Daemon* FDaemon = nullptr;
    MHD_Daemon* FDaemon6 = nullptr; // loopback only: the listener on ::1
    uint16_t FPort = 0;
    bool FLoopbackOnly = true;
    // The handler threads and their queue.
    std::mutex FQueueLock;
    std::condition_variable FQueued;
    std::deque<TConn*> FQueue;
    bool FQuit = false;
    std::vector<std::thread> FHandlers;
    // Deadlines and held answers: the book, the thread that keeps them.
    std::mutex FGateLock;
    std::unique_ptr<TRemoteGate> FGate;
    std::condition_variable FTimerWake;
    bool FTimerQuit = false;
    std::thread FTimer;
};

} // namespace kx
