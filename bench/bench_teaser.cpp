// Teaser creation: the main-thread time of CreateTeaserStream (parsing, the
// mixer, opening and scanning the 30 s start file, starting the loader),
// against opening and scanning the same start file alone. Each teaser is
// then rendered whole, and the longest next-element call on the rendering
// thread is a figure (it takes a ready element or none and never waits),
// against a plain next-element call: a stream a loader thread has opened
// taken from a mutex-guarded queue and added to the mixer, between blocks of
// the mixer's rendering, the same number of times.
#include "audio/audio_trackscan.h"
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "foundation/ov_playerini.h"
#include "platform/sound/kx_sound.h"
#include "playout/ov_teaser.h"
#include "toolkit/kx_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace kx;

namespace {

QString Sox(const QTemporaryDir& dir, const QString& name, const QStringList& effects) {
    const QString f = dir.filePath(name);
    const kxbench::TToolRun r =
        kxbench::RunTool("sox", QStringList{"-n", "-r", "48000", "-c", "2", "-b", "16", f} + effects);
    if (!r.Ok() || !QFile::exists(f)) kxbench::Fail("sox could not make " + name.toStdString());
    return f;
}

bool WaitGone(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (LiveTeaserLoaders() > 0 || TThreadTerminator::LiveCount() > 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The plain next-element calls over the files, in turn: the longest, in ms.
double PlainNextLongestMs(const QStringList& files, int calls) {
    const HSTREAM mixer =
        BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    std::mutex lock;
    std::deque<HSTREAM> ready;
    std::thread loader([&] {
        for (int i = 0; i < calls; ++i) {
            const QByteArray name = files[i % files.size()].toUtf8();
            const HSTREAM h =
                BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            std::lock_guard<std::mutex> g(lock);
            ready.push_back(h);
        }
    });
    loader.join(); // each call takes a ready element
    std::vector<float> block(4800 * 2);
    int64_t longestNs = 0;
    int added = 0;
    for (int i = 0; i < calls; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        HSTREAM h = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            h = ready.front();
            ready.pop_front();
        }
        if (h && BASS_Mixer_StreamAddChannelEx(mixer, h, BASS_STREAM_AUTOFREE, 0, 0)) ++added;
        longestNs = std::max<int64_t>(longestNs, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now() - t0)
                                                     .count());
        BASS_ChannelGetData(mixer, block.data(), DWORD(block.size() * 4));
    }
    BASS_StreamFree(mixer);
    return added == calls ? double(longestNs) / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    PlayerIni().VOExcludeShort = 10000;
    // 30 s of tone between half a second of silence at each end
    const QString start =
        Sox(dir, "start.wav", {"synth", "30", "sine", "800", "gain", "-6", "pad", "0.5", "0.5"});
    const QString trans = Sox(dir, "trans.wav", {"synth", "1", "sine", "1600", "gain", "-6"});
    const QString end = Sox(dir, "end.wav", {"synth", "3", "sine", "2400", "gain", "-6"});
    const QString h1 = Sox(dir, "h1.wav", {"synth", "40", "sine", "3200", "gain", "-6"});
    const QString h2 = Sox(dir, "h2.wav", {"synth", "40", "sine", "4000", "gain", "-6"});
    const QString item = QString("TEASER=%1|%2|%3|P|2||2|S|3000").arg(start, trans, end);
    const QString upcoming = h1 + "\n" + h2;

    TVirtualClock clock;
    TScopedClock scope(clock);
    if (!BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr))
        kxbench::Fail("device 0 did not start");

    std::vector<double> ours, ref;
    ResetTeaserSyncStats();
    for (int round = 0; round < 15; ++round) {
        double t = kxbench::WallSeconds();
        const HSTREAM mixer = CreateTeaserStream(item, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, upcoming);
        ours.push_back((kxbench::WallSeconds() - t) * 1000);
        if (!mixer) kxbench::Fail("the teaser was not created");
        // the whole montage, element after element
        std::vector<float> block(4800 * 2);
        int64_t frames = 0;
        for (;;) {
            WaitForTeaserLoaders(20000);
            const DWORD got = BASS_ChannelGetData(mixer, block.data(), DWORD(block.size() * 4));
            if (got == DWORD(-1) || got == 0) break;
            frames += got / 8;
        }
        BASS_StreamFree(mixer);
        if (frames < 48000 * 35) kxbench::Fail("the montage was cut short");
        if (!WaitGone(20000)) kxbench::Fail("the loader did not end");

        t = kxbench::WallSeconds();
        const QByteArray name = start.toUtf8();
        const HSTREAM h = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0,
                                                BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
        if (!h) kxbench::Fail("the start file did not open");
        {
            TTrackScanner scanner(PlayerIni().Threshold(), PlayerIni().ThresholdEnd(), 0, 0, false);
            scanner.SetChannel(h);
            const TTrackScanData d = scanner.Scan(start, stSilence);
            BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, d.start_sec), BASS_POS_BYTE);
        }
        BASS_StreamFree(h);
        ref.push_back((kxbench::WallSeconds() - t) * 1000);
    }
    const double longest = double(TeaserLongestSyncNs()) / 1e6;
    // Per montage: the start, the transition, two upcoming tracks and the end.
    const double plain = PlainNextLongestMs({start, trans, h1, h2, end}, 15 * 5);
    BASS_Free();
    if (plain < 0) kxbench::Fail("the plain next-element calls did not add every element");
    kxbench::Print("teaser_create", kxbench::Median(ours), kxbench::Median(ref), "ms",
                   "opening and scanning the same 30 s start file alone");
    kxbench::Print(
        "teaser_sync_longest", longest, plain, "ms",
        "the longest plain next-element call (a loader thread's opened stream taken from a mutex-guarded "
        "queue and added to the mixer) over 75 calls between rendered blocks");
    return 0;
}
