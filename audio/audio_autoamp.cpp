/*
 * Adapts the loudness of a playing channel sample by sample in a BASS DSP callback, and can
 * estimate a start gain from an excerpt of the file. Update loads the preset into the working
 * state and Add attaches the callback; Update has to come first, because the levels start at zero
 * and the gain rule divides by the target. The callback works on a copy of the state and writes
 * back the running values under FDataLock, which also guards Update and Prescan. Prescan belongs
 * after Update, which sets the gain back to 1.
 */
#include "audio/audio_autoamp.h"

#include "audio/AudioEngine.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace kx {

void AutoAmpProcess(AUTOAMPSTUFF& s, float* samples, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        const float x = samples[k];
        if (s.gain < 0) s.gain = 0;
        if (std::fabs(x) < s.quiet_lev)
            ++s.quiet;
        else
            s.quiet = 0;
        float y = x * s.gain;
        if (std::fabs(y) >= s.target_lev) {
            y = std::clamp(y, -1.0f, 1.0f);
            // The clamped peak bounds the drop: with rate 0.002, target 0.9 and a peak of 1.0 the
            // gain falls by about 0.0044 per sample. A loud sample also restarts the period, so
            // the gain rises only after a full period without one.
            s.gain -= 2 * s.rate * std::fabs(y) / s.target_lev;
            s.high = 0;
            s.count = 0;
        } else {
            s.high = std::max(s.high, std::fabs(y));
            // Four bytes per float, counted over all channels: one second of 48000 Hz stereo is
            // 384000.
            s.count += 4;
            // the period closes when the count reaches or passes it; the
            // quiet run (samples) is compared with the period in samples
            if (s.delay_b > 0 && s.count >= s.delay_b) {
                // The quiet run must exceed a period, and it outlives the period's end. This
                // branch moves the gain towards 1 from either side: at rate 0.002, 0.5 becomes
                // 0.51.
                if (int64_t(s.quiet) * 4 > s.delay_b)
                    s.gain += 10 * s.rate * (1 - s.gain);
                else if (s.high != 0)
                    s.gain += s.rate * s.target_lev / s.high;
                else
                    s.gain = 1.0f;
                s.high = 0;
                s.count = 0;
            }
        }
        if (s.gain < 0) s.gain = 0;
        // The sample was scaled with the gain from before this step; the new gain applies from the
        // next one.
        samples[k] = y;
    }
}

TAutoAmp::TAutoAmp(TAudioEngine* parent) : FParent(parent) {}

TAutoAmp::~TAutoAmp() {
    Delete();
}

void TAutoAmp::Dsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* self = static_cast<TAutoAmp*>(user);
    AUTOAMPSTUFF s;
    {
        // The lock is released before processing, so Update and Prescan need not wait for a whole
        // block.
        std::shared_lock lock(self->FDataLock);
        s = self->FStateData;
    }
    AutoAmpProcess(s, static_cast<float*>(buffer), length / 4);
    std::unique_lock lock(self->FDataLock);
    self->FStateData.gain = s.gain;
    self->FStateData.high = s.high;
    self->FStateData.count = s.count;
    self->FStateData.quiet = s.quiet;
}

void TAutoAmp::Add() {
    if (FIsAutoAmp || (FParent && FParent->ReplayGain())) return;
    const DWORD chan = FParent ? FParent->OutputChannel() : 0;
    // The sound layer's lock is taken before ours, as the mixing thread takes
    // them (it runs Dsp while holding the layer's lock).
    const double bytesPerSecond = double(BASS_ChannelSeconds2Bytes(chan, 1.0));
    {
        std::unique_lock lock(FDataLock);
        FStateData.delay_b = int32_t(std::lround(bytesPerSecond * Preset.delay));
        FStateData.FDataLock = &FDataLock;
    }
    FhAutoAmp = BASS_ChannelSetDSP(chan, &TAutoAmp::Dsp, this, 100);
    // Delete must detach from this channel, whatever the parent's output is by then.
    FDspChan = chan;
    FIsAutoAmp = FhAutoAmp != 0;
}

void TAutoAmp::Delete() {
    FIsAutoAmp = false;
    if (FhAutoAmp) BASS_ChannelRemoveDSP(FDspChan, FhAutoAmp);
    FhAutoAmp = 0;
}

// The period in bytes is left alone: a changed Preset.delay takes effect only at the next Add.
void TAutoAmp::Update() {
    std::unique_lock lock(FDataLock);
    FStateData.gain = 1.0f;
    FStateData.count = FStateData.quiet = 0;
    FStateData.high = 0;
    FStateData.target_lev = Preset.target_lev;
    FStateData.quiet_lev = Preset.quiet_lev;
    FStateData.rate = Preset.rate;
    FStateData.delay = Preset.delay;
}

void TAutoAmp::Prescan(const QString& fileName) {
    // The file is read before the lock is taken, so the DSP is not held up by it.
    const float g = PrescanGain(fileName);
    std::unique_lock lock(FDataLock);
    FStateData.gain = g;
}

AUTOAMPSTUFF TAutoAmp::StateData() const {
    std::shared_lock lock(FDataLock);
    return FStateData;
}

float TAutoAmp::PrescanGain(const QString& fileName) {
    if (IsVideoFile(fileName)) return 1.0f;
    const int64_t t0 = GetTicks64();
    const DWORD prev = BASS_GetDevice();
    BASS_SetDevice(0);
    // the first 2 MiB of the file only
    const QByteArray name = fileName.toUtf8();
    const HSTREAM chan =
        BASS_StreamCreateFile(FALSE, name.constData(), 0, 2097152, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    float gain = 1.0f;
    if (chan) {
        const QWORD ten = BASS_ChannelSeconds2Bytes(chan, 10.0);
        const QWORD at = BASS_ChannelSeconds2Bytes(chan, 20.0);
        const QWORD len = BASS_ChannelGetLength(chan, BASS_POS_BYTE);
        // An excerpt of 20 s or less, or a failed query, leaves the gain at 1.
        if (ten != QWORD(-1) && ten > 0 && len != QWORD(-1) && at < len &&
            BASS_ChannelSetPosition(chan, at, BASS_POS_BYTE)) {
            std::vector<float> buf(65536);
            float peak = 0;
            QWORD left = ten;
            while (left > 0) {
                const DWORD want = DWORD(std::min<QWORD>(left, buf.size() * 4));
                const DWORD got = BASS_ChannelGetData(chan, buf.data(), want | BASS_DATA_FLOAT);
                if (got == DWORD(-1) || got == 0) break;
                for (DWORD i = 0; i < got / 4; ++i)
                    peak = std::max(peak, std::fabs(buf[i]));
                left -= std::min<QWORD>(left, got);
            }
            // A peak of 0.25 gives 4; a peak of 0.05 would give 20 and is held at 14. Silence
            // keeps 1, avoiding a division by zero.
            if (peak > 0) gain = std::clamp(1.0f / peak, 0.1f, 14.0f);
        }
        BASS_StreamFree(chan);
    }
    if (prev != DWORD(-1)) BASS_SetDevice(prev);
    qDebug("AutoAmp prescan took %d ms", int(GetTicks64() - t0));
    return gain;
}

} // namespace kx
