// Mix, fade and volume computation: the mix table of the track categories,
// detection, overrides, short tracks, the voice-track rules and what they
// leave behind, fade-in, pre-amplification, slides and the voice-track bed.
#include "foundation/ov_classify.h"
#include "playout/tests/playout_fixture.h"

#include <cmath>

using namespace kx;
using namespace kx::test;

namespace {

class Mix_ : public PlayoutTest {
protected:
    void SetUp() override {
        PlayoutTest::SetUp();
        NRows(M(), 4);
        M()->SetiMarked(0);
        Host.FStreams.Push(20000, 1);  // the previous source
        Host.FStreams.Push(200000, 2); // the newest
        Pl->SetCurFileType(1);
        Cat(1).MixPointDetect = false;
    }
    TPlFileType& Cat(int i) { return Profile().FileTypes->GetItem(i); }
    TFakeStream& A() { return Host.FStreams.S[0]; }
    struct TMix {
        float Mix = -7, Fade = -7, Len = -7;
    };
    TMix Calc(const QString& file = "/m/0.mp3") {
        TMix r;
        TPlaylistEntry t;
        t.filename = file;
        t.Outro = Outro;
        Pl->CalculateCurTrackMixFadeTime(r.Mix, r.Fade, r.Len, t);
        return r;
    }
    // Detection on, and the newest source's detected point (ms before the
    // end of the file), length, length less the cut tail, and start cut (s).
    void Detected(int64_t point, int64_t songLen, int64_t realSongLen, double startSec = 0) {
        Cat(1).MixPointDetect = true;
        A().Info.DetectedMixPoint = point;
        A().Info.SongLen = songLen;
        A().Info.RealSongLen = realSongLen;
        A().Info.StartSec = startSec;
    }
    QString VoiceFolder() const { return FoundationServices()->VoiceTracksFolder() + "/"; }
    int32_t Outro = 0;
};

struct TCase {
    const char* Name;
    std::function<void()> Setup;
    float Mix, Fade, Len;
};

TEST_F(Mix_, Table) {
    const std::vector<TCase> cases = {
        {"category 1, long track", [] {}, 2500, 2000, -1},
        {"detected mix point less the cut tail",
         [&] {
             Cat(1).MixPointDetect = true;
             A().Info.DetectedMixPoint = 4000;
             A().Info.RealSongLen = A().Info.SongLen - 500;
         },
         3500, 2000, -1},
        {"the category's mix is the floor of the detected point",
         [&] {
             Cat(1).MixPointDetect = true;
             A().Info.DetectedMixPoint = 2000;
         },
         2500, 2000, -1},
        // A detected point that would start the next item within the first
        // half of what plays (from the start cut to the end cut) is no mix
        // point: the category's fixed mix applies.
        {"a short track quiet everywhere: the point is its whole length",
         [&] { Detected(20000, 20000, 20000); }, 2500, 2000, -1},
        {"a short track with a quiet outro: the point lies in its first half",
         // 15500 before the end cut; half of the 28500 ms that play is 14250
         [&] { Detected(16000, 30000, 29500, 1.0); }, 2500, 2000, -1},
        {"a point at exactly half of what plays is taken", [&] { Detected(14750, 30000, 29500, 1.0); }, 14250,
         2000, -1},
        {"a category without a fixed mix plays a quiet track to its end",
         [&] {
             Detected(20000, 20000, 20000);
             Pl->SetCurFileType(3);
             Cat(3).IsMix = false;
             Cat(3).Mix = 4.0f;
         },
         0, 0, -1},
        {"a 2-minute track keeps the whole detection window",
         // 60 s of quiet before 1 s of trailing silence
         [&] { Detected(61000, 123000, 122000, 2.0); }, 60000, 2000, -1},
        {"next item's category forbids mixing",
         [&] {
             Cat(3).DoNotMix = true;
             Cat(3).OverrideMix = 0;
             Pl->NextFadeType = 3;
         },
         0, 2000, -1},
        {"next item's category mixes its own way",
         [&] {
             Cat(3).DoNotMix = true;
             Cat(3).OverrideMix = 1.25f;
             Pl->NextFadeType = 3;
         },
         1250, 2000, -1},
        {"short track: no crossfade",
         [&] {
             Profile().DoNotCrossfadeShortTracks = true;
             Profile().ShortTrackDuration = 30;
             A().Info.SongLen = A().Info.RealSongLen = 20000;
         },
         0, 0, -1},
        {"fade-out starts at the mix point",
         [&] {
             Cat(1).StartFadeoutOnMix = true;
             Cat(3).DoNotMix = true;
             Cat(3).OverrideMix = 1.0f;
             Pl->NextFadeType = 3;
         },
         1000, 1000, -1},
        {"custom slot: item's own values lose the cut tail",
         [&] {
             Pl->SetCurFileType(kCustomCategoryIndex);
             TPlFileType& s = Cat(kCustomCategoryIndex);
             s.IsMix = true;
             s.Mix = 3.0f;
             s.IsFadeOut = true;
             s.FadeOut = 0.4f;
             s.FICMix = s.FICFadeOut = true;
             A().Info.RealSongLen = A().Info.SongLen - 1000;
         },
         2000, 0, -1},
        {"pause item", [] {}, 0, 0, 0},
        {"video", [&] { A().Info.IsVideo = true; }, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        c.Setup();
        const TMix r = Calc(std::string(c.Name) == "pause item" ? "pause 10" : "/m/0.mp3");
        EXPECT_FLOAT_EQ(r.Mix, c.Mix);
        EXPECT_FLOAT_EQ(r.Fade, c.Fade);
        EXPECT_FLOAT_EQ(r.Len, c.Len);
        TearDown();
    }
}

TEST_F(Mix_, NothingMarkedLeavesTheOutputs) {
    M()->SetiMarked(-1);
    const TMix r = Calc();
    EXPECT_EQ(r.Mix, -7);
    EXPECT_EQ(r.Fade, -7);
    EXPECT_EQ(r.Len, -7);
    EXPECT_FLOAT_EQ(Calc("dtmf=123").Mix, -7);
}

TEST_F(Mix_, ShortVoiceTrackKeepsItsMix) {
    Profile().DoNotCrossfadeShortTracks = true;
    Profile().ShortTrackDuration = 30;
    A().Info.SongLen = A().Info.RealSongLen = 20000;
    M()->_items[0]->SubItems[5] = VoiceFolder() + "vt.mp3";
    const TMix r = Calc(VoiceFolder() + "vt.mp3");
    EXPECT_NE(r.Mix, 0);
}

// The next item is a voice track that talks over the intro of the item after it.
TEST_F(Mix_, VoiceTrackNext) {
    const QString vt = VoiceFolder() + "vt.mp3";
    M()->_items[1]->SubItems[5] = vt;
    Host.Durations[vt] = 12000;
    TPlaylistEntry after;
    after.Intro = 8000;
    after.CueIn = 500;
    Host.TrackInfo["/m/2.mp3"] = after;
    PlayerIni().VTMargin = 1000;
    struct {
        const char* Name;
        int32_t Outro;
        int64_t VtLen;
        float Mix;
        int Delay;
    } cases[] = {
        {"outro long enough", 10000, 12000, 5500, 0},
        {"the outro limits the mix", 4000, 12000, 4000, 0},
        {"a voice track shorter than the intro: a delay instead", 10000, 5000, 2500, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Outro = c.Outro;
        Host.Durations[vt] = c.VtLen;
        Pl->DelayNextTrack = 0;
        const TMix r = Calc();
        EXPECT_FLOAT_EQ(r.Mix, c.Mix);
        EXPECT_EQ(Pl->DelayNextTrack, c.Delay);
        EXPECT_EQ(A().Info.AttenuateAtMix, -3);
    }

    // Shuffle or repeat-track: the rule does not run, and what it set goes.
    Pl->PlaybackOptions.Shuffle = true;
    EXPECT_FLOAT_EQ(Calc().Mix, 2500);
    EXPECT_EQ(Pl->DelayNextTrack, 0);
    EXPECT_EQ(A().Info.AttenuateAtMix, 0);
    Pl->PlaybackOptions.Shuffle = false;

    // The next item changes to music: the delay and the attenuation go.
    Calc();
    EXPECT_EQ(Pl->DelayNextTrack, 1500);
    M()->_items[1]->SubItems[5] = "/m/music.mp3";
    EXPECT_FLOAT_EQ(Calc().Mix, 2500);
    EXPECT_EQ(Pl->DelayNextTrack, 0);
    EXPECT_EQ(A().Info.AttenuateAtMix, 0);

    // The item after the voice track has no intro: the plain mix.
    M()->_items[1]->SubItems[5] = vt;
    Host.TrackInfo["/m/2.mp3"].Intro = 0;
    EXPECT_FLOAT_EQ(Calc().Mix, 2500);
    EXPECT_EQ(A().Info.AttenuateAtMix, 0);
    EXPECT_EQ(Pl->DelayNextTrack, 0);

    // The next-title refresh takes back what the rule set, too.
    Host.TrackInfo["/m/2.mp3"].Intro = 8000;
    Pl->CurTrackInfo.filename = "/m/0.mp3";
    Pl->CurTrackInfo.Outro = 10000;
    Pl->GetNextTrackTitle(true);
    EXPECT_EQ(A().Info.AttenuateAtMix, -3);
    M()->_items[1]->SubItems[5] = "/m/music.mp3";
    Pl->GetNextTrackTitle(true);
    EXPECT_EQ(A().Info.AttenuateAtMix, 0);
    EXPECT_FLOAT_EQ(A().Labels[1], 2500);

    // A crossfade-editor mix on the playing row wins over the rule.
    M()->_items[1]->SubItems[5] = vt;
    M()->_items[0]->Mix = 4000;
    Calc();
    EXPECT_EQ(A().Info.AttenuateAtMix, 0);
}

// The playing item is a voice track: the next track's intro runs under its end.
TEST_F(Mix_, VoiceTrackPlaying) {
    const QString vt = VoiceFolder() + "vt.mp3";
    M()->_items[0]->SubItems[5] = vt;
    TPlaylistEntry next;
    next.Intro = 8000;
    next.CueIn = 500;
    Host.TrackInfo["/m/1.mp3"] = next;
    PlayerIni().VTMargin = 1000;
    TMix r = Calc(vt);
    EXPECT_FLOAT_EQ(r.Mix, 6500);
    EXPECT_FLOAT_EQ(r.Fade, 0);
    EXPECT_FALSE(Pl->VTBedControlTimer().Enabled());
    PlayerIni().VTBed = "  \n/beds/a.wav\n";
    Host.TrackInfo["/m/1.mp3"].Intro = 0;
    r = Calc(vt);
    EXPECT_FLOAT_EQ(r.Mix, 2500) << "no intro: the plain mix";
    EXPECT_TRUE(Pl->VTBedControlTimer().Enabled());

    // The bed starts once only the voice track sounds, and stops when a
    // third source joins.
    Host.FStreams.S[1].Info.Playing = true;
    Harness.Advance(100);
    EXPECT_EQ(Pl->VTBedChannel(), 0u) << "the previous source still sounds";
    Host.FStreams.S[1].Info.FadedOut = true;
    Harness.Advance(100);
    ASSERT_NE(Pl->VTBedChannel(), 0u);
    const uint32_t bed = Pl->VTBedChannel();
    EXPECT_EQ(Host.FStreams.Beds[bed].File, "/beds/a.wav");
    EXPECT_EQ(Host.FStreams.Beds[bed].Level, -10);
    Host.FStreams.Push(100000, 3);
    Harness.Advance(100);
    EXPECT_TRUE(Host.FStreams.Beds[bed].Stopped);
    EXPECT_EQ(Pl->VTBedChannel(), 0u);
    EXPECT_FALSE(Pl->VTBedControlTimer().Enabled());

    // A bed file that cannot be opened is not retried every tick.
    Host.FStreams.S.erase(Host.FStreams.S.begin());
    Host.FStreams.BedOpens = false;
    Pl->VTBedControlTimer().SetEnabled(true);
    Harness.Advance(100);
    EXPECT_FALSE(Pl->VTBedControlTimer().Enabled());
}

TEST_F(Mix_, FadeIn) {
    struct {
        int Category;
        std::function<void()> Setup;
        int Expected;
    } cases[] = {
        {0, [] {}, -1},
        {1, [] {}, 1500},
        {1, [&] { Cat(1).IsFadeIn = false; }, -1},
        {kCustomCategoryIndex,
         [&] {
             Cat(kCustomCategoryIndex).IsFadeIn = true;
             Cat(kCustomCategoryIndex).FadeIn = 2.0f;
             A().Info.StartSec = 0.5;
         },
         1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Category);
        SetUp();
        c.Setup();
        Pl->SetCurFileType(c.Category);
        EXPECT_EQ(Pl->GetFadeInDuration(), c.Expected);
        TearDown();
    }
    SetUp();
    Pl->SetCurFileType(1);
    Host.MinOverlay = 25;
    Pl->DoFadeIn();
    EXPECT_EQ(A().FadeInMs, 1500);
    EXPECT_EQ(A().FadeInTo, 25);
    Pl->SetCurFileType(0);
    Pl->DoFadeIn();
    EXPECT_EQ(A().Volume, 25) << "no fade-in: the ducked level at once";
}

TEST_F(Mix_, PreampReachesTheTwoNewestSources) {
    Pl->PreampData.Gain = 3;
    Pl->PreampData.Mic = -6;
    Pl->PreampData.Mute = -20;
    Pl->PreampData.Add = 9;
    Host.FStreams.S[1].Preamp.Add = 1;
    Pl->UpdatePreamp();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Host.FStreams.S[i].Preamp.Gain, 3);
        EXPECT_EQ(Host.FStreams.S[i].Preamp.Mic, -6);
        EXPECT_EQ(Host.FStreams.S[i].Preamp.Mute, -20);
    }
    EXPECT_EQ(Host.FStreams.S[1].Preamp.Add, 1) << "per-source parts stay";
}

// A slide lasts the time it is given, whatever the 30 ms tick does.
TEST_F(Mix_, SlidesLastTheirTime) {
    TSlider s;
    SliderStart(s, 100, 20, 500);
    EXPECT_TRUE(s.IsSlide);
    EXPECT_NEAR(s.Amt, -4.8, 1e-5);
    Pl->SetStreamVol(100);
    Pl->SlideStreamVol(20, 500);
    int64_t reached = -1;
    const int64_t start = Harness.Now();
    while (Harness.Now() - start < 1000) {
        Harness.Advance(10);
        if (reached < 0 && Pl->StreamVol() == 20) reached = Harness.Now() - start;
        if (Harness.Now() - start == 250) {
            EXPECT_NEAR(Pl->StreamVol(), 60, 5);
        }
    }
    EXPECT_GE(reached, 500);
    EXPECT_LT(reached, 500 + kSliderTickMs + 10);
    EXPECT_EQ(A().Volume, 20);
    EXPECT_EQ(Host.FStreams.S[1].Volume, 20);

    // Time 0 sets the volume at once; writing the volume stops a slide.
    Pl->SlideStreamVol(70, 0);
    EXPECT_EQ(Pl->StreamVol(), 70);
    Pl->SlideStreamVol(0, 1000);
    Pl->SetStreamVol(40);
    Harness.Advance(200);
    EXPECT_EQ(Pl->StreamVol(), 40);

    // The mute part of the pre-amplification slides the same way.
    Pl->SlideMute(-30, 300);
    Harness.Advance(330);
    EXPECT_EQ(Pl->PreampData.Mute, -30);
    EXPECT_EQ(A().Preamp.Mute, -30);
}

} // namespace
