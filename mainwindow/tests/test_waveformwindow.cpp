// The waveform of the playing track in the player's own window and shell on
// the no-sound device: a track the engine starts fills the now-playing
// bar's values and peak, a network stream stops the thread, and the
// program's shutdown ends a running one.
#include "audio/thrd_waveform.h"
#include "foundation/ov_playerini.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/composed_window.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_threads.h"

#include <cmath>

namespace kx::test {
namespace {

class WaveformWindowTest : public ComposedWindowTest {
public:
    void SetUp() override {
        KX_NEED_TOOL("sox");
        KX_NEED_TOOL("ffmpeg");
        ComposedWindowTest::SetUp();
    }

    void StartPlayer() {
        PlayerIni().NowPlayingVis = TNPVisMode::visWave;
        StartComposed(QuietStart(), {1100, 760});
        Form->NPBar->SetVisMode(TNPVisMode::visWave);
    }

    void TearDown() override {
        EXPECT_TRUE(EndWaveformThreads(RealTimeMs(30000)));
        ComposedWindowTest::TearDown();
    }

    // Two seconds at 48 kHz: 0.5 for the first second, then -0.25 (float WAV).
    QString Steps() {
        const QString f = Media + "/steps.wav";
        if (!QFile::exists(f)) {
            const auto r =
                RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                   "aevalsrc=exprs=if(lt(t\\,1)\\,0.5\\,-0.25)|if(lt(t\\,1)\\,0.5\\,-0.25)"
                                   ":s=48000:d=2",
                                   "-c:a", "pcm_f32le", f});
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        return f;
    }
    // Ten minutes of stereo FLAC: its waveform takes a while to read.
    QString Long() {
        const QString f = Media + "/long.flac";
        if (!QFile::exists(f)) {
            const auto r = RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", f, "synth", "600",
                                           "sine", "200-2000", "sine", "300"});
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        return f;
    }

    // Plays the first row of the shown playlist and waits until its
    // waveform thread has been started.
    bool PlayFirstRow() {
        Form->PageList(0)->SetiMarked(-1);
        Form->SpeedButton2Click();
        return H->AdvanceUntil([] { return WaveformThreadView() != nullptr; }, 3000);
    }
};

TEST_F(WaveformWindowTest, StartedTrackFillsTheNowPlayingBar) {
    StartPlayer();
    const QString file = Steps();
    Fill(Form->PageList(0), {file});
    ASSERT_TRUE(PlayFirstRow());
    EXPECT_EQ(WaveformThreadView(), Form->WaveformView());
    TNowPlayingBar* bar = Form->NPBar;
    ASSERT_TRUE(MainThreadWaitFor([] { return !WaveformThreadRunning(); }, RealTimeMs(30000)));
    ProcessMainThreadQueue();
    ASSERT_GE(bar->Len(), 1990);
    const int64_t samples = int64_t(std::floor(double(bar->Len()) / 1000.0 * 48000 + 1e-9));
    ASSERT_EQ(int64_t(bar->WF.size()), samples / 4 + 1);
    // the first second at 0.5, the next at -0.25, nothing after the file's end
    EXPECT_EQ(bar->WF[0], 63);
    EXPECT_EQ(bar->WF[11999], 63);
    EXPECT_EQ(bar->WF[12000], -31);
    EXPECT_EQ(bar->WF[23999], -31);
    EXPECT_EQ(std::count(bar->WF.begin(), bar->WF.begin() + 24000, int8_t(63)), 12000);
    EXPECT_FLOAT_EQ(bar->MaxD(), 0.5f);
    H->Advance(300);
    SaveScreenshot(bar->grab().toImage(), "NPBar_waveform");
    // A stop stops it too; the values stay with the bar.
    Form->SpeedButton4Click();
    H->Advance(300);
    EXPECT_EQ(WaveformThreadView(), nullptr);
    EXPECT_EQ(bar->WF[0], 63);
}

TEST_F(WaveformWindowTest, NoWaveformIsReadUnlessTheBarShowsIt) {
    StartPlayer();
    Form->NPBar->SetVisMode(TNPVisMode::visSpectrum);
    EXPECT_FALSE(Shell->WaveformShown());
    Fill(Form->PageList(0), {Steps()});
    Form->PageList(0)->SetiMarked(-1);
    Form->SpeedButton2Click();
    ASSERT_TRUE(H->AdvanceUntil([&] { return Shell->Engine()->Stack().A() != nullptr; }, 3000));
    EXPECT_EQ(WaveformThreadView(), nullptr);
    EXPECT_TRUE(Form->NPBar->WF.empty());
}

TEST_F(WaveformWindowTest, NetworkStreamStopsTheThread) {
    KX_NEED_TOOL("icecast2");
    TIcecast ice;
    const QString mp3 = Media + "/net.mp3";
    RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-b:a",
                       "128k", mp3});
    ASSERT_TRUE(ice.Serve("tone.mp3", ReadAll(mp3)));
    ASSERT_TRUE(ice.Start());
    StartPlayer();
    Fill(Form->PageList(0), {Long(), ice.Url("/tone.mp3")});
    ASSERT_TRUE(PlayFirstRow());
    const bool wasRunning = WaveformThreadRunning();
    std::printf("waveform: the long track was %s when the stream started\n",
                wasRunning ? "still being read" : "already read");
    Form->SpeedButton8Click(); // the next row: the stream
    ASSERT_TRUE(H->AdvanceUntil(
        [&] { return Shell->Engine()->Stack().A() && Shell->Engine()->Stack().A()->IsNetworkStream(); },
        3000));
    EXPECT_EQ(WaveformThreadView(), nullptr);
    ASSERT_TRUE(MainThreadWaitFor([] { return WaveformThreadsAlive() == 0; }, RealTimeMs(20000)));
    // nothing it had queued reaches the bar any more
    const std::vector<int8_t> seen = Form->NPBar->WF;
    H->Advance(500);
    ProcessMainThreadQueue();
    EXPECT_EQ(Form->NPBar->WF, seen);
}

TEST_F(WaveformWindowTest, ShutdownEndsARunningThread) {
    StartPlayer();
    Fill(Form->PageList(0), {Long()});
    ASSERT_TRUE(PlayFirstRow());
    EXPECT_EQ(WaveformThreadsAlive(), 1);
    Shell->CloseRequest(crForced);
    ASSERT_TRUE(Shell->Closing());
    // ended within the shutdown itself, before the sound layer goes
    EXPECT_EQ(WaveformThreadsAlive(), 0);
    EXPECT_EQ(WaveformThreadView(), nullptr);
}

} // namespace
} // namespace kx::test
