// Audio engine figures: the track scanner on a 5-minute MP3 (its silences
// and mix point), and the time from opening a file in an engine to its
// first sample in the main mix (the benchmark fails when no sound arrives).
#include "audio/AudioEngine.h"
#include "audio/audio_trackscan.h"
#include "bench/kx_bench.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Tool(const QString& program, const QStringList& args) {
    const kxbench::TToolRun r = kxbench::RunTool(program, args);
    if (!r.Ok()) kxbench::Fail((program + " failed: " + QString::fromUtf8(r.err)).toStdString());
}

using kxbench::Median;

class TNoOwner : public kx::IAudioEngineOwner {
    int EngineEnded(kx::TAudioEngine*) override { return 1; }
    int EnginePosition(kx::TAudioEngine*, int) override { return 1; }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath("track.wav"), mp3 = dir.filePath("track.mp3");
    // 5 minutes of music-like sound with 2 s of silence at each end
    Tool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "296", "sine", "220-880", "sine",
                 "330", "gain", "-8", "pad", "2", "2"});
    Tool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-b:a", "192k", mp3});
    const std::string mp3s = mp3.toStdString();

    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);

    // The scanner decodes the ends of the track only (the silences and the
    // last minute): no outside tool does that same work, so no reference.
    std::vector<double> scan;
    for (int i = 0; i < 5; ++i) {
        const double t0 = kxbench::CpuSeconds();
        kx::TTrackScanner sc(0.0177827941, 0.0070794578438, 0, 0.05, false);
        const kx::TTrackScanData d = sc.Scan(mp3, kx::stSilence | kx::stMix);
        scan.push_back(kxbench::CpuSeconds() - t0);
        if (d.length_sec < 290 || d.DetectedMixPoint <= 0) kxbench::Fail("the scanner did not scan the track");
    }
    kxbench::Print("scan_track_5min", Median(scan), -1, "s_cpu", "-");

    kx::TAudioInit::AudioInit(kx::TAudioInitConfig{});
    kx::TAudioInit::InitMixerChannel();
    TNoOwner owner;
    std::vector<double> open;
    std::vector<float> buf(4800 * 2);
    for (int i = 0; i < 9; ++i) {
        kx::TStreamStack stack(&owner);
        kx::TNewStream ns;
        ns.Init();
        ns.FN = mp3;
        ns.CutSilence = true; // the usual case: the silent lead is skipped
        const double t0 = Seconds();
        kx::TAudioEngine* e = stack.NewStream(ns);
        e->Play();
        bool heard = false;
        for (int block = 0; block < 100 && !heard; ++block) {
            const DWORD got =
                BASS_ChannelGetData(kx::TAudioInit::MainMix(), buf.data(), DWORD(buf.size() * 4));
            for (DWORD k = 0; k < got / 4 && !heard; ++k)
                heard = buf[k] != 0.0f;
        }
        open.push_back(Seconds() - t0);
        stack.Stop();
        if (!heard) kxbench::Fail("engine_open_start: no sound reached the main mix");
    }
    kxbench::Print("engine_open_start", Median(open) * 1000, -1, "ms", "-");
    kx::TAudioInit::FreeMixerChannel();
    BASS_Free();
    return 0;
}
