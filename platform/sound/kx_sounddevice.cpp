// Device 0, the no-sound device: a mixer of the channels played on it,
// rendered by a real-time pump thread or by hand (BASS_NoSoundPump), and the
// capture of what it plays.
#include "platform/sound/kx_soundcapture.h"
#include "platform/sound/kx_soundcore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kx::sound {

namespace {

class TNoSoundDevice : public TDevice {
public:
    TNoSoundDevice(DWORD freq, bool manual) : FManual(manual) {
        FFreq = freq;
        FMix = std::make_shared<TMixer>(freq, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        FMix->FDeviceMix = true;
        FBuf.resize(size_t(kMaxBlock) * 2);
    }
    ~TNoSoundDevice() override { Stop(); }
    const char* Name() const override { return "No sound"; }

    bool Start() override {
        if (FManual || FThread.joinable()) return true;
        FStop = false;
        FThread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() override {
        {
            std::lock_guard lock(FStopMutex);
            FStop = true;
        }
        FStopCv.notify_all();
        if (FThread.joinable()) FThread.join();
    }

    // Renders frames of the device mix (graph lock taken per block).
    void Render(int64_t frames) {
        while (frames > 0) {
            const int n = int(std::min<int64_t>(frames, kMaxBlock));
            std::shared_ptr<TSoundCapture> cap;
            {
                std::lock_guard lock(Graph().Lock);
                const int got = FMix->Read(FBuf.data(), n, FManual);
                if (got < n)
                    std::memset(FBuf.data() + size_t(got) * 2, 0, size_t(n - got) * 2 * sizeof(float));
                cap = FCapture;
            }
            if (cap) cap->Write(FBuf.data(), n, 2, int(FFreq));
            FRendered += n;
            frames -= n;
        }
    }

    bool Pump(DWORD ms) {
        if (!FManual) return false;
        FClockMs += ms;
        const int64_t target = int64_t(FClockMs) * FFreq / 1000; // exact over any run of steps
        Render(target - FRendered);
        TNotifier::Instance().DeliverPending();
        return true;
    }

    bool FManual;
    std::atomic<int64_t> FRendered{0};
    uint64_t FClockMs = 0;
    std::shared_ptr<TSoundCapture> FCapture; // guarded by the graph lock

private:
    void Run() {
        SetRenderThread(true);
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        int64_t base = 0; // frames skipped after a stall of the whole process
        for (;;) {
            {
                std::unique_lock lock(FStopMutex);
                FStopCv.wait_until(lock,
                                   std::chrono::system_clock::now() +
                                       std::chrono::milliseconds(std::max<DWORD>(Graph().UpdatePeriod, 5)),
                                   [&] { return FStop; });
                if (FStop) return;
            }
            const int64_t ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
            int64_t target = base + int64_t((__int128(ns) * FFreq) / 1000000000);
            // After the machine slept or the process stood still, catch up at
            // most one second: the rest is skipped, not raced through.
            if (target - FRendered > int64_t(FFreq)) {
                base -= target - FRendered - FFreq;
                target = FRendered + FFreq;
            }
            Render(target - FRendered);
        }
    }
    std::vector<float> FBuf;
    std::thread FThread;
    std::mutex FStopMutex;
    std::condition_variable FStopCv;
    bool FStop = false;
};

TNoSoundDevice* NoSound() {
    return dynamic_cast<TNoSoundDevice*>(Graph().Device(0));
}

} // namespace

// Creates device `device` (0: no sound; others: the registered back-ends).
// Not under the graph lock: a back-end may ask its server for its devices.
std::unique_ptr<TDevice> MakeDevice(int device, DWORD freq, DWORD flags) {
    if (device == 0) return std::make_unique<TNoSoundDevice>(freq, flags & BASS_DEVICE_NOSOUND_MANUAL);
    std::vector<TDeviceFactory> backends;
    {
        std::lock_guard lock(Graph().Lock);
        backends = Graph().Backends;
    }
    for (auto& b : backends)
        if (auto d = b(device, freq, flags)) return d;
    return nullptr;
}

void SetNoSoundCapture(std::shared_ptr<TSoundCapture> capture) {
    std::lock_guard lock(Graph().Lock);
    if (TNoSoundDevice* d = NoSound()) d->FCapture = std::move(capture);
}

// ---- capture ------------------------------------------------------------------------
TSoundCapture::TSoundCapture(std::string wavPath, bool keepInMemory)
    : FPath(std::move(wavPath)), FKeep(keepInMemory) {
    if (!FPath.empty()) FFile = std::fopen(FPath.c_str(), "wb");
}

TSoundCapture::~TSoundCapture() {
    Finish();
    if (FFile) std::fclose(FFile);
}

void TSoundCapture::WriteHeader() {
    if (!FFile) return;
    const uint32_t dataBytes = uint32_t(std::min<int64_t>(FFrames * FChans * 4, 0xFFFFFF00));
    const uint16_t chans = uint16_t(FChans ? FChans : 2);
    const uint32_t rate = uint32_t(FRate ? FRate : 48000);
    uint8_t h[44];
    auto w32 = [&](int at, uint32_t v) { std::memcpy(h + at, &v, 4); };
    auto w16 = [&](int at, uint16_t v) { std::memcpy(h + at, &v, 2); };
    std::memcpy(h, "RIFF", 4);
    w32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    w32(16, 16);
    w16(20, 3); // IEEE float
    w16(22, chans);
    w32(24, rate);
    w32(28, rate * chans * 4);
    w16(32, uint16_t(chans * 4));
    w16(34, 32);
    std::memcpy(h + 36, "data", 4);
    w32(40, dataBytes);
    const long at = std::ftell(FFile);
    std::fseek(FFile, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, FFile);
    std::fseek(FFile, at < 44 ? 44 : at, SEEK_SET);
}

void TSoundCapture::Write(const float* samples, int frames, int chans, int rate) {
    std::lock_guard lock(FMutex);
    if (FFrames == 0) {
        FChans = chans;
        FRate = rate;
        WriteHeader();
    }
    if (FKeep) FSamples.insert(FSamples.end(), samples, samples + size_t(frames) * chans);
    if (FFile) std::fwrite(samples, sizeof(float), size_t(frames) * chans, FFile);
    if (FSink) FSink(samples, frames, chans, rate);
    FFrames += frames;
}

bool TSoundCapture::Finish() {
    std::lock_guard lock(FMutex);
    if (!FFile) return FPath.empty();
    WriteHeader();
    return std::fflush(FFile) == 0;
}

std::vector<float> TSoundCapture::Samples() const {
    std::lock_guard lock(FMutex);
    return FSamples;
}
int TSoundCapture::Chans() const {
    std::lock_guard lock(FMutex);
    return FChans;
}
int TSoundCapture::Rate() const {
    std::lock_guard lock(FMutex);
    return FRate;
}
int64_t TSoundCapture::Frames() const {
    std::lock_guard lock(FMutex);
    return FFrames;
}

float TSoundCapture::Peak(int64_t from, int64_t to) const {
    std::lock_guard lock(FMutex);
    float peak = 0;
    const int64_t end = std::min<int64_t>(to, int64_t(FSamples.size()) / std::max(FChans, 1));
    for (int64_t f = std::max<int64_t>(from, 0); f < end; ++f)
        for (int c = 0; c < FChans; ++c)
            peak = std::max(peak, std::fabs(FSamples[size_t(f * FChans + c)]));
    return peak;
}

int64_t TSoundCapture::FirstAbove(float threshold, int64_t from) const {
    std::lock_guard lock(FMutex);
    const int64_t frames = int64_t(FSamples.size()) / std::max(FChans, 1);
    for (int64_t f = std::max<int64_t>(from, 0); f < frames; ++f)
        for (int c = 0; c < FChans; ++c)
            if (std::fabs(FSamples[size_t(f * FChans + c)]) > threshold) return f;
    return -1;
}

// ---- facade: device 0 pump ------------------------------------------------------------
bool NoSoundPump(DWORD ms) {
    TNoSoundDevice* d;
    {
        std::lock_guard lock(Graph().Lock);
        d = NoSound();
    }
    return d && d->Pump(ms);
}

uint64_t NoSoundTimeMs() {
    std::lock_guard lock(Graph().Lock);
    TNoSoundDevice* d = NoSound();
    return d ? uint64_t(d->FRendered.load() * 1000 / d->FFreq) : 0;
}

} // namespace kx::sound
