/*
 * Decides which connections may stay and when something is next due, working on two tables: open
 * connections by id, and held answers sorted by due time. Admit only judges a newcomer; the entry
 * appears when Opened is called, and Closed removes it. A cut here is just a mark on the entry:
 * the descriptor is returned and the caller shuts the socket down. Marked entries stay in the
 * table until Closed but drop out of counts and deadlines.
 */
#include "broadcast/ov_remote_gate.h"

#include <algorithm>

namespace kx {

TRemoteGate::TAdmission TRemoteGate::Admit(const QString& address,
                                           const std::function<bool(int fd)>& arrivedWhole) {
    TAdmission a;
    std::vector<TEntry*> arriving;
    unsigned count = 0;
    for (auto& [id, e] : FOpen) {
        if (e.Cut || e.Address != address) continue;
        ++count;
        if (!e.Complete) arriving.push_back(&e);
    }
    // The newcomer is not in the count yet: with PerAddress 8, seven counted connections let it
    // in, and eight mean one must give way.
    if (count < FLimits.PerAddress) {
        a.Admit = true;
        return a;
    }
    // A connection still sending its request gives way, the oldest first: a
    // peer that trickles its head cannot keep a well-behaved one of the same
    // address out.
    std::sort(arriving.begin(), arriving.end(),
              [](const TEntry* x, const TEntry* y) { return x->Order < y->Order; });
    for (TEntry* e : arriving) {
        if (arrivedWhole && arrivedWhole(e->Fd)) continue;
        e->Cut = true;
        a.Admit = true;
        a.CutFd = e->Fd;
        break;
    }
    return a;
}

void TRemoteGate::Opened(TId id, const QString& address, int fd, int64_t now) {
    TEntry& e = FOpen[id];
    e = TEntry{};
    e.Address = address;
    e.Fd = fd;
    e.Start = now;
    e.Order = FNextOrder++;
}

void TRemoteGate::Received(TId id, int64_t bytes) {
    const auto it = FOpen.find(id);
    // Takes the running total, not an increment, so the caller must add up the chunks.
    if (it != FOpen.end()) it->second.Received = bytes;
}

void TRemoteGate::Complete(TId id) {
    const auto it = FOpen.find(id);
    if (it != FOpen.end()) it->second.Complete = true;
}

void TRemoteGate::Closed(TId id) {
    FOpen.erase(id);
    // Held answers are keyed by time, so finding those of one id takes a full pass. One left
    // behind would later hand out the id of a closed connection.
    for (auto it = FHeld.begin(); it != FHeld.end();)
        it = it->second == id ? FHeld.erase(it) : std::next(it);
}

int64_t TRemoteGate::DeadlineOf(const TEntry& e) const {
    int64_t ms = int64_t(FLimits.RequestSeconds) * 1000;
    // With 10 seconds and 65536 bytes per second, 655360 bytes received give 10000 + 10000 = 20000
    // ms after Start.
    if (FLimits.BodyBytesPerSecond > 0) ms += e.Received * 1000 / FLimits.BodyBytesPerSecond;
    return e.Start + ms;
}

int64_t TRemoteGate::Deadline(TId id) const {
    const auto it = FOpen.find(id);
    if (it == FOpen.end() || it->second.Complete || it->second.Cut) return -1;
    return DeadlineOf(it->second);
}

std::vector<int> TRemoteGate::Overdue(int64_t now) {
    std::vector<int> fds;
    for (auto& [id, e] : FOpen) {
        if (e.Complete || e.Cut || now < DeadlineOf(e)) continue;
        e.Cut = true;
        fds.push_back(e.Fd);
    }
    return fds;
}

void TRemoteGate::Hold(TId id, int64_t due) {
    FHeld.emplace(due, id);
}

std::vector<TRemoteGate::TId> TRemoteGate::DueAnswers(int64_t now) {
    std::vector<TId> due;
    while (!FHeld.empty() && FHeld.begin()->first <= now) {
        due.push_back(FHeld.begin()->second);
        FHeld.erase(FHeld.begin());
    }
    return due;
}

std::vector<TRemoteGate::TId> TRemoteGate::TakeHeld() {
    std::vector<TId> all;
    for (const auto& [due, id] : FHeld)
        all.push_back(id);
    FHeld.clear();
    return all;
}

int64_t TRemoteGate::NextDue() const {
    int64_t next = FHeld.empty() ? -1 : FHeld.begin()->first;
    for (const auto& [id, e] : FOpen) {
        if (e.Complete || e.Cut) continue;
        const int64_t d = DeadlineOf(e);
        // A negative next means nothing found yet, so the first deadline replaces it.
        if (next < 0 || d < next) next = d;
    }
    return next;
}

int TRemoteGate::Count(const QString& address) const {
    return int(std::count_if(FOpen.begin(), FOpen.end(),
                             [&](const auto& kv) { return !kv.second.Cut && kv.second.Address == address; }));
}

} // namespace kx
