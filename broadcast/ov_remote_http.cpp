#include "broadcast/ov_remote_http.h"

#include "broadcast/ov_remote_gate.h"
#include "toolkit/kx_clock.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace kx {

// One request on one connection: created when the request line arrives,
// freed when the request is done.
struct TRemoteHttpServer::TConn {
    TRemoteHttpServer* Server = nullptr;
    QByteArray Uri;
    bool HeadChecked = false;
    bool Rejected = false; // an answer went out before the body was read
    TRemoteHttpRequest Request;
    std::unique_ptr<QFile> Upload;
    int64_t Received = 0;
    MHD_Connection* Connection = nullptr;
    bool Handed = false; // with the handler threads; the connection is suspended
    TRemoteHttpAnswer Answer; // set by a handler thread before it resumes the connection
};

namespace {

QString AddressText(const sockaddr* addr) {
    if (!addr) return {};
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
    } else if (addr->sa_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(addr);
        // An IPv4 peer on the dual-stack socket arrives mapped: show it plainly.
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
            inet_ntop(AF_INET, reinterpret_cast<const uint8_t*>(&a6->sin6_addr) + 12, buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &a6->sin6_addr, buf, sizeof buf);
    }
    return QString::fromLatin1(buf);
}

MHD_Result Queue(MHD_Connection* connection, const TRemoteHttpAnswer& answer) {
    MHD_Response* response = MHD_create_response_from_buffer(size_t(answer.Body.size()),
                                                             const_cast<char*>(answer.Body.constData()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    if (!answer.ContentType.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.ContentType.constData());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result r = MHD_queue_response(connection, answer.Status, response);
    MHD_destroy_response(response);
    return r;
}

MHD_Result QueueText(MHD_Connection* connection, unsigned status, const char* text) {
    TRemoteHttpAnswer a;
    a.Status = status;
    a.Body = text;
    return Queue(connection, a);
}

// The request of connection has arrived whole, or has been answered
// before it did: its deadline no longer runs and it keeps its slot.
void MarkComplete(TRemoteHttpServer& server, MHD_Connection* connection) {
    std::lock_guard<std::mutex> l(server.GateLock());
    server.Gate().Complete(connection);
}

MHD_Result Refuse(TRemoteHttpServer& server, MHD_Connection* connection, unsigned status, const char* text) {
    MarkComplete(server, connection);
    return QueueText(connection, status, text);
}

void OnConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<TRemoteHttpServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* addr =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        const QString address = AddressText(addr ? addr->client_addr : nullptr);
        {
            std::lock_guard<std::mutex> l(server->GateLock());
            server->Gate().Opened(connection, address, fd ? fd->connect_fd : -1, Clock().Ticks());
        }
        server->WakeTimer(); // a new deadline
    } else {
        // Before the library closes the socket: the timer never cuts a
        // socket number that has been handed out again.
        std::lock_guard<std::mutex> l(server->GateLock());
        server->Gate().Closed(connection);
    }
}

void* OnUri(void* cls, const char* uri, MHD_Connection*) {
    auto* c = new TRemoteHttpServer::TConn;
    c->Server = static_cast<TRemoteHttpServer*>(cls);
    c->Uri = uri ? QByteArray(uri) : QByteArray();
    return c;
}

void OnCompleted(void*, MHD_Connection*, void** conCls, MHD_RequestTerminationCode) {
    auto* c = static_cast<TRemoteHttpServer::TConn*>(*conCls);
    if (!c) return;
    if (c->Upload) {
        c->Upload->close();
        c->Upload->remove();
    }
    delete c;
    *conCls = nullptr;
}

// Whether a whole request head waits unread in the socket: a client that
// sent its request at once, accepted in the same pass as slow ones.
bool HeadWaiting(int fd) {
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && QByteArray::fromRawData(buf, qsizetype(n)).contains("\r\n\r\n");
}

MHD_Result OnAccept(void* cls, const sockaddr* addr, socklen_t) {
    auto* server = static_cast<TRemoteHttpServer*>(cls);
    const QString a = AddressText(addr);
    if (server->LoopbackOnly() && a != QLatin1String("127.0.0.1") && a != QLatin1String("::1")) return MHD_NO;
    std::lock_guard<std::mutex> l(server->GateLock());
    const TRemoteGate::TAdmission admission = server->Gate().Admit(a, &HeadWaiting);
    // The library sees the cut connection's end on its next pass and closes it.
    if (admission.CutFd >= 0) ::shutdown(admission.CutFd, SHUT_RDWR);
    return admission.Admit ? MHD_YES : MHD_NO;
}

// Checks the head once: method, body length and framing. Returns false when
// an answer was queued (the request ends there).
bool CheckHead(TRemoteHttpServer::TConn& c, MHD_Connection* connection, const char* method, MHD_Result& result) {
    c.HeadChecked = true;
    const TRemoteHttpLimits& limits = c.Server->Limits();
    const QByteArray m(method);
    auto reject = [&](unsigned status, const char* text) {
        c.Rejected = true;
        result = Refuse(*c.Server, connection, status, text);
        return false;
    };
    if (m != "GET" && m != "POST") return reject(MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed");
    const char* te = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    const char* cl = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    int64_t length = -1;
    if (cl) {
        bool ok = false;
        length = QByteArray(cl).trimmed().toLongLong(&ok);
        if (!ok || length < 0) return reject(MHD_HTTP_BAD_REQUEST, "Bad Content-Length");
    }
    if (m == "POST") {
        if (te || !cl) return reject(MHD_HTTP_LENGTH_REQUIRED, "Length required");
        if (length > limits.PostBodyMax) return reject(MHD_HTTP_CONTENT_TOO_LARGE, "Payload too large");
        QDir().mkpath(c.Server->UploadFolder());
        const QString path = QDir(c.Server->UploadFolder())
                                 .filePath(QStringLiteral("post-%1-%2.bin")
                                               .arg(QCoreApplication::applicationPid())
                                               .arg(c.Server->UploadSeq.fetch_add(1)));
        c.Upload = std::make_unique<QFile>(path);
        if (!c.Upload->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            c.Upload.reset();
            return reject(MHD_HTTP_INTERNAL_SERVER_ERROR, "Cannot store the upload");
        }
        c.Upload->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        c.Request.UploadFile = path;
    } else if (length > limits.GetBodyMax) {
        return reject(MHD_HTTP_CONTENT_TOO_LARGE, "Payload too large");
    }
    return true;
}

MHD_Result OnAccess(void*, MHD_Connection* connection, const char*, const char* method, const char*,
                    const char* uploadData, size_t* uploadSize, void** conCls) {
    auto* c = static_cast<TRemoteHttpServer::TConn*>(*conCls);
    if (!c) return MHD_NO;
    if (c->Rejected) {
        *uploadSize = 0; // the body of a refused request is dropped
        return MHD_YES;
    }
    if (!c->HeadChecked) {
        MHD_Result result = MHD_YES;
        if (!CheckHead(*c, connection, method, result)) return result;
        if (*uploadSize == 0) return MHD_YES; // the body (if any) follows
    }
    if (*uploadSize > 0) {
        const int64_t n = int64_t(*uploadSize);
        c->Received += n;
        *uploadSize = 0;
        {
            std::lock_guard<std::mutex> l(c->Server->GateLock());
            c->Server->Gate().Received(connection, c->Received);
        }
        if (c->Upload) {
            if (c->Received > c->Server->Limits().PostBodyMax || c->Upload->write(uploadData, n) != n) {
                c->Rejected = true;
                return Refuse(*c->Server, connection, MHD_HTTP_CONTENT_TOO_LARGE, "Payload too large");
            }
        } else {
            if (c->Received > c->Server->Limits().GetBodyMax) {
                c->Rejected = true;
                return Refuse(*c->Server, connection, MHD_HTTP_CONTENT_TOO_LARGE, "Payload too large");
            }
            c->Request.Body.append(uploadData, qsizetype(n));
        }
        return MHD_YES;
    }
    // The whole request is here.
    if (c->Handed) return Queue(connection, c->Answer); // resumed with the answer
    MarkComplete(*c->Server, connection);
    c->Request.Method = method;
    const int q = c->Uri.indexOf('?');
    c->Request.Query = q >= 0 ? c->Uri.mid(q + 1) : QByteArray();
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    c->Request.Client = AddressText(info ? info->client_addr : nullptr);
    if (c->Upload) c->Upload->close();
    if (c->Server->QuickHandler && !c->Upload) {
        std::optional<TRemoteHttpAnswer> quick;
        try {
            quick = c->Server->QuickHandler(c->Request);
        } catch (...) {
            // the handler threads answer it, error included
        }
        if (quick && quick->DelayMs > 0) {
            // Held back without a thread: the timer thread resumes the
            // connection when the pause is over.
            c->Connection = connection;
            c->Answer = std::move(*quick);
            c->Handed = true;
            MHD_suspend_connection(connection);
            if (!c->Server->HoldAnswer(c)) MHD_resume_connection(connection);
            return MHD_YES;
        }
        if (quick) return Queue(connection, *quick);
    }
    // Requests served together are capped; the next is told so at once.
    if (++c->Server->Serving > int(c->Server->Limits().Connections)) {
        --c->Server->Serving;
        return QueueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Server busy");
    }
    c->Connection = connection;
    c->Handed = true;
    MHD_suspend_connection(connection);
    if (!c->Server->Hand(c)) {
        --c->Server->Serving;
        MHD_resume_connection(connection);
        c->Answer = {MHD_HTTP_SERVICE_UNAVAILABLE, "text/plain; charset=UTF-8", "Service unavailable"};
    }
    return MHD_YES;
}

} // namespace

TRemoteHttpServer::TRemoteHttpServer(THandler handler, QString uploadFolder, TRemoteHttpLimits limits)
    : FHandler(std::move(handler)), FUploadFolder(std::move(uploadFolder)), FLimits(limits),
      FGate(std::make_unique<TRemoteGate>(limits)) {}

TRemoteHttpServer::~TRemoteHttpServer() { Stop(); }

MHD_Daemon* TRemoteHttpServer::StartDaemon(unsigned flags, uint16_t port, const void* address) {
    flags |= MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    MHD_OptionItem opts[] = {
        {MHD_OPTION_CONNECTION_LIMIT, intptr_t(FLimits.OpenConnections), nullptr},
        // The cap per address is the gate's (OnAccept): it makes room
        // instead of refusing while a slow peer holds the slots.
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&OnConnection), this},
        {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(FLimits.IdleSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(FLimits.HeadMemory), nullptr},
        {MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&OnUri), this},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&OnCompleted), this},
        {address ? MHD_OPTION_SOCK_ADDR : MHD_OPTION_END, 0, const_cast<void*>(address)},
        {MHD_OPTION_END, 0, nullptr},
    };
    return MHD_start_daemon(flags, port, &OnAccept, this, &OnAccess, this, MHD_OPTION_ARRAY, opts, MHD_OPTION_END);
}

bool TRemoteHttpServer::Hand(TConn* c) {
    {
        std::lock_guard<std::mutex> l(FQueueLock);
        if (FQuit) return false;
        FQueue.push_back(c);
    }
    FQueued.notify_one();
    return true;
}

void TRemoteHttpServer::HandlerLoop() {
    for (;;) {
        TConn* c = nullptr;
        {
            std::unique_lock<std::mutex> l(FQueueLock);
            FQueued.wait(l, [this] { return FQuit || !FQueue.empty(); });
            // What was handed is answered before the thread ends: no
            // connection stays suspended when the daemon stops.
            if (FQueue.empty()) return;
            c = FQueue.front();
            FQueue.pop_front();
        }
        try {
            c->Answer = FHandler(c->Request);
        } catch (...) {
            c->Answer = {500, "text/plain; charset=UTF-8", "Internal error"};
        }
        --Serving;
        if (c->Answer.DelayMs > 0 && HoldAnswer(c)) continue;
        MHD_resume_connection(c->Connection);
    }
}

void TRemoteHttpServer::StopHandlers() {
    {
        std::lock_guard<std::mutex> l(FQueueLock);
        FQuit = true;
    }
    FQueued.notify_all();
    for (std::thread& t : FHandlers) t.join();
    FHandlers.clear();
}

size_t TRemoteHttpServer::HeldAnswers() {
    std::lock_guard<std::mutex> l(FGateLock);
    return FGate->HeldCount();
}

bool TRemoteHttpServer::HoldAnswer(TConn* c) {
    {
        std::lock_guard<std::mutex> l(FGateLock);
        if (FTimerQuit) return false;
        // The clock counts whole milliseconds: the request came up to one
        // before the tick read here, so the answer is due one later, and the
        // pause is never shorter than asked.
        FGate->Hold(c->Connection, Clock().Ticks() + c->Answer.DelayMs + 1);
    }
    WakeTimer();
    return true;
}

// Cuts requests past their deadline and sends held answers when due; on
// stop, sends every held answer at once.
void TRemoteHttpServer::TimerLoop() {
    std::unique_lock<std::mutex> l(FGateLock);
    for (;;) {
        const int64_t now = Clock().Ticks();
        // Under the lock: a socket is never closed between the look-up and
        // the cut (the library reports the close under it first).
        for (int fd : FGate->Overdue(now))
            ::shutdown(fd, SHUT_RDWR);
        std::vector<TRemoteGate::TId> due = FTimerQuit ? FGate->TakeHeld() : FGate->DueAnswers(now);
        const int64_t next = FGate->NextDue();
        if (!due.empty()) {
            l.unlock();
            for (TRemoteGate::TId id : due)
                MHD_resume_connection(const_cast<MHD_Connection*>(static_cast<const MHD_Connection*>(id)));
            l.lock();
            continue;
        }
        if (FTimerQuit) return;
        // At most a second between looks: the clock may be another than the
        // one this wait reads.
        const int64_t wait = next < 0 ? 1000 : std::clamp<int64_t>(next - now, 1, 1000);
        FTimerWake.wait_for(l, std::chrono::milliseconds(wait));
    }
}

void TRemoteHttpServer::StopTimer() {
    {
        std::lock_guard<std::mutex> l(FGateLock);
        FTimerQuit = true;
    }
    WakeTimer();
    if (FTimer.joinable()) FTimer.join();
}

bool TRemoteHttpServer::Start(uint16_t port, bool loopbackOnly, QString* error) {
    Stop();
    FLoopbackOnly = loopbackOnly;
    {
        std::lock_guard<std::mutex> l(FQueueLock);
        FQuit = false;
    }
    // As many as requests served together: a handed request never queues.
    for (unsigned i = 0; i < FLimits.Connections; ++i) FHandlers.emplace_back([this] { HandlerLoop(); });
    {
        std::lock_guard<std::mutex> l(FGateLock);
        FTimerQuit = false;
    }
    FTimer = std::thread([this] { TimerLoop(); });
    sockaddr_in loop{};
    loop.sin_family = AF_INET;
    loop.sin_port = htons(port);
    loop.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FDaemon = loopbackOnly ? StartDaemon(0, port, &loop) : StartDaemon(MHD_USE_DUAL_STACK, port, nullptr);
    if (!FDaemon) {
        StopHandlers();
        StopTimer();
        if (error) *error = QStringLiteral("Could not bind socket on port %1").arg(port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(FDaemon, MHD_DAEMON_INFO_BIND_PORT);
    FPort = info && info->port ? info->port : port;
    if (loopbackOnly) {
        // The IPv6 loopback on the same port; a computer without IPv6 is
        // served on 127.0.0.1 alone.
        sockaddr_in6 loop6{};
        loop6.sin6_family = AF_INET6;
        loop6.sin6_port = htons(FPort);
        loop6.sin6_addr = in6addr_loopback;
        FDaemon6 = StartDaemon(MHD_USE_IPv6, FPort, &loop6);
    }
    return true;
}

void TRemoteHttpServer::Stop() {
    // The handlers first, then the held answers: every suspended connection
    // gets its answer back (one held from now on is sent at once).
    StopHandlers();
    StopTimer();
    if (FDaemon6) MHD_stop_daemon(FDaemon6);
    FDaemon6 = nullptr;
    if (!FDaemon) return;
    MHD_stop_daemon(FDaemon);
    FDaemon = nullptr;
}

} // namespace kx
