// Real outputs on RtAudio (PulseAudio, ALSA, JACK). Each output has a render
// thread that pulls the device's mixer under the graph lock and fills a ring;
// the RtAudio callback only copies from that ring (no lock, no allocation, no
// I/O) and counts the periods it could not fill from the ring. The render thread also
// watches the callback: when it has been silent too long (LostAfterNs) the
// device counts as lost and BASS_DEVNOTIFY_FAIL is posted.
#include "platform/sound/kx_soundrt.h"

#include "platform/sound/kx_sounddevicelist.h"
#include "platform/sound/kx_soundlog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace kx::sound {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// RtAudio's error callback carries no user pointer, but it runs on the thread
// of the failing stream, right after that stream's own callback.
thread_local std::atomic<bool>* tStreamFailed = nullptr;

bool StreamErrorIsFailure(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::DEBUG_WARNING) return false;
    if (type != RtAudioError::WARNING) return true;
    // ALSA's loop warns alike of a device that fails (a read or write error, a
    // device it cannot prepare again) and of an underrun it has already
    // recovered from: that costs a moment of sound on a busy machine, and
    // closing the stream for it would silence the output for good. After an
    // overrun it recovers from, it repeats the last text it held, which is
    // none of its loop's failures (those ended the stream already).
    return text.rfind("RtApiAlsa::callbackEvent", 0) == 0 &&
           text != "RtApiAlsa::callbackEvent: audio write error, underrun.";
}

void OnStreamError(RtAudioError::Type type, const std::string& text) {
    if (tStreamFailed && StreamErrorIsFailure(type, text)) tStreamFailed->store(true);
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

void TFrameRing::SkipTo(int64_t written) {
    const int64_t r = FRead.load(std::memory_order_relaxed);
    const int64_t to = std::min(written, FWrite.load(std::memory_order_acquire));
    if (to > r) FRead.store(to, std::memory_order_release);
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

// How long a listing waits for the JACK server's answer.
constexpr int kJackListWaitMs = 3000;

std::vector<TRtEntry> Probe(bool input) {
    RouteLibraryMessages();
    std::vector<TRtEntry> list;
    // PulseAudio from the server itself: every sink or source with its
    // default, monitors included.
    for (const TPulseDevice& d : PulseDevices(input)) {
        TRtEntry e;
        e.api = RtAudio::LINUX_PULSE;
        e.index = unsigned(list.size());
        e.name = Intern(d.description);
        e.driver = Intern("pulse:" + d.name);
        e.pulseName = e.driver + 6;
        e.isDefault = d.isDefault;
        e.isMonitor = d.isMonitor;
        e.chans = d.chans;
        e.rates = {d.rate};
        list.push_back(std::move(e));
    }
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    for (const RtAudio::Api api : {RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK}) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
        // JACK is asked on a thread of its own: a server that hangs must not
        // hold the listing (nor the list lock) with it.
        auto found = std::make_shared<std::vector<std::pair<unsigned, RtAudio::DeviceInfo>>>();
        const auto ask = [api, found] {
            try {
                RtAudio rt(api);
                rt.showWarnings(false);
                const unsigned n = rt.getDeviceCount();
                for (unsigned i = 0; i < n; ++i)
                    found->emplace_back(i, rt.getDeviceInfo(i));
            } catch (const std::exception&) {
                // a back-end whose server is absent simply has no (more) devices
            }
        };
        if (api == RtAudio::UNIX_JACK) {
            if (!JackCall(ask, kJackListWaitMs)) continue;
        } else {
            ask();
        }
        for (const auto& [i, d] : *found) {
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
    }
    // One default at most per list: the first back-end's default wins.
    bool seen = false;
    for (TRtEntry& e : list) {
        if (e.isDefault && seen) e.isDefault = false;
        seen = seen || e.isDefault;
    }
    return list;
}

TNotifySlot<DEVNOTIFYPROC>& DeviceNotify() {
    static auto* slot =
        new TNotifySlot<DEVNOTIFYPROC>; // lives to process exit: the notification thread may call late
    return *slot;
}

void NotifyTrampoline(HSYNC, DWORD device, DWORD code, void*) {
    DeviceNotify().Call(code, device);
}

// Guarded by gListMutex.
std::vector<TRtEntry> gLists[2];
bool gProbed[2] = {false, false};
int gHolds = 0;                      // live TDeviceListHold objects
bool gHeldFresh[2] = {false, false}; // listed afresh since the hold began…
unsigned gHeldDrops[2] = {0, 0};     // …when gDrops stood at this
// Device losses and explicit drops: lock-free, a render thread reports a loss.
std::atomic<unsigned> gDrops{0};
} // namespace

std::vector<TRtEntry> RtDevices(bool input, bool refresh) {
    std::lock_guard lock(gListMutex);
    const bool held = gHolds > 0 && gHeldFresh[input] && gHeldDrops[input] == gDrops.load();
    if (!gProbed[input] || (refresh && !held)) {
        const unsigned drops = gDrops.load();
        gLists[input] = Probe(input);
        gProbed[input] = true;
        gHeldFresh[input] = gHolds > 0;
        gHeldDrops[input] = drops;
    }
    return gLists[input];
}

TDeviceListHold::TDeviceListHold() {
    std::lock_guard lock(gListMutex);
    if (gHolds++ == 0) gHeldFresh[0] = gHeldFresh[1] = false;
}

TDeviceListHold::~TDeviceListHold() {
    std::lock_guard lock(gListMutex);
    --gHolds;
}

void DropHeldDeviceLists() {
    gDrops.fetch_add(1);
}

void StartNotifier() {
    if (!Graph().ManualClock) TNotifier::Instance().Start();
}

void PostDeviceNotice(SYNCPROC* proc, DWORD device, DWORD code) {
    DropHeldDeviceLists(); // a device went: what a hold kept may be out of date
    TNotice n;
    n.proc = proc;
    n.chan = device;
    n.data = code;
    n.dueNs = 0;
    TNotifier::Instance().Post(std::move(n));
}

void PostDeviceLoss(DWORD device, bool input) {
    PostDeviceNotice(NotifyTrampoline, device | (input ? 0x80000000u : 0u), BASS_DEVNOTIFY_FAIL);
}

// ---- device streams --------------------------------------------------------------------------------
TPcmStream::TPcmStream(const TRtEntry& e) : FEntry(e) {}
TPcmStream::~TPcmStream() {
    Close();
}

unsigned TPcmStream::Trampoline(float* out, const float* in, unsigned frames, void* self) {
    auto* me = static_cast<TPcmStream*>(self);
    me->FCb(out, const_cast<float*>(in), frames, 0.0, 0, me->FUser);
    return frames;
}

bool TPcmStream::Open(bool output, unsigned chans, unsigned rate, unsigned* period, const char* name,
                      RtAudioCallback cb, void* user, std::atomic<bool>* failed, unsigned ahead,
                      TPulseCallback pulseOut, TPulseFlush pulseFlush) {
    Close();
    FCb = cb;
    FUser = user;
    if (FEntry.api == RtAudio::UNIX_JACK) {
        FJack = std::make_unique<TJackStream>();
        if (FJack->Open(output, FEntry.name, chans, rate, name, JackTrampoline, this, failed)) {
            *period = FJack->Period();
            return true;
        }
        FJack.reset();
        return false;
    }
    if (FEntry.api == RtAudio::LINUX_PULSE) {
        if (*period == 0) *period = 256;
        FPulse = std::make_unique<TPulseStream>();
        const bool direct = output && pulseOut;
        if (FPulse->Open(output, FEntry.pulseName, chans, rate, *period, name, direct ? pulseOut : Trampoline,
                         direct ? user : this, failed, ahead, direct ? pulseFlush : nullptr))
            return true;
        FPulse.reset();
        return false;
    }
    RouteLibraryMessages();
    try {
        FRt = std::make_unique<RtAudio>(FEntry.api);
        FRt->showWarnings(false);
        RtAudio::StreamParameters p;
        p.deviceId = FEntry.index;
        p.nChannels = chans;
        RtAudio::StreamOptions opt;
        opt.streamName = name;
        opt.flags = RTAUDIO_SCHEDULE_REALTIME;
        opt.numberOfBuffers = 8; // ALSA: eight periods in the device, room for a busy machine
        FRt->openStream(output ? &p : nullptr, output ? nullptr : &p, RTAUDIO_FLOAT32, rate, period, cb, user,
                        &opt, OnStreamError);
        FRt->startStream();
        return true;
    } catch (const std::exception&) {
        Close();
        return false;
    }
}

void TPcmStream::Close() {
    if (FPulse) FPulse->Close();
    if (FJack) FJack->Close();
    if (!FRt) return;
    try {
        if (FRt->isStreamRunning()) FRt->abortStream();
        if (FRt->isStreamOpen()) FRt->closeStream();
    } catch (const std::exception&) {
    }
}

bool TPcmStream::Running() {
    if (FPulse) return FPulse->Running();
    if (FJack) return FJack->Running();
    try {
        return FRt && FRt->isStreamRunning();
    } catch (const std::exception&) {
        return false;
    }
}

long TPcmStream::LatencyFrames() {
    if (FPulse) return FPulse->LatencyFrames();
    if (FJack) return long(FJack->Period());
    try {
        return FRt && FRt->isStreamOpen() ? FRt->getStreamLatency() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- ring streams ----------------------------------------------------------------------------------
// JACK calls every period or not at all, so a long silence means a server
// that hangs (one that ends says so). The limit leaves room for a server
// starved for moments on a busy machine: taking it for lost closes the
// output, which is a longer gap than any hiccup. An ALSA device fails its
// reads and writes when it goes, so silence is only the last resort there: a
// plug-in device (PulseAudio's) may hold a new stream back for a second or two.
int64_t LostAfterNs(RtAudio::Api api) {
    switch (api) {
    case RtAudio::UNIX_JACK:
        return 1'500'000'000;
    case RtAudio::LINUX_ALSA:
        return 3'000'000'000;
    default:
        return 0; // PulseAudio reports removals itself
    }
}

TRingStream::TRingStream(const TRtEntry& e) : FEntry(e), FStream(e), FLostAfterNs(LostAfterNs(e.api)) {}

TRingStream::~TRingStream() {
    Stop();
}

bool TRingStream::Start(bool output, int chans, DWORD rate, int64_t aheadFrames, TFill fill, TDrain drain,
                        TLost lost, const char* name) {
    Stop();
    FOutput = output;
    FChans = chans;
    FRate = rate;
    FFill = std::move(fill);
    FDrain = std::move(drain);
    FLostProc = std::move(lost);
    // Sized for the largest period a server may grant; an output's ring is
    // full before the stream starts, so the first callbacks find sound.
    const unsigned asked = FEntry.api == RtAudio::UNIX_JACK ? 0 : 256; // JACK: the server's period
    FPeriod = 256;
    // PulseAudio: the server holds most of it (see PulsePlaybackFrames), and
    // what it holds is all that plays on through a stall of the whole
    // machine. The ring then only bridges the render thread's own moments
    // (four periods at least): every frame more in it is heard that much
    // later after a start or a stop and protects from nothing the server's
    // part does not.
    const bool pulseOut = output && FEntry.api == RtAudio::LINUX_PULSE;
    const unsigned ahead = unsigned(std::clamp<int64_t>(aheadFrames, 0, int64_t(rate) * 10));
    const int64_t held = pulseOut ? PulsePlaybackFrames(rate, asked, ahead) : 0;
    FRing.Init(chans, std::max<int64_t>(aheadFrames - held, pulseOut ? 4 * int64_t(asked) : 3 * 1024));
    FBlock.assign(size_t(kMaxBlock) * chans, 0.0f);
    FPulseOut = pulseOut;
    FCutsSeen = Graph().Cuts.load(std::memory_order_acquire);
    FStartsSeen = Graph().Starts.load(std::memory_order_acquire);
    FSilentRun = 0;
    FHeldFrames = FRing.Capacity() + held;
    FSkipTo = -1;
    if (output) Pump();
    FStop = false;
    FFailed = false;
    FLost = false;
    FLastCallbackNs = 0;
    unsigned period = asked;
    const TPulseCallback feed = [](float* out, const float*, unsigned frames, void* self) {
        return static_cast<TRingStream*>(self)->PulseOut(out, frames);
    };
    const TPulseFlush flush = [](void* self) { return static_cast<TRingStream*>(self)->PulseFlush(); };
    if (!FStream.Open(output, unsigned(chans), rate, &period,
                      name     ? name
                      : output ? "kx"
                               : "kx-in",
                      &TRingStream::Callback, this, &FFailed, ahead, pulseOut ? feed : nullptr,
                      pulseOut ? flush : nullptr))
        return false;
    // The silence that counts as a loss is timed from here: the open itself
    // (a client registered, activated and connected, one answer of the
    // server after another) may take longer than that limit on a busy
    // machine, and a stream that has just opened is not lost.
    FStartNs = SteadyNs();
    FPeriod = int(std::clamp<unsigned>(period, 16, kMaxBlock));
    FLatencyFrames = FStream.LatencyFrames();
    FThread = std::thread([this] { Run(); });
    return true;
}

void TRingStream::Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    FStream.Close();
}

int TRingStream::Callback(void* outBuf, void* inBuf, unsigned frames, double, RtAudioStreamStatus,
                          void* user) {
    auto* self = static_cast<TRingStream*>(user);
    tStreamFailed = &self->FFailed;
    if (self->FOutput) {
        float* out = static_cast<float*>(outBuf);
        const int64_t got = self->FRing.Read(out, frames);
        if (got < frames) {
            std::memset(out + got * self->FChans, 0, size_t(frames - got) * self->FChans * sizeof(float));
            ++self->FUnderruns;
        }
    } else if (self->FRing.Write(static_cast<const float*>(inBuf), frames) < frames) {
        ++self->FOverflows;
    }
    ++self->FCallbacks;
    self->FLastCallbackNs.store(SteadyNs(), std::memory_order_relaxed);
    return 0;
}

// A PulseAudio output: what the ring holds, up to frames; what it lacks is
// not written (the server still plays what it holds, and asks for more than
// the ring holds as it fills its own part). Its underruns are the server's.
unsigned TRingStream::PulseOut(float* out, unsigned frames) {
    const int64_t got = FRing.Read(out, frames);
    ++FCallbacks;
    FLastCallbackNs.store(SteadyNs(), std::memory_order_relaxed);
    return unsigned(got);
}

// The stream's thread, before a write: drops what the ring holds before
// the silence that followed a cut, and has the server drop what it holds.
bool TRingStream::PulseFlush() {
    const int64_t to = FSkipTo.exchange(-1, std::memory_order_acq_rel);
    if (to < 0) return false;
    FRing.SkipTo(to);
    return true;
}

namespace {
// Silence for a cut: nothing above -80 dBFS (a filter's decaying tail is
// not sound).
bool Silent(const float* block, size_t samples) {
    return std::all_of(block, block + samples, [](float s) { return std::fabs(s) < 1e-4f; });
}
} // namespace

// Output: whole periods until the ring is full. Input: everything waiting.
// After a cut (CutHeldSound), the first period rendered decides: silence
// there means nothing follows the stopped sound, and the ring and the server
// drop what they hold of it; sound there keeps everything. After a start
// (StartHeardAtOnce), what they hold is dropped when it is all silence.
void TRingStream::Pump() {
    if (FOutput) {
        const uint32_t cuts = Graph().Cuts.load(std::memory_order_acquire);
        const uint32_t starts = Graph().Starts.load(std::memory_order_acquire);
        while (FRing.Free() >= FPeriod) {
            FFill(FBlock.data(), FPeriod);
            const bool silent = FPulseOut && Silent(FBlock.data(), size_t(FPeriod) * size_t(FChans));
            if (cuts != FCutsSeen) {
                FCutsSeen = cuts;
                if (silent) FSkipTo.store(FRing.Written(), std::memory_order_release);
            }
            if (starts != FStartsSeen) {
                FStartsSeen = starts;
                if (FPulseOut && FSilentRun >= FHeldFrames)
                    FSkipTo.store(FRing.Written(), std::memory_order_release);
            }
            FSilentRun = silent ? FSilentRun + FPeriod : 0;
            FRing.Write(FBlock.data(), FPeriod);
        }
        return;
    }
    for (;;) {
        const int64_t n = FRing.Read(FBlock.data(), kMaxBlock);
        if (n <= 0) return;
        FDrain(FBlock.data(), int(n));
    }
}

void TRingStream::Run() {
    if (FOutput) {
        SetRenderThread(true);
        RaiseSoundThread();
    }
    const auto nap = std::chrono::microseconds(
        std::clamp<int64_t>(int64_t(FPeriod) * 1'000'000 / FRate / 4, 500, 5000)); // a quarter period
    while (!FStop) {
        if (!FLost) Pump();
        const int64_t now = SteadyNs(), last = FLastCallbackNs.load(std::memory_order_relaxed);
        const bool silent = FFailed || !FStream.Running() ||
                            (FLostAfterNs > 0 && now - (last ? last : FStartNs) > FLostAfterNs);
        if (silent && !FLost.exchange(true)) {
            if (FLostProc) FLostProc();
            FStream.Close(); // a failing stream may spin
        }
        std::this_thread::sleep_for(nap);
    }
    SetRenderThread(false);
}

// ---- output device ---------------------------------------------------------------------------------
namespace {

class TRtOutput : public TDevice {
public:
    TRtOutput(const TRtEntry& e, DWORD freq) : FEntry(e), FStream(e) {
        FFreq = freq;
        FMix = std::make_shared<TMixer>(freq, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        FMix->FDeviceMix = true;
    }
    ~TRtOutput() override { Stop(); }
    const char* Name() const override { return FEntry.name; }

    bool Start() override {
        if (FStream.Running()) return true;
        return FStream.Start(
            true, 2, FFreq, int64_t(Graph().Buffer) * FFreq / 1000,
            [this](float* out, int frames) {
                std::lock_guard lock(Graph().Lock);
                const int got = FMix->Read(out, frames, false);
                if (got < frames)
                    std::memset(out + size_t(got) * 2, 0, size_t(frames - got) * 2 * sizeof(float));
            },
            nullptr, [this] { PostDeviceLoss(DWORD(FIndex), false); });
    }
    void Stop() override { FStream.Stop(); }
    int64_t LatencyNs() const override { return FStream.QueuedFrames() * 1'000'000'000 / FFreq; }

    TRtEntry FEntry;
    TRingStream FStream;
};

} // namespace

int64_t DeviceUnderruns(int device) {
    std::lock_guard lock(Graph().Lock);
    auto* d = dynamic_cast<TRtOutput*>(Graph().Device(device));
    return d ? d->FStream.Underruns() : -1;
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
    kx::sound::DeviceNotify().Set(proc, user);
    return kx::sound::Ok(TRUE);
}
