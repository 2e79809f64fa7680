// Playout figures: the wall time to render one virtual hour of a 20-item
// MP3 rotation with crossfades through the play-next engine on the no-sound
// device, and the longest main-thread step that started an item. The hour
// counts only when the items started and the output carried sound. The
// reference plays the same files the plain way on the same device in the
// same 10 ms steps: a bare mixer, each file's decode stream added with a
// fade-in when the one before has 5 s left; its hour and its longest step
// that added a stream are the references of the two figures.
#include "audio/AudioEngine.h"
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>

namespace {

using namespace kx;

// The plain rotation: the hour's wall time and the longest step that
// started a file, in seconds; started counts the files started.
struct TPlainHour {
    double Wall = 0, LongestStart = 0;
    int Started = 0;
};

TPlainHour PlainHour(const QStringList& files, int64_t hourMs, int64_t stepMs);

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(600000);
}

// The main window as far as the engine needs one: posted messages go back to
// the engine one step later.
class THost : public IPlaylistHost, public IPlayoutHost {
public:
    TPlayoutEngine* Engine = nullptr;
    TKxListModel* List = nullptr;
    std::deque<std::pair<uint32_t, intptr_t>> Posted;

    IPlayoutStreams* Streams() override { return Engine ? &Engine->Streams() : nullptr; }
    int PageCount() const override { return 1; }
    TKxListModel* PageList(int index) const override { return index == 0 ? List : nullptr; }
    void PostMessage(uint32_t msg, intptr_t w, intptr_t) override { Posted.push_back({msg, w}); }
    void RepaintList(TKxListModel*) override {}
    int GetMinOverlayVolume() override { return 100; }
    void SetActivePlaylistTab(int) override {}
    // A window never shown: nothing of the display is drawn.
    bool MainWindowVisible() const override { return false; }
    void SetSongTitle(const QString&) override {}
    void SetRemainingTimeFlash(bool) override {}
    void SetCutLabel(const QString&) override {}
    void SaveResumeState(bool) override {}
    QString OnOffText(bool on) const override { return on ? QStringLiteral("on") : QStringLiteral("off"); }
    void SetRelayStatusHint(const QString&) override {}
    void Deliver() {
        std::deque<std::pair<uint32_t, intptr_t>> now;
        now.swap(Posted);
        for (auto& [msg, w] : now)
            Engine->HandleMessage(msg, w, 0);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);

    // 20 tracks of 90 s, MP3 at 192 kbit/s, a different chord each
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        const QString wav = dir.filePath(QStringLiteral("t%1.wav").arg(i));
        const QString mp3 = dir.filePath(QStringLiteral("Track %1.mp3").arg(i));
        Tool("sox", {"-n",    "-r",
                     "44100", "-c",
                     "2",     "-b",
                     "16",    wav,
                     "synth", "90",
                     "sine",  QString::number(220 + 20 * i),
                     "sine",  QString::number(330 + 25 * i),
                     "gain",  "-8",
                     "fade",  "h",
                     "0.5",   "-0",
                     "3"});
        Tool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-b:a", "192k", mp3});
        QFile::remove(wav);
        files << mp3;
    }

    TVirtualClock clock;
    TScopedClock scope(clock);
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    TAudioInit::AudioInit(TAudioInitConfig{});
    TAudioInit::InitMixerChannel();
    const HSTREAM out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
    // Counts the output's 10 ms blocks that carry sound.
    static std::atomic<int64_t> loudBlocks{0};
    BASS_ChannelSetDSP(
        out,
        [](HDSP, DWORD, void* buffer, DWORD length, void*) {
            const float* f = static_cast<const float*>(buffer);
            float peak = 0;
            for (DWORD i = 0; i < length / 4; ++i)
                peak = std::max(peak, std::fabs(f[i]));
            if (peak > 0.01f) loudBlocks += std::max<int64_t>(1, int64_t(length) / (480 * 8));
        },
        nullptr, 0);
    BASS_ChannelPlay(out, FALSE);

    TKxListModel list;
    THost host;
    host.List = &list;
    TPlaylist playlist(&host);
    playlist.SetLVM(&list);
    playlist.SetLV(&list);
    TPlayoutServices svc;
    svc.Host = &host;
    TPlayoutEngine engine(playlist, svc);
    host.Engine = &engine;
    int started = 0;
    engine.OnItemStarted = [&](const TStartedItem& it) { started += it.ErrCode == 0; };
    for (const QString& f : files)
        playlist.AddFile(f, 54, &list, true);
    engine.SetRepeatList(true);

    const int64_t step = 10, hour = 3600 * 1000;
    double longestStart = 0;
    const double t0 = Seconds();
    engine.ActionPlay();
    for (int64_t t = 0; t < hour; t += step) {
        BASS_NoSoundPump(DWORD(step));
        host.Deliver();
        const int before = started;
        const double s0 = Seconds();
        clock.Advance(step);
        ProcessMainThreadQueue();
        if (started != before) longestStart = std::max(longestStart, Seconds() - s0);
    }
    const double wall = Seconds() - t0;
    std::fprintf(stderr, "%d items started in one virtual hour, %lld loud 10 ms blocks\n", started,
                 static_cast<long long>(loudBlocks.load()));
    // 90 s items with crossfades: at least 40 start in an hour, and sound plays throughout.
    if (started < 40)
        kxbench::Fail("playout_hour_virtual: only " + std::to_string(started) + " items started");
    if (loudBlocks < 3600 * 100 * 9 / 10)
        kxbench::Fail("playout_hour_virtual: the output was silent for long");

    engine.StopPlayout(0);
    BASS_StreamFree(out);
    TAudioInit::FreeMixerChannel();
    const TPlainHour plain = PlainHour(files, hour, step);
    if (plain.Started < 40) kxbench::Fail("the plain rotation started too few files");
    BASS_Free();
    ClearPlayedTracks();
    FinalizeSettingsModule();
    kxbench::Print(
        "playout_hour_virtual", wall, plain.Wall, "s",
        "the same files played in turn through a bare mixer on the same device in the same 10 ms steps, "
        "each added with a fade-in 5 s before the end of the one before");
    kxbench::Print(
        "play_track_stall", longestStart * 1000, plain.LongestStart * 1000, "ms",
        "the longest step of the bare mixer's hour that opened a file's decode stream and added it");
    return 0;
}

namespace {

TPlainHour PlainHour(const QStringList& files, int64_t hourMs, int64_t stepMs) {
    TPlainHour r;
    const HSTREAM mix = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    BASS_ChannelPlay(mix, FALSE);
    HSTREAM current = 0;
    int next = 0;
    const double t0 = Seconds();
    for (int64_t t = 0; t < hourMs; t += stepMs) {
        const double s0 = Seconds();
        bool started = false;
        if (!current ||
            BASS_ChannelBytes2Seconds(current, BASS_ChannelGetLength(current, BASS_POS_BYTE) -
                                                   BASS_ChannelGetPosition(current, BASS_POS_BYTE)) < 5) {
            const QByteArray name = files[next++ % files.size()].toUtf8();
            const HSTREAM h =
                BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            if (h && BASS_Mixer_StreamAddChannel(mix, h, BASS_STREAM_AUTOFREE)) {
                BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0);
                BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 1, 2000);
                current = h;
                ++r.Started;
                started = true;
            }
        }
        if (started) r.LongestStart = std::max(r.LongestStart, Seconds() - s0);
        BASS_NoSoundPump(DWORD(stepMs));
    }
    r.Wall = Seconds() - t0;
    BASS_StreamFree(mix);
    return r;
}

} // namespace
