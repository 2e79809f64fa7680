// Sound layer figures: decoding against ffmpeg on the same files, the cost of
// mixing 64 sources, resampling against sox, and the manual no-sound pump.
#include "bench/kx_bench.h"
#include "bench/kx_benchtone.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct TRun {
    int code = -1;
    QByteArray err;
    double seconds = 0;
};
TRun Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const double t0 = Now();
    p.start(program, args);
    p.waitForFinished(600000);
    TRun r;
    r.seconds = Now() - t0;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError();
    return r;
}

// Our full decode of a file to float, in seconds.
double DecodeOnce(const std::string& path) {
    const double t0 = Now();
    const HSTREAM h =
        BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!h) return -1;
    std::vector<float> buf(32768);
    while (BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)) + 1 > 1) {
    }
    BASS_StreamFree(h);
    return Now() - t0;
}

// ffmpeg's own time for the decode (its -benchmark rtime: no process start).
double FfmpegOnce(const QString& path) {
    const TRun r = Run("ffmpeg", {"-v", "error", "-benchmark", "-i", path, "-f", "null", "-"});
    const auto m = QRegularExpression("rtime=([0-9.]+)s").match(QString::fromUtf8(r.err));
    return m.hasMatch() ? m.captured(1).toDouble() : r.seconds;
}

using kxbench::TTone;

void Gain(HDSP, DWORD, void* buffer, DWORD length, void*) {
    float* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        f[i] *= 0.9f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    auto path = [&](const char* n) { return dir.filePath(n); };
    // Three minutes of music-like material.
    const QString src = path("src.wav");
    Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", "180", "sine", "440", "sine",
                "300-3000", "pinknoise", "gain", "-9"});
    Run("lame", {"--quiet", "-b", "192", src, path("b.mp3")});
    Run("ffmpeg", {"-v", "error", "-y", "-i", src, "-c:a", "aac", "-b:a", "192k", path("b.m4a")});
    Run("oggenc", {"-Q", "-q", "5", src, "-o", path("b.ogg")});
    Run("opusenc", {"--quiet", src, path("b.opus")});
    Run("flac", {"--silent", "-f", src, "-o", path("b.flac")});

    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    const std::pair<const char*, QString> formats[] = {
        {"wav", src},           {"mp3", path("b.mp3")},   {"aac", path("b.m4a")},
        {"ogg", path("b.ogg")}, {"opus", path("b.opus")}, {"flac", path("b.flac")}};
    for (const auto& [name, file] : formats) {
        double ours = 1e9, ref = 1e9;
        for (int i = 0; i < 3; ++i) { // best of three, alternating
            ours = std::min(ours, DecodeOnce(file.toStdString()));
            ref = std::min(ref, FfmpegOnce(file));
        }
        kxbench::Print(std::string("decode_") + name, ours, ref, "s", "ffmpeg_-f_null_same_file_rtime");
    }

    // 64 sources, each with a volume slide and a DSP, half of them resampled.
    {
        const HSTREAM mix =
            BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        std::vector<TTone> tones(64);
        for (int i = 0; i < 64; ++i) {
            const DWORD rate = i % 2 ? 44100 : 48000;
            tones[size_t(i)].step = 2 * M_PI * (200 + 10 * i) / rate;
            const HSTREAM s = BASS_StreamCreate(rate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TTone::Proc,
                                                &tones[size_t(i)]);
            BASS_ChannelSetDSP(s, Gain, nullptr, 49);
            BASS_Mixer_StreamAddChannel(mix, s, 0);
            BASS_ChannelSlideAttribute(s, BASS_ATTRIB_VOL, 0.5f, 20000);
        }
        std::vector<float> buf(480 * 2); // 10 ms blocks, as a device pulls
        const int seconds = 20;
        const double c0 = CpuNow();
        for (int b = 0; b < seconds * 100; ++b)
            BASS_ChannelGetData(mix, buf.data(), DWORD(buf.size() * 4));
        kxbench::Print("mix_64_sources", (CpuNow() - c0) / seconds, -1, "s_cpu_per_s_audio", "-");
        BASS_StreamFree(mix);
    }

    // Resampling 44.1 → 48 kHz at high quality against sox on the same file.
    {
        BASS_SetConfig(BASS_CONFIG_SRC, 3);
        double ours = 1e9, ref = 1e9;
        for (int i = 0; i < 3; ++i) {
            const double t0 = Now();
            const HSTREAM mix =
                BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_END);
            const HSTREAM s = BASS_StreamCreateFile(FALSE, src.toStdString().c_str(), 0, 0,
                                                    BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            BASS_Mixer_StreamAddChannel(mix, s, BASS_STREAM_AUTOFREE);
            std::vector<float> buf(32768);
            while (BASS_ChannelGetData(mix, buf.data(), DWORD(buf.size() * 4)) + 1 > 1) {
            }
            BASS_StreamFree(mix);
            ours = std::min(ours, Now() - t0);
            ref = std::min(ref, Run("sox", {src, "-e", "floating-point", "-b", "32", path("r.wav"), "rate",
                                            "-h", "48000"})
                                    .seconds);
        }
        kxbench::Print("resample_44100_48000", ours, ref, "s", "sox_rate_-h_same_file");
        BASS_SetConfig(BASS_CONFIG_SRC, 1);
    }

    // The manual pump: 60 s of a three-source mix on device 0, wall time.
    {
        const HSTREAM mix = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        const HSTREAM a = BASS_StreamCreateFile(FALSE, src.toStdString().c_str(), 0, 0,
                                                BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_ASYNCFILE);
        const HSTREAM b = BASS_StreamCreateFile(FALSE, path("b.mp3").toStdString().c_str(), 0, 0,
                                                BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_ASYNCFILE);
        TTone t{0, 2 * M_PI * 550 / 48000};
        const HSTREAM c =
            BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TTone::Proc, &t);
        for (HSTREAM h : {a, b, c})
            BASS_Mixer_StreamAddChannel(mix, h, 0);
        BASS_ChannelSlideAttribute(a, BASS_ATTRIB_VOL, 0, 30000);
        BASS_ChannelPlay(mix, FALSE);
        const double t0 = Now();
        for (int i = 0; i < 6000; ++i)
            BASS_NoSoundPump(10);
        kxbench::Print("nosound_pump_60s_three_sources", Now() - t0, 60.0, "s", "real_time");
    }
    BASS_Free();
    return 0;
}
