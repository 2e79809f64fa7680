// The controller on a real stream stack of the no-sound device, rendered on
// virtual time: what it reads of the sources, stream volume slides, and the
// voice-track bed in the music mixer.
#include "audio/tests/audio_media.h"
#include "platform/sound/kx_soundcapture.h"
#include "playout/ov_streamview.h"
#include "playout/tests/playout_fixture.h"

using namespace kx;
using namespace kx::test;

namespace {

// The tests start sources in a real TStreamStack, and the fake host hands a view of that stack to
// the TPlaylist under test. A pump on the harness renders as many milliseconds of audio as the
// virtual clock advances, so nothing is heard until Harness.Advance runs. The rendered sound lands
// in one capture object, and the tests judge volume by the peak of its last milliseconds. The
// owner given to the stack only answers 1, so a source that ends or moves triggers nothing there.
class TNoOwner : public IAudioEngineOwner {
public:
    int EngineEnded(TAudioEngine*) override { return 1; }
    int EnginePosition(TAudioEngine*, int) override { return 1; }
};

class TStackHost : public TFakeHost {
public:
    // Borrowed from the fixture, which sets it before it creates the playlist and owns the view.
    IPlayoutStreams* View = nullptr;
    IPlayoutStreams* Streams() override { return View; }
};

class StreamView_ : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchDataFolder();
        Profile().PlaylistTabs->Clear();
        Profile().PlaylistTabs->Add().TabType = 0;
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        // Installed before the first pump, so the frame counter covers all that the test renders.
        Cap = std::make_shared<kx::sound::TSoundCapture>();
        kx::sound::SetNoSoundCapture(Cap);
        Out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
        ASSERT_TRUE(BASS_ChannelPlay(Out, FALSE));
        Harness.AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
        Stack = std::make_unique<TStreamStack>(&Owner);
        View = std::make_unique<TStreamStackView>(Stack.get());
        Host.View = View.get();
        Host.AddPage();
        Pl = std::make_unique<TPlaylist>(&Host);
        Pl->SetLVM(Host.PageList(0));
    }
    // Users go before what they use: the playlist reaches the view through the host, and the view
    // holds a plain pointer to the stack.
    void TearDown() override {
        Pl.reset();
        View.reset();
        Stack.reset();
        kx::sound::SetNoSoundCapture(nullptr);
        TAudioInit::FreeMixerChannel();
        BASS_Free();
    }
    TAudioEngine* Play(const QString& file) {
        TNewStream ns;
        ns.Init();
        ns.FN = file;
        TAudioEngine* e = Stack->NewStream(ns);
        e->Play();
        return e;
    }
    // Peak of what was rendered over the last ms milliseconds.
    float RecentPeak(int64_t ms) const { return Cap->Peak(Cap->Frames() - ms * 48, Cap->Frames()); }

    TTimeHarness Harness{10};
    TNoOwner Owner;
    std::shared_ptr<kx::sound::TSoundCapture> Cap;
    HSTREAM Out = 0;
    std::unique_ptr<TStreamStack> Stack;
    std::unique_ptr<TStreamStackView> View;
    TStackHost Host;
    std::unique_ptr<TPlaylist> Pl;
};

TEST_F(StreamView_, ReadsAndSetsTheSources) {
    TAudioEngine* e = Play(audiotest::Sox("tone10.wav", {"synth", "10", "sine", "440", "gain", "-6"}));
    Harness.Advance(1000);
    TPlayoutStreamInfo info;
    ASSERT_TRUE(View->Info(0, info));
    EXPECT_EQ(info.SongLen, 10000);
    EXPECT_TRUE(info.Playing);
    EXPECT_NEAR(double(info.SongPos), 1000, 60);
    EXPECT_EQ(info.StreamID, e->StreamID());
    EXPECT_FALSE(View->Info(5, info));
    View->SetTimeLabel(0, 1, 2500);
    EXPECT_EQ(View->GetTimeLabel(0, 1), 2500);
    View->SetAttenuateAtMix(0, -3);
    EXPECT_EQ(e->AttenuateAtMix, -3);
    EXPECT_EQ(View->PreAmp(0), &e->PreAmp());

    // The stream volume slides over the time it is given.
    EXPECT_NEAR(RecentPeak(100), 0.5, 0.02);
    Pl->SetStreamVol(100);
    Pl->SlideStreamVol(20, 500);
    // Half of the slide from 100 to 20 is done after 250 of 500 ms, which gives 60 percent. In a
    // 20 ms window the volume moves by about 3 points, well inside the tolerance.
    Harness.Advance(250);
    EXPECT_NEAR(RecentPeak(20), 0.5 * 0.6, 0.04);
    Harness.Advance(300);
    EXPECT_NEAR(RecentPeak(20), 0.5 * 0.2, 0.02);
    EXPECT_EQ(Pl->StreamVol(), 20);
}

TEST_F(StreamView_, VoiceTrackBedUnderTheVoiceTrack) {
    // The sources of this test are silent, so any peak comes from this bed.
    PlayerIni().VTBed = audiotest::Sox("bed2.wav", {"synth", "2", "sine", "220", "gain", "-6"});
    PlayerIni().VTBedLevel = -10;
    const QString silence = audiotest::Sox("silence10.wav", {"trim", "0", "10"});
    // The music before the voice track still fades; the voice track plays.
    TAudioEngine* music = Play(silence);
    Play(silence);
    Pl->VTBedControlTimer().SetEnabled(true);
    Harness.Advance(500);
    EXPECT_EQ(Pl->VTBedChannel(), 0u) << "not while the music before still sounds";
    // The fade is so long that this source is still in the stack when the third one joins.
    music->SetFadeOutTime(20000);
    music->FadeOut();
    Harness.Advance(500);
    const uint32_t bed = Pl->VTBedChannel();
    ASSERT_NE(bed, 0u);
    // Longer than the 2 s bed file, so sound at the end shows that it loops; -10 dB is a factor of
    // 0.316.
    Harness.Advance(3000);
    EXPECT_NEAR(RecentPeak(200), 0.5 * 0.316, 0.02) << "looping at the bed level";

    // A third source joins (the next item under the voice track): the bed
    // fades out over 500 ms and ends.
    Play(silence);
    ASSERT_EQ(Stack->Count(), 3);
    Harness.Advance(150);
    // The playlist gives up its handle as soon as the fade begins, which is why the test kept its
    // own copy in bed.
    EXPECT_EQ(Pl->VTBedChannel(), 0u);
    Harness.Advance(600);
    EXPECT_LT(RecentPeak(100), 0.01);
    Harness.Advance(2500);
    EXPECT_FALSE(BASS_ChannelIsActive(bed)) << "freed by the mixer at the end of its file";
}

} // namespace
