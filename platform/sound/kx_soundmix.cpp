// Mixers (sources resampled to the mixer rate, routed, enveloped and summed)
// and splits (one source read by several readers, each with its own ring).
#include "platform/sound/kx_soundcore.h"

#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kx::sound {

// ---- per-source resampling on soxr, pulled through its input function -------
struct TMixerSource::TResampler {
    soxr_t s = nullptr;
    TMixerSource* src = nullptr;
    bool canWait = false;
    int chans = 1;
    std::vector<float> buf;
    ~TResampler() {
        if (s) soxr_delete(s);
    }
};

TMixerSource::~TMixerSource() = default;

namespace {
size_t InputFn(void* state, soxr_in_t* data, size_t requested) {
    auto* r = static_cast<TMixerSource::TResampler*>(state);
    int n = int(std::min<size_t>(requested, kMaxBlock));
    const int got = r->src->chan->Read(r->buf.data(), n, r->canWait);
    *data = r->buf.data();
    if (got > 0) return size_t(got);
    if (r->src->chan->FEnded) return 0; // end of input: soxr gives out its tail
    // Stalled: silence keeps the mix going until data comes.
    n = std::min(n, 256);
    std::memset(r->buf.data(), 0, size_t(n) * r->chans * sizeof(float));
    return size_t(n);
}

unsigned long Recipe(DWORD quality) {
    switch (quality) {
    case 0:
        return SOXR_QQ;
    case 1:
        return SOXR_LQ;
    case 2:
        return SOXR_MQ;
    case 3:
        return SOXR_HQ;
    default:
        return SOXR_VHQ;
    }
}

std::unique_ptr<TMixerSource::TResampler> MakeResampler(TMixerSource* src, double inRate, double outRate) {
    auto r = std::make_unique<TMixerSource::TResampler>();
    r->src = src;
    r->chans = src->chan->FChans;
    r->buf.resize(size_t(kMaxBlock) * r->chans);
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(Recipe(Graph().Src), 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    r->s = soxr_create(inRate, outRate, unsigned(r->chans), &err, &io, &q, &rt);
    if (err || !r->s) return nullptr;
    soxr_set_input_fn(r->s, InputFn, r.get(), kMaxBlock);
    return r;
}

void ResetResampler(TMixerSource::TResampler& r) {
    soxr_clear(r.s);
    soxr_set_input_fn(r.s, InputFn, &r, kMaxBlock);
}

// Envelope value at a mixer frame: linear between nodes, held outside them.
float EnvelopeAt(const std::vector<BASS_MIXER_NODE>& nodes, int64_t frame, int64_t bpf) {
    const int64_t pos = frame * bpf;
    if (pos <= int64_t(nodes.front().pos)) return nodes.front().value;
    for (size_t i = 1; i < nodes.size(); ++i) {
        if (pos < int64_t(nodes[i].pos)) {
            const BASS_MIXER_NODE& a = nodes[i - 1];
            const BASS_MIXER_NODE& b = nodes[i];
            const double t = double(pos - int64_t(a.pos)) / double(int64_t(b.pos) - int64_t(a.pos));
            return float(a.value + (b.value - a.value) * t);
        }
    }
    return nodes.back().value;
}
} // namespace

// ---- mixer ------------------------------------------------------------------------
TMixer::TMixer(DWORD freq, int chans, DWORD flags) : TChannel(TKind::Mixer, freq, chans, flags) {
    FTmp.resize(size_t(kMaxBlock) * kMaxChans);
    FTmp2.resize(size_t(kMaxBlock) * kMaxChans);
    FSources.reserve(64);
}

bool TMixer::Add(const TChannelPtr& src, DWORD flags, int64_t startFrames, int64_t lengthFrames) {
    // While the mixer renders (a mixing-time sync adds a source) its loop
    // walks the list by index: nothing may leave it until the block is done.
    if (!FRendering) std::erase_if(FSources, [](const auto& s) { return s->removed; });
    auto s = std::make_unique<TMixerSource>();
    s->chan = src;
    s->flags = flags;
    s->delay = std::max<int64_t>(0, startFrames);
    s->limit = lengthFrames > 0 ? lengthFrames : -1;
    if (src->FFreq != FFreq) {
        s->rs = MakeResampler(s.get(), src->FFreq, FFreq);
        if (!s->rs) return Fail(BASS_ERROR_FREQ, false);
    }
    src->FInMixer = this;
    FSources.push_back(std::move(s));
    return true;
}

TMixerSource* TMixer::Find(const TChannel* src) {
    for (auto& s : FSources)
        if (s->chan.get() == src && !s->removed) return s.get();
    return nullptr;
}

bool TMixer::Remove(TChannel* src) {
    for (size_t i = 0; i < FSources.size(); ++i) {
        if (FSources[i]->chan.get() != src || FSources[i]->removed) continue;
        src->FInMixer = nullptr;
        if (FRendering)
            FSources[i]->removed = true; // erased by the next control call
        else
            FSources.erase(FSources.begin() + long(i));
        return true;
    }
    return false;
}

void TMixer::Flush() {
    for (auto& s : FSources)
        if (s->rs) ResetResampler(*s->rs);
}

bool TMixer::Seek(int64_t frame) {
    Flush();
    ResetPosition(frame);
    return true;
}

void TMixer::OnFree() {
    auto sources = std::move(FSources);
    FSources.clear();
    for (auto& s : sources) {
        if (s->removed) continue;
        s->chan->FInMixer = nullptr;
        if (s->flags & BASS_STREAM_AUTOFREE) FreeChannel(s->chan);
    }
}

int TMixer::PullSource(TMixerSource& s, float* out, int frames, bool canWait) {
    if (!s.rs) {
        const int got = s.chan->Read(out, frames, canWait);
        if (got < frames && !s.chan->FEnded) {
            std::memset(out + size_t(got) * s.chan->FChans, 0, size_t(frames - got) * s.chan->FChans * 4);
            return frames; // stalled: silence
        }
        return got;
    }
    s.rs->canWait = canWait;
    return int(soxr_output(s.rs->s, out, size_t(frames)));
}

void TMixer::Accumulate(TMixerSource& s, const float* src, float* out, int frames) {
    const int sc = s.chan->FChans;
    const int mc = FChans;
    float* buf = const_cast<float*>(src);
    ApplyVolPan(*s.chan, buf, frames, sc, int(FFreq));
    const int64_t bpf = int64_t(mc) * 4; // envelope positions are float bytes of the mixer
    if (!s.envVol.empty())
        for (int i = 0; i < frames; ++i) {
            const float g = EnvelopeAt(s.envVol, s.played + i, bpf);
            for (int c = 0; c < sc; ++c)
                buf[size_t(i) * sc + c] *= g;
        }
    if (!s.envPan.empty() && sc == 2)
        for (int i = 0; i < frames; ++i) {
            const float p = EnvelopeAt(s.envPan, s.played + i, bpf);
            buf[2 * i] *= p > 0 ? 1 - p : 1;
            buf[2 * i + 1] *= p < 0 ? 1 + p : 1;
        }
    if ((s.flags & BASS_MIXER_CHAN_MATRIX) && s.matrix.size() == size_t(mc * sc)) {
        for (int i = 0; i < frames; ++i)
            for (int o = 0; o < mc; ++o) {
                float v = 0;
                for (int c = 0; c < sc; ++c)
                    v += s.matrix[size_t(o) * sc + c] * buf[size_t(i) * sc + c];
                out[size_t(i) * mc + o] += v;
            }
        return;
    }
    const DWORD pair = (s.flags & BASS_SPEAKER_PAIRMASK) >> 24;
    if (pair > 0 && mc > 2 && sc <= 2) {
        const int base = int(pair - 1) * 2;
        if (base + 1 >= mc) return;
        const bool onlyL = s.flags & BASS_SPEAKER_LEFT, onlyR = s.flags & BASS_SPEAKER_RIGHT;
        for (int i = 0; i < frames; ++i) {
            const float l = buf[size_t(i) * sc], r = sc == 2 ? buf[size_t(i) * sc + 1] : l;
            float* o = out + size_t(i) * mc + base;
            if (onlyL)
                o[0] += sc == 2 ? (l + r) * 0.5f : l;
            else if (onlyR)
                o[1] += sc == 2 ? (l + r) * 0.5f : l;
            else {
                o[0] += l;
                o[1] += r;
            }
        }
        return;
    }
    const size_t n = size_t(frames);
    if (sc == mc) {
        for (size_t i = 0; i < n * mc; ++i)
            out[i] += buf[i];
    } else if (sc == 1) {
        for (size_t i = 0; i < n; ++i)
            for (int o = 0; o < mc; ++o)
                out[i * mc + o] += buf[i];
    } else if (mc == 1) {
        const bool down = s.flags & BASS_MIXER_CHAN_DOWNMIX;
        for (size_t i = 0; i < n; ++i) {
            float v = 0;
            if (down) {
                for (int c = 0; c < sc; ++c)
                    v += buf[i * sc + c];
                v /= float(sc);
            } else {
                v = buf[i * sc];
            }
            out[i] += v;
        }
    } else if (sc > mc && (s.flags & BASS_MIXER_CHAN_DOWNMIX)) {
        // Fold channel c onto output c % mc, scaled by how many land there.
        const float scale = 1.0f / float((sc + mc - 1) / mc);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < sc; ++c)
                out[i * mc + c % mc] += buf[i * sc + c] * scale;
    } else {
        const int m = std::min(sc, mc);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < m; ++c)
                out[i * mc + c] += buf[i * sc + c];
    }
}

int TMixer::ReadRaw(float* out, int frames, bool canWait) {
    if (!FDeviceMix) return ReadMix(out, frames, canWait);
    // A device's mix is what the CPU load measures.
    const auto start = std::chrono::steady_clock::now();
    const int got = ReadMix(out, frames, canWait);
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    Graph().NoteRender(ns, int64_t(frames) * 1000000000 / std::max<DWORD>(FFreq, 1));
    return got;
}

int TMixer::ReadMix(float* out, int frames, bool canWait) {
    std::memset(out, 0, size_t(frames) * FChans * sizeof(float));
    FRendering = true;
    int done = 0;
    bool stop = false;
    while (done < frames && !stop) {
        int64_t m = frames - done;
        int active = 0;
        for (auto& sp : FSources) {
            TMixerSource& s = *sp;
            if (s.ended || s.removed || (s.flags & BASS_MIXER_CHAN_PAUSE)) continue;
            ++active;
            if (s.delay > 0) {
                m = std::min(m, s.delay);
                continue;
            }
            // Cut the block where a source has a mixing-time event, so what its
            // sync does (add a source, pause one) takes effect on the next sample.
            if (!s.rs) m = std::min(m, s.chan->FramesToEvent());
            if (s.limit >= 0) m = std::min(m, s.limit);
        }
        if (active == 0) {
            if (FFlags & BASS_MIXER_NONSTOP) {
                done = frames;
                break;
            }
            bool pending = false;
            for (auto& sp : FSources)
                if (!sp->ended && !sp->removed) pending = true;
            if ((FFlags & BASS_MIXER_END) && !pending) FEnded = true;
            break;
        }
        m = std::max<int64_t>(m, 1);
        int64_t extent = 0, limitExtent = m;
        const size_t count = FSources.size(); // sources added by a sync start in the next block
        for (size_t i = 0; i < count; ++i) {
            TMixerSource& s = *FSources[i];
            if (s.ended || s.removed || (s.flags & BASS_MIXER_CHAN_PAUSE)) continue;
            int64_t off = 0;
            if (s.delay > 0) {
                off = std::min(m, s.delay);
                s.delay -= off;
                extent = std::max(extent, off);
                if (off >= m) continue;
            }
            int64_t want = m - off;
            if (s.limit >= 0) want = std::min(want, s.limit);
            const int got = PullSource(s, FTmp.data(), int(want), canWait);
            if (got > 0) Accumulate(s, FTmp.data(), out + size_t(done + off) * FChans, got);
            s.played += got;
            if (s.limit >= 0) s.limit -= got;
            extent = std::max(extent, off + got);
            const bool over = s.limit == 0 || (got < want && s.chan->FEnded);
            if (!over) continue;
            s.ended = true;
            if (s.flags & BASS_MIXER_CHAN_LIMIT) limitExtent = std::min(limitExtent, off + got);
            if (FDeviceMix) s.chan->FPlayState = BASS_ACTIVE_STOPPED;
            if (s.flags & BASS_STREAM_AUTOFREE) {
                // Out of the mixer now, as Remove does it: the deferred free
                // may come after this mixer has been freed.
                s.removed = true;
                s.chan->FInMixer = nullptr;
                DeferFree(s.chan);
            }
        }
        if (limitExtent < m) {
            done += int(limitExtent);
            FEnded = true;
            break;
        }
        if (!(FFlags & BASS_MIXER_NONSTOP) && extent < m) {
            done += int(extent);
            stop = true; // every source ran out inside this block
            bool pending = false;
            for (auto& sp : FSources)
                if (!sp->ended && !sp->removed) pending = true;
            if ((FFlags & BASS_MIXER_END) && !pending) FEnded = true;
            break;
        }
        done += int(m);
    }
    FRendering = false;
    return done;
}

// ---- splits -------------------------------------------------------------------------
int TSplitHub::Pull(int frames, bool canWait) {
    int total = 0;
    while (total < frames) {
        const int n = std::min(frames - total, kMaxBlock);
        const int got = source->Read(block.data(), n, canWait);
        for (TSplit* s : splits)
            s->Push(block.data(), got);
        total += got;
        if (got < n) break;
    }
    return total;
}

TSplit::TSplit(const std::shared_ptr<TSplitHub>& hub, DWORD flags, std::vector<int> chanmap)
    : TChannel(TKind::Split, hub->source->FFreq, chanmap.empty() ? hub->source->FChans : int(chanmap.size()),
               flags),
      FHub(hub), FSlave(flags & BASS_SPLIT_SLAVE), FMap(std::move(chanmap)) {
    FCap = std::max<int64_t>(int64_t(FFreq) * Graph().SplitBufferMs / 1000, 2 * kMaxBlock);
    FRing.resize(size_t(FCap) * FChans);
}

void TSplit::Push(const float* src, int frames) {
    const int sc = FHub->source->FChans;
    if (FMap.empty()) {
        RingWrite(FRing.data(), FCap, FChans, FWrite, src, std::min<int64_t>(frames, FCap));
    } else {
        for (int i = 0; i < frames; ++i) {
            float* d = FRing.data() + size_t((FWrite + i) % FCap) * FChans;
            const float* s = src + size_t(i) * sc;
            for (int c = 0; c < FChans; ++c)
                d[c] = FMap[c] >= 0 && FMap[c] < sc ? s[FMap[c]] : 0.0f;
        }
    }
    FWrite += frames;
    if (FWrite - FRead > FCap) FRead = FWrite - FCap; // a reader that lags loses the oldest audio
}

int TSplit::ReadRaw(float* out, int frames, bool canWait) {
    if (Available() < frames && !FSlave && !FHub->source->FEnded)
        FHub->Pull(int(frames - Available()), canWait);
    const int n = int(std::min<int64_t>(frames, Available()));
    RingRead(FRing.data(), FCap, FChans, FRead, out, n);
    FRead += n;
    if (n < frames && Available() == 0 && FHub->source->FEnded) FEnded = true;
    return n;
}

void TSplit::OnFree() {
    std::erase(FHub->splits, this);
}

} // namespace kx::sound

namespace kx::sound {
void ResetSourceResampler(TMixerSource& s) {
    if (s.rs) ResetResampler(*s.rs);
}
} // namespace kx::sound
