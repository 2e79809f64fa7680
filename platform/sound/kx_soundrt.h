#pragma once
// Shared by the RtAudio outputs and the recording streams: the device list
// and a lock-free single-producer single-consumer ring of float frames.
#include "platform/sound/kx_soundcore.h"

#include <atomic>
#include <string>
#include <vector>

#include <rtaudio/RtAudio.h>

namespace kx::sound {

struct TRtEntry {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    unsigned index = 0; // RtAudio's device number within its API
    const char* name = "";
    const char* driver = ""; // "pulse:…", "alsa:…", "jack:…"
    bool isDefault = false;
    unsigned chans = 0; // output or input channels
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

// A stream's callback sets tStreamFailed to its failure flag; the error
// callback given to RtAudio (OnStreamError) raises that flag.
extern thread_local std::atomic<bool>* tStreamFailed;
void OnStreamError(RtAudioError::Type type, const std::string& text);

} // namespace kx::sound
