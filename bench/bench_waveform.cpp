// The now-playing bar's waveform of a 1-hour MP3: the waveform thread from
// its start to the last value handed to the bar (decoding through the mono
// mixer, folding, and the main thread taking each block), against ffmpeg
// decoding the same file to mono into its null output, in the same run.
// The longest time the main thread spent on one batch of hand-overs is
// printed; beyond 16 ms the benchmark fails.
#include "audio/thrd_waveform.h"
#include "bench/kx_bench.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class TBar : public kx::IWaveformView {
public:
    std::vector<int8_t> WF;
    float Peak = 0;
    int64_t TrackLenMs() const override { return 3600000; }
    std::vector<int8_t>& Values() override { return WF; }
    void SetPeak(float maxD) override { Peak = maxD; }
    void Redraw(bool) override {}
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("hour.mp3");
    // An hour of 44.1 kHz stereo at 128 kbit/s: a sweep on one side, a tone
    // on the other, the level swinging.
    const kxbench::TToolRun made =
        kxbench::RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-C", "128", mp3, "synth", "3600", "sine",
                                 "200-2000", "sine", "440", "tremolo", "0.2", "70", "vol", "0.8"});
    if (!made.Ok() || QFileInfo(mp3).size() < 50000000)
        kxbench::Fail("the 1-hour mp3 could not be made: " + made.err.toStdString());
    if (!BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr)) kxbench::Fail("no device 0");

    kx::test::TStallMeter meter;
    size_t values = 0;
    float peak = 0;
    auto ours = [&] {
        TBar bar;
        kx::StartWaveformThread(mp3, &bar);
        // The hand-overs are taken in batches as they come, each batch timed.
        while (kx::WaveformThreadRunning() || kx::PendingMainThreadClosures() > 0) {
            if (kx::PendingMainThreadClosures() == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            meter.Time([] { kx::ProcessMainThreadQueue(); });
        }
        values = bar.WF.size();
        peak = bar.Peak;
        kx::EndWaveformThreads(60000);
    };
    bool refOk = true;
    auto ref = [&] {
        refOk = refOk &&
                kxbench::RunTool("ffmpeg", {"-v", "error", "-i", mp3, "-ac", "1", "-f", "null", "-"}).Ok();
    };
    const kxbench::TPair t = kxbench::Alternate(3, false, ours, ref);
    BASS_Free();
    std::fprintf(stderr, "waveform_1h: %zu values, peak %.3f, longest main-thread stall %.2f ms\n", values,
                 peak, meter.MaxMs);
    if (!refOk) kxbench::Fail("ffmpeg could not decode the hour");
    if (values != size_t(44100) * 3600 / 4 + 1 || peak < 0.3f)
        kxbench::Fail("the waveform was not drawn whole");
    if (meter.MaxMs > 16) kxbench::Fail("the main thread stalled for more than 16 ms");
    kxbench::Print("waveform_1h", t.ours, t.ref, "s", "ffmpeg -ac 1 -f null decode of the same 1-hour mp3");
    return 0;
}
