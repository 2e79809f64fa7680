// The audio engine's extras as the program shell runs them: the volume
// objects that hold the playlist down, the relay's view of the playlist and
// its events in the event log, and the scheduler's DTMF checker on a line
// input that is not there.
#include "shell/tests/shell_fixture.h"

#include "audio/ov_dtmf.h"
#include "audio/ov_relay.h"
#include "shell/ov_shellaudio.h"

using namespace kx;
using namespace kx::test;

namespace {

class AudioExtrasTest : public ShellAudioExtrasTest {};

TEST_F(AudioExtrasTest, VolumeObjectsHoldThePlaylistAtTheLowestLevel) {
    Start();
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 100) << "none registered";
    const int a = Extras->AddVolObj(40);
    const int b = Extras->AddVolObj(0);
    const int c = Extras->AddVolObj(70);
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 0);
    Extras->RemoveVolObj(b);
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 40);
    Extras->RemoveVolObj(b); // twice: nothing more happens
    Extras->RemoveVolObj(a);
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 70);
    Extras->RemoveVolObj(c);
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 100);
}

TEST_F(AudioExtrasTest, TheRelaySeesThePlayingRowAndSlidesThePlaylist) {
    Start();
    EXPECT_EQ(Extras->MarkedRow(), -1);
    EXPECT_FALSE(Extras->PlaylistPlaying());
    const QString t = Tone(440, 10);
    Fill(L0(), {t, t});
    L0()->ClearSelectionFast();
    L0()->SetSelected(0, true);
    Shell->aPlay();
    H->Advance(100);
    const int64_t first = Extras->MarkedRow();
    EXPECT_GE(first, 0);
    EXPECT_TRUE(Extras->PlaylistPlaying());
    ASSERT_NE(Extras->CurrentEngine(), nullptr);
    // The same file in the next row is another song to the relay's wait.
    Shell->aNextTrack();
    H->Advance(100);
    EXPECT_NE(Extras->MarkedRow(), first);
    Extras->SlideStreamVol(0, 500);
    H->Advance(600);
    EXPECT_EQ(Shell->MainPlaylist()->StreamVol(), 0);
    Extras->SlideStreamVol(100, 0);
    H->Advance(50);
    EXPECT_EQ(Shell->MainPlaylist()->StreamVol(), 100);
}

TEST_F(AudioExtrasTest, RelayCommandsReachTheRelayAndItsEventsTheLog) {
    Start();
    // Nothing listens there: the relay keeps trying until it is stopped.
    const TScheduleCmdRes r = Shell->ExecCmd("relaystart http://127.0.0.1:9/none.mp3", -1, TCmdOrigin::Event);
    EXPECT_TRUE(r.ErrMsg.isEmpty()) << r.ErrMsg.toStdString();
    H->Advance(100);
    EXPECT_TRUE(Logged("Relay activated"));
    EXPECT_TRUE(GetRelayStatusText().startsWith("Relaying http://127.0.0.1:9/none.mp3"))
        << GetRelayStatusText().toStdString();
    Shell->ExecCmd("relaystop", -1, TCmdOrigin::Event);
    H->Advance(100);
    EXPECT_TRUE(Logged("Relay deactivated"));
    EXPECT_TRUE(GetRelayStatusText().isEmpty());
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 100);
}

TEST_F(AudioExtrasTest, ADtmfSourceThatIsNotThereIsReportedAndStartsNothing) {
    Start();
    for (int source : {0, 2}) {
        SCOPED_TRACE(source);
        Extras->Start(source, {});
        H->Advance(100);
        EXPECT_FALSE(Extras->IsRunning());
        EXPECT_TRUE(Logged(QStringLiteral("DTMF: line input %1 is not available").arg(source == 2 ? 2 : 1)))
            << LogTexts().join('\n').toStdString();
    }
    EXPECT_TRUE(Extras->Digits(true).isEmpty());
}

} // namespace
