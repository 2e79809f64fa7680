// Encoder figure: CPU time per second of audio for a 128 kbit/s MP3 made
// through BASS_Encode_Start (our feed, pipe and threads plus lame itself),
// against lame run directly on the same PCM file, in the same run.
#include "bench/kx_bench.h"
#include "bench/kx_benchpcm.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QFile>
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
        return DWORD(n * 2) | (p->pos == p->data->size() ? DWORD(BASS_STREAMPROC_END) : DWORD(0));
    }
};

// Ours: a 16-bit decoding channel fed through the encoder to lame. CPU
// seconds of this process and of lame.
double EncodeOurs(const std::vector<int16_t>& pcm, const QStringList& lameArgs, const QString& out) {
    const double t0 = CpuSelfAndChildren();
    TPcm src{&pcm};
    const HSTREAM chan = BASS_StreamCreate(kRate, 2, BASS_STREAM_DECODE, TPcm::Proc, &src);
    const QByteArray cmd = ("lame " + lameArgs.join(' ') + " --quiet - \"" + out + "\"").toUtf8();
    const HENCODE enc = BASS_Encode_Start(chan, cmd.constData(), BASS_ENCODE_NOHEAD, nullptr, nullptr);
    if (!enc) kxbench::Fail("the encoder did not start");
    std::vector<int16_t> buf(8192);
    for (;;) {
        // The feed runs ahead of lame: wait while the queue holds more than
        // lame encodes in a few milliseconds (a render thread never waits).
        while (BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE) > 300000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const DWORD got = BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 2));
        if (got == DWORD(-1) || got == 0) break;
    }
    BASS_Encode_Stop(enc);
    BASS_StreamFree(chan);
    return CpuSelfAndChildren() - t0;
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString raw = dir.filePath("in.raw");
    const std::vector<int16_t> pcm = kxbench::WriteTonePcm(raw, kSeconds, kRate);
    const QStringList lameArgs = {"-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
                                  "-b", "128"};
    BASS_Init(0, kRate, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    std::vector<double> ours, ref;
    for (int i = 0; i < 5; ++i) { // alternating, median of five
        const QString oursFile = dir.filePath("ours.mp3"), refFile = dir.filePath("ref.mp3");
        ours.push_back(EncodeOurs(pcm, lameArgs, oursFile));
        const kxbench::TToolRun lame = kxbench::RunTool("lame", lameArgs + QStringList{"--quiet", raw, refFile});
        if (!lame.Ok()) kxbench::Fail("lame failed: " + lame.err.toStdString());
        ref.push_back(lame.cpu);
        const qint64 oursSize = QFile(oursFile).size(), refSize = QFile(refFile).size();
        if (refSize <= 0 || oursSize < refSize * 99 / 100) kxbench::Fail("our encoder's output came out short");
    }
    BASS_Free();
    kxbench::Print("encode_mp3_128k", kxbench::Median(ours) / kSeconds * 1000, kxbench::Median(ref) / kSeconds * 1000,
                   "ms",
                   "lame run directly on the same PCM file; CPU per second of audio (lame's user+system time "
                   "from wait4; ours: this process and lame), median of 5 alternating");
    return 0;
}
