#pragma once
// Shared by the RtAudio outputs and the recording streams: the device list
// and a lock-free single-producer single-consumer ring of float frames.
#include "platform/sound/kx_soundcore.h"
#include "platform/sound/kx_soundpulse.h"

#include <atomic>
#include <memory>
#include <string>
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

private:
    std::vector<float> FBuf;
    int FChans = 2;
    int64_t FCap = 0;
    std::atomic<int64_t> FWrite{0}, FRead{0};
};

int64_t SteadyNs();

// A device stream of one entry: PulseAudio entries through libpulse, the
// others through RtAudio. The callback has RtAudio's shape on both; failed is
// raised when the stream dies or its device goes away.
class TPcmStream {
public:
    explicit TPcmStream(const TRtEntry& e);
    ~TPcmStream();
    // *period: frames asked per callback in, granted out (0 = the server's).
    bool Open(bool output, unsigned chans, unsigned rate, unsigned* period, const char* name,
              RtAudioCallback cb, void* user, std::atomic<bool>* failed);
    // Stops and closes; not from the stream's own callback.
    void Close();
    bool Running();
    long LatencyFrames();

private:
    TRtEntry FEntry;
    std::unique_ptr<RtAudio> FRt;
    std::unique_ptr<TPulseStream> FPulse;
    RtAudioCallback FCb = nullptr;
    void* FUser = nullptr;
    static void PulseTrampoline(float* out, const float* in, unsigned frames, void* self);
};

// A stream's callback sets tStreamFailed to its failure flag; the error
// callback given to RtAudio (OnStreamError) raises that flag.
extern thread_local std::atomic<bool>* tStreamFailed;
void OnStreamError(RtAudioError::Type type, const std::string& text);

} // namespace kx::sound
