// The MIC button of the real player on a desktop, clicked as an operator
// clicks it, with the microphone being the monitor of a second null sink of
// a private PulseAudio server (a voice is a tone played into that sink) and
// the player's own output recorded from the first: the music dips to the
// level the settings give while the microphone is open, and with the
// side-chain only while the voice is heard.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_recording.h"

#include "tests/support/kx_need.h"

#include <cmath>
#include <memory>

using namespace kx;
using namespace kx::e2e;

namespace {

constexpr int kMusicHz = 400, kVoiceHz = 2000; // 1600 Hz apart: neither leaks into the other's meter
constexpr int kDipDb = -20;

class MicrophoneX11 : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_SCREEN_READER();
        KX_NEED_TOOL("sox");
        KX_NEED_TOOL("paplay");
        KX_NEED_TOOL("parecord");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        ASSERT_TRUE(D.Pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxmic", "rate=48000",
                                   "channels=2", "sink_properties=device.description=KxMic"}));
        ASSERT_TRUE(Bus.Start(St.Env));
        Bus.Join(St.Env);
        QDir().mkpath(St.Data());
    }

    // The microphone is the voice sink's monitor; the music's dip and its
    // fades as given.
    void WriteSettings(bool sidechain) {
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "system.ini", QStringLiteral("object TSystemIni\n"
                                                                    "  MicMusicVol = %1\n"
                                                                    "  MicMusicFade = 200\n"
                                                                    "  MicMusicFadeOut = 200\n"
                                                                    "  MicSidechain = %2\n"
                                                                    "  MicSidechainThreshold = -30\n"
                                                                    "  Inputs = <\n"
                                                                    "    item\n"
                                                                    "      Method = 0\n"
                                                                    "      DeviceID = 'pulse:kxmic.monitor'\n"
                                                                    "      Stereo = True\n"
                                                                    "    end\n"
                                                                    "    item\n"
                                                                    "      Method = -1\n"
                                                                    "    end\n"
                                                                    "    item\n"
                                                                    "      Method = -1\n"
                                                                    "    end>\n"
                                                                    "end\n")
                                                         .arg(kDipDb)
                                                         .arg(sidechain ? "True" : "False")
                                                         .toUtf8()));
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    }

    // Starts the player on a long music tone and waits until it is heard
    // steadily; its level then.
    float StartMusic() {
        const QString music = St.Tone("music.wav", kMusicHz, 120);
        const QString list = St.Media + "/music.m3u";
        test::WriteAll(list, music.toUtf8() + "\n");
        EXPECT_TRUE(Rec.Start(St.Env, 50));
        QString window;
        Player = D.Player(window, {"file", list});
        Pid = pid_t(Player->processId());
        // Steady: the same level half a second of recording later.
        float level = -1, before = -2;
        WaitFor(
            [&] {
                const double at = Rec.Seconds();
                before = level;
                WaitFor([&] { return Rec.Seconds() > at + 0.5; }, int(test::RealTimeMs(5000)));
                level = TailLevel(Rec.Wav, kMusicHz);
                return level > 0.05f && std::fabs(level - before) < 0.02f * level;
            },
            int(test::RealTimeMs(30000)));
        return level;
    }

    // Waits until the music's level satisfies pred; the level last heard.
    float MusicWhen(const std::function<bool(float)>& pred) {
        float level = -1;
        WaitFor(
            [&] {
                level = TailLevel(Rec.Wav, kMusicHz);
                return level >= 0 && pred(level);
            },
            int(test::RealTimeMs(15000)));
        return level;
    }

    void TearDown() override {
        Rec.Stop();
        if (Player) Stop(Player);
    }

    TDesktopStation D;
    TStation& St = D.St;
    TScreenReaderBus Bus;
    TSinkRecording Rec{St.Root.filePath("out.wav")};
    std::unique_ptr<QProcess> Player;
    pid_t Pid = 0;
};

// The dip is the settings' level: a level ratio of 10^(dB/20).
bool Dipped(float level, float full) {
    const float want = full * float(std::pow(10.0, kDipDb / 20.0));
    return level > want * 0.7f && level < want * 1.4f;
}
bool Full(float level, float full) {
    return level > full * 0.85f;
}

} // namespace

// Without the side-chain the music dips as soon as the microphone is on, to
// the level of the settings, and comes back when it goes off.
TEST_F(MicrophoneX11, TheMusicDipsToTheSetLevelWhileTheMicrophoneIsOn) {
    WriteSettings(false);
    const float full = StartMusic();
    ASSERT_GT(full, 0.05f) << St.Errors(0).constData();

    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "MIC"));
    const float dipped = MusicWhen([&](float l) { return Dipped(l, full); });
    EXPECT_TRUE(Dipped(dipped, full)) << dipped << " of " << full;

    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "MIC"));
    const float back = MusicWhen([&](float l) { return Full(l, full); });
    EXPECT_TRUE(Full(back, full)) << back << " of " << full;
}

// With the side-chain the voice moves the music: a speaker who talks as
// soon as the microphone is on has the music dipped to the set level at
// once; it comes back once the voice has gone quiet for the release time,
// and dips again when the voice comes back.
TEST_F(MicrophoneX11, WithTheSideChainTheVoiceDipsTheMusic) {
    WriteSettings(true);
    const QString voice = St.Tone("voice.wav", kVoiceHz, 3);
    const float full = StartMusic();
    ASSERT_GT(full, 0.05f) << St.Errors(0).constData();
    auto speak = [&](test::TConfinedProcess& paplay) {
        paplay.setProcessEnvironment(St.Env);
        paplay.start("paplay", {"-d", "kxmic", voice});
        return paplay.waitForStarted(5000);
    };

    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "MIC"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        test::TConfinedProcess paplay;
        ASSERT_TRUE(speak(paplay));
        const float dipped = MusicWhen([&](float l) { return Dipped(l, full); });
        EXPECT_TRUE(Dipped(dipped, full)) << dipped << " of " << full;
        ASSERT_TRUE(paplay.waitForFinished(int(test::RealTimeMs(15000))));
        const float back = MusicWhen([&](float l) { return Full(l, full); });
        EXPECT_TRUE(Full(back, full)) << back << " of " << full;
    }
    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "MIC"));
}
