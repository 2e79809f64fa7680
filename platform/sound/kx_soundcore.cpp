// Channel core: handles, errors, attributes and slides, DSP chain, syncs,
// notifications, user/dummy/push streams and sample formats.
#include "platform/sound/kx_soundcore.h"
#include "platform/sound/kx_soundcapture.h"
#include "platform/sound/kx_soundcut.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kx::sound {

namespace {
thread_local int tError = 0;
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

thread_local bool tRenderThread = false;
bool IsRenderThread() {
    return tRenderThread;
}
void SetRenderThread(bool on) {
    tRenderThread = on;
}

// Tries real-time scheduling first, then a lower nice value, and reports which one took effect. It
// changes only the calling thread, so each sound thread has to call it for itself.
TSoundPriority RaiseSoundThread() {
    constexpr int kRealTime = 10, kNice = -11;
    sched_param sp{};
    sp.sched_priority = kRealTime;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0) return TSoundPriority::RealTime;
    // Without the right, RLIMIT_RTPRIO may still allow a lower real-time priority.
    rlimit rt{};
    if (getrlimit(RLIMIT_RTPRIO, &rt) == 0 && rt.rlim_cur > 0) {
        // With a limit of 5 the second try asks for priority 5; the request never goes above
        // kRealTime.
        sp.sched_priority = int(std::min<rlim_t>(rt.rlim_cur, kRealTime));
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0) return TSoundPriority::RealTime;
    }
    // Else a lower nice value for this thread alone (Linux keeps one per
    // thread): -11, or as low as RLIMIT_NICE allows (its limit n permits 20 - n).
    const id_t self = id_t(::syscall(SYS_gettid));
    // getpriority may return -1 as a valid nice value, so only errno tells a failure, and it must
    // be cleared first.
    errno = 0;
    const int was = getpriority(PRIO_PROCESS, self);
    if (errno != 0) return TSoundPriority::Unchanged;
    int want = kNice;
    if (setpriority(PRIO_PROCESS, self, want) == 0) return TSoundPriority::Nice;
    rlimit nl{};
    if (getrlimit(RLIMIT_NICE, &nl) != 0) return TSoundPriority::Unchanged;
    // A limit of 30 gives 20 - 30 = -10, which is what is asked for. Capping the limit at 40 keeps
    // an unlimited value from overflowing the int.
    want = std::max(kNice, 20 - int(std::min<rlim_t>(nl.rlim_cur, 40)));
    // Only a step down from the present value is taken, so a tight limit cannot make the thread's
    // priority worse than it was.
    if (want < was && setpriority(PRIO_PROCESS, self, want) == 0) return TSoundPriority::Nice;
    return TSoundPriority::Unchanged;
}

// Recursive, so a thread that holds the lock may take it again, for instance a procedure called
// during rendering that calls back into the layer. Priority inheritance lifts a low-priority
// holder while a real-time thread waits for it.
TGraphMutex::TGraphMutex() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    FInherits = pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT) == 0;
    if (pthread_mutex_init(&FMutex, &a) != 0) {
        // a system without priority-inheriting mutexes: a plain recursive one
        FInherits = false;
        pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&FMutex, &a);
    }
    pthread_mutexattr_destroy(&a);
}

TGraphMutex::~TGraphMutex() {
    pthread_mutex_destroy(&FMutex);
}

void TGraphMutex::lock() {
    const int e = pthread_mutex_lock(&FMutex);
    if (e != 0) throw std::system_error(e, std::generic_category(), "graph lock");
}

bool TGraphMutex::try_lock() {
    return pthread_mutex_trylock(&FMutex) == 0;
}

void TGraphMutex::unlock() {
    pthread_mutex_unlock(&FMutex);
}

// The release order makes what this thread wrote before the call visible to a thread that reads
// the new count with acquire order.
void CutHeldSound() {
    Graph().Cuts.fetch_add(1, std::memory_order_release);
}

void StartHeardAtOnce() {
    Graph().Starts.fetch_add(1, std::memory_order_release);
}

void SetError(int code) {
    tError = code;
}
int LastError() {
    return tError;
}

TGraph& Graph() {
    // Lives to process exit: threads may still hold it.
    static TGraph* graph = [] {
        // The installers get the new graph as an argument because Graph() must not be entered
        // again while its static is being initialised. For the same reason they cannot go through
        // RegisterFxType or the other Register functions here, which call Graph().
        auto* g = new TGraph;
        InstallBuiltinFx(*g);
        InstallDeviceBackends(*g);
        return g;
    }();
    return *graph;
}

void RegisterFxType(DWORD type, TFxFactory factory) {
    std::lock_guard lock(Graph().Lock);
    Graph().FxTypes.emplace_back(type, std::move(factory));
}

void RegisterDeviceBackend(TDeviceFactory factory) {
    std::lock_guard lock(Graph().Lock);
    Graph().Backends.push_back(std::move(factory));
}

void RegisterDeviceInfo(TDeviceInfoProvider provider) {
    std::lock_guard lock(Graph().Lock);
    Graph().DeviceInfos.push_back(std::move(provider));
}

// ---- handle table -----------------------------------------------------------
namespace {
// A handle is 12 bits of generation above 20 bits of slot index: generation 3 in slot 5 gives
// 0x300005. The generation lets an old handle be told from the slot's next user.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenMask = (1u << (32 - kIndexBits)) - 1;
} // namespace

// Returns 0, which Get treats as no channel, when all 2^20 slots are taken; the channel's FHandle
// is then left as it was. The table is not locked here, so the caller must hold the graph's lock.
DWORD TGraph::Register(const TChannelPtr& c) {
    uint32_t index;
    if (!FreeSlots.empty()) {
        index = FreeSlots.front();
        FreeSlots.erase(FreeSlots.begin()); // oldest first: a slot is reused as late as possible
    } else {
        index = uint32_t(Slots.size());
        if (index > kIndexMask) return 0;
        Slots.push_back({});
    }
    Slots[index].chan = c;
    c->FHandle = (Slots[index].gen << kIndexBits) | index;
    return c->FHandle;
}

// Channels already marked as freed but still waiting for the notifier to release them are not
// counted.
int LiveChannelCount() {
    TGraph& g = Graph();
    std::lock_guard lock(g.Lock);
    int n = 0;
    for (const TGraph::TSlot& s : g.Slots)
        if (s.chan && !s.chan->FFreed.load()) ++n;
    return n;
}

TChannelPtr TGraph::Get(DWORD handle) {
    const uint32_t index = handle & kIndexMask;
    const uint32_t gen = handle >> kIndexBits;
    if (handle == 0 || index >= Slots.size()) return nullptr;
    TSlot& s = Slots[index];
    // A generation mismatch means the handle's channel is gone and the slot has moved on. A
    // channel marked by DeferFree is hidden at once, before its slot is cleared.
    if (s.gen != gen || !s.chan || s.chan->FFreed.load()) return nullptr;
    return s.chan;
}

// Sums up render time until at least one second of audio has been made, then publishes the load as
// a percentage and starts again: 20 ms of work for 1 s of audio gives 2.
void TGraph::NoteRender(int64_t renderNs, int64_t audioNs) {
    CpuRenderNs += renderNs;
    CpuAudioNs += audioNs;
    if (CpuAudioNs < 1000000000) return;
    CpuLoad = float(double(CpuRenderNs) * 100.0 / double(CpuAudioNs));
    CpuRenderNs = CpuAudioNs = 0;
}

// Counts occupied slots, so unlike LiveChannelCount it includes channels that are marked as freed
// and not yet unregistered.
int TGraph::LiveHandles() {
    return int(Slots.size() - FreeSlots.size());
}

void TGraph::Unregister(DWORD handle) {
    const uint32_t index = handle & kIndexMask;
    // A stale handle is ignored, so unregistering twice cannot put the same slot on the free list
    // twice.
    if (index >= Slots.size() || Slots[index].gen != handle >> kIndexBits) return;
    TSlot& s = Slots[index];
    s.chan.reset();
    s.gen = (s.gen + 1) & kGenMask;
    // Generation 0 is skipped when the 12 bits wrap after 4095: in slot 0 it would give the handle
    // 0, which means none.
    if (s.gen == 0) s.gen = 1;
    FreeSlots.push_back(index);
}

int CurrentDevice();

// The position is a running frame count, reduced to the ring here. With cap 8, at 14 and 5 frames,
// start is 6: two frames go to the end and three to the beginning. The count must not exceed cap,
// or the second copy would run past the ring.
void RingWrite(float* ring, int64_t cap, int chans, int64_t at, const float* src, int64_t frames) {
    const int64_t start = at % cap, first = std::min(frames, cap - start);
    std::memcpy(ring + start * chans, src, size_t(first * chans) * sizeof(float));
    if (first < frames)
        std::memcpy(ring, src + first * chans, size_t((frames - first) * chans) * sizeof(float));
}

// Takes the same running positions as RingWrite. Frames more than cap behind the writer have been
// overwritten, which is not noticed here.
void RingRead(const float* ring, int64_t cap, int chans, int64_t at, float* dst, int64_t frames) {
    const int64_t start = at % cap, first = std::min(frames, cap - start);
    std::memcpy(dst, ring + start * chans, size_t(first * chans) * sizeof(float));
    if (first < frames)
        std::memcpy(dst + first * chans, ring, size_t((frames - first) * chans) * sizeof(float));
}

// ---- sample formats -----------------------------------------------------------
void ToFloat(const void* src, float* dst, size_t samples, int bps) {
    if (samples == 0) return; // src may be null then
    if (bps == 4) {
        std::memcpy(dst, src, samples * 4);
    } else if (bps == 2) {
        const int16_t* s = static_cast<const int16_t*>(src);
        for (size_t i = 0; i < samples; ++i)
            dst[i] = float(s[i]) / 32768.0f;
    } else {
        // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes about
        // 0.992.
        const uint8_t* s = static_cast<const uint8_t*>(src);
        for (size_t i = 0; i < samples; ++i)
            dst[i] = float(int(s[i]) - 128) / 128.0f;
    }
}

// Floats between 2^23 and 2^24 are exactly 1 apart, so adding this value rounds a small sample to
// a whole number: 2.5 gives 2 and 3.5 gives 4. It needs the default rounding mode and a build that
// may not simplify the sum and difference away.
constexpr float kRoundMagic = 12582912.0f;

void FromFloat(const float* src, void* dst, size_t samples, int bps) {
    if (samples == 0) return; // dst may be null then
    if (bps == 4) {
        std::memcpy(dst, src, samples * 4);
    } else if (bps == 2) {
        // Clamped, then rounded to the nearest (ties to even, as nearbyint)
        // by adding and taking away 1.5·2^23: a loop the compiler vectorises.
        int16_t* d = static_cast<int16_t*>(dst);
        for (size_t i = 0; i < samples; ++i) {
            // Full scale 1.0 would scale to 32768, one more than int16_t holds, hence the uneven
            // limits.
            const float v = std::clamp(src[i] * 32768.0f, -32768.0f, 32767.0f);
            d[i] = int16_t((v + kRoundMagic) - kRoundMagic);
        }
    } else {
        uint8_t* d = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < samples; ++i) {
            const float v = std::clamp(src[i] * 128.0f, -128.0f, 127.0f);
            d[i] = uint8_t(int((v + kRoundMagic) - kRoundMagic) + 128);
        }
    }
}

// ---- channel -----------------------------------------------------------------------
TChannel::TChannel(TKind kind, DWORD freq, int chans, DWORD flags)
    : FFreq(freq), FChans(chans), FFlags(flags), FKind(kind) {
    FVol.value = 1;
    // Room for one block in float, the widest format, so RunDsp can convert a block for a
    // procedure without allocating.
    FScratch.resize(size_t(kMaxBlock) * size_t(std::max(chans, 1)));
}

TChannel::~TChannel() = default;

int TChannel::BytesPerSample() const {
    if (FFlags & BASS_SAMPLE_FLOAT) return 4;
    if (FFlags & BASS_SAMPLE_8BITS) return 1;
    return 2;
}

bool TChannel::Seek(int64_t) {
    return Fail(BASS_ERROR_NOTFILE, false);
}

void TChannel::ResetPosition(int64_t frame) {
    FPos = frame;
    // One frame back, so that a position sync set exactly on the new frame is still due: FireSyncs
    // takes frames after FSyncChecked up to and including FPos.
    FSyncChecked = frame - 1;
    FEnded = false;
}

// Only mixtime syncs count, since they run during rendering at their exact frame. INT64_MAX means
// that none lies ahead.
int64_t TChannel::FramesToEvent() const {
    int64_t best = INT64_MAX;
    const int64_t len = LengthFrames();
    for (const TSync& s : FSyncs) {
        if (!s.mixtime) continue;
        if (s.type == BASS_SYNC_POS && s.frame > FPos) best = std::min(best, s.frame - FPos);
        if (s.type == BASS_SYNC_END && len > FPos) best = std::min(best, len - FPos);
    }
    return best;
}

void TChannel::FirePosSyncs() {
    if (FSyncChecked >= FPos) return;
    const int64_t from = FSyncChecked;
    // Moved on before the syncs run, so a procedure that reads or repositions the channel neither
    // fires them again nor has its new position overwritten.
    FSyncChecked = FPos;
    FireSyncs(BASS_SYNC_POS, 0, from);
}

void TChannel::FireSyncs(DWORD type, DWORD data, int64_t after) {
    // Collect first: a sync procedure may add or remove syncs. TSync is plain
    // data, so this allocates nothing.
    constexpr int kMax = 64;
    // One call fires at most 64 syncs, taken in list order.
    TSync due[kMax];
    int n = 0;
    for (const TSync& s : FSyncs) {
        if (s.type != type || n == kMax) continue;
        if (type == BASS_SYNC_POS && (s.frame <= after || s.frame > FPos)) continue;
        due[n++] = s;
    }
    for (int i = 0; i < n; ++i) {
        // Removed before its procedure runs, so it cannot fire again from within it. It is looked
        // up by id because an earlier procedure may have changed the list.
        if (due[i].onetime) std::erase_if(FSyncs, [&](const TSync& s) { return s.id == due[i].id; });
        Dispatch(*this, due[i], data);
    }
}

// Reads are cut at each position sync, so it fires between the right two frames. At position 1000
// with a sync at 1300, a request for 512 reads 300 frames, fires the sync and then reads the other
// 212.
int TChannel::Read(float* out, int frames, bool canWait) {
    int done = 0;
    while (done < frames && !FEnded) {
        FirePosSyncs();
        int64_t n = std::min(frames - done, kMaxBlock);
        for (const TSync& s : FSyncs)
            if (s.type == BASS_SYNC_POS && s.frame > FPos) n = std::min(n, s.frame - FPos);
        // Cleared before each read, so that a set flag below means this very ReadRaw call came to
        // the loop point.
        FLooped = false;
        const int got = ReadRaw(out + size_t(done) * FChans, int(n), canWait);
        if (got > 0) {
            RunDsp(out + size_t(done) * FChans, got);
            FPos += got;
            done += got;
        }
        FirePosSyncs();
        if (FLooped) {
            ResetPosition(0);
            FireSyncs(BASS_SYNC_END, 0);
            continue;
        }
        // A short read without FEnded only means that no more data is ready now, as with a push
        // stream waiting for Put; it stops the read but fires no end sync.
        if (got < n) {
            if (FEnded) FireSyncs(BASS_SYNC_END, 0);
            break;
        }
    }
    return done;
}

void TChannel::RunDsp(float* buf, int frames) {
    if (FDsps.empty() || frames <= 0) return;
    // Procedures get the channel's own sample format unless the channel or the global setting asks
    // for float. Effects always work on the floats directly.
    const bool floatDsp = (FFlags & BASS_SAMPLE_FLOAT) || Graph().FloatDsp;
    const int bps = floatDsp ? 4 : BytesPerSample();
    for (size_t i = 0; i < FDsps.size(); ++i) {
        TDsp& d = FDsps[i];
        if (d.fx) {
            d.fx->Process(buf, frames, FChans, int(FFreq));
            continue;
        }
        if (!d.proc) continue;
        const DWORD id = d.id;
        if (bps == 4) {
            d.proc(id, FHandle, buf, DWORD(frames * FChans * 4), d.user);
        } else {
            // Each piece goes to the channel's format, through the procedure and back to float.
            // Pieces of kMaxBlock frames are what FScratch can hold, so a longer buffer calls the
            // procedure several times.
            for (int off = 0; off < frames; off += kMaxBlock) {
                const int n = std::min(kMaxBlock, frames - off);
                float* p = buf + size_t(off) * FChans;
                FromFloat(p, FScratch.data(), size_t(n) * FChans, bps);
                d.proc(id, FHandle, FScratch.data(), DWORD(n * FChans * bps), d.user);
                ToFloat(FScratch.data(), p, size_t(n) * FChans, bps);
            }
        }
    }
}

// ---- volume and pan ----------------------------------------------------------------
float VolumeGain(float v, bool curve) {
    // The curve spans 60 dB: 0.5 gives 10^-1.5, about 0.032 or -30 dB. Values of 1 and above are
    // used as they are, so amplification is linear either way.
    if (v <= 0) return 0;
    if (!curve || v >= 1) return v;
    return std::pow(10.0f, 3.0f * (v - 1.0f));
}

void SetAttr(TAttribute& a, float value) {
    a.value = value;
    // A total of -1 means that the slide's length in frames is not worked out yet; Begin does so
    // only then.
    a.total = -1;
    a.sliding = false;
}

namespace {
// Value of a sliding attribute at its current frame; advances it by one.
inline float Step(TAttribute& a) {
    if (!a.sliding) return a.value;
    // A slide from 0 to 1 over 4 frames yields 0, 0.25, 0.5, 0.75 and then exactly 1 on the fifth
    // call, where the target is stored without rounding error.
    if (a.done >= a.total) {
        a.value = a.to;
        a.sliding = false;
        return a.value;
    }
    // frame i of the slide has from + (to - from) * i / total; frame total has to
    a.value = a.from + (a.to - a.from) * float(double(a.done) / double(a.total));
    ++a.done;
    return a.value;
}
// Turns a new slide's milliseconds into frames at the rate it is rendered at: 500 ms at 48000 Hz
// are 24000 frames. A length of zero frames jumps straight to the target.
inline void Begin(TAttribute& a, int rate) {
    if (a.sliding && a.total < 0) {
        a.total = int64_t(a.ms) * rate / 1000;
        a.done = 0;
        if (a.total <= 0) {
            a.value = a.to;
            a.sliding = false;
        }
    }
}
} // namespace

void ApplyVolPan(TChannel& ch, float* buf, int frames, int chans, int rate) {
    TAttribute& vol = ch.FVol;
    TAttribute& pan = ch.FPan;
    Begin(vol, rate);
    Begin(pan, rate);
    const bool curve = Graph().CurveVol != 0;
    // With nothing sliding, the gain is the same for the whole block. Pan only lowers the opposite
    // side: 0.25 leaves the right at full gain and takes the left to 0.75.
    if (!vol.sliding && !pan.sliding) {
        const float g = VolumeGain(vol.value, curve || vol.logCurve);
        if (chans == 2 && pan.value != 0) {
            const float l = g * (pan.value > 0 ? 1 - pan.value : 1);
            const float r = g * (pan.value < 0 ? 1 + pan.value : 1);
            for (int i = 0; i < frames; ++i) {
                buf[2 * i] *= l;
                buf[2 * i + 1] *= r;
            }
        } else if (g != 1.0f) {
            for (int i = 0; i < frames * chans; ++i)
                buf[i] *= g;
        }
        return;
    }
    const bool wasSliding = vol.sliding || pan.sliding;
    for (int i = 0; i < frames; ++i) {
        const float g = VolumeGain(Step(vol), curve || vol.logCurve);
        const float p = Step(pan);
        float* f = buf + size_t(i) * chans;
        if (chans == 2) {
            f[0] *= g * (p > 0 ? 1 - p : 1);
            f[1] *= g * (p < 0 ? 1 + p : 1);
        } else {
            for (int c = 0; c < chans; ++c)
                f[c] *= g;
        }
    }
    // Fires once both slides are at rest, so a volume slide that ends while the pan still moves is
    // reported at the end of the pan slide.
    if (wasSliding && !vol.sliding && !pan.sliding) ch.FireSyncs(BASS_SYNC_SLIDE, 0);
}

// ---- notifications ---------------------------------------------------------------------
TNotifier& TNotifier::Instance() {
    static TNotifier* n = new TNotifier; // outlives static destruction: threads may post late
    return *n;
}

TNotifier::TNotifier() : FRing(kCap) {}

// Never waits for room: a full ring returns false and the caller decides what that means. Dispatch
// lets the notice go, DeferFree takes its mark back.
bool TNotifier::Post(TNotice&& n) {
    {
        std::lock_guard lock(FMutex);
        if (FCount == kCap) return false;
        FRing[(FHead + FCount) % kCap] = std::move(n);
        ++FCount;
    }
    FCv.notify_one();
    return true;
}

void TNotifier::Start() {
    std::lock_guard lock(FMutex);
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
}

bool TNotifier::PopDue(TNotice& out, bool all) {
    std::lock_guard lock(FMutex);
    if (FCount == 0) return false;
    // Only the oldest notice is looked at, so a later one waits behind it even if it is due
    // sooner. This keeps notices in the order they were posted.
    if (!all && FRing[FHead].dueNs > NowNs()) return false;
    out = std::move(FRing[FHead]);
    FRing[FHead] = TNotice{};
    FHead = (FHead + 1) % kCap;
    --FCount;
    return true;
}

namespace {
void Deliver(TNotice& n) {
    if (n.toFree) {
        // The notifier's mutex is not held here, so freeing can wait for the graph's lock while
        // other threads go on posting.
        std::lock_guard lock(Graph().Lock);
        FreeChannel(n.toFree);
        n.toFree.reset();
        return;
    }
    if (n.proc) n.proc(n.sync, n.chan, n.data, n.user);
}
} // namespace

// Delivers on the calling thread and without regard to due times, including notices that the
// procedures post meanwhile.
void TNotifier::DeliverPending() {
    TNotice n;
    while (PopDue(n, true))
        Deliver(n);
}

void TNotifier::Run() {
    for (;;) {
        TNotice n;
        {
            std::unique_lock lock(FMutex);
            FCv.wait(lock, [&] { return FStop || FCount > 0; });
            if (FStop) return;
            const int64_t due = FRing[FHead].dueNs;
            const int64_t now = NowNs();
            if (due > now) {
                FCv.wait_until(lock, std::chrono::system_clock::now() + std::chrono::nanoseconds(due - now));
                // The wait may end early, and DeliverPending may have emptied the ring meanwhile,
                // so the loop starts over and looks at the head again.
                continue;
            }
        }
        if (PopDue(n, false)) Deliver(n);
    }
}

void TNotifier::Shutdown() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FCv.notify_all();
    // Joined without the mutex, which Run needs in order to see FStop. Calling this from a
    // notification procedure would make the thread join itself. Notices still queued stay in the
    // ring, and clearing FStop lets Start run a new thread.
    if (FThread.joinable()) FThread.join();
    std::lock_guard lock(FMutex);
    FStop = false;
}

void Dispatch(TChannel& ch, const TSync& s, DWORD data) {
    if (!s.proc) return;
    // Mixtime procedures run right here on the rendering thread. The others are delayed by the
    // device's latency, so that they arrive about when the sound is heard.
    if (s.mixtime) {
        s.proc(s.id, ch.FHandle, data, s.user);
        return;
    }
    TNotice n;
    n.proc = s.proc;
    n.sync = s.id;
    n.chan = ch.FHandle;
    n.data = data;
    n.user = s.user;
    TDevice* dev = Graph().Device(ch.FDevice);
    n.dueNs = NowNs() + (dev ? dev->LatencyNs() : 0);
    TNotifier::Instance().Post(std::move(n));
}

void DeferFree(const TChannelPtr& c) {
    // The exchange lets just one caller queue the channel. The notice then holds a reference, so
    // the channel lives until the notifier's thread frees it.
    if (c->FFreed.exchange(true)) return;
    TNotice n;
    n.toFree = c;
    if (!TNotifier::Instance().Post(std::move(n))) c->FFreed = false; // queue full: try again later
}

// ---- user, dummy and push streams ------------------------------------------------------------
TUserStream::TUserStream(DWORD freq, int chans, DWORD flags, STREAMPROC* proc, void* user)
    : TChannel(TKind::User, freq, chans, flags), FProc(proc), FUser(user) {
    FRaw.resize(size_t(kMaxBlock) * chans * 4);
}

int TUserStream::ReadRaw(float* out, int frames, bool) {
    const int bpf = int(BytesPerFrame());
    const DWORD r = FProc(FHandle, FRaw.data(), DWORD(frames * bpf), FUser);
    const bool end = (r & BASS_STREAMPROC_END) != 0;
    // The end flag shares the return value with the byte count, so it is masked off first. A count
    // beyond the request is cut, and an incomplete last frame is dropped below.
    const DWORD bytes = std::min<DWORD>(r & ~BASS_STREAMPROC_END, DWORD(frames * bpf));
    const int got = int(bytes / bpf);
    ToFloat(FRaw.data(), out, size_t(got) * FChans, BytesPerSample());
    if (end) FEnded = true;
    return got;
}

TPushStream::TPushStream(DWORD freq, int chans, DWORD flags) : TChannel(TKind::Push, freq, chans, flags) {
    FBuf.resize(size_t(freq) * chans); // a second to start with; grows on Put
}

int64_t TPushStream::Put(const void* data, DWORD bytes, bool end) {
    const int bps = BytesPerSample();
    // Whole frames only: 10 bytes of 16-bit stereo are 2 frames, or 4 samples, and the last 2
    // bytes are ignored. FRead counts samples while FQueued counts frames.
    const size_t samples = (bytes / (bps * FChans)) * FChans;
    const size_t queued = size_t(FQueued) * FChans;
    if (queued + samples > FBuf.size()) {
        std::vector<float> bigger(std::max(FBuf.size() * 2, queued + samples));
        // The queued samples are unrolled to the front of the larger buffer, since a wrapped ring
        // cannot simply be extended.
        for (size_t i = 0; i < queued; ++i)
            bigger[i] = FBuf[(FRead + i) % FBuf.size()];
        FBuf.swap(bigger);
        FRead = 0;
    }
    const size_t cap = FBuf.size();
    size_t w = (FRead + queued) % cap;
    const size_t chunk = std::min(samples, cap - w);
    ToFloat(data, FBuf.data() + w, chunk, bps);
    if (chunk < samples)
        ToFloat(static_cast<const uint8_t*>(data) + chunk * bps, FBuf.data(), samples - chunk, bps);
    FQueued += int64_t(samples / FChans);
    if (end) FEndQueued = true;
    return FQueued;
}

int TPushStream::ReadRaw(float* out, int frames, bool) {
    const int n = int(std::min<int64_t>(frames, FQueued));
    const size_t cap = FBuf.size();
    const size_t samples = size_t(n) * FChans;
    const size_t chunk = std::min(samples, cap - FRead);
    std::memcpy(out, FBuf.data() + FRead, chunk * 4);
    if (chunk < samples) std::memcpy(out + chunk, FBuf.data(), (samples - chunk) * 4);
    FRead = (FRead + samples) % cap;
    FQueued -= n;
    // The end counts only once the queue has run dry. Without it an empty queue returns 0 frames
    // and the stream stays open for the next Put.
    if (FQueued == 0 && FEndQueued) FEnded = true;
    return n;
}

} // namespace kx::sound
