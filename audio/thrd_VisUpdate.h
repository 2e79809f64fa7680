#pragma once
// The level thread: about 30 times a second it measures the main mix (a
// slave split, so it never pulls audio itself) for the two level graphs and,
// when the now-playing bar shows one, a 256-band spectrum. Results reach the
// displays on the main thread. The graphs take the newest levels on a 50 ms
// tick of the main thread (the tick the playing engines run on, so the
// meters cost no wake-up of their own), which stops once the levels are
// silent and the graphs have settled, and starts again at the first sound.

#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kx {

using TFFTData = std::array<float, 256>;

// A level graph of the main window. Main thread.
class ILevelView {
public:
    virtual ~ILevelView() = default;
    virtual void SetLevels(float left, float right) = 0;
    // Whether the graph still moves with no new level (its held bars fall).
    virtual bool Falling() const = 0;
};
// The now-playing bar. ShowsSpectrum may be asked from the level thread.
class ISpectrumView {
public:
    virtual ~ISpectrumView() = default;
    virtual bool ShowsSpectrum() const = 0;
    virtual void SetSpectrum(const TFFTData& bands) = 0; // main thread
};

class TVisTimer : public TThread {
public:
    TVisTimer();
    ~TVisTimer() override;

    ILevelView* LG = nullptr;
    ILevelView* LG2 = nullptr;
    ISpectrumView* NP = nullptr;
    bool RMS = false;
    float Levels[2] = {0, 0};

    // FFT size for a mix rate, so that 256 bands span the same frequencies.
    static int FFTPointsFor(int rate);
    // The 256 bands shown: |value| limited to 5.0.
    static TFFTData ShownBands(const float* fft, int count);

    // One round of the thread, callable without it (tests on virtual time):
    // Attach makes the analysis mixer and the splits, MeasureRound(i) does
    // round i, Detach frees them.
    void Attach();
    void MeasureRound(int i);
    void Detach();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    // Reads the newest audio of the splits: what waited longer than one
    // reading is skipped; frames 0 means nothing new arrived.
    int TakeNewest(int maxFrames);
    HSTREAM FMixer = 0, FSplit = 0, FMicSplit = 0;
    bool FMicIn = false;
    int FRate = 48000, FChans = 2;
    DWORD FFftFlag = BASS_DATA_FFT512;
    std::vector<float> FFft;
    int64_t FLastAudio = 0; // tick of the last round that found new audio
    std::mutex FWaitLock;
    std::condition_variable FWake;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);

    // The levels for the graphs, taken by the meter tick on the main thread.
    void MeterTick();
    void WakeMeters();
    std::atomic<float> FShownL{0}, FShownR{0};
    std::atomic<bool> FMetersAwake{false};
    float FDeliveredL = -1, FDeliveredR = -1; // main thread
    std::unique_ptr<TTimer> FMeterTimer;       // main thread
};

void StartVisThread(ILevelView* lg, ILevelView* lg2, ISpectrumView* np);
void StopVisThread();
TVisTimer* GetVisThread();

} // namespace kx
