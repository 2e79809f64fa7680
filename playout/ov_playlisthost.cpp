#include "playout/ov_playlisthost.h"

#include "audio/funcs_bass.h"
#include "library/TagEdit.h"
#include "toolkit/kx_threads.h"

#include <exception>

namespace kx {

void IPlaylistHost::ReadTrackInfo(const QString& fileName, TPlaylistEntry& entry, int flags) {
    try {
        kx::ReadTrackInfo(fileName, entry, flags);
    } catch (const std::exception&) {
        // No track-information storage yet: the entry keeps what it had.
    }
}

int64_t IPlaylistHost::FileDuration(const QString& fileName) {
    const int32_t ms = GetFileDuration(fileName);
    return ms > 0 ? ms : 0;
}

bool IPlaylistHost::InMainThread() const {
    return IsMainThread();
}

} // namespace kx
