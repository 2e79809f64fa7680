#pragma once
// The C++ core behind the facade of kx_sound.h: a pull graph of channels.
//
// Locking: one recursive graph lock (Graph().Lock) guards every channel's
// state, the handle table and the mixers' source lists. Control calls hold
// it only for bookkeeping (no file or network I/O, no waiting on another
// thread); the thread that renders holds it while it pulls one block. File
// decoding and seeking run under each file stream's own decoder lock, never
// under the graph lock (see kx_soundfile.cpp), so a slow disk delays only
// the I/O thread. Lock order: graph lock, then a decoder lock, never the
// other way round.
//
// Real-time rules on the render path (TChannel::Read and everything it
// calls): no allocation (buffers are sized when a channel, source or split
// is created), no file or network I/O (file streams read from a ring the I/O
// thread fills), no waiting for other threads except the graph lock. Work
// that would break them is handed on: non-mixing-time syncs and channel
// frees go through TNotifier's fixed-size queue.
//
// Timed waits of the layer's threads use system_clock deadlines: the steady
// clock's wait (pthread_cond_clockwait) is invisible to ThreadSanitizer here.

#include "platform/sound/kx_sound.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kx::sound {

class TChannel;
class TMixer;
class TDevice;
using TChannelPtr = std::shared_ptr<TChannel>;

// Largest block a consumer pulls from a channel at once, in frames. Buffers
// on the render path are sized from it.
constexpr int kMaxBlock = 4096;
constexpr int kMaxChans = 8;

// ---- effects: back-ends register types; the core runs them in the DSP chain
class IFx {
public:
    virtual ~IFx() = default;
    // Runs over float interleaved samples in place. Render thread.
    virtual void Process(float* samples, int frames, int chans, int rate) = 0;
    virtual bool SetParameters(const void* params) = 0;
    virtual bool GetParameters(void* params) = 0;
};
using TFxFactory = std::function<std::unique_ptr<IFx>(int rate, int chans)>;
// Makes an effect type available to BASS_ChannelSetFX. Any thread.
void RegisterFxType(DWORD type, TFxFactory factory);
// Adds the effect that make builds for the channel's rate and channels to its
// chain (make may set an error and return nullptr). Any thread.
HFX AttachFx(DWORD handle, const TFxFactory& make, int priority);
// The effect behind a handle of a live channel; with the graph lock held.
IFx* FindFxLocked(HFX fx);
// A file argument of the facade as UTF-8 (BASS_UNICODE in flags: UTF-16).
std::string FileNameToUtf8(const void* file, DWORD flags);

// ---- thread-local error and device
void SetError(int code);
int LastError();
template <typename T> T Fail(int code, T value) {
    SetError(code);
    return value;
}
template <typename T> T Ok(T value) {
    SetError(BASS_OK);
    return value;
}

// ---- slides and the volume curve
struct TAttribute {
    float value = 0;
    // slide: from → to over total frames of the consumer; total < 0: none
    float from = 0, to = 0;
    int64_t total = -1, done = 0;
    DWORD ms = 0;
    bool logCurve = false;
    bool sliding = false; // total < 0 while sliding: the consumer fixes it at its rate
    bool Sliding() const { return sliding; }
};
// Gain of a volume attribute value: linear, or on the volume curve (the
// value is a position on a 60 dB scale below 1.0; above 1.0 it is linear).
float VolumeGain(float value, bool curve);

// ---- syncs and DSPs
struct TSync {
    HSYNC id = 0;
    DWORD type = 0; // without the MIXTIME / ONETIME bits
    bool mixtime = false, onetime = false, mixerSync = false;
    int64_t frame = 0; // BASS_SYNC_POS: position in frames
    SYNCPROC* proc = nullptr;
    void* user = nullptr;
};
struct TDsp {
    DWORD id = 0;
    int priority = 0;
    uint64_t order = 0;
    DSPPROC* proc = nullptr;
    void* user = nullptr;
    std::unique_ptr<IFx> fx; // an effect instead of a procedure
};

// A source in a mixer (owned by the mixer; state guarded by the graph lock).
struct TMixerSource {
    TChannelPtr chan;
    DWORD flags = 0;
    int64_t delay = 0;  // mixer frames before it starts
    int64_t limit = -1; // mixer frames left before it ends, -1 none
    int64_t played = 0; // mixer frames it has contributed (envelope time)
    bool ended = false;
    bool removed = false;      // taken out while the mixer rendered; erased later
    std::vector<float> matrix; // mixer chans × source chans, empty = none
    std::vector<BASS_MIXER_NODE> envVol, envPan;
    // resampling (source rate ≠ mixer rate)
    struct TResampler;
    std::unique_ptr<TResampler> rs;
    std::vector<float> in, conv; // kMaxBlock frames of source, of mixer chans
    ~TMixerSource();
};

enum class TKind { User, Dummy, Push, File, Mixer, Split };

// The base of every channel. All members are guarded by the graph lock.
class TChannel : public std::enable_shared_from_this<TChannel> {
public:
    TChannel(TKind kind, DWORD freq, int chans, DWORD flags);
    virtual ~TChannel();

    TKind Kind() const { return FKind; }
    bool IsDecode() const { return (FFlags & BASS_STREAM_DECODE) != 0; }
    int BytesPerSample() const;
    int64_t BytesPerFrame() const { return int64_t(BytesPerSample()) * FChans; }

    // Pulls up to frames frames of float samples (after DSP), firing syncs at
    // their exact frames. Returns the frames given; fewer at the end (FEnded)
    // or when no data is ready (stalled). canWait: the caller may wait for a
    // decoder (not a real-time render). Render thread, graph lock held.
    int Read(float* out, int frames, bool canWait);
    // Frames until the next mixing-time event of this channel; huge when none.
    int64_t FramesToEvent() const;
    // Runs the DSP chain over a block (dummy streams: the caller's block).
    void RunDsp(float* buf, int frames);

    virtual int64_t LengthFrames() const { return -1; }
    // Moves to a frame; file streams do their I/O outside the graph lock.
    virtual bool Seek(int64_t frame);
    virtual void OnFree() {}
    virtual DWORD CType() const { return BASS_CTYPE_STREAM; }
    virtual const char* Tags(DWORD) const { return nullptr; }
    virtual bool Stalled() const { return false; }
    // BASS_StreamGetFilePosition of a stream that is not a file (URL streams).
    virtual bool FilePosition(DWORD, QWORD&) const { return false; }

    // Position bookkeeping after a seek or loop: syncs at `frame` fire again.
    void ResetPosition(int64_t frame);
    // Fires the syncs of one kind (END, FREE, …) now; POS syncs only those
    // at frames in (after, FPos].
    void FireSyncs(DWORD type, DWORD data, int64_t after = -1);

    DWORD FHandle = 0;
    int FDevice = 0;
    DWORD FFreq;
    int FChans;
    DWORD FFlags;
    const TKind FKind;
    std::atomic<bool> FFreed{false};
    int64_t FPos = 0;          // frames delivered
    int64_t FSyncChecked = -1; // POS syncs at frames ≤ this have fired
    bool FEnded = false;
    std::string FFileName;
    TAttribute FVol, FPan;
    std::vector<TSync> FSyncs;
    std::vector<TDsp> FDsps;
    TMixer* FInMixer = nullptr; // the mixer holding it (the mixer keeps a reference)
    // Played on a device (non-decoding channels): 0 stopped, 1 playing, 3 paused.
    int FPlayState = BASS_ACTIVE_STOPPED;
    std::vector<float> FScratch;               // format conversion for DSPs
    std::weak_ptr<struct TSplitHub> FSplitHub; // the splits reading this channel

protected:
    bool FLooped = false; // ReadRaw stopped at a loop point: the position restarts at 0
    virtual int ReadRaw(float* out, int frames, bool canWait) = 0;
    void FirePosSyncs();
};

// Applies volume, pan (and their slides) of a channel to a block at the
// consumer's rate. Render thread.
void ApplyVolPan(TChannel& ch, float* buf, int frames, int chans, int rate);
// Advances slides when a consumer skips frames (paused, delayed sources do not).
void SetAttr(TAttribute& a, float value);

class TUserStream : public TChannel {
public:
    TUserStream(DWORD freq, int chans, DWORD flags, STREAMPROC* proc, void* user);

protected:
    int ReadRaw(float* out, int frames, bool canWait) override;

private:
    STREAMPROC* FProc;
    void* FUser;
    std::vector<uint8_t> FRaw;
};

class TDummyStream : public TChannel {
public:
    using TChannel::TChannel;

protected:
    int ReadRaw(float*, int, bool) override { return 0; }
};

class TPushStream : public TChannel {
public:
    TPushStream(DWORD freq, int chans, DWORD flags);
    // Queues samples in the stream's format; returns frames queued. Control thread.
    int64_t Put(const void* data, DWORD bytes, bool end);
    int64_t Queued() const { return FQueued; }
    bool Stalled() const override { return FQueued == 0 && !FEndQueued; }

protected:
    int ReadRaw(float* out, int frames, bool canWait) override;

private:
    std::vector<float> FBuf; // ring; grows on Put only
    size_t FRead = 0;
    int64_t FQueued = 0;
    bool FEndQueued = false;
};

class TMixer : public TChannel {
public:
    TMixer(DWORD freq, int chans, DWORD flags);
    bool Add(const TChannelPtr& src, DWORD flags, int64_t startFrames, int64_t lengthFrames);
    bool Remove(TChannel* src);
    TMixerSource* Find(const TChannel* src);
    // Empties the resamplers of the sources (a mixer reset).
    void Flush();
    DWORD CType() const override { return BASS_CTYPE_STREAM_MIXER; }
    bool Seek(int64_t frame) override;
    void OnFree() override;
    std::vector<std::unique_ptr<TMixerSource>> FSources;
    bool FRendering = false;
    bool FDeviceMix = false; // a device's own mixer: its sources are played channels
protected:
    int ReadRaw(float* out, int frames, bool canWait) override;

private:
    int ReadMix(float* out, int frames, bool canWait);
    int PullSource(TMixerSource& s, float* out, int frames, bool canWait);
    void Accumulate(TMixerSource& s, const float* src, float* out, int frames);
    std::vector<float> FTmp, FTmp2;
};

// All splits of one source share a hub; each split has its own ring.
class TSplit;
struct TSplitHub {
    TChannelPtr source;
    std::vector<TSplit*> splits;
    std::vector<float> block;
    // Reads up to frames from the source into every split's ring.
    int Pull(int frames, bool canWait);
};

class TSplit : public TChannel {
public:
    TSplit(const std::shared_ptr<TSplitHub>& hub, DWORD flags, std::vector<int> chanmap);
    void Push(const float* src, int frames); // from the hub: one block of the source
    void Reset() { FRead = FWrite; }
    int64_t Available() const { return FWrite - FRead; }
    DWORD CType() const override { return BASS_CTYPE_STREAM_SPLIT; }
    void OnFree() override;
    std::shared_ptr<TSplitHub> FHub;
    bool FSlave;

protected:
    int ReadRaw(float* out, int frames, bool canWait) override;

private:
    std::vector<int> FMap;
    std::vector<float> FRing;
    int64_t FCap, FRead = 0, FWrite = 0;
};

// Devices: 0 is the no-sound device; real outputs are added by back-ends
// (RegisterDeviceBackend) without changes here. A device plays channels
// through its own mixer, whose output it renders on its own clock.
class TDevice {
public:
    virtual ~TDevice() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual const char* Name() const = 0;
    // Latency between rendering and hearing; non-mixing-time syncs of what it
    // renders are delivered that much later.
    virtual int64_t LatencyNs() const { return 0; }
    std::shared_ptr<TMixer> FMix;
    DWORD FFreq = 48000;
    int FIndex = 0;
};
using TDeviceFactory = std::function<std::unique_ptr<TDevice>(int device, DWORD freq, DWORD flags)>;
// Back-ends claim device numbers ≥ 1. Any thread.
void RegisterDeviceBackend(TDeviceFactory factory);
// Fills BASS_GetDeviceInfo for devices ≥ 1 (false: no such device). Any thread.
using TDeviceInfoProvider = std::function<bool(DWORD device, BASS_DEVICEINFO* info)>;
void RegisterDeviceInfo(TDeviceInfoProvider provider);

// The graph lock: recursive, with priority inheritance where the system
// has it, so that a thread of ordinary priority holding it while the
// machine is busy runs at the waiting render thread's priority until it lets
// go, instead of keeping the render thread (and the sound) waiting behind
// every other busy thread of the machine. Meets the standard Lockable
// requirements.
class TGraphMutex {
public:
    TGraphMutex();
    ~TGraphMutex();
    TGraphMutex(const TGraphMutex&) = delete;
    TGraphMutex& operator=(const TGraphMutex&) = delete;
    void lock();
    bool try_lock();
    void unlock();
    bool Inherits() const { return FInherits; } // priority inheritance granted

private:
    pthread_mutex_t FMutex;
    bool FInherits = false;
};

// The process-wide state of the layer.
struct TGraph {
    TGraphMutex Lock;
    // handles: index in the low 20 bits, generation above (never 0)
    struct TSlot {
        TChannelPtr chan;
        uint32_t gen = 1;
    };
    std::vector<TSlot> Slots;
    std::vector<uint32_t> FreeSlots;
    std::atomic<uint32_t> NextId{1}; // syncs, DSPs, effects
    std::atomic<uint32_t> Cuts{0};   // CutHeldSound calls so far
    std::atomic<uint32_t> Starts{0}; // StartHeardAtOnce calls so far
    uint64_t DspOrder = 0;
    // configuration
    DWORD CurveVol = 0, FloatDsp = 0, Src = 1, AsyncBuffer = 65536, Unicode = 1, MfVideo = 1, DevDefault = 0,
          Buffer = 500, UpdatePeriod = 10, SplitBufferMs = 2000, NetBuffer = 5000, NetPrebuf = 75,
          NetTimeout = 5000, NetReadTimeout = 0, NetPlaylist = 0;
    std::string NetAgent, NetProxy;
    bool NetProxySet = false;
    // devices
    std::vector<std::unique_ptr<TDevice>> Devices; // index = device number
    std::set<int> Opening;                         // devices BASS_Init is opening
    std::vector<TDeviceFactory> Backends;
    std::vector<TDeviceInfoProvider> DeviceInfos;
    std::vector<std::pair<DWORD, TFxFactory>> FxTypes;
    std::atomic<bool> ManualClock{false};
    // CPU load: time spent rendering the device mixes over the duration of
    // the audio they rendered, per window of at least one second of audio.
    std::atomic<float> CpuLoad{0};
    int64_t CpuRenderNs = 0, CpuAudioNs = 0; // the open window (graph lock)
    void NoteRender(int64_t renderNs, int64_t audioNs);
    int LiveHandles(); // graph lock

    DWORD Register(const TChannelPtr& c);
    TChannelPtr Get(DWORD handle); // nullptr for a stale or freed handle
    void Unregister(DWORD handle);
    TDevice* Device(int n) { return n >= 0 && n < int(Devices.size()) ? Devices[n].get() : nullptr; }
};
TGraph& Graph();
int CurrentDevice();

// ---- sound layer 2: built-in effects and real devices, installed when the graph is made
void InstallBuiltinFx(TGraph& g);      // kx_soundfx.cpp
void InstallDeviceBackends(TGraph& g); // kx_soundout_rtaudio.cpp
// Periods a real output's callback could not fill completely since BASS_Init
// because its render-ahead ring ran dry; -1: no such output.
int64_t DeviceUnderruns(int device);

// Frees a channel: removes it from its mixer, its splits and its device,
// fires its FREE syncs, releases its handle. Graph lock held.
void FreeChannel(const TChannelPtr& c);

// ---- notifications: syncs delivered after rendering, and deferred frees
struct TNotice {
    SYNCPROC* proc = nullptr;
    HSYNC sync = 0;
    DWORD chan = 0, data = 0;
    void* user = nullptr;
    int64_t dueNs = 0;
    TChannelPtr toFree; // a channel freed on the render thread
};
class TNotifier {
public:
    static TNotifier& Instance();
    // Render thread: copies into a fixed ring (no allocation). False when full.
    bool Post(TNotice&& n);
    // Delivers what is due now on the calling thread (manual clock).
    void DeliverPending();
    // Starts the notification thread (real-time clock), before any render.
    void Start();
    void Shutdown();

private:
    TNotifier();
    void Run();
    bool PopDue(TNotice& out, bool all);
    static constexpr size_t kCap = 8192;
    std::vector<TNotice> FRing;
    size_t FHead = 0, FCount = 0;
    std::mutex FMutex; // guards the ring: O(1) moves only
    std::condition_variable FCv;
    std::thread FThread;
    bool FStop = false;
};
// An application's notification procedure (device loss and the like),
// called on the notification thread. Set waits for a call in progress to
// return: once it has, the old procedure is neither running nor called again,
// so its user data may go. A procedure may set another from inside its call.
template <typename TProc> class TNotifySlot {
public:
    void Set(TProc* proc, void* user) {
        std::lock_guard lock(FLock);
        FProc = proc;
        FUser = user;
    }
    template <typename... TArgs> void Call(TArgs... args) {
        std::lock_guard lock(FLock);
        if (FProc) FProc(args..., FUser);
    }

private:
    std::recursive_mutex FLock; // held for the call: Set waits for it
    TProc* FProc = nullptr;
    void* FUser = nullptr;
};

// True on a thread that renders in real time (a device's pump or render
// thread): the allocation test of the tests watches these.
bool IsRenderThread();
void SetRenderThread(bool on);

// Raises the calling thread for real-time sound where the system allows it,
// never failing when it refuses: SCHED_FIFO at priority 10 (or as high as
// RLIMIT_RTPRIO allows), else nice -11 (or as low as RLIMIT_NICE allows),
// else it stays as it was. Says what it got.
enum class TSoundPriority { RealTime, Nice, Unchanged };
TSoundPriority RaiseSoundThread();

// Runs or queues a sync per its kind. Render thread, graph lock held.
void Dispatch(TChannel& ch, const TSync& s, DWORD data);
// Hands a channel to be freed off the render thread; marks its handle dead now.
void DeferFree(const TChannelPtr& c);

// Copies frames between a ring (capacity cap frames) and a flat buffer, in at
// most two runs.
void RingWrite(float* ring, int64_t cap, int chans, int64_t at, const float* src, int64_t frames);
void RingRead(const float* ring, int64_t cap, int chans, int64_t at, float* dst, int64_t frames);

// ---- sample format helpers
void ToFloat(const void* src, float* dst, size_t samples, int bytesPerSample);
void FromFloat(const float* src, void* dst, size_t samples, int bytesPerSample);

// File streams (kx_soundfile.cpp).
TChannelPtr CreateFileStream(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags, int& error);
// A file stream that a mixer, split or device pulls is read ahead by the I/O
// thread from now on. Graph lock held.
void EnableReadAhead(TChannel& c);
// Decodes up to frames ahead for a caller that is about to read them, outside
// the graph lock. Any thread but a render thread.
void Prefill(TChannel& c, int64_t frames);
QWORD FileStreamPosition(TChannel& c, DWORD mode);
void ResetSourceResampler(TMixerSource& s);

} // namespace kx::sound
