// The main window as the player composes it, with the background
// track-information reader running as in the program: a playlist given with
// the command "list" shows its lengths and the statistics line its total
// before any row plays; rows removed while the reader works and files that
// cannot be read leave every other row filled. Also the "Coming up next" bar
// once the list has ended.
#include "broadcast/broadcast_player.h"
#include "foundation/ov_profile.h"
#include "library/BackgroundTrackInfoReader.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/composed_window.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playerprogram.h"
#include "shell/ov_shellscheduler.h"
#include "tests/support/kx_need.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace kx::test {
namespace {

constexpr int kDurationColumn = 5; // the "Duration" column of a playlist row

class TrackInfoWindowTest : public ComposedWindowTest {
public:
    // The player's window and services with the reader, started as the
    // program block does with these arguments.
    void StartPlayer(const QStringList& args) {
        TShellOptions o = QuietStart(args);
        o.StartInfoReader = true;
        StartComposed(o, {1100, 760});
    }

    void TearDown() override {
        StopBackgroundInfoReader();
        ComposedWindowTest::TearDown();
    }

    // Runs the window (its timers on the virtual clock, the reader's
    // hand-offs through the event loop) until pred holds or ms of real time
    // have passed.
    bool RunUntil(const std::function<bool()>& pred, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            H->Advance(10);
            QApplication::processEvents();
            if (pred()) return true;
        }
        return pred();
    }

    TKxListView* Shown() { return Form->LV(); }
    // Column text of row i as the list shows it.
    QString Shown(int i, int column) {
        TVirtualItem shown = *Shown()->_items.Get(i);
        Form->lv_masterData(Shown(), i, shown);
        return column == 0 ? shown.Caption : std::as_const(shown).SubItems[column - 1];
    }
    QString Stats() { return Form->lbTracks->text(); }

    QString Playlist(const QString& name, const QStringList& files) {
        const QString f = Media + "/" + name;
        WriteAll(f, ("#EXTM3U\n" + files.join('\n') + '\n').toUtf8());
        return f;
    }
};

TEST_F(TrackInfoWindowTest, ListShowsLengthsAndTotalBeforeAnyRowPlays) {
    KX_NEED_TOOL("sox");
    const QString list = Playlist("three.m3u8", {Tone(440, 3), Tone(500, 65), Tone(600, 125.5)});
    StartPlayer({"player", "list", list});
    ASSERT_EQ(Shown()->Count(), 3);
    // Three rows of 3 s, 1:05 and 2:05.5.
    // The default category mixes each row but the last into the next one.
    const auto& cat = Profile().FileTypes->GetItem(1);
    const int64_t mixMs = cat.IsMix() ? int64_t(cat.Mix() * 1000) : 0;
    const QString expected = "Tracks: 3 [" + MsToHourMinSec(193500 - 2 * mixMs) + "]";
    // Three short files are read in a moment, but a busy machine may take seconds.
    EXPECT_TRUE(RunUntil([&] { return Stats() == expected; }, RealTimeMs(30000))) << Stats().toStdString();
    const char* lengths[] = {"00:03", "01:05", "02:05"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Shown(i, kDurationColumn), lengths[i]) << i;
    EXPECT_EQ(Shown()->FMarked, -1) << "nothing played";
}

TEST_F(TrackInfoWindowTest, RowsRemovedWhileReadingAndUnreadableFiles) {
    KX_NEED_TOOL("sox");
    // A text file with an audio name and a missing file cannot be read; a
    // long list keeps the reader busy while a row is removed.
    const QString junk = Media + "/junk.mp3";
    WriteAll(junk, "not audio");
    const QString missing = Media + "/missing.wav";
    constexpr int kTracks = 300;
    QStringList files{junk, missing};
    for (int i = 0; i < kTracks; ++i)
        files << Tone(700, 10);
    files << Tone(800, 4);
    StartPlayer({"player", "list", Playlist("long.m3u8", files)});
    ASSERT_EQ(Shown()->Count(), kTracks + 3);

    // While the reader works through the list (its progress in the line),
    // rows are removed; the window answers meanwhile.
    ASSERT_TRUE(RunUntil([&] { return Stats().contains("[..."); }, RealTimeMs(5000)))
        << Stats().toStdString();
    for (int row : {kTracks, 100, 2}) {
        Shown()->SelectOnly(row);
        Form->aEditDelExecute();
        QApplication::processEvents();
    }
    ASSERT_EQ(Shown()->Count(), kTracks);

    // Every row left is read; the unreadable ones have no length, which the
    // total marks with "+".
    const auto& cat = Profile().FileTypes->GetItem(1);
    const int64_t mixMs = cat.IsMix() ? int64_t(cat.Mix() * 1000) : 0;
    const QString expected = QStringLiteral("Tracks: %1 [").arg(kTracks) +
                             MsToHourMinSec((kTracks - 3) * (10000 - mixMs) + 4000) + "+]";
    // 300 files on a busy machine of two cores take their time.
    EXPECT_TRUE(RunUntil([&] { return Stats() == expected; }, RealTimeMs(60000))) << Stats().toStdString();
    struct {
        int row;
        const char* length; // as the column shows it
        int64_t duration;   // ms; negative: unknown
    } const rows[] = {{0, "", -1}, {1, "", -1}, {2, "00:10", 10000}, {kTracks - 1, "00:04", 4000}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(Shown(r.row, kDurationColumn), r.length);
        EXPECT_TRUE(Shown()->_items.Get(r.row)->CheckedIntro);
        EXPECT_EQ(Shown()->_items.Get(r.row)->Duration, r.duration);
    }
    for (int i = 0; i < Shown()->Count(); ++i)
        ASSERT_TRUE(Shown()->_items.Get(i)->CheckedIntro) << "row " << i << " was never read";
}

TEST_F(TrackInfoWindowTest, ComingUpNextIsEmptyOnceTheListHasEnded) {
    KX_NEED_TOOL("sox");
    // Longer than the default category's mix time, so each plays a while.
    const QString list = Playlist("two.m3u8", {Tone(440, 6), Tone(500, 6)});
    StartPlayer({"player", "list", list});
    ASSERT_EQ(Shown()->Count(), 2);
    ASSERT_TRUE(RunUntil([&] { return Shown()->_items.Get(1)->CheckedIntro; }, RealTimeMs(5000)));
    const QString second = Shown(1, 2);
    ASSERT_FALSE(second.isEmpty());
    Shown()->SelectOnly(0);
    Shell->aPlay();
    H->Advance(100);
    EXPECT_EQ(Shown()->FMarked, 0);
    EXPECT_EQ(Form->lNextTrack->Title(), second);
    // The second row plays, then the list ends and stops.
    ASSERT_TRUE(H->AdvanceUntil([&] { return Shown()->FMarked == 1; }, 10000));
    EXPECT_EQ(Form->lNextTrack->Title(), "");
    ASSERT_TRUE(H->AdvanceUntil([&] { return Shown()->FMarked == -1; }, 10000));
    H->Advance(200);
    EXPECT_EQ(Form->lNextTrack->Title(), "") << "the last track is not coming up again";
    // A row added after the end is the one that comes next.
    Fill(Shown(), {Tone(600, 6)});
    Shell->MainPlaylist()->UpdateNum();
    Shell->Engine()->UpdateNextTrackDisplay();
    EXPECT_EQ(Form->lNextTrack->Title(), "t600_6");
}

} // namespace
} // namespace kx::test
