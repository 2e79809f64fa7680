// PulseAudio on libpulse. RtAudio's PulseAudio back-end knows only the
// default device and nothing of removals, so the layer talks to the server
// itself: a short-lived plain main loop for the device lists, and one
// threaded main loop per stream whose thread is the device callback's.
#include "platform/sound/kx_soundpulse.h"
#include "platform/sound/kx_soundcore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <pulse/pulseaudio.h>

namespace kx::sound {

// ---- device lists -------------------------------------------------------------------------------
namespace {

struct TProbe {
    bool input = false;
    int pending = 2; // server information and the device list
    std::string defSink, defSource;
    std::vector<TPulseDevice> list;
};

void OnServerInfo(pa_context*, const pa_server_info* i, void* ud) {
    auto* p = static_cast<TProbe*>(ud);
    if (i) {
        p->defSink = i->default_sink_name ? i->default_sink_name : "";
        p->defSource = i->default_source_name ? i->default_source_name : "";
    }
    --p->pending;
}

void OnSinkInfo(pa_context*, const pa_sink_info* i, int eol, void* ud) {
    auto* p = static_cast<TProbe*>(ud);
    if (eol || !i) {
        --p->pending;
        return;
    }
    p->list.push_back({i->name, i->description ? i->description : i->name, i->sample_spec.channels,
                       i->sample_spec.rate, false, false});
}

void OnSourceInfo(pa_context*, const pa_source_info* i, int eol, void* ud) {
    auto* p = static_cast<TProbe*>(ud);
    if (eol || !i) {
        --p->pending;
        return;
    }
    p->list.push_back({i->name, i->description ? i->description : i->name, i->sample_spec.channels,
                       i->sample_spec.rate, false, i->monitor_of_sink != PA_INVALID_INDEX});
}

} // namespace

std::vector<TPulseDevice> PulseDevices(bool input) {
    TProbe probe;
    probe.input = input;
    pa_mainloop* ml = pa_mainloop_new();
    if (!ml) return {};
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(ml), "kx-devices");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool asked = false, ok = false;
    if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t st = pa_context_get_state(ctx);
            if (!PA_CONTEXT_IS_GOOD(st)) break;
            if (st == PA_CONTEXT_READY && !asked) {
                asked = true;
                pa_operation* a = pa_context_get_server_info(ctx, OnServerInfo, &probe);
                pa_operation* b = input ? pa_context_get_source_info_list(ctx, OnSourceInfo, &probe)
                                        : pa_context_get_sink_info_list(ctx, OnSinkInfo, &probe);
                if (a) pa_operation_unref(a);
                if (b) pa_operation_unref(b);
                if (!a || !b) break;
            }
            if (asked && probe.pending <= 0) {
                ok = true;
                break;
            }
            if (pa_mainloop_prepare(ml, 50'000) < 0 || pa_mainloop_poll(ml) < 0 ||
                pa_mainloop_dispatch(ml) < 0)
                break;
        }
    }
    if (ctx) {
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
    }
    pa_mainloop_free(ml);
    if (!ok) return {};
    const std::string& def = input ? probe.defSource : probe.defSink;
    for (TPulseDevice& d : probe.list)
        d.isDefault = d.name == def;
    return probe.list;
}

unsigned PulsePlaybackFrames(unsigned rate, unsigned period, unsigned ahead) {
    const unsigned part = std::clamp(unsigned(uint64_t(ahead) * 4 / 5), rate / 4, rate * 2 / 5); // 250–400 ms
    return std::max(period * 4, part);
}

// ---- streams ------------------------------------------------------------------------------------
struct TPulseStream::TImpl {
    pa_threaded_mainloop* ml = nullptr;
    pa_context* ctx = nullptr;
    pa_stream* stream = nullptr;
    bool output = true;
    unsigned chans = 2, period = 256;
    long latency = 0;
    uint32_t deviceIndex = PA_INVALID_INDEX; // set once connected; the removal to watch for
    TPulseCallback cb = nullptr;
    TPulseFlush flush = nullptr;
    void* user = nullptr;
    std::atomic<bool>* failed = nullptr;
    std::atomic<bool> running{false};
    bool raised = false;        // the stream's thread runs at real-time priority
    std::vector<float> silence; // stands in for a hole in the recorded data
    // Writes again after a short write, as soon as the render thread may
    // have filled its ring again (it looks every quarter period): a stream
    // that ran dry and waits for its start level plays again that much sooner.
    pa_time_event* retry = nullptr;
    pa_usec_t retryUs = 1000;
    std::atomic<pa_stream*> retried{nullptr}; // the stream it writes to, once connected
    std::atomic<int64_t> underflows{0};
    bool flushed = false; // dropped what the server held; not yet playing again

    void Fail() {
        running = false;
        if (failed) failed->store(true);
    }

    static void OnContextState(pa_context* c, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        const pa_context_state_t st = pa_context_get_state(c);
        if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) self->Fail();
        pa_threaded_mainloop_signal(self->ml, 0);
    }

    static void OnStreamState(pa_stream* s, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_READY) self->deviceIndex = pa_stream_get_device_index(s);
        if (st == PA_STREAM_FAILED || (st == PA_STREAM_TERMINATED && self->running)) self->Fail();
        pa_threaded_mainloop_signal(self->ml, 0);
    }

    // A stream whose device was removed may be moved elsewhere by the server:
    // for us the device is lost all the same.
    static void OnEvent(pa_context*, pa_subscription_event_type_t t, uint32_t idx, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const auto mine = self->output ? PA_SUBSCRIPTION_EVENT_SINK : PA_SUBSCRIPTION_EVENT_SOURCE;
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE && facility == mine && idx == self->deviceIndex)
            self->Fail();
    }

    // The stream's thread is the device callback's: real-time where allowed,
    // so a busy machine does not starve the server's buffer.
    void RaisePriority() {
        if (raised) return;
        raised = true;
        RaiseSoundThread();
    }

    static void OnWrite(pa_stream* s, size_t nbytes, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        self->RaisePriority();
        const size_t frameBytes = sizeof(float) * self->chans;
        if (self->flush && self->flush(self->user)) {
            // What the server holds goes; what the callback gives next is
            // heard as soon as the server has its start level again (it asks
            // for the rest once it has dropped the old).
            if (pa_operation* op = pa_stream_flush(s, nullptr, nullptr)) pa_operation_unref(op);
            self->flushed = true;
        }
        while (nbytes >= frameBytes) {
            void* buf = nullptr;
            size_t n = nbytes;
            if (pa_stream_begin_write(s, &buf, &n) < 0 || !buf) return;
            const unsigned frames = unsigned(n / frameBytes);
            const unsigned got =
                frames ? std::min(frames, self->cb(static_cast<float*>(buf), nullptr, frames, self->user))
                       : 0;
            if (got == 0) {
                pa_stream_cancel_write(s);
            } else {
                pa_stream_write(s, buf, got * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
                nbytes -= got * frameBytes;
            }
            if (got < frames || frames == 0) {
                // Short: the server asks again only as it plays, which it may
                // not do while it waits for this stream. Ask ourselves.
                if (self->retry)
                    pa_context_rttime_restart(self->ctx, self->retry, pa_rtclock_now() + self->retryUs);
                return;
            }
        }
    }

    // The server running dry after a flush is no drop-out: the flush asked it to.
    static void OnUnderflow(pa_stream*, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        if (!self->flushed) ++self->underflows;
    }
    static void OnStarted(pa_stream*, void* ud) { static_cast<TImpl*>(ud)->flushed = false; }

    static void OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        pa_stream* s = self->retried.load(std::memory_order_acquire);
        if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return;
        const size_t n = pa_stream_writable_size(s);
        if (n != size_t(-1) && n > 0) OnWrite(s, n, self);
    }

    static void OnRead(pa_stream* s, size_t, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        self->RaisePriority();
        const size_t frameBytes = sizeof(float) * self->chans;
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t n = 0;
            if (pa_stream_peek(s, &data, &n) < 0) return;
            if (n == 0) return;
            size_t frames = n / frameBytes;
            if (data) {
                self->cb(nullptr, static_cast<const float*>(data), unsigned(frames), self->user);
            } else {
                // A hole: as much silence as was lost, in pieces of the buffer held for it.
                const size_t piece = self->silence.size() / self->chans;
                while (frames > 0 && piece > 0) {
                    const size_t k = std::min(frames, piece);
                    self->cb(nullptr, self->silence.data(), unsigned(k), self->user);
                    frames -= k;
                }
            }
            pa_stream_drop(s);
        }
    }

    // Waits (mainloop locked) until pred holds or the time is up.
    template <typename P> bool Await(P pred, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pa_threaded_mainloop_unlock(ml);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pa_threaded_mainloop_lock(ml);
        }
        return true;
    }
};

TPulseStream::TPulseStream() : FImpl(std::make_unique<TImpl>()) {}
TPulseStream::~TPulseStream() {
    Close();
}

bool TPulseStream::Open(bool output, const std::string& device, unsigned chans, unsigned rate,
                        unsigned period, const char* streamName, TPulseCallback cb, void* user,
                        std::atomic<bool>* failed, unsigned ahead, TPulseFlush flush) {
    Close();
    TImpl& d = *FImpl;
    d.output = output;
    d.chans = chans;
    d.period = period ? period : 256;
    d.cb = cb;
    d.flush = output ? flush : nullptr;
    d.user = user;
    d.failed = failed;
    d.deviceIndex = PA_INVALID_INDEX;
    d.raised = false;
    d.flushed = false;
    d.silence.assign(size_t(1024) * chans, 0.0f);
    d.ml = pa_threaded_mainloop_new();
    if (!d.ml) return false;
    d.ctx = pa_context_new(pa_threaded_mainloop_get_api(d.ml), "kx");
    if (!d.ctx) {
        Close();
        return false;
    }
    // Made before the loop's thread starts, which reads them.
    d.retryUs = std::max<pa_usec_t>(pa_usec_t(d.period) * 1000000 / std::max(rate, 1u) / 4, 500);
    if (output) d.retry = pa_context_rttime_new(d.ctx, PA_USEC_INVALID, &TImpl::OnRetry, &d);
    pa_context_set_state_callback(d.ctx, &TImpl::OnContextState, &d);
    pa_context_set_subscribe_callback(d.ctx, &TImpl::OnEvent, &d);
    if (pa_context_connect(d.ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(d.ml) < 0) {
        Close();
        return false;
    }
    pa_threaded_mainloop_lock(d.ml);
    bool ok = d.Await(
        [&] {
            const auto st = pa_context_get_state(d.ctx);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        },
        3000);
    ok = ok && pa_context_get_state(d.ctx) == PA_CONTEXT_READY;
    if (ok) {
        if (pa_operation* op = pa_context_subscribe(
                d.ctx, output ? PA_SUBSCRIPTION_MASK_SINK : PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(op);
        pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, uint8_t(chans)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, chans, PA_CHANNEL_MAP_DEFAULT);
        d.stream = pa_stream_new(d.ctx, streamName, &format, &map);
        ok = d.stream != nullptr;
    }
    if (ok) {
        pa_stream_set_state_callback(d.stream, &TImpl::OnStreamState, &d);
        const uint32_t periodBytes = uint32_t(d.period * chans * sizeof(float));
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        const uint32_t heldBytes =
            PulsePlaybackFrames(rate, d.period, ahead) * uint32_t(chans * sizeof(float));
        attr.tlength = output ? heldBytes : uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = output ? periodBytes : uint32_t(-1);
        attr.fragsize = output ? uint32_t(-1) : periodBytes;
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        d.latency = output ? long(heldBytes / (chans * sizeof(float))) : long(d.period);
        d.running = true;
        if (output) {
            d.retried.store(d.stream, std::memory_order_release);
            pa_stream_set_write_callback(d.stream, &TImpl::OnWrite, &d);
            pa_stream_set_underflow_callback(d.stream, &TImpl::OnUnderflow, &d);
            pa_stream_set_started_callback(d.stream, &TImpl::OnStarted, &d);
            ok = pa_stream_connect_playback(d.stream, device.c_str(), &attr, flags, nullptr, nullptr) >= 0;
        } else {
            pa_stream_set_read_callback(d.stream, &TImpl::OnRead, &d);
            ok = pa_stream_connect_record(d.stream, device.c_str(), &attr, flags) >= 0;
        }
        ok = ok && d.Await(
                       [&] {
                           const auto st = pa_stream_get_state(d.stream);
                           return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                       },
                       3000);
        ok = ok && pa_stream_get_state(d.stream) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(d.ml);
    if (!ok) {
        d.failed = nullptr; // a failed open is an error, not a lost device
        Close();
    }
    return ok;
}

void TPulseStream::Close() {
    TImpl& d = *FImpl;
    d.running = false;
    if (!d.ml) return;
    pa_threaded_mainloop_lock(d.ml);
    // The retry (read by the loop's callbacks) and the context pointer are
    // let go once the loop's thread has ended; from here the retry finds
    // no stream and does nothing.
    d.retried.store(nullptr, std::memory_order_release);
    if (d.stream) {
        pa_stream_set_write_callback(d.stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(d.stream, nullptr, nullptr);
        pa_stream_set_started_callback(d.stream, nullptr, nullptr);
        pa_stream_set_read_callback(d.stream, nullptr, nullptr);
        pa_stream_set_state_callback(d.stream, nullptr, nullptr);
        pa_stream_disconnect(d.stream);
        pa_stream_unref(d.stream);
        d.stream = nullptr;
    }
    if (d.ctx) {
        pa_context_set_state_callback(d.ctx, nullptr, nullptr);
        pa_context_set_subscribe_callback(d.ctx, nullptr, nullptr);
        pa_context_disconnect(d.ctx);
        pa_context_unref(d.ctx);
    }
    pa_threaded_mainloop_unlock(d.ml);
    pa_threaded_mainloop_stop(d.ml);
    if (d.retry) pa_threaded_mainloop_get_api(d.ml)->time_free(d.retry);
    d.retry = nullptr;
    d.ctx = nullptr;
    pa_threaded_mainloop_free(d.ml);
    d.ml = nullptr;
}

bool TPulseStream::Running() const {
    return FImpl->running.load();
}

long TPulseStream::LatencyFrames() const {
    return FImpl->latency;
}

int64_t TPulseStream::Underflows() const {
    return FImpl->underflows.load();
}

} // namespace kx::sound
