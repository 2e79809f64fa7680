/*
 * Reads the main mix at its natural speed by counting bytes against a clock. The constructor fixes
 * the byte rate and the start time; Execute turns elapsed time into a byte target and reads its
 * split until the total reaches it. Nap is both the pause between reads and the way out on
 * termination.
 */
#include "audio/thrd_nosndtimer.h"

#include "audio/AudioEngine.h"
#include "foundation/ov_errorreport.h"

#include <memory>
#include <vector>

namespace kx {

namespace {
std::unique_ptr<TStreamReadTimer>& Pump() {
    static std::unique_ptr<TStreamReadTimer> p;
    return p;
}
} // namespace

TStreamReadTimer::TStreamReadTimer() : TThread("StreamReaderNS") {
    const HSTREAM mix = TAudioInit::MainMix();
    BytesPerSec = mix ? uint32_t(BASS_ChannelSeconds2Bytes(mix, 1.0)) : 0;
    ElapsedTime = [] { return GetTicks64(); };
    FStart = ElapsedTime(); // the clock counts from creation, not from when the thread got going
}

TStreamReadTimer::~TStreamReadTimer() {
    Terminate();
    if (Started()) WaitFor();
}

void TStreamReadTimer::TerminatedSet() {
    std::lock_guard lock(FWaitLock);
    FWake.notify_all();
}

bool TStreamReadTimer::Nap(int ms) {
    std::unique_lock lock(FWaitLock);
    FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
    return !Terminated();
}

void TStreamReadTimer::Execute() {
    const HSTREAM mix = TAudioInit::MainMix();
    if (!mix) {
        ReportError(QStringLiteral("Fatal error: mixer is not available. Sound processing is impossible."));
        return;
    }
    // For a 48000 Hz stereo float mix, 384000 bytes a second give blocks of 38400.
    const DWORD block = BytesPerSec / 10 / 8 * 8; // 100 ms of whole frames
    std::vector<uint32_t> buf(block / 4 + 1);
    int64_t total = 0;
    const int64_t start = FStart;
    BASS_SetDevice(0);
    const HSTREAM split = BASS_Split_StreamCreate(mix, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr);
    while (!Terminated()) {
        if (!Nap(SleepMs)) break;
        // After 250 ms at 384000 bytes a second the target is 96000, so three blocks bring the
        // total to 115200. The surplus counts towards later targets, so it does not build up.
        const int64_t target = int64_t(BytesPerSec) * (ElapsedTime() - start) / 1000;
        while (total < target && !Terminated()) {
            const DWORD got = BASS_ChannelGetData(split, buf.data(), block);
            if (got == DWORD(-1)) break;
            // An empty read writes off the time owed, so it is not made up in a burst later.
            total = got == 0 ? target : total + got; // an empty mix must not race
            FTotal.store(total);
            if (!Nap(SleepMs)) break;
        }
    }
    BASS_StreamFree(split);
}

void StartNoSoundTimer() {
    // The old pump is joined and its split freed before a new one starts counting from zero.
    StopNoSoundTimer();
    Pump() = std::make_unique<TStreamReadTimer>();
    Pump()->Start();
}

void StopNoSoundTimer() {
    Pump().reset();
}

TStreamReadTimer* NoSoundTimer() {
    return Pump().get();
}

} // namespace kx
