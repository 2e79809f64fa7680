#pragma once
// The waveform of the playing track for the now-playing bar: a worker
// decodes the track in the background through a decoding mono mixer (so the
// values are what the mixer gives) and reduces it to one signed 8-bit value
// per four mono samples, with the track's peak. Each 2 MiB block is folded
// on the worker; the main thread only copies the finished values into the
// bar and repaints, so the picture fills in from left to right and the main
// thread never waits for a block.
//
// Only one waveform thread is current. Starting another retires the old one
// in the background (TThreadCloser); a retired or terminated thread never
// paints again, so an old track never paints into the bar of a new one.

#include "toolkit/kx_threads.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kx {

// The now-playing bar as the waveform thread sees it. Main thread only.
class IWaveformView {
public:
    virtual ~IWaveformView() = default;
    // The track's length in ms as the bar holds it.
    virtual int64_t TrackLenMs() const = 0;
    // The bar's value array (−127 … 127, one value per four mono samples).
    virtual std::vector<int8_t>& Values() = 0;
    // The track's peak magnitude, which the bar scales the values by.
    virtual void SetPeak(float maxD) = 0;
    // Marks the whole bar for drawing again; now: repainted at once.
    virtual void Redraw(bool now) = 0;
};

// Retires a thread: terminates it, waits for it and frees it on a thread of
// its own, which frees itself when done.
using TThreadCloser = TThreadTerminator;

class TTrackWaveFormThrd final : public TThread {
public:
    // Tracks longer than this (3 hours) are not drawn.
    static constexpr int64_t kMaxTrackLenMs = 10800000;
    // Nor those whose decoded mono float length would exceed this.
    static constexpr int64_t kMaxByteLen = 0x7D000000;
    // Samples of one decoded block (2 MiB of float).
    static constexpr int kBlockSamples = 524288;
    // Samples added between two repaints while the values fill in.
    static constexpr int64_t kRepaintSamples = 1500000;

    // Takes the file and the bar, empties the bar's array and takes its
    // track length. Main thread; the thread starts with Start().
    TTrackWaveFormThrd(const QString& fileName, IWaveformView* bar);
    ~TTrackWaveFormThrd() override;

    // Whether a track is drawn at all: no live input, no CD track, no more
    // than 3 hours.
    static bool Drawable(const QString& fileName, int64_t trackLenMs);
    // The bar's array size for an expected decoded length in bytes.
    static int64_t ValueCount(int64_t byteLen) { return (byteLen / 4) / 4 + 1; }
    // One value: x × 127 truncated toward zero, limited to −127 … 127.
    static int8_t ValueOf(float x);

    const QString FN;
    const int64_t TrackLen;
    IWaveformView* const NPBar;

    // Worker-side state (read it only once the thread has finished).
    int64_t ByteLen = 0;
    int64_t Pos = 0;
    float MaxD = 0;

protected:
    void Execute() override;

private:
    friend void StartWaveformThread(const QString&, IWaveformView*);
    friend void StopWaveformThread();
    bool Current() const;
    // Reads up to one block from the mixer; bytes read, -1 when the read failed.
    int64_t ReadBlock(uint32_t mixer, float* buffer);
    uint64_t FGeneration = 0;
    std::vector<int8_t> FOldValues; // the bar's previous array, freed on the worker
};

// Retires the current waveform thread and starts one for the file and bar.
// Main thread.
void StartWaveformThread(const QString& fileName, IWaveformView* bar);
// Hands the current waveform thread (if any) to a new TThreadCloser and
// forgets it; returns at once. Main thread.
void StopWaveformThread();
// The bar of the current waveform thread (null: none).
IWaveformView* WaveformThreadView();
// Whether the current waveform thread is still at work.
bool WaveformThreadRunning();
// Waveform threads not yet freed (current and retired).
int WaveformThreadsAlive();
// Stops the current waveform thread and waits (serving the main thread's
// queue) until every waveform thread has ended, at most timeoutMs. True when
// none is left. Main thread; for the program's end.
bool EndWaveformThreads(int64_t timeoutMs);

} // namespace kx
