// Real outputs on RtAudio (PulseAudio, ALSA, JACK). Each output has a render
// thread that pulls the device's mixer under the graph lock and fills a ring;
// the RtAudio callback only copies from that ring (no lock, no allocation, no
// I/O) and counts the periods it could not fill from the ring. The render thread also
// watches the callback: when it has been silent for 400 ms the device counts
// as lost and BASS_DEVNOTIFY_FAIL is posted.
#include "platform/sound/kx_soundrt.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <pthread.h>

namespace kx::sound {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// RtAudio's error callback carries no user pointer, but it runs on the thread
// of the failing stream, right after that stream's own callback.
thread_local std::atomic<bool>* tStreamFailed = nullptr;
void OnStreamError(RtAudioError::Type type, const std::string&) {
    if (tStreamFailed && type != RtAudioError::DEBUG_WARNING) tStreamFailed->store(true);
}

// ---- ring ----------------------------------------------------------------------------------------
void TFrameRing::Init(int chans, int64_t frames) {
    FChans = chans;
    FCap = std::max<int64_t>(frames, 64);
    FBuf.assign(size_t(FCap) * chans, 0.0f);
    FWrite = 0;
    FRead = 0;
}

int64_t TFrameRing::Write(const float* src, int64_t frames) {
    const int64_t w = FWrite.load(std::memory_order_relaxed);
    const int64_t n = std::min(frames, FCap - (w - FRead.load(std::memory_order_acquire)));
    if (n <= 0) return 0;
    RingWrite(FBuf.data(), FCap, FChans, w % FCap, src, n);
    FWrite.store(w + n, std::memory_order_release);
    return n;
}

int64_t TFrameRing::Read(float* dst, int64_t frames) {
    const int64_t r = FRead.load(std::memory_order_relaxed);
    const int64_t n = std::min(frames, FWrite.load(std::memory_order_acquire) - r);
    if (n <= 0) return 0;
    RingRead(FBuf.data(), FCap, FChans, r % FCap, dst, n);
    FRead.store(r + n, std::memory_order_release);
    return n;
}

// ---- device list -----------------------------------------------------------------------------------
namespace {

std::mutex gListMutex;

const char* Intern(const std::string& s) {
    static std::set<std::string> strings; // guarded by gListMutex; only grows
    return strings.insert(s).first->c_str();
}

const char* ApiPrefix(RtAudio::Api api) {
    switch (api) {
    case RtAudio::LINUX_PULSE:
        return "pulse:";
    case RtAudio::LINUX_ALSA:
        return "alsa:";
    case RtAudio::UNIX_JACK:
        return "jack:";
    default:
        return "";
    }
}

std::vector<TRtEntry> Probe(bool input) {
    std::vector<TRtEntry> list;
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    for (const RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK}) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
        try {
            RtAudio rt(api);
            rt.showWarnings(false);
            const unsigned n = rt.getDeviceCount();
            for (unsigned i = 0; i < n; ++i) {
                const RtAudio::DeviceInfo d = rt.getDeviceInfo(i);
                const unsigned chans = input ? d.inputChannels : d.outputChannels;
                if (!d.probed || chans == 0) continue;
                TRtEntry e;
                e.api = api;
                e.index = i;
                e.name = Intern(d.name);
                e.driver = Intern(ApiPrefix(api) + d.name);
                e.isDefault = input ? d.isDefaultInput : d.isDefaultOutput;
                e.chans = chans;
                e.rates = d.sampleRates;
                list.push_back(std::move(e));
            }
        } catch (const std::exception&) {
            // a back-end whose server is absent simply has no devices
        }
    }
    // One default at most per list: the first back-end's default wins.
    bool seen = false;
    for (TRtEntry& e : list) {
        if (e.isDefault && seen) e.isDefault = false;
        seen = seen || e.isDefault;
    }
    return list;
}

struct TNotifyReg {
    std::atomic<DEVNOTIFYPROC*> proc{nullptr};
    std::atomic<void*> user{nullptr};
} gNotify;

void NotifyTrampoline(HSYNC, DWORD device, DWORD code, void*) {
    if (DEVNOTIFYPROC* p = gNotify.proc.load()) p(code, device, gNotify.user.load());
}

} // namespace

std::vector<TRtEntry> RtDevices(bool input, bool refresh) {
    std::lock_guard lock(gListMutex);
    static std::vector<TRtEntry> lists[2];
    static bool probed[2] = {false, false};
    if (refresh || !probed[input]) {
        lists[input] = Probe(input);
        probed[input] = true;
    }
    return lists[input];
}

void PostDeviceLoss(DWORD device, bool input) {
    TNotice n;
    n.proc = NotifyTrampoline;
    n.chan = device | (input ? 0x80000000u : 0u);
    n.data = BASS_DEVNOTIFY_FAIL;
    n.dueNs = 0;
    TNotifier::Instance().Post(std::move(n));
}

// ---- output device ---------------------------------------------------------------------------------
namespace {

constexpr int64_t kLostAfterNs = 400'000'000;


class TRtOutput : public TDevice {
public:
    TRtOutput(const TRtEntry& e, DWORD freq) : FEntry(e), FRt(e.api) {
        FFreq = freq;
        FRt.showWarnings(false);
        FMix = std::make_shared<TMixer>(freq, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        FMix->FDeviceMix = true;
    }
    ~TRtOutput() override { Stop(); }
    const char* Name() const override { return FEntry.name; }

    bool Start() override {
        if (FThread.joinable()) return true;
        RtAudio::StreamParameters out;
        out.deviceId = FEntry.index;
        out.nChannels = 2;
        RtAudio::StreamOptions opt;
        opt.streamName = "kx";
        opt.flags = RTAUDIO_SCHEDULE_REALTIME;
        unsigned period = FEntry.api == RtAudio::UNIX_JACK ? 0 : 256; // JACK: the server's period
        try {
            FRt.openStream(&out, nullptr, RTAUDIO_FLOAT32, FFreq, &period, &TRtOutput::Callback, this, &opt,
                           OnStreamError);
        } catch (const std::exception&) {
            return false;
        }
        FPeriod = int(std::clamp<unsigned>(period, 16, kMaxBlock));
        // Render ahead by the configured buffer, at least three periods.
        const int64_t ahead = std::max<int64_t>(int64_t(Graph().Buffer) * FFreq / 1000, 3 * FPeriod);
        FRing.Init(2, ahead);
        FBlock.assign(size_t(FPeriod) * 2, 0.0f);
        Render(); // the first periods are ready before the callback asks
        FStop = false;
        FStartNs = SteadyNs();
        FLastCallbackNs = 0;
        try {
            FRt.startStream();
        } catch (const std::exception&) {
            FRt.closeStream();
            return false;
        }
        FThread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() override {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        try {
            if (FRt.isStreamRunning()) FRt.abortStream();
            if (FRt.isStreamOpen()) FRt.closeStream();
        } catch (const std::exception&) {
        }
    }

    int64_t LatencyNs() const override {
        return (FRing.Available() + int64_t(FLatencyFrames)) * 1'000'000'000 / FFreq;
    }

    std::atomic<int64_t> FUnderruns{0}, FServerXruns{0}, FCallbacks{0};
    std::atomic<bool> FLost{false}, FFailed{false};

private:
    static int Callback(void* outBuf, void*, unsigned frames, double, RtAudioStreamStatus status,
                        void* user) {
        auto* self = static_cast<TRtOutput*>(user);
        tStreamFailed = &self->FFailed;
        float* out = static_cast<float*>(outBuf);
        const int64_t got = self->FRing.Read(out, frames);
        if (got < frames) {
            std::memset(out + got * 2, 0, size_t(frames - got) * 2 * sizeof(float));
            ++self->FUnderruns;
        }
        if (status & RTAUDIO_OUTPUT_UNDERFLOW) ++self->FServerXruns; // not ours: the server's
        ++self->FCallbacks;
        self->FLastCallbackNs.store(SteadyNs(), std::memory_order_relaxed);
        return 0;
    }

    // Fills the ring with whole periods. Render thread (or Start).
    void Render() {
        while (FRing.Free() >= FPeriod) {
            {
                std::lock_guard lock(Graph().Lock);
                const int got = FMix->Read(FBlock.data(), FPeriod, false);
                if (got < FPeriod)
                    std::memset(FBlock.data() + size_t(got) * 2, 0,
                                size_t(FPeriod - got) * 2 * sizeof(float));
            }
            FRing.Write(FBlock.data(), FPeriod);
        }
    }

    void Run() {
        SetRenderThread(true);
        sched_param sp{};
        sp.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp); // best effort: needs the right
        try {
            FLatencyFrames = FRt.getStreamLatency();
        } catch (const std::exception&) {
        }
        const auto nap = std::chrono::microseconds(
            std::clamp<int64_t>(int64_t(FPeriod) * 1'000'000 / FFreq / 4, 500, 5000)); // a quarter period
        while (!FStop) {
            if (!FLost) Render();
            const int64_t now = SteadyNs(), last = FLastCallbackNs.load(std::memory_order_relaxed);
            bool silent = FFailed || now - (last ? last : FStartNs) > kLostAfterNs;
            if (!silent) {
                try {
                    silent = !FRt.isStreamRunning();
                } catch (const std::exception&) {
                    silent = true;
                }
            }
            if (silent && !FLost.exchange(true)) {
                PostDeviceLoss(DWORD(FIndex), false);
                try {
                    if (FRt.isStreamRunning()) FRt.abortStream(); // a failing stream may spin
                } catch (const std::exception&) {
                }
            }
            std::this_thread::sleep_for(nap);
        }
        SetRenderThread(false);
    }

    TRtEntry FEntry;
    RtAudio FRt;
    TFrameRing FRing;
    std::vector<float> FBlock;
    int FPeriod = 256;
    long FLatencyFrames = 0;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    int64_t FStartNs = 0;
    std::atomic<int64_t> FLastCallbackNs{0};
};

} // namespace

int64_t DeviceUnderruns(int device) {
    std::lock_guard lock(Graph().Lock);
    auto* d = dynamic_cast<TRtOutput*>(Graph().Device(device));
    return d ? d->FUnderruns.load() : -1;
}

void InstallDeviceBackends(TGraph& g) {
    g.Backends.push_back([](int device, DWORD freq, DWORD) -> std::unique_ptr<TDevice> {
        const std::vector<TRtEntry> list = RtDevices(false, false);
        if (device < 1 || device > int(list.size())) return nullptr;
        return std::make_unique<TRtOutput>(list[size_t(device - 1)], freq);
    });
    g.DeviceInfos.push_back([](DWORD device, BASS_DEVICEINFO* info) {
        const std::vector<TRtEntry> list = RtDevices(false, device == 1);
        if (device < 1 || device > list.size()) return false;
        const TRtEntry& e = list[device - 1];
        info->name = e.name;
        info->driver = e.driver;
        info->flags = BASS_DEVICE_ENABLED | (e.isDefault ? DWORD(BASS_DEVICE_DEFAULT) : DWORD(0));
        return true;
    });
}

} // namespace kx::sound

BOOL BASS_SetDeviceNotify(DEVNOTIFYPROC* proc, void* user) {
    kx::sound::gNotify.user = user;
    kx::sound::gNotify.proc = proc;
    return kx::sound::Ok(TRUE);
}
