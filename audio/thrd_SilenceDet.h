#pragma once
// The silence detector: a DSP on the main mix stores the peak of every
// block (left in the low 16 bits, right in the high 16 bits, 0..32768), and
// a low-priority thread clears it when the mix has produced nothing for
// more than a second, so a stopped mix reads as silence.

#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kx {

class TSilenceDetectorThrd : public TThread {
public:
    TSilenceDetectorThrd();
    ~TSilenceDetectorThrd() override;

    uint32_t Lev() const { return FLev.load(); }
    HDSP LevDSP() const { return FLevDSP.load(); }
    // One check: clears the level when the last block is over 1000 ms old.
    void CheckIdle();
    // The measuring DSP (stereo float blocks).
    static void LevelDsp(HDSP, DWORD, void* buffer, DWORD length, void* user);
    // Removes the DSP from the main mix.
    void RemoveDsp();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    std::atomic<uint32_t> FLev{0};
    std::atomic<int64_t> FLastUpdate{0}; // 64-bit ms tick: no wrap after 49 days
    std::atomic<HDSP> FLevDSP{0};
    DWORD FDspChan = 0;
    std::mutex FWaitLock;
    std::condition_variable FWake;
};

void StartSilenceDetector();
bool IsSilenceDetectorRunning();
uint32_t GetSilenceLevel();
void StopSilenceDetector();
TSilenceDetectorThrd* SilenceDetector();

} // namespace kx
