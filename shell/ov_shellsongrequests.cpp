/*
 * Passes song request calls on to the playout functions.
 */
#include "shell/ov_shellsongrequests.h"

#include "playout/frm_songrequest.h"
#include "shell/ov_shellaudio.h"

namespace kx {

bool TSongRequestsNeighbour::RequestedSongReady(const QString& command) {
    // Without kx:: the name would find this method and recurse.
    return kx::RequestedSongReady(command);
}

QString TShellAudioExtras::PopSongRequest(int64_t ageMs) {
    return kx::PopSongRequest(ageMs);
}

} // namespace kx
