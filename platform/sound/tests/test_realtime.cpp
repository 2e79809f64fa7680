// The real-time rule on the render path: once playing, the thread that
// renders device 0 in real time allocates and frees nothing — while it
// resamples, decodes from the read-ahead ring, slides, runs DSPs, fires syncs
// and auto-frees a source. C++ allocations are counted on that thread.
#include "platform/sound/kx_soundcore.h"
#include "platform/sound/tests/sound_media.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {
std::atomic<bool> gWatch{false};
std::atomic<long> gRenderAllocs{0};
} // namespace

// The sanitizers have their own allocators: the count runs in plain builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KX_SANITIZED 1
#endif
#endif
#ifndef KX_SANITIZED
#define KX_COUNT_ALLOCATIONS 1
void* operator new(size_t n) {
    if (gWatch.load(std::memory_order_relaxed) && kx::sound::IsRenderThread()) ++gRenderAllocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p && gWatch.load(std::memory_order_relaxed) && kx::sound::IsRenderThread()) ++gRenderAllocs;
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void* operator new[](size_t n) {
    return operator new(n);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}
#endif

namespace {

struct TWindow {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int queued = 0;
};

DWORD Sine(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* pos = static_cast<int64_t*>(user);
    float* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, ++*pos)
        f[2 * i] = f[2 * i + 1] = 0.1f * float(std::sin(*pos * 0.05));
    return length;
}
void Gain(HDSP, DWORD, void* buffer, DWORD length, void*) {
    for (DWORD i = 0; i < length / 4; ++i)
        static_cast<float*>(buffer)[i] *= 0.9f;
}

TEST(RealTime, TheRenderThreadNeitherAllocatesNorFrees) {
#ifndef KX_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted in builds without sanitizers";
#endif
    const std::string wav = soundtest::Utf8(soundtest::SourceWav());
    ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    const HSTREAM mix = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    const HSTREAM file = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0,
                                               BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_ASYNCFILE);
    int64_t pos = 0;
    const HSTREAM tone = BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, Sine, &pos);
    const HSTREAM push =
        BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    std::vector<float> quarter(12000 * 2, 0.2f); // 250 ms, then it ends and is freed
    BASS_StreamPutData(push, quarter.data(), DWORD(quarter.size() * 4) | BASS_STREAMPROC_END);
    for (HSTREAM h : {file, tone, push}) {
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, h, h == push ? DWORD(BASS_STREAM_AUTOFREE) : DWORD(0)));
        BASS_ChannelSetDSP(h, Gain, nullptr, 49);
        BASS_ChannelSlideAttribute(h, BASS_ATTRIB_VOL, 0.3f, 400);
    }
    TWindow w;
    // Watch from 100 ms (buffers are warm) to 450 ms of the tone.
    BASS_ChannelSetSync(
        tone, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 4800 * 8, [](HSYNC, DWORD, DWORD, void*) { gWatch = true; },
        nullptr);
    BASS_ChannelSetSync(
        tone, BASS_SYNC_POS, 9600 * 8, // a queued sync, delivered on the notification thread
        [](HSYNC, DWORD, DWORD, void* u) { ++static_cast<TWindow*>(u)->queued; }, &w);
    BASS_ChannelSetSync(
        tone, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 21600 * 8,
        [](HSYNC, DWORD, DWORD, void* u) {
            gWatch = false;
            auto* win = static_cast<TWindow*>(u);
            std::lock_guard l(win->m);
            win->done = true;
            win->cv.notify_all();
        },
        &w);
    ASSERT_TRUE(BASS_ChannelPlay(mix, FALSE));
    {
        std::unique_lock l(w.m);
        ASSERT_TRUE(w.cv.wait_for(l, std::chrono::seconds(20), [&] { return w.done; }));
    }
    EXPECT_EQ(gRenderAllocs.load(), 0);
    BASS_CHANNELINFO info;
    EXPECT_FALSE(BASS_ChannelGetInfo(push, &info)) << "the ended push stream was freed off the render thread";
    BASS_Free();
    EXPECT_EQ(w.queued, 1);
}

} // namespace
