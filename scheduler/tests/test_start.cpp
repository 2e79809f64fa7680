// Event start against the real playlist controller and playback queue:
// commands, multi-action events, live inputs, "stop", the insertion point
// (Imm, DelPrev, Enqueue, ClearPlaylist), queueing, the refusals (manual
// mode, stopped player, microphone), overlays and the generator's late call.
#include "foundation/ov_entryrows.h"
#include "scheduler/tests/scheduler_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace schedtest {
namespace {

// Starts events by direct call and checks what a start leaves behind: rows in the playing list,
// queue entries, command calls, player actions, overlay requests and log lines. The fixture sets
// the clock to 10:00 and switches the scheduler timer off, so a run comes from the test and not
// from time passing. Add appends an event, whose index then goes to ScheduleStart; the result is 1
// where rows are inserted and 0 where a start is refused, runs plain commands or opens an overlay.
// Starts within a test build on each other's rows, so their order decides the expected lists.
class StartTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        StartAt(QDate(2026, 3, 2), QTime(10, 0));
        E->SchedulerTimer().SetEnabled(false); // starts are called directly here
    }
    // A playlist file of n tracks, named a, b, c, ...
    QString Playlist(const QString& name, int n) {
        QString text = QStringLiteral("#EXTM3U\r\n");
        for (int i = 0; i < n; ++i) {
            // The letter is 'a' plus i, so a call with "hour" and 2 yields houra.mp3 and
            // hourb.mp3; the names stay letters up to n = 26. The tracks are written to disk so
            // that the list names existing files.
            const QString track = Dir.filePath(name + QChar(u'a' + i) + QStringLiteral(".mp3"));
            kx::test::WriteAll(track, "x");
            text += track + QStringLiteral("\r\n");
        }
        const QString file = Dir.filePath(name + QStringLiteral(".m3u8"));
        kx::test::WriteAll(file, text.toUtf8());
        return file;
    }
    // A playing list: three ordinary rows, the middle one playing.
    void Playing() {
        AddRows({{"/m/0.mp3", 55}, {"/m/1.mp3", 55}, {"/m/2.mp3", 0}});
        // New rows go in behind the marked row, so with row 1 marked the first scheduled row lands
        // at index 2.
        List->SetiMarked(1);
        Player.Playing = true;
    }
    // Gives the image numbers in row order, so one comparison shows which rows are scheduled,
    // which are ordinary and where they stand.
    QStringList Images() const {
        QStringList out;
        for (int i = 0; i < List->Count(); ++i)
            out << QString::number(List->_items[i]->ImageIndex);
        return out;
    }
    // Takes column 5 of the row behind a queue entry, so an expected queue can be written as paths
    // in queue order.
    QStringList QueueTexts() const {
        QStringList out;
        for (const auto& q : QueueList())
            out << std::as_const(*q.Item).SubItems[5];
        return out;
    }
};

TEST_F(StartTest, CommandsRunAndInsertNothing) {
    Add([](TSchedule& e) { e.FileName = QStringLiteral("next"); });
    Add([](TSchedule& e) { e.FileName = QStringLiteral("next\r\nsetvol 50 50"); });
    EXPECT_EQ(E->ScheduleStart(0, false), 0);
    EXPECT_EQ(E->ScheduleStart(1, false), 0);
    // Event 0 gives one call and event 1 two, in the order of its text. A call carries the index
    // of the event it came from.
    ASSERT_EQ(Cmds.Calls.size(), 3u);
    EXPECT_EQ(Cmds.Calls[0].Command, "next");
    EXPECT_EQ(Cmds.Calls[0].Event, 0);
    EXPECT_EQ(Cmds.Calls[1].Command, "next");
    EXPECT_EQ(Cmds.Calls[2].Command, "setvol 50 50");
    EXPECT_EQ(Cmds.Calls[2].Event, 1);
    EXPECT_EQ(List->Count(), 0);
    EXPECT_EQ(CountLog(QStringLiteral("Command \"next\"")), 2);
    EXPECT_EQ(CountLog(QStringLiteral("Command \"setvol 50 50\"")), 1);
    // The mark moves: starting event 1 takes it away from event 0, while StartFlag stays set on
    // event 0.
    EXPECT_TRUE(E->Event(1)->WasStartedLast && !E->Event(0)->WasStartedLast);
    EXPECT_TRUE(E->Event(0)->StartFlag);
    EXPECT_EQ(E->Event(0)->IntTimeToStart, kNoNextRun);

    // A load command ends the pass; an error is reported.
    Cmds.OnCommand = [](const QString& c, int) {
        TScheduleCmdRes r;
        // The stub classifies the text with the real ClassifyCommand, so the reply has the code of
        // a load command and an error text at once. The start then returns 1, unlike the plain
        // commands above.
        r.Code = ClassifyCommand(c);
        r.ErrMsg = QStringLiteral("no such file");
        return r;
    };
    Add([](TSchedule& e) { e.FileName = QStringLiteral("load other.sdl"); });
    EXPECT_EQ(E->ScheduleStart(2, false), 1);
}

TEST_F(StartTest, StopLiveInputsAndTrackCommandsBecomeRows) {
    Playing();
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("stop");
        // DelPrev is switched off in all three events so that their rows can pile up; with it on,
        // a start removes scheduled rows still waiting behind the playing one.
        e.DelPrev = false;
    });
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("line.in #30");
        e.DelPrev = false;
    });
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("getfile /ads /newest");
        e.DelPrev = false;
    });
    Cmds.OnCommand = [this](const QString& c, int) {
        TScheduleCmdRes r;
        r.Code = ClassifyCommand(c);
        // The path in StrRes is what becomes the row of a getfile. "stop" and "line.in" get no
        // StrRes and their rows are made from their own text.
        if (r.Code == cmdGetFile) r.StrRes = Dir.filePath("ad.mp3");
        return r;
    };
    EXPECT_EQ(E->ScheduleStart(0, false), 1);
    EXPECT_EQ(E->ScheduleStart(1, false), 1);
    EXPECT_EQ(E->ScheduleStart(2, false), 1);
    // Each start inserts directly behind the playing row at index 1, so the last one stands first:
    // event 2 (ad.mp3), event 1 (line.in), event 0 (stop).
    EXPECT_EQ(RowTexts(), QStringList({"/m/0.mp3", "/m/1.mp3", Dir.filePath("ad.mp3"),
                                       DataFolder() + "line.in #30", "stop.command", "/m/2.mp3"}));
    EXPECT_TRUE(Player.Actions.empty()) << "the playing item goes on";
    // A getfile that found nothing inserts nothing.
    Cmds.OnCommand = [](const QString& c, int) {
        TScheduleCmdRes r;
        r.Code = ClassifyCommand(c);
        return r;
    };
    EXPECT_EQ(E->ScheduleStart(2, false), 0);
    // Still 6: the three rows of Playing() plus the three inserted above.
    EXPECT_EQ(List->Count(), 6);
}

TEST_F(StartTest, PlaylistTabLineRunsFirstAndTheRestIsATemporaryList) {
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("playlist Evening\r\n/m/track.mp3");
        e.Imm = true;
    });
    EXPECT_EQ(E->ScheduleStart(0, false), 1);
    ASSERT_EQ(Cmds.Calls.size(), 1u);
    EXPECT_EQ(Cmds.Calls[0].Command, "playlist Evening");
    // The playlist line is passed on with -1 and not with the event's index 0, unlike the commands
    // of an ordinary event.
    EXPECT_EQ(Cmds.Calls[0].Event, -1);
    const QString tmp = DataFolder() + "Temp/tmpevent.m3u8";
    // The playlist line has been taken out, so one track is left for the list; trimmed() drops the
    // closing line break.
    EXPECT_EQ(QString::fromUtf8(kx::test::ReadAll(tmp)).trimmed(), "/m/track.mp3");
    EXPECT_EQ(RowTexts(), QStringList({"/m/track.mp3"}));
    EXPECT_EQ(Player.Actions, std::vector<QString>({"play 0"}))
        << "nothing played: the play action starts it";

    // Commands and a track: the commands become command rows.
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("/m/x.mp3\r\nnext");
        e.DelPrev = false;
    });
    EXPECT_EQ(E->ScheduleStart(1, false), 1);
    // The second start has overwritten the same temporary file. "next" keeps its place behind the
    // track, as next.command.
    EXPECT_EQ(QString::fromUtf8(kx::test::ReadAll(tmp)).split("\r\n", Qt::SkipEmptyParts),
              QStringList({"/m/x.mp3", "next.command"}));
}

TEST_F(StartTest, InsertionBehindThePlayingRowAndQueueing) {
    Playing();
    const QString pl = Playlist(QStringLiteral("hour"), 2);
    // Imm: right behind the playing row, started at once by the next action.
    Add([&](TSchedule& e) {
        e.FileName = pl;
        e.Imm = true;
        e.TaskName = QStringLiteral("News");
    });
    EXPECT_EQ(E->ScheduleStart(0, false), 1);
    EXPECT_EQ(RowTexts().mid(2, 2), QStringList({Dir.filePath("houra.mp3"), Dir.filePath("hourb.mp3")}));
    // The two new rows carry 24, and the ordinary row behind them has changed from 0 to 54.
    EXPECT_EQ(Images(), QStringList({"55", "55", "24", "24", "54"}));
    // Index 2 is the first new row, one behind the marked row 1.
    EXPECT_EQ(Player.Actions, std::vector<QString>({"next 2"}));
    EXPECT_EQ(E->CurrentEventTitle(), "News");
    EXPECT_EQ(List->_items[2]->BroadcastTitle, "") << "TaskNameAsTitle is off";
    // DelPrev is on by default and would queue the first row, but with Imm the action starts it
    // and the queue stays empty.
    EXPECT_TRUE(QueueList().isEmpty());
    // The rows of one start share an EventId, and EventOfStart leads from it back to the event,
    // whatever the row positions are.
    const int32_t firstId = List->_items[2]->EventId;
    EXPECT_EQ(List->_items[3]->EventId, firstId);
    EXPECT_EQ(E->EventOfStart(firstId), E->Event(0));
}

TEST_F(StartTest, DelPrevEnqueueAndClearPlaylist) {
    // Two rows of an earlier event wait behind the playing row.
    AddRows({{"/m/0.mp3", 55}, {"/m/1.mp3", 55}, {"/m/old1.mp3", 24}, {"/m/old2.mp3", 24}, {"/m/2.mp3", 0}});
    List->SetiMarked(1);
    Player.Playing = true;
    ASSERT_EQ(RowTexts(), QStringList({"/m/0.mp3", "/m/1.mp3", "/m/old1.mp3", "/m/old2.mp3", "/m/2.mp3"}));
    Add([](TSchedule& e) { e.FileName = QStringLiteral("/m/new.mp3"); });
    EXPECT_EQ(E->ScheduleStart(0, false), 1);
    // old1 and old2, with image 24, are gone; 2.mp3 has image 0 and stays, although it waits
    // behind the playing row too.
    EXPECT_EQ(RowTexts(), QStringList({"/m/0.mp3", "/m/1.mp3", "/m/new.mp3", "/m/2.mp3"}));
    EXPECT_EQ(QueueTexts(), QStringList({"/m/new.mp3"})) << "with DelPrev the first row is queued";
    // This is the index of the new row, set although no player action was issued: without Imm the
    // playing item runs on.
    EXPECT_EQ(PL->LastPlayedTrackIdx(), 2);
    EXPECT_TRUE(Player.Actions.empty());

    // Enqueue without DelPrev: behind the rows that already wait.
    QueueList().clear();
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("/m/later.mp3");
        e.DelPrev = false;
        e.Enqueue = true;
    });
    EXPECT_EQ(E->ScheduleStart(1, false), 1);
    // Enqueue puts later.mp3 at index 3, behind new.mp3 but still ahead of the ordinary 2.mp3.
    // Without it the row would go to index 2.
    EXPECT_EQ(RowTexts(), QStringList({"/m/0.mp3", "/m/1.mp3", "/m/new.mp3", "/m/later.mp3", "/m/2.mp3"}));
    // The queue was cleared before this start, so finding it empty shows that the start added
    // nothing.
    EXPECT_TRUE(QueueList().isEmpty()) << "neither DelPrev nor ClearPlaylist: not queued";

    // ClearPlaylist: the playing list is emptied first.
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("/m/only.mp3");
        e.DelPrev = false;
        e.ClearMainPlaylist = true;
    });
    Player.Playing = true;
    EXPECT_EQ(E->ScheduleStart(2, false), 1);
    // The playing row goes too, so the new row is the whole list.
    EXPECT_EQ(RowTexts(), QStringList({"/m/only.mp3"}));
    // Queued with DelPrev off: for a start without Imm, ClearMainPlaylist alone is enough.
    EXPECT_EQ(QueueTexts(), QStringList({"/m/only.mp3"}));
}

TEST_F(StartTest, Refusals) {
    Playing();
    Host.Manual = true;
    Add([](TSchedule& e) { e.FileName = QStringLiteral("weather berlin"); });
    Add([](TSchedule& e) { e.FileName = QStringLiteral("/m/news.mp3"); });
    // The scroll check below looks up event 1 in the schedule list, so the list has to be filled
    // first.
    E->UpdateScheduleList();
    EXPECT_EQ(E->ScheduleStart(0, false), 0);
    EXPECT_EQ(Cmds.Texts(), QStringList({"weather berlin"})) << "weather is exempt from manual mode";
    EXPECT_EQ(E->ScheduleStart(1, false), 0);
    EXPECT_EQ(CountLog(QStringLiteral("Event was not started because \"Manual\" option is enabled")), 1);
    EXPECT_EQ(Host.Scrolled, std::vector<int>({E->FindScheduleListItem(1)}));
    EXPECT_TRUE(E->Event(1)->StartFlag) << "a refused run counts as started";
    // Manual mode is still on here: RunNowEvent gets past the refusal that ScheduleStart just gave
    // for the same event.
    E->RunNowEvent(1);
    EXPECT_TRUE(RowTexts().contains("/m/news.mp3")) << "run now starts it";
    Host.Manual = false;

    // Do not run while stopped.
    Player.Playing = false;
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("/m/x.mp3");
        e.DoNotRunIfStopped = true;
    });
    EXPECT_EQ(E->ScheduleStart(2, false), 0);
    EXPECT_EQ(CountLog(QStringLiteral(
                  "Event was not started because the \"Do not action event when the playlist is "
                  "stopped\" flag is enabled")),
              1);
    PlayerIni().DoNotActionWhenStoppedLegacy = true;
    // Event, flag and stopped player are the same as in the refused start; the setting alone turns
    // the result from 0 to 1.
    EXPECT_EQ(E->ScheduleStart(2, false), 1) << "the legacy setting inserts, but does not start";
    PlayerIni().DoNotActionWhenStoppedLegacy = false;

    // Microphone on: inserted, not started; paused: not started either.
    Profile().DoNotStartEventsWhenMicOn = true;
    Host.Mic = true;
    // Earlier starts in this test may have left actions, which would spoil the checks for an empty
    // list below.
    Player.Actions.clear();
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("/m/mic.mp3");
        e.Imm = true;
    });
    // Imm would otherwise issue an action such as "play 0" or "next 2", so an empty action list
    // shows that the start was held back.
    EXPECT_EQ(E->ScheduleStart(3, false), 1);
    EXPECT_TRUE(Player.Actions.empty());
    Host.Mic = false;
    // The microphone is off again, so the pause is what holds the start back this time.
    Player.Paused = true;
    EXPECT_EQ(E->ScheduleStart(3, false), 1);
    EXPECT_TRUE(Player.Actions.empty());
}

TEST_F(StartTest, OverlayEvents) {
    Player.Playing = true;
    // Milliseconds, while MaxTimeWaitSec below is in seconds: 120 s left against a wait of 60 s.
    Player.Remaining = 120000;
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral("/j/jingle.mp3");
        e.Above = true;
        e.MuteLev = 40;
        e.DTMFExitOn = true;
        e.DTMFExitString = QStringLiteral("99");
        e.MaxTimeWaitOn = true;
        e.MaxTimeWaitSec = 60;
        e.MaxTimeWaitAction = 1;
    });
    EXPECT_EQ(E->ScheduleStart(0, false), 0);
    ASSERT_EQ(Overlays.Created.size(), 1u);
    // Refers into Overlays.Created, so it is read before the next start, which could add a request
    // and move the elements.
    const TOverlayRequest& r = Overlays.Created[0];
    EXPECT_EQ(r.Text, "/j/jingle.mp3");
    // With no TaskName set, the caption uses the file name without its folder.
    EXPECT_EQ(r.Caption, "Schedule: jingle.mp3");
    EXPECT_EQ(r.MuteLev, 40);
    EXPECT_EQ(r.EventId, E->Event(0)->Id);
    EXPECT_EQ(r.DtmfOut, "99");
    EXPECT_TRUE(r.WaitTimer);
    EXPECT_EQ(r.ExpiresTick, GetTicks64()) << "60 s is less than the 120 s left: expired at once";
    EXPECT_EQ(List->Count(), 0);
    // Blocked by the microphone: skipped and logged.
    Profile().DoNotStartEventsWhenMicOn = true;
    Host.Mic = true;
    EXPECT_EQ(E->ScheduleStart(0, false), 0);
    EXPECT_EQ(Overlays.Created.size(), 1u);
    EXPECT_EQ(CountLog(QStringLiteral("Event skipped: jingle.mp3")), 1);
}

// A row carries its event's end codes only when the event ends by DTMF: the
// rows of an event whose DTMF end is off stay when another event's same code
// is heard.
TEST_F(StartTest, RowsCarryTheEndCodesOnlyOfAnEventThatEndsByDtmf) {
    Playing();
    // Event 0 ends by DTMF and event 1 does not. Started in that order, the row of event 1 ends up
    // above that of event 0.
    for (const bool on : {true, false})
        Add([&](TSchedule& e) {
            e.FileName = on ? QStringLiteral("/m/ends.mp3") : QStringLiteral("/m/stays.mp3");
            e.DelPrev = false;
            e.DTMFExitOn = on;
            e.DTMFExitString = QStringLiteral("99");
        });
    EXPECT_EQ(E->ScheduleStart(0, false), 1);
    EXPECT_EQ(E->ScheduleStart(1, false), 1);
    ASSERT_EQ(RowTexts(), QStringList({"/m/0.mp3", "/m/1.mp3", "/m/stays.mp3", "/m/ends.mp3", "/m/2.mp3"}));
    EXPECT_EQ(List->_items[2]->DTMFExit, "");
    EXPECT_EQ(List->_items[3]->DTMFExit, "99");
    // Both events hold the code "99"; the empty DTMFExit of the stays.mp3 row is what spares it.
    E->ProcessDTMFExit(QStringLiteral("99"));
    EXPECT_EQ(RowTexts(), QStringList({"/m/0.mp3", "/m/1.mp3", "/m/stays.mp3", "/m/2.mp3"}));
}

TEST_F(StartTest, GeneratedPlaylistFindsItsEventById) {
    const QString pl = Playlist(QStringLiteral("gen"), 1);
    Add([](TSchedule& e) { e.FileName = QStringLiteral("generate Morning"); });
    // Copied before the event is deleted, because the late call below still needs the id.
    const QString id = E->Event(0)->Id;
    E->GeneratedPlaylistReady(id, pl);
    EXPECT_EQ(RowTexts(), QStringList({Dir.filePath("gena.mp3")}));
    E->DeleteEvent(0);
    E->GeneratedPlaylistReady(id, pl);
    EXPECT_EQ(CountLog(QStringLiteral("Unable to load generated playlist: Event does not exist")), 1);
    // The late call for the deleted event ends in the log line, and the row from the first call is
    // left alone.
    EXPECT_EQ(List->Count(), 1);
    // A run without an event: a temporary one plays the playlist.
    E->GeneratedPlaylistReady(QString(), pl);
    EXPECT_EQ(List->Count(), 1) << "its DelPrev replaced the earlier scheduled row";
    EXPECT_EQ(QueueTexts(), QStringList({Dir.filePath("gena.mp3")}));
}

} // namespace
} // namespace schedtest
