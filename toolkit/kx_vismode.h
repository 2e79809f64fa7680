#pragma once
// What the now-playing bar shows behind the title: nothing, the waveform of
// the whole track, or a live spectrum. Shared by the bar, the player
// settings and the level thread. Any thread.

#include <cstdint>

namespace kx {

enum class TNPVisMode : uint8_t { visNone, visWave, visSpectrum };

} // namespace kx
