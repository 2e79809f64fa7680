// Broadcasting as the player runs it: the real service in a real program
// shell on the virtual clock, with the encoder, caster and server calls
// played by the recording stand-in. A connection reaches the shell as its
// message, enables the cast-title re-send and starts or resumes playback by
// the start-on-connect rule; the broadcast switch re-arms that rule; closing
// the window stops every output and ends broadcasting's workers.
#include "broadcast/broadcast_player.h"
#include "broadcast/tests/broadcast_fixture.h"
#include "foundation/ov_eventlog.h"
#include "shell/tests/shell_fixture.h"

namespace bctest {
namespace {

class PlayerBroadcast : public kx::test::ShellTest {
public:
    TFakeBass Fake;
    std::unique_ptr<TPlayerBroadcast> Service;
    QString Tone1, Tone2;

    void SetUp() override {
        Service = std::make_unique<TPlayerBroadcast>();
        BroadcastInUse = Service.get();
        SetBroadcastBass(&Fake);
        ShellTest::SetUp();
        Service->SetShell(Shell.get());
        Tone1 = Tone(330, 20);
        Tone2 = Tone(550, 20);
    }
    void BeforeSettings() override {
        PlayerIni().bEnableBroadcast = true;
        PlayerIni().StartPlaybackOnConnect = true;
        TBroadcastOutput& o = PlayerIni().BOutputs->Add();
        o.bEnabled = true;
        o.sServer = "127.0.0.1:8000/live";
        o.sPassword = "pw";
    }
    void TearDown() override {
        Fake.OpenGates();
        ShellTest::TearDown();
        Service.reset();
        SetBroadcastBass(nullptr);
    }
    // Virtual time goes on while the connection thread works in real time.
    bool Until(const std::function<bool()>& pred) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(15000));
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            H->Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool Connected() {
        TBroadcastLock lock;
        const TBroadcastOutput& o = (*PlayerIni().BOutputs)[0];
        return o.hEncoder != 0 && o.ReaderThrd != nullptr;
    }
    TEngineState State() { return Shell->Engine()->Stack().EngineState(); }
    int LoggedTimes(const QString& text) const { return int(LogTexts().filter(text).size()); }
    QString ConnectErrorOf() {
        TBroadcastLock lock;
        return (*PlayerIni().BOutputs)[0].ConnectError;
    }
};

TEST_F(PlayerBroadcast, AConnectionStartsPlaybackOnceAndTheSwitchRearmsItForAResume) {
    Fake.CastGate.Close(); // the connection waits until the playlist has its rows
    Start();
    Fill(L0(), {Tone1, Tone2});
    ASSERT_TRUE(Until([&] { return Fake.CastGate.Arrived() == 1; }));
    EXPECT_EQ(State(), esStop);
    Fake.CastGate.Open();
    ASSERT_TRUE(Until([&] { return Connected() && State() == esPlay; })) << int(State());
    EXPECT_EQ(L0()->iMarked(), 0) << "the playing list's first row";
    EXPECT_EQ(LoggedTimes("Connected to server! (output 1)"), 1);
    EXPECT_TRUE(Shell->MainPlaylist()->CastTitleUpdateTimer().Enabled())
        << "a newly connected server gets the title again";

    // Paused, switched off and on: the new connection resumes playback.
    Shell->aPause();
    ASSERT_EQ(State(), esPause);
    Shell->Broadcast().SetBroadcastEnabled(false);
    EXPECT_FALSE(Shell->Broadcast().EncoderRunning(0));
    EXPECT_FALSE(PlayerIni().bEnableBroadcast());
    Shell->Broadcast().SetBroadcastEnabled(true);
    ASSERT_TRUE(Until([&] { return Connected() && State() == esPlay; })) << int(State());
    EXPECT_EQ(LoggedTimes("Unpause"), 1) << "resumed, not started again";

    // A reconnect without the switch does not start anything again.
    Shell->aPause();
    Shell->Broadcast().StopEncoder(0);
    Shell->Broadcast().StartEncoder(0);
    ASSERT_TRUE(Until([&] { return Connected() && LoggedTimes("Connected to server! (output 1)") == 3; }));
    H->Advance(200);
    EXPECT_EQ(State(), esPause);

    // Closing: every output stopped, broadcasting's workers gone.
    Shell->CloseProgram();
    EXPECT_TRUE(Shell->Closing());
    EXPECT_FALSE(Shell->Broadcast().EncoderRunning(0));
    EXPECT_EQ(LiveBroadcastThreads(), 0);
    EXPECT_EQ(BroadcastSettings(), nullptr);
}

TEST_F(PlayerBroadcast, AFailedConnectionStopsTheOutputAndStartsNothing) {
    Fake.ConnectError = BASS_ERROR_NOTAVAIL;
    Start();
    Fill(L0(), {Tone1});
    ASSERT_TRUE(Until([&] { return !ConnectErrorOf().isEmpty() && !Shell->Broadcast().EncoderRunning(0); }));
    EXPECT_EQ(State(), esStop);
    EXPECT_EQ(LoggedTimes("Connected to server!"), 0);
}

} // namespace
} // namespace bctest
