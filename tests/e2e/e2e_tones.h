#pragma once
// Tones in a recording of a private PulseAudio null sink (16-bit stereo WAV
// at 48 kHz, as TSinkRecording writes it).

#include "tests/e2e/e2e_recording.h" // TailLevel
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kx::e2e {

// The interleaved samples of a 16-bit stereo WAV from a frame on, in [-1, 1].
inline std::vector<float> WavSamples(const QByteArray& wav, qsizetype fromFrame = 0) {
    const qsizetype data = wav.indexOf("data");
    if (data < 0) return {};
    const qsizetype first = data + 8 + fromFrame * 4;
    const qsizetype bytes = std::max<qsizetype>(0, (wav.size() - first) / 4 * 4);
    std::vector<float> out(size_t(bytes / 2));
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t s;
        std::memcpy(&s, wav.constData() + first + qsizetype(i) * 2, 2);
        out[i] = float(s) / 32768.0f;
    }
    return out;
}

} // namespace kx::e2e
