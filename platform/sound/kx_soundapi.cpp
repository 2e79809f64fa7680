// The facade of kx_sound.h over the core: handle checks, the thread-local
// error and device, and the configuration.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundcore.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <unordered_map>

namespace kx::sound {
std::unique_ptr<TDevice> MakeDevice(int device, DWORD freq, DWORD flags);
bool NoSoundPump(DWORD ms);
uint64_t NoSoundTimeMs();

namespace {
// Device chosen by this thread through BASS_Init or BASS_SetDevice, -1 while it has chosen none.
// CurrentDevice checks it on each use, because the device may have been freed since.
thread_local int tDevice = -1;
// How many TApiScope objects are alive on this thread. Above zero, a data call is in progress
// here, and BASS_NoSoundPump refuses to run.
thread_local int tApiDepth = 0;

using TLock = std::lock_guard<TGraphMutex>;

// GetData nests inside renders (a DSP reading a dummy stream); syncs are
// delivered only when the outermost call returns.
struct TApiScope {
    // Declare the scope before any TLock in the same function. Locals are destroyed in reverse
    // order, so the lock is then released before the destructor delivers syncs, and user callbacks
    // do not run under this call's hold on the graph lock.
    TApiScope() { ++tApiDepth; }
    ~TApiScope() {
        // Without a manual clock nothing is delivered here; BASS_Init has started the notifier for
        // that case.
        if (--tApiDepth == 0 && Graph().ManualClock) TNotifier::Instance().DeliverPending();
    }
};

// Looks a handle up for a caller that already holds the graph lock. On failure the thread's error
// is set here, so callers just return their own failure value. The shared pointer keeps the
// channel alive even after the caller lets go of the lock.
TChannelPtr Find(DWORD handle) {
    TChannelPtr c = Graph().Get(handle);
    if (!c) SetError(BASS_ERROR_HANDLE);
    return c;
}

const QWORD kFail64 = QWORD(-1);
const DWORD kFail32 = DWORD(-1);

// Without BASS_UNICODE the name is passed through byte for byte; with it, zero-terminated UTF-16
// is converted. A null pointer gives an empty string.
std::string FileNameUtf8(const void* file, DWORD flags) {
    if (!file) return {};
    if (!(flags & BASS_UNICODE)) return static_cast<const char*>(file);
    // UTF-16 to UTF-8
    const char16_t* p = static_cast<const char16_t*>(file);
    std::string out;
    for (; *p; ++p) {
        uint32_t c = *p;
        // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. Reading p[1] stays in bounds, since at worst it is the terminator,
        // which fails the test. A surrogate without its partner is not joined and goes through the
        // three-byte branch as it stands.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            ++p;
        }
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800) {
            // Two bytes up to 0x7FF: 0xE9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes up to 0xFFFF: 0x20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Four bytes, reached only by joined pairs: 0x1F600 becomes F0 9F 98 80.
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Adds a new channel under the current device, which must be initialised.
DWORD Adopt(const TChannelPtr& c) {
    // The device index is stored before Register, so the channel already belongs to a device when
    // it becomes reachable by handle. If no handle is given out, the caller gets 0 with
    // BASS_ERROR_MEM. The caller must hold the graph lock.
    c->FDevice = CurrentDevice();
    const DWORD h = Graph().Register(c);
    if (!h) return Fail(BASS_ERROR_MEM, DWORD(0));
    return Ok(h);
}

// In-place radix-2 transform. The size must be a power of two, which BASS_ChannelGetData ensures
// by shifting 256. The result is not scaled; the caller does that.
void Fft(std::vector<std::complex<float>>& a) {
    const size_t n = a.size();
    // Puts the elements in bit-reversed order. j runs as the reversed counter of i: with n = 8, i
    // = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j moves each pair once; swapping on both
    // visits would undo it.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Merges neighbouring blocks of len / 2 into blocks of len, doubling until the whole array is
    // one block. wl is the rotation from one k to the next, so sine and cosine are computed once
    // per block length and w follows by multiplication.
    for (size_t len = 2; len <= n; len <<= 1) {
        const float ang = -2.0f * float(M_PI) / float(len);
        const std::complex<float> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<float> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                // Both inputs must be read before either output is written, because the results
                // overwrite the same two places.
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}
} // namespace

std::string FileNameToUtf8(const void* file, DWORD flags) {
    return FileNameUtf8(file, flags);
}

// The thread's own choice counts only while that device is open; otherwise the open device with
// the lowest index is used, which may be device 0, and -1 means none is open. tDevice is not
// changed by the fallback, so the choice holds again if that index is reopened.
int CurrentDevice() {
    TGraph& g = Graph();
    if (tDevice >= 0 && g.Device(tDevice)) return tDevice;
    for (size_t i = 0; i < g.Devices.size(); ++i)
        if (g.Devices[i]) return int(i);
    return -1;
}

// Takes a channel out of everything that reads it and then gives up its handle. Callers hold the
// graph lock. Threads that still own a shared pointer can see FFreed, which BASS_ChannelGetData
// tests after its unlocked decoding step.
void FreeChannel(const TChannelPtr& c) {
    if (!c || c->FHandle == 0) return;
    c->FFreed = true;
    // A channel may be a source of a mixer stream or be played directly in the device's mix, so
    // both places are cleared.
    if (c->FInMixer) c->FInMixer->Remove(c.get());
    if (TDevice* d = Graph().Device(c->FDevice); d && d->FMix) d->FMix->Remove(c.get());
    c->OnFree();
    // The hub keeps the source object alive for its splits, even after the source's handle is
    // gone. Marking it ended tells them that no more data will come.
    if (auto hub = c->FSplitHub.lock()) hub->source->FEnded = true;
    // Must come before Unregister, while the channel is still registered under the handle that the
    // sync reports.
    c->FireSyncs(BASS_SYNC_FREE, 0);
    Graph().Unregister(c->FHandle);
    // FHandle stays: FREE syncs queued above still name it.
}

} // namespace kx::sound

using namespace kx::sound;

// ---- library, devices, configuration ------------------------------------------------
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void*, const void*) {
    // Opens in three steps: reserve the index under the lock, create and start the device without
    // it, then publish the device under the lock again. Device -1 stands for 1, and a rate of 0
    // for 44100; a rate outside 1000 to 384000 is refused rather than clamped.
    TGraph& g = Graph();
    if (device == -1) device = 1;
    if (device < 0) return Fail(BASS_ERROR_DEVICE, FALSE);
    if (freq == 0) freq = 44100;
    if (freq < 1000 || freq > 384000) return Fail(BASS_ERROR_FREQ, FALSE);
    {
        TLock lock(g.Lock);
        // Opening holds the indexes that other threads are opening right now. Without it two calls
        // could both find the slot empty and open the same device twice.
        if (g.Device(device) || g.Opening.count(device)) return Fail(BASS_ERROR_ALREADY, FALSE);
        g.Opening.insert(device);
    }
    // The device opens outside the graph lock: its server may take its time
    // to answer, and the devices already playing render on meanwhile.
    std::unique_ptr<TDevice> d = MakeDevice(device, freq, flags);
    int error = d ? 0 : BASS_ERROR_DEVICE;
    if (d) {
        d->FIndex = device;
        // Decided before the notifier line below, which depends on it: with a manual clock the
        // notifier is not started here, and syncs go out at the end of the outermost data call
        // instead.
        if (device == 0) g.ManualClock = (flags & BASS_DEVICE_NOSOUND_MANUAL) != 0;
        if (!g.ManualClock) TNotifier::Instance().Start(); // never started from a render thread
        if (!d->Start()) error = BASS_ERROR_START;
    }
    {
        TLock lock(g.Lock);
        // Runs on success and on failure alike. A reservation left behind would make each later
        // attempt at this index fail with BASS_ERROR_ALREADY.
        g.Opening.erase(device);
        if (!error) {
            // The table is indexed by device number and grows with gaps: opening device 3 first
            // gives four slots, of which 0 to 2 are null. Loops over Devices therefore have to
            // test each entry.
            if (int(g.Devices.size()) <= device) g.Devices.resize(size_t(device) + 1);
            g.Devices[size_t(device)] = std::move(d);
            tDevice = device;
            return Ok(TRUE);
        }
    }
    d.reset(); // joins its threads outside the graph lock
    return Fail(error, FALSE);
}

BOOL BASS_Free() {
    std::unique_ptr<TDevice> dev;
    {
        TLock lock(Graph().Lock);
        TGraph& g = Graph();
        const int n = CurrentDevice();
        if (n < 0 || !g.Device(n)) return Fail(BASS_ERROR_INIT, FALSE);
        // The channels are collected first, because FreeChannel changes the registry that this
        // loop walks. The copies also keep each channel alive until its own turn is over.
        std::vector<TChannelPtr> mine;
        for (auto& s : g.Slots)
            if (s.chan && s.chan->FDevice == n && !s.chan->FFreed) mine.push_back(s.chan);
        for (auto& c : mine)
            FreeChannel(c);
        // Once moved out, the device can no longer be found by other calls, although it still has
        // to be stopped. dev is declared outside the locked block, so its destructor also runs
        // without the lock.
        dev = std::move(g.Devices[size_t(n)]);
        // A new start measures afresh.
        if (std::none_of(g.Devices.begin(), g.Devices.end(), [](const auto& d) { return bool(d); })) {
            g.CpuLoad = 0;
            g.CpuRenderNs = g.CpuAudioNs = 0;
        }
    }
    dev->Stop(); // joins the pump outside the graph lock
    if (dev->FIndex == 0) {
        // The channels freed above have fired their FREE syncs, so what is pending is handed out
        // before the notifier shuts down.
        TNotifier::Instance().DeliverPending();
        TNotifier::Instance().Shutdown();
        Graph().ManualClock = false;
    }
    return Ok(TRUE);
}

BOOL BASS_Start() {
    TDevice* d;
    {
        TLock lock(Graph().Lock);
        d = Graph().Device(CurrentDevice());
        if (!d) return Fail(BASS_ERROR_INIT, FALSE);
    }
    return d->Start() ? Ok(TRUE) : Fail(BASS_ERROR_START, FALSE); // opens outside the graph lock
}

BOOL BASS_Stop() {
    TDevice* d;
    {
        TLock lock(Graph().Lock);
        d = Graph().Device(CurrentDevice());
        if (!d) return Fail(BASS_ERROR_INIT, FALSE);
    }
    d->Stop();
    return Ok(TRUE);
}

BOOL BASS_SetDevice(DWORD device) {
    TLock lock(Graph().Lock);
    // Numbers from 1024 up are refused as no device at all, before the cast to int; a smaller
    // number whose device is not open gives BASS_ERROR_INIT. The choice affects the calling thread
    // only.
    if (device >= 1024) return Fail(BASS_ERROR_DEVICE, FALSE);
    if (!Graph().Device(int(device))) return Fail(BASS_ERROR_INIT, FALSE);
    tDevice = int(device);
    return Ok(TRUE);
}

DWORD BASS_GetDevice() {
    TLock lock(Graph().Lock);
    const int n = CurrentDevice();
    return n < 0 ? Fail(BASS_ERROR_INIT, kFail32) : Ok(DWORD(n));
}

BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    std::vector<TDeviceInfoProvider> providers;
    {
        TLock lock(Graph().Lock);
        // Device 0 is described here without asking a provider, and it is reported as enabled
        // whether or not it is open.
        if (device == 0) {
            info->name = "No sound";
            info->driver = "";
            info->flags = BASS_DEVICE_ENABLED | (Graph().Device(0) ? DWORD(BASS_DEVICE_INIT) : DWORD(0));
            return Ok(TRUE);
        }
        // A copy, so that the list can be walked after the lock is released.
        providers = Graph().DeviceInfos;
    }
    // The providers ask the servers for their devices: not under the graph lock.
    for (auto& provider : providers)
        if (provider(device, info)) {
            // The first provider that knows the device fills in info. Whether it is open here is
            // known only to the graph, so that flag is added afterwards under the lock.
            TLock lock(Graph().Lock);
            if (Graph().Device(int(device))) info->flags |= BASS_DEVICE_INIT;
            return Ok(TRUE);
        }
    return Fail(BASS_ERROR_DEVICE, FALSE);
}

int BASS_ErrorGetCode() {
    return LastError();
}

namespace {
// The numeric options: where each lives and the range it is held to
// (a range of 0…1 is a switch: any non-zero value is 1).
struct TConfigOption {
    DWORD option;
    // Pointer to the TGraph member that holds the value, so one table serves both BASS_SetConfig
    // and BASS_GetConfig.
    DWORD TGraph::*field;
    DWORD lo, hi;
};
// A new row makes an option both settable and readable. lo must not exceed hi, as std::clamp
// requires.
const TConfigOption kConfig[] = {
    {BASS_CONFIG_BUFFER, &TGraph::Buffer, 10, 5000},
    {BASS_CONFIG_UPDATEPERIOD, &TGraph::UpdatePeriod, 5, 100},
    {BASS_CONFIG_CURVE_VOL, &TGraph::CurveVol, 0, 1},
    {BASS_CONFIG_FLOATDSP, &TGraph::FloatDsp, 0, 1},
    {BASS_CONFIG_NET_TIMEOUT, &TGraph::NetTimeout, 0, UINT32_MAX},
    {BASS_CONFIG_NET_BUFFER, &TGraph::NetBuffer, 0, UINT32_MAX},
    {BASS_CONFIG_NET_PREBUF, &TGraph::NetPrebuf, 0, 100},
    {BASS_CONFIG_NET_PLAYLIST, &TGraph::NetPlaylist, 0, 2},
    {BASS_CONFIG_DEV_DEFAULT, &TGraph::DevDefault, 0, 1},
    {BASS_CONFIG_NET_READTIMEOUT, &TGraph::NetReadTimeout, 0, UINT32_MAX},
    {BASS_CONFIG_UNICODE, &TGraph::Unicode, 0, 1},
    {BASS_CONFIG_SRC, &TGraph::Src, 0, 4},
    {BASS_CONFIG_ASYNCFILE_BUFFER, &TGraph::AsyncBuffer, 4096, UINT32_MAX},
    {BASS_CONFIG_MF_VIDEO, &TGraph::MfVideo, 0, 1},
    {BASS_CONFIG_SPLIT_BUFFER, &TGraph::SplitBufferMs, 10, 60000},
};
const TConfigOption* FindOption(DWORD option) {
    for (const TConfigOption& o : kConfig)
        if (o.option == option) return &o;
    return nullptr;
}
} // namespace

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    TLock lock(Graph().Lock);
    const TConfigOption* o = FindOption(option);
    if (!o) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    // Values out of range are moved to the nearest limit, not refused: a BASS_CONFIG_BUFFER of 5
    // is stored as 10 and one of 9000 as 5000. For a 0 to 1 option, 7 becomes 1. The caller sees
    // the adjusted value only by reading it back.
    Graph().*(o->field) = o->lo == 0 && o->hi == 1 ? DWORD(value != 0) : std::clamp(value, o->lo, o->hi);
    return Ok(TRUE);
}

DWORD BASS_GetConfig(DWORD option) {
    TLock lock(Graph().Lock);
    // A live count and not a stored setting. It has no row in the table, so BASS_SetConfig answers
    // BASS_ERROR_ILLTYPE for it.
    if (option == BASS_CONFIG_HANDLES) return Ok(DWORD(Graph().LiveHandles()));
    const TConfigOption* o = FindOption(option);
    return o ? Ok(Graph().*(o->field)) : Fail(BASS_ERROR_ILLTYPE, kFail32);
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value) {
    TLock lock(Graph().Lock);
    TGraph& g = Graph();
    const char* s = static_cast<const char*>(value);
    switch (option) {
    case BASS_CONFIG_NET_AGENT:
        g.NetAgent = s ? s : "";
        break;
    case BASS_CONFIG_NET_PROXY:
        // Kept apart from the text because null and an empty string mean different things here:
        // BASS_GetConfigPtr returns null for the first and a pointer to an empty string for the
        // second.
        g.NetProxySet = s != nullptr;
        g.NetProxy = s ? s : "";
        break;
    default:
        return Fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return Ok(TRUE);
}

// The pointer leads into the graph's own string. Setting the same option again may invalidate it,
// so callers should copy the text if they need it for long.
const void* BASS_GetConfigPtr(DWORD option) {
    TLock lock(Graph().Lock);
    TGraph& g = Graph();
    switch (option) {
    case BASS_CONFIG_NET_AGENT:
        return Ok<const void*>(g.NetAgent.c_str());
    case BASS_CONFIG_NET_PROXY:
        return Ok<const void*>(g.NetProxySet ? g.NetProxy.c_str() : nullptr);
    default:
        return Fail<const void*>(BASS_ERROR_ILLTYPE, nullptr);
    }
}

float BASS_GetCPU() {
    // Read with an atomic load and without the graph lock, so asking for the load does not wait
    // for a render to finish.
    return Ok(Graph().CpuLoad.load());
}

DWORD BASS_GetVersion() {
    return Ok(DWORD(0x01000000));
}
DWORD BASS_FX_GetVersion() {
    return Ok(DWORD(0x01000000));
}
HPLUGIN BASS_PluginLoad(const void*, DWORD) {
    return Fail(BASS_ERROR_FILEFORM, HPLUGIN(0));
}

BOOL BASS_NoSoundPump(DWORD ms) {
    // The depth is per thread: a DSP or stream callback that runs inside this thread's own data
    // call is refused, while data calls on other threads do not count.
    if (tApiDepth > 0) return Fail(BASS_ERROR_BUSY, FALSE); // not from inside a render
    return NoSoundPump(ms) ? Ok(TRUE) : Fail(BASS_ERROR_NOTAVAIL, FALSE);
}

QWORD BASS_NoSoundGetTime() {
    return Ok(QWORD(NoSoundTimeMs()));
}

// ---- streams -------------------------------------------------------------------------------
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
    TLock lock(Graph().Lock);
    if (CurrentDevice() < 0) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    if (freq < 100 || freq > 384000) return Fail(BASS_ERROR_FREQ, HSTREAM(0));
    if (chans < 1 || chans > kMaxChans) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
    TChannelPtr c;
    // STREAMPROC_DUMMY and STREAMPROC_PUSH are marker values that select a stream class; they are
    // compared and not called. Other values are handed to TUserStream together with user.
    if (proc == STREAMPROC_DUMMY)
        c = std::make_shared<TDummyStream>(TKind::Dummy, freq, int(chans), flags);
    else if (proc == STREAMPROC_PUSH)
        c = std::make_shared<TPushStream>(freq, int(chans), flags);
    else
        c = std::make_shared<TUserStream>(freq, int(chans), flags, proc, user);
    return Adopt(c);
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    {
        TLock lock(Graph().Lock);
        // Checked before the file is touched, so a call without any open device fails early and
        // costs no file access.
        if (CurrentDevice() < 0) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    }
    if (!file) return Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    // The converted name is a temporary that lives until the end of the call expression, so its
    // pointer is good only while CreateFileStream runs. On failure that function reports its
    // reason through error.
    int error = 0;
    // Opening reads the file: outside the graph lock.
    TChannelPtr c =
        mem ? CreateFileStream(true, file, offset, length, flags, error)
            : CreateFileStream(false, FileNameUtf8(file, flags).c_str(), offset, length, flags, error);
    if (!c) return Fail(error, HSTREAM(0));
    TLock lock(Graph().Lock);
    return Adopt(c);
}

BOOL BASS_StreamFree(HSTREAM handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    FreeChannel(c);
    return Ok(TRUE);
}

DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail32;
    if (c->Kind() != TKind::Push) return Fail(BASS_ERROR_NOTAVAIL, kFail32);
    auto* p = static_cast<TPushStream*>(c.get());
    // The end mark travels in the same word as the byte count and has to be split off before the
    // count is used. A call with the mark and zero bytes is valid and needs no buffer.
    const bool end = (length & BASS_STREAMPROC_END) != 0;
    const DWORD bytes = length & ~BASS_STREAMPROC_END;
    if (bytes && !buffer) return Fail(BASS_ERROR_ILLPARAM, kFail32);
    const int64_t queued = p->Put(buffer, bytes, end);
    // Put counts in frames, while callers of this interface count in bytes.
    return Ok(DWORD(queued * p->BytesPerFrame()));
}

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail64;
    // Three sources are asked in turn: a push stream reports what it has queued, then the channel
    // may answer through FilePosition, and only then is a file stream asked. Other kinds end with
    // BASS_ERROR_NOTFILE.
    if (c->Kind() == TKind::Push && mode == BASS_FILEPOS_BUFFER)
        return Ok(QWORD(static_cast<TPushStream*>(c.get())->Queued() * c->BytesPerFrame()));
    if (QWORD pos; c->FilePosition(mode, pos)) return Ok(pos);
    if (c->Kind() != TKind::File) return Fail(BASS_ERROR_NOTFILE, kFail64);
    return FileStreamPosition(*c, mode);
}

// ---- channels ---------------------------------------------------------------------------------
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    // Held across the gap between the two locked parts, so the channel object survives even if
    // another thread frees the handle meanwhile.
    TChannelPtr c;
    {
        TLock lock(Graph().Lock);
        c = Find(handle);
        if (!c) return FALSE;
        if (c->IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
    }
    // Seeking may read a file, so it happens with the graph lock released. This is why the device
    // is looked up only afterwards, under the new lock.
    if (restart && !c->Seek(0)) return FALSE;
    TLock lock(Graph().Lock);
    TDevice* d = Graph().Device(c->FDevice);
    if (!d || !d->FMix) return Fail(BASS_ERROR_INIT, FALSE);
    // A paused or finished channel may still have its entry in the device's mix. That entry is
    // then woken by clearing its pause flag and ended mark; otherwise a new entry is made, taking
    // over just the AUTOFREE flag from the channel.
    TMixerSource* s = d->FMix->Find(c.get());
    if (!s) {
        if (!d->FMix->Add(c, c->FFlags & BASS_STREAM_AUTOFREE, 0, 0)) return FALSE;
        EnableReadAhead(*c);
    } else {
        s->flags &= ~BASS_MIXER_CHAN_PAUSE;
        s->ended = false;
    }
    // FInMixer is set only for sources of mixer streams. With it null, the BASS_Mixer_Channel
    // functions that act on a source answer BASS_ERROR_NOTAVAIL for a channel that is merely
    // played.
    c->FInMixer = nullptr; // played, not a mixer source
    c->FPlayState = BASS_ACTIVE_PLAYING;
    return Ok(TRUE);
}

BOOL BASS_ChannelPause(DWORD handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    if (c->IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
    TDevice* d = Graph().Device(c->FDevice);
    TMixerSource* s = d && d->FMix ? d->FMix->Find(c.get()) : nullptr;
    // Pausing twice fails the second time, because the state is then already PAUSED.
    if (!s || c->FPlayState != BASS_ACTIVE_PLAYING) return Fail(BASS_ERROR_NOPLAY, FALSE);
    // The entry stays in the mix and is only flagged, so BASS_ChannelPlay can resume it.
    // BASS_ChannelStop removes the entry instead.
    s->flags |= BASS_MIXER_CHAN_PAUSE;
    c->FPlayState = BASS_ACTIVE_PAUSED;
    return Ok(TRUE);
}

BOOL BASS_ChannelStop(DWORD handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    if (c->IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
    if (TDevice* d = Graph().Device(c->FDevice); d && d->FMix) d->FMix->Remove(c.get());
    c->FPlayState = BASS_ACTIVE_STOPPED;
    return Ok(TRUE);
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    // An unknown handle looks like a stopped channel; only the error code set by Find tells them
    // apart.
    if (!c) return BASS_ACTIVE_STOPPED;
    // The results below are returned without Ok, so the error of an earlier call has to be cleared
    // here.
    SetError(BASS_OK);
    // Decoding channels have no play state of their own: they count as playing until their data
    // ends. For played channels, stalled is worked out on the spot from PLAYING and is not stored
    // in FPlayState by this call.
    if (c->IsDecode()) {
        if (c->FEnded) return BASS_ACTIVE_STOPPED;
        return c->Stalled() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    }
    if (c->FPlayState == BASS_ACTIVE_PLAYING && c->Stalled()) return BASS_ACTIVE_STALLED;
    return DWORD(c->FPlayState);
}

DWORD BASS_ChannelGetDevice(DWORD handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    return c ? Ok(DWORD(c->FDevice)) : kFail32;
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    TApiScope scope;
    TChannelPtr c;
    {
        TLock lock(Graph().Lock);
        c = Find(handle);
        if (!c) return kFail32;
        if (c->Kind() == TKind::Dummy) {
            // The dummy stream's DSP chain runs over the caller's block.
            if (!buffer) return Fail(BASS_ERROR_ILLPARAM, kFail32);
            // The upper four bits of length carry flags, the lower 28 the byte count.
            const DWORD bytes = length & 0x0FFFFFFF;
            const int bps = c->BytesPerSample();
            // Rounds down to whole frames, so the bytes of an incomplete last frame are left as
            // they were.
            const int frames = int(bytes / c->BytesPerFrame());
            // Four-byte samples are floats and are processed in place. Other widths make a round
            // trip through a float copy, since RunDsp works on floats.
            if (bps == 4) {
                c->RunDsp(static_cast<float*>(buffer), frames);
            } else {
                std::vector<float> tmp(size_t(frames) * c->FChans);
                ToFloat(buffer, tmp.data(), tmp.size(), bps);
                c->RunDsp(tmp.data(), frames);
                FromFloat(tmp.data(), buffer, tmp.size(), bps);
            }
            return Ok(bytes);
        }
        if (!c->IsDecode()) return Fail(BASS_ERROR_NOTAVAIL, kFail32);
        if (c->FInMixer) return Fail(BASS_ERROR_NOTAVAIL, kFail32); // the mixer reads it
        // This length asks how much is buffered instead of requesting data. Only a split reports
        // an amount; the other decoding channels answer 0.
        if (length == BASS_DATA_AVAILABLE) {
            if (c->Kind() == TKind::Split)
                return Ok(DWORD(static_cast<TSplit*>(c.get())->Available() * c->BytesPerFrame()));
            return Ok(DWORD(0));
        }
    }
    if (length & 0x80000000) { // FFT
        // The low three bits choose the transform size: 0 gives 256 and 6 gives 16384, while 7
        // would give 32768 and is refused.
        const int n = 256 << (length & 7);
        if (n > 16384 || !buffer) return Fail(BASS_ERROR_ILLPARAM, kFail32);
        // Zero-filled, so when fewer than n frames arrive the rest counts as silence.
        std::vector<float> tmp(size_t(n) * c->FChans, 0.0f);
        int got;
        {
            TLock lock(Graph().Lock);
            got = c->Read(tmp.data(), n, true);
        }
        if (got == 0 && c->FEnded) return Fail(BASS_ERROR_ENDED, kFail32);
        std::vector<std::complex<float>> a(static_cast<size_t>(n));
        // Averages the channels to mono and applies a Hann window, which is 0 at both ends and
        // near 1 in the middle. This limits the leakage caused by cutting the signal at arbitrary
        // points.
        for (int i = 0; i < n; ++i) {
            float v = 0;
            for (int ch = 0; ch < c->FChans; ++ch)
                v += tmp[size_t(i) * c->FChans + ch];
            const float w = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * float(i) / float(n - 1));
            a[size_t(i)] = v / float(c->FChans) * w;
        }
        Fft(a);
        float* out = static_cast<float*>(buffer);
        // For real input the upper half mirrors the lower, so n / 2 magnitudes are written and the
        // buffer must hold that many floats. Bin i lies at i * rate / n: with 2048 points at 44100
        // Hz the bins are about 21.5 Hz apart. A full-scale sine centred on a bin shows as about
        // 0.5, because the window halves it.
        for (int i = 0; i < n / 2; ++i)
            out[i] = std::abs(a[size_t(i)]) * 2.0f / float(n);
        // The result is the amount of audio consumed, in the channel's own format, and not the
        // size of the spectrum written.
        return Ok(DWORD(got * c->BytesPerFrame()));
    }
    const bool asFloat = (length & BASS_DATA_FLOAT) != 0;
    const DWORD bytes = length & 0x0FFFFFFF;
    const int bps = asFloat ? 4 : c->BytesPerSample();
    // Only whole frames are delivered: 1001 bytes give 250 frames in 16-bit stereo and 125 in
    // float stereo.
    const int64_t frames = bytes / (int64_t(bps) * c->FChans);
    if (frames > 0 && !buffer) return Fail(BASS_ERROR_ILLPARAM, kFail32);
    Prefill(*c, frames); // decodes ahead outside the graph lock
    int64_t done = 0;
    TLock lock(Graph().Lock);
    // The lock was not held during Prefill, so another thread may have freed the channel in
    // between.
    if (c->FFreed) return Fail(BASS_ERROR_HANDLE, kFail32);
    // Read produces floats, so the caller's buffer can be used directly if it is suitably aligned.
    // An unaligned one takes the buffered path below, even for float output.
    if (bps == 4 && reinterpret_cast<uintptr_t>(buffer) % alignof(float) == 0) {
        // Float wanted: read straight into the caller's buffer.
        done = frames > 0 ? c->Read(static_cast<float*>(buffer), int(std::min<int64_t>(frames, INT32_MAX)), true) : 0;
        // The end is reported only when nothing at all was read. A last short block is returned as
        // a normal count, and the next call then gets BASS_ERROR_ENDED.
        if (done == 0 && frames > 0 && c->FEnded) return Fail(BASS_ERROR_ENDED, kFail32);
        return Ok(DWORD(done * bps * c->FChans));
    }
    thread_local std::vector<float> tmp;
    // The scratch buffer is limited to 65536 frames, and larger requests are served in pieces:
    // 100000 frames are read as 65536 and then 34464.
    tmp.resize(size_t(std::min<int64_t>(frames, 65536)) * c->FChans);
    while (done < frames) {
        const int n = int(std::min<int64_t>(frames - done, 65536));
        const int got = c->Read(tmp.data(), n, true);
        FromFloat(tmp.data(), static_cast<uint8_t*>(buffer) + done * bps * c->FChans, size_t(got) * c->FChans,
                  bps);
        done += got;
        // A short read means no more data for now; asking again in this call would not fill the
        // block.
        if (got < n) break;
    }
    if (done == 0 && frames > 0 && c->FEnded) return Fail(BASS_ERROR_ENDED, kFail32);
    return Ok(DWORD(done * bps * c->FChans));
}

BOOL BASS_ChannelGetLevelEx(DWORD handle, float* levels, float length, DWORD flags) {
    // Measuring reads real data: the channel moves forward by the frames examined, and its DSPs
    // may run, so this needs the same scope as BASS_ChannelGetData.
    TApiScope scope;
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    if (!levels || length <= 0 || length > 1) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    // A mixer source is refused because the frames read here would be missing from the mix.
    if (!c->IsDecode() || c->FInMixer) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    // length is in seconds, above 0 and up to 1: 0.5 at 44100 Hz is 22050 frames. Very short times
    // still read one frame.
    const int frames = std::max(1, int(length * float(c->FFreq)));
    std::vector<float> tmp(size_t(frames) * c->FChans);
    const int got = c->Read(tmp.data(), frames, true);
    if (got == 0 && c->FEnded) return Fail(BASS_ERROR_ENDED, FALSE);
    const int ch = c->FChans;
    const bool rms = flags & BASS_LEVEL_RMS;
    // Peak or RMS over a range of channels taken together. For the samples 0.6 and -0.8 the peak
    // is 0.8 and the RMS is sqrt((0.36 + 0.64) / 2), about 0.71. If nothing was read, the level is
    // 0.
    auto level = [&](int from, int to) { // channels [from, to)
        double acc = 0;
        for (int i = 0; i < got; ++i)
            for (int k = from; k < to; ++k) {
                const double v = tmp[size_t(i) * ch + k];
                acc = rms ? acc + v * v : std::max(acc, std::fabs(v));
            }
        if (rms) acc = got ? std::sqrt(acc / (double(got) * (to - from))) : 0;
        return float(acc);
    };
    // MONO wins if both flags are given. The caller's array needs one entry for MONO, two for
    // STEREO and otherwise one per channel.
    if (flags & BASS_LEVEL_MONO) {
        levels[0] = level(0, ch);
    } else if (flags & BASS_LEVEL_STEREO) {
        // The first half of the channels counts as left, the rest as right; with an odd number the
        // extra one goes left. Six channels split into 0 to 2 and 3 to 5, three into 0 to 1 and 2.
        // A mono channel gives the same level twice.
        levels[0] = ch == 1 ? level(0, 1) : level(0, (ch + 1) / 2);
        levels[1] = ch == 1 ? levels[0] : level((ch + 1) / 2, ch);
    } else {
        for (int k = 0; k < ch; ++k)
            levels[k] = level(k, k + 1);
    }
    return Ok(TRUE);
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail64;
    if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, kFail64);
    // A negative length means the channel cannot tell how long it is.
    const int64_t len = c->LengthFrames();
    if (len < 0) return Fail(BASS_ERROR_NOTAVAIL, kFail64);
    return Ok(QWORD(len * c->BytesPerFrame()));
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail64;
    // Only the low 16 bits name the unit; the higher ones are modifier flags and are ignored here.
    if ((mode & 0xFFFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, kFail64);
    return Ok(QWORD(c->FPos * c->BytesPerFrame()));
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    TChannelPtr c;
    {
        TLock lock(Graph().Lock);
        c = Find(handle);
        if (!c) return FALSE;
        if ((mode & 0xFFFF) != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    }
    // Rounds down to the start of a frame: in 16-bit stereo, byte 1002 becomes frame 250.
    const int64_t frame = int64_t(pos / QWORD(c->BytesPerFrame()));
    if (c->Kind() == TKind::File) return c->Seek(frame) ? Ok(TRUE) : FALSE; // I/O outside the graph lock
    TLock lock(Graph().Lock);
    if (!c->Seek(frame)) return FALSE;
    // A mixer source that had run out is marked ended. After a seek there may be data again, so
    // the mark is taken back.
    if (c->FInMixer)
        if (TMixerSource* s = c->FInMixer->Find(c.get())) s->ended = false;
    return Ok(TRUE);
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return -1;
    // Catches the all-ones value that failing position and length calls return, so an unchecked
    // failure does not turn into a huge time.
    if (int64_t(pos) < 0) return Fail(BASS_ERROR_ILLPARAM, -1.0);
    return Ok(double(pos) / double(c->BytesPerFrame()) / double(c->FFreq));
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail64;
    if (pos < 0 || !std::isfinite(pos)) return Fail(BASS_ERROR_ILLPARAM, kFail64);
    // The tiny addition makes up for floating-point loss: a frame number that was converted to
    // seconds and back may arrive just below the whole number, and floor would then lose a frame.
    // The result is a multiple of the frame size: 0.5 s of 16-bit stereo at 44100 Hz is 22050
    // frames or 88200 bytes.
    return Ok(QWORD(std::floor(pos * c->FFreq + 1e-9)) * QWORD(c->BytesPerFrame()));
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    *info = {};
    info->freq = c->FFreq;
    info->chans = DWORD(c->FChans);
    info->flags = c->FFlags;
    info->ctype = c->CType();
    info->origres = c->Kind() == TKind::File ? 0 : DWORD(c->BytesPerSample() * 8);
    // Points into the channel's own string, so it must not be used after the channel is gone.
    info->filename = c->FFileName.empty() ? nullptr : c->FFileName.c_str();
    return Ok(TRUE);
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return nullptr;
    const char* t = c->Tags(tags);
    return t ? Ok(t) : Fail<const char*>(BASS_ERROR_NOTAVAIL, nullptr);
}

DWORD BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail32;
    // Only the behaviour flags may change; the format is fixed at creation.
    const DWORD changeable = BASS_SAMPLE_LOOP | BASS_STREAM_AUTOFREE | BASS_SPEAKER_PAIRMASK |
                             BASS_SPEAKER_LEFT | BASS_SPEAKER_RIGHT | BASS_MIXER_NONSTOP | BASS_MIXER_END;
    mask &= changeable;
    // Only bits set in mask are taken from flags. LOOP in both sets looping, LOOP in mask alone
    // clears it, and a mask of 0 just reads the current flags.
    c->FFlags = (c->FFlags & ~mask) | (flags & mask);
    return Ok(c->FFlags);
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    // NaN would slip through the clamping below, because each comparison with it is false.
    if (!std::isfinite(value)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        // Volume has a floor of 0 but no ceiling here, whereas pan is held between -1 and 1. The
        // frequency can be read through BASS_ChannelGetAttribute but not set, and gives
        // BASS_ERROR_ILLTYPE.
        SetAttr(c->FVol, std::max(0.0f, value));
        break;
    case BASS_ATTRIB_PAN:
        SetAttr(c->FPan, std::clamp(value, -1.0f, 1.0f));
        break;
    default:
        return Fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return Ok(TRUE);
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    if (!value) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        *value = c->FVol.value;
        break;
    case BASS_ATTRIB_PAN:
        *value = c->FPan.value;
        break;
    case BASS_ATTRIB_FREQ:
        *value = float(c->FFreq);
        break;
    default:
        return Fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return Ok(TRUE);
}

BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    // The curve choice is carried as a bit in attrib and has to be removed before attrib is
    // compared with the known ones.
    const bool log = attrib & BASS_SLIDE_LOG;
    attrib &= ~BASS_SLIDE_LOG;
    TAttribute* a = attrib == BASS_ATTRIB_VOL ? &c->FVol : attrib == BASS_ATTRIB_PAN ? &c->FPan : nullptr;
    if (!a) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    if (!std::isfinite(value)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    value = attrib == BASS_ATTRIB_VOL ? std::max(0.0f, value) : std::clamp(value, -1.0f, 1.0f);
    if (time == 0) {
        SetAttr(*a, value);
        return Ok(TRUE);
    }
    // Starts from the present value, so a new slide replaces a running one and carries on from
    // where that one stands.
    a->from = a->value;
    a->to = value;
    a->ms = time;
    a->total = -1; // fixed by the consumer at its rate
    a->done = 0;
    a->logCurve = log;
    a->sliding = true;
    return Ok(TRUE);
}

BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    SetError(BASS_OK);
    if (attrib == BASS_ATTRIB_VOL) return c->FVol.Sliding();
    if (attrib == BASS_ATTRIB_PAN) return c->FPan.Sliding();
    // For any other attrib the answer covers both: true while either volume or pan is moving.
    return c->FVol.Sliding() || c->FPan.Sliding();
}

namespace {
// Shared by the channel and mixer entry points, which differ only in the mixerSync mark stored
// with the sync. Types not listed below are refused at once, so a caller does not wait for a sync
// that cannot come.
HSYNC AddSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user, bool mixer) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return 0;
    if (!proc) return Fail(BASS_ERROR_ILLPARAM, HSYNC(0));
    TSync s;
    // The low 24 bits are the type, while MIXTIME and ONETIME sit above them and are read
    // separately.
    s.type = type & 0x00FFFFFF;
    switch (s.type) {
    case BASS_SYNC_POS:
    case BASS_SYNC_END:
    case BASS_SYNC_META:
    case BASS_SYNC_SLIDE:
    case BASS_SYNC_STALL:
    case BASS_SYNC_FREE:
    case BASS_SYNC_OGG_CHANGE:
        break;
    default:
        return Fail(BASS_ERROR_ILLTYPE, HSYNC(0));
    }
    s.mixtime = type & BASS_SYNC_MIXTIME;
    s.onetime = type & BASS_SYNC_ONETIME;
    s.mixerSync = mixer;
    // param is taken as a byte position in the channel's format and kept in frames: 4000 in 16-bit
    // stereo is frame 1000. The conversion is done for each type, whether or not it uses a
    // position.
    s.frame = int64_t(param / QWORD(c->BytesPerFrame()));
    s.proc = proc;
    s.user = user;
    // Syncs, DSPs and effects draw their ids from this one counter, so a sync id is not also
    // handed out as a DSP or effect id.
    s.id = Graph().NextId++;
    c->FSyncs.push_back(s);
    return Ok(s.id);
}

BOOL DropSync(DWORD handle, HSYNC sync) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    // Matches by id alone, so a sync set through the mixer call can also be removed through the
    // plain channel call, and the other way round.
    const auto n = std::erase_if(c->FSyncs, [&](const TSync& s) { return s.id == sync; });
    return n ? Ok(TRUE) : Fail(BASS_ERROR_HANDLE, FALSE);
}

// Leads from an effect id to its channel, which the parameter calls need because they are given
// nothing but the effect. The pointers are weak, so an entry does not keep a channel alive. Use it
// under the graph lock.
std::unordered_map<DWORD, std::weak_ptr<TChannel>>& FxOwners() {
    static std::unordered_map<DWORD, std::weak_ptr<TChannel>> m;
    return m;
}

void InsertDsp(TChannel& c, TDsp&& d) {
    d.order = Graph().DspOrder++;
    // Finds the first entry of lower priority and inserts before it. With priorities 5, 2, 2 in
    // the list, a new 3 goes between 5 and the first 2, and a new 2 goes to the end.
    auto at =
        std::find_if(c.FDsps.begin(), c.FDsps.end(), [&](const TDsp& x) { return x.priority < d.priority; });
    c.FDsps.insert(at, std::move(d)); // higher priority first; equal ones in the order they were set
}

// The result is a plain pointer into the channel's DSP list. owner is handed back so that the
// caller keeps the channel alive while using it. An expired, freed or unknown owner gives null,
// and setting the error is left to the caller.
IFx* FindFx(HFX fx, TChannelPtr& owner) {
    auto it = FxOwners().find(fx);
    if (it == FxOwners().end() || !(owner = it->second.lock()) || owner->FFreed) return nullptr;
    for (TDsp& d : owner->FDsps)
        if (d.id == fx && d.fx) return d.fx.get();
    return nullptr;
}
} // namespace

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    return AddSync(handle, type, param, proc, user, false);
}
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    return DropSync(handle, sync);
}

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return 0;
    if (!proc) return Fail(BASS_ERROR_ILLPARAM, HDSP(0));
    TDsp d;
    d.id = Graph().NextId++;
    d.priority = priority;
    d.proc = proc;
    d.user = user;
    const HDSP id = d.id;
    InsertDsp(*c, std::move(d));
    return Ok(id);
}

BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    // Effects sit in the same list but are skipped here, because removing one must also drop its
    // FxOwners entry. BASS_ChannelRemoveFX does that.
    const auto n = std::erase_if(c->FDsps, [&](const TDsp& d) { return d.id == dsp && !d.fx; });
    return n ? Ok(TRUE) : Fail(BASS_ERROR_HANDLE, FALSE);
}

HFX kx::sound::AttachFx(DWORD handle, const std::function<std::unique_ptr<IFx>(int rate, int chans)>& make,
                        int priority) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return 0;
    // Cleared first, so that after a failed make a non-zero error must come from the factory
    // itself. That error is kept; without one, BASS_ERROR_FORMAT is reported.
    SetError(BASS_OK);
    // An effect is built for the rate and channel count the channel has now.
    std::unique_ptr<IFx> fx = make(int(c->FFreq), c->FChans);
    if (!fx) return LastError() ? HFX(0) : Fail(BASS_ERROR_FORMAT, HFX(0));
    TDsp d;
    d.id = Graph().NextId++;
    d.priority = priority;
    d.fx = std::move(fx);
    const HFX id = d.id;
    InsertDsp(*c, std::move(d));
    FxOwners()[id] = c;
    return Ok(id);
}

// The caller must already hold the graph lock and keep it while using the result: the reference to
// the owning channel is dropped on return, so nothing else here protects the effect.
IFx* kx::sound::FindFxLocked(HFX fx) {
    TChannelPtr owner;
    return FindFx(fx, owner);
}

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority) {
    TLock lock(Graph().Lock);
    // AttachFx takes the graph lock again while it is held here, so TGraphMutex has to allow
    // nested locking by one thread.
    for (auto& [t, factory] : Graph().FxTypes)
        if (t == type) return AttachFx(handle, factory, priority);
    // Reached for an unknown type. A bad handle takes precedence, since Find has then already set
    // its own error.
    return Find(handle) ? Fail(BASS_ERROR_ILLTYPE, HFX(0)) : HFX(0);
}

BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    const auto n = std::erase_if(c->FDsps, [&](const TDsp& d) { return d.id == fx && d.fx; });
    FxOwners().erase(fx);
    return n ? Ok(TRUE) : Fail(BASS_ERROR_HANDLE, FALSE);
}

BOOL BASS_FXSetParameters(HFX handle, const void* params) {
    TLock lock(Graph().Lock);
    // Keeps the channel, and with it the effect, alive until the parameters have been passed on.
    TChannelPtr owner;
    IFx* fx = FindFx(handle, owner);
    if (!fx) return Fail(BASS_ERROR_HANDLE, FALSE);
    return fx->SetParameters(params) ? Ok(TRUE) : Fail(BASS_ERROR_ILLPARAM, FALSE);
}

BOOL BASS_FXGetParameters(HFX handle, void* params) {
    TLock lock(Graph().Lock);
    TChannelPtr owner;
    IFx* fx = FindFx(handle, owner);
    if (!fx) return Fail(BASS_ERROR_HANDLE, FALSE);
    return fx->GetParameters(params) ? Ok(TRUE) : Fail(BASS_ERROR_ILLPARAM, FALSE);
}

// ---- mixers ------------------------------------------------------------------------------------
HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags) {
    TLock lock(Graph().Lock);
    if (CurrentDevice() < 0) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    if (freq < 1000 || freq > 384000) return Fail(BASS_ERROR_FREQ, HSTREAM(0));
    if (chans < 1 || chans > kMaxChans) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
    return Adopt(std::make_shared<TMixer>(freq, int(chans), flags));
}

BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags) {
    return BASS_Mixer_StreamAddChannelEx(handle, channel, flags, 0, 0);
}

BOOL BASS_Mixer_StreamAddChannelEx(HSTREAM handle, DWORD channel, DWORD flags, QWORD start, QWORD length) {
    TLock lock(Graph().Lock);
    TChannelPtr m = Find(handle);
    if (!m) return FALSE;
    if (m->Kind() != TKind::Mixer) return Fail(BASS_ERROR_HANDLE, FALSE);
    TChannelPtr c = Find(channel);
    if (!c) return FALSE;
    if (!c->IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
    // A channel can feed one mixer at a time, as two readers would take frames from each other,
    // and a mixer cannot be its own source.
    if (c->FInMixer || c == m) return Fail(BASS_ERROR_ALREADY, FALSE);
    // start and length are bytes in the mixer's format, not the source's. In a float stereo mixer
    // a frame is 8 bytes, so 352800 means 44100 frames.
    const int64_t bpf = m->BytesPerFrame();
    if (!static_cast<TMixer*>(m.get())->Add(c, flags, int64_t(start / bpf), int64_t(length / bpf)))
        return FALSE;
    EnableReadAhead(*c);
    return Ok(TRUE);
}

BOOL BASS_Mixer_ChannelRemove(DWORD handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    if (!c->FInMixer) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    c->FInMixer->Remove(c.get());
    return Ok(TRUE);
}

DWORD BASS_Mixer_ChannelFlags(DWORD handle, DWORD flags, DWORD mask) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail32;
    TMixerSource* s = c->FInMixer ? c->FInMixer->Find(c.get()) : nullptr;
    if (!s) return Fail(BASS_ERROR_NOTAVAIL, kFail32);
    // These flags belong to the source's entry in the mixer and are separate from the channel's
    // own FFlags. Unlike in BASS_ChannelFlags, the mask is not narrowed first.
    s->flags = (s->flags & ~mask) | (flags & mask);
    return Ok(s->flags);
}

HSTREAM BASS_Mixer_ChannelGetMixer(DWORD handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return 0;
    if (!c->FInMixer) return Fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    return Ok(c->FInMixer->FHandle);
}

QWORD BASS_Mixer_ChannelGetPosition(DWORD handle, DWORD mode) {
    {
        TLock lock(Graph().Lock);
        TChannelPtr c = Find(handle);
        if (!c) return kFail64;
        if (!c->FInMixer) return Fail(BASS_ERROR_NOTAVAIL, kFail64);
    }
    return BASS_ChannelGetPosition(handle, mode);
}

BOOL BASS_Mixer_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    // The reset bit concerns the mixer and is handled below, so it is kept from the plain seek.
    // The seek takes and releases the lock by itself, so the channel is looked up again
    // afterwards.
    if (!BASS_ChannelSetPosition(handle, pos, mode & ~BASS_POS_MIXER_RESET)) return FALSE;
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    if (c->FInMixer) {
        if (TMixerSource* s = c->FInMixer->Find(c.get())) {
            // Needed here as well, because BASS_ChannelSetPosition returns early for file streams
            // without touching the mixer's entry.
            s->ended = false;
            // A resampler carries input from before the jump; left alone, it would blend the old
            // position into the new one.
            if (s->rs) {
                ResetSourceResampler(*s);
            }
        }
        // Only on request, since flushing acts on the whole mixer and not just on this source.
        if (mode & BASS_POS_MIXER_RESET) c->FInMixer->Flush();
    }
    return Ok(TRUE);
}

HSYNC BASS_Mixer_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    return AddSync(handle, type, param, proc, user, true);
}
BOOL BASS_Mixer_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    return DropSync(handle, sync);
}

BOOL BASS_Mixer_ChannelSetEnvelope(DWORD handle, DWORD type, const BASS_MIXER_NODE* nodes, DWORD count) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    TMixerSource* s = c->FInMixer ? c->FInMixer->Find(c.get()) : nullptr;
    if (!s) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    std::vector<BASS_MIXER_NODE>* env = type == BASS_MIXER_ENV_VOL   ? &s->envVol
                                        : type == BASS_MIXER_ENV_PAN ? &s->envPan
                                                                     : nullptr;
    if (!env) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    // Each call replaces the whole envelope of that type; null nodes or a count of 0 just remove
    // it. The nodes are copied, so the caller's array may go away afterwards.
    env->clear();
    if (nodes && count) {
        env->assign(nodes, nodes + count);
        // Nodes may be given in any order. The stable sort keeps nodes at the same position in the
        // order given, which decides the direction of an abrupt step.
        std::stable_sort(env->begin(), env->end(), [](auto& a, auto& b) { return a.pos < b.pos; });
    }
    return Ok(TRUE);
}

BOOL BASS_Mixer_ChannelSetMatrix(DWORD handle, const float* matrix) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    TMixerSource* s = c->FInMixer ? c->FInMixer->Find(c.get()) : nullptr;
    if (!s) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (!matrix) {
        s->matrix.clear();
        return Ok(TRUE);
    }
    // The array carries no size of its own, so it must hold mixer channels times source channels:
    // 12 floats for a stereo source in a six-channel mixer.
    const size_t n = size_t(c->FInMixer->FChans) * size_t(c->FChans);
    s->matrix.assign(matrix, matrix + n);
    s->flags |= BASS_MIXER_CHAN_MATRIX;
    return Ok(TRUE);
}

// ---- splits ---------------------------------------------------------------------------------
HSTREAM BASS_Split_StreamCreate(DWORD channel, DWORD flags, const int* chanmap) {
    TLock lock(Graph().Lock);
    TChannelPtr src = Find(channel);
    if (!src) return 0;
    if (!src->IsDecode()) return Fail(BASS_ERROR_DECODE, HSTREAM(0));
    // Stays empty without a chanmap. Otherwise it takes the entries up to the first negative one,
    // at most kMaxChans, and each must name an existing source channel.
    std::vector<int> map;
    if (chanmap)
        for (int i = 0; chanmap[i] >= 0 && i < kMaxChans; ++i) {
            if (chanmap[i] >= src->FChans) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
            map.push_back(chanmap[i]);
        }
    // Splits of one source share one hub, which the first split creates. The source refers to it
    // only weakly while the hub owns the source, which avoids an ownership cycle: the hub lives as
    // long as its splits hold it, and a later split starts a new one.
    std::shared_ptr<TSplitHub> hub = src->FSplitHub.lock();
    if (!hub) {
        hub = std::make_shared<TSplitHub>();
        hub->source = src;
        hub->block.resize(size_t(kMaxBlock) * src->FChans);
        src->FSplitHub = hub;
        EnableReadAhead(*src);
    }
    auto split = std::make_shared<TSplit>(hub, flags, std::move(map));
    // The hub lists its splits as plain pointers, so a split must be off this list before it is
    // destroyed.
    hub->splits.push_back(split.get());
    return Adopt(split);
}

BOOL BASS_Split_StreamReset(DWORD handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return FALSE;
    // Accepts either end: a split resets only itself, while a source resets each split on its hub.
    // A channel that is neither gives BASS_ERROR_HANDLE.
    if (c->Kind() == TKind::Split) {
        static_cast<TSplit*>(c.get())->Reset();
        return Ok(TRUE);
    }
    if (auto hub = c->FSplitHub.lock()) {
        for (TSplit* s : hub->splits)
            s->Reset();
        return Ok(TRUE);
    }
    return Fail(BASS_ERROR_HANDLE, FALSE);
}

DWORD BASS_Split_StreamGetSource(HSTREAM handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return 0;
    if (c->Kind() != TKind::Split) return Fail(BASS_ERROR_HANDLE, DWORD(0));
    return Ok(static_cast<TSplit*>(c.get())->FHub->source->FHandle);
}

DWORD BASS_Split_StreamGetAvailable(HSTREAM handle) {
    TLock lock(Graph().Lock);
    TChannelPtr c = Find(handle);
    if (!c) return kFail32;
    if (c->Kind() != TKind::Split) return Fail(BASS_ERROR_HANDLE, kFail32);
    // Available counts frames; the result is in bytes of the split's own format, which may have
    // fewer channels than the source.
    return Ok(DWORD(static_cast<TSplit*>(c.get())->Available() * c->BytesPerFrame()));
}
