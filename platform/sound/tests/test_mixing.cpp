// Channels in mixers: syncs on their exact sample, slides, crossfades,
// auto-free and stale handles, the DSP chain, splits and the mixer options.
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kRate = 48000;
// Every channel made with these flags and two sides has frames of 8 bytes (two floats), which is
// why byte positions below are written as frames * 8.
constexpr DWORD kFloatDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// A generated source: a constant or a sine per channel, optionally limited.
struct TGen {
    float level = 0.5f; // constant, or amplitude of the sine
    double freq = 0;    // 0: constant
    // Must be at least 1: Proc divides by it to turn bytes into frames.
    int chans = 2;
    DWORD rate = kRate;
    int64_t frames = -1; // length, -1 endless
    // Negative values mean "not set", so a right channel with a constant below zero cannot be
    // asked for.
    float right = -1;    // constant of the right channel, -1: same as left
    // Frames given out so far. Proc moves it on, so one object feeds one stream, and a copy made
    // before use starts afresh.
    int64_t pos = 0;
    // Fills as many whole frames as fit and returns the byte count with the end flag in the same
    // DWORD. With frames = 300 and room for 1000 stereo frames, it writes 300 and returns 2400 |
    // BASS_STREAMPROC_END.
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* g = static_cast<TGen*>(user);
        float* out = static_cast<float*>(buffer);
        int64_t n = length / (4 * g->chans);
        DWORD end = 0;
        // Meeting the limit exactly counts as the end too, so the flag goes out with the last
        // frames and not with an empty block after them.
        if (g->frames >= 0 && g->pos + n >= g->frames) {
            n = g->frames - g->pos;
            end = BASS_STREAMPROC_END;
        }
        for (int64_t i = 0; i < n; ++i, ++g->pos)
            for (int c = 0; c < g->chans; ++c) {
                // The phase comes from the absolute position, so the wave runs on unbroken however
                // the reader cuts its blocks.
                float v = g->freq > 0
                              ? g->level * float(std::sin(2 * M_PI * g->freq * double(g->pos) / g->rate))
                              : g->level;
                // Only the second channel is replaced; a mono generator ignores this field and
                // plays level.
                if (c == 1 && g->right >= 0) v = g->right;
                out[i * g->chans + c] = v;
            }
        return DWORD(n * 4 * g->chans) | end;
    }
    // The stream keeps a pointer to this object as its user data, so the object must stay at its
    // address for as long as the stream is read.
    HSTREAM Create(DWORD flags = kFloatDecode) {
        return BASS_StreamCreate(rate, DWORD(chans), flags, Proc, this);
    }
};

// Returns what the channel really gave: the vector shrinks to it and is empty after an error or at
// the end, so callers test its size. The chans given here must match the channel, or the frame
// count is wrong.
std::vector<float> Pull(DWORD h, int frames, int chans = 2) {
    std::vector<float> v(size_t(frames) * chans);
    const DWORD got = BASS_ChannelGetData(h, v.data(), DWORD(v.size() * 4));
    // An error comes back as DWORD(-1); taken as a byte count it would resize the vector to about
    // a billion floats.
    v.resize(got == DWORD(-1) ? 0 : got / 4);
    return v;
}

class Mixing : public ::testing::Test {
protected:
    // The manual device lets the tests drive all rendering through Pull and check what the
    // callbacks did right after it returns, with no waiting.
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, kRate, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        // Linear volume for each test, whatever an earlier one set; the slide test leaves the
        // curve switched on, and the crossfade figures hold only for the linear one.
        BASS_SetConfig(BASS_CONFIG_CURVE_VOL, 0);
    }
    void TearDown() override { BASS_Free(); }
};

// What a test shares with its sync callbacks: some write to it, AddAtSync reads which source to
// add and where. Nothing guards it, so tests look at it after Pull has returned.
struct TSyncLog {
    std::vector<QWORD> at; // the source's position when the sync ran
    HSTREAM chan = 0, add = 0, mixer = 0;
};

// The position is read before the pause, so the log holds the place where the sync ran. The flag
// is given as value and as mask, which leaves the source's other flags as they are.
void PauseAtSync(HSYNC, DWORD chan, DWORD, void* user) {
    auto* log = static_cast<TSyncLog*>(user);
    log->at.push_back(BASS_ChannelGetPosition(chan, BASS_POS_BYTE));
    BASS_Mixer_ChannelFlags(chan, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
}

void CountSync(HSYNC, DWORD chan, DWORD, void* user) {
    static_cast<TSyncLog*>(user)->at.push_back(BASS_ChannelGetPosition(chan, BASS_POS_BYTE));
}

// The sync pauses the source at frame 12345, so frames 0 to 12344 carry 0.5 and the rest are
// silent. The mixer is non-stop, otherwise it would not fill all 20000 frames once its only source
// is paused.
TEST_F(Mixing, PositionSyncFiresOnItsExactSample) {
    const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
    TGen g;
    const HSTREAM src = g.Create();
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, src, 0));
    TSyncLog mixtime, later;
    const int64_t p = 12345;
    ASSERT_NE(BASS_Mixer_ChannelSetSync(src, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(p) * 8, PauseAtSync,
                                        &mixtime),
              0u);
    // Without the mixtime flag the callback is not run inside the rendering, so this log is used
    // for the number of deliveries and not for their position.
    ASSERT_NE(BASS_ChannelSetSync(src, BASS_SYNC_POS | BASS_SYNC_ONETIME, QWORD(p) * 8, CountSync, &later),
              0u);
    const std::vector<float> out = Pull(mix, 20000);
    ASSERT_EQ(out.size(), 40000u);
    for (int64_t f : {int64_t(0), p - 1})
        EXPECT_FLOAT_EQ(out[size_t(f) * 2], 0.5f) << f;
    for (int64_t f : {p, p + 1, int64_t(19999)})
        EXPECT_FLOAT_EQ(out[size_t(f) * 2], 0.0f) << f;
    ASSERT_EQ(mixtime.at.size(), 1u);
    EXPECT_EQ(mixtime.at[0], QWORD(p) * 8);
    // the other sync was delivered after the block, once
    ASSERT_EQ(later.at.size(), 1u);
    // Value 0 with the pause bit in the mask clears just that bit; the source then plays on past
    // the sync position, and the one-time sync must not run again.
    BASS_Mixer_ChannelFlags(src, 0, BASS_MIXER_CHAN_PAUSE);
    Pull(mix, 1000);
    EXPECT_EQ(later.at.size(), 1u);
}

// Runs in the middle of the mixer's own rendering, so it changes the list of sources while that
// list is being mixed.
void AddAtSync(HSYNC, DWORD, DWORD, void* user) {
    auto* log = static_cast<TSyncLog*>(user);
    BASS_Mixer_StreamAddChannel(log->mixer, log->add, 0);
}

TEST_F(Mixing, MixtimeSyncAddsASourceThatStartsOnTheNextSample) {
    const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
    TGen a, b;
    a.level = 0.25f;
    b.level = 0.5f;
    const HSTREAM ha = a.Create(), hb = b.Create();
    BASS_Mixer_StreamAddChannel(mix, ha, 0);
    TSyncLog log;
    log.mixer = mix;
    log.add = hb;
    const int64_t p = 7777;
    BASS_ChannelSetSync(ha, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(p) * 8, AddAtSync, &log);
    const std::vector<float> out = Pull(mix, 10000);
    // Frame 7776 has the first source alone (0.25), frame 7777 both (0.25 + 0.5).
    EXPECT_FLOAT_EQ(out[size_t(p - 1) * 2], 0.25f);
    EXPECT_FLOAT_EQ(out[size_t(p) * 2], 0.75f);
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(hb), mix);
    // The added source was read for just the rest of the block: 10000 - 7777 = 2223 frames, or
    // 17784 bytes.
    EXPECT_EQ(BASS_ChannelGetPosition(hb, BASS_POS_BYTE), QWORD(10000 - p) * 8);
}

// A source that ended (and freed itself) earlier in the same block is still
// listed while the mixer renders: a source added by a sync must neither shift
// the ones not yet mixed in this block nor be mixed before its time.
TEST_F(Mixing, SourceAddedBySyncAfterAnAutoFreedOneLeavesTheBlockIntact) {
    const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
    TGen a, b, c, d;
    // Each level is a different power of two, so sums are exact in float and each one tells which
    // sources were playing.
    a.level = 0.0625f;
    a.frames = 1000;
    b.level = 0.25f;
    c.level = 0.5f;
    d.level = 0.125f;
    const HSTREAM ha = a.Create(), hb = b.Create(), hc = c.Create(), hd = d.Create();
    // The order matters: the source that ends comes first, the one with the sync second, and one
    // still to be mixed when the sync runs comes last.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, ha, BASS_STREAM_AUTOFREE));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, hb, 0));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, hd, 0));
    TSyncLog log;
    log.mixer = mix;
    log.add = hc;
    const int64_t p = 3000;
    BASS_ChannelSetSync(hb, BASS_SYNC_POS | BASS_SYNC_MIXTIME, QWORD(p) * 8, AddAtSync, &log);
    const std::vector<float> out = Pull(mix, 4000);
    ASSERT_EQ(out.size(), 8000u);
    // Frame 999 is the last with all three: 0.0625 + 0.25 + 0.125 = 0.4375. Then 0.375 remains
    // until the added source brings it to 0.875 at frame 3000.
    EXPECT_FLOAT_EQ(out[size_t(999) * 2], 0.4375f);
    EXPECT_FLOAT_EQ(out[size_t(p - 1) * 2], 0.375f) << "the later source plays on; the added one waits";
    EXPECT_FLOAT_EQ(out[size_t(p) * 2], 0.875f);
    // Read for each frame of the block once; a skipped or repeated stretch would show as another
    // position.
    EXPECT_EQ(BASS_ChannelGetPosition(hd, BASS_POS_BYTE), QWORD(4000) * 8);
}

TEST_F(Mixing, SlideReachesItsValueAtItsTime) {
    for (DWORD curve : {0u, 1u}) {
        BASS_SetConfig(BASS_CONFIG_CURVE_VOL, curve);
        const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
        TGen g;
        g.level = 1;
        const HSTREAM src = g.Create();
        BASS_Mixer_StreamAddChannel(mix, src, 0);
        ASSERT_TRUE(BASS_ChannelSlideAttribute(src, BASS_ATTRIB_VOL, 0, 100)); // 100 ms = 4800 frames
        EXPECT_TRUE(BASS_ChannelIsSliding(src, BASS_ATTRIB_VOL));
        const std::vector<float> out = Pull(mix, 6000);
        EXPECT_FLOAT_EQ(out[0], 1.0f);
        // With the curve on, the volume halfway is 10 to the power -1.5, about 0.032, instead of
        // 0.5.
        const float half = curve ? float(std::pow(10.0, 3 * (0.5 - 1))) : 0.5f;
        EXPECT_NEAR(out[2400 * 2], half, 1e-6) << curve;
        // The slide must neither end early nor late: frame 4799 is still audible and frame 4800 is
        // exactly zero.
        EXPECT_GT(out[4799 * 2], 0.0f);
        EXPECT_EQ(out[4800 * 2], 0.0f) << "the value is reached on the slide's last sample";
        EXPECT_FALSE(BASS_ChannelIsSliding(src, BASS_ATTRIB_VOL));
        // Starts at a value the slide never takes, so a failed read cannot pass for the expected
        // zero.
        float v = -1;
        BASS_ChannelGetAttribute(src, BASS_ATTRIB_VOL, &v);
        EXPECT_EQ(v, 0.0f);
        // Both go before the next round, because the generator they read from is local to this
        // one.
        BASS_StreamFree(mix);
        BASS_StreamFree(src);
    }
}

TEST_F(Mixing, CrossfadeOfTwoSinesSumsAsComputed) {
    const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_END);
    TGen a, b;
    a.freq = 440;
    b.freq = 660;
    a.level = b.level = 0.8f;
    const HSTREAM ha = a.Create(), hb = b.Create();
    BASS_Mixer_StreamAddChannel(mix, ha, 0);
    BASS_Mixer_StreamAddChannel(mix, hb, 0);
    // Set before the slide is started, since a slide runs from the current value.
    BASS_ChannelSetAttribute(hb, BASS_ATTRIB_VOL, 0);
    BASS_ChannelSlideAttribute(ha, BASS_ATTRIB_VOL, 0, 1000);
    BASS_ChannelSlideAttribute(hb, BASS_ATTRIB_VOL, 1, 1000);
    // 2000 frames more than the fade's 48000, so the stretch where the second sine plays alone at
    // full volume is compared as well.
    const std::vector<float> out = Pull(mix, 50000);
    float worst = 0;
    for (int f = 0; f < 50000; ++f) {
        // The share of the second sine: at frame 24000 it is 0.5 and each sine has an amplitude of
        // 0.4; from frame 48000 it stays at 1.
        const double t = std::min(1.0, f / 48000.0);
        const double want = 0.8 * std::sin(2 * M_PI * 440 * f / 48000.0) * (1 - t) +
                            0.8 * std::sin(2 * M_PI * 660 * f / 48000.0) * t;
        worst = std::max(worst, float(std::fabs(out[size_t(f) * 2] - want)));
    }
    EXPECT_LT(worst, 2e-5f);
}

void CountFree(HSYNC, DWORD, DWORD, void* user) {
    ++*static_cast<int*>(user);
}

TEST_F(Mixing, AutoFreeFreesAndAFreedHandleAnswersInvalidHandle) {
    const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
    const HSTREAM push = BASS_StreamCreate(kRate, 2, kFloatDecode, STREAMPROC_PUSH, nullptr);
    std::vector<float> data(2000, 0.5f);
    // 2000 floats are 1000 stereo frames or 8000 bytes. The end flag travels in the length
    // argument but is not part of the returned count.
    EXPECT_EQ(BASS_StreamPutData(push, data.data(), DWORD(data.size() * 4) | BASS_STREAMPROC_END), 8000u);
    int freed = 0;
    BASS_ChannelSetSync(push, BASS_SYNC_FREE, 0, CountFree, &freed);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, push, BASS_STREAM_AUTOFREE));
    // Twice the length of the source, so it ends and is freed within this one call while the mixer
    // goes on with silence.
    const std::vector<float> out = Pull(mix, 2000);
    EXPECT_FLOAT_EQ(out[999 * 2], 0.5f);
    EXPECT_FLOAT_EQ(out[1000 * 2], 0.0f);
    EXPECT_EQ(freed, 1);
    BASS_CHANNELINFO info;
    EXPECT_FALSE(BASS_ChannelGetInfo(push, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // a new channel may take the slot; the old handle stays invalid
    TGen g;
    const HSTREAM again = g.Create();
    EXPECT_NE(again, push);
    EXPECT_FALSE(BASS_StreamFree(push));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetPosition(push, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_StreamFree(again));
    // A successful call resets the error code; otherwise the handle error from above would still
    // be read here.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

// A source that ends in a mixer and frees itself is freed later, on the
// notification thread; the mixer may be freed before that. The late free
// must not reach back into the freed mixer (the sanitizer builds see it).
TEST(MixingRealTime, AMixerFreedBeforeItsEndedSourceIsFreedLeavesTheSourceNothingToReachBack) {
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr)); // real time: frees come from the notification thread
    const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
    const HSTREAM push = BASS_StreamCreate(kRate, 2, kFloatDecode, STREAMPROC_PUSH, nullptr);
    std::vector<float> data(2000, 0.5f);
    BASS_StreamPutData(push, data.data(), DWORD(data.size() * 4) | BASS_STREAMPROC_END);
    // Atomic because the notification thread counts while this thread polls.
    std::atomic<int> freed{0};
    BASS_ChannelSetSync(
        push, BASS_SYNC_FREE, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<std::atomic<int>*>(u); },
        &freed);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, push, BASS_STREAM_AUTOFREE));
    EXPECT_EQ(Pull(mix, 2000).size(), 4000u); // the source ends in here
    // Freed straight after the block in which the source ended, so that the source's own free can
    // still be pending.
    EXPECT_TRUE(BASS_StreamFree(mix));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(5000));
    while (freed.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(freed.load(), 1);
    BASS_CHANNELINFO info;
    EXPECT_FALSE(BASS_ChannelGetInfo(push, &info));
    BASS_Free();
}

// Global because these DSPs are set with a null user pointer; tests clear it before each Pull.
std::vector<int> gOrder;
void Dsp1(HDSP, DWORD, void*, DWORD, void*) {
    gOrder.push_back(1);
}
void Dsp48(HDSP, DWORD, void*, DWORD, void*) {
    gOrder.push_back(48);
}
void Dsp100(HDSP, DWORD, void*, DWORD, void*) {
    gOrder.push_back(100);
}
// Works in place on float data; the length is in bytes, hence the division by 4.
void Halve(HDSP, DWORD, void* buffer, DWORD length, void*) {
    float* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        f[i] *= 0.5f;
}

TEST_F(Mixing, DspChainRunsByPriorityAndADummyStreamRunsItOverTheCallersBlock) {
    TGen g;
    const HSTREAM src = g.Create();
    // Added as 1, 100, 48, which is neither rising nor falling, so the expected order can only
    // come from the priorities, highest first.
    BASS_ChannelSetDSP(src, Dsp1, nullptr, 1);
    const HDSP h100 = BASS_ChannelSetDSP(src, Dsp100, nullptr, 100);
    BASS_ChannelSetDSP(src, Dsp48, nullptr, 48);
    gOrder.clear();
    Pull(src, 100);
    EXPECT_EQ(gOrder, (std::vector<int>{100, 48, 1}));
    EXPECT_TRUE(BASS_ChannelRemoveDSP(src, h100));
    gOrder.clear();
    Pull(src, 100);
    EXPECT_EQ(gOrder, (std::vector<int>{48, 1}));

    // A dummy stream makes no sound of its own: the caller's block is passed through its DSPs and
    // handed back, here {1, 1, -1, 0.5} as {0.5, 0.5, -0.5, 0.25}.
    const HSTREAM dummy = BASS_StreamCreate(kRate, 2, kFloatDecode, STREAMPROC_DUMMY, nullptr);
    BASS_ChannelSetDSP(dummy, Halve, nullptr, 0);
    float block[4] = {1, 1, -1, 0.5f};
    EXPECT_EQ(BASS_ChannelGetData(dummy, block, sizeof block), DWORD(sizeof block));
    EXPECT_FLOAT_EQ(block[0], 0.5f);
    EXPECT_FLOAT_EQ(block[3], 0.25f);
    EXPECT_EQ(BASS_ChannelSetFX(src, 0x1FFFF, 1), 0u); // an unknown effect type
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

TEST_F(Mixing, SplitsGiveEachReaderTheSameAudio) {
    TGen g;
    g.freq = 1000;
    const HSTREAM src = g.Create();
    const HSTREAM s1 = BASS_Split_StreamCreate(src, kFloatDecode, nullptr);
    const HSTREAM s2 = BASS_Split_StreamCreate(src, kFloatDecode, nullptr);
    // One output channel that takes the source's second channel; -1 ends the list.
    const int map[] = {1, -1};
    const HSTREAM slave = BASS_Split_StreamCreate(src, kFloatDecode | BASS_SPLIT_SLAVE, map);
    EXPECT_EQ(BASS_Split_StreamGetSource(s1), src);
    const std::vector<float> a = Pull(s1, 1000);
    // The first split's read pulled 1000 frames from the source, and they wait for the second one:
    // 1000 * 8 bytes.
    EXPECT_EQ(BASS_Split_StreamGetAvailable(s2), 8000u);
    const std::vector<float> b = Pull(s2, 1000);
    EXPECT_EQ(a, b);
    const std::vector<float> c = Pull(slave, 2000, 1); // only what the others pulled
    ASSERT_EQ(c.size(), 1000u);
    // Frame 500 of the mono slave is the right sample of stereo frame 500, at index 500 * 2 + 1.
    EXPECT_EQ(c[500], a[1001]);
    // Puts 500 unread frames before the second split, so that the reset has something to drop.
    Pull(s1, 500);
    EXPECT_TRUE(BASS_Split_StreamReset(s2));
    EXPECT_EQ(BASS_Split_StreamGetAvailable(s2), 0u);
    BASS_StreamFree(src); // the splits end
    EXPECT_EQ(BASS_ChannelGetData(s1, nullptr, 0), 0u);
}

TEST_F(Mixing, SourceOptions) {
    struct TCase {
        const char* name;
        int mixChans;
        DWORD mixFlags;
        DWORD srcFlags;
        TGen gen;
        QWORD startFrames, lengthFrames;
        int probe;           // mixer frame to look at
        float left, right;   // expected there
        int64_t mixerFrames; // what the mixer gives in all (of 4000 asked)
    };
    TGen stereo;
    stereo.level = 0.5f;
    stereo.right = 0.1f;
    TGen mono = stereo;
    mono.chans = 1;
    TGen shortOne = stereo;
    shortOne.frames = 300;
    // The totals follow from start and length: a delay of 1000 plus 300 frames gives 1300, and an
    // endless source cut at 500 gives 500. The downmix is the mean of both sides, (0.5 + 0.1) / 2
    // = 0.3.
    const TCase cases[] = {
        {"start delay", 2, BASS_MIXER_END, 0, shortOne, 1000, 0, 999, 0, 0, 1300},
        {"after the delay", 2, BASS_MIXER_END, 0, shortOne, 1000, 0, 1000, 0.5f, 0.1f, 1300},
        {"length limit", 2, BASS_MIXER_END, 0, stereo, 0, 500, 499, 0.5f, 0.1f, 500},
        {"non-stop after the end", 2, BASS_MIXER_NONSTOP, 0, shortOne, 0, 0, 3000, 0, 0, 4000},
        {"stalls without non-stop", 2, 0, 0, shortOne, 0, 0, 299, 0.5f, 0.1f, 300},
        {"downmix to mono", 1, 0, BASS_MIXER_CHAN_DOWNMIX, stereo, 0, 0, 10, 0.3f, 0.3f, 4000},
        {"mono on both sides", 2, 0, 0, mono, 0, 0, 10, 0.5f, 0.5f, 4000},
        {"paused source", 2, BASS_MIXER_NONSTOP, BASS_MIXER_CHAN_PAUSE, stereo, 0, 0, 10, 0, 0, 4000},
    };
    for (const TCase& c : cases) {
        // A copy, because the table is const and Proc moves the position on.
        TGen gen = c.gen;
        const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, DWORD(c.mixChans), kFloatDecode | c.mixFlags);
        const HSTREAM src = gen.Create();
        // Start and length are counted in the mixer's format and not the source's: 4 bytes per
        // frame for the mono mixer, 8 for a stereo one.
        const QWORD bpf = QWORD(c.mixChans) * 4;
        ASSERT_TRUE(
            BASS_Mixer_StreamAddChannelEx(mix, src, c.srcFlags, c.startFrames * bpf, c.lengthFrames * bpf))
            << c.name;
        const std::vector<float> out = Pull(mix, 4000, c.mixChans);
        EXPECT_EQ(int64_t(out.size()) / c.mixChans, c.mixerFrames) << c.name;
        // A mixer that gave too little was already reported above; this keeps the probe inside the
        // vector.
        if (size_t(c.probe) * c.mixChans < out.size()) {
            EXPECT_NEAR(out[size_t(c.probe) * c.mixChans], c.left, 1e-6) << c.name;
            // The last channel of the frame; in a mono mixer that is the same sample as the left
            // one.
            EXPECT_NEAR(out[size_t(c.probe) * c.mixChans + c.mixChans - 1], c.right, 1e-6) << c.name;
        }
        BASS_StreamFree(mix);
        BASS_StreamFree(src);
    }
}

TEST_F(Mixing, MatrixEnvelopeResamplingAndReset) {
    const HSTREAM mix = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_END);
    TGen g;
    g.level = 0.5f;
    g.right = 0.1f;
    const HSTREAM src = g.Create();
    // The matrix flag has to be given when the source is added for the matrix set below to apply.
    BASS_Mixer_StreamAddChannel(mix, src, BASS_MIXER_CHAN_MATRIX);
    const float swap[4] = {0, 1, 1, 0};
    ASSERT_TRUE(BASS_Mixer_ChannelSetMatrix(src, swap));
    // Positions are in bytes, so the volume rises from 0 to 1 over 1000 frames. At frame 500 it is
    // 0.5, giving 0.1 * 0.5 = 0.05 and 0.5 * 0.5 = 0.25; after the last node it stays at 1.
    const BASS_MIXER_NODE env[2] = {{0, 0.0f}, {1000 * 8, 1.0f}};
    ASSERT_TRUE(BASS_Mixer_ChannelSetEnvelope(src, BASS_MIXER_ENV_VOL, env, 2));
    std::vector<float> out = Pull(mix, 2000);
    EXPECT_NEAR(out[500 * 2], 0.05f, 1e-6); // left gets the right channel, at half the envelope
    EXPECT_NEAR(out[500 * 2 + 1], 0.25f, 1e-6);
    EXPECT_NEAR(out[1500 * 2 + 1], 0.5f, 1e-6);
    EXPECT_TRUE(BASS_ChannelSetPosition(mix, 0, BASS_POS_BYTE)); // mixer reset
    EXPECT_EQ(BASS_ChannelGetPosition(mix, BASS_POS_BYTE), 0u);

    // a 44.1 kHz source of one second plays one second at 48 kHz
    const HSTREAM mix2 = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_END);
    TGen s44;
    s44.rate = 44100;
    s44.freq = 441;
    s44.frames = 44100;
    const HSTREAM h44 = s44.Create();
    BASS_Mixer_StreamAddChannel(mix2, h44, 0);
    std::vector<float> all, block;
    // Ends because the mixer stops with its source; Pull returns an empty block both at the end
    // and on an error.
    while (!(block = Pull(mix2, 4096)).empty())
        all.insert(all.end(), block.begin(), block.end());
    EXPECT_NEAR(double(all.size() / 2), 48000.0, 64);
    // 441 Hz survives: compare a stretch in the middle with the ideal sine
    float worst = 0;
    // Taken well away from both ends, where a resampler has less input around it. The bound also
    // catches a shift in time: one frame off would give an error of up to 0.5 * 2 * pi * 441 /
    // 48000, about 0.029.
    for (int f = 10000; f < 11000; ++f)
        worst = std::max(worst,
                         float(std::fabs(all[size_t(f) * 2] - 0.5 * std::sin(2 * M_PI * 441 * f / 48000.0))));
    EXPECT_LT(worst, 0.01f);
}

} // namespace
