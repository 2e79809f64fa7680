#pragma once
// The remote control's book of open connections, kept apart from the
// sockets so that it runs on whatever clock its caller reads (times in
// milliseconds):
// - admission per client address: at most PerAddress connections from one
//   address; a newcomer over that takes the place of the oldest one that is
//   still sending its request (a slow or stalled peer), and is refused only
//   when every connection of the address has sent its request whole;
// - the whole-request deadline: a request must arrive whole within
//   RequestSeconds of its connection's start, however often it trickles a
//   byte (an upload gets one more second per BodyBytesPerSecond received);
// - answers held back (the pause after a wrong password) until their time,
//   without a thread waiting for them.
// Not thread-safe: the server guards it with its lock.

#include "broadcast/ov_remote_http.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kx {

class TRemoteGate {
public:
    using TId = const void*; // the connection, as the server names it

    explicit TRemoteGate(const TRemoteHttpLimits& limits) : FLimits(limits) {}

    struct TAdmission {
        bool Admit = false;
        int CutFd = -1; // a connection to cut to make room (its socket), or -1
    };
    // A new connection from address: admitted, perhaps in place of another
    // (which counts no more from now on). arrivedWhole(fd): whether a
    // connection's request waits whole in its socket, not yet read (such a
    // one is never cut: it is served on the next pass).
    TAdmission Admit(const QString& address, const std::function<bool(int fd)>& arrivedWhole = {});
    void Opened(TId id, const QString& address, int fd, int64_t now);
    // Bytes of the body received so far (extends an upload's deadline).
    void Received(TId id, int64_t bytes);
    // The request is here whole (or answered early): no deadline, no eviction.
    void Complete(TId id);
    void Closed(TId id);
    // The sockets of connections whose request is overdue, each once.
    std::vector<int> Overdue(int64_t now);
    // The deadline of a connection, or -1 when none applies.
    int64_t Deadline(TId id) const;

    // Holds the answer of connection id until due.
    void Hold(TId id, int64_t due);
    // The held answers that are due, earliest first.
    std::vector<TId> DueAnswers(int64_t now);
    // Every held answer (the server stops).
    std::vector<TId> TakeHeld();
    size_t HeldCount() const { return FHeld.size(); }

    // When the next deadline or held answer falls due; -1 when none.
    int64_t NextDue() const;
    // Connections counted against an address.
    int Count(const QString& address) const;

private:
    struct TEntry {
        QString Address;
        int Fd = -1;
        int64_t Start = 0;
        int64_t Received = 0;
        bool Complete = false;
        bool Cut = false; // evicted or overdue: being closed, not counted
        uint64_t Order = 0;
    };
    int64_t DeadlineOf(const TEntry& e) const;

    TRemoteHttpLimits FLimits;
    std::unordered_map<TId, TEntry> FOpen;
    std::multimap<int64_t, TId> FHeld;
    uint64_t FNextOrder = 0;
};

} // namespace kx
