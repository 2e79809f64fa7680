// The direct output and input method on ALSA (the BASS_WASAPI_… calls). Each
// initialised device is a ring stream whose thread calls the procedure: ahead
// of the device for an output, as blocks arrive for an input.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundrt.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace kx::sound {

namespace {

// Serves the device calls from a list of ALSA devices. A device number is a position in that list;
// Init turns it into a TWasapiDevice, starts its stream and registers it in gWasapi. Each thread
// keeps its own current device number, through which calls such as Start, Stop and Free find the
// device. The stream runs from Init to Free, while Start and Stop only flip a flag that Fill and
// Drain test before calling the procedure.
struct TWasapiEntry {
    TRtEntry rt;
    bool input = false;
};

// ALSA outputs, then ALSA inputs.
std::vector<TWasapiEntry> WasapiList(bool refresh) {
    std::vector<TWasapiEntry> list;
    // The position in this list is the device number callers use and the key of gWasapi, so the
    // order matters: with three outputs and two inputs, the outputs are 0 to 2 and the inputs 3
    // and 4. Entries of other APIs take no number.
    for (const bool input : {false, true})
        for (const TRtEntry& e : RtDevices(input, refresh))
            if (e.api == RtAudio::LINUX_ALSA) list.push_back({e, input});
    return list;
}

// Takes 48000 if listed, then 44100, otherwise the last listed rate: {22050, 32000} gives 32000.
// An empty list gives 48000.
DWORD PreferredRate(const TRtEntry& e) {
    if (e.rates.empty()) return 48000;
    for (const DWORD r : {48000u, 44100u})
        if (std::find(e.rates.begin(), e.rates.end(), r) != e.rates.end()) return r;
    return e.rates.back();
}

struct TWasapiDevice {
    explicit TWasapiDevice(const TWasapiEntry& e) : entry(e), stream(e.rt) {}
    TWasapiEntry entry;
    DWORD freq = 48000, chans = 2, flags = 0;
    int64_t ringFrames = 0;
    WASAPIPROC* proc = nullptr;
    void* user = nullptr;
    std::atomic<bool> started{false}, inputDone{false};
    std::vector<uint8_t> scratch; // the procedure's buffer (thread of the stream)
    // Declared last, so it is destroyed first, while the scratch buffer and flags its callbacks
    // use still exist.
    TRingStream stream;
};

std::mutex gWasapiMutex; // guards gWasapi (the devices themselves are not touched under it)
std::map<int, std::shared_ptr<TWasapiDevice>> gWasapi;
// Init refuses negative numbers, so −1 matches no key and means that this thread has no current
// device.
thread_local int tWasapi = -1;
TNotifySlot<WASAPINOTIFYPROC>& WasapiNotify() {
    static auto* slot = new TNotifySlot<WASAPINOTIFYPROC>; // lives to process exit: the notification thread may call late
    return *slot;
}

// The notice carries the device before the code, but the procedure takes the code first, hence the
// swap.
void WasapiNotifyTrampoline(HSYNC, DWORD device, DWORD code, void*) {
    WasapiNotify().Call(code, device);
}

// The shared pointer keeps the device alive for the caller even if another thread frees it
// meanwhile. Null also results when the remembered number's device has been freed.
std::shared_ptr<TWasapiDevice> Current() {
    std::lock_guard lock(gWasapiMutex);
    auto it = gWasapi.find(tWasapi);
    return it == gWasapi.end() ? nullptr : it->second;
}

void Fill(TWasapiDevice& d, float* out, int frames) {
    const DWORD bytes = DWORD(frames) * d.chans * sizeof(float);
    DWORD got = 0;
    // The returned count is capped at the buffer and rounded down to whole floats. For 256 stereo
    // frames (2048 bytes), a return of 1001 keeps 1000 bytes and clears the other 1048. While
    // stopped, got stays 0 and the whole block is silent.
    if (d.started) got = std::min(d.proc(out, bytes, d.user), bytes) & ~DWORD(3);
    std::memset(reinterpret_cast<uint8_t*>(out) + got, 0, bytes - got);
}

void Drain(TWasapiDevice& d, const float* in, int frames) {
    if (!d.started || d.inputDone) return;
    const size_t bytes = size_t(frames) * d.chans * sizeof(float);
    if (d.scratch.size() < bytes) d.scratch.resize(bytes);
    std::memcpy(d.scratch.data(), in, bytes); // the procedure may write into what it gets
    // A return of 0 ends the calls until the next Start; the stream itself runs on and its blocks
    // are dropped.
    if (!d.proc(d.scratch.data(), DWORD(bytes), d.user)) d.inputDone = true;
}

} // namespace

} // namespace kx::sound

using namespace kx::sound;

BOOL BASS_WASAPI_GetDeviceInfo(DWORD device, BASS_WASAPI_DEVICEINFO* info) {
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    const std::vector<TWasapiEntry> list = WasapiList(device == 0);
    if (device >= list.size()) return Fail(BASS_ERROR_DEVICE, FALSE);
    const TWasapiEntry& e = list[device];
    std::shared_ptr<TWasapiDevice> d;
    {
        std::lock_guard lock(gWasapiMutex);
        if (auto it = gWasapi.find(int(device)); it != gWasapi.end()) d = it->second;
    }
    info->name = e.rt.name;
    info->id = e.rt.driver;
    info->type = e.input ? BASS_WASAPI_TYPE_MICROPHONE : BASS_WASAPI_TYPE_SPEAKERS;
    info->flags = BASS_DEVICE_ENABLED | (e.rt.isDefault ? DWORD(BASS_DEVICE_DEFAULT) : 0u) |
                  (e.input ? DWORD(BASS_DEVICE_INPUT) : 0u) | (d ? DWORD(BASS_DEVICE_INIT) : 0u);
    info->minperiod = 64.0f / 48000;
    info->defperiod = 256.0f / 48000;
    // An initialised device reports the format it runs with, the others what Init would pick for
    // zero freq and chans.
    info->mixfreq = d ? d->freq : PreferredRate(e.rt);
    info->mixchans = d ? d->chans : std::min(e.rt.chans, 2u);
    return Ok(TRUE);
}

BOOL BASS_WASAPI_Init(int device, DWORD freq, DWORD chans, DWORD flags, float buffer, float, WASAPIPROC* proc,
                      void* user) {
    const std::vector<TWasapiEntry> list = WasapiList(false);
    if (device == -1 || device == -2) {
        const bool input = device == -2;
        device = -1;
        // The first pass looks for the default device of the wanted direction, the second settles
        // for the first one. With neither, device stays −1 and is refused below.
        for (size_t i = 0; i < list.size() && device < 0; ++i)
            if (list[i].input == input && list[i].rt.isDefault) device = int(i);
        for (size_t i = 0; i < list.size() && device < 0; ++i)
            if (list[i].input == input) device = int(i);
    }
    if (device < 0 || device >= int(list.size())) return Fail(BASS_ERROR_DEVICE, FALSE);
    if (!proc) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    const TWasapiEntry& e = list[size_t(device)];
    {
        std::lock_guard lock(gWasapiMutex);
        if (gWasapi.count(device)) {
            // The call fails, yet the device becomes current, so this thread can go on to use it.
            tWasapi = device;
            return Fail(BASS_ERROR_ALREADY, FALSE);
        }
    }
    if (freq == 0) freq = PreferredRate(e.rt);
    if (chans == 0) chans = std::min(e.rt.chans, 2u);
    // ALSA's plug devices convert any rate; a hardware device lists its own.
    const bool rateOk =
        e.rt.rates.empty() || std::find(e.rt.rates.begin(), e.rt.rates.end(), freq) != e.rt.rates.end();
    if (!rateOk) {
        // For a device listing 44100 and 48000, a request for 96000 fails here without the flag
        // and becomes 48000 with it.
        if (!(flags & BASS_WASAPI_AUTOFORMAT)) return Fail(BASS_ERROR_FORMAT, FALSE);
        freq = PreferredRate(e.rt);
    }
    if (chans > e.rt.chans) {
        if (!(flags & BASS_WASAPI_AUTOFORMAT)) return Fail(BASS_ERROR_FORMAT, FALSE);
        chans = e.rt.chans;
    }
    if (chans < 1 || chans > DWORD(kMaxChans)) return Fail(BASS_ERROR_FORMAT, FALSE);
    auto d = std::make_shared<TWasapiDevice>(e);
    d->freq = freq;
    d->chans = chans;
    d->flags = flags;
    d->proc = proc;
    d->user = user;
    // Without a positive buffer the ring holds 0.1 s, which is 4800 frames at 48000 Hz. The floor
    // is 3072 frames: 0.05 s at that rate would be 2400 and is raised.
    d->ringFrames = std::max<int64_t>(int64_t(double(buffer > 0 ? buffer : 0.1f) * freq), 3 * 1024);
    d->scratch.resize(size_t(kMaxBlock) * chans * sizeof(float));
    StartNotifier();
    // The callbacks hold a plain pointer because a shared one, kept by the device's own stream,
    // could keep the device alive for ever. The loss notice captures only the number, so it needs
    // no living device.
    TWasapiDevice* raw = d.get();
    const DWORD index = DWORD(device);
    if (!d->stream.Start(
            !e.input, int(chans), freq, d->ringFrames,
            [raw](float* out, int frames) { Fill(*raw, out, frames); },
            [raw](const float* in, int frames) { Drain(*raw, in, frames); },
            [index] { PostDeviceNotice(WasapiNotifyTrampoline, index, BASS_WASAPI_NOTIFY_FAIL); }))
        return Fail(e.input ? BASS_ERROR_BUSY : BASS_ERROR_DEVICE, FALSE);
    // Registered only once the stream has started, so a failed start leaves no entry behind.
    std::lock_guard lock(gWasapiMutex);
    gWasapi[device] = std::move(d);
    tWasapi = device;
    return Ok(TRUE);
}

BOOL BASS_WASAPI_SetDevice(DWORD device) {
    std::lock_guard lock(gWasapiMutex);
    if (!gWasapi.count(int(device))) {
        // Known but not initialised: BASS_ERROR_INIT; unknown: BASS_ERROR_DEVICE.
        return Fail(device < WasapiList(false).size() ? BASS_ERROR_INIT : BASS_ERROR_DEVICE, FALSE);
    }
    tWasapi = int(device);
    return Ok(TRUE);
}

DWORD BASS_WASAPI_GetDevice() {
    if (!Current()) return Fail(BASS_ERROR_INIT, DWORD(-1));
    return Ok(DWORD(tWasapi));
}

BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO* info) {
    const auto d = Current();
    if (!d) return Fail(BASS_ERROR_INIT, FALSE);
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    *info = {};
    info->initflags = d->flags;
    info->freq = d->freq;
    info->chans = d->chans;
    info->format = 5; // 32-bit float
    info->buflen = DWORD(d->ringFrames) * d->chans * sizeof(float);
    info->volmax = 0;
    info->volmin = -96;
    info->volstep = 0.5f;
    return Ok(TRUE);
}

BOOL BASS_WASAPI_Start() {
    const auto d = Current();
    if (!d) return Fail(BASS_ERROR_INIT, FALSE);
    if (d->stream.FLost) return Fail(BASS_ERROR_DEVICE, FALSE);
    // Cleared before started is set: the other way round, a procedure that returned 0 at once
    // could have its request to stop wiped out.
    d->inputDone = false;
    d->started = true;
    return Ok(TRUE);
}

BOOL BASS_WASAPI_Stop(BOOL) {
    const auto d = Current();
    if (!d) return Fail(BASS_ERROR_INIT, FALSE);
    // A procedure call already under way may still finish after this returns; Free is the call
    // that waits.
    d->started = false;
    return Ok(TRUE);
}

BOOL BASS_WASAPI_IsStarted() {
    const auto d = Current();
    return Ok(BOOL(d && d->started && !d->stream.FLost));
}

BOOL BASS_WASAPI_Free() {
    std::shared_ptr<TWasapiDevice> d;
    {
        std::lock_guard lock(gWasapiMutex);
        auto it = gWasapi.find(tWasapi);
        if (it == gWasapi.end()) return Fail(BASS_ERROR_INIT, FALSE);
        // Taken out of the map under the lock but stopped after it is released: a procedure that
        // calls back into this layer may need the same mutex to finish.
        d = std::move(it->second);
        gWasapi.erase(it);
    }
    d->started = false;
    d->stream.Stop(); // the procedure is not called after this returns
    return Ok(TRUE);
}

BOOL BASS_WASAPI_SetNotify(WASAPINOTIFYPROC* proc, void* user) {
    WasapiNotify().Set(proc, user);
    return Ok(TRUE);
}
