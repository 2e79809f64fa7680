#pragma once
// The no-sound pump: when no sound card plays the main mix, nothing pulls
// the decoding graph, so this thread reads a split of it in step with the
// monotonic clock (which does not count suspended time), keeping playback,
// encoders and the archive running.

#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kx {

class TStreamReadTimer : public TThread {
public:
    TStreamReadTimer();
    ~TStreamReadTimer() override;

    std::function<int64_t()> ElapsedTime; // ms clock
    uint32_t BytesPerSec = 0;             // one second of the main mix
    int SleepMs = 50;                     // pause between reads
    int64_t TotalRead() const { return FTotal.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    bool Nap(int ms);
    std::atomic<int64_t> FTotal{0};
    int64_t FStart = 0;
    std::mutex FWaitLock;
    std::condition_variable FWake;
};

void StartNoSoundTimer();
void StopNoSoundTimer();
TStreamReadTimer* NoSoundTimer();

} // namespace kx
