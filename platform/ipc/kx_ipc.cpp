#include "platform/ipc/kx_ipc.h"

#include "platform/system/kx_log.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace kx::ipc {

namespace {

using Clock = std::chrono::steady_clock;

// Incoming messages of one connection waiting for the main thread; beyond
// this the connection is not read until they have run.
constexpr int kMaxInFlight = 256;
// How long a frame may take to arrive: 2 s, and 1 s more per MiB it carries.
std::chrono::milliseconds FrameAllowance(uint32_t payload) {
    return std::chrono::milliseconds(kFrameTimeoutMs) + std::chrono::milliseconds(payload / 1024);
}

// Connections waiting for their accept.
constexpr int kListenBacklog = 64;

// Bytes queued for one peer that has not read them yet.
constexpr qsizetype kMaxQueuedBytes = 64 * 1024 * 1024;

void PutU32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return v;
}

bool ValidKind(uint8_t k) {
    return k >= uint8_t(TFrameKind::Send) && k <= uint8_t(TFrameKind::CopyData);
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool PeerIsUs(int fd, pid_t* pid, uid_t* uid = nullptr) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (pid) *pid = cred.pid;
    if (uid) *uid = cred.uid;
    return cred.uid == ::geteuid();
}

bool FillAddress(int32_t id, sockaddr_un& addr, QString* error) {
    const QByteArray path = QFile::encodeName(EndpointPath(id));
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("no runtime folder");
        return false;
    }
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path) {
        if (error) *error = QStringLiteral("endpoint path too long");
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Connects without waiting. -1 with why set when the peer is not there
// (NoPeer), not ours (Refused) or cannot take a connection now (Failed).
int ConnectTo(int32_t target, TSendError& why, pid_t* peerPid = nullptr) {
    sockaddr_un addr;
    if (target <= 0 || !FillAddress(target, addr, nullptr)) {
        why = TSendError::NoPeer;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = TSendError::Failed;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        why = (e == ENOENT || e == ECONNREFUSED || e == ENOTDIR) ? TSendError::NoPeer
              : (e == EACCES || e == EPERM)                      ? TSendError::Refused
                                                                 : TSendError::Failed;
        return -1;
    }
    if (!PeerIsUs(fd, peerPid)) {
        ::close(fd);
        why = TSendError::Refused;
        return -1;
    }
    why = TSendError::None;
    return fd;
}

// Blocking helpers of the one-off client (non-blocking socket + poll).
bool WriteAllTimed(int fd, const QByteArray& bytes, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, int(left));
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- frames

namespace {
// The 32-byte header of a frame (its payload goes after it as it is).
QByteArray EncodeHeader(const TFrame& f) {
    QByteArray out(kHeaderSize, '\0');
    char* p = out.data();
    PutU32(p, kFrameMagic);
    p[4] = char(f.Kind);
    PutU32(p + 8, f.Seq);
    PutU32(p + 12, f.Msg);
    PutU32(p + 16, uint32_t(f.WParam));
    PutU32(p + 20, uint32_t(f.LParam));
    PutU32(p + 24, f.DwData);
    PutU32(p + 28, uint32_t(f.Data.size()));
    return out;
}
} // namespace

QByteArray EncodeFrame(const TFrame& f) {
    return EncodeHeader(f) + f.Data;
}

void TFrameReader::Feed(const char* data, size_t size) {
    if (FFailed) return;
    // Frames already taken are dropped from the front in one go.
    if (FPos > 0) {
        FBuffer.remove(0, FPos);
        FPos = 0;
    }
    FBuffer.append(data, qsizetype(size));
}

bool TFrameReader::CheckHeader() {
    const char* p = FBuffer.constData() + FPos;
    const uint8_t kind = uint8_t(p[4]);
    const uint32_t len = GetU32(p + 28);
    if (GetU32(p) != kFrameMagic || !ValidKind(kind) || p[5] || p[6] || p[7] || len > kMaxPayload ||
        (kind != uint8_t(TFrameKind::CopyData) && len != 0))
        FFailed = true;
    return !FFailed;
}

uint32_t TFrameReader::DeclaredPayload() const {
    return FBuffer.size() - FPos >= kHeaderSize ? GetU32(FBuffer.constData() + FPos + 28) : 0;
}

bool TFrameReader::Next(TFrame& f) {
    if (FFailed || FBuffer.size() - FPos < kHeaderSize || !CheckHeader()) return false;
    const char* p = FBuffer.constData() + FPos;
    const qsizetype len = qsizetype(GetU32(p + 28));
    if (FBuffer.size() - FPos < kHeaderSize + len) return false;
    f.Kind = TFrameKind(uint8_t(p[4]));
    f.Seq = GetU32(p + 8);
    f.Msg = GetU32(p + 12);
    f.WParam = int32_t(GetU32(p + 16));
    f.LParam = int32_t(GetU32(p + 20));
    f.DwData = GetU32(p + 24);
    f.Data = FBuffer.mid(FPos + kHeaderSize, len);
    FPos += kHeaderSize + len;
    if (FPos == FBuffer.size()) {
        FBuffer.clear();
        FPos = 0;
    }
    return true;
}

// ---------------------------------------------------------------- deadlines and slots

std::optional<TConnState::TTime> FrameDue(const TConnState& c) {
    if (!c.Spoke) return c.Accepted + FrameAllowance(c.DeclaredPayload);
    if (!c.InFrame) return std::nullopt;
    return c.FrameStart + FrameAllowance(c.DeclaredPayload);
}

TEvictionPick PickEviction(const std::vector<TConnState>& conns, TConnState::TTime now,
                           std::chrono::milliseconds quietLimit, std::chrono::milliseconds grace) {
    TEvictionPick best;
    int bestTier = 0;
    TConnState::TTime bestSince{};
    for (size_t i = 0; i < conns.size(); ++i) {
        const TConnState& c = conns[i];
        if (c.Held) continue;
        int tier;
        TConnState::TTime since, at;
        if (c.InFrame) {
            tier = 2, since = *FrameDue(c); // the one to be closed soonest anyway
            at = (c.Spoke ? c.FrameStart : c.Accepted) + grace;
        } else if (!c.Spoke) {
            tier = 0, since = c.Accepted, at = c.Accepted + grace;
        } else if (now - c.LastFrame >= quietLimit) {
            tier = 1, since = c.LastFrame, at = now;
        } else {
            continue;
        }
        if (best.Index < 0 || tier < bestTier || (tier == bestTier && since < bestSince)) {
            best = {int(i), at};
            bestTier = tier;
            bestSince = since;
        }
    }
    return best;
}

// ---------------------------------------------------------------- flood log

QString TFloodLog::Note(TEvent event, uid_t uid, pid_t pid, TTime now) {
    if (!FLogged || (now - FLineAt >= kPeriod && FFull + FOtherUser + FEvicted == 0)) {
        FLogged = true;
        FLineAt = now;
        if (event == TEvent::Evicted)
            return QStringLiteral(
                       "Message endpoint %1 closed an idle connection of process %2 (user %3) to let "
                       "a new one in: all %4 connections are in use")
                .arg(FEndpoint)
                .arg(pid)
                .arg(int64_t(uid))
                .arg(kMaxConnections);
        return QStringLiteral("Message endpoint %1 refused a connection of process %2 (user %3): %4")
            .arg(FEndpoint)
            .arg(pid)
            .arg(int64_t(uid))
            .arg(event == TEvent::Full ? QStringLiteral("all %1 connections are in use").arg(kMaxConnections)
                                       : QStringLiteral("another user"));
    }
    ++(event == TEvent::Full ? FFull : event == TEvent::OtherUser ? FOtherUser : FEvicted);
    return Due(now);
}

QString TFloodLog::Due(TTime now) {
    const auto due = NextDue();
    if (!due || now < *due) return {};
    const QString text =
        QStringLiteral("Message endpoint %1 in the last minute: %2 connections refused (%3 with "
                       "all %4 connections in use, %5 of another user), %6 idle connections "
                       "closed to let new ones in")
            .arg(FEndpoint)
            .arg(FFull + FOtherUser)
            .arg(FFull)
            .arg(kMaxConnections)
            .arg(FOtherUser)
            .arg(FEvicted);
    FLineAt = now;
    FFull = FOtherUser = FEvicted = 0;
    return text;
}

std::optional<TFloodLog::TTime> TFloodLog::NextDue() const {
    if (FFull + FOtherUser + FEvicted == 0) return std::nullopt;
    return FLineAt + kPeriod;
}

// ---------------------------------------------------------------- folders

QString RuntimeFolder(QString* error) {
    const QByteArray env = qgetenv("XDG_RUNTIME_DIR");
    QByteArray path = (!env.isEmpty() && env.startsWith('/'))
                          ? env + "/orvalis"
                          : QByteArray("/tmp/orvalis-") + QByteArray::number(uint(::geteuid()));
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(path), strerror(errno));
        return {};
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (error) *error = QStringLiteral("%1 is not a folder of this user").arg(QFile::decodeName(path));
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        if (error) *error = QStringLiteral("cannot restrict %1").arg(QFile::decodeName(path));
        return {};
    }
    return QFile::decodeName(path);
}

QString EndpointPath(int32_t id) {
    const QString folder = RuntimeFolder();
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/%1.sock").arg(id);
}

// ---------------------------------------------------------------- endpoint core

namespace {

struct TConn {
    int Fd = -1;
    bool Outgoing = false;
    int32_t Target = 0;
    pid_t PeerPid = 0;
    std::mutex WriteLock;       // guards the three below
    std::deque<QByteArray> Out; // frames waiting for the socket, in order
    qsizetype OutHead = 0;      // bytes of Out.front() already written
    qsizetype OutBytes = 0;     // bytes waiting in all of Out
    bool Closed = false;
    // A main thread waiting for a reply on this connection reads it itself
    // (one thread hop less); the I/O thread leaves it alone meanwhile.
    std::atomic<int> Waiters{0};
    std::mutex ReadLock; // held by whoever reads: guards the three below
    TFrameReader Reader;
    bool InFrame = false;
    Clock::time_point FrameStart;
    // Incoming: when it was accepted, and whether a whole frame came since.
    Clock::time_point Accepted;
    bool FrameSeen = false;
    Clock::time_point LastFrame; // when the last whole frame came
    std::atomic<int> InFlight{0};
};
using PConn = std::shared_ptr<TConn>;

struct TPending {
    std::atomic<bool> Done{false};
    int32_t Result = 0;
    TSendError Why = TSendError::None;
    PConn Conn;
};

std::atomic<uint32_t> gExtraCounter{0};

// Signalled whenever the message layer queues a closure for the main
// thread, so that a main thread waiting in a send wakes to run it.
int MainWakeFd() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}
std::atomic<int> gMainWaiting{0}; // main-thread sends waiting now
void WakeMain() {
    if (gMainWaiting.load() == 0) return; // the event loop is woken by the queue itself
    const uint64_t one = 1;
    (void)!::write(MainWakeFd(), &one, sizeof one);
}

std::mutex gHooksLock; // guards gHooks
TMainThreadHooks gHooks;

TMainThreadHooks Hooks() {
    std::lock_guard g(gHooksLock);
    return gHooks;
}

} // namespace

void SetMainThreadHooks(TMainThreadHooks hooks) {
    std::lock_guard g(gHooksLock);
    gHooks = std::move(hooks);
}

struct TIpcEndpoint::TCore : std::enable_shared_from_this<TCore> {
    int32_t Id = 0;
    TMainThreadHooks Main;
    QByteArray Path;
    int ListenFd = -1;
    int WakeFd = -1;
    TIpcHandler Handler;
    std::thread Io;
    std::atomic<bool> Stopping{false};
    std::atomic<pid_t> PriorityPeer{0};
    std::atomic<int> QuietLimitMs{kQuietConnectionMs};
    TFloodLog Flood{0}; // the I/O thread's
    // The I/O thread's: while set, new connections wait in the listen queue
    // until then (every slot taken, the one to make way still in its grace).
    std::optional<Clock::time_point> AcceptAt;

    std::mutex Lock; // guards the three containers and NextSeq
    std::condition_variable PendingCv;
    std::vector<PConn> Incoming;
    std::map<int32_t, PConn> Outgoing;
    std::map<uint32_t, std::shared_ptr<TPending>> Pending;
    uint32_t NextSeq = 1;

    void Wake() {
        const uint64_t one = 1;
        if (WakeFd >= 0) (void)!::write(WakeFd, &one, sizeof one);
    }

    // Queues bytes for the peer; the calling thread writes what the socket
    // takes now, the I/O thread the rest. False when the connection is
    // closed or too much waits already.
    // Writes a frame (header and payload; the payload's bytes are shared,
    // not copied). False when the connection is closed or too much waits.
    bool Write(const PConn& c, const TFrame& f) {
        const QByteArray header = EncodeHeader(f);
        const QByteArray& payload = f.Data;
        bool needIo = false;
        {
            std::lock_guard g(c->WriteLock);
            if (c->Closed) return false;
            if (!c->Out.empty() && c->OutBytes + header.size() + payload.size() > kMaxQueuedBytes)
                return false;
            qsizetype done = 0; // bytes of header + payload the socket took now
            if (c->Out.empty()) {
                iovec v[2] = {{const_cast<char*>(header.constData()), size_t(header.size())},
                              {const_cast<char*>(payload.constData()), size_t(payload.size())}};
                msghdr m{};
                m.msg_iov = v;
                m.msg_iovlen = payload.isEmpty() ? 1 : 2;
                const ssize_t n = ::sendmsg(c->Fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    needIo = true; // the I/O thread sees the broken socket and closes it
                else if (n > 0)
                    done = n;
            }
            for (const QByteArray* part : {&header, &payload}) {
                if (done >= part->size()) {
                    done -= part->size();
                    continue;
                }
                if (c->Out.empty()) c->OutHead = done;
                c->Out.push_back(*part);
                c->OutBytes += part->size() - done;
                done = 0;
                needIo = true;
            }
        }
        if (needIo) Wake();
        return true;
    }

    void FinishPending(const std::shared_ptr<TPending>& p, bool ok, int32_t result, TSendError why) {
        p->Result = result;
        p->Why = ok ? TSendError::None : why;
        p->Done.store(true, std::memory_order_release);
        PendingCv.notify_all();
        Main.Wake();
        WakeMain();
    }

    void CloseConn(const PConn& c) {
        {
            // Both locks: a reader on another thread never sees its
            // descriptor closed under it.
            std::scoped_lock g(c->ReadLock, c->WriteLock);
            if (c->Closed) return;
            c->Closed = true;
            CloseFd(c->Fd);
            c->Out.clear();
            c->OutBytes = c->OutHead = 0;
        }
        std::vector<std::shared_ptr<TPending>> failed;
        {
            std::lock_guard g(Lock);
            std::erase(Incoming, c);
            for (auto it = Outgoing.begin(); it != Outgoing.end();)
                it = it->second == c ? Outgoing.erase(it) : std::next(it);
            for (auto it = Pending.begin(); it != Pending.end();) {
                if (it->second->Conn == c) {
                    failed.push_back(it->second);
                    it = Pending.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& p : failed)
            FinishPending(p, false, 0, TSendError::NoPeer);
    }

    PConn Connect(int32_t target, TSendError& why) {
        {
            std::lock_guard g(Lock);
            auto it = Outgoing.find(target);
            if (it != Outgoing.end()) return it->second;
        }
        pid_t pid = 0;
        const int fd = ConnectTo(target, why, &pid);
        if (fd < 0) return nullptr;
        auto c = std::make_shared<TConn>();
        c->Fd = fd;
        c->Outgoing = true;
        c->Target = target;
        c->PeerPid = pid;
        {
            std::lock_guard g(Lock);
            auto [it, inserted] = Outgoing.emplace(target, c);
            if (!inserted) {
                ::close(fd);
                c->Fd = -1;
                return it->second;
            }
        }
        Wake();
        return c;
    }

    void Dispatch(const PConn& c, TFrame f) {
        c->InFlight.fetch_add(1);
        std::weak_ptr<TCore> weak = weak_from_this();
        auto run = [weak, c, f = std::move(f)]() mutable {
            auto self = weak.lock();
            if (c->InFlight.fetch_sub(1) == kMaxInFlight && self) self->Wake();
            if (!self || self->Stopping.load()) return;
            TIpcMessage m;
            m.Msg = f.Kind == TFrameKind::CopyData ? kCopyDataMessage : f.Msg;
            m.WParam = f.WParam;
            m.LParam = f.LParam;
            m.Sent = f.Kind != TFrameKind::Post;
            m.CopyData = f.Kind == TFrameKind::CopyData;
            m.DwData = f.DwData;
            m.Data = std::move(f.Data);
            m.PeerPid = c->PeerPid;
            int32_t result = 0;
            if (self->Handler) {
                try {
                    result = self->Handler(m);
                } catch (...) {
                    result = 0; // an exception never crosses the message layer
                }
            }
            if (m.Sent) {
                TFrame r;
                r.Kind = TFrameKind::Reply;
                r.Seq = f.Seq;
                r.LParam = result;
                self->Write(c, r);
            }
        };
        Main.Queue(std::move(run));
        WakeMain();
    }

    void CompleteReply(const TFrame& f) {
        std::shared_ptr<TPending> p;
        {
            std::lock_guard g(Lock);
            auto it = Pending.find(f.Seq);
            if (it == Pending.end()) return; // a late reply after the time-out
            p = it->second;
            Pending.erase(it);
        }
        FinishPending(p, true, f.LParam, TSendError::None);
    }

    // Reads what is there; false when the connection is to be closed.
    bool ReadConn(const PConn& c) {
        std::lock_guard g(c->ReadLock);
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(c->Fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return false; // the peer closed; complete frames went out already
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) break;
                return false;
            }
            c->Reader.Feed(buf, size_t(n));
            if (!ProcessFrames(c)) return false;
            if (c->InFlight.load() >= kMaxInFlight || size_t(n) < sizeof buf) break; // drained for now
        }
        return true;
    }

    bool ProcessFrames(const PConn& c) {
        TFrame f;
        while (c->Reader.Next(f)) {
            c->FrameSeen = true;
            c->LastFrame = Clock::now();
            const bool reply = f.Kind == TFrameKind::Reply;
            if (reply != c->Outgoing) return false; // requests go one way, replies the other
            if (reply)
                CompleteReply(f);
            else
                Dispatch(c, std::move(f));
        }
        if (c->Reader.Failed()) return false;
        const bool partial = c->Reader.Partial();
        if (partial && !c->InFrame) c->FrameStart = Clock::now();
        c->InFrame = partial;
        return true;
    }

    // What the deadline and the choice of a connection to close see of c.
    // Under its read lock (held by the caller): a main thread waiting for a
    // reply reads the connection itself. An outgoing connection carries only
    // replies, so its first frame has no deadline of its own.
    static TConnState StateOf(const TConn& c, pid_t priority) {
        TConnState s;
        s.Held = c.InFlight.load() > 0 || (priority > 0 && c.PeerPid == priority);
        s.Spoke = c.Outgoing || c.FrameSeen;
        s.InFrame = c.InFrame;
        s.Accepted = c.Accepted;
        s.LastFrame = c.LastFrame;
        s.FrameStart = c.FrameStart;
        s.DeclaredPayload = c.Reader.DeclaredPayload();
        return s;
    }

    // When the frame under way on the connection is overdue; none when no
    // frame is under way.
    static std::optional<Clock::time_point> FrameDeadline(const PConn& c) {
        std::lock_guard g(c->ReadLock);
        return FrameDue(StateOf(*c, 0));
    }

    void Flush(const PConn& c) {
        std::lock_guard g(c->WriteLock);
        while (!c->Out.empty() && !c->Closed) {
            const QByteArray& front = c->Out.front();
            const ssize_t n = ::send(c->Fd, front.constData() + c->OutHead, size_t(front.size() - c->OutHead),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) break; // full (the next POLLOUT goes on) or broken (the poll reports it)
            c->OutHead += n;
            c->OutBytes -= n;
            if (c->OutHead == front.size()) {
                c->Out.pop_front();
                c->OutHead = 0;
            }
        }
    }

    // Takes what waits to be accepted, at most a backlog's worth a turn: a
    // peer that connects without end cannot keep the connections served
    // from being read. With every slot taken and the connection to make way
    // still in its grace, the rest waits in the listen queue until then
    // (AcceptAt).
    void Accept() {
        // The connections served now, and those of them not the priority
        // peer's: the cap is on the others, the priority peer's count only
        // against its own held-back slots.
        auto usage = [this](pid_t priority) {
            std::lock_guard g(Lock);
            const size_t own =
                priority > 0 ? size_t(std::count_if(Incoming.begin(), Incoming.end(),
                                                    [&](const PConn& c) { return c->PeerPid == priority; }))
                             : 0;
            return std::pair{Incoming.size(), Incoming.size() - own};
        };
        for (int taken = 0; taken < kListenBacklog; ++taken) {
            const auto now = Clock::now();
            const pid_t priority = PriorityPeer.load();
            auto [all, others] = usage(priority);
            if (others >= size_t(kMaxConnections) && CloseEnded() > 0)
                std::tie(all, others) = usage(priority);
            PConn makeWay;
            if (others >= size_t(kMaxConnections)) {
                Clock::time_point at;
                std::tie(makeWay, at) = LongestIdle(now);
                if (makeWay && at > now) {
                    AcceptAt = at;
                    return;
                }
            }
            const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            pid_t pid = 0;
            uid_t uid = uid_t(-1);
            const bool ours = PeerIsUs(fd, &pid, &uid);
            const bool favoured = priority > 0 && pid == priority;
            const size_t cap = size_t(kMaxConnections) + (favoured ? kPriorityConnections : 0);
            size_t count = favoured ? all : others;
            if (ours && count >= cap && makeWay) {
                CloseConn(makeWay);
                LogFlood(TFloodLog::TEvent::Evicted, ::geteuid(), makeWay->PeerPid, now);
                --count;
            }
            if (!ours || count >= cap) {
                // Logged (or counted) before the peer sees its end.
                LogFlood(ours ? TFloodLog::TEvent::Full : TFloodLog::TEvent::OtherUser, uid, pid, now);
                ::close(fd);
                continue;
            }
            auto c = std::make_shared<TConn>();
            c->Fd = fd;
            c->PeerPid = pid;
            c->Accepted = now;
            {
                std::lock_guard g(Lock);
                Incoming.push_back(c);
            }
            // What the peer wrote while it waited to be taken is read now: a
            // client that asks at once has its message under way (and its
            // slot held) before any later newcomer may want the slot.
            if (!ReadConn(c)) CloseConn(c);
        }
    }

    // With every slot taken, the connections whose peers have hung up with
    // nothing left unread give their slots back first: on a busy machine a
    // peer may end many connections before their ends are handled here, and
    // a connection accepted only after its peer closed it holds a slot until
    // it is next read.
    size_t CloseEnded() {
        std::vector<PConn> incoming;
        {
            std::lock_guard g(Lock);
            incoming = Incoming;
        }
        size_t closed = 0;
        for (const PConn& c : incoming) {
            if (c->InFlight.load() > 0) continue;
            bool ended = false;
            {
                std::unique_lock r(c->ReadLock, std::try_to_lock);
                if (!r.owns_lock() || c->Closed || c->InFrame) continue;
                char byte;
                ended = ::recv(c->Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
            }
            if (ended) {
                CloseConn(c);
                ++closed;
            }
        }
        return closed;
    }

    // With every slot taken, the connection idle longest gives its slot to
    // the newcomer (PickEviction): peers that connect and say nothing, or say
    // one thing and keep the connection open, cannot hold the endpoint
    // between them. A connection being read elsewhere, or with an answer
    // still to write, keeps its slot. A peer that speaks again simply
    // connects again. The connection and from when it may go; none when
    // none may.
    std::pair<PConn, Clock::time_point> LongestIdle(Clock::time_point now) {
        std::vector<PConn> incoming;
        {
            std::lock_guard g(Lock);
            incoming = Incoming;
        }
        const pid_t priority = PriorityPeer.load();
        std::vector<TConnState> states;
        states.reserve(incoming.size());
        for (const PConn& c : incoming) {
            std::unique_lock r(c->ReadLock, std::try_to_lock);
            TConnState s;
            s.Held = true;
            if (r.owns_lock()) s = StateOf(*c, priority);
            {
                std::lock_guard w(c->WriteLock);
                s.Held |= c->Closed || !c->Out.empty();
            }
            states.push_back(s);
        }
        const TEvictionPick pick = PickEviction(states, now, std::chrono::milliseconds(QuietLimitMs.load()),
                                                std::chrono::milliseconds(kNewConnectionGraceMs));
        if (pick.Index < 0) return {nullptr, now};
        return {incoming[size_t(pick.Index)], pick.At};
    }

    void LogFlood(TFloodLog::TEvent event, uid_t uid, pid_t pid, Clock::time_point now) {
        const QString text = Flood.Note(event, uid, pid, now);
        if (!text.isEmpty()) sys::LogLine(sys::TLogLevel::Warning, text);
    }

    void Run() {
        pthread_setname_np(pthread_self(), "IpcEndpoint");
        std::vector<pollfd> fds;
        std::vector<PConn> conns;
        while (!Stopping.load()) {
            fds.clear();
            conns.clear();
            fds.push_back({WakeFd, POLLIN, 0});
            int timeout = -1;
            const auto now = Clock::now();
            // The poll returns by then at the latest.
            auto wakeBy = [&](Clock::time_point due) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
                const int ms = int(std::max<int64_t>(0, left) + 1);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            };
            {
                std::lock_guard g(Lock);
                conns = Incoming;
                if (Incoming.size() < size_t(kMaxConnections)) AcceptAt.reset(); // a slot came free
                for (auto& [id, c] : Outgoing)
                    conns.push_back(c);
            }
            fds.push_back({ListenFd, short(AcceptAt ? 0 : POLLIN), 0});
            if (AcceptAt) wakeBy(*AcceptAt);
            for (const PConn& c : conns) {
                short ev = 0;
                if (c->InFlight.load() < kMaxInFlight && c->Waiters.load() == 0) ev |= POLLIN;
                int fd;
                {
                    // The descriptor too: a main thread may close the connection meanwhile.
                    std::lock_guard g(c->WriteLock);
                    if (!c->Out.empty()) ev |= POLLOUT;
                    fd = c->Fd;
                }
                fds.push_back({fd, ev, 0});
                if (const auto due = FrameDeadline(c)) wakeBy(*due);
            }
            if (const auto due = Flood.NextDue()) wakeBy(*due);
            const int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
            if (n < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                (void)!::read(WakeFd, &v, sizeof v);
            }
            const auto after = Clock::now();
            for (size_t i = 0; i < conns.size(); ++i) {
                const PConn& c = conns[i];
                const short re = fds[i + 2].revents;
                bool keep = true;
                if (re & POLLOUT) Flush(c);
                // A peer that replies and closes at once leaves its reply in
                // the socket: a hang-up is read to its end before the
                // connection goes, also while a waiting main thread or a
                // full queue keeps POLLIN off (what is left is bounded by
                // the socket's buffer).
                if (re & (POLLIN | POLLHUP | POLLERR))
                    keep = ReadConn(c);
                else if (re & POLLNVAL)
                    keep = false;
                if (const auto due = keep && !c->Outgoing ? FrameDeadline(c) : std::nullopt;
                    due && after >= *due)
                    keep = false; // a frame left unfinished: the connection goes
                if (!keep) CloseConn(c);
            }
            if (const QString line = Flood.Due(after); !line.isEmpty())
                sys::LogLine(sys::TLogLevel::Warning, line);
            // New connections after the ends seen in the same turn: a slot
            // a peer has just given up is free for the next one.
            if ((fds[1].revents & POLLIN) || (AcceptAt && Clock::now() >= *AcceptAt)) {
                AcceptAt.reset();
                Accept();
            }
        }
    }
};

// ---------------------------------------------------------------- endpoint

TIpcEndpoint::TIpcEndpoint(std::shared_ptr<TCore> core) : FCore(std::move(core)) {}

std::unique_ptr<TIpcEndpoint> TIpcEndpoint::Open(int32_t id, TIpcHandler handler, QString* error) {
    TMainThreadHooks hooks = Hooks();
    if (!hooks.IsMainThread || !hooks.Queue || !hooks.WaitServing || !hooks.Wake) {
        if (error) *error = QStringLiteral("the main-thread hooks of the message layer are not installed");
        return nullptr;
    }
    QString folderError;
    if (RuntimeFolder(&folderError).isEmpty()) {
        if (error) *error = folderError;
        return nullptr;
    }
    const pid_t pid = ::getpid();
    bool extra = id < 0;
    if (id == 0) id = int32_t(pid);
    int leftovers = 0; // sockets of ended processes removed on the way
    for (int attempt = 0; attempt < 256; ++attempt) {
        if (extra)
            id = kFirstExtraEndpointId + int32_t((uint32_t(pid) & 0x3FFFFF) << 8) +
                 int32_t(gExtraCounter.fetch_add(1) & 0xFF);
        sockaddr_un addr;
        if (!FillAddress(id, addr, error)) return nullptr;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            if (error) *error = QString::fromLocal8Bit(strerror(errno));
            return nullptr;
        }
        // The folder is ours alone, so the socket is never reachable by
        // others between bind and chmod.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EADDRINUSE) {
                // Nobody serves it: the leftover of an ended process.
                if (!EndpointAlive(id) && ++leftovers <= 8) {
                    ::unlink(addr.sun_path);
                    if (!extra) --attempt; // the same id once more
                    continue;
                }
                if (extra) continue;
                if (error) *error = QStringLiteral("endpoint %1 is in use").arg(id);
                return nullptr;
            }
            if (error) *error = QString::fromLocal8Bit(strerror(e));
            return nullptr;
        }
        ::chmod(addr.sun_path, 0600);
        if (::listen(fd, kListenBacklog) != 0) {
            if (error) *error = QString::fromLocal8Bit(strerror(errno));
            ::close(fd);
            ::unlink(addr.sun_path);
            return nullptr;
        }
        auto core = std::make_shared<TCore>();
        core->Id = id;
        core->Path = QByteArray(addr.sun_path);
        core->ListenFd = fd;
        core->Flood = TFloodLog(id);
        core->WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        (void)MainWakeFd(); // made before any I/O thread may write to it
        core->Handler = std::move(handler);
        core->Main = hooks;
        core->Io = std::thread([c = core.get()] { c->Run(); });
        return std::unique_ptr<TIpcEndpoint>(new TIpcEndpoint(std::move(core)));
    }
    if (error) *error = QStringLiteral("no free endpoint id");
    return nullptr;
}

TIpcEndpoint::~TIpcEndpoint() {
    TCore& c = *FCore;
    c.Stopping.store(true);
    c.Wake();
    if (c.Io.joinable()) c.Io.join();
    std::vector<PConn> all;
    {
        std::lock_guard g(c.Lock);
        all = c.Incoming;
        for (auto& [id, conn] : c.Outgoing)
            all.push_back(conn);
    }
    for (auto& conn : all)
        c.CloseConn(conn);
    std::vector<std::shared_ptr<TPending>> left;
    {
        std::lock_guard g(c.Lock);
        for (auto& [seq, p] : c.Pending)
            left.push_back(p);
        c.Pending.clear();
    }
    for (auto& p : left)
        c.FinishPending(p, false, 0, TSendError::Failed);
    ::unlink(c.Path.constData());
    CloseFd(c.ListenFd);
    CloseFd(c.WakeFd);
}

int32_t TIpcEndpoint::Id() const {
    return FCore->Id;
}

int TIpcEndpoint::IncomingConnections() const {
    std::lock_guard g(FCore->Lock);
    return int(FCore->Incoming.size());
}

void TIpcEndpoint::SetPriorityPeer(pid_t pid) {
    FCore->PriorityPeer.store(pid);
}

void TIpcEndpoint::SetQuietLimitMs(int ms) {
    FCore->QuietLimitMs.store(ms);
}

namespace {

// The main thread waits for its reply: it reads the connection itself and
// runs the main thread's queued closures whenever the message layer queues
// one (an incoming message), and at least every few milliseconds for
// closures queued by others.
void WaitOnMainThread(TIpcEndpoint::TCore& core, const PConn& c, const std::function<bool()>& done,
                      int timeoutMs) {
    constexpr int kSliceMs = 5;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    c->Waiters.fetch_add(1);
    gMainWaiting.fetch_add(1);
    while (!done()) {
        core.Main.WaitServing(done, 0);
        if (done()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        int fd = -1;
        {
            std::lock_guard g(c->WriteLock);
            if (c->Closed) break; // its waiters were told
            fd = c->Fd;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {MainWakeFd(), POLLIN, 0}};
        if (::poll(p, 2, int(std::min<int64_t>(left, kSliceMs))) <= 0) continue;
        if (p[1].revents & POLLIN) {
            uint64_t v;
            (void)!::read(MainWakeFd(), &v, sizeof v);
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR) && !core.ReadConn(c)) core.CloseConn(c);
    }
    gMainWaiting.fetch_sub(1);
    c->Waiters.fetch_sub(1);
    // Replies that other threads wait for on this connection are read by the
    // I/O thread again; with none, it takes the connection back at its next
    // wake.
    bool others = false;
    {
        std::lock_guard g(core.Lock);
        for (const auto& [seq, p] : core.Pending)
            others |= p->Conn == c;
    }
    if (others) core.Wake();
}

bool SendFrame(TIpcEndpoint::TCore& core, int32_t target, TFrame f, int timeoutMs, int32_t* result,
               TSendError* why) {
    TSendError err = TSendError::None;
    auto setWhy = [&](TSendError e) {
        if (why) *why = e;
        return false;
    };
    PConn c = core.Connect(target, err);
    if (!c) return setWhy(err);
    auto p = std::make_shared<TPending>();
    p->Conn = c;
    {
        std::lock_guard g(core.Lock);
        if (core.NextSeq == 0) core.NextSeq = 1;
        f.Seq = core.NextSeq++;
        core.Pending[f.Seq] = p;
    }
    if (!core.Write(c, f)) {
        std::lock_guard g(core.Lock);
        core.Pending.erase(f.Seq);
        return setWhy(TSendError::Failed); // closed meanwhile, or too much waits for this peer
    }
    auto done = [&] { return p->Done.load(std::memory_order_acquire); };
    if (core.Main.IsMainThread()) {
        WaitOnMainThread(core, c, done, timeoutMs);
    } else {
        std::unique_lock l(core.Lock);
        core.PendingCv.wait_for(l, std::chrono::milliseconds(timeoutMs), done);
    }
    if (!done()) {
        std::lock_guard g(core.Lock);
        core.Pending.erase(f.Seq);
        return setWhy(TSendError::TimedOut);
    }
    if (p->Why != TSendError::None) return setWhy(p->Why);
    if (result) *result = p->Result;
    if (why) *why = TSendError::None;
    return true;
}

} // namespace

bool TIpcEndpoint::Send(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam, int timeoutMs,
                        int32_t* result, TSendError* why) {
    TFrame f;
    f.Kind = TFrameKind::Send;
    f.Msg = msg;
    f.WParam = wParam;
    f.LParam = lParam;
    return SendFrame(*FCore, target, std::move(f), timeoutMs, result, why);
}

bool TIpcEndpoint::SendCopyData(int32_t target, int32_t wParam, uint32_t dwData, const QByteArray& data,
                                int timeoutMs, int32_t* result, TSendError* why) {
    if (uint64_t(data.size()) > kMaxPayload) {
        if (why) *why = TSendError::Failed;
        return false;
    }
    TFrame f;
    f.Kind = TFrameKind::CopyData;
    f.Msg = kCopyDataMessage;
    f.WParam = wParam;
    f.DwData = dwData;
    f.Data = data;
    return SendFrame(*FCore, target, std::move(f), timeoutMs, result, why);
}

bool TIpcEndpoint::Post(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam) {
    TSendError err;
    PConn c = FCore->Connect(target, err);
    if (!c) return false;
    TFrame f;
    f.Kind = TFrameKind::Post;
    f.Msg = msg;
    f.WParam = wParam;
    f.LParam = lParam;
    return FCore->Write(c, f);
}

// ---------------------------------------------------------------- one-off client

bool PostDirect(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam) {
    TSendError why;
    int fd = ConnectTo(target, why);
    if (fd < 0) return false;
    TFrame f;
    f.Kind = TFrameKind::Post;
    f.Msg = msg;
    f.WParam = wParam;
    f.LParam = lParam;
    const bool ok = WriteAllTimed(fd, EncodeFrame(f), 1000);
    ::close(fd);
    return ok;
}

bool SendDirect(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam, int timeoutMs, int32_t* result,
                TSendError* why) {
    TSendError err;
    int fd = ConnectTo(target, err);
    auto fail = [&](TSendError e) {
        if (why) *why = e;
        CloseFd(fd);
        return false;
    };
    if (fd < 0) return fail(err);
    TFrame f;
    f.Kind = TFrameKind::Send;
    f.Seq = 1;
    f.Msg = msg;
    f.WParam = wParam;
    f.LParam = lParam;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!WriteAllTimed(fd, EncodeFrame(f), timeoutMs)) return fail(TSendError::NoPeer);
    TFrameReader reader;
    for (;;) {
        TFrame r;
        if (reader.Next(r)) {
            if (r.Kind != TFrameKind::Reply || r.Seq != 1) return fail(TSendError::Failed);
            if (result) *result = r.LParam;
            if (why) *why = TSendError::None;
            CloseFd(fd);
            return true;
        }
        if (reader.Failed()) return fail(TSendError::Failed);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return fail(TSendError::TimedOut);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return fail(TSendError::NoPeer);
        if (n > 0) reader.Feed(buf, size_t(n));
    }
}

bool EndpointAlive(int32_t id) {
    TSendError why;
    const int fd = ConnectTo(id, why);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace kx::ipc
