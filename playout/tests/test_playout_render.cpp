// A playlist of sox tones plays unattended on the virtual clock; every start,
// mix and fade is measured in the rendered audio against what the engine
// computed and against the category rules.
#include "playout/tests/test_playout_support.h"
#include "tests/support/kx_tonemeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace playouttest {
namespace {

using kx::test::TToneMeter;

struct TItem {
    QString file;
    int hz;
    // what the category rules give
    float mix, fade;
    int32_t fadeOutTime;
    int fadeIn;
    int cueIn = -1, cueOut = -1, rowMix = 0, rowFadeOut = 0;
};

struct TErrors {
    double max = -1e9, min = 1e9, sum = 0;
    int n = 0;
    void Add(double e) {
        max = std::max(max, e);
        min = std::min(min, e);
        sum += e;
        ++n;
    }
    double Mean() const { return n ? sum / n : 0; }
};

class PlayoutRender : public PlayoutFixture {};

TEST_F(PlayoutRender, TenItemsStartAndFadeAtTheirComputedTimes) {
    TFileTypesArray& types = *Profile().FileTypes;
    {
        TPlFileType& commercial = types.GetItem(2);
        commercial.IsMix = true;
        commercial.Mix = 1.0f;
        commercial.IsFadeOut = true;
        commercial.FadeOut = 0.5f;
        commercial.IsFadeIn = false;
        TPlFileType& jingle = types.GetItem(3);
        jingle.DoNotMix = true; // nothing mixes into a jingle
        jingle.OverrideMix = 0;
        TPlFileType& sweep = types.GetItem(4);
        sweep.Id = "Sweep";
        sweep.IsMix = true;
        sweep.Mix = 1.5f;
        sweep.IsFadeOut = true;
        sweep.FadeOut = 1.0f;
        sweep.StartFadeoutOnMix = true;
        sweep.IsFadeIn = true;
        sweep.FadeIn = 0.3f;
    }
    // a music track whose last 4 s are quiet: its detected mix point, in its
    // second half as a detected point must be (the two parts dip to silence
    // and back smoothly, so the join does not splash)
    const QString loud = Sox(
        "tail_loud.wav", {"synth", "5", "sine", "1400", "gain", "-6", "fade", "q", "0.002", "-0", "0.05"});
    const QString quiet = Sox(
        "tail_quiet.wav", {"synth", "4", "sine", "1400", "gain", "-26", "fade", "q", "0.05", "-0", "0.02"});
    const QString tail = Dir.filePath("MusicTail.wav");
    kx::test::RunTool("sox", {loud, quiet, tail});
    // stored parameters of one track: its own mix and fade-out
    const QString stored = Tone("MusicStored.wav", 8, 4600);
    {
        TPlaylistEntry p = EmptyPlaylistEntry();
        p.filename = stored;
        p.MixPoint = 3000;
        p.FadeOut = 1000;
        ASSERT_TRUE(SaveTrackInfo(stored, p, 8));
    }
    std::vector<TItem> items = {
        {Tone("MusicA.wav", 8, 600), 600, 2500, 2000, 2000, 1500},
        {tail, 1400, 4000, 2000, 2000, 1500},
        {Tone("Commercial1.wav", 6, 2200), 2200, 0, 500, 500, -1}, // a jingle follows
        {Tone("Jingle1.wav", 3, 3000), 3000, 0, 0, 0, -1},
        {Tone("MusicCue.wav", 9, 3800), 3800, 2500, 2000, 2000, 1500, 1000, 7000},
        {stored, 4600, 3000, 1000, 1000, 1500},
        {Tone("Sweep1.wav", 5, 5400), 5400, 1500, 1500, 1500, 300},
        {Tone("MusicRowMix.wav", 7, 6200), 6200, 4000, 3000, 3000, 1500, -1, -1, 4000, 3000},
        {Tone("MusicB.wav", 6, 7000), 7000, 2500, 2000, 2000, 1500},
        {Tone("Commercial2.wav", 5, 7800), 7800, 1000, 500, 500, -1},
    };
    for (const TItem& it : items) {
        AddRow(it.file);
        PVItem row = List._items.Get(List.Count() - 1);
        row->CueIn = it.cueIn;
        row->CueOut = it.cueOut;
        row->Mix = it.rowMix;
        row->FadeOut = it.rowFadeOut;
    }
    const int64_t t0 = H->Now();
    H->Advance(200);
    E->ActionPlay();
    H->Advance(70000);
    ASSERT_EQ(Started.size(), items.size()) << LogText().toStdString();

    const std::vector<float> samples = Cap->Samples();
    TToneMeter meter(samples, Cap->Chans());
    auto frame = [](double ms) { return int64_t(ms * 48); };
    TErrors mixErr, fadeErr, fadeInErr;
    // The engine's granularity: its 50 ms position timer plus one mixing
    // block (the harness step); the measurement itself is good to 2 ms.
    const double late = 50 + H->StepMs() + 2, early = -2;
    std::vector<double> onset(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].file.toStdString());
        const TStartedItem& s = Started[i];
        EXPECT_EQ(s.ErrCode, 0);
        // an item's own mix and fade-out count from the end of what plays:
        // the cut silence at the end comes off them
        const bool own = items[i].rowMix > 0 || items[i].file == stored;
        const double tailCut = own ? double(s.SongLen - s.RealSongLen) : 0;
        EXPECT_NEAR(s.MixTime, items[i].mix - tailCut, i == 1 ? 100 : 0.5); // detected: about 4 s
        EXPECT_NEAR(s.FadeTime, items[i].fade - tailCut, 0.5);
        EXPECT_NEAR(s.FadeOutTime, items[i].fadeOutTime - tailCut, 1);
        EXPECT_NEAR(s.FadeInMs, items[i].fadeIn, 1); // less the cut leading silence
        const double startMs = double(s.StartTick - t0);
        // the start: where a fade-in line starts, else where the tone steps in
        // at a hundredth of its level
        if (s.FadeInMs > 0) {
            const double after = startMs + s.FadeInMs;
            const float level = meter.Level(items[i].hz, frame(after + 20), frame(after + 200));
            double fs = 0, fe = 0;
            ASSERT_TRUE(
                meter.Fade(items[i].hz, frame(startMs - 300), frame(after + 300), level, false, fs, fe));
            onset[i] = fs;
            fadeInErr.Add(fe - fs - s.FadeInMs);
            EXPECT_NEAR(fe - fs, s.FadeInMs, 3) << "fade-in length";
        } else {
            const int64_t at = meter.Onset(items[i].hz, frame(startMs - 300), frame(startMs + 500), 0.005f);
            ASSERT_GE(at, 0);
            onset[i] = at / 48.0;
        }
        // the source sounds when the engine plays it
        EXPECT_NEAR(onset[i], startMs, 2);
        if (i > 0) {
            const TStartedItem& p = Started[i - 1];
            const double want = onset[i - 1] + double(p.RealSongLen - p.StartCutMs) - p.MixTime;
            mixErr.Add(onset[i] - want);
            EXPECT_GE(onset[i] - want, early) << "item " << i << " started early";
            EXPECT_LE(onset[i] - want, late) << "item " << i << " started late";
        }
        if (s.FadeTime > 0 && s.FadeOutTime > 0) {
            const double want = onset[i] + double(s.RealSongLen - s.StartCutMs) - s.FadeTime;
            const float level = meter.Level(items[i].hz, frame(want - 300), frame(want - 20));
            double fs = 0, fe = 0;
            ASSERT_TRUE(meter.Fade(items[i].hz, frame(want - 200), frame(want + s.FadeOutTime + 300), level,
                                   true, fs, fe));
            fadeErr.Add(fs - want);
            fadeErr.Add(fe - (want + s.FadeOutTime));
            EXPECT_GE(fs - want, early) << "fade-out began early";
            EXPECT_LE(fs - want, late) << "fade-out began late";
            EXPECT_GE(fe - (want + s.FadeOutTime), early) << "fade-out ended early";
            EXPECT_LE(fe - (want + s.FadeOutTime), late) << "fade-out ended late";
        }
    }
    std::printf("mix start error ms: largest %.1f mean %.1f (smallest %.1f, %d mixes)\n", mixErr.max,
                mixErr.Mean(), mixErr.min, mixErr.n);
    std::printf("fade-out error ms: largest %.1f mean %.1f (smallest %.1f, %d points)\n", fadeErr.max,
                fadeErr.Mean(), fadeErr.min, fadeErr.n);
    std::printf("fade-in length error ms: largest %.1f mean %.1f (%d fades)\n", fadeInErr.max,
                fadeInErr.Mean(), fadeInErr.n);
    // every item is booked once, in order, as played
    EXPECT_EQ(CountLog("Unable to play!"), 0);
    EXPECT_EQ(int(PlayedTracks().size()), int(items.size()));
}

// Music under a voice track: the music before it is lowered by MusicAttForVT
// at its mix point; the music after it starts lowered and comes back when the
// voice track has ended.
TEST_F(PlayoutRender, MusicIsLoweredUnderAVoiceTrack) {
    PlainMusicRules();
    PlayerIni().MusicAttForVTFade = 300;
    const QString vtFolder = VoiceTracksFolderPath();
    QDir().mkpath(vtFolder);
    const QString m1 = Tone("VtMusic1.wav", 6, 600), m2 = Tone("VtMusic2.wav", 6, 2200);
    const QString vt = vtFolder + "/Voice.wav";
    QFile::remove(vt);
    kx::test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", vt, "synth", "3", "sine", "1400",
                              "gain", "-6", "fade", "h", "0.002", "-0", "0.05"});
    TPlaylistEntry p = EmptyPlaylistEntry();
    p.Outro = 3000; // the voice talks over the last 3 s of the music before it
    ASSERT_TRUE(SaveTrackInfo(m1, p, 8));
    p = EmptyPlaylistEntry();
    p.Intro = 2000; // and up to the end of the intro of the music after it
    ASSERT_TRUE(SaveTrackInfo(m2, p, 8));
    AddRow(m1);
    AddRow(vt);
    AddRow(m2);
    const int64_t t0 = H->Now();
    H->Advance(200);
    E->ActionPlay();
    H->Advance(10000);
    ASSERT_EQ(Started.size(), 3u);
    const double s1 = double(Started[0].StartTick - t0), s2 = double(Started[1].StartTick - t0),
                 s3 = double(Started[2].StartTick - t0);
    EXPECT_NEAR(Started[0].MixTime, 1000, 10); // 3 s of voice less 2 s of intro
    EXPECT_NEAR(Started[1].MixTime, 2000, 10); // the intro of the next music
    EXPECT_NEAR(s2 - s1, 5000, 60);
    EXPECT_NEAR(s3 - s2, 1000, 60);

    const std::vector<float> samples = Cap->Samples();
    TToneMeter meter(samples, Cap->Chans());
    auto level = [&](int hz, double ms) {
        return meter.Level(hz, int64_t((ms - 30) * 48), int64_t((ms + 30) * 48));
    };
    const float full = level(600, s1 + 2000), att = float(std::pow(10.0, -3 / 20.0));
    EXPECT_NEAR(level(600, s2 + 400) / full, att, 0.02);  // lowered over 300 ms at the mix point
    EXPECT_NEAR(level(1400, s2 + 500) / full, 1.0, 0.02); // the voice at full level
    EXPECT_NEAR(level(2200, s3 + 400) / full, att, 0.02); // the next music starts lowered
    const double vtEnd = s2 + 3000;
    EXPECT_NEAR(level(2200, vtEnd - 100) / full, att, 0.02);
    EXPECT_NEAR(level(2200, vtEnd + 900) / full, 1.0, 0.02); // and comes back after the voice
    EXPECT_FALSE(E->VTMusicAttenuated());
}

} // namespace
} // namespace playouttest
