// Failure paths and operator controls of the play-next engine on the virtual
// clock: unplayable items, playlists that expand to nothing or to
// themselves, command items, Break, Repeat and Stop.
#include "playout/tests/test_playout_support.h"

#include "foundation/ov_entryrows.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QFile>

namespace playouttest {
namespace {

class PlayoutFailures : public PlayoutFixture {
protected:
    void SetUp() override {
        PlayoutFixture::SetUp();
        PlainMusicRules();
    }
    QString Missing(const QString& name) const { return Dir.filePath(name); }
    QString Corrupt(const QString& name) {
        const QString path = Dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4000, '\x5a'));
        return path;
    }
    // Index into Started of the item whose file is fn, -1 none.
    int StartedIndex(const QString& fn) const {
        for (size_t i = 0; i < Started.size(); ++i)
            if (Started[i].FileName == fn) return int(i);
        return -1;
    }
    int StartCount(const QString& fn) const {
        int n = 0;
        for (const TStartedItem& s : Started)
            n += s.FileName == fn && s.ErrCode == 0;
        return n;
    }
    float PeakBetween(int64_t fromMs, int64_t toMs) const { return Cap->Peak(fromMs * 48, toMs * 48); }
};

// Missing and corrupt files: one error line each, not booked as played, the
// next row 50 ms later.
TEST_F(PlayoutFailures, UnplayableItemsAreLoggedOnceAndSkipped) {
    const QString good = Tone("Good.wav", 3, 600);
    for (const QString& bad : {Missing("Missing.wav"), Corrupt("Corrupt.mp3")}) {
        SCOPED_TRACE(bad.toStdString());
        List._ClearList();
        Started.clear();
        Log._ClearList();
        ClearPlayedTracks();
        AddRow(bad);
        AddRow(good);
        E->ActionPlay();
        H->Advance(500);
        ASSERT_EQ(Started.size(), 2u) << LogText().toStdString();
        EXPECT_NE(Started[0].ErrCode, 0);
        EXPECT_EQ(Started[1].FileName, good);
        EXPECT_EQ(Started[1].ErrCode, 0);
        const int64_t gap = Started[1].StartTick - Started[0].StartTick;
        EXPECT_GE(gap, 50);
        EXPECT_LE(gap, 50 + 2 * H->StepMs());
        EXPECT_EQ(CountLog("Unable to play! Error code "), 1) << LogText().toStdString();
        // the failed row is neither marked played nor in the history
        EXPECT_EQ(List._items.Get(0)->ImageIndex, 54);
        EXPECT_EQ(List._items.Get(1)->ImageIndex, 55);
        EXPECT_EQ(PlayedTracks().size(), 1u);
        EXPECT_EQ(PlayedTracks()[0].T.filename, good);
        E->StopPlayout(0);
        H->Advance(100);
    }
}

// A stream address where nothing listens: its connection fails on its own
// thread; the failure is logged once and the next row follows, as after a
// track's end.
TEST_F(PlayoutFailures, AStreamThatCannotConnectIsLoggedAndTheNextRowFollows) {
    const QString good = Tone("Good.wav", 3, 600);
    const QString stream = QStringLiteral("http://127.0.0.1:%1/none.mp3").arg(kx::test::FreePort());
    AddRow(stream);
    AddRow(good);
    E->ActionPlay();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(30000));
    while (Started.size() < 2 && std::chrono::steady_clock::now() < deadline)
        H->Advance(50);
    ASSERT_EQ(Started.size(), 2u) << LogText().toStdString();
    EXPECT_EQ(Started[0].FileName, stream);
    EXPECT_EQ(Started[1].FileName, good);
    EXPECT_EQ(Started[1].ErrCode, 0);
    EXPECT_EQ(CountLog("Unable to play! Error code "), 1) << LogText().toStdString();
    E->StopPlayout(0);
    H->Advance(100);
}

// Only unplayable rows: one line per row per pass; with the list repeating,
// playout gives up after one whole pass instead of failing every 50 ms.
TEST_F(PlayoutFailures, AListOfOnlyMissingFilesStops) {
    for (bool repeatList : {false, true}) {
        SCOPED_TRACE(repeatList);
        List._ClearList();
        Log._ClearList();
        Started.clear();
        for (int i = 0; i < 3; ++i)
            AddRow(Missing(QStringLiteral("Gone%1.wav").arg(i)));
        E->SetRepeatList(repeatList);
        E->ActionPlay();
        H->Advance(5000);
        EXPECT_EQ(CountLog("Unable to play!"), 3) << LogText().toStdString();
        EXPECT_EQ(Started.size(), 3u);
        EXPECT_EQ(CountLog("Playout stopped: no item of the playlist could be played."), repeatList ? 1 : 0);
        EXPECT_FALSE(PL->IsPlaylistPlaying() && repeatList);
        EXPECT_FALSE(E->tmrNT().Enabled());
        E->SetRepeatList(false);
    }
}

// A break of scheduled items that cannot start (a broken playlist loaded by
// an event): each fails once and the list goes on; the failed rows do not
// wait to be chosen again.
TEST_F(PlayoutFailures, ScheduledRowsThatFailAreNotChosenAgain) {
    const QString song = Tone("Song.wav", 2, 600), after = Tone("After.wav", 30, 1400);
    AddRow(song);
    for (int i = 0; i < 3; ++i)
        AddRow(Missing(QStringLiteral("Junk%1.wav").arg(i)), kImageScheduled);
    AddRow(after);
    E->ActionPlay();
    H->Advance(20000);
    EXPECT_EQ(CountLog("Unable to play!"), 3) << LogText().toStdString();
    EXPECT_EQ(CountLog("Playout stopped"), 0);
    EXPECT_EQ(StartCount(after), 1) << LogText().toStdString();
    for (int i = 0; i < List.Count(); ++i)
        EXPECT_NE(List._items.Get(i)->ImageIndex, kImageScheduled) << i;
}

// A stored mix point longer than the file: the next item follows at the
// first position report, without a gap.
TEST_F(PlayoutFailures, FileShorterThanItsStoredMixPoint) {
    const QString shortOne = Tone("Short.wav", 2, 600);
    const QString next = Tone("Next.wav", 3, 1400);
    TPlaylistEntry p = EmptyPlaylistEntry();
    p.MixPoint = 5000;
    ASSERT_TRUE(SaveTrackInfo(shortOne, p, 8));
    AddRow(shortOne);
    AddRow(next);
    H->Advance(100);
    E->ActionPlay();
    H->Advance(4000);
    ASSERT_EQ(Started.size(), 2u);
    EXPECT_GE(Started[0].MixTime, 2000);
    const int64_t gap = Started[1].StartTick - Started[0].StartTick;
    EXPECT_LE(gap, 50 + H->StepMs());
    // no silence between them
    const int64_t s0 = Started[0].StartTick - H->Now() + RenderedMs();
    for (int64_t ms = s0 + 10; ms < s0 + 1500; ms += 10)
        ASSERT_GT(PeakBetween(ms, ms + 10), 0.1f) << ms - s0;
    EXPECT_EQ(CountLog("Unable to play!"), 0);
}

// An empty list starts nothing and asks for nothing; a missing playlist row
// is reported and removed, and the row after it plays.
TEST_F(PlayoutFailures, EmptyListAndMissingPlaylist) {
    E->ActionPlay();
    E->PlayTrack(1);
    H->Advance(500);
    EXPECT_TRUE(Started.empty());
    EXPECT_FALSE(E->tmrNT().Enabled());
    EXPECT_EQ(E->Stack().Count(), 2);

    const QString good = Tone("AfterList.wav", 3, 600);
    AddRow(Missing("NoSuchList.m3u"));
    AddRow(good);
    E->ActionPlay();
    H->Advance(500);
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_EQ(Started[0].FileName, good);
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(CountLog("Playlist does not exist: " + Missing("NoSuchList.m3u")), 1)
        << LogText().toStdString();
}

// A playlist that holds itself is expanded 20 times, reported once, and the
// next row starts 50 ms later.
TEST_F(PlayoutFailures, SelfIncludingPlaylist) {
    const QString self = Dir.filePath("Self.m3u");
    ASSERT_TRUE(kx::test::WriteAll(self, ("#EXTM3U\n" + self + "\n").toUtf8()));
    const QString good = Tone("AfterSelf.wav", 3, 600);
    AddRow(self);
    AddRow(good);
    E->ActionPlay();
    H->Advance(1000);
    ASSERT_EQ(Started.size(), 1u) << LogText().toStdString();
    EXPECT_EQ(Started[0].FileName, good);
    EXPECT_EQ(CountLog("Possible circular playlist reference detected."), 1) << LogText().toStdString();
    EXPECT_EQ(CountLog("Unable to play!"), 0);
}

// "stop.command" (no such file) runs "stop": playout ends at that row; with
// AutoRemoveStop the row goes.
TEST_F(PlayoutFailures, StopCommandRow) {
    for (bool autoRemove : {false, true}) {
        SCOPED_TRACE(autoRemove);
        List._ClearList();
        Log._ClearList();
        Started.clear();
        Host.Commands.clear();
        Profile().AutoRemoveStop = autoRemove;
        const QString first = Tone("BeforeStop.wav", 3, 600);
        const QString after = Tone("AfterStop.wav", 3, 1400);
        AddRow(first);
        AddRow("stop.command");
        AddRow(after);
        E->ActionPlay();
        H->Advance(8000);
        EXPECT_EQ(Host.Commands, std::vector<QString>{"stop"});
        EXPECT_EQ(CountLog("Command: stop"), 1);
        EXPECT_EQ(StartCount(after), 0);
        EXPECT_TRUE(PL->StopFlag);
        EXPECT_EQ(List.Count(), autoRemove ? 2 : 3);
        // nothing sounds once the fade of the stop is over
        EXPECT_LT(PeakBetween(RenderedMs() - 3000, RenderedMs()), 0.001f);
        E->PlayTrack(0); // reset StopFlag for the next round
        E->StopPlayout(0);
        H->Advance(100);
    }
}

// A command file: its lines run in order, "getfile" plays what it returns.
TEST_F(PlayoutFailures, CommandFileRunsItsLinesAndPlaysTheFetchedFile) {
    const QString fetched = Tone("Fetched.wav", 3, 2200);
    const QString cmd = Dir.filePath("fetch.command");
    ASSERT_TRUE(kx::test::WriteAll(cmd, "setvol 0 80\r\ngetfile /music\r\n"));
    Host.OnCommand = [&](const QString& c) {
        TScheduleCmdRes r;
        r.Code = ClassifyCommand(c);
        if (r.Code == cmdGetFile) r.StrRes = fetched;
        return r;
    };
    AddRow(cmd);
    E->ActionPlay();
    H->Advance(500);
    EXPECT_EQ(Host.Commands, (std::vector<QString>{"setvol 0 80", "getfile /music"}));
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_EQ(Started[0].FileName, fetched);

    // any other command: the next row 50 ms later
    Host.Commands.clear();
    Started.clear();
    const QString next = Tone("AfterCmd.wav", 3, 600);
    List._ClearList();
    AddRow("setvol 0 90.command");
    AddRow(next);
    E->ActionPlay();
    H->Advance(500);
    EXPECT_EQ(Host.Commands, std::vector<QString>{"setvol 0 90"});
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_EQ(Started[0].FileName, next);
}

// Break: the track plays out, nothing follows, the next row is selected;
// with "one track" Break is released afterwards.
TEST_F(PlayoutFailures, BreakStopsAfterTheCurrentTrack) {
    for (bool oneTrack : {true, false}) {
        SCOPED_TRACE(oneTrack);
        List._ClearList();
        Started.clear();
        const QString a = Tone("BreakA.wav", 3, 600), b = Tone("BreakB.wav", 3, 1400);
        AddRow(a);
        AddRow(b);
        E->ActionPlay();
        H->Advance(500);
        E->SetBreakOneTrack(oneTrack);
        E->SetBreak(true);
        EXPECT_TRUE(PL->PlaybackOptions.Break);
        H->Advance(4000);
        EXPECT_EQ(StartCount(b), 0);
        EXPECT_EQ(List.FMarked, -1);
        EXPECT_TRUE(List.Selected(1));
        EXPECT_FALSE(PL->IsPlaylistPlaying());
        EXPECT_EQ(E->Break(), !oneTrack);
        EXPECT_EQ(Profile().Break1, oneTrack);
        EXPECT_EQ(E->BreakCaption(), oneTrack ? "1" : "");
        // Play continues at the selected row
        E->SetBreak(false);
        E->ActionPlay();
        H->Advance(200);
        EXPECT_EQ(StartCount(b), 1);
        E->StopPlayout(0);
        H->Advance(100);
    }
}

// Repeat: the same row again at its mix point; a queued row wins.
TEST_F(PlayoutFailures, RepeatPlaysTheRowAgainUnlessTheQueueHoldsOne) {
    const QString a = Tone("RepA.wav", 3, 600), b = Tone("RepB.wav", 3, 1400), c = Tone("RepC.wav", 3, 2200);
    AddRow(a);
    AddRow(b);
    AddRow(c);
    E->SetRepeat(true);
    E->ActionPlay();
    H->Advance(4500); // a, then a again at its mix point (2 s)
    EXPECT_EQ(StartCount(a), 3);
    EXPECT_EQ(StartCount(b), 0);
    TPlaybackQueue::Add(&List, List._items.Get(2));
    H->Advance(2000);
    EXPECT_EQ(StartCount(c), 1);
    EXPECT_EQ(TPlaybackQueue::Count(), 0);
    EXPECT_EQ(StartCount(b), 0);
}

// Stop fades the two newest sources over the row's category fade-out; a
// second stop during the fade stops at once. "fadeout 5000" fades 5 s.
TEST_F(PlayoutFailures, StopWithFadeAndFadeoutCommand) {
    Profile().FileTypes->GetItem(1).FadeOut = 2.0f;
    const QString a = Tone("StopA.wav", 20, 600);
    AddRow(a);
    AddRow(Tone("StopB.wav", 20, 1400));
    E->ActionPlay();
    H->Advance(1000);
    const int64_t t = RenderedMs();
    E->ActionStop();
    EXPECT_EQ(CountLogExact("Stop"), 1);
    H->Advance(3000);
    EXPECT_GT(PeakBetween(t + 900, t + 1000), 0.2f); // half way through the 2 s fade
    EXPECT_LT(PeakBetween(t + 900, t + 1000), 0.3f);
    EXPECT_LT(PeakBetween(t + 2050, t + 3000), 0.001f);
    EXPECT_TRUE(List.Selected(1)); // Play continues with the row after the stopped one

    // a second stop during the fade stops at once
    E->ActionPlay();
    H->Advance(1000);
    E->ActionStop();
    H->Advance(200);
    const int64_t t2 = RenderedMs();
    E->ActionStop();
    H->Advance(500);
    EXPECT_LT(PeakBetween(t2 + 20, t2 + 500), 0.001f);

    // "fadeout 5000": 5 s whatever the category says; "fadeout" alone: at once
    for (const QString& cmd : {QStringLiteral("fadeout 5000"), QStringLiteral("fadeout")}) {
        SCOPED_TRACE(cmd.toStdString());
        E->ActionPlay();
        H->Advance(1000);
        const int64_t t3 = RenderedMs();
        Host.ExecCmd(cmd, -1);
        H->Advance(6000);
        if (cmd == "fadeout 5000") {
            EXPECT_GT(PeakBetween(t3 + 2450, t3 + 2550), 0.2f);
            EXPECT_LT(PeakBetween(t3 + 2450, t3 + 2550), 0.3f);
            EXPECT_GT(PeakBetween(t3 + 4800, t3 + 4900), 0.001f);
            EXPECT_LT(PeakBetween(t3 + 5100, t3 + 6000), 0.001f);
        } else {
            EXPECT_LT(PeakBetween(t3 + 20, t3 + 6000), 0.001f);
        }
    }
}

} // namespace
} // namespace playouttest
