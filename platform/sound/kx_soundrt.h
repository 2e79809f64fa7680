#pragma once
// Shared by the RtAudio outputs and the recording streams: the device list
// and a lock-free single-producer single-consumer ring of float frames.
#include "platform/sound/kx_soundcore.h"
#include "platform/sound/kx_soundjack.h"
#include "platform/sound/kx_soundpulse.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rtaudio/RtAudio.h>

namespace kx::sound {

struct TRtEntry {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    unsigned index = 0; // RtAudio's device number within its API
    const char* name = "";
    const char* driver = "";    // "pulse:…", "alsa:…", "jack:…"
    const char* pulseName = ""; // PulseAudio: the server's sink or source name
    bool isDefault = false;
    bool isMonitor = false; // PulseAudio: a sink's monitor source
    unsigned chans = 0;     // output or input channels
    std::vector<unsigned> rates;
};

// The output or input devices of every compiled back-end, read again when
// refresh is set. Names stay valid for the process's life. Any thread.
std::vector<TRtEntry> RtDevices(bool input, bool refresh);

// Reports a lost device to the procedure of BASS_SetDeviceNotify, through the
// notification queue (no allocation: callable on a render thread).
void PostDeviceLoss(DWORD device, bool input);
// The same for the other device families: proc(0, device, code, nullptr)
// runs on the notification thread.
void PostDeviceNotice(SYNCPROC* proc, DWORD device, DWORD code);
// Starts the notification thread unless device 0 runs on the manual clock.
// Not from a render thread.
void StartNotifier();

// One writer, one reader; neither ever waits or allocates.
class TFrameRing {
public:
    void Init(int chans, int64_t frames);
    int64_t Free() const { return FCap - Available(); }
    int64_t Available() const {
        return FWrite.load(std::memory_order_acquire) - FRead.load(std::memory_order_acquire);
    }
    int64_t Write(const float* src, int64_t frames);
    int64_t Read(float* dst, int64_t frames);
    int64_t Capacity() const { return FCap; }
    // Frames written so far (the writer's own count), and, for the reader,
    // a jump of its place to such a count: what lies before it is dropped.
    int64_t Written() const { return FWrite.load(std::memory_order_relaxed); }
    void SkipTo(int64_t written);

private:
    std::vector<float> FBuf;
    int FChans = 2;
    int64_t FCap = 0;
    std::atomic<int64_t> FWrite{0}, FRead{0};
};

int64_t SteadyNs();

// How long a stream's callback may stay away before its device counts as
// lost (0: never by silence; the API reports its losses itself).
int64_t LostAfterNs(RtAudio::Api api);

// A device stream of one entry: PulseAudio entries through libpulse, JACK
// entries through libjack, ALSA through RtAudio. The callback has RtAudio's shape on both; failed is
// raised when the stream dies or its device goes away.
class TPcmStream {
public:
    explicit TPcmStream(const TRtEntry& e);
    ~TPcmStream();
    // *period: frames asked per callback in, granted out (0 = the server's).
    // A PulseAudio output asks its server to hold most of `ahead` frames
    // (PulsePlaybackFrames) and, given pulseOut, is fed by it instead of cb:
    // what it cannot fill then is not written (see TPulseCallback).
    bool Open(bool output, unsigned chans, unsigned rate, unsigned* period, const char* name,
              RtAudioCallback cb, void* user, std::atomic<bool>* failed, unsigned ahead = 0,
              TPulseCallback pulseOut = nullptr, TPulseFlush pulseFlush = nullptr);
    // Stops and closes; not from the stream's own callback.
    void Close();
    bool Running();
    long LatencyFrames();
    // PulseAudio: times the server ran out of this output's sound (0 elsewhere).
    int64_t ServerUnderflows() const { return FPulse ? FPulse->Underflows() : 0; }

private:
    TRtEntry FEntry;
    std::unique_ptr<RtAudio> FRt;
    std::unique_ptr<TPulseStream> FPulse;
    std::unique_ptr<TJackStream> FJack;
    RtAudioCallback FCb = nullptr;
    void* FUser = nullptr;
    static unsigned Trampoline(float* out, const float* in, unsigned frames, void* self);
    static void JackTrampoline(float* out, const float* in, unsigned frames, void* self) {
        Trampoline(out, in, frames, self);
    }
};

// A stream's callback sets tStreamFailed to its failure flag; the error
// callback given to RtAudio (OnStreamError) raises that flag when the report
// means the stream failed (StreamErrorIsFailure), not for an underrun that
// RtAudio recovered from.
extern thread_local std::atomic<bool>* tStreamFailed;
bool StreamErrorIsFailure(RtAudioError::Type type, const std::string& text);
void OnStreamError(RtAudioError::Type type, const std::string& text);

// A device stream with a ring between the device callback and a thread of
// its own. Output: the thread keeps the ring full through fill (which must
// produce every frame asked for) and the callback only copies from it.
// Input: the callback only copies into the ring and the thread hands what
// arrived to drain. The thread also watches the device: when the stream fails,
// its device goes away or its callback stays away too long (JACK 1.5 s, ALSA
// 3 s; PulseAudio reports removals itself), lost is called once on that
// thread and the stream is closed.
class TRingStream {
public:
    using TFill = std::function<void(float* out, int frames)>;
    using TDrain = std::function<void(const float* in, int frames)>;
    using TLost = std::function<void()>;
    explicit TRingStream(const TRtEntry& e);
    ~TRingStream();
    TRingStream(const TRingStream&) = delete;
    TRingStream& operator=(const TRingStream&) = delete;

    // aheadFrames: how much an output renders ahead (at least three periods);
    // on PulseAudio most of it waits in the server, the rest in the ring.
    // The ring of an output is full before the stream starts.
    // name: the client or stream name the server shows (default "kx", "kx-in").
    bool Start(bool output, int chans, DWORD rate, int64_t aheadFrames, TFill fill, TDrain drain, TLost lost,
               const char* name = nullptr);
    // Joins the thread and closes the stream. Not from fill, drain or lost.
    void Stop();
    bool Running() const { return FThread.joinable(); }
    int Period() const { return FPeriod; }
    // Frames waiting in the ring plus the stream's own latency.
    int64_t QueuedFrames() const { return FRing.Available() + FLatencyFrames; }

    std::atomic<int64_t> FUnderruns{0}, FOverflows{0}, FCallbacks{0};
    // Periods the callback could not fill, and times a PulseAudio server ran dry.
    int64_t Underruns() const { return FUnderruns.load() + FStream.ServerUnderflows(); }
    std::atomic<bool> FLost{false};

private:
    static int Callback(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user);
    unsigned PulseOut(float* out, unsigned frames);
    bool PulseFlush();
    void Pump();
    void Run();

    TRtEntry FEntry;
    TPcmStream FStream;
    bool FOutput = true;
    int64_t FLostAfterNs; // silence that counts as a loss; 0 = never
    int FChans = 2, FPeriod = 256;
    DWORD FRate = 48000;
    long FLatencyFrames = 0;
    TFrameRing FRing;
    std::vector<float> FBlock;
    TFill FFill;
    TDrain FDrain;
    TLost FLostProc;
    std::thread FThread;
    std::atomic<bool> FStop{false}, FFailed{false};
    int64_t FStartNs = 0;
    std::atomic<int64_t> FLastCallbackNs{0};
    // A PulseAudio output, CutHeldSound and StartHeardAtOnce: the cuts and
    // starts the render thread has seen, the silence it has rendered last
    // (frames in a row up to the ring's end), the frames its ring and the
    // server hold at most, and where in the ring what is to be heard at once
    // begins (-1: none pending); the stream's thread drops what lies before.
    bool FPulseOut = false;
    uint32_t FCutsSeen = 0, FStartsSeen = 0;
    int64_t FSilentRun = 0, FHeldFrames = 0;
    std::atomic<int64_t> FSkipTo{-1};
};

} // namespace kx::sound
