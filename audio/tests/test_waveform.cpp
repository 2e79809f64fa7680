// The waveform thread against a fake bar: its values against FFmpeg's own
// decode of the same files (made by sox and ffmpeg), the clipped sample, the
// length limits, a second start while the first decodes, files that do not
// open, and the longest time the main thread spends on a hand-over.
#include "audio/thrd_waveform.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_stallmeter.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace kx {
namespace {

using test::RealTimeMs;
using test::RunTool;

class TFakeBar : public IWaveformView {
public:
    int64_t Len = 0;
    std::vector<int8_t> WF;
    float Peak = 0;
    int PeakSets = 0, Redraws = 0, RedrawsNow = 0;
    int64_t TrackLenMs() const override { return Len; }
    std::vector<int8_t>& Values() override { return WF; }
    void SetPeak(float maxD) override {
        Peak = maxD;
        ++PeakSets;
    }
    void Redraw(bool now) override {
        ++Redraws;
        if (now) ++RedrawsNow;
    }
};

// The values and peak the bar should get for a mono signal, by the fold's
// rule: one value per four samples up to the expected length.
struct TExpected {
    std::vector<int8_t> WF;
    float Peak = 0;
};
TExpected Expect(const std::vector<float>& mono, int rate, int64_t trackLenMs) {
    const int64_t samples = int64_t(std::floor(double(trackLenMs) / 1000.0 * rate + 1e-9));
    TExpected e;
    e.WF.assign(size_t(samples / 4 + 1), 0);
    const int64_t n = std::min<int64_t>(samples, int64_t(mono.size()));
    for (int64_t i = 0; i < n; ++i) {
        e.Peak = std::max(e.Peak, std::fabs(mono[size_t(i)]));
        if (i % 4 == 0)
            e.WF[size_t(i / 4)] =
                int8_t(std::clamp(std::trunc(double(mono[size_t(i)]) * 127.0), -127.0, 127.0));
    }
    return e;
}

// FFmpeg's decode of a stereo file as 32-bit float, down-mixed as the sound
// layer's mixer does: the average of the channels.
std::vector<float> FfmpegMono(const QString& file) {
    const auto r =
        RunTool("ffmpeg", {"-v", "error", "-i", file, "-f", "f32le", "-c:a", "pcm_f32le", "-ac", "2", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    std::vector<float> st(size_t(r.out.size()) / 4);
    std::memcpy(st.data(), r.out.constData(), st.size() * 4);
    std::vector<float> mono(st.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (st[2 * i] + st[2 * i + 1]) / 2.0f;
    return mono;
}

class Waveform : public ::testing::Test {
public:
    static QTemporaryDir& Dir() {
        static QTemporaryDir dir;
        return dir;
    }
    static QString Path(const QString& name) { return Dir().filePath(name); }

    void SetUp() override {
        KX_NEED_TOOL("sox");
        KX_NEED_TOOL("ffmpeg");
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    }
    void TearDown() override {
        EXPECT_TRUE(EndWaveformThreads(RealTimeMs(30000)));
        BASS_Free();
    }

    // A file made once: sox's synthesiser, then the wanted format.
    static QString Made(const QString& name, const QStringList& soxArgs) {
        const QString path = Path(name);
        if (!QFile::exists(path)) {
            const auto r = RunTool("sox", soxArgs + QStringList{});
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        return path;
    }
    // A constant level on both channels for the seconds, as 32-bit float WAV
    // (ffmpeg: sox keeps its samples in integers and clips at full scale).
    static QString Level(const QString& name, double level, double seconds, int rate = 48000) {
        const QString path = Path(name);
        if (!QFile::exists(path)) {
            const auto r = RunTool(
                "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("aevalsrc=exprs=%1|%1:s=%2:d=%3").arg(level).arg(rate).arg(seconds),
                           "-c:a", "pcm_f32le", path});
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        return path;
    }

    // Runs the current thread to its end and hands its values over.
    static bool Drawn() {
        const bool ended = MainThreadWaitFor([] { return !WaveformThreadRunning(); }, RealTimeMs(60000));
        ProcessMainThreadQueue();
        return ended;
    }
};

TEST_F(Waveform, ValuesAndPeakMatchFfmpegsDecodeForEachFormat) {
    // Stereo, a different tone on each side, the level swinging with a
    // tremolo; 44.1 kHz.
    const QString wav =
        Made("music.wav", {"-n", "-r", "44100", "-c", "2", "-b", "16", Path("music.wav"), "synth", "4",
                           "sine", "300", "sine", "450", "tremolo", "1.5", "90", "vol", "0.9"});
    for (const char* ext : {"wav", "flac", "ogg", "mp3"}) {
        SCOPED_TRACE(ext);
        const QString file =
            QString::fromLatin1(ext) == "wav"
                ? wav
                : Made(QStringLiteral("music.%1").arg(ext), {wav, Path(QStringLiteral("music.%1").arg(ext))});
        const std::vector<float> mono = FfmpegMono(file);
        ASSERT_GT(mono.size(), 44100u * 3);
        TFakeBar bar;
        bar.Len = 4000;
        bar.WF.assign(10, 99); // the last track's values go
        StartWaveformThread(file, &bar);
        EXPECT_TRUE(bar.WF.empty());
        ASSERT_TRUE(Drawn());
        const TExpected e = Expect(mono, 44100, bar.Len);
        ASSERT_EQ(bar.WF.size(), e.WF.size());
        int worst = 0;
        size_t at = 0;
        for (size_t k = 0; k < e.WF.size(); ++k)
            if (std::abs(int(bar.WF[k]) - int(e.WF[k])) > worst) {
                worst = std::abs(int(bar.WF[k]) - int(e.WF[k]));
                at = k;
            }
        EXPECT_LE(worst, 1) << "value " << at << ": " << int(bar.WF[at]) << " against " << int(e.WF[at]);
        EXPECT_NEAR(bar.Peak, e.Peak, 1e-6);
        EXPECT_GT(e.Peak, 0.5f); // the content reaches the values
        EXPECT_EQ(bar.PeakSets, 1);
        EXPECT_GE(bar.Redraws, 1);
    }
}

TEST_F(Waveform, ClippedSampleIsStoredAtTheLimit) {
    TFakeBar bar;
    bar.Len = 1000;
    StartWaveformThread(Level("clip.wav", -1.5, 1), &bar);
    ASSERT_TRUE(Drawn());
    ASSERT_EQ(bar.WF.size(), size_t(48000 / 4 + 1));
    EXPECT_EQ(bar.WF.front(), -127);
    EXPECT_EQ(bar.WF[bar.WF.size() - 2], -127);
    EXPECT_FLOAT_EQ(bar.Peak, 1.5f);
    EXPECT_EQ(TTrackWaveFormThrd::ValueOf(1.5f), 127);
    EXPECT_EQ(TTrackWaveFormThrd::ValueOf(-0.999f), -126); // truncated toward zero
    EXPECT_EQ(TTrackWaveFormThrd::ValueOf(std::nanf("")), 0);
}

TEST_F(Waveform, TracksBeyondTheLimitsOrNotFilesAreNotDrawn) {
    // One second of -0.5 at each rate; the bar's length decides.
    const QString at8k = Level("half8k.wav", -0.5, 1, 8000);
    const QString at96k = Level("half96k.wav", -0.5, 1, 96000);
    const QString cda = Path("track01.CDA"), lineIn = Path("line.in");
    QFile::copy(at8k, cda);
    QFile::copy(at8k, lineIn);
    const struct {
        const char* Name;
        QString File;
        int64_t LenMs;
        int Rate;
        bool Drawn;
    } cases[] = {
        {"three hours", at8k, 10800000, 8000, true},
        {"a millisecond more", at8k, 10800001, 8000, false},
        // 96 kHz mono float: 0x7D000000 bytes are 5461333.33 ms
        {"just within the byte limit", at96k, 5461333, 96000, true},
        {"beyond the byte limit", at96k, 5461334, 96000, false},
        {"a CD track", cda, 1000, 8000, false},
        {"a live input", lineIn, 1000, 8000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeBar bar;
        bar.Len = c.LenMs;
        StartWaveformThread(c.File, &bar);
        ASSERT_TRUE(Drawn());
        if (!c.Drawn) {
            EXPECT_TRUE(bar.WF.empty());
            EXPECT_EQ(bar.PeakSets, 0);
            continue;
        }
        const int64_t samples = int64_t(std::floor(double(c.LenMs) / 1000.0 * c.Rate + 1e-9));
        ASSERT_EQ(int64_t(bar.WF.size()), samples / 4 + 1);
        EXPECT_EQ(bar.WF[0], -63);
        EXPECT_EQ(bar.WF[size_t(c.Rate / 4 - 1)], -63);
        EXPECT_EQ(bar.WF[size_t(c.Rate / 4)], 0); // after the file's end
        EXPECT_FLOAT_EQ(bar.Peak, 0.5f);
        bar.WF = {}; // the next case's array is allocated anew
        StopWaveformThread();
    }
}

TEST_F(Waveform, SecondStartLeavesOnlyItsValues) {
    const QString first = Level("long.wav", 0.75, 120), second = Level("short.wav", -0.25, 2);
    TFakeBar bar;
    bar.Len = 120000;
    StartWaveformThread(first, &bar);
    // the first decodes and hands over a block or two meanwhile
    ASSERT_TRUE(MainThreadWaitFor([&] { return !bar.WF.empty(); }, RealTimeMs(20000)));
    ASSERT_TRUE(WaveformThreadRunning());
    bar.Len = 2000;
    StartWaveformThread(second, &bar);
    ASSERT_TRUE(Drawn());
    ASSERT_EQ(bar.WF.size(), size_t(96000 / 4 + 1));
    for (size_t k = 0; k + 1 < bar.WF.size(); ++k)
        ASSERT_EQ(bar.WF[k], -31) << k;
    EXPECT_EQ(bar.WF.back(), 0);
    EXPECT_FLOAT_EQ(bar.Peak, 0.25f);
    EXPECT_EQ(bar.PeakSets, 1);
    // the first one is retired in the background and ends
    EXPECT_TRUE(MainThreadWaitFor([] { return WaveformThreadsAlive() == 1; }, RealTimeMs(20000)));
    ProcessMainThreadQueue();
    EXPECT_EQ(bar.WF[0], -31);
}

TEST_F(Waveform, FileThatDoesNotOpenLeavesTheArrayEmpty) {
    QFile text(Path("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is no audio\n");
    text.close();
    for (const QString& file : {Path("notes.mp3"), Path("missing.wav"), QString()}) {
        SCOPED_TRACE(file.toStdString());
        TFakeBar bar;
        bar.Len = 3000;
        bar.WF.assign(100, 5);
        StartWaveformThread(file, &bar);
        ASSERT_TRUE(Drawn());
        EXPECT_TRUE(bar.WF.empty());
        EXPECT_EQ(bar.PeakSets, 0);
        EXPECT_EQ(bar.Redraws, 0);
    }
}

TEST_F(Waveform, StopEndsTheThreadAndItNeverPaintsAgain) {
    TFakeBar bar;
    bar.Len = 120000;
    StartWaveformThread(Level("long.wav", 0.75, 120), &bar);
    ASSERT_TRUE(MainThreadWaitFor([&] { return !bar.WF.empty(); }, RealTimeMs(20000)));
    const std::vector<int8_t> seen = bar.WF;
    EXPECT_EQ(WaveformThreadView(), &bar);
    StopWaveformThread();
    EXPECT_EQ(WaveformThreadView(), nullptr);
    ASSERT_TRUE(MainThreadWaitFor([] { return WaveformThreadsAlive() == 0; }, RealTimeMs(20000)));
    ProcessMainThreadQueue(); // what it had queued is dropped
    EXPECT_EQ(bar.WF, seen);
    EXPECT_EQ(bar.PeakSets, 0);
}

TEST_F(Waveform, MainThreadOnlyTakesFinishedBlocks) {
    // Ten minutes of 44.1 kHz stereo FLAC: about 50 blocks, repainted every
    // 1.5 million samples.
    const QString file =
        Made("long.flac", {"-n", "-r", "44100", "-c", "2", "-b", "16", Path("long.flac"), "synth", "600",
                           "sine", "200-2000", "sine", "300", "tremolo", "0.5", "60"});
    TFakeBar bar;
    bar.Len = 600000;
    test::TStallMeter meter;
    int handOvers = 0;
    StartWaveformThread(file, &bar);
    const int64_t until = GetTicks64() + RealTimeMs(60000);
    while ((WaveformThreadRunning() || PendingMainThreadClosures() > 0) && GetTicks64() < until) {
        // the hand-overs are left queued here and timed one batch at a time
        if (PendingMainThreadClosures() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        handOvers += PendingMainThreadClosures();
        meter.Time([] { ProcessMainThreadQueue(); });
    }
    std::printf("waveform: %d hand-overs of a 10-minute track, longest main-thread stall %.2f ms\n",
                handOvers, meter.MaxMs);
    EXPECT_EQ(int64_t(bar.WF.size()), int64_t(44100) * 600 / 4 + 1);
    EXPECT_GE(handOvers, 50);
    EXPECT_GE(bar.RedrawsNow, 15); // 26.5 million samples, a repaint every 1.5 million
    EXPECT_EQ(bar.PeakSets, 1);
    // Generous room for a loaded machine: a hand-over copies 128 KiB.
    EXPECT_LT(meter.MaxMs, double(RealTimeMs(250)));
}

} // namespace
} // namespace kx
