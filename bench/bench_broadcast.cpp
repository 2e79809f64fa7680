// Stream-output figures against a real icecast2 on loopback:
// - encoder_cpu_per_output: CPU seconds per second of audio of each of four
//   MP3 128 kbit/s outputs (the lame programs plus this process: feed,
//   encoder and cast threads, the source), against lame run directly on the
//   same 60 s of PCM with the same options, in the same run;
// - start_outputs_stall: the longest time the main thread is held up while
//   eight outputs start and connect (wall time minus the time it only waited
//   for a processor), against a bare program starting eight threads that
//   each connect a plain libshout source to the same server, its main thread
//   serving its queue meanwhile and measured the same way.
#include "bench/kx_bench.h"
#include "bench/kx_benchicecast.h"
#include "bench/kx_benchpcm.h"
#include "broadcast/broadcast_main.h"
#include "broadcast/broadcast_source.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <shout/shout.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace kx;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 60;
constexpr int kRate = 44100;
constexpr int kCpuOutputs = 4, kStallOutputs = 8;

double CpuChildren() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}
double CpuSelf() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The broadcast source: the PCM played on device 0.
struct TPcmSource {
    const std::vector<int16_t>* Pcm = nullptr;
    size_t Pos = 0;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* s = static_cast<TPcmSource*>(user);
        float* out = static_cast<float*>(buffer);
        const size_t n = length / 4;
        for (size_t i = 0; i < n; ++i, ++s->Pos)
            out[i] = s->Pos < s->Pcm->size() ? float((*s->Pcm)[s->Pos]) / 32768.0f : 0.0f;
        return length;
    }
};

class TModule {
public:
    TVirtualClock VClock;
    TScopedClock Scope{VClock};
    TPlayerIni Settings;
    kx::test::TStallMeter Stalls;

    explicit TModule(const QString& data) {
        Settings.bEnableBroadcast = true;
        Settings.EncLame = "--cbr"; // the same work as the reference lame
        InitBroadcasting(
            Settings, [](const QString&) {}, QString(), nullptr, data + "/");
    }
    ~TModule() { FinalizeBroadcasting(); }
    // One 10 ms step: device 0 renders, timers fire, queued calls run.
    void Step() {
        Stalls.Time([&] {
            BASS_NoSoundPump(10);
            VClock.Advance(10);
        });
    }
    bool Running(int i) {
        TBroadcastLock l;
        return Settings.BOutputs->GetItem(i).hEncoder && Settings.BOutputs->GetItem(i).ReaderThrd;
    }
    bool AllRunning() {
        for (int i = 0; i < Settings.BOutputs->Count(); ++i)
            if (!Running(i)) return false;
        return true;
    }
    // Steps along with real time until every output runs.
    bool PaceUntilRunning(int64_t maxMs) {
        const auto start = Clock::now();
        int64_t virt = 0;
        while (!AllRunning()) {
            const int64_t real =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (real > maxMs) return false;
            if (virt < real) {
                Step();
                virt += 10;
            } else {
                Stalls.Time([] { ProcessMainThreadQueue(); });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }
    QWORD Queued(int i) {
        TBroadcastLock l;
        const HSTREAM split = Settings.BOutputs->GetItem(i).SplitChan;
        return split ? BASS_StreamPutData(split, nullptr, 0) : 0;
    }
    QWORD EncodedIn(int i) {
        TBroadcastLock l;
        return BASS_Encode_GetCount(Settings.BOutputs->GetItem(i).hEncoder, BASS_ENCODE_COUNT_IN);
    }
};

void AddOutputs(TPlayerIni& settings, const kxbench::TIcecastServer& server, const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
        TBroadcastOutput& o = settings.BOutputs->Add();
        o.bEnabled = true;
        o.sServer = QString("127.0.0.1:%1/%2%3.mp3").arg(server.Port).arg(prefix).arg(i);
        o.sPassword = server.Pass;
        o.ReconnectMS = 600000;
    }
}

// The reference start: count threads each connecting a libshout MP3 source
// to a mount of its own, the main thread serving its queue until all are
// connected. Returns the longest main-thread stall, -1 when one failed.
double BareSourcesStall(const kxbench::TIcecastServer& server, int count) {
    kx::test::TStallMeter stalls;
    std::atomic<int> connected{0}, failed{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    stalls.Time([&] {
        shout_init();
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                shout_t* s = shout_new();
                const std::string mount = "/bare" + std::to_string(i) + ".mp3";
                const std::string pass = server.Pass.toStdString();
                shout_set_host(s, "127.0.0.1");
                shout_set_port(s, static_cast<unsigned short>(server.Port));
                shout_set_protocol(s, SHOUT_PROTOCOL_HTTP);
                shout_set_mount(s, mount.c_str());
                shout_set_user(s, "source");
                shout_set_password(s, pass.c_str());
                shout_set_content_format(s, SHOUT_FORMAT_MP3, SHOUT_USAGE_AUDIO, nullptr);
                if (shout_open(s) == SHOUTERR_SUCCESS)
                    ++connected;
                else
                    ++failed;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                shout_close(s);
                shout_free(s);
            });
    });
    const auto start = Clock::now();
    while (connected + failed < count && Clock::now() - start < std::chrono::seconds(20)) {
        stalls.Time([] { ProcessMainThreadQueue(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    release = true;
    for (std::thread& t : threads)
        t.join();
    return connected == count ? stalls.MaxMs : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::TIcecastServer server;
    if (!server.Start(dir.path())) return 1;

    // 60 s of PCM, also as a raw file for the reference
    const QString raw = dir.filePath("in.raw");
    const std::vector<int16_t> pcm = kxbench::WriteTonePcm(raw, kSeconds, kRate);

    // reference: lame alone on the same PCM
    double t0 = CpuChildren();
    QProcess lame;
    lame.start("lame", {"-r", "-s", "44.1", "--cbr", "-b", "128", "--quiet", raw, dir.filePath("ref.mp3")});
    if (!lame.waitForFinished(600000) || lame.exitCode() != 0) return 1;
    const double ref = CpuChildren() - t0;

    BASS_Init(0, kRate, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    TPcmSource source{&pcm};
    const HSTREAM chan = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, TPcmSource::Proc, &source);
    BASS_ChannelPlay(chan, FALSE);
    SetBroadcastFeed(chan, 0);

    double ours = -1, stall = -1;
    {
        // four outputs: connected first, then 60 s of the PCM through each
        TModule m(dir.path());
        AddOutputs(m.Settings, server, "cpu", kCpuOutputs);
        StartEnabledEncoders();
        if (!m.PaceUntilRunning(20000)) return 1;
        source.Pos = 0;
        std::vector<QWORD> want;
        for (int i = 0; i < kCpuOutputs;
             ++i) // what each encoder has when the 60 s have gone in (16-bit stereo)
            want.push_back(m.EncodedIn(i) + m.Queued(i) / 2 + QWORD(kSeconds) * kRate * 4);
        const double self0 = CpuSelf(), kids0 = CpuChildren();
        for (int step = 0; step < kSeconds * 100; ++step) {
            // keep the backlog small: the feed threads go at the encoders' pace
            for (int i = 0; i < kCpuOutputs; ++i)
                for (int spin = 0; spin < 100 && m.Queued(i) > QWORD(kRate) * 8 * 2; ++spin)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m.Step();
        }
        auto done = [&] {
            for (int i = 0; i < kCpuOutputs; ++i)
                if (m.EncodedIn(i) + QWORD(kRate) / 10 < want[size_t(i)])
                    return false; // (a block may remain)
            return true;
        };
        for (int i = 0; i < 20000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done()) return 1;
        StopAllEncoders();
        if (!WaitBroadcastThreads(20000)) return 1;
        ours = (CpuSelf() - self0 + CpuChildren() - kids0) / kSeconds / kCpuOutputs;
        m.Settings.BOutputs->Clear();

        // eight outputs starting and connecting
        AddOutputs(m.Settings, server, "start", kStallOutputs);
        m.Stalls.MaxMs = 0;
        m.Stalls.Time([] { StartEnabledEncoders(); });
        if (!m.PaceUntilRunning(20000)) return 1;
        stall = m.Stalls.MaxMs;
        StopAllEncoders();
        WaitBroadcastThreads(20000);
    }
    BASS_StreamFree(chan);
    BASS_Free();
    const double refStall = BareSourcesStall(server, kStallOutputs);
    if (refStall < 0) kxbench::Fail("the bare libshout sources did not all connect");

    kxbench::Print("encoder_cpu_per_output", ours, ref / kSeconds, "cpu_s_per_audio_s",
                   "lame --cbr -b 128 on the same 60 s of PCM");
    kxbench::Print(
        "start_outputs_stall", stall, refStall, "ms",
        "longest main-thread stall of a bare program starting 8 threads that each connect a libshout "
        "MP3 source to the same server");
    return 0;
}
