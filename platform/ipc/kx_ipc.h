#pragma once
// Messages between the programs of the suite: what window messages and
// copy-data records do between Windows programs, over local sockets.
//
// Every program instance opens endpoints. An endpoint is a Unix stream
// socket "<id>.sock" in the runtime folder (RuntimeFolder below: 0700,
// owned by us; the sockets are 0600). Only peers running as the same user
// are served: the peer's credentials (SO_PEERCRED) are checked on every
// connection, in both directions. A program's main endpoint has its process
// id as id, so a "window handle" on a command line is that number; other
// endpoints get ids from 0x40000000 up, which no process id reaches.
//
// Three operations, each on (message, wParam, lParam), 32 bits each:
//   Send      waits for the 32-bit result, with a time-out. On the main
//             thread the wait keeps running the main thread's queued
//             closures, and incoming messages are such closures, so two
//             programs that send to each other at the same time both answer.
//   Post      queues the message and returns at once (any thread). Posts
//             from one endpoint to another arrive in the order they were made.
//   CopyData  a send whose message is WM_COPYDATA (0x004A) carrying dwData
//             and up to 16 MiB of bytes, delivered byte for byte.
// Handlers run on the main thread, in order of arrival per connection.
//
// The wire format (all integers little-endian): a 32-byte header, then the
// payload.
//   offset size field
//   0      4    magic 0x314D584B (the bytes "KXM1")
//   4      1    kind: 1 send, 2 post, 3 reply, 4 copy-data (a send)
//   5      3    zero
//   8      4    sequence number of a send or copy-data, chosen by the
//               sender; its reply carries it back; 0 in a post
//   12     4    message number (0 in a reply)
//   16     4    wParam, signed (copy-data: the sender's endpoint id)
//   20     4    lParam, signed; in a reply the result
//   24     4    dwData of a copy-data record, else 0
//   28     4    payload length: 0 … 16 MiB for copy-data, 0 for every other kind
// A connection carries requests (sends, posts, copy-data) from the side that
// connected and replies from the side that accepted. A frame that breaks
// these rules (wrong magic, kind or zero bytes, a payload too long or where
// none belongs, a reply sent to the accepting side, a request sent back) or
// that is not complete 2 s after its first byte (a record of n MiB gets n s
// more, so a large one is not cut off on a busy machine) closes its
// connection; what it carried is not dispatched. A connection must bring its
// first complete frame within that time (kFrameTimeoutMs) of its accept,
// whether or not a byte came: an idle peer cannot hold a slot for long.
// At most kMaxConnections connections are served at once, and
// kPriorityConnections more are held back for the priority peer
// (SetPriorityPeer: the watchdog guard, whose health query must get through
// whatever other peers do). With every slot taken, a newcomer gets the slot
// of the connection idle longest (PickEviction): first one that has sent
// nothing at all, then one that has been quiet for kQuietConnectionMs since
// its last frame, and only when there is none of either, one in the middle of
// a frame; never the priority peer's, nor one whose message or answer is
// still under way. A connection that has sent no whole frame keeps its slot
// for kNewConnectionGraceMs after its accept (its peer may be about to
// write): until then the newcomers wait in the listen queue, where what they
// write waits with them, so that a client that asks at once is read the
// moment it is taken. A newcomer is refused only when no slot can be had so.
// Refusals and such closings are logged as a flood (TFloodLog): a line when
// it starts, then one a minute with the counts, never a line each.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kx::ipc {

constexpr uint32_t kFrameMagic = 0x314D584B;
constexpr int kHeaderSize = 32;
constexpr uint32_t kMaxPayload = 16u * 1024u * 1024u;
constexpr int kFrameTimeoutMs = 2000;
constexpr int kMaxConnections = 32;
// Connections beyond kMaxConnections the priority peer may have.
constexpr int kPriorityConnections = 2;
// A connection that has spoken and been quiet this long may give its slot to
// a newcomer when every slot is taken (one that never spoke may at any time).
constexpr int kQuietConnectionMs = 10000;
// A connection that has sent no whole frame keeps its slot this long after
// its accept even when every slot is taken.
constexpr int kNewConnectionGraceMs = 250;
// Ids of endpoints other than a program's main one start here.
constexpr int32_t kFirstExtraEndpointId = 0x40000000;
// The message number of copy-data records.
constexpr uint32_t kCopyDataMessage = 0x004A;

enum class TFrameKind : uint8_t { Send = 1, Post = 2, Reply = 3, CopyData = 4 };

struct TFrame {
    TFrameKind Kind = TFrameKind::Post;
    uint32_t Seq = 0;
    uint32_t Msg = 0;
    int32_t WParam = 0;
    int32_t LParam = 0; // a reply: the result
    uint32_t DwData = 0;
    QByteArray Data;
};

QByteArray EncodeFrame(const TFrame& frame);

// Cuts frames out of a byte stream. Feed appends bytes; Next takes the
// next complete frame. A malformed header makes Failed() true for good.
class TFrameReader {
public:
    void Feed(const char* data, size_t size);
    // True and the frame when one is complete.
    bool Next(TFrame& frame);
    bool Failed() const { return FFailed; }
    // Bytes of an incomplete frame are waiting.
    bool Partial() const { return FBuffer.size() > FPos; }
    // The payload length the incomplete frame's header declares (0 while
    // the header itself is incomplete).
    uint32_t DeclaredPayload() const;

private:
    bool CheckHeader();
    QByteArray FBuffer;
    qsizetype FPos = 0; // start of the first frame not taken yet
    bool FFailed = false;
};

// What the message layer knows of an incoming connection when it decides
// its deadline and whether it gives its slot to a newcomer.
struct TConnState {
    using TTime = std::chrono::steady_clock::time_point;
    bool Held = false;    // never closed for a newcomer: the priority peer's, or
                          // a message or answer of it is under way
    bool Spoke = false;   // a whole frame came
    bool InFrame = false; // bytes of an unfinished frame wait
    TTime Accepted;
    TTime LastFrame;              // when the last whole frame came (Spoke)
    TTime FrameStart;             // the first byte of the unfinished frame (InFrame)
    uint32_t DeclaredPayload = 0; // the unfinished frame's payload length, when its header came
};

// When the connection's unfinished frame is overdue: its first frame
// kFrameTimeoutMs after the accept, a later one kFrameTimeoutMs after its
// first byte; 1 s more per MiB of payload. None when no frame is under way.
std::optional<TConnState::TTime> FrameDue(const TConnState& c);

// Which connection makes way for a newcomer when every slot is taken, and
// from when. Of those not Held, the one that has sent nothing at all goes
// first (the oldest accept), then one quiet for quietLimit or more since its
// last frame (the longest quiet), then one in the middle of a frame (the one
// whose frame is due first). A connection that spoke within quietLimit and
// has nothing under way keeps its slot. One that has sent nothing, or is in
// the middle of a frame, may go only grace after its accept (a later frame:
// after its first byte); At tells when. Index -1 when none may go.
struct TEvictionPick {
    int Index = -1;
    TConnState::TTime At;
};
TEvictionPick PickEviction(const std::vector<TConnState>& conns, TConnState::TTime now,
                           std::chrono::milliseconds quietLimit, std::chrono::milliseconds grace);

// How refused connections and connections closed to make room are logged
// (a flood of them must not become a flood of lines). The first after a
// quiet minute is logged at once, naming its peer; those after it are
// counted, and a minute after the last line one line tells how many were
// refused (with every slot in use, or of another user) and how many were
// closed to make room since; then the next minute begins. Not thread-safe
// (the I/O thread of one endpoint).
class TFloodLog {
public:
    using TTime = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kPeriod{60};
    enum class TEvent { Full, OtherUser, Evicted };
    explicit TFloodLog(int32_t endpointId) : FEndpoint(endpointId) {}
    // A refusal (Full, OtherUser: of the newcomer) or a connection closed to
    // make room (Evicted: the closed one's peer). The line to log now, or
    // empty.
    QString Note(TEvent event, uid_t uid, pid_t pid, TTime now);
    // The minute's line once it is due, or empty.
    QString Due(TTime now);
    // When Due next has a line; none while nothing is counted.
    std::optional<TTime> NextDue() const;

private:
    int32_t FEndpoint;
    bool FLogged = false; // a line was logged, at FLineAt
    TTime FLineAt;
    int FFull = 0, FOtherUser = 0, FEvicted = 0; // since that line
};

// The folder of the endpoints: $XDG_RUNTIME_DIR/orvalis, or /tmp/orvalis-<uid>
// when that variable is not set. Created 0700 when missing; an existing one
// must be a directory of ours (not a link), and is made 0700. Empty, with the
// reason in *error, when it cannot be used.
QString RuntimeFolder(QString* error = nullptr);
QString EndpointPath(int32_t id);

// How the message layer reaches the main thread (installed once at start,
// before the first endpoint opens; kx_ipc_mainthread.h installs the
// toolkit's). Queue is called from the layer's own threads and must run the
// closures on the main thread later, in order; WaitServing waits on the
// main thread until done() or the time-out, running queued closures
// meanwhile; Wake makes such a wait test done() again.
struct TMainThreadHooks {
    std::function<bool()> IsMainThread;
    std::function<void(std::function<void()> closure)> Queue;
    std::function<bool(const std::function<bool()>& done, int64_t timeoutMs)> WaitServing;
    std::function<void()> Wake;
};
void SetMainThreadHooks(TMainThreadHooks hooks);

// What a handler is given.
struct TIpcMessage {
    uint32_t Msg = 0;
    int32_t WParam = 0;
    int32_t LParam = 0;
    bool Sent = false;     // the sender waits for the result
    bool CopyData = false; // Msg is kCopyDataMessage; DwData and Data hold the record
    uint32_t DwData = 0;
    QByteArray Data;
    pid_t PeerPid = 0;
};
// Runs on the main thread; returns the result (ignored for posts).
using TIpcHandler = std::function<int32_t(const TIpcMessage& message)>;

// Why a send gave no result.
enum class TSendError { None, NoPeer, Refused, TimedOut, Failed };

class TIpcEndpoint {
public:
    // Opens an endpoint; id 0 means the process's main one (its pid), -1 a
    // new extra id. Null, with the reason in *error, when the socket cannot
    // be made (or the id is served by a live endpoint).
    static std::unique_ptr<TIpcEndpoint> Open(int32_t id, TIpcHandler handler, QString* error = nullptr);
    ~TIpcEndpoint();
    TIpcEndpoint(const TIpcEndpoint&) = delete;
    TIpcEndpoint& operator=(const TIpcEndpoint&) = delete;

    int32_t Id() const;

    // Any thread. False when no result came: the peer is gone or refused us
    // (at once) or did not answer within timeoutMs (*why tells which).
    bool Send(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam, int timeoutMs, int32_t* result,
              TSendError* why = nullptr);
    bool SendCopyData(int32_t target, int32_t wParam, uint32_t dwData, const QByteArray& data, int timeoutMs,
                      int32_t* result, TSendError* why = nullptr);
    // Any thread; never waits for the peer. False when the peer cannot be
    // reached now (no endpoint, refused, or too much already queued for it).
    bool Post(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam);

    // Connections served now (tests).
    int IncomingConnections() const;

    // Any thread. Connections of this process (0: none) get the slots held
    // back beyond the cap: the watchdog guard's health query gets through
    // while other peers hold every slot.
    void SetPriorityPeer(pid_t pid);
    // Any thread. How long a connection must have been quiet before it may
    // give its slot to a newcomer (kQuietConnectionMs unless set).
    void SetQuietLimitMs(int ms);

    struct TCore;

private:
    explicit TIpcEndpoint(std::shared_ptr<TCore> core);
    std::shared_ptr<TCore> FCore;
};

// A one-off client without an endpoint of its own (a second start telling
// the first one, small tools): connects, writes, and for a send reads the
// reply, all on the calling thread, which serves nothing meanwhile.
bool PostDirect(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam);
bool SendDirect(int32_t target, uint32_t msg, int32_t wParam, int32_t lParam, int timeoutMs, int32_t* result,
                TSendError* why = nullptr);

// Whether a live endpoint serves id (a connection is accepted).
bool EndpointAlive(int32_t id);

} // namespace kx::ipc
