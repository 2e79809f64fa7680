// The feed from the broadcast source into the outputs on the virtual clock:
// who gets blocks, the backlog limit of a held feed thread, an output at
// another rate than the source, and a change of the broadcast source while
// outputs run.
#include "broadcast/tests/broadcast_fixture.h"

#include "audio/AudioEngine.h"
#include "audio/KxInput.h"

#include <chrono>
#include <thread>

namespace bctest {
namespace {

constexpr uint64_t kPcmPerSec = 44100 * 2 * 2; // what the encoders get: 16-bit stereo

class Feed : public BroadcastFixture {
protected:
    TFakeBass Fake;
    void SetUp() override { SetUpModule(&Fake); }
    DWORD Queued(int i) {
        TBroadcastLock l;
        return Out(i).SplitChan ? BASS_StreamPutData(Out(i).SplitChan, nullptr, 0) : 0;
    }
    // Waits until the encoder has counted about this much PCM.
    bool PcmNear(double expected, double tolerance) {
        const bool ok =
            WaitFor([&] { return std::abs(double(Fake.Pcm.load()) - expected) <= tolerance; }, 5000);
        EXPECT_TRUE(ok) << Fake.Pcm.load() << " instead of " << expected;
        return ok;
    }
    // Waits until the encoders have taken everything queued for them.
    bool Drained(int i) {
        return WaitFor([&] {
            TBroadcastLock l;
            return Queued(i) < 64 && BASS_Encode_GetCount(Out(i).hEncoder, BASS_ENCODE_COUNT_QUEUE) == 0;
        });
    }
};

TEST_F(Feed, OnlyConnectedOutputsGetBlocksAndOnlyWhileBroadcastingIsOn) {
    AddOutput("127.0.0.1:8000/a");
    Fake.CastGate.Close();
    StartEncoder(0);
    ASSERT_TRUE(WaitFor([&] { return Fake.CastGate.Arrived() == 1; }));
    Harness->Advance(500); // starting: no feed thread yet
    EXPECT_EQ(Queued(0), 0u);
    Fake.CastGate.Open();
    ASSERT_TRUE(Connected(0));
    Harness->Advance(1000);
    ASSERT_TRUE(Drained(0));
    PcmNear(double(kPcmPerSec), 8.0);

    Fake.FeedGate.Close(); // what arrives stays queued
    Settings.bEnableBroadcast = false;
    Harness->Advance(1000);
    EXPECT_EQ(Queued(0), 0u);
    Settings.bEnableBroadcast = true;
    Harness->Advance(100);
    EXPECT_EQ(Queued(0), 100u * 44100 * 8 / 1000);
    Fake.FeedGate.Open();
    ASSERT_TRUE(Drained(0));
}

struct TBacklogCase {
    int64_t seconds;
    int warnings;
    double encodedSeconds;
};

TEST_F(Feed, ABacklogAboveThirtySecondsLosesTwentyOnceWithOneWarning) {
    const TBacklogCase cases[] = {{31, 1, 11.0}, {30, 0, 30.0}};
    AddOutput("127.0.0.1:8000/a");
    for (const TBacklogCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        StartEncoder(0);
        ASSERT_TRUE(Connected(0));
        Log.Clear();
        Fake.Pcm = 0;
        const int arrived = Fake.FeedGate.Arrived();
        Fake.FeedGate.Close(); // the thread wakes at the first block and waits here
        Harness->Advance(c.seconds * 1000);
        ASSERT_TRUE(WaitFor([&] { return Fake.FeedGate.Arrived() == arrived + 1; }));
        EXPECT_EQ(Queued(0), DWORD(c.seconds * 44100 * 8));
        Fake.FeedGate.Open();
        // A thread returns to waiting after 50 reads: the next blocks wake it
        // for the rest.
        int64_t extra = 0;
        for (; extra < 2000 && !WaitFor([&] { return Queued(0) < 64; }, 300); extra += 10)
            Harness->Advance(10);
        ASSERT_TRUE(Drained(0));
        EXPECT_EQ(Log.Count("Problem sending data to a server. Please check network upload speed (Output 1)"),
                  c.warnings);
        EXPECT_EQ(Log.Lines().size(), c.warnings);
        PcmNear((c.encodedSeconds + double(extra) / 1000) * kPcmPerSec, 64.0);
        EXPECT_TRUE(Running(0));
    }
}

// The player mixes at 48 kHz and an output encodes at its own rate: its
// encoder gets the audio of the time that passed, resampled, with no
// silence put in where the resampler ran out of input (clicks on air, and a
// stream running ahead of the clock). The source comes in blocks of 100 ms,
// as the main mix does on air, and the feed keeps up with each block as it
// does in real time.
class OutputRate : public Feed {
protected:
    void SetUp() override { SetUpModule(&Fake, 48000, 100); }
    // Waits until the feed has taken what it may of the source (a resampled
    // output leaves it a reserve) and the encoder everything it was given.
    // (The feed thread tells nobody: this polls.)
    bool Settled(DWORD held) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(10000));
        do {
            {
                TBroadcastLock l;
                if (Queued(0) <= held + 64 &&
                    BASS_Encode_GetCount(Out(0).hEncoder, BASS_ENCODE_COUNT_QUEUE) == 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
};

TEST_F(OutputRate, TheEncoderGetsTheToneOfTheTimeThatPassedAtItsOwnRateWithNoGaps) {
    AddOutput("127.0.0.1:8000/a");
    for (const int rate : {44100, 22050, 32000, 96000, 48000}) {
        SCOPED_TRACE(rate);
        const DWORD held =
            rate == 48000 ? 0 : DWORD(TBroadcastFeedEncoderThrd::kResampleReserveSec * 48000) * 8;
        Out(0).iSampleRate = rate;
        StartEncoder(0);
        ASSERT_TRUE(Connected(0));
        Harness->Advance(1000);
        ASSERT_TRUE(Settled(held));
        // The feed thread may still be inside its last pass, its PCM not yet
        // counted, and a block put in now could still go into that pass. It
        // is woken with no new block instead: held at the gate it has ended
        // the pass, and once the encoder has taken what it was given the
        // count starts.
        Fake.FeedGate.Close();
        const int arrived = Fake.FeedGate.Arrived();
        {
            TBroadcastLock l;
            static_cast<TBroadcastFeedEncoderThrd*>(Out(0).ReaderThrd)->Link()->ReadEvent.Set();
        }
        ASSERT_TRUE(WaitFor([&] { return Fake.FeedGate.Arrived() > arrived; }));
        ASSERT_TRUE(WaitFor([&] {
            TBroadcastLock l;
            return BASS_Encode_GetCount(Out(0).hEncoder, BASS_ENCODE_COUNT_QUEUE) == 0;
        }));
        Fake.Pcm = 0;
        Fake.QuietRuns = 0; // (the resampler's start)
        Fake.FeedGate.Open();
        ASSERT_TRUE(Settled(held));
        for (int block = 0; block < 100; ++block) {
            Harness->Advance(100);
            ASSERT_TRUE(Settled(held));
        }
        EXPECT_EQ(Fake.QuietRuns.load(), 0);
        // 10 s, give or take what the resampler holds at either end (up to
        // some 30 ms each); a block lost or doubled is 100 ms
        PcmNear(10.0 * rate * 4, 0.07 * rate * 4);
    }
}

// The graph of the audio engine: the main mix rendered on device 0 and
// silent live inputs.
class SourceChange : public Feed {
protected:
    HSTREAM MainOut = 0;
    std::vector<TInputSlot> Slots = std::vector<TInputSlot>(3);
    void SetUp() override {
        SetUpModule(&Fake, 48000);
        TAudioInitConfig cfg;
        cfg.MixerFreq = 48000;
        TAudioInit::AudioInit(cfg);
        TAudioInit::InitMixerChannel();
        MainOut = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
        ASSERT_TRUE(BASS_ChannelPlay(MainOut, FALSE));
        for (TInputSlot& s : Slots) {
            s.Method = 0;
            s.NoSound = true;
            s.Stereo = false; // another format than the main mix
        }
        SetInputSlotProvider([this](int i) { return Slots[size_t(i)]; });
        TAudioInit::InitInputs();
    }
    void TearDown() override {
        FinalizeBroadcasting();
        TAudioInit::FreeInputs();
        SetInputSlotProvider(nullptr);
        TAudioInit::FreeMixerChannel();
        Feed::TearDown();
    }
};

TEST_F(SourceChange, FromAnInputToTheMainMixFreesTheInputsChannelAndOutputsGoOnInTheNewFormat) {
    Settings.BroadcastSource = 1;
    SetBroadcastSource();
    const HSTREAM dummy = BroadcastSourceChannel();
    ASSERT_NE(dummy, 0u);
    ASSERT_NE(dummy, TAudioInit::MainMix());
    AddOutput("127.0.0.1:8000/a").iSampleRate = 48000;
    StartEncoder(0);
    ASSERT_TRUE(Connected(0));
    BASS_CHANNELINFO info{};
    {
        TBroadcastLock l;
        ASSERT_TRUE(BASS_ChannelGetInfo(Out(0).SplitChan, &info));
    }
    EXPECT_EQ(info.chans, 1u);

    Settings.BroadcastSource = 0;
    SetBroadcastSource();
    {
        TBroadcastLock l;
        ReattachEncoderSource(0);
    }
    EXPECT_FALSE(BASS_ChannelGetInfo(dummy, &info)); // freed
    EXPECT_EQ(BroadcastSourceChannel(), TAudioInit::MainMix());
    {
        TBroadcastLock l;
        ASSERT_TRUE(BASS_ChannelGetInfo(Out(0).SplitChan, &info));
        EXPECT_EQ(static_cast<TBroadcastFeedEncoderThrd*>(Out(0).ReaderThrd)->SrcChan(), Out(0).SplitChan);
    }
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.freq, 48000u);
    Harness->Advance(1000);
    ASSERT_TRUE(Drained(0));
    PcmNear(48000.0 * 4, 16.0);

    // the main mix again: nothing is freed and the callback feeds once
    SetBroadcastSource();
    EXPECT_TRUE(BASS_ChannelGetInfo(TAudioInit::MainMix(), &info));
    Fake.Pcm = 0;
    Harness->Advance(1000);
    ASSERT_TRUE(Drained(0));
    PcmNear(48000.0 * 4, 16.0);
    RemoveBroadcastFeed();
    Fake.Pcm = 0;
    Harness->Advance(500);
    ASSERT_TRUE(Drained(0));
    EXPECT_EQ(Fake.Pcm.load(), 0u);
}

} // namespace
} // namespace bctest
