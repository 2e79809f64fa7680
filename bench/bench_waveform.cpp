// The now-playing bar's waveform of a 1-hour MP3: the waveform thread from
// its start to the last value handed to the bar (decoding through the mono
// mixer, folding, and the main thread taking each block), against ffmpeg
// decoding the same file to mono into its null output, in the same run.
// And the longest time the main thread spent on one batch of hand-overs,
// against a bare reader thread handing the same blocks over the same way:
// ffmpeg's mono float decode of the same file read in blocks of the same
// size, folded to one value in four, each block's values queued as one
// closure that copies them into the bar's array (the first one bringing the
// whole array), the main thread taking them in batches timed by the same
// meter. Beyond 16 ms the benchmark fails.
#include "audio/thrd_waveform.h"
#include "bench/kx_bench.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// The reference hand-over: a plain thread reading ffmpeg's decode through
// a pipe, a mutex-guarded queue of closures, the main thread running what
// is queued in batches. Returns the number of values handed over, or -1
// when ffmpeg failed.
int64_t BareHandOver(const QString& mp3, kx::test::TStallMeter& meter, size_t expectedValues) {
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    std::atomic<bool> running{true};
    std::atomic<bool> failed{false};
    std::vector<int8_t> wf;
    int64_t handed = 0; // values folded by the reader, read after it has ended
    auto post = [&](std::function<void()> f) {
        std::lock_guard<std::mutex> g(lock);
        queue.push_back(std::move(f));
    };
    std::thread reader([&] {
        const QByteArray cmd = "ffmpeg -v error -i '" + mp3.toUtf8() + "' -ac 1 -f f32le -";
        FILE* pipe = popen(cmd.constData(), "r");
        if (!pipe) {
            failed = true;
            running = false;
            return;
        }
        constexpr size_t kBlock = kx::TTrackWaveFormThrd::kBlockSamples;
        std::vector<float> block(kBlock);
        bool first = true;
        int64_t at = 0; // the next value's index
        for (;;) {
            size_t got = 0;
            while (got < kBlock) {
                const size_t n = std::fread(block.data() + got, sizeof(float), kBlock - got, pipe);
                if (n == 0) break;
                got += n;
            }
            if (got == 0) break;
            auto part = std::make_shared<std::vector<int8_t>>();
            part->reserve(got / 4 + 1);
            for (size_t i = 0; i < got; i += 4)
                part->push_back(int8_t(std::clamp(std::trunc(double(block[i]) * 127.0), -127.0, 127.0)));
            std::shared_ptr<std::vector<int8_t>> whole;
            if (first) {
                whole = std::make_shared<std::vector<int8_t>>(expectedValues, int8_t(0));
                first = false;
            }
            const int64_t from = at;
            at += int64_t(part->size());
            post([&wf, whole, part, from] {
                if (whole) wf.swap(*whole);
                if (size_t(from) < wf.size())
                    std::memcpy(wf.data() + from, part->data(),
                                std::min(part->size(), wf.size() - size_t(from)));
            });
        }
        handed = at;
        if (pclose(pipe) != 0) failed = true;
        running = false;
    });
    auto pending = [&] {
        std::lock_guard<std::mutex> g(lock);
        return !queue.empty();
    };
    while (running || pending()) {
        if (!pending()) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        meter.Time([&] {
            for (;;) {
                std::function<void()> f;
                {
                    std::lock_guard<std::mutex> g(lock);
                    if (queue.empty()) break;
                    f = std::move(queue.front());
                    queue.pop_front();
                }
                f();
            }
        });
    }
    reader.join();
    return failed || wf.size() != expectedValues ? -1 : handed;
}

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

    const size_t expected = size_t(44100) * 3600 / 4 + 1;
    kx::test::TStallMeter meter, bareMeter;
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
    int64_t bareValues = 0;
    const kxbench::TPair t = kxbench::Alternate(3, false, ours, ref);
    // The hand-over reference, its stall measured like ours, in turn with ours.
    for (int i = 0; i < 2; ++i) {
        if (i > 0) ours();
        bareValues = BareHandOver(mp3, bareMeter, expected);
        if (bareValues < 0) kxbench::Fail("ffmpeg could not decode the hour through a pipe");
    }
    BASS_Free();
    std::fprintf(stderr,
                 "waveform_1h: %zu values, peak %.3f, longest main-thread stall %.2f ms (bare %.2f ms)\n",
                 values, peak, meter.MaxMs, bareMeter.MaxMs);
    if (!refOk) kxbench::Fail("ffmpeg could not decode the hour");
    if (values != expected || peak < 0.3f) kxbench::Fail("the waveform was not drawn whole");
    if (std::llabs(bareValues - int64_t(expected)) > 2048 || bareMeter.MaxMs <= 0)
        kxbench::Fail("the bare hand-over did not fill the array");
    kxbench::Print("waveform_1h", t.ours, t.ref, "s", "ffmpeg -ac 1 -f null decode of the same 1-hour mp3");
    kxbench::Print(
        "waveform_1h_main_stall", meter.MaxMs, bareMeter.MaxMs, "ms",
        "longest main-thread batch of a bare thread handing ffmpeg's mono decode of the same file over "
        "in blocks of the same size, one copying closure a block, timed the same way");
    if (meter.MaxMs > 16) kxbench::Fail("the main thread stalled for more than 16 ms");
    return 0;
}
