#pragma once
// What the units of broadcasting share among themselves.

#include "platform/sound/kx_sound.h"

#include <cstdint>

namespace kx {

class TBroadcastOutputs;

// Counts one of broadcasting's worker threads for its lifetime.
class TBroadcastThreadMark {
public:
    TBroadcastThreadMark();
    ~TBroadcastThreadMark();
    TBroadcastThreadMark(const TBroadcastThreadMark&) = delete;
    TBroadcastThreadMark& operator=(const TBroadcastThreadMark&) = delete;
};

// Stops an encoder (its notification already removed) and then frees the
// channels given (0: none) on a thread of its own, so that nobody waits for
// the encoder program to finish. Any thread.
void StopEncoderLater(HENCODE handle, HSTREAM split, HSTREAM mix);
// Waits until every encoder stop handed over so far has ended (a worker
// about to listen on a port a stopping server may still hold). Not on the
// main thread. False on time-out.
bool WaitEncoderStops(int64_t timeoutMs);

// The outputs of the module's settings; null before InitBroadcasting. The
// caller holds the broadcast lock.
TBroadcastOutputs* LockedOutputs();
// The index of the output with this ID, or -1. The caller holds the lock.
int FindOutputById(int32_t id);

} // namespace kx
