#pragma once
// The two halves a video stream is made of: the picture decoder (an FFmpeg
// decoding thread converting frames to RGB images) and the sound path (the
// file's sound as a decoding stream of the sound layer inside a 48,000 Hz
// stereo mixer, or a silent stream when the file has no sound).
//
// The decoder runs ahead of the heard position into a short queue; the main
// thread takes the frame that belongs to the position it is told. Nothing
// here blocks the main thread on decoding: taking a frame only locks the
// queue.

#include "platform/sound/kx_sound.h"

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace kx {

struct TV2Frame {
    int64_t PtsMs = -1; // start of the frame on the file's time line
    int64_t EndMs = -1; // start of the next frame
    QImage Image;       // RGB32, the coded size
};

class TV2VideoDecoder {
public:
    TV2VideoDecoder() = default;
    ~TV2VideoDecoder();
    TV2VideoDecoder(const TV2VideoDecoder&) = delete;
    TV2VideoDecoder& operator=(const TV2VideoDecoder&) = delete;

    // Opens the file and its video decoder (no thread yet). False when the
    // file cannot be read or holds no decodable picture; why says so.
    bool Open(const QString& fileName, QString* why = nullptr);
    bool HasAudio() const { return FHasAudio; }
    // The picture's display size (the sample aspect applied).
    QSize DisplaySize() const { return FDisplaySize; }
    int64_t DurationMs() const { return FDurationMs; }
    int64_t FrameMs() const { return FFrameMs; }

    // Starts the decoding thread (once).
    void Start();
    // Drops the queued frames and goes on decoding from ms.
    void Seek(int64_t ms);
    // Takes the queued frames that start at or before posMs; the newest of
    // them goes to newest. Returns how many were taken. With dropLate the
    // decoder also skips converting frames that end before posMs.
    int TakeFrames(int64_t posMs, TV2Frame* newest, bool dropLate = true);
    // True when the thread decoded the whole file and the queue is empty.
    bool Drained();
    // Waits (real time) for a queued frame or the end; for benchmarks and
    // worker threads, never the main thread.
    void WaitForFrame(int timeoutMs);

    // Called on the decoding thread after each queued frame.
    std::function<void()> OnFrameReady;

private:
    void Run();
    bool DecodeSome(std::unique_lock<std::mutex>& lock);
    void Close();
    QImage ToImage(const AVFrame* frame);

    AVFormatContext* FFmt = nullptr;
    AVCodecContext* FCodec = nullptr;
    SwsContext* FSws = nullptr;
    int FSwsW = 0, FSwsH = 0, FSwsFmt = -1;
    std::vector<QImage> FPool; // pictures for reuse (decoding thread)
    int FStream = -1;
    bool FHasAudio = false;
    QSize FDisplaySize;
    int64_t FDurationMs = -1;
    int64_t FFrameMs = 40;
    double FTimeBase = 0; // seconds per tick of the video stream

    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FFrameCond;
    std::deque<TV2Frame> FQueue;
    bool FStop = false;
    bool FEof = false;
    int64_t FSeekTo = -1; // pending seek (ms)
    int64_t FSkipTo = -1; // frames ending at or before this are dropped after a seek
    std::atomic<int64_t> FLatePos{-1};
    static constexpr size_t kQueueMax = 6;
};

// The sound of a video on the sound layer.
class TV2AudioPath {
public:
    TV2AudioPath() = default;
    ~TV2AudioPath();
    TV2AudioPath(const TV2AudioPath&) = delete;
    TV2AudioPath& operator=(const TV2AudioPath&) = delete;

    // The 48,000 Hz stereo mixer (flags plus non-stop) on device 0; false when
    // it cannot be made.
    bool CreateMixer(DWORD chanFlags);
    // The file's sound as a decoding stream added to the mixer with down-mix.
    bool AddFileSound(const QString& fileName);
    // No sound: the silent 44,100 Hz stereo float stream, decoding when the
    // flags ask for it (the mixer is freed; it would carry nothing).
    bool CreateSilence();

    HSTREAM OutChan() const { return FMixer; }
    HSTREAM Source() const { return FSource; }
    HSTREAM Silence() const { return FSilence; }
    // The channel the engine plays.
    HSTREAM Channel() const { return FSilence ? FSilence : FMixer; }
    // Moves the file's sound to ms and empties what the mixer buffered.
    bool Seek(int64_t ms);
    void Free();

private:
    DWORD FChanFlags = 0;
    HSTREAM FMixer = 0, FSource = 0, FSilence = 0;
};

} // namespace kx
