/*
 * Keeps a current loudness reading of the main mix. The sound layer calls LevelDsp with each
 * block, which stores a packed level and the time; the thread only compares that time with the
 * clock. The two share atomics, so GetSilenceLevel reads without a lock. The functions at the end
 * own the single detector.
 */
#include "audio/thrd_SilenceDet.h"

#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kx {

namespace {
std::unique_ptr<TSilenceDetectorThrd>& Detector() {
    static std::unique_ptr<TSilenceDetectorThrd> d;
    return d;
}
} // namespace

TSilenceDetectorThrd::TSilenceDetectorThrd() : TThread("SilenceDetThrd") {
    FLastUpdate.store(GetTicks64());
    // the DSP is in place as soon as the detector is started
    FDspChan = TAudioInit::MainMix();
    FLevDSP.store(BASS_ChannelSetDSP(FDspChan, LevelDsp, this, 0));
}

TSilenceDetectorThrd::~TSilenceDetectorThrd() {
    Terminate();
    if (Started()) WaitFor();
    RemoveDsp();
}

void TSilenceDetectorThrd::RemoveDsp() {
    // Swapping the handle for 0 makes a repeat call do nothing: StopSilenceDetector calls this,
    // then the destructor calls it again.
    const HDSP h = FLevDSP.exchange(0);
    if (h) BASS_ChannelRemoveDSP(FDspChan, h);
}

void TSilenceDetectorThrd::LevelDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* self = static_cast<TSilenceDetectorThrd*>(user);
    const float* s = static_cast<const float*>(buffer);
    const DWORD n = length / 4;
    float l = 0, r = 0;
    for (DWORD i = 0; i + 1 < n; i += 2) {
        l = std::max(l, std::fabs(s[i]));
        r = std::max(r, std::fabs(s[i + 1]));
    }
    // Peaks of 0.5 left and 1.0 right give 16384 + 32768 * 65536 = 2147500032; the cap at 32768
    // keeps louder samples from spilling over.
    const uint32_t li = uint32_t(std::min(32768.0f, l * 32768.0f));
    const uint32_t ri = uint32_t(std::min(32768.0f, r * 32768.0f));
    self->FLev.store(li + ri * 65536u);
    self->FLastUpdate.store(GetTicks64());
}

void TSilenceDetectorThrd::CheckIdle() {
    if (GetTicks64() - FLastUpdate.load() > 1000) FLev.store(0);
}

void TSilenceDetectorThrd::TerminatedSet() {
    std::lock_guard lock(FWaitLock);
    FWake.notify_all();
}

void TSilenceDetectorThrd::Execute() {
    int round = 0;
    while (!Terminated()) {
        {
            std::unique_lock lock(FWaitLock);
            FWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return Terminated(); });
        }
        // Ten waits of 100 ms make a check about once a second, so a stopped mix is cleared
        // roughly one to two seconds after its last block.
        if (++round % 10 == 0) CheckIdle();
    }
}

void StartSilenceDetector() {
    auto& d = Detector();
    if (d) return;
    d = std::make_unique<TSilenceDetectorThrd>();
    d->Start();
}

bool IsSilenceDetectorRunning() {
    return Detector() != nullptr;
}

uint32_t GetSilenceLevel() {
    return Detector() ? Detector()->Lev() : 0;
}

void StopSilenceDetector() {
    auto& d = Detector();
    if (!d) return;
    d->RemoveDsp();
    d.reset();
}

TSilenceDetectorThrd* SilenceDetector() {
    return Detector().get();
}

} // namespace kx
