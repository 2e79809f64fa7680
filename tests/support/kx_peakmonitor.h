#pragma once
// The loudest sample a recording device (a PulseAudio sink's monitor) has
// heard since the last Reset, measured on the recording's own thread. Tests
// that play on a real device find out with it whether the sound arrived.

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kx::test {

class TPeakMonitor {
public:
    TPeakMonitor() = default;
    TPeakMonitor(const TPeakMonitor&) = delete;
    TPeakMonitor& operator=(const TPeakMonitor&) = delete;
    ~TPeakMonitor() { Stop(); }

    // Records from the device whose driver text is this ("pulse:x.monitor");
    // false when there is none or it does not start.
    bool Start(const QString& driver) {
        for (DWORD i = 0;; ++i) {
            BASS_DEVICEINFO d{};
            if (!BASS_RecordGetDeviceInfo(i, &d)) break;
            if (QString::fromUtf8(d.driver ? d.driver : "") == driver) FDevice = int(i);
        }
        if (FDevice < 0 || !BASS_RecordInit(FDevice)) return false;
        return BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, Proc, this) != 0;
    }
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

} // namespace kx::test
