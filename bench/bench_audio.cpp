// Audio engine figures: the track scanner on a 5-minute MP3 (its silences
// and mix point), and the time from opening a file in an engine to its
// first sample in the main mix (the benchmark fails when no sound arrives).
// The scanner against ffmpeg's silencedetect over the same file (its own
// CPU time); the engine against a bare decode stream of the sound layer
// read from the file's start to its first sound.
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
    // last minute); ffmpeg finds the same silences decoding the whole file.
    std::vector<double> scan, scanRef;
    for (int i = 0; i < 5; ++i) {
        const kxbench::TFfmpegTimes f =
            kxbench::FfmpegBench({"-i", mp3, "-af", "silencedetect=n=-35dB:d=0.5", "-f", "null", "-"});
        if (!f.ok || !f.err.contains("silence_end")) kxbench::Fail("ffmpeg silencedetect found no silence");
        scanRef.push_back(f.cpu);
        const double t0 = kxbench::CpuSeconds();
        kx::TTrackScanner sc(0.0177827941, 0.0070794578438, 0, 0.05, false);
        const kx::TTrackScanData d = sc.Scan(mp3, kx::stSilence | kx::stMix);
        scan.push_back(kxbench::CpuSeconds() - t0);
        if (d.length_sec < 290 || d.DetectedMixPoint <= 0)
            kxbench::Fail("the scanner did not scan the track");
    }
    kxbench::Print("scan_track_5min", Median(scan), Median(scanRef), "s_cpu",
                   "ffmpeg -af silencedetect over the same 5-minute mp3 (its utime+stime from -benchmark)");

    kx::TAudioInit::AudioInit(kx::TAudioInitConfig{});
    kx::TAudioInit::InitMixerChannel();
    TNoOwner owner;
    std::vector<double> open, openRef;
    std::vector<float> buf(4800 * 2);
    for (int i = 0; i < 9; ++i) {
        {
            const double t0 = Seconds();
            const HSTREAM h =
                BASS_StreamCreateFile(FALSE, mp3s.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            bool heard = false;
            for (int block = 0; h && block < 1000 && !heard; ++block) {
                const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
                if (got == DWORD(-1)) break;
                for (DWORD k = 0; k < got / 4 && !heard; ++k)
                    heard = buf[k] != 0.0f;
            }
            openRef.push_back(Seconds() - t0);
            if (h) BASS_StreamFree(h);
            if (!heard) kxbench::Fail("engine_open_start: the bare decode stream found no sound");
        }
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
    kxbench::Print("engine_open_start", Median(open) * 1000, Median(openRef) * 1000, "ms",
                   "a bare decode stream of the same mp3 read from its start to its first non-zero sample");
    kx::TAudioInit::FreeMixerChannel();
    BASS_Free();
    return 0;
}
