#pragma once
// What a recording device (a PulseAudio sink's monitor) hears, on the
// recording's own thread: TPeakMonitor keeps the loudest sample since the
// last Reset, TSampleRecorder the samples themselves. Tests that play on a
// real device find out with them whether and what sound arrived.

#include "platform/sound/kx_sound.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace kx::test {

// Starts float stereo recording at 48 kHz from the device whose driver text
// is driver ("pulse:x.monitor"), handing blocks to proc; device is set to
// its number. False when there is none or it does not start.
inline bool StartRecording(const QString& driver, RECORDPROC* proc, void* user, int& device) {
    for (DWORD i = 0;; ++i) {
        BASS_DEVICEINFO d{};
        if (!BASS_RecordGetDeviceInfo(i, &d)) break;
        if (QString::fromUtf8(d.driver ? d.driver : "") == driver) device = int(i);
    }
    if (device < 0 || !BASS_RecordInit(device)) return false;
    return BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, proc, user) != 0;
}

class TPeakMonitor {
public:
    TPeakMonitor() = default;
    TPeakMonitor(const TPeakMonitor&) = delete;
    TPeakMonitor& operator=(const TPeakMonitor&) = delete;
    ~TPeakMonitor() { Stop(); }

    // Records from the device whose driver text is this ("pulse:x.monitor");
    // false when there is none or it does not start.
    bool Start(const QString& driver) { return StartRecording(driver, Proc, this, FDevice); }
    void Stop() {
        if (FDevice >= 0 && BASS_RecordSetDevice(DWORD(FDevice))) BASS_RecordFree();
        FDevice = -1;
    }
    void Reset() { FPeak = 0; }
    float Peak() const { return FPeak; }

private:
    static BOOL Proc(HRECORD, const void* buffer, DWORD length, void* user) {
        auto* self = static_cast<TPeakMonitor*>(user);
        const auto* f = static_cast<const float*>(buffer);
        float peak = self->FPeak;
        for (DWORD k = 0; k < length / sizeof(float); ++k)
            peak = std::max(peak, std::fabs(f[k]));
        self->FPeak = peak;
        return TRUE;
    }
    int FDevice = -1;
    std::atomic<float> FPeak{0};
};

class TSampleRecorder {
public:
    TSampleRecorder() = default;
    TSampleRecorder(const TSampleRecorder&) = delete;
    TSampleRecorder& operator=(const TSampleRecorder&) = delete;
    ~TSampleRecorder() {
        if (FDevice >= 0 && BASS_RecordSetDevice(DWORD(FDevice))) BASS_RecordFree();
    }
    bool Start(const QString& driver) { return StartRecording(driver, Proc, this, FDevice); }
    // The interleaved stereo samples heard since the last call.
    std::vector<float> Take() {
        QMutexLocker lock(&FLock);
        return std::exchange(FSamples, {});
    }

private:
    static BOOL Proc(HRECORD, const void* buffer, DWORD length, void* user) {
        auto* self = static_cast<TSampleRecorder*>(user);
        const auto* f = static_cast<const float*>(buffer);
        QMutexLocker lock(&self->FLock);
        self->FSamples.insert(self->FSamples.end(), f, f + length / sizeof(float));
        return TRUE;
    }
    int FDevice = -1;
    QMutex FLock;
    std::vector<float> FSamples;
};

} // namespace kx::test
