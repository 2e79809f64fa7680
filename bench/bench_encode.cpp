// Encoder figure: CPU time per second of audio for a 128 kbit/s MP3 made
// through BASS_Encode_Start (our feed, pipe and threads plus lame itself),
// against lame run directly on the same PCM file, in the same run.
#include "bench/kx_bench.h"
#include "bench/kx_benchpcm.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 44100;

double CpuSelfAndChildren() {
    rusage self{}, kids{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &kids);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(self.ru_utime) + secs(self.ru_stime) + secs(kids.ru_utime) + secs(kids.ru_stime);
}

struct TPcm {
    const std::vector<int16_t>* data;
    size_t pos = 0;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* p = static_cast<TPcm*>(user);
        const size_t n = std::min<size_t>(length / 2, p->data->size() - p->pos);
        std::memcpy(buffer, p->data->data() + p->pos, n * 2);
        p->pos += n;
        return DWORD(n * 2) | (p->pos == p->data->size() ? BASS_STREAMPROC_END : 0);
    }
};

} // namespace

int main() {
    QTemporaryDir dir;
    const QString raw = dir.filePath("in.raw");
    const std::vector<int16_t> pcm = kxbench::WriteTonePcm(raw, kSeconds, kRate);
    const QStringList lameArgs = {"-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
                                  "-b", "128"};

    // reference: lame on the file
    double t0 = CpuSelfAndChildren();
    QProcess lame;
    lame.start("lame", lameArgs + QStringList{"--quiet", raw, dir.filePath("ref.mp3")});
    lame.waitForFinished(600000);
    const double ref = CpuSelfAndChildren() - t0;

    // ours: a 16-bit decoding channel fed through the encoder
    BASS_Init(0, kRate, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    TPcm src{&pcm};
    t0 = CpuSelfAndChildren();
    const HSTREAM chan = BASS_StreamCreate(kRate, 2, BASS_STREAM_DECODE, TPcm::Proc, &src);
    const QByteArray cmd =
        ("lame " + lameArgs.join(' ') + " --quiet - \"" + dir.filePath("ours.mp3") + "\"").toUtf8();
    const HENCODE enc = BASS_Encode_Start(chan, cmd.constData(), BASS_ENCODE_NOHEAD, nullptr, nullptr);
    std::vector<int16_t> buf(8192);
    for (;;) {
        while (BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE) > 300000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const DWORD got = BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 2));
        if (got == DWORD(-1) || got == 0) break;
    }
    BASS_Encode_Stop(enc);
    const double ours = CpuSelfAndChildren() - t0;
    BASS_StreamFree(chan);
    BASS_Free();
    const qint64 oursSize = QFile(dir.filePath("ours.mp3")).size(),
                 refSize = QFile(dir.filePath("ref.mp3")).size();
    if (!enc || oursSize < refSize * 99 / 100) return 1; // the whole input was encoded
    kxbench::Print("encode_mp3_128k", ours / kSeconds * 1000, ref / kSeconds * 1000, "ms",
                   "lame run directly on the same PCM (CPU per second of audio)");
    return 0;
}
