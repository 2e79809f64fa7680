#include "audio/thrd_VisUpdate.h"

#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {
std::unique_ptr<TVisTimer>& Vis() {
    static std::unique_ptr<TVisTimer> v;
    return v;
}
} // namespace

TVisTimer::TVisTimer() : TThread("VisUpdate") {}

TVisTimer::~TVisTimer() {
    Terminate();
    if (Started()) WaitFor();
}

void TVisTimer::TerminatedSet() {
    std::lock_guard lock(FWaitLock);
    FWake.notify_all();
}

int TVisTimer::FFTPointsFor(int rate) {
    if (rate < 50400) return 512;
    if (rate <= 96000) return 1024;
    return 2048;
}

TFFTData TVisTimer::ShownBands(const float* fft, int count) {
    TFFTData out{};
    for (int i = 0; i < 256 && i < count; ++i)
        out[size_t(i)] = std::min(5.0f, std::fabs(fft[i]));
    return out;
}

void TVisTimer::Execute() {
    BASS_SetDevice(0);
    const HSTREAM main = TAudioInit::MainMix();
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(main, &info);
    const int rate = info.freq ? int(info.freq) : 48000;
    const HSTREAM mixer =
        BASS_Mixer_StreamCreate(DWORD(rate), info.chans ? info.chans : 2,
                                BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    const HSTREAM split = BASS_Split_StreamCreate(main, BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    BASS_Mixer_StreamAddChannel(mixer, split, BASS_MIXER_CHAN_DOWNMIX);
    const HSTREAM micSplit =
        BASS_Split_StreamCreate(TAudioInit::MicMixer(), BASS_STREAM_DECODE | BASS_SPLIT_SLAVE, nullptr);
    bool micIn = false;
    const int points = FFTPointsFor(rate);
    const DWORD fftFlag = points == 512    ? BASS_DATA_FFT512
                          : points == 1024 ? BASS_DATA_FFT1024
                                           : BASS_DATA_FFT2048;
    std::vector<float> fft(size_t(points / 2));
    std::weak_ptr<int> alive = FAlive;
    for (int i = 0; !Terminated(); ++i) {
        const bool mute = TAudioInit::Config().MicLocalMute;
        if (mute != micIn && micSplit) {
            if (mute)
                BASS_Mixer_StreamAddChannel(mixer, micSplit, BASS_MIXER_CHAN_DOWNMIX);
            else
                BASS_Mixer_ChannelRemove(micSplit);
            micIn = mute;
        }
        if (NP && NP->ShowsSpectrum()) {
            std::fill(fft.begin(), fft.end(), 0.0f);
            if (BASS_ChannelGetData(mixer, fft.data(), fftFlag) == DWORD(-1))
                std::fill(fft.begin(), fft.end(), 0.0f);
            const TFFTData bands = ShownBands(fft.data(), int(fft.size()));
            if (!Terminated())
                QueueInMainThread([alive, np = NP, bands] {
                    if (alive.lock()) np->SetSpectrum(bands);
                });
        }
        float lv[2] = {0, 0};
        if (!BASS_ChannelGetLevelEx(mixer, lv, 0.03f, BASS_LEVEL_STEREO | (RMS ? BASS_LEVEL_RMS : 0)))
            lv[0] = lv[1] = 0;
        Levels[0] = lv[0];
        Levels[1] = lv[1];
        if (i % 2 == 0 && !Terminated()) {
            const float l = lv[0], r = lv[1];
            QueueInMainThread([alive, lg = LG, lg2 = LG2, l, r] {
                if (!alive.lock()) return;
                if (lg) lg->SetLevels(l, r);
                if (lg2) lg2->SetLevels(l, r);
            });
        }
        if (i % 3 == 0) {
            BASS_Split_StreamReset(split);
            if (micSplit) BASS_Split_StreamReset(micSplit);
        }
        std::unique_lock lock(FWaitLock);
        FWake.wait_for(lock, std::chrono::milliseconds(33), [this] { return Terminated(); });
    }
    FAlive.reset();
    BASS_StreamFree(mixer);
    BASS_StreamFree(split);
    if (micSplit) BASS_StreamFree(micSplit);
}

void StartVisThread(ILevelView* lg, ILevelView* lg2, ISpectrumView* np) {
    if (Vis()) return;
    Vis() = std::make_unique<TVisTimer>();
    Vis()->LG = lg;
    Vis()->LG2 = lg2;
    Vis()->NP = np;
    Vis()->Start();
}

void StopVisThread() {
    Vis().reset();
}

TVisTimer* GetVisThread() {
    return Vis().get();
}

} // namespace kx
