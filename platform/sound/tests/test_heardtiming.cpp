// When sound is heard on a PulseAudio output, recorded from its null sink's
// monitor by parec: two sounds started at known positions of the first are
// heard exactly that far apart, whatever the output's buffer length, and a
// start or a stop is heard promptly although the server holds a deep buffer.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundcut.h"
#include "platform/sound/tests/sound_media.h"
#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_tonemeter.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using kx::test::THelperProgram;

template <typename P> bool WaitFor(P pred, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(ms));
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

int FindDevice(const char* driver) {
    BASS_DEVICEINFO info;
    for (DWORD i = 1; BASS_GetDeviceInfo(i, &info); ++i)
        if (std::string(info.driver) == driver) return int(i);
    return -1;
}

// Silence in [from, to): the runs of three samples or more under -54 dBFS
// (a sine of 1 kHz at 48 kHz has at most one such sample at each zero
// crossing), in ms.
double SilentMs(const std::vector<float>& left, int64_t from, int64_t to) {
    int64_t run = 0, silent = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(to, int64_t(left.size())); ++i) {
        run = std::fabs(left[size_t(i)]) < 0.002f ? run + 1 : 0;
        silent += run == 3 ? 3 : run > 3 ? 1 : 0;
    }
    return double(silent) / 48.0;
}

// What the null sink plays, as raw 48 kHz float stereo, into a file that grows
// as it is heard (parec asks for a short latency): the frames in it at a
// moment tell where that moment is in the recording.
class TMonitorRecording {
public:
    bool Start() {
        if (!FDir.isValid()) return false;
        FPath = FDir.filePath("rec.raw").toStdString();
        const int fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        kx::test::THelperOptions o;
        o.stdOut = fd;
        FProc = THelperProgram::Start({"parec", "--device=kxnull.monitor", "--format=float32le",
                                       "--rate=48000", "--channels=2", "--latency-msec=5"},
                                      o);
        ::close(fd);
        return FProc != nullptr;
    }
    int64_t Frames() const {
        struct stat st {};
        return ::stat(FPath.c_str(), &st) == 0 ? int64_t(st.st_size) / 8 : 0;
    }
    // The left channel of everything recorded.
    std::vector<float> Left() const {
        const QByteArray all = kx::test::ReadAll(QString::fromStdString(FPath));
        std::vector<float> left(size_t(all.size()) / 8);
        for (size_t i = 0; i < left.size(); ++i)
            std::memcpy(&left[i], all.constData() + i * 8, sizeof(float));
        return left;
    }
    void Stop() { FProc.reset(); }

private:
    QTemporaryDir FDir;
    std::string FPath;
    std::unique_ptr<THelperProgram> FProc;
};

// An output with a buffer of bufferMs on the null sink, its monitor
// recorded, and two tones ready to play on it (a: 1 kHz, b: 2 kHz).
struct TTwoTones {
    TMonitorRecording rec;
    soundtest::TSine first{1000}, second{2000};
    HSTREAM a = 0, b = 0;
};

void OpenTwoTones(DWORD bufferMs, TTwoTones& t) {
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_BUFFER, bufferMs));
    const int out = FindDevice("pulse:kxnull");
    ASSERT_GT(out, 0);
    ASSERT_TRUE(BASS_Init(out, 48000, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    ASSERT_TRUE(t.rec.Start());
    ASSERT_TRUE(WaitFor([&] { return t.rec.Frames() > 48000 / 2; }, 5000)) << "nothing recorded";
    t.a = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, soundtest::TSine::Proc, &t.first);
    t.b = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, soundtest::TSine::Proc, &t.second);
    ASSERT_TRUE(t.a && t.b);
}

} // namespace

// The main thread starts a second tone once the first one's position reaches
// 1.5 s, as a playout does at a mix point. Both go through the same output,
// so in what is heard the second starts 1.5 s after the first (and the few
// ms the main thread takes to see it), for any buffer length: the short one,
// the main output's default (75 ms), the others' (500 ms) and a long one.
TEST(HeardTiming, ASoundStartedAtAPositionIsHeardThereForAnyBufferLength) {
    KX_NEED_TOOL("pulseaudio");
    KX_NEED_TOOL("parec");
    kx::test::TPulseServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio server did not answer";
    for (const DWORD bufferMs : {75u, 500u, 2000u}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferMs) + " ms");
        TTwoTones t;
        ASSERT_NO_FATAL_FAILURE(OpenTwoTones(bufferMs, t));
        TMonitorRecording& rec = t.rec;
        const HSTREAM a = t.a, b = t.b;
        const int64_t playAt = rec.Frames();
        ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
        const QWORD mix = BASS_ChannelSeconds2Bytes(a, 1.5);
        ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(a, BASS_POS_BYTE) >= mix; }, 5000));
        const QWORD seen = BASS_ChannelGetPosition(a, BASS_POS_BYTE);
        ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
        const int64_t stopAt = rec.Frames() + 48000 * 2 / 5; // ~0.4 s later
        ASSERT_TRUE(WaitFor([&] { return rec.Frames() >= stopAt; }, 5000));
        const int64_t stopCall = rec.Frames();
        BASS_ChannelStop(a);
        ASSERT_TRUE(WaitFor([&] { return rec.Frames() >= stopCall + int64_t(bufferMs + 1000) * 48; }, 10000));
        rec.Stop();
        ASSERT_TRUE(BASS_Free());

        const std::vector<float> left = rec.Left();
        const kx::test::TToneMeter meter(left, 1);
        const int64_t aAt = meter.Onset(1000, playAt, meter.Frames(), 0.25f);
        const int64_t bAt = meter.Onset(2000, playAt, meter.Frames(), 0.25f);
        ASSERT_GE(aAt, 0);
        ASSERT_GT(bAt, aAt);
        int64_t aEnd = -1;
        {
            const std::vector<float> env = meter.Envelope(1000, stopCall, meter.Frames());
            for (size_t k = 0; k < env.size() && aEnd < 0; ++k)
                if (env[k] < 0.25f) aEnd = std::max<int64_t>(stopCall, kx::test::TToneMeter::W) + int64_t(k);
        }
        // A drop-out on a busy machine delays what follows it and loses
        // nothing: the distance is counted in sound, its gaps left out.
        const double gapMs = SilentMs(left, aAt, bAt);
        const double distMs = double(bAt - aAt) / 48.0 - gapMs, lateMs = double(seen) / 8 / 48.0 - 1500;
        std::printf("buffer %u ms: second heard %.1f ms of sound after the first (asked 1500, seen %.1f ms "
                    "late, %.1f ms of gaps between); start heard after %.1f ms, stop after %.1f ms\n",
                    bufferMs, distMs, lateMs, gapMs, double(aAt - playAt) / 48.0,
                    double(aEnd - stopCall) / 48.0);
        EXPECT_GT(distMs, 1500 + lateMs - 3) << "heard early";
        EXPECT_LT(distMs, 1500 + lateMs + double(kx::test::RealTimeMs(30))) << "heard late";
    }
}

// A stop meant to be heard at once (kx_soundcut.h): with nothing else
// playing, the sound the output held ahead is dropped and the stop is heard
// well within the buffer's length; with another sound playing on, nothing
// is dropped and the stopped one is heard to the end of what was rendered.
TEST(HeardTiming, ACutStopIsHeardAtOnceUnlessOtherSoundFollowsIt) {
    KX_NEED_TOOL("pulseaudio");
    KX_NEED_TOOL("parec");
    kx::test::TPulseServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio server did not answer";
    for (const DWORD bufferMs : {75u, 2000u}) {
        for (const bool alone : {true, false}) {
            SCOPED_TRACE("buffer " + std::to_string(bufferMs) + " ms, " + (alone ? "alone" : "over another"));
            TTwoTones t;
            ASSERT_NO_FATAL_FAILURE(OpenTwoTones(bufferMs, t));
            TMonitorRecording& rec = t.rec;
            const HSTREAM a = t.a, b = t.b;
            ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
            if (!alone) {
                ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
            }
            const int64_t heardAt = rec.Frames();
            ASSERT_TRUE(
                WaitFor([&] { return rec.Frames() >= heardAt + int64_t(bufferMs + 1000) * 48; }, 10000));
            const int64_t stopCall = rec.Frames();
            ASSERT_TRUE(BASS_ChannelStop(a));
            kx::sound::CutHeldSound();
            ASSERT_TRUE(
                WaitFor([&] { return rec.Frames() >= stopCall + int64_t(bufferMs + 1000) * 48; }, 10000));
            rec.Stop();
            ASSERT_TRUE(BASS_Free());

            const std::vector<float> left = rec.Left();
            const kx::test::TToneMeter meter(left, 1);
            const std::vector<float> env = meter.Envelope(1000, stopCall, meter.Frames());
            const auto end = std::find_if(env.begin(), env.end(), [](float v) { return v < 0.1f; });
            ASSERT_NE(end, env.end()) << "the stopped tone is heard on";
            const double endMs = double(end - env.begin()) / 48;
            std::printf("buffer %u ms, %s: the stop heard after %.1f ms\n", bufferMs,
                        alone ? "alone" : "over another", endMs);
            if (alone) {
                // A short buffer holds little more than 150 ms: dropped or
                // not, its stop is heard within twice that.
                EXPECT_LT(endMs, double(kx::test::RealTimeMs(bufferMs >= 500 ? 150 : 300)))
                    << "the held sound was not dropped";
            } else {
                EXPECT_GT(endMs, 0.6 * double(std::min(bufferMs, 250u)))
                    << "sound held ahead of another was dropped";
                EXPECT_GT(meter.Level(2000, stopCall, meter.Frames() - 4800), 0.4f)
                    << "the other sound stopped";
            }
        }
    }
}

// A start meant to be heard now (kx_soundcut.h): over the silence an output
// holds ahead, the silence is dropped and the start heard well within the
// buffer's length; over sound, nothing is dropped and it comes in its turn.
TEST(HeardTiming, AStartOverSilenceIsHeardAtOnceAndOneOverSoundInItsTurn) {
    KX_NEED_TOOL("pulseaudio");
    KX_NEED_TOOL("parec");
    kx::test::TPulseServer server;
    ASSERT_TRUE(server.Start()) << "the private PulseAudio server did not answer";
    for (const DWORD bufferMs : {75u, 2000u}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferMs) + " ms");
        TTwoTones t;
        ASSERT_NO_FATAL_FAILURE(OpenTwoTones(bufferMs, t));
        const auto startHeard = [&](HSTREAM chan, int hz) {
            const int64_t call = t.rec.Frames();
            EXPECT_TRUE(BASS_ChannelPlay(chan, FALSE));
            kx::sound::StartHeardAtOnce();
            EXPECT_TRUE(
                WaitFor([&] { return t.rec.Frames() >= call + int64_t(bufferMs + 1000) * 48; }, 10000));
            const std::vector<float> left = t.rec.Left(); // the meter reads it where it is
            const kx::test::TToneMeter meter(left, 1);
            const int64_t at = meter.Onset(hz, call, meter.Frames(), 0.25f);
            return at < 0 ? -1.0 : double(at - call) / 48;
        };
        const double first = startHeard(t.a, 1000), second = startHeard(t.b, 2000);
        t.rec.Stop();
        ASSERT_TRUE(BASS_Free());
        std::printf("buffer %u ms: a start over silence heard after %.1f ms, over sound after %.1f ms\n",
                    bufferMs, first, second);
        ASSERT_GE(first, 0) << "the first start is not heard";
        ASSERT_GE(second, 0) << "the second start is not heard";
        // A short buffer holds little more than the bound: its start over
        // silence comes no later than one over sound.
        if (bufferMs >= 500)
            EXPECT_LT(first, double(kx::test::RealTimeMs(150))) << "the silence held ahead was not dropped";
        else
            EXPECT_LT(first, second + double(kx::test::RealTimeMs(50))) << "the start came after its turn";
        EXPECT_GT(second, 0.6 * double(std::min(bufferMs, 250u))) << "sound held ahead was dropped";
    }
}
