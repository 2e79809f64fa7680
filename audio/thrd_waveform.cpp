#include "audio/thrd_waveform.h"

#include "platform/sound/kx_sound.h"
#include "toolkit/kx_tokens.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx {

namespace {

// The current waveform thread (main thread only) and its generation. A
// hand-over runs only while its generation is still the current one, and
// every start and stop moves the generation on: a retired thread's queued
// values are dropped on arrival.
std::unique_ptr<TTrackWaveFormThrd>& CurrentThrd() {
    static std::unique_ptr<TTrackWaveFormThrd> t;
    return t;
}
std::atomic<uint64_t> gGeneration{0};
std::atomic<int> gAlive{0};

// Samples read per call from the mixer: the decoding runs while the sound
// layer's graph is held, so a block is read in short pieces and the players
// of the main mix never wait for a whole block.
constexpr int kChunkSamples = 16384;

} // namespace

TTrackWaveFormThrd::TTrackWaveFormThrd(const QString& fileName, IWaveformView* bar)
    : TThread("WaveForm"), FN(fileName), TrackLen(bar->TrackLenMs()), NPBar(bar) {
    ++gAlive;
    // The array is emptied here; its memory goes with the thread's start
    // (freed on the worker, not on the main thread).
    FOldValues = std::move(bar->Values());
    bar->Values().clear();
}

TTrackWaveFormThrd::~TTrackWaveFormThrd() {
    Terminate();
    if (Started()) WaitFor();
    --gAlive;
    NotifyMainThread();
}

bool TTrackWaveFormThrd::Drawable(const QString& fileName, int64_t trackLenMs) {
    if (IsLineInEntry(fileName)) return false;
    if (EntryExtension(fileName).compare(QLatin1String("cda"), Qt::CaseInsensitive) == 0) return false;
    return trackLenMs <= kMaxTrackLenMs;
}

int8_t TTrackWaveFormThrd::ValueOf(float x) {
    const double v = std::trunc(double(x) * 127.0);
    if (!(v == v)) return 0; // not a number
    return int8_t(std::clamp(v, -127.0, 127.0));
}

bool TTrackWaveFormThrd::Current() const {
    return gGeneration.load(std::memory_order_acquire) == FGeneration;
}

int64_t TTrackWaveFormThrd::ReadBlock(uint32_t mixer, float* buffer) {
    int64_t got = 0;
    while (got < kBlockSamples) {
        const int want = int(std::min<int64_t>(kChunkSamples, kBlockSamples - got));
        const DWORD r = BASS_ChannelGetData(mixer, buffer + got, DWORD(want) * 4);
        if (r == DWORD(-1)) {
            if (got == 0 && BASS_ErrorGetCode() != BASS_ERROR_ENDED) return -1;
            break;
        }
        got += r / 4;
        if (r < DWORD(want) * 4) break; // the track has ended
        if (Terminated() || !Current()) break;
    }
    return got * 4;
}

void TTrackWaveFormThrd::Execute() {
    FOldValues = {};
    if (!Drawable(FN, TrackLen)) return;
    BASS_SetDevice(0);
    const QByteArray name = FN.toUtf8();
    const HSTREAM file = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0,
                                               BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_MONO);
    if (!file) return;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(file, &info);
    const HSTREAM mixer =
        info.freq ? BASS_Mixer_StreamCreate(info.freq, 1, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT) : 0;
    auto freeAll = [&] {
        if (mixer) BASS_StreamFree(mixer);
        BASS_StreamFree(file);
    };
    if (!mixer || !BASS_Mixer_StreamAddChannel(mixer, file, BASS_MIXER_CHAN_DOWNMIX)) {
        freeAll();
        return;
    }
    const QWORD bytes = BASS_ChannelSeconds2Bytes(mixer, double(TrackLen) / 1000.0);
    ByteLen = bytes == QWORD(-1) ? 0 : int64_t(bytes);
    if (ByteLen > kMaxByteLen) {
        freeAll();
        return;
    }

    const int64_t samples = ByteLen / 4;
    std::vector<float> block(static_cast<size_t>(kBlockSamples));
    int64_t lastPos = 0, repPos = 0, i2 = 0;
    MaxD = 0;
    bool first = true;
    IWaveformView* const view = NPBar;
    const uint64_t generation = FGeneration;
    for (;;) {
        const int64_t readBytes = ReadBlock(mixer, block.data());
        if (readBytes < 0) break;
        Pos += readBytes / 4;
        if (Terminated() || !Current()) break;

        // Fold the block: the peak, and one value for every sample index
        // that is a multiple of 4, up to the expected length.
        const int64_t m = std::min(lastPos + readBytes / 4 - 1, samples - 1);
        const int64_t from = i2;
        std::vector<int8_t> values;
        values.reserve(size_t(std::max<int64_t>(0, (m - lastPos) / 4 + 1)));
        for (int64_t i = lastPos; i <= m && !Terminated(); ++i) {
            const float x = block[size_t(i - lastPos)];
            if (std::fabs(x) > MaxD) MaxD = std::fabs(x);
            if (i % 4 == 0) {
                values.push_back(ValueOf(x));
                ++i2;
            }
        }
        const bool stop = readBytes == 0 || lastPos >= m;
        lastPos = Pos;
        const bool repaint = lastPos - repPos > kRepaintSamples;
        if (repaint) repPos = lastPos;

        // The hand-over: the first one brings the bar's whole array, sized
        // and zeroed here, so the main thread only swaps it in.
        std::shared_ptr<std::vector<int8_t>> whole;
        if (first) {
            whole = std::make_shared<std::vector<int8_t>>(size_t(ValueCount(ByteLen)), int8_t(0));
            const size_t n = std::min(values.size(), whole->size());
            std::memcpy(whole->data(), values.data(), n);
            values.clear();
            first = false;
        }
        auto part = std::make_shared<std::vector<int8_t>>(std::move(values));
        QueueInMainThread([generation, view, whole, part, from, repaint] {
            if (gGeneration.load(std::memory_order_acquire) != generation) return;
            std::vector<int8_t>& wf = view->Values();
            if (whole) wf.swap(*whole);
            if (!part->empty() && from >= 0 && size_t(from) < wf.size()) {
                const size_t n = std::min(part->size(), wf.size() - size_t(from));
                std::memcpy(wf.data() + from, part->data(), n);
            }
            if (repaint) view->Redraw(true);
        });
        if (stop) break;
    }
    if (!Terminated() && Current()) {
        const float maxD = MaxD;
        QueueInMainThread([generation, view, maxD] {
            if (gGeneration.load(std::memory_order_acquire) != generation) return;
            view->Redraw(false);
            view->SetPeak(maxD);
        });
    }
    freeAll();
}

void StopWaveformThread() {
    ++gGeneration;
    FreeThreadInBackground(std::move(CurrentThrd()));
}

void StartWaveformThread(const QString& fileName, IWaveformView* bar) {
    StopWaveformThread();
    if (!bar) return;
    auto t = std::make_unique<TTrackWaveFormThrd>(fileName, bar);
    t->FGeneration = ++gGeneration;
    CurrentThrd() = std::move(t);
    CurrentThrd()->Start();
}

IWaveformView* WaveformThreadView() {
    return CurrentThrd() ? CurrentThrd()->NPBar : nullptr;
}

bool WaveformThreadRunning() {
    const auto& t = CurrentThrd();
    return t && t->Started() && !t->Finished();
}

int WaveformThreadsAlive() {
    return gAlive.load();
}

bool EndWaveformThreads(int64_t timeoutMs) {
    StopWaveformThread();
    return MainThreadWaitFor([] { return gAlive.load() == 0; }, timeoutMs);
}

} // namespace kx
