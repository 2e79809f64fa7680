// Sound layer figures: decoding against ffmpeg on the same files, the cost of
// mixing 64 sources, resampling against ffmpeg's soxr resampler at the same
// filter, and the manual no-sound pump against ffmpeg mixing the same three
// sources. Every comparison is CPU time (ours: this process; ffmpeg: its own
// -benchmark utime + stime, which leaves out its start, probing and
// shutdown), the median of five runs alternating ours and the reference.
#include "bench/kx_bench.h"
#include "bench/kx_benchtone.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kxbench::CpuSeconds;
using kxbench::Fail;
using kxbench::Median;

// The notes printed with the figures say "median of 5" as fixed text, so a change here has to be
// carried into them.
constexpr int kRuns = 5;
// Length of the source file. The checks for whole files allow one second less, and the pump
// section needs at least its 60 s.
constexpr int kSeconds = 180;

// Runs one of the encoders; on failure the command line and the tool's own error text go to Fail,
// which is how a missing codec shows up.
void Tool(const QString& program, const QStringList& args) {
    const kxbench::TToolRun r = kxbench::RunTool(program, args);
    if (!r.Ok())
        Fail((program + " " + args.join(' ') + " failed: " + QString::fromUtf8(r.err)).toStdString());
}

kxbench::TFfmpegTimes Ffmpeg(const QStringList& args) {
    const kxbench::TFfmpegTimes t = kxbench::FfmpegBench(args);
    if (!t.ok) Fail("ffmpeg printed no -benchmark figure: " + t.err.toStdString());
    return t;
}

// Our full decode of a file to float, opening included: CPU and wall seconds.
struct TDecodeRun {
    double cpu = 0, wall = 0;
    // Stereo float frames, 8 bytes each, counted at the rate the decoder delivers.
    int64_t frames = 0;
};
TDecodeRun DecodeOnce(const std::string& path) {
    TDecodeRun r;
    // Both clocks are read before the open and again after the free, so the buffer's allocation
    // and the teardown count too.
    const double c0 = CpuSeconds(), w0 = kxbench::WallSeconds();
    const HSTREAM h =
        BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!h) Fail("cannot open " + path);
    // 32768 floats are 131072 bytes, or 16384 stereo frames a call.
    std::vector<float> buf(32768);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
        // An error, DWORD(-1), and the end of the file both leave the loop quietly; the caller
        // tells them apart by the frame count.
        if (got == DWORD(-1) || got == 0) break;
        r.frames += got / 8;
    }
    BASS_StreamFree(h);
    r.cpu = CpuSeconds() - c0;
    r.wall = kxbench::WallSeconds() - w0;
    return r;
}

using kxbench::TTone;

// The length is in bytes, so a quarter of it is the number of floats. The cast holds because the
// channel is created with BASS_SAMPLE_FLOAT; 16-bit data would be garbled here.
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
    // This has to come first, as each encoder below reads the WAV. It is 16-bit stereo at 44.1
    // kHz: 180 × 44100 × 4 = 31,752,000 bytes of samples.
    Tool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", QString::number(kSeconds), "sine",
                 "440", "sine", "300-3000", "pinknoise", "gain", "-9"});
    Tool("lame", {"--quiet", "-b", "192", src, path("b.mp3")});
    Tool("ffmpeg", {"-v", "error", "-y", "-i", src, "-c:a", "aac", "-b:a", "192k", path("b.m4a")});
    Tool("oggenc", {"-Q", "-q", "5", src, "-o", path("b.ogg")});
    Tool("opusenc", {"--quiet", src, path("b.opus")});
    Tool("flac", {"--silent", "-f", src, "-o", path("b.flac")});

    // One initialisation serves all sections up to BASS_Free at the end. The decoding channels are
    // pulled directly; only the last section plays through this device.
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    const std::pair<const char*, QString> formats[] = {{"mp3", path("b.mp3")},   {"aac", path("b.m4a")},
                                                       {"ogg", path("b.ogg")},   {"opus", path("b.opus")},
                                                       {"flac", path("b.flac")}, {"wav", src}};
    for (const auto& [name, file] : formats) {
        std::vector<double> ours, ref, oursWall, refWall;
        for (int i = 0; i < kRuns; ++i) {
            const TDecodeRun o = DecodeOnce(file.toStdString());
            // Opus decodes at 48 kHz even though its source was 44.1 kHz, so its expected frame
            // count differs from the others.
            const int64_t rate = std::string(name) == "opus" ? 48000 : 44100;
            // One second of slack: 179 × 44100 = 7,893,900 frames are enough at 44.1 kHz, and 179
            // × 48000 = 8,592,000 for opus.
            if (o.frames < (kSeconds - 1) * rate)
                Fail(std::string("decode_") + name + ": the file was not decoded whole");
            // One decoding thread, as ours: the same decoder's work, not its thread overhead.
            const kxbench::TFfmpegTimes t = Ffmpeg({"-threads", "1", "-i", file, "-f", "null", "-"});
            ours.push_back(o.cpu);
            oursWall.push_back(o.wall);
            ref.push_back(t.cpu);
            refWall.push_back(t.rtime);
        }
        // Wall times go to stderr for information; the figure printed below compares CPU time.
        std::fprintf(stderr, "decode_%s wall: ours %.4f s, ffmpeg rtime %.4f s\n", name, Median(oursWall),
                     Median(refWall));
        kxbench::Print(std::string("decode_") + name, Median(ours), Median(ref), "s",
                       "ffmpeg -threads 1 -i <same file> -f null -, its -benchmark CPU time (utime+stime), "
                       "median of 5 alternating; ours: process CPU time, opening included");
    }

    // 64 sources, each with a volume slide and a DSP, half of them resampled.
    {
        // With BASS_MIXER_NONSTOP the mixer keeps delivering full blocks whatever its sources do,
        // which the exact byte count below relies on.
        const HSTREAM mix =
            BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        // Sized once and never grown: each stream is given a pointer to its element, which a
        // reallocation would leave dangling.
        std::vector<TTone> tones(64);
        for (int i = 0; i < 64; ++i) {
            // Odd sources run at 44.1 kHz and make the mixer resample them; even ones already
            // match its 48 kHz.
            const DWORD rate = i % 2 ? 44100 : 48000;
            // Phase advance per frame in radians: source 0 is 200 Hz at 48 kHz, about 0.0262; the
            // last one, i = 63, is 830 Hz at 44.1 kHz.
            tones[size_t(i)].step = 2 * M_PI * (200 + 10 * i) / rate;
            const HSTREAM s = BASS_StreamCreate(rate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TTone::Proc,
                                                &tones[size_t(i)]);
            BASS_ChannelSetDSP(s, Gain, nullptr, 49);
            BASS_Mixer_StreamAddChannel(mix, s, 0);
            // The 20000 ms equal the 20 s of audio pulled below; a longer measurement needs a
            // longer slide to keep the volume moving throughout.
            BASS_ChannelSlideAttribute(s, BASS_ATTRIB_VOL, 0.5f, 20000);
        }
        std::vector<float> buf(480 * 2); // 10 ms blocks, as a device pulls
        const int seconds = 20;
        // The clock starts after the set-up, so this figure holds mixing alone.
        const double c0 = CpuSeconds();
        DWORD bytes = 0;
        for (int b = 0; b < seconds * 100; ++b)
            bytes += BASS_ChannelGetData(mix, buf.data(), DWORD(buf.size() * 4));
        const double ours = (CpuSeconds() - c0) / seconds;
        // 2000 blocks of 3840 bytes make 7,680,000, far inside a DWORD. A failed call adds
        // DWORD(-1), which wraps and takes one off the sum, so it breaks the equality as a short
        // block does.
        if (bytes != DWORD(seconds * 48000 * 8)) Fail("mix_64_sources: the mixer gave short blocks");
        // ffmpeg making and mixing the same 64 stereo tones, half resampled
        // from 44.1 kHz, each through a gain, to 48 kHz.
        QString graph, inputs;
        for (int i = 0; i < 64; ++i) {
            // For i = 1 this gives a 210 Hz tone at 44100, made stereo, resampled to 48000, scaled
            // and labelled s1. The labels are gathered in inputs and put in front of amix, whose
            // input count must match the loop.
            graph += QStringLiteral("sine=f=%1:r=%2:d=%3,aformat=channel_layouts=stereo%4,volume=0.8[s%5];")
                         .arg(200 + 10 * i)
                         .arg(i % 2 ? 44100 : 48000)
                         .arg(seconds)
                         .arg(i % 2 ? QStringLiteral(",aresample=48000") : QString())
                         .arg(i);
            inputs += QStringLiteral("[s%1]").arg(i);
        }
        graph += inputs + QStringLiteral("amix=inputs=64,aformat=sample_fmts=flt");
        const kxbench::TFfmpegTimes ref = Ffmpeg({"-filter_complex", graph, "-f", "null", "-"});
        kxbench::Print(
            "mix_64_sources", ours, ref.cpu / seconds, "s_cpu_per_s_audio",
            "ffmpeg amix of the same 64 stereo tones (half resampled from 44.1 kHz, each with a gain) "
            "to null, its -benchmark CPU time per second of audio");
        BASS_StreamFree(mix);
    }

    // Resampling 44.1 → 48 kHz at high quality (soxr's 20-bit recipe) against
    // ffmpeg's soxr resampler with the same precision and passband, float in
    // and out, on the same file.
    {
        // Set before the mixer and its source are created, so that they are made under this
        // quality.
        BASS_SetConfig(BASS_CONFIG_SRC, 3);
        // Taken from the linked soxr rather than written as a number, so ffmpeg's cutoff follows
        // the same recipe.
        const double passband = soxr_quality_spec(SOXR_HQ, 0).passband_end;
        std::vector<double> ours, ref;
        for (int i = 0; i < kRuns; ++i) {
            const double t0 = CpuSeconds();
            // BASS_MIXER_END lets the mix end with its source; with BASS_MIXER_NONSTOP the read
            // loop below would never finish.
            const HSTREAM mix =
                BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_END);
            const HSTREAM s = BASS_StreamCreateFile(FALSE, src.toStdString().c_str(), 0, 0,
                                                    BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            // The source is freed along with the mixer or at its end, so the round frees only mix.
            BASS_Mixer_StreamAddChannel(mix, s, BASS_STREAM_AUTOFREE);
            std::vector<float> buf(32768);
            int64_t frames = 0;
            for (;;) {
                const DWORD got = BASS_ChannelGetData(mix, buf.data(), DWORD(buf.size() * 4));
                if (got == DWORD(-1) || got == 0) break;
                frames += got / 8;
            }
            BASS_StreamFree(mix);
            ours.push_back(CpuSeconds() - t0);
            if (frames < (kSeconds - 1) * 48000)
                Fail("resample_44100_48000: the file was not resampled whole");
            // The float codec matters: the null output would otherwise take 16-bit samples, adding
            // a conversion to ffmpeg's time.
            ref.push_back(Ffmpeg({"-i", src, "-af",
                                  QStringLiteral("aresample=48000:resampler=soxr:precision=20:cutoff=%1:"
                                                 "internal_sample_fmt=fltp")
                                      .arg(passband, 0, 'f', 6),
                                  "-c:a", "pcm_f32le", "-f", "null", "-"})
                              .cpu);
        }
        kxbench::Print(
            "resample_44100_48000", Median(ours), Median(ref), "s",
            "ffmpeg aresample with soxr at 20 bits and the same passband, float, same file to null, its "
            "-benchmark CPU time, median of 5 alternating; ours: process CPU time");
        // The pump section counts on the default quality and compares with a 16-bit soxr; leaving
        // 3 in force would skew it.
        BASS_SetConfig(BASS_CONFIG_SRC, 1);
    }

    // The manual pump: 60 s of a three-source mix on device 0 (the WAV fading
    // out over 30 s, the MP3 and a tone, both files resampled at the default
    // quality) against ffmpeg mixing the same three to null.
    {
        std::vector<double> ours, ref;
        for (int i = 0; i < kRuns; ++i) {
            const double c0 = CpuSeconds();
            // There is no BASS_STREAM_DECODE here: this mixer is a playing channel, so the pump
            // pulls it rather than BASS_ChannelGetData.
            const HSTREAM mix = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
            const HSTREAM a = BASS_StreamCreateFile(FALSE, src.toStdString().c_str(), 0, 0,
                                                    BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_ASYNCFILE);
            const HSTREAM b = BASS_StreamCreateFile(FALSE, path("b.mp3").toStdString().c_str(), 0, 0,
                                                    BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_ASYNCFILE);
            // The tone stream reads this through a pointer, so it has to live until the mix is
            // freed below.
            TTone t{0, 2 * M_PI * 550 / 48000};
            const HSTREAM c =
                BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TTone::Proc, &t);
            for (HSTREAM h : {a, b, c})
                BASS_Mixer_StreamAddChannel(mix, h, 0);
            BASS_ChannelSlideAttribute(a, BASS_ATTRIB_VOL, 0, 30000);
            BASS_ChannelPlay(mix, FALSE);
            // 6000 steps of 10 ms are the 60 s that ffmpeg is limited to with -t.
            for (int k = 0; k < 6000; ++k)
                BASS_NoSoundPump(10);
            // Both positions are read before the mix is freed, while the handle is still valid.
            const QWORD played = BASS_ChannelGetPosition(mix, BASS_POS_BYTE);
            const QWORD mp3At = BASS_ChannelGetPosition(b, BASS_POS_BYTE);
            BASS_StreamFree(mix);
            ours.push_back(CpuSeconds() - c0);
            // The mix alone proves little, as it moves on through silence too, so the MP3's own
            // position is checked as well. The limits are 59 s: 22,656,000 bytes at 48 kHz for the
            // mix and 20,815,200 at 44.1 kHz for the MP3.
            if (played < QWORD(59) * 48000 * 8 || mp3At < QWORD(59) * 44100 * 8)
                Fail("nosound_pump_60s_three_sources: the pump did not play the minute");
            // normalize=0 keeps amix from scaling its inputs down. The tone has no length of its
            // own, so -t is what ends the run.
            ref.push_back(Ffmpeg({"-i", src, "-i", path("b.mp3"), "-f", "lavfi", "-i",
                                  "sine=frequency=550:sample_rate=48000", "-filter_complex",
                                  "[0:a]aresample=48000:resampler=soxr:precision=16,afade=t=out:st=0:d=30[a];"
                                  "[1:a]aresample=48000:resampler=soxr:precision=16[b];"
                                  "[a][b][2:a]amix=inputs=3:normalize=0[m]",
                                  "-map", "[m]", "-t", "60", "-c:a", "pcm_f32le", "-f", "null", "-"})
                              .cpu);
        }
        kxbench::Print(
            "nosound_pump_60s_three_sources", Median(ours), Median(ref), "s",
            "ffmpeg mixing the same WAV (fading out over 30 s), MP3 and 550 Hz tone at 48 kHz for 60 s "
            "to null (soxr 16-bit), its -benchmark CPU time, median of 5 alternating; ours: process "
            "CPU time, the read-ahead thread included");
    }
    BASS_Free();
    return 0;
}
