/*
 * Measures the main mix on a worker thread and passes the results to the views on the main thread.
 * Each round reads a private mixer fed by splits, queues a spectrum if one is shown, and stores
 * the two levels in atomics. MeterTick picks the levels up on a timer that sleeps during silence;
 * FMetersAwake decides which side has to start it again. Closures queued by the worker check
 * FAlive before they run.
 */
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

TVisTimer::TVisTimer() : TThread("VisUpdate") {
    FMeterTimer = std::make_unique<TTimer>(50, false);
    FMeterTimer->OnTimer = [this] { MeterTick(); };
}

// Main thread: the graphs get the newest levels when they changed or while
// their held bars fall; with silence and settled graphs the tick stops until
// the level thread hears something again.
void TVisTimer::MeterTick() {
    float l = FShownL.load(), r = FShownR.load();
    auto settled = [&] {
        return l == 0 && r == 0 && (!LG || !LG->Falling()) && (!LG2 || !LG2->Falling());
    };
    // The delivered levels start at -1, which no real level equals, so the first tick reaches the
    // graphs even in silence.
    if (l != FDeliveredL || r != FDeliveredR || !settled()) {
        FDeliveredL = l;
        FDeliveredR = r;
        if (LG) LG->SetLevels(l, r);
        if (LG2) LG2->SetLevels(l, r);
    }
    if (!settled()) return;
    // The flag is cleared before the levels are read again. A sound stored after that second read
    // finds it false and queues WakeMeters; one stored before it is seen here, because settled()
    // looks at l and r by reference.
    FMetersAwake = false;
    // a level stored meanwhile saw the meters awake and did not wake them
    l = FShownL.load();
    r = FShownR.load();
    if (settled())
        FMeterTimer->Stop();
    else
        FMetersAwake = true;
}

void TVisTimer::WakeMeters() {
    FMetersAwake = true;
    if (!FMeterTimer->Enabled()) FMeterTimer->Start();
    MeterTick(); // the first sound shows at once
}

TVisTimer::~TVisTimer() {
    Terminate();
    if (Started()) WaitFor();
    Detach();
}

void TVisTimer::TerminatedSet() {
    // Holding the lock keeps the notification from falling between the waiter's check of
    // Terminated() and its sleep, where it would be lost for 33 ms.
    std::lock_guard lock(FWaitLock);
    FWake.notify_all();
}

int TVisTimer::FFTPointsFor(int rate) {
    // At 48000 Hz, 512 points give bins of 93.75 Hz, and 1024 points at 96000 Hz give the same, so
    // 256 bands reach 24 kHz in both.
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

void TVisTimer::Attach() {
    // BASS keeps the current device per thread, so it is chosen on the thread that creates the
    // streams.
    BASS_SetDevice(0);
    const HSTREAM main = TAudioInit::MainMix();
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(main, &info);
    FRate = info.freq ? int(info.freq) : 48000;
    FChans = info.chans ? int(info.chans) : 2;
    FMixer = BASS_Mixer_StreamCreate(DWORD(FRate), DWORD(FChans),
                                     BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    FSplit =
        BASS_Split_StreamCreate(main, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SPLIT_SLAVE, nullptr);
    BASS_Mixer_StreamAddChannel(FMixer, FSplit, BASS_MIXER_CHAN_DOWNMIX);
    FMicSplit = BASS_Split_StreamCreate(TAudioInit::MicMixer(),
                                        BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SPLIT_SLAVE, nullptr);
    FMicIn = false;
    const int points = FFTPointsFor(FRate);
    FFftFlag = points == 512 ? BASS_DATA_FFT512 : points == 1024 ? BASS_DATA_FFT1024 : BASS_DATA_FFT2048;
    FFft.assign(size_t(points / 2), 0.0f);
    FLastAudio = GetTicks64();
}

void TVisTimer::Detach() {
    if (FMixer) BASS_StreamFree(FMixer);
    if (FSplit) BASS_StreamFree(FSplit);
    if (FMicSplit) BASS_StreamFree(FMicSplit);
    // Zeroed handles let Detach run twice: at the end of Execute and again in the destructor.
    FMixer = FSplit = FMicSplit = 0;
}

int TVisTimer::TakeNewest(int maxFrames) {
    const DWORD avail = BASS_Split_StreamGetAvailable(FSplit);
    if (avail == DWORD(-1)) return 0;
    const int frames = int(avail / (4 * DWORD(FChans)));
    // skip what is older than one reading (both splits alike, through the mixer)
    std::vector<float> drop(4096 * size_t(FChans));
    // At 48000 Hz a reading is 1440 frames; with 4800 waiting, 3360 are read and thrown away and
    // 1440 is returned. Those frames stay unread for the level measurement in MeasureRound.
    for (int skip = frames - maxFrames; skip > 0;) {
        const int n = std::min(skip, 4096);
        BASS_ChannelGetData(FMixer, drop.data(), DWORD(n * FChans * 4));
        skip -= n;
    }
    return std::min(frames, maxFrames);
}

void TVisTimer::MeasureRound(int) {
    const bool mute = TAudioInit::Config().MicLocalMute;
    // FMicIn remembers what the mixer holds, so the microphone split is added or removed only when
    // the setting changes, not every round.
    if (mute != FMicIn && FMicSplit) {
        if (mute)
            BASS_Mixer_StreamAddChannel(FMixer, FMicSplit, BASS_MIXER_CHAN_DOWNMIX);
        else
            BASS_Mixer_ChannelRemove(FMicSplit);
        FMicIn = mute;
    }
    // Queued closures hold a weak reference: once Execute has reset FAlive, those still waiting do
    // nothing instead of using a timer that may be gone.
    std::weak_ptr<int> alive = FAlive;
    if (NP && NP->ShowsSpectrum()) {
        std::fill(FFft.begin(), FFft.end(), 0.0f);
        if (BASS_ChannelGetData(FMixer, FFft.data(), FFftFlag) == DWORD(-1))
            std::fill(FFft.begin(), FFft.end(), 0.0f);
        const TFFTData bands = ShownBands(FFft.data(), int(FFft.size()));
        if (!Terminated())
            QueueInMainThread([alive, np = NP, bands] {
                if (alive.lock()) np->SetSpectrum(bands);
            });
    }
    // the level of the newest 0.03 s; a round with no new audio keeps the
    // last level, and 0.3 s without any shows silence
    const int frames = TakeNewest(FRate * 3 / 100);
    float lv[2] = {Levels[0], Levels[1]};
    const int64_t now = GetTicks64();
    if (frames > 0) {
        FLastAudio = now;
        if (!BASS_ChannelGetLevelEx(FMixer, lv, float(frames) / float(FRate),
                                    BASS_LEVEL_STEREO | (RMS ? DWORD(BASS_LEVEL_RMS) : DWORD(0))))
            lv[0] = lv[1] = 0;
    } else if (now - FLastAudio > 300) {
        lv[0] = lv[1] = 0;
    }
    Levels[0] = lv[0];
    Levels[1] = lv[1];
    // The levels must be stored before the exchange below, or MeterTick could go to sleep on the
    // old values. The exchange lets only the first audible round queue a wake-up.
    FShownL = lv[0];
    FShownR = lv[1];
    if ((lv[0] != 0 || lv[1] != 0) && !FMetersAwake.exchange(true) && !Terminated())
        QueueInMainThread([alive, this] {
            if (alive.lock()) WakeMeters();
        });
}

void TVisTimer::Execute() {
    Attach();
    for (int i = 0; !Terminated(); ++i) {
        MeasureRound(i);
        std::unique_lock lock(FWaitLock);
        FWake.wait_for(lock, std::chrono::milliseconds(33), [this] { return Terminated(); });
    }
    FAlive.reset();
    Detach();
}

void StartVisThread(ILevelView* lg, ILevelView* lg2, ISpectrumView* np) {
    // While a thread runs, another call is ignored along with its views; StopVisThread must come
    // first to change them.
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
