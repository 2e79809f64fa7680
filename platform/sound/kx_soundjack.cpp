// JACK streams on libjack (see kx_soundjack.h).
#include "platform/sound/kx_soundjack.h"

#include "platform/sound/kx_soundlog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <jack/jack.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace kx::sound {

namespace {
// A port buffer is the server's shared memory: the client writing a port
// fills it in its process callback, the client reading it (the same cycle,
// after the writer) reads it in its own, and the writer fills it again only
// after the cycle has ended for every client. jackd orders the clients from
// its own process, which the thread sanitizer cannot see; a port access is
// therefore told to it as a critical section on the buffer's address. In
// other builds this is empty.
class TPortAccess {
public:
    explicit TPortAccess(void* buffer) : FBuffer(buffer) {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(FBuffer);
#endif
    }
    ~TPortAccess() {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(FBuffer);
#endif
    }
    TPortAccess(const TPortAccess&) = delete;
    TPortAccess& operator=(const TPortAccess&) = delete;
    float* Samples() const {
        return static_cast<float*>(FBuffer);
    }

private:
    void* FBuffer;
};

// The server does not promise that order in every cycle (a sample has been
// seen read by one client while another wrote it). Samples move as relaxed
// atomics (plain moves on this machine): a stale sample at most, never
// undefined behaviour.
inline void PutSample(float& slot, float value) {
    std::atomic_ref<float>(slot).store(value, std::memory_order_relaxed);
}
inline float TakeSample(float& slot) {
    return std::atomic_ref<float>(slot).load(std::memory_order_relaxed);
}
} // namespace

struct TJackStream::TImpl {
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ports;
    std::vector<float> frames; // interleaved, sized for the server's period
    bool output = true;
    unsigned chans = 2;
    TJackCallback cb = nullptr;
    void* user = nullptr;
    std::atomic<std::atomic<bool>*> failed{nullptr}; // taken back by Close before the owner may go
    std::atomic<bool> running{false};
    std::atomic<bool> active{false};
    // Process callbacks under way; Close waits for them to leave before the
    // owner's callback target may go.
    std::atomic<int> inside{0};

    struct TInside {
        explicit TInside(std::atomic<int>& n) : FN(n) { FN.fetch_add(1); }
        ~TInside() { FN.fetch_sub(1); }
        TInside(const TInside&) = delete;
        TInside& operator=(const TInside&) = delete;
        std::atomic<int>& FN;
    };

    static int Process(jack_nframes_t n, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        // Counted before active is read: Close clears active and then waits
        // for the count, so either it waits for this callback or this one
        // sees the stream closing and never calls the owner.
        const TInside counted(self->inside);
        if (n * self->chans > self->frames.size() || !self->active) {
            for (jack_port_t* p : self->ports)
                if (self->output) {
                    const TPortAccess port(jack_port_get_buffer(p, n));
                    float* buf = port.Samples();
                    for (jack_nframes_t i = 0; i < n; ++i)
                        PutSample(buf[i], 0.0f);
                }
            return 0;
        }
        float* f = self->frames.data();
        const unsigned k = self->chans;
        if (self->output) {
            self->cb(f, nullptr, n, self->user);
            for (unsigned c = 0; c < k; ++c) {
                const TPortAccess port(jack_port_get_buffer(self->ports[c], n));
                float* buf = port.Samples();
                for (jack_nframes_t i = 0; i < n; ++i)
                    PutSample(buf[i], f[i * k + c]);
            }
        } else {
            for (unsigned c = 0; c < k; ++c) {
                const TPortAccess port(jack_port_get_buffer(self->ports[c], n));
                float* buf = port.Samples();
                for (jack_nframes_t i = 0; i < n; ++i)
                    f[i * k + c] = TakeSample(buf[i]);
            }
            self->cb(nullptr, f, n, self->user);
        }
        return 0;
    }

    // The server has let us go: only flags here; Close releases the client.
    static void Shutdown(jack_status_t, const char*, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        self->running = false;
        if (std::atomic<bool>* f = self->failed.load()) f->store(true);
    }

    static int BufferSize(jack_nframes_t n, void* ud) {
        auto* self = static_cast<TImpl*>(ud);
        // Called while processing is suspended for the change; allocation is fine here.
        self->frames.assign(size_t(n) * self->chans, 0.0f);
        return 0;
    }
};

TJackStream::TJackStream() : FImpl(std::make_shared<TImpl>()) {}
TJackStream::~TJackStream() {
    Close();
}

namespace {

// Calls that did not return in time and are still under way.
std::atomic<int> gStuckCalls{0};

// One bounded call, shared by the caller and the thread that makes it. Who
// ends it is settled on State alone (running, then done or abandoned), so the
// thread and the caller agree on it even if the library the call went into
// upsets what the mutex is seen to guard; the mutex only serves the wait.
struct TBoundedCall {
    enum : int { kRunning, kDone, kAbandoned };
    std::atomic<int> State{kRunning};
    std::mutex m;
    std::condition_variable cv;
};

// Runs fn on a thread of its own; see JackCall. Runs even when JACK counts as
// absent: a close queued behind a stuck call still has to happen.
bool RunBounded(const std::function<void()>& fn, int timeoutMs, std::function<void()> lateCleanup) {
    auto call = std::make_shared<TBoundedCall>();
    try {
        std::thread([call, work = fn, lateCleanup = std::move(lateCleanup)]() mutable {
            work();
            work = nullptr; // what the call holds is let go before the caller goes on
            int running = TBoundedCall::kRunning;
            const bool late = !call->State.compare_exchange_strong(running, TBoundedCall::kDone);
            if (late) {
                gStuckCalls.fetch_sub(1);
                if (lateCleanup) lateCleanup();
                return;
            }
            { std::lock_guard lock(call->m); } // the caller is waiting or has not looked yet
            call->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false; // no thread to be had: the call is not made
    }
    {
        std::unique_lock lock(call->m);
        call->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return call->State.load() != TBoundedCall::kRunning; });
    }
    int running = TBoundedCall::kRunning;
    if (!call->State.compare_exchange_strong(running, TBoundedCall::kAbandoned))
        return true; // it ended in time
    // A thread that ends just now may take its count off first; the count is
    // then below zero for a moment, which still reads as not usable.
    gStuckCalls.fetch_add(1);
    return false;
}

} // namespace

bool JackUsable() {
    return gStuckCalls.load() == 0;
}

bool JackCall(const std::function<void()>& fn, int timeoutMs, std::function<void()> lateCleanup) {
    if (!JackUsable()) return false;
    RouteLibraryMessages();
    return RunBounded(fn, timeoutMs, std::move(lateCleanup));
}

bool TJackStream::Open(bool output, const std::string& device, unsigned chans, unsigned rate,
                       const char* name, TJackCallback cb, void* user, std::atomic<bool>* failed) {
    Close();
    if (!JackUsable()) return false;
    // The open works on a state of its own: a late one leaves ours untouched.
    auto impl = std::make_shared<TImpl>();
    impl->output = output;
    impl->chans = chans;
    impl->cb = cb;
    impl->user = user;
    const std::string client = name;
    auto ok = std::make_shared<bool>(false);
    // Until the caller takes the client, the process callback writes silence
    // and never calls the user (active stays false).
    const bool answered = JackCall(
        [impl, device, rate, client, ok] {
            TImpl& d = *impl;
            jack_status_t status;
            // A server that is busy or stopped for a moment may fail to take
            // a new client (JackServerError: its answer did not come in time;
            // JackServerFailed: no connection) rather than keep it waiting: it
            // is asked again until half the open's time has gone. The device
            // was listed, so a server was there; one that has gone for good
            // costs the open that wait.
            const auto begun = std::chrono::steady_clock::now();
            for (;;) {
                d.client = jack_client_open(client.c_str(), JackNoStartServer, &status);
                if (d.client || !(status & (JackServerFailed | JackServerError)) ||
                    std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(kOpenRetryMs))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!d.client) return;
            bool good = jack_get_sample_rate(d.client) == rate;
            const char** devPorts = nullptr;
            if (good) {
                devPorts = jack_get_ports(d.client, (device + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          d.output ? JackPortIsInput : JackPortIsOutput);
                unsigned have = 0;
                while (devPorts && devPorts[have])
                    ++have;
                good = have >= d.chans;
            }
            for (unsigned c = 0; good && c < d.chans; ++c) {
                const std::string port = (d.output ? "outport " : "inport ") + std::to_string(c);
                jack_port_t* p = jack_port_register(d.client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                    d.output ? JackPortIsOutput : JackPortIsInput, 0);
                good = p != nullptr;
                if (good) d.ports.push_back(p);
            }
            if (good) {
                d.frames.assign(size_t(jack_get_buffer_size(d.client)) * d.chans, 0.0f);
                jack_set_process_callback(d.client, &TImpl::Process, &d);
                jack_set_buffer_size_callback(d.client, &TImpl::BufferSize, &d);
                jack_on_info_shutdown(d.client, &TImpl::Shutdown, &d);
                d.running = true;
                good = jack_activate(d.client) == 0;
            }
            for (unsigned c = 0; good && c < d.chans; ++c) {
                const char* ours = jack_port_name(d.ports[c]);
                good = (d.output ? jack_connect(d.client, ours, devPorts[c])
                                 : jack_connect(d.client, devPorts[c], ours)) == 0;
            }
            if (devPorts) jack_free(devPorts);
            *ok = good;
        },
        kOpenWaitMs,
        [impl] {
            // Nobody took this client: it goes again.
            if (impl->client) jack_client_close(impl->client);
            impl->client = nullptr;
        });
    if (!answered) return false;
    FImpl = impl;
    if (!*ok) {
        Close(); // a failed open is an error, not a lost device
        return false;
    }
    impl->failed = failed;
    impl->active = true;
    return true;
}

void TJackStream::Close() {
    TImpl& d = *FImpl;
    d.running = false;
    d.active = false; // from here the process callback only writes silence
    d.failed = nullptr;
    // A callback that read active before it was cleared finishes its block
    // first (it waits on nothing, so this is short).
    for (int waited = 0; d.inside.load() != 0 && waited < kCloseWaitMs; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!d.client) return;
    // After a shutdown the client is dead but still ours to close.
    if (!RunBounded([impl = FImpl, client = d.client] { jack_client_close(client); }, kCloseWaitMs, {})) {
        // The server does not answer: the old state stays with the closing
        // thread, a later Open starts afresh.
        FImpl = std::make_shared<TImpl>();
        return;
    }
    d.client = nullptr;
    d.ports.clear();
}

bool TJackStream::Running() const {
    return FImpl->running.load();
}

unsigned TJackStream::Period() const {
    return unsigned(FImpl->frames.size() / std::max(FImpl->chans, 1u));
}

} // namespace kx::sound
