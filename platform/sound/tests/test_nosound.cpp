// The no-sound device on the manual clock: rendering in step with virtual
// time, the capture, and repeatable output.
#include "platform/sound/kx_soundcapture.h"
#include "platform/sound/tests/sound_media.h"
#include "tests/support/kx_harness.h"

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

using namespace soundtest;

namespace {

struct TDelivered {
    int64_t at = -1, start = 0;
    kx::test::TTimeHarness* harness = nullptr;
};
void NoteTime(HSYNC, DWORD, DWORD, void* user) {
    auto* d = static_cast<TDelivered*>(user);
    d->at = d->harness->Now() - d->start;
}

// Plays a three-source mix for 60 s of virtual time; returns the capture.
std::shared_ptr<kx::sound::TSoundCapture> RenderMinute(const QString& wavOut, TDelivered* delivered) {
    EXPECT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    auto cap = std::make_shared<kx::sound::TSoundCapture>(wavOut.toStdString());
    kx::sound::SetNoSoundCapture(cap);
    kx::test::TTimeHarness harness(10);
    if (delivered) {
        delivered->harness = &harness;
        delivered->start = harness.Now();
    }
    harness.AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });

    const HSTREAM mix = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    const std::string wav = Utf8(SourceWav()); // 44.1 kHz: resampled
    const std::string flac = Utf8(AllFormats()[5].path);
    const HSTREAM looped = BASS_StreamCreateFile(
        FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP | BASS_ASYNCFILE);
    const HSTREAM once =
        BASS_StreamCreateFile(FALSE, flac.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    TSine sine{550, 0.3f};
    const HSTREAM tone =
        BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TSine::Proc, &sine);
    EXPECT_NE(looped, 0u);
    EXPECT_NE(once, 0u);
    BASS_Mixer_StreamAddChannel(mix, looped, 0);
    BASS_Mixer_StreamAddChannelEx(mix, once, BASS_STREAM_AUTOFREE, QWORD(48000 * 8) * 10, 0); // from 10 s
    BASS_Mixer_StreamAddChannel(mix, tone, 0);
    BASS_ChannelSlideAttribute(tone, BASS_ATTRIB_VOL, 0.2f, 30000);
    if (delivered) BASS_ChannelSetSync(tone, BASS_SYNC_POS, QWORD(72000) * 8, NoteTime, delivered); // 1.5 s
    EXPECT_TRUE(BASS_ChannelPlay(mix, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(mix), DWORD(BASS_ACTIVE_PLAYING));
    harness.Advance(60000);
    EXPECT_EQ(BASS_NoSoundGetTime(), 60000u);
    // the FLAC source (6 s from 10 s) ended and was freed
    BASS_CHANNELINFO info;
    EXPECT_FALSE(BASS_ChannelGetInfo(once, &info));
    kx::sound::SetNoSoundCapture(nullptr);
    BASS_Free();
    cap->Finish();
    return cap;
}

QByteArray Hash(const std::vector<float>& v) {
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 4)),
        QCryptographicHash::Sha256);
}

TEST(NoSound, ManualPumpRendersAMinuteOnVirtualTimeTheSameEveryRun) {
    AllFormats();
    TDelivered delivered;
    const QString wavOut = MediaDir().filePath("minute.wav");
    const auto first = RenderMinute(wavOut, &delivered);
    ASSERT_EQ(first->Frames(), 60 * 48000);
    EXPECT_EQ(first->Rate(), 48000);
    // the sync at 1.5 s came in the 10 ms step that rendered it
    EXPECT_GE(delivered.at, 1490);
    EXPECT_LE(delivered.at, 1500);
    // sound all through; the FLAC adds from 10 s
    const std::vector<float> a = first->Samples();
    EXPECT_GT(first->Peak(0, 48000), 0.1f);
    EXPECT_GT(first->Peak(59 * 48000, 60 * 48000), 0.1f);
    const auto second = RenderMinute(MediaDir().filePath("minute2.wav"), nullptr);
    EXPECT_EQ(Hash(second->Samples()), Hash(a)) << "same output bytes every run";
    // the WAV is what was played
    const auto probe = kx::test::RunTool(
        "ffprobe", {"-v", "error", "-show_entries", "stream=duration,sample_rate", "-of", "csv=p=0", wavOut});
    EXPECT_TRUE(probe.out.startsWith("48000,60.000000")) << probe.out.toStdString();
    const std::vector<float> back = FfmpegDecode(wavOut);
    EXPECT_EQ(Hash(back), Hash(a));
}

TEST(NoSound, PlayedChannelsPauseStopAndFreeThemselves) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    auto cap = std::make_shared<kx::sound::TSoundCapture>();
    kx::sound::SetNoSoundCapture(cap);
    const HSTREAM push =
        BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_AUTOFREE, STREAMPROC_PUSH, nullptr);
    std::vector<float> half(48000 * 2, 0.5f); // one second
    BASS_StreamPutData(push, half.data(), DWORD(half.size() * 4) | BASS_STREAMPROC_END);
    const HSTREAM decode = BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    EXPECT_FALSE(BASS_ChannelPlay(decode, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    ASSERT_TRUE(BASS_ChannelPlay(push, FALSE));
    BASS_NoSoundPump(250);
    ASSERT_TRUE(BASS_ChannelPause(push));
    EXPECT_EQ(BASS_ChannelIsActive(push), DWORD(BASS_ACTIVE_PAUSED));
    BASS_NoSoundPump(250); // silence while paused
    ASSERT_TRUE(BASS_ChannelPlay(push, FALSE));
    BASS_NoSoundPump(1000);
    const int64_t r = 48000;
    EXPECT_FLOAT_EQ(cap->Peak(0, r / 4), 0.5f);
    EXPECT_FLOAT_EQ(cap->Peak(r / 4, r / 2), 0.0f);
    EXPECT_FLOAT_EQ(cap->Peak(r / 2, r / 2 + 3 * r / 4), 0.5f);
    EXPECT_FLOAT_EQ(cap->Peak(r / 2 + 3 * r / 4, 3 * r / 2), 0.0f);
    EXPECT_EQ(cap->FirstAbove(0.1f, r / 4), r / 2);
    EXPECT_EQ(BASS_ChannelIsActive(push), DWORD(BASS_ACTIVE_STOPPED));
    BASS_CHANNELINFO info;
    EXPECT_FALSE(BASS_ChannelGetInfo(push, &info)) << "auto-freed at its end";
    kx::sound::SetNoSoundCapture(nullptr);
    BASS_Free();
}

TEST(NoSound, RealTimePumpRunsOnItsOwnThread) {
    // Production mode: the pump thread plays in real time; syncs come on the
    // notification thread. Nothing here waits for wall time to pass but the
    // sync itself, which arrives within one pump period.
    ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    struct TFlag {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    } flag;
    const HSTREAM push = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    std::vector<float> tiny(480 * 2, 0.25f);
    BASS_StreamPutData(push, tiny.data(), DWORD(tiny.size() * 4) | BASS_STREAMPROC_END);
    BASS_ChannelSetSync(
        push, BASS_SYNC_END, 0,
        [](HSYNC, DWORD, DWORD, void* u) {
            auto* f = static_cast<TFlag*>(u);
            std::lock_guard l(f->m);
            f->done = true;
            f->cv.notify_all();
        },
        &flag);
    EXPECT_FALSE(BASS_NoSoundPump(10));
    ASSERT_TRUE(BASS_ChannelPlay(push, FALSE));
    std::unique_lock l(flag.m);
    EXPECT_TRUE(flag.cv.wait_for(l, std::chrono::seconds(10), [&] { return flag.done; }));
    l.unlock();
    BASS_Free();
}

} // namespace

namespace {
// A DSP that takes 20 ms of each block it is given (render thread).
void SlowDsp(HDSP, DWORD, void*, DWORD, void* user) {
    ++*static_cast<int*>(user);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
} // namespace

// The debug window's figures: the handles in use and the render load.
TEST(NoSound, HandleCountAndCpuLoadFollowTheGraph) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    const DWORD before = BASS_GetConfig(BASS_CONFIG_HANDLES);
    EXPECT_FLOAT_EQ(BASS_GetCPU(), 0.0f);
    const HSTREAM a = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    const HSTREAM b = BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_HANDLES), before + 2);
    std::vector<float> quiet(48000 * 2 * 2, 0.0f); // two seconds
    BASS_StreamPutData(a, quiet.data(), DWORD(quiet.size() * 4));
    int calls = 0;
    ASSERT_TRUE(BASS_ChannelSetDSP(a, &SlowDsp, &calls, 0));
    ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
    // Each 100 ms step renders at least one block, each block costs 20 ms:
    // a second of audio takes at least 200 ms to render.
    for (int i = 0; i < 12; ++i)
        BASS_NoSoundPump(100);
    ASSERT_GE(calls, 10);
    EXPECT_GE(BASS_GetCPU(), 19.0f);
    BASS_StreamFree(b);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_HANDLES), before + 1);
    BASS_Free();
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_HANDLES), before);
    EXPECT_FLOAT_EQ(BASS_GetCPU(), 0.0f);
}
