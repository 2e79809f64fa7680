#pragma once
// What a recording of the player's output holds: the stretches where a tone
// sounds, found in 10 ms blocks of a 16-bit stereo WAV file, and their
// loudness. Used by the tests and the benchmark that listen to the player
// on a private PulseAudio null sink.

#include "tests/support/kx_tonemeter.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kx::e2e {

struct TSounding {
    double start = 0, end = 0;    // seconds into the recording
    std::vector<double> blockRms; // RMS of each 10 ms block of the stretch
    double Length() const { return end - start; }
};

// The left channel of a 16-bit stereo WAV recording, in [-1, 1].
inline std::vector<float> LeftChannel(const QByteArray& wav) {
    std::vector<float> out;
    const qsizetype data = wav.indexOf("data");
    if (data < 0) return out;
    for (qsizetype i = data + 8; i + 4 <= wav.size(); i += 4) {
        int16_t s;
        std::memcpy(&s, wav.constData() + i, 2);
        out.push_back(float(s) / 32768.0f);
    }
    return out;
}

// Stretches of sound (RMS above threshold) separated by at least minGap s
// of silence.
inline std::vector<TSounding> SoundingStretches(const QByteArray& wav, int rate, double threshold = 300,
                                                double minGap = 0.3) {
    std::vector<TSounding> out;
    const qsizetype data = wav.indexOf("data");
    if (data < 0) return out;
    const char* p = wav.constData() + data + 8;
    const qsizetype frames = (wav.size() - data - 8) / 4;
    const int block = rate / 100;
    double silentSince = -1;
    for (qsizetype f = 0; f + block <= frames; f += block) {
        double sum = 0;
        for (int i = 0; i < block; ++i) {
            int16_t s;
            std::memcpy(&s, p + (f + i) * 4, 2);
            sum += double(s) * s;
        }
        const double rms = std::sqrt(sum / block);
        const double t = double(f) / rate;
        if (rms > threshold) {
            if (out.empty() || (silentSince >= 0 && t - silentSince >= minGap)) out.push_back({t, t, {}});
            out.back().end = t + 0.01;
            out.back().blockRms.push_back(rms);
            silentSince = -1;
        } else if (silentSince < 0) {
            silentSince = t;
        }
    }
    return out;
}

// A 48 kHz 16-bit stereo WAV file of that many frames, sample(i) on both
// channels of frame i.
template <class Sample> QByteArray StereoWav(uint32_t frames, Sample sample) {
    const int rate = 48000;
    QByteArray out;
    auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    out += "RIFF";
    u32(36 + frames * 4);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out += "data";
    u32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = sample(i);
        u16(uint16_t(s));
        u16(uint16_t(s));
    }
    return out;
}

// A tone whose loudness rises evenly with its position, so that what is
// heard tells where in the file playback is: amplitude 0.1 at 0 s to 0.9 at
// the end. 48 kHz, 16-bit stereo WAV.
inline QByteArray RampedTone(int hz, double seconds) {
    const int rate = 48000;
    return StereoWav(uint32_t(seconds * rate), [&](uint32_t i) {
        const double t = double(i) / rate;
        const double amp = 0.1 + 0.8 * t / seconds;
        return int16_t(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * t)));
    });
}

// The position in a RampedTone of that length that a block's RMS stands for,
// given the RMS heard at position 0 (the player's gain is the same for both).
inline double RampPosition(double rms, double rmsAtZero, double seconds) {
    const double amp = 0.1 * rms / rmsAtZero;
    return (amp - 0.1) / 0.8 * seconds;
}

// Interleaved samples in [-1, 1] of 16-bit PCM.
inline std::vector<float> PcmSamples(const char* pcm, qsizetype bytes) {
    std::vector<float> out(size_t(bytes > 0 ? bytes / 2 : 0));
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t s;
        std::memcpy(&s, pcm + qsizetype(i) * 2, 2);
        out[i] = float(s) / 32768.0f;
    }
    return out;
}

// A tone's level over the last 0.25 s of a 16-bit stereo 48 kHz recording
// still being written; -1 while it holds less than that.
inline float TailLevel(const QString& file, int hz) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const qsizetype data = f.peek(4096).indexOf("data");
    const qsizetype frames = data < 0 ? 0 : (f.size() - data - 8) / 4;
    const qsizetype want = 12000 + test::TToneMeter::W;
    if (frames < want) return -1;
    f.seek(data + 8 + (frames - want) * 4);
    const QByteArray tail = f.read(want * 4);
    const std::vector<float> s = PcmSamples(tail.constData(), tail.size() / 4 * 4);
    const test::TToneMeter m(s, 2);
    return m.Level(hz, m.Frames() - 12000, m.Frames());
}

} // namespace kx::e2e
