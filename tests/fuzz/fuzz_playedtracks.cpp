// The played-track history file: any bytes as "PlayedTracks3.dat".
#include "library/PlayedTracks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    std::deque<kx::TPlayedTrack> tracks;
    if (!kx::DecodePlayedTracks(bytes, 46000.0, tracks)) return 0;
    // Limits that accepted input still has to keep: no more than kPlayedTracksMax entries, file
    // names of at most 261 and titles of at most 201 characters. Refused input has already
    // returned.
    if (tracks.size() > size_t(kx::kPlayedTracksMax)) __builtin_trap();
    for (const kx::TPlayedTrack& t : tracks)
        if (t.T.filename.size() > 261 || t.Title.size() > 201) __builtin_trap();
    return 0;
}
