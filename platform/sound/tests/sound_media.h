#pragma once
// Test media made at test time with sox, lame, oggenc, opusenc, flac and
// ffmpeg, and the references FFmpeg's own tools give for them.
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QTemporaryDir>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace soundtest {

struct TMedia {
    QString name; // format label
    QString path;
};

inline QTemporaryDir& MediaDir() {
    static QTemporaryDir dir;
    return dir;
}

inline bool Run(const QString& program, const QStringList& args) {
    return kx::test::RunTool(program, args).exitCode == 0;
}

// The source: 6 s of stereo 44.1 kHz, two tones and a sweep, so seeks land
// on distinct samples.
inline QString SourceWav() {
    const QString src = MediaDir().filePath("src.wav");
    if (!QFile::exists(src))
        Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", src, "synth", "6", "sine", "440", "sine",
                    "300-3000", "gain", "-6"});
    return src;
}

inline std::vector<TMedia> AllFormats() {
    static std::vector<TMedia> media;
    if (!media.empty()) return media;
    const QString src = SourceWav();
    auto out = [](const char* n) { return MediaDir().filePath(n); };
    Run("lame", {"--quiet", "-b", "128", src, out("t.mp3")});
    Run("ffmpeg",
        {"-v", "error", "-y", "-i", src, "-c:a", "aac", "-aac_pns", "0", "-b:a", "128k", out("t.m4a")});
    Run("oggenc", {"-Q", "-q", "4", src, "-o", out("t.ogg")});
    Run("opusenc", {"--quiet", src, out("t.opus")});
    Run("flac", {"--silent", "-f", src, "-o", out("t.flac")});
    media = {{"wav", src},          {"mp3", out("t.mp3")},   {"aac", out("t.m4a")},
             {"ogg", out("t.ogg")}, {"opus", out("t.opus")}, {"flac", out("t.flac")}};
    return media;
}

// A full decode by ffmpeg to 32-bit float.
inline std::vector<float> FfmpegDecode(const QString& path) {
    const auto r = kx::test::RunTool("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-"});
    std::vector<float> v(size_t(r.out.size()) / 4);
    std::memcpy(v.data(), r.out.constData(), v.size() * 4);
    return v;
}

// Samples per channel as ffprobe counts them, frame by frame.
inline int64_t FfprobeSamples(const QString& path) {
    const auto r = kx::test::RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                 "frame=nb_samples", "-of", "csv=p=0", path});
    int64_t n = 0;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.trimmed().isEmpty()) n += line.trimmed().toLongLong();
    return n;
}

inline std::string Utf8(const QString& s) {
    return s.toStdString();
}

// Reads a decoding float channel to its end.
inline std::vector<float> ReadAllFloat(DWORD h) {
    std::vector<float> all;
    std::vector<float> buf(16384);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
        if (got == DWORD(-1) || got == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + got / 4);
    }
    return all;
}

// A user stream's sine (48 kHz stereo float) of hz at amp, from its own
// start: BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT…, TSine::Proc, &sine).
struct TSine {
    double hz;
    float amp = 0.5f;
    int64_t pos = 0;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* self = static_cast<TSine*>(user);
        float* out = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 8; ++i, ++self->pos)
            out[2 * i] = out[2 * i + 1] =
                self->amp * float(std::sin(2 * M_PI * self->hz * double(self->pos) / 48000));
        return length;
    }
};

} // namespace soundtest
