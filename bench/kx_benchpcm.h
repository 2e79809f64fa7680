#pragma once
// The PCM the encoder benchmarks feed: a 440 Hz tone with a little noise
// (work for an encoder), 16-bit stereo, also written raw to a file so that
// the reference encoder runs on the very same samples.

#include "bench/kx_bench.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kxbench {

inline std::vector<int16_t> WriteTonePcm(const QString& rawFile, int seconds, int rate) {
    std::vector<int16_t> pcm(size_t(seconds) * size_t(rate) * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i)
        pcm[2 * i] = pcm[2 * i + 1] =
            int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i) / rate) + (std::rand() % 2000) - 1000);
    QFile f(rawFile);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * 2)) != qint64(pcm.size() * 2))
        Fail("cannot write the PCM file");
    return pcm;
}

} // namespace kxbench
