// The low-latency channel method on JACK (the BASS_ASIO_… calls). A device is
// a JACK client with ports; its channels are those ports. Started, it opens
// one output stream over all its output channels and one input stream over
// all its inputs (each a ring stream); the streams' threads call the channel
// procedures and (de)interleave their channel groups.
#include "platform/sound/kx_soundasio.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundrt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace kx::sound {

namespace {

// The result code of the last call on this thread that went through AsioFail or AsioOk, so one
// thread never reads another's error.
thread_local int tAsioError = 0;
// The device number this thread works on, set by Init and SetDevice. A thread that has called
// neither keeps -1, which is never a key in gAsio, so its calls fail with BASS_ERROR_INIT.
thread_local int tAsio = -1;

// Sets the code and passes the value through, so an entry point can fail in one return statement.
// AsioOk does the same but writes BASS_OK, which means a success wipes out an earlier error.
template <typename T> T AsioFail(int code, T value) {
    tAsioError = code;
    return value;
}
template <typename T> T AsioOk(T value) {
    tAsioError = BASS_OK;
    return value;
}

// One client with its two directions merged. The strings are borrowed pointers, and
// BASS_ASIO_GetDeviceInfo hands them out after its list is gone, so the text must outlive the
// entry.
struct TAsioEntry {
    const char* name = "";
    const char* driver = "";
    TRtEntry out, in;
    bool hasOut = false, hasIn = false;
};

// JACK clients with output or input ports, by name, in the order listed.
std::vector<TAsioEntry> AsioList(bool refresh) {
    std::vector<TAsioEntry> list;
    // Outputs come first and inputs are merged in by driver string. With outputs A and B and
    // inputs B and C the list is A, B (both ways), C. The position is the device number that
    // GetDeviceInfo and Init share, so changing this order renumbers devices.
    for (const bool input : {false, true})
        for (const TRtEntry& e : RtDevices(input, refresh)) {
            if (e.api != RtAudio::UNIX_JACK) continue;
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const TAsioEntry& a) { return std::strcmp(a.driver, e.driver) == 0; });
            if (it == list.end()) {
                list.emplace_back();
                // emplace_back may have moved the elements, so the iterator is taken afresh.
                it = list.end() - 1;
                it->name = e.name;
                it->driver = e.driver;
            }
            (input ? it->in : it->out) = e;
            (input ? it->hasIn : it->hasOut) = true;
        }
    return list;
}

int SampleBytes(DWORD format) {
    switch (format) {
    case BASS_ASIO_FORMAT_16BIT:
        return 2;
    case BASS_ASIO_FORMAT_24BIT:
        return 3;
    default:
        return 4;
    }
}

// Turns one stored sample into a float with full scale at 1.0. Copying with memcpy lets p have any
// alignment, as samples lie packed in a byte buffer.
float ReadSample(const uint8_t* p, DWORD format) {
    switch (format) {
    case BASS_ASIO_FORMAT_16BIT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return float(v) / 32768.0f;
    }
    case BASS_ASIO_FORMAT_24BIT: {
        // The three bytes, lowest first, go into the top of a 32-bit word, and the shift back down
        // carries the sign with it. FF FF FF becomes FFFFFF00, which is -256, then -1.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v) / 8388608.0f;
    }
    case BASS_ASIO_FORMAT_32BIT: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(double(v) / 2147483648.0);
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void WriteSample(uint8_t* p, float x, DWORD format) {
    const double c = std::clamp(double(x), -1.0, 1.0);
    switch (format) {
    case BASS_ASIO_FORMAT_16BIT: {
        // Full scale is 32768 but the largest int16_t is 32767, so the product is clamped again:
        // 1.0 gives 32767 and -1.0 gives -32768. The wider formats do the same with their own
        // limits.
        const int16_t v = int16_t(std::lround(std::clamp(c * 32768.0, -32768.0, 32767.0)));
        std::memcpy(p, &v, 2);
        break;
    }
    case BASS_ASIO_FORMAT_24BIT: {
        const int32_t v = int32_t(std::lround(std::clamp(c * 8388608.0, -8388608.0, 8388607.0)));
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        break;
    }
    case BASS_ASIO_FORMAT_32BIT: {
        const int32_t v = int32_t(std::llround(std::clamp(c * 2147483648.0, -2147483648.0, 2147483647.0)));
        std::memcpy(p, &v, 4);
        break;
    }
    // Float samples are stored as they came, without the clamp, so values beyond full scale
    // survive.
    default:
        std::memcpy(p, &x, 4);
    }
}

} // namespace

// ---- channel layout -------------------------------------------------------------------------------
TAsioLayout::TAsioLayout(int channels) : FChans(size_t(std::max(channels, 0))) {
    // Room for kMaxBlock frames of every channel at 4 bytes, the widest sample. Fill and Drain
    // index it without a check, so they must not be given more than kMaxBlock frames.
    FBytes.resize(size_t(kMaxBlock) * std::max<size_t>(FChans.size(), 1) * 4);
    // A group holds at most every channel once, so GroupOf never has to allocate on a stream
    // thread.
    FGroup.reserve(FChans.size());
}

// The index is unsigned, so a negative number cast to DWORD becomes huge and yields null like any
// other bad channel.
TAsioChan* TAsioLayout::Channel(DWORD c) {
    return c < FChans.size() ? &FChans[c] : nullptr;
}

bool TAsioLayout::AnyEnabled() const {
    return std::any_of(FChans.begin(), FChans.end(), [](const TAsioChan& c) { return c.enabled; });
}

// A null procedure disables the channel. Either way an earlier join and a pause are dropped, while
// the format stays.
bool TAsioLayout::Enable(DWORD c, ASIOPROC* proc, void* user) {
    TAsioChan* ch = Channel(c);
    if (!ch) return false;
    ch->enabled = proc != nullptr;
    ch->proc = proc;
    ch->user = user;
    ch->joinedTo = -1;
    ch->paused = false;
    return true;
}

bool TAsioLayout::Join(DWORD c, int master) {
    TAsioChan* ch = Channel(c);
    if (!ch) return false;
    if (master < 0) { // −1 undoes a join
        ch->joinedTo = -1;
        // Joining cleared the procedure, so undoing a join leaves the channel disabled until
        // Enable supplies a new one. A channel that was not joined keeps its procedure and stays
        // enabled.
        ch->enabled = ch->proc != nullptr;
        return true;
    }
    TAsioChan* m = Channel(DWORD(master));
    // The master must exist, differ from c and not be joined itself, because GroupOf collects only
    // direct joins. With 1 joined to 0, joining 2 to 1 is refused; 2 has to name 0.
    if (!m || DWORD(master) == c || m->joinedTo >= 0) return false;
    ch->joinedTo = master;
    ch->enabled = true;
    ch->proc = nullptr;
    return true;
}

// A negative channel means the whole side. The enable step must come before the join step, which
// derives enabled from proc: with both flags set the procedure is already gone and the channel
// ends up disabled.
void TAsioLayout::Reset(int channel, DWORD flags) {
    const int from = channel < 0 ? 0 : channel, to = channel < 0 ? Size() : std::min(channel + 1, Size());
    for (int c = from; c < to; ++c) {
        TAsioChan& ch = FChans[size_t(c)];
        if (flags & BASS_ASIO_RESET_ENABLE) {
            ch.enabled = false;
            ch.proc = nullptr;
        }
        if (flags & BASS_ASIO_RESET_JOIN) {
            ch.joinedTo = -1;
            ch.enabled = ch.proc != nullptr;
        }
        if (flags & BASS_ASIO_RESET_PAUSE) ch.paused = false;
        if (flags & BASS_ASIO_RESET_FORMAT) ch.format = BASS_ASIO_FORMAT_FLOAT;
    }
}

// The channels whose data one procedure call carries: c, then those joined to it.
void TAsioLayout::GroupOf(int c) {
    FGroup.clear();
    FGroup.push_back(c);
    // Members follow the master in ascending channel number, whatever order they were joined in:
    // with 3 and then 1 joined to 2, the data is laid out 2, 1, 3.
    for (int j = 0; j < Size(); ++j)
        if (FChans[size_t(j)].joinedTo == c) FGroup.push_back(j);
}

void TAsioLayout::Fill(float* out, int frames) {
    const int width = Size();
    // Silence is laid down first, so disabled or paused channels and the tail of a short delivery
    // need no handling of their own.
    std::memset(out, 0, size_t(frames) * width * sizeof(float));
    for (int c = 0; c < width; ++c) {
        const TAsioChan& ch = FChans[size_t(c)];
        // Only a group's master makes a call. Its pause flag and format therefore govern the whole
        // group, and those of joined channels are not consulted.
        if (!ch.enabled || ch.joinedTo >= 0 || ch.paused || !ch.proc) continue;
        GroupOf(c);
        const int bps = SampleBytes(ch.format), k = int(FGroup.size());
        const DWORD want = DWORD(frames) * k * bps;
        // The count returned is capped at the bytes asked for, so the loop below cannot read
        // beyond this block's data.
        const DWORD got = std::min(ch.proc(FALSE, DWORD(c), FBytes.data(), want, ch.user), want);
        // Only complete frames are used. For 256 frames of two 16-bit channels want is 1024; if
        // 1002 bytes come back, 250 frames are played, the 2 odd bytes are dropped and the last 6
        // frames stay silent.
        const int full = int(got / DWORD(k * bps));
        for (int f = 0; f < full; ++f)
            for (int i = 0; i < k; ++i)
                out[size_t(f) * width + FGroup[size_t(i)]] =
                    ReadSample(FBytes.data() + (size_t(f) * k + i) * bps, ch.format);
    }
}

// The reverse of Fill: each group is packed in its master's format and handed over with TRUE for
// input. The procedure's return value is ignored. FBytes is reused for the next group, so the data
// is valid only during the call.
void TAsioLayout::Drain(const float* in, int frames) {
    const int width = Size();
    for (int c = 0; c < width; ++c) {
        const TAsioChan& ch = FChans[size_t(c)];
        if (!ch.enabled || ch.joinedTo >= 0 || ch.paused || !ch.proc) continue;
        GroupOf(c);
        const int bps = SampleBytes(ch.format), k = int(FGroup.size());
        for (int f = 0; f < frames; ++f)
            for (int i = 0; i < k; ++i)
                WriteSample(FBytes.data() + (size_t(f) * k + i) * bps,
                            in[size_t(f) * width + FGroup[size_t(i)]], ch.format);
        ch.proc(TRUE, DWORD(c), FBytes.data(), DWORD(frames) * k * bps, ch.user);
    }
}

namespace {

struct TAsioDevice {
    explicit TAsioDevice(const TAsioEntry& e)
        : entry(e), outs(e.hasOut ? int(e.out.chans) : 0), ins(e.hasIn ? int(e.in.chans) : 0),
          outStream(e.out), inStream(e.in) {
        // The rate is the first one listed for the output side, or for the input side of a client
        // without outputs, and 48000 if none is listed. A missing side gets a layout of no
        // channels, so every channel number on it is rejected.
        const TRtEntry& any = e.hasOut ? e.out : e.in;
        rate = any.rates.empty() ? 48000 : double(any.rates.front());
    }
    TAsioEntry entry;
    double rate;
    TAsioLayout outs, ins; // changed only while stopped
    bool started = false;
    // Declared after the layouts and so destroyed before them, as the stream callbacks point into
    // this object.
    TRingStream outStream, inStream;
};

std::mutex gAsioMutex; // guards gAsio
// Keyed by position in AsioList. Shared ownership lets a call that already holds a device finish
// with it while another thread frees it.
std::map<int, std::shared_ptr<TAsioDevice>> gAsio;
TNotifySlot<ASIONOTIFYPROC>& AsioNotify() {
    static auto* slot = new TNotifySlot<ASIONOTIFYPROC>; // lives to process exit: the notification thread may call late
    return *slot;
}

// The slot is consulted on delivery rather than when the notice is posted, so the procedure in
// place at that moment gets the code.
void AsioNotifyTrampoline(HSYNC, DWORD, DWORD code, void*) {
    AsioNotify().Call(code);
}

std::shared_ptr<TAsioDevice> Current() {
    std::lock_guard lock(gAsioMutex);
    auto it = gAsio.find(tAsio);
    return it == gAsio.end() ? nullptr : it->second;
}

TAsioChan* Channel(TAsioDevice& d, BOOL input, DWORD channel) {
    return (input ? d.ins : d.outs).Channel(channel);
}

} // namespace

} // namespace kx::sound

using namespace kx::sound;

int BASS_ASIO_ErrorGetCode() {
    return tAsioError;
}

BOOL BASS_ASIO_GetDeviceInfo(DWORD device, BASS_ASIO_DEVICEINFO* info) {
    if (!info) return AsioFail(BASS_ERROR_ILLPARAM, FALSE);
    // A rescan is requested only for device 0, so a caller counting up from zero refreshes once
    // and then walks on without asking again. The walk ends with BASS_ERROR_DEVICE.
    const std::vector<TAsioEntry> list = AsioList(device == 0);
    if (device >= list.size()) return AsioFail(BASS_ERROR_DEVICE, FALSE);
    info->name = list[device].name;
    info->driver = list[device].driver;
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_Init(int device, DWORD) {
    const std::vector<TAsioEntry> list = AsioList(false);
    if (device == -1) device = 0;
    if (device < 0 || device >= int(list.size())) return AsioFail(BASS_ERROR_DEVICE, FALSE);
    std::lock_guard lock(gAsioMutex);
    // Selected before the duplicate check, so a thread that gets BASS_ERROR_ALREADY can still go
    // on to use the device.
    tAsio = device;
    if (gAsio.count(device)) return AsioFail(BASS_ERROR_ALREADY, FALSE);
    gAsio[device] = std::make_shared<TAsioDevice>(list[size_t(device)]);
    StartNotifier();
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_SetDevice(DWORD device) {
    std::lock_guard lock(gAsioMutex);
    if (!gAsio.count(int(device))) return AsioFail(BASS_ERROR_INIT, FALSE);
    tAsio = int(device);
    return AsioOk(TRUE);
}

DWORD BASS_ASIO_GetDevice() {
    // Looks the device up instead of trusting tAsio, which keeps its number after the device has
    // been freed.
    if (!Current()) return AsioFail(BASS_ERROR_INIT, DWORD(-1));
    return AsioOk(DWORD(tAsio));
}

BOOL BASS_ASIO_Free() {
    std::shared_ptr<TAsioDevice> d;
    {
        std::lock_guard lock(gAsioMutex);
        auto it = gAsio.find(tAsio);
        if (it == gAsio.end()) return AsioFail(BASS_ERROR_INIT, FALSE);
        // Taken out of the map under the lock but stopped after it is released, since a channel
        // procedure still running may call functions here that need gAsioMutex.
        d = std::move(it->second);
        gAsio.erase(it);
    }
    d->outStream.Stop();
    d->inStream.Stop();
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_GetInfo(BASS_ASIO_INFO* info) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    if (!info) return AsioFail(BASS_ERROR_ILLPARAM, FALSE);
    *info = {};
    std::snprintf(info->name, sizeof info->name, "%s", d->entry.name);
    info->version = 2;
    info->inputs = DWORD(d->ins.Size());
    info->outputs = DWORD(d->outs.Size());
    // The real period is known only from running streams, and the larger of the two is reported;
    // until then 256 stands in.
    const int period = d->started ? std::max(d->outStream.Period(), d->inStream.Period()) : 256;
    info->bufmin = info->bufmax = info->bufpref = DWORD(period); // the server's period rules
    info->bufgran = 0;
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_ChannelGetInfo(BOOL input, DWORD channel, BASS_ASIO_CHANNELINFO* info) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    const TAsioChan* ch = Channel(*d, input, channel);
    if (!ch || !info) return AsioFail(BASS_ERROR_ILLPARAM, FALSE);
    info->group = 0;
    info->format = ch->format;
    // The server's own client names its ports so; others get plain numbers.
    if (std::strcmp(d->entry.driver, "jack:system") == 0)
        std::snprintf(info->name, sizeof info->name, "%s_%u", input ? "capture" : "playback", channel + 1);
    else
        std::snprintf(info->name, sizeof info->name, "%s %u", input ? "in" : "out", channel + 1);
    return AsioOk(TRUE);
}

double BASS_ASIO_GetRate() {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, -1.0);
    return AsioOk(d->rate);
}

BOOL BASS_ASIO_SetRate(double rate) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    // The rate is never changed, only confirmed to within half a hertz: at 48000, asking for
    // 47999.6 succeeds and 44100 fails.
    return std::fabs(rate - d->rate) < 0.5 ? AsioOk(TRUE) : AsioFail(BASS_ERROR_FREQ, FALSE);
}

BOOL BASS_ASIO_ChannelEnable(BOOL input, DWORD channel, ASIOPROC* proc, void* user) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    // The stream threads read the layout without a lock, so enabling, joining and format changes
    // are refused while started.
    if (d->started) return AsioFail(BASS_ERROR_START, FALSE);
    return (input ? d->ins : d->outs).Enable(channel, proc, user) ? AsioOk(TRUE)
                                                                  : AsioFail(BASS_ERROR_ILLPARAM, FALSE);
}

BOOL BASS_ASIO_ChannelJoin(BOOL input, DWORD channel, int channel2) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    if (d->started) return AsioFail(BASS_ERROR_START, FALSE);
    return (input ? d->ins : d->outs).Join(channel, channel2) ? AsioOk(TRUE)
                                                              : AsioFail(BASS_ERROR_ILLPARAM, FALSE);
}

BOOL BASS_ASIO_ChannelSetRate(BOOL input, DWORD channel, double rate) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    if (!Channel(*d, input, channel)) return AsioFail(BASS_ERROR_ILLPARAM, FALSE);
    // 0 means the device's rate; JACK runs at one rate and we do not resample.
    return rate == 0 || std::fabs(rate - d->rate) < 0.5 ? AsioOk(TRUE) : AsioFail(BASS_ERROR_FREQ, FALSE);
}

BOOL BASS_ASIO_ChannelSetFormat(BOOL input, DWORD channel, DWORD format) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    if (d->started) return AsioFail(BASS_ERROR_START, FALSE);
    TAsioChan* ch = Channel(*d, input, channel);
    if (!ch) return AsioFail(BASS_ERROR_ILLPARAM, FALSE);
    // Keeps unknown values out of SampleBytes, ReadSample and WriteSample, whose default branches
    // would treat them as 4-byte floats.
    if (format < BASS_ASIO_FORMAT_16BIT || format > BASS_ASIO_FORMAT_FLOAT)
        return AsioFail(BASS_ERROR_FORMAT, FALSE);
    ch->format = format;
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_ChannelPause(BOOL input, DWORD channel) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    TAsioChan* ch = Channel(*d, input, channel);
    if (!ch) return AsioFail(BASS_ERROR_ILLPARAM, FALSE);
    // Allowed while started, unlike the other channel settings. Pausing a joined channel has no
    // effect on its own, as Fill and Drain test only the master.
    ch->paused = true;
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_ChannelReset(BOOL input, int channel, DWORD flags) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    TAsioLayout& side = input ? d->ins : d->outs;
    // Negative numbers pass on purpose: Reset takes them as all channels of this side.
    if (channel >= side.Size()) return AsioFail(BASS_ERROR_ILLPARAM, FALSE);
    // Unpausing is allowed while running; everything else changes the layout.
    if (d->started && (flags & ~DWORD(BASS_ASIO_RESET_PAUSE))) return AsioFail(BASS_ERROR_START, FALSE);
    side.Reset(channel, flags);
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_Start(DWORD buflen, DWORD) {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    if (d->started) return AsioFail(BASS_ERROR_ALREADY, FALSE);
    // The callbacks get a plain pointer because the device owns the streams; a shared_ptr captured
    // there would make the device keep itself alive.
    TAsioDevice* raw = d.get();
    const auto lost = [] { PostDeviceNotice(AsioNotifyTrampoline, 0, BASS_ASIO_NOTIFY_RESET); };
    // buflen can only raise the figure above 3072: 512 gives 3072, 4096 stays 4096.
    const int64_t ahead = std::max<int64_t>(buflen, 3 * 1024);
    // A side with nothing enabled is not opened. An opened one spans all its channels, so a
    // channel's number is also its place in the interleaved frame. With neither side enabled Start
    // still succeeds.
    if (d->outs.AnyEnabled() &&
        !d->outStream.Start(
            true, d->outs.Size(), DWORD(d->rate), ahead,
            [raw](float* out, int frames) { raw->outs.Fill(out, frames); }, nullptr, lost, "kx-asio"))
        return AsioFail(BASS_ERROR_DEVICE, FALSE);
    if (d->ins.AnyEnabled() &&
        !d->inStream.Start(
            false, d->ins.Size(), DWORD(d->rate), ahead, nullptr,
            [raw](const float* in, int frames) { raw->ins.Drain(in, frames); }, lost, "kx-asio-in")) {
        // The output may already be running, and started is still false, so it is closed here to
        // leave the device as it was before the call.
        d->outStream.Stop();
        return AsioFail(BASS_ERROR_DEVICE, FALSE);
    }
    d->started = true;
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_Stop() {
    const auto d = Current();
    if (!d) return AsioFail(BASS_ERROR_INIT, FALSE);
    if (!d->started) return AsioFail(BASS_ERROR_START, FALSE);
    d->outStream.Stop();
    d->inStream.Stop();
    // Cleared only after both streams have stopped, so layout changes stay refused until then.
    d->started = false;
    return AsioOk(TRUE);
}

BOOL BASS_ASIO_IsStarted() {
    const auto d = Current();
    // Having no device counts as not started rather than as an error, so the code is BASS_OK
    // either way.
    return AsioOk(BOOL(d && d->started));
}

BOOL BASS_ASIO_SetNotify(ASIONOTIFYPROC* proc, void* user) {
    // There is one slot for the whole process, not one per device, and it can be set before any
    // Init.
    AsioNotify().Set(proc, user);
    return AsioOk(TRUE);
}
