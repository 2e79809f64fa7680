#pragma once
// Listeners' song requests as the scheduler asks about them: whether a
// "playrequestedsong N" event has a request that has waited long enough.
// The requests themselves live in playout/frm_songrequest. Main thread only.

#include "scheduler/ov_schedulerhost.h"

namespace kx {

class TSongRequestsNeighbour final : public ISongRequests {
public:
    bool RequestedSongReady(const QString& command) override;
};

} // namespace kx
