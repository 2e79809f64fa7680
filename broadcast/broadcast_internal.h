#pragma once
// What the units of broadcasting share among themselves.

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <cstdint>

namespace kx {

class TBroadcastOutput;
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
// channels given (0: none) on the module's stop thread, so that nobody waits
// for the encoder program to finish. Any thread.
void StopEncoderLater(HENCODE handle, HSTREAM split, HSTREAM mix);
// Waits until every encoder stop handed over so far has ended (a worker
// about to listen on a port a stopping server may still hold). Not on the
// main thread. False on time-out.
bool WaitEncoderStops(int64_t timeoutMs);

// Starts an output's encoder on its mixer, paused: the command line's
// program, or for a statistics-only output a silent user encoder. 0 on
// failure (the error with BroadcastBass().ErrorGetCode()). Any thread.
HENCODE StartOutputEncoder(bool statsOnly, HSTREAM mix, const QString& cmdline);

// The outputs of the module's settings; null before InitBroadcasting. The
// caller holds the broadcast lock.
TBroadcastOutputs* LockedOutputs();
// The output at an index; null outside the outputs. The caller holds the lock.
TBroadcastOutput* LockedOutput(int index);
// The index of the output with this ID, or -1. The caller holds the lock.
int FindOutputById(int32_t id);

} // namespace kx
