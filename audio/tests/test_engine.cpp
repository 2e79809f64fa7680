// The playing source and the stream stack on the no-sound device, rendered
// on virtual time into a capture.
#include "audio/tests/engine_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kx;
using namespace audiotest;

namespace {

TEST_F(EngineFixture, PositionMessagesOfATenSecondTrack) {
    TStreamStack stack(&owner);
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.EngineState(), esStop);
    EXPECT_EQ(stack.GetNextStreamID(), 1);

    // labels (mix, fade-out, intro) as remaining ms -> expected messages; an
    // answered mix notification also latches the end notification
    struct Case {
        float labels[3];
        std::vector<TMsg> want;
    };
    const Case cases[] = {
        {{3000, 2000, 5000},
         {{5000, WM_ENGINE_POSITION, 3}, {7000, WM_ENGINE_POSITION, 1}, {8000, WM_ENGINE_POSITION, 2}}},
        {{0, 2000, 1000},
         {{8000, WM_ENGINE_POSITION, 2}, {9000, WM_ENGINE_POSITION, 3}, {10000, WM_ENGINE_END, 0}}},
    };
    for (const Case& c : cases) {
        owner.log.clear();
        TNewStream ns = ToneRequest();
        TAudioEngine* e = stack.NewStream(ns);
        ASSERT_EQ(e->ErrCode(), 0);
        EXPECT_EQ(e->EngineState(), esPause);
        EXPECT_EQ(e->SongLen(), 10000);
        e->SetTimeLabels(1, c.labels[0]);
        e->SetFadeOut(int(c.labels[1]));
        e->SetTimeLabels(3, c.labels[2]);
        owner.start = harness->Now();
        const int64_t t0 = cap->Frames() / 48;
        e->Play();
        EXPECT_EQ(stack.EngineState(), esPlay);
        harness->Advance(9900);
        EXPECT_EQ(e->EngineState(), esPlay);
        harness->Advance(1100);
        EXPECT_EQ(e->EngineState(), esEnd);
        ASSERT_EQ(owner.log.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(owner.log[i].msg, c.want[i].msg);
            EXPECT_EQ(owner.log[i].what, c.want[i].what);
            EXPECT_NEAR(double(owner.log[i].at), double(c.want[i].at), 100.0);
        }
        // the sound lasted the track
        EXPECT_GT(PeakMs(t0 + 9800, t0 + 9900), 0.4f);
        EXPECT_LT(PeakMs(t0 + 10300, t0 + 10900), 0.001f);
        e->Stop();
    }
}

TEST_F(EngineFixture, IntroLabelBelowTheMixCarriesMinusThree) {
    TStreamStack stack(&owner);
    TNewStream ns = ToneRequest();
    TAudioEngine* e = stack.NewStream(ns);
    e->SetTimeLabels(1, 4000);
    e->SetTimeLabels(3, 1000);
    e->SetTimeLabels(2, -5);
    EXPECT_EQ(e->GetTimeLabels(2), 0.0f);
    owner.start = harness->Now();
    e->Play();
    harness->Advance(10500);
    ASSERT_GE(owner.log.size(), 2u);
    EXPECT_EQ(owner.log[0].what, 1);
    EXPECT_EQ(owner.log[1].what, -3);
}

TEST_F(EngineFixture, FadeInAndPauseFadeInRenderedAudio) {
    TStreamStack stack(&owner);
    TNewStream ns = ToneRequest();
    TAudioEngine* e = stack.NewStream(ns);
    const int64_t t0 = cap->Frames() / 48;
    e->Play();
    EXPECT_TRUE(e->FadeIn(1000, 100));
    harness->Advance(3000);
    const float full = PeakMs(t0 + 1500, t0 + 2000);
    ASSERT_GT(full, 0.4f);
    EXPECT_LT(PeakMs(t0, t0 + 50), 0.1f * full);
    EXPECT_NEAR(PeakMs(t0 + 480, t0 + 520) / full, 0.5, 0.1);
    EXPECT_GT(PeakMs(t0 + 1000, t0 + 1050) / full, 0.95);

    // a paused fade of 1 s: half way at 0.5 s, silent after it
    const int64_t t1 = cap->Frames() / 48;
    e->Pause(1000);
    harness->Advance(2000);
    EXPECT_NEAR(PeakMs(t1 + 480, t1 + 520) / full, 0.5, 0.1);
    EXPECT_LT(PeakMs(t1 + 1100, t1 + 2000), 0.001f);
    EXPECT_EQ(e->EngineState(), esPause);

    // FadeIn is limited to 60 s
    e->Play();
    e->FadeIn(70000, 100);
    harness->Advance(5000);
    EXPECT_NEAR(e->Volume(), 1 + 99 * 5 / 60.0, 2);
}

TEST_F(EngineFixture, StackPurgeAndLookups) {
    TStreamStack stack(&owner);
    EXPECT_EQ(stack.GetChan(-1), nullptr);
    EXPECT_EQ(stack.GetChan(stack.Count()), nullptr);
    TNewStream ns = ToneRequest();
    for (int i = 0; i < 3; ++i) {
        TAudioEngine* e = stack.NewStream(ns);
        e->Stop();
    }
    EXPECT_LE(stack.Count(), 3);
    EXPECT_EQ(stack.GetNextStreamID(), 4);
    EXPECT_EQ(stack.GetStreamByID(3), stack.A());
    EXPECT_EQ(stack.GetStreamByID(99), nullptr);

    // a playing older engine survives the purge
    stack.NewStream(ns)->Play();
    stack.NewStream(ns);
    stack.NewStream(ns);
    ASSERT_NE(stack.GetStreamByID(4), nullptr);
    EXPECT_EQ(stack.GetStreamByID(4)->EngineState(), esPlay);
    EXPECT_EQ(stack.Count(), 3);

    // UpdateAutoAmp(0) reaches engines 0 and 1, UpdateAutoAmp(1) only 0
    TAutoAmpSettings aa;
    aa.Enabled = true;
    stack.UpdateAutoAmp(0, aa);
    EXPECT_TRUE(stack.GetChan(0)->AutoAmp().IsAutoAmp());
    EXPECT_TRUE(stack.GetChan(1)->AutoAmp().IsAutoAmp());
    aa.Enabled = false;
    stack.UpdateAutoAmp(1, aa);
    EXPECT_FALSE(stack.GetChan(0)->AutoAmp().IsAutoAmp());
    EXPECT_TRUE(stack.GetChan(1)->AutoAmp().IsAutoAmp());
}

TEST_F(EngineFixture, AddSilenceAndPreampClamps) {
    TStreamStack stack(&owner);
    TPlaylistEntry entry;
    entry.AddSilence = 2000;
    TNewStream ns = ToneRequest();
    ns.Ref_T = &entry;
    TAudioEngine* e = stack.NewStream(ns);
    ASSERT_EQ(e->ErrCode(), 0);
    EXPECT_EQ(e->SongLen(), 12000);
    const int64_t t0 = cap->Frames() / 48;
    e->Play();
    harness->Advance(1000);
    EXPECT_NEAR(e->GetSongPos(), 1000, 20); // counted from the start tick
    harness->Advance(1500);
    EXPECT_LT(PeakMs(t0 + 100, t0 + 1900), 0.001f);
    EXPECT_GT(PeakMs(t0 + 2100, t0 + 2400), 0.4f);

    TPreampData p;
    p.ReplayGain = 150;
    EXPECT_NEAR(PreampFactor(p), std::pow(10.0, 50 / 20.0), 1e-6); // total limited to 50 dB
    EXPECT_EQ(p.ReplayGain.load(), 100);
    p.Reset();
    p.TagLevel = -80;
    EXPECT_NEAR(PreampFactor(p), std::pow(10.0, -60 / 20.0), 1e-9);
    p.Reset();
    p.Mute = -50;
    EXPECT_EQ(PreampFactor(p), 0.0);
    p.Reset();
    p.Gain = -31;
    EXPECT_EQ(PreampFactor(p), 0.0);
}

TEST_F(EngineFixture, FadeOutStopsTheEngineAndNotifies) {
    TStreamStack stack(&owner);
    TNewStream ns = ToneRequest();
    TAudioEngine* e = stack.NewStream(ns);
    e->Play();
    harness->Advance(1000);
    owner.start = harness->Now();
    e->SetFadeOutTime(500);
    e->FadeOut();
    harness->Advance(1000);
    ASSERT_EQ(owner.log.size(), 2u);
    EXPECT_EQ(owner.log[0].what, 1);
    EXPECT_EQ(owner.log[1].what, -3);
    EXPECT_NEAR(double(owner.log[0].at), 500, 100);
    EXPECT_EQ(e->EngineState(), esStop);
}

TEST(AudioInit, NamesAndFilter) {
    EXPECT_EQ(GetOutputName(2), "Prelisten");
    EXPECT_EQ(GetOutputName(9), "Device 9");
    EXPECT_EQ(TAudioInit::GetDialogFilter({"mp3", "ogg"}), "mp3/ogg|*.mp3;*.ogg");
    EXPECT_EQ(TAudioInit::GetDialogFilter({}), "|");
    TAudioInit::EnumPlugins("/nonexistent");
    EXPECT_TRUE(TAudioInit::Plugins().contains("wav"));
}

} // namespace

namespace {

// A track quiet for 5 s (0.1) and loud for 5 s (0.5): a seek shows in the
// rendered level.
QString QuietLoud() {
    const QString path = Dir().filePath("quietloud.wav");
    if (!QFileInfo::exists(path)) {
        const QString q = Sox("q5.wav", {"synth", "5", "sine", "440", "gain", "-20"});
        const QString l = Sox("l5.wav", {"synth", "5", "sine", "440", "gain", "-6"});
        kx::test::RunTool("sox", {q, l, path});
    }
    return path;
}

TEST_F(EngineFixture, SmoothSeekDipsAndComesBack) {
    TStreamStack stack(&owner);
    TNewStream ns;
    ns.Init();
    ns.FN = QuietLoud();
    struct Case {
        bool smooth, preserve;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.smooth * 10 + c.preserve);
        TAudioEngine* e = stack.NewStream(ns);
        e->Settings.SmoothSeek = c.smooth;
        e->Play();
        e->SetVolume(80);
        harness->Advance(1000);
        const int64_t t0 = Mark();
        e->SetSongPos(6000, c.preserve);
        harness->Advance(1000);
        const float loud = 0.5f * 0.8f;
        if (c.smooth) {
            EXPECT_LT(PeakMs(t0, t0 + 40), 0.15f);       // the old place fades
            EXPECT_LT(PeakMs(t0 + 60, t0 + 100), 0.15f); // the new place starts from silence
            EXPECT_NEAR(PeakMs(t0 + 450, t0 + 550), c.preserve ? loud : 0.5f, 0.03);
        } else {
            EXPECT_NEAR(PeakMs(t0 + 20, t0 + 60), loud, 0.03); // at once
        }
        EXPECT_EQ(e->Volume(), c.smooth && !c.preserve ? 100 : 80);
        EXPECT_NEAR(e->GetSongPos(), 7000, 80);
        e->Stop();
    }
}

} // namespace
