// The command interpreter: one row per command text, caller and state,
// with the code, the error or file it answers and what it changed on the
// real playlist and engine or on the fakes.
#include "shell/tests/shell_fixture.h"

#include "audio/AudioEngine.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_macros.h"
#include "toolkit/kx_threads.h"

#include <functional>

using namespace kx;
using namespace kx::test;

namespace {

// One row of a command table. RunCase runs setup, sends text to ExecCmd, compares the code and the
// error, then calls check. The rows of a table share one fixture and run in array order, so a row
// starts from whatever state the rows above it left.
struct TCase {
    const char* name;
    QString text;
    // Who is supposed to be sending the command. The same text can be accepted from Item and
    // refused from Remote, so a row about permissions or confined paths has to set this.
    TCmdOrigin origin = TCmdOrigin::Item;
    // Gets the fixture by its base type. A row that needs Play or LoginWithoutAdmin casts down to
    // ExecCmdTest, which is valid because RunCase passes *this.
    std::function<void(ShellTest&)> setup;
    // Any negative value means "compare with ClassifyCommand(text)". Zero is a real expectation,
    // used for text that is not taken as a command, such as "pause 00:10" or "stop now".
    int code = -1; // -1: the classifier's code
    // Also compared when left empty, so a row that names no error asserts that none was reported.
    QString error; // expected ErrMsg (exact)
    // Looks at the side effects after the command has returned. May be null when the code and the
    // error are all there is to test.
    std::function<void(ShellTest&, const TScheduleCmdRes&)> check;
};

} // namespace

class ExecCmdTest : public ShellTest {
public:
    // The files behind rows 0 to 2 of the first playlist. The checks compare the paths in a
    // playlist row with these entries.
    QStringList Tones;
    void SetUp() override {
        ShellTest::SetUp();
        Tones = {Tone(220, 2), Tone(440, 2), Tone(660, 2)};
        // The broadcast rows count on exactly these two outputs: "connect" must start two
        // encoders, and "disconnect 3" must find no output with that number.
        PlayerIni().BOutputs->Add();
        PlayerIni().BOutputs->Add();
        Start();
        Fill(L0(), Tones);
    }
    // Row is zero-based, unlike the number in the "play" command. aPlay takes no argument, so the
    // row is handed over as the only selected one; that is why the old selection is cleared first.
    void Play(int row) {
        L0()->ClearSelectionFast();
        L0()->SetSelected(row, true);
        Shell->aPlay();
        H->Advance(100);
    }
    // Logs in a user who has only kUACNewUserPerms. Nothing here logs the user out again, so the
    // login holds for the rest of the test that calls it. A failed ASSERT_TRUE leaves this helper
    // only, and the calling test goes on.
    void LoginWithoutAdmin() {
        TUACUser& u = UAC().AddUser();
        u.Username = "Op";
        u.Permissions = kUACNewUserPerms;
        UAC().SetUserPassword(u, "pw");
        ASSERT_TRUE(UAC().Login("Op", "pw"));
    }
    void RunCase(const TCase& c) {
        // Puts the row's name into each failure message. Without it a failure would show just a
        // source line, and the EXPECT lines in this function are shared by all rows.
        SCOPED_TRACE(c.name);
        if (c.setup) c.setup(*this);
        const TScheduleCmdRes r = Shell->ExecCmd(c.text, -1, c.origin);
        // An explicit code wins only if it is zero or more. With the default of -1 the test asks
        // that ExecCmd report the same code as the classifier gives for the text.
        EXPECT_EQ(r.Code, c.code >= 0 ? c.code : ClassifyCommand(c.text));
        EXPECT_EQ(r.ErrMsg, c.error);
        // Reached even if the code or the error was wrong, because EXPECT does not stop the
        // function. One bad row can therefore report several failures, and the rows after it still
        // run.
        if (c.check) c.check(*this, r);
    }
};

// The rows form one session and cannot be reordered freely. "play" marks row 0, "play 2" marks row
// 1 because the command counts from one, "play 0" and "play 9" leave 1 in place, "next" moves to 2
// and "prev" returns to 1. The pause rows then act on that playing item.
TEST_F(ExecCmdTest, TransportAndVolume) {
    const TCase cases[] = {
        {"play alone plays the first row",
         "play",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->iMarked(), 0); }},
        {"play 2",
         "play 2",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->iMarked(), 1); }},
        {"play 0 does nothing",
         "play 0",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->iMarked(), 1); }},
        {"play beyond the list does nothing",
         "play 9",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->iMarked(), 1); }},
        {"next",
         "next",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->iMarked(), 2); }},
        {"prev",
         "prev",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->iMarked(), 1); }},
        {"pause",
         "pause",
         TCmdOrigin::Item,
         [](ShellTest& t) { t.H->Advance(100); },
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // The engine is given 500 to reach esPause before its state is read. The resuming row
             // below reads its state at once.
             t.H->Advance(500);
             EXPECT_EQ(t.Shell->MainStreamStack()->EngineState(), esPause);
         }},
        {"pause again resumes",
         "pause",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // The same text as in the row above, so "pause" is a toggle: it finds the engine in
             // esPause and has to bring it back to esPlay.
             EXPECT_EQ(t.Shell->MainStreamStack()->EngineState(), esPlay);
         }},
        {"a pause item is no command", "pause 00:10", TCmdOrigin::Item, nullptr, 0, {}, nullptr},
        {"stop only as the whole text",
         "stop now",
         TCmdOrigin::Item,
         nullptr,
         0,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_FALSE(t.Shell->MainPlaylist()->StopFlag); }},
        {"fadeout",
         "fadeout 300",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_TRUE(t.Shell->MainPlaylist()->StopFlag); }},
        {"stop",
         "stop",
         TCmdOrigin::Item,
         [](ShellTest& t) { static_cast<ExecCmdTest&>(t).Play(0); },
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_TRUE(t.Shell->MainPlaylist()->StopFlag); }},
        {"setvol 50",
         "setvol 50",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.Win.Volume, 500); }},
        {"setvol abc is the default",
         "setvol abc",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.Win.Volume, 1000); }},
        {"setvol with no time sets at once",
         "setvol 20 0",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.Win.Volume, 200); }},
        {"setvol slides",
         "setvol 50 3000",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // Volume is ten times the percentage, so the row above left 200 and the target is
             // 500. Halfway through the 3000 slide an even movement would stand at 350; the limits
             // 250 and 450 allow 100 either way while still ruling out a jump to the target or no
             // movement.
             t.H->Advance(1500);
             EXPECT_GT(t.Win.Volume, 250);
             EXPECT_LT(t.Win.Volume, 450);
             // Brings the total to 3100, just past the 3000 of the slide, so the end value can be
             // compared exactly.
             t.H->Advance(1600);
             EXPECT_EQ(t.Win.Volume, 500);
         }},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

// Options exclude one another in places: shuffle releases repeat-list and repeat_track releases
// break. Each of those rows first makes sure the flag to be released is on, otherwise the check
// would pass without the command doing anything.
TEST_F(ExecCmdTest, OptionsOfSetAndClr) {
    // The lambdas below capture this reference, so their checks read the engine's live flags and
    // not a copy taken before the command.
    TPlayoutEngine& e = *Shell->Engine();
    // Gives the first row something to release; its check expects RepeatList to be false
    // afterwards.
    e.SetRepeatList(true);
    const TCase cases[] = {
        {"set shuffle releases repeat-list",
         "set shuffle",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes&) {
             EXPECT_TRUE(e.Shuffle());
             EXPECT_FALSE(e.RepeatList());
         }},
        {"set shuffle off",
         "set shuffle off",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes&) { EXPECT_FALSE(e.Shuffle()); }},
        {"clr shuffle leaves repeat-list alone",
         "clr shuffle",
         TCmdOrigin::Item,
         [&](ShellTest&) { e.SetRepeatList(true); },
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes&) {
             // Shuffle is already off after the row above. What this row adds is the next line:
             // clearing shuffle must not touch repeat-list, which setup has just turned on.
             EXPECT_FALSE(e.Shuffle());
             EXPECT_TRUE(e.RepeatList());
         }},
        {"set repeat_track releases break",
         "set repeat_track",
         TCmdOrigin::Item,
         [&](ShellTest&) { e.SetBreak(true); },
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes&) {
             // Setup turned break on, so finding it off shows that the command released it. The
             // next row turns break on again by command.
             EXPECT_TRUE(e.Repeat());
             EXPECT_FALSE(e.Break());
         }},
        {"set break on",
         "set break on",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes&) { EXPECT_TRUE(e.Break()); }},
        {"set repeat_list",
         "set repeat_list",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes&) { EXPECT_TRUE(e.RepeatList()); }},
        {"set autoamp",
         "set autoamp",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes&) { EXPECT_TRUE(e.AutoAmp.Enabled); }},
        {"set http_request",
         "set http_request",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_TRUE(PlayerIni().bHTTPOn()); }},
        {"show name keeps its case, even with clr",
         "clr %showname=Morning Show",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_EQ(GetShowName(), "Morning Show"); }},
        {"set manual",
         "set manual",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_TRUE(t.Sched.ManualMode()); }},
        {"clr autointro",
         "clr autointro",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_FALSE(Profile().AutoJinglesEnabled()); }},
        {"unknown option changes nothing", "set foo", TCmdOrigin::Item, nullptr, -1,
         "Invalid command syntax.", nullptr},
        {"serial port that does not exist",
         "set com1 dtr",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_TRUE(t.Logged("Cannot open port \"com1\"")); }},
        {"serial port from outside needs the administrator", "set com2 txd", TCmdOrigin::Remote,
         [](ShellTest& t) { static_cast<ExecCmdTest&>(t).LoginWithoutAdmin(); }, -1, "set: permission denied",
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_FALSE(t.Logged("\"com2\"")); }},
    };
    // The row for com2 comes last and leaves a user without administrator rights logged in, so a
    // row added after it would run under that login. It uses another port than the com1 row
    // because the log is kept between rows: a message about com1 is already there, and only a com2
    // message could show that the refused command tried to open its port.
    for (const TCase& c : cases)
        RunCase(c);
}

// Loading replaces the list, so the counts tell which file was read: three rows from SetUp, one
// from news.m3u, two from abs.m3u. A refused load is recognised by the count staying at 2.
TEST_F(ExecCmdTest, ListsAndFiles) {
    // A bare name after "load" is looked up in this folder, while abs.m3u below is written
    // elsewhere and loaded by its full path.
    QDir().mkpath(DataFolder() + "Playlist");
    WriteAll(DataFolder() + "Playlist/news.m3u", ("#EXTM3U\r\n" + Tones[2] + "\r\n").toUtf8());
    WriteAll(Root.filePath("abs.m3u"), ("#EXTM3U\r\n" + Tones[0] + "\r\n" + Tones[1] + "\r\n").toUtf8());
    QDir().mkpath(Root.filePath("lists"));
    // Three playlists with two different extensions and one file that is no playlist.
    // getrandomplaylist may answer with any of the first three, but not with skip.txt.
    for (const char* n : {"a.m3u", "b.m3u8", "c.m3u", "skip.txt"})
        WriteAll(Root.filePath("lists/") + n, "#EXTM3U\r\n");
    // Answers the fakes will give to playrequestedsong and getfile. A later row clears Getfile to
    // bring about the "Folder is empty" error.
    Aud.SongRequest = "/req/song.mp3";
    Sched.Getfile = "/fetched/x.mp3";
    const QString lists = Root.filePath("lists");
    const TCase cases[] = {
        {"load a bare name from the playlist folder",
         "load news.m3u",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest& t, const TScheduleCmdRes&) {
             // ASSERT and not EXPECT, because the next line reads item 0 and needs it to exist. It
             // leaves just this lambda; the following rows still run.
             ASSERT_EQ(t.L0()->Count(), 1);
             // SubItems[5] holds the path of the file, here the single entry of news.m3u.
             EXPECT_EQ(t.L0()->_items.Get(0)->SubItems[5], Tones[2]);
         }},
        {"load a path",
         "load " + Root.filePath("abs.m3u"),
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->Count(), 2); }},
        {"load leaving the folder", "load ../abs.m3u", TCmdOrigin::Item, nullptr, -1,
         "load: invalid parameter",
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.L0()->Count(), 2); }},
        {"load a schedule",
         "load week.sdl",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // The bare schedule name is completed with the Presets/Schedule folder, not with the
             // Playlist folder used for .m3u files. The fake writes each call down as its name
             // followed by its arguments.
             EXPECT_TRUE(
                 t.Sched.Calls.contains("LoadSchedule " + DataFolder() + "Presets/Schedule/week.sdl 0"));
             EXPECT_TRUE(t.Sched.Calls.contains("MarkLoadEventsStarted"));
         }},
        {"load text", "load text Z2 notes;Hello", TCmdOrigin::Item, nullptr, -1, {}, nullptr},
        {"load text, bad syntax", "load text notes", TCmdOrigin::Item, nullptr, -1, "Invalid command syntax",
         nullptr},
        {"load something else", "load x.doc", TCmdOrigin::Item, nullptr, -1, "load: invalid parameter",
         nullptr},
        {"playfile plays at once",
         "playfile " + Tones[1],
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest& t, const TScheduleCmdRes&) {
             // The playing row is looked up only after H has moved on by 100.
             t.H->Advance(100);
             EXPECT_EQ(t.L0()->Hilited().SubItems[5], Tones[1]);
         }},
        {"clearplaylist",
         "clearplaylist",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_EQ(t.L0()->Count(), 0);
             // Clearing by command has to stay reversible for the user, so an empty list alone is
             // not enough.
             EXPECT_TRUE(t.L0()->CanUndo());
         }},
        {"read_folder plays the folder",
         "read_folder " + Media,
         TCmdOrigin::Event,
         nullptr,
         -1,
         {},
         [&](ShellTest& t, const TScheduleCmdRes&) {
             // The row above emptied the list, so the count is that of the files read from Media,
             // which must be the three tones. The marked row 0 shows that playing has begun at the
             // top.
             EXPECT_EQ(t.L0()->Count(), Tones.size());
             EXPECT_EQ(t.L0()->iMarked(), 0);
         }},
        {"getrandomplaylist",
         "getrandomplaylist " + lists,
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest&, const TScheduleCmdRes& r) {
             // The choice is random, so the test can pin down only the folder and the kind of
             // file. The kind is what excludes skip.txt.
             EXPECT_TRUE(r.StrRes.startsWith(lists + "/"));
             EXPECT_TRUE(IsM3UFile(r.StrRes));
         }},
        {"no file-picking command from remote",
         "getrandomplaylist " + lists,
         TCmdOrigin::Remote,
         nullptr,
         0,
         {},
         [](ShellTest&, const TScheduleCmdRes& r) { EXPECT_TRUE(r.StrRes.isEmpty()); }},
        {"playrequestedsong",
         "playrequestedsong 10",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes& r) {
             // The parameter is in minutes and is passed on in milliseconds: 10 * 60 * 1000 =
             // 600000.
             EXPECT_TRUE(t.Aud.Calls.contains("PopSongRequest 600000"));
             EXPECT_EQ(r.StrRes, "/req/song.mp3");
         }},
        {"getfile",
         "getfile /in /newest",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes& r) { EXPECT_EQ(r.StrRes, "/fetched/x.mp3"); }},
        {"getfile from an empty folder", "getfile /in", TCmdOrigin::Item,
         [](ShellTest& t) { t.Sched.Getfile.clear(); }, -1, "getfile failed: Folder is empty", nullptr},
        {"resetplayedstate",
         "resetplayedstate",
         TCmdOrigin::Item,
         [&](ShellTest& t) {
             // Refills the list, because the image indexes are set on rows 0 and 1 and the rows
             // above have changed what the list holds.
             t.Fill(t.L0(), Tones);
             t.L0()->_items.Get(0)->ImageIndex = 55;
             t.L0()->_items.Get(1)->ImageIndex = 25;
         },
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // 55 goes down to 54 while 25 stays, so the command must pick out the rows it changes
             // and not lower or overwrite every index.
             EXPECT_EQ(t.L0()->_items.Get(0)->ImageIndex, 54);
             EXPECT_EQ(t.L0()->_items.Get(1)->ImageIndex, 25);
         }},
        {"playlist by caption",
         "playlist PLAYLIST 2",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.Shell->LVM(), t.Win.PageList(1)); }},
        {"playlist that does not exist", "playlist nope", TCmdOrigin::Item, nullptr, -1,
         "playlist: invalid parameter",
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.Shell->LVM(), t.Win.PageList(1)); }},
        {"playfile from outside is confined", "playfile /etc/passwd", TCmdOrigin::Remote, nullptr, -1,
         "playfile: invalid parameter", nullptr},
    };
    // "playlist PLAYLIST 2" switches Shell->LVM() to Win.PageList(1), as pages are counted from
    // one in the command. Nothing in the table switches back, so a row added after it starts from
    // that page.
    for (const TCase& c : cases)
        RunCase(c);
}

// For an event the random choice works in cycles: each playlist comes once before any comes again,
// and the last of one cycle is not repeated as the first of the next. The three parts test a first
// cycle, many cycle boundaries and a change in the folder.
TEST_F(ExecCmdTest, RandomPlaylistOfAnEventCycles) {
    QDir().mkpath(Root.filePath("lists"));
    for (const char* n : {"a.m3u", "b.m3u", "c.m3u"})
        WriteAll(Root.filePath("lists/") + n, "#EXTM3U\r\n");
    const QString cmd = "getrandomplaylist " + Root.filePath("lists");
    QStringList cycle;
    for (int i = 0; i < 3; ++i)
        cycle << Shell->ExecCmd(cmd, 0, TCmdOrigin::Event).StrRes;
    // Works in place, so the size stays at 3 only if all three answers differed. Three empty
    // answers would shrink to one and fail as well.
    cycle.removeDuplicates();
    EXPECT_EQ(cycle.size(), 3); // no playlist twice within a cycle
    QString last = cycle.last();
    // With three playlists a cycle has at most three draws, so twenty draws pass through at least
    // seven cycles. The boundary between two cycles is the place where a plain shuffle could
    // repeat a file.
    for (int i = 0; i < 20; ++i) {
        const QString next = Shell->ExecCmd(cmd, 0, TCmdOrigin::Event).StrRes;
        EXPECT_NE(next, last); // never the same twice in a row
        last = next;
    }
    // A new file starts a new cycle of the four at once (less the one
    // played last when the shuffle puts it first), and the new file is in it.
    WriteAll(Root.filePath("lists/d.m3u"), "#EXTM3U\r\n");
    QStringList fresh;
    for (int i = 0; i < 4; ++i)
        fresh << QFileInfo(Shell->ExecCmd(cmd, 0, TCmdOrigin::Event).StrRes).fileName();
    // Four draws are enough even if the new cycle drops one entry. The entry dropped is the one
    // played last, and d.m3u has not been played yet, so it can't be that one.
    EXPECT_TRUE(fresh.contains("d.m3u")) << fresh.join(' ').toStdString();
    // Only the first three are compared. If the cycle was shortened to three, the fourth draw
    // already belongs to the next one and may repeat an earlier name. removeDuplicates returns how
    // many entries it removed, so 0 means all three differ.
    EXPECT_EQ(fresh.mid(0, 3).removeDuplicates(), 0) << fresh.join(' ').toStdString();
}

// Names are resolved inside the Profile folder. The last two rows expect a refusal and check that
// the profile loaded before them, Late.PRF, is still the current one.
TEST_F(ExecCmdTest, ProfilesByName) {
    // Saved without an extension; the first row expects to find it as Evening.prf.
    Shell->SaveProfile(DataFolder() + "Profile/Evening", false);
    // The capital extension matters: it must be recognised as one already there. Otherwise the
    // name would become Late.PRF.prf, and on a case-sensitive file system Late.prf would be
    // another file.
    Shell->SaveProfile(DataFolder() + "Profile/Late.PRF", false);
    const TCase cases[] = {
        {"profile by name",
         "profile Evening",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) {
             EXPECT_EQ(CurrentProfilePath(), DataFolder() + "Profile/Evening.prf");
         }},
        {"with its extension in other letters",
         "profile Late.PRF",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) {
             EXPECT_EQ(QFileInfo(CurrentProfilePath()).fileName(), "Late.PRF");
         }},
        {"leaving the folder", "profile ../Evening", TCmdOrigin::Item, nullptr, -1,
         "profile: invalid parameter",
         [](ShellTest&, const TScheduleCmdRes&) {
             // The refused name must not unload or replace the profile the row above loaded.
             EXPECT_EQ(QFileInfo(CurrentProfilePath()).fileName(), "Late.PRF");
         }},
        {"a profile that does not exist", "profile Nothing", TCmdOrigin::Item, nullptr, -1,
         "profile: invalid parameter",
         [](ShellTest&, const TScheduleCmdRes&) {
             EXPECT_EQ(QFileInfo(CurrentProfilePath()).fileName(), "Late.PRF");
         }},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

// These commands mostly hand work to other services, so the checks read the calls the fakes wrote
// down. The records pile up over the whole table, which makes the counts in the broadcast rows
// depend on their order.
TEST_F(ExecCmdTest, SchedulerBroadcastAndAudioServices) {
    PlayerIni().DSPList->Add().T = dspIntegrated;
    QDir().mkpath(DataFolder() + "Presets/Equalizer");
    // QFile::copy does not create folders, so the target folder is made first. The eqpreset row
    // later names this preset without its folder and extension.
    QFile::copy(QStringLiteral(KX_SOURCE_DIR) + "/data/Presets/Equalizer/Flat.eqp",
                DataFolder() + "Presets/Equalizer/Flat.eqp");
    const TCase cases[] = {
        {"scheduler on",
         "scheduler on",
         TCmdOrigin::Item,
         [](ShellTest& t) { t.Sched.SetManualMode(true); },
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // Setup turned manual mode on, so the row shows that "scheduler on" does two things:
             // it sets the switch and ends manual mode.
             EXPECT_EQ(t.Sched.ScheduleSwitch(), TScheduleSwitch::On);
             EXPECT_FALSE(t.Sched.ManualMode());
         }},
        {"scheduler off suspends",
         "scheduler off",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // "off" by command gives Suspended. The row with the invalid parameter relies on
             // finding this value unchanged.
             EXPECT_EQ(t.Sched.ScheduleSwitch(), TScheduleSwitch::Suspended);
         }},
        {"scheduler foo", "scheduler foo", TCmdOrigin::Item, nullptr, -1, "scheduler: invalid parameter",
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_EQ(t.Sched.ScheduleSwitch(), TScheduleSwitch::Suspended);
         }},
        {"enablegroup",
         "enablegroup News",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // The group name arrives in lower case, "News" as "news", and the final 1 stands for
             // enabling. disablegroup makes the same call with 0.
             EXPECT_TRUE(t.Sched.Calls.contains("EnableEventGroup news 1"));
         }},
        {"disablegroup",
         "disablegroup News",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(t.Sched.Calls.contains("EnableEventGroup news 0"));
         }},
        {"weather",
         "weather now",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // Commands passed on whole are recorded as the command name, a bar and the full text.
             // The services therefore get the command word too and split the parameters
             // themselves.
             EXPECT_TRUE(t.Sched.Calls.contains("weather|weather now"));
         }},
        {"series",
         "series advance Jazz",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // Here the capital in "Jazz" is kept, unlike in the group names above.
             EXPECT_TRUE(t.Sched.Calls.contains("series|series advance Jazz"));
         }},
        {"autointro",
         "autointro enable A,B",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(t.Sched.Calls.contains("autointro|autointro enable A,B"));
         }},
        {"send",
         "send ttyS0 HELLO",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(t.Sched.Calls.contains("send|send ttyS0 HELLO"));
         }},
        {"run",
         "run /bin/true",
         TCmdOrigin::Event,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(t.Sched.Calls.contains("run|run /bin/true"));
         }},
        {"generate",
         "generate Daily",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(
                 t.Aud.Calls.contains("Generator Daily " + ProgramFolder() + "Listsmith| |hidden|Daily -1"));
         }},
        {"generate with the second generator",
         "generate [pro] Weekly",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // "[pro]" chooses the other program and is not part of the preset name, which arrives
             // as Weekly. Both folders go into one arg() call, so a percent sign in the first path
             // can't be mistaken for the second placeholder.
             EXPECT_TRUE(t.Aud.Calls.contains(
                 QStringLiteral(
                     "Generator Weekly %1Setcrafter|-preset=Weekly|-out=%2Temp/Stack.m3u8|-player=0 -1")
                     .arg(ProgramFolder(), DataFolder())));
         }},
        {"connect all",
         "connect",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(PlayerIni().bEnableBroadcast());
             // Without a number the command goes to every output, and SetUp made two. The count
             // covers all calls since the start of the test.
             EXPECT_EQ(t.Bc.Calls.filter("StartEncoder").size(), 2);
             EXPECT_EQ(t.Win.Count("BroadcastButton 1"), 1);
         }},
        {"disconnect 3 of two outputs",
         "disconnect 3",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // A number beyond the outputs is ignored without an error. The list of StopEncoder
             // calls is still empty at this point, and it has to be for the count of 2 in the next
             // row.
             EXPECT_TRUE(t.Bc.Calls.filter("StopEncoder").isEmpty());
         }},
        {"disconnect all",
         "disconnect",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_FALSE(PlayerIni().bEnableBroadcast());
             EXPECT_EQ(t.Bc.Calls.filter("StopEncoder").size(), 2);
             EXPECT_TRUE(t.Logged("Broadcasting turned off"));
         }},
        {"connect 2 enables output 2",
         "connect 2",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // Outputs are numbered from one in the command and from zero in the list and the
             // calls, so "connect 2" means index 1 in both checks.
             EXPECT_TRUE((*PlayerIni().BOutputs)[1].bEnabled());
             EXPECT_EQ(t.Bc.Calls.last(), "StartEncoder 1");
         }},
        {"setencodersource",
         "setencodersource 1",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_EQ(PlayerIni().BroadcastSource(), 1);
             // The two outputs were started earlier, and a change of source has to reach both of
             // them.
             EXPECT_EQ(t.Bc.Calls.filter("Reattach").size(), 2);
         }},
        {"setencodersource out of range", "setencodersource 5", TCmdOrigin::Item, nullptr, -1,
         "setencodersource: invalid parameter",
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_EQ(PlayerIni().BroadcastSource(), 1); }},
        {"download",
         "download http://example.org/a.mp3",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(t.Bc.Calls.contains("download|download http://example.org/a.mp3"));
         }},
        {"streamarchive on",
         "streamarchive on",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // Checks the stored setting and the archive itself, as either could change without
             // the other.
             EXPECT_TRUE(PlayerIni().StreamArchiveOn());
             EXPECT_TRUE(t.Aud.IsStreamArchiveActive());
         }},
        {"streamarchive to a file",
         "streamarchive " + Root.filePath("Show.mp3"),
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [&](ShellTest& t, const TScheduleCmdRes&) {
             // Anything that is not "on" or "off" is tried as a file name here, and the path keeps
             // its capitals.
             EXPECT_TRUE(t.Aud.Calls.contains("StreamArchiveFile " + Root.filePath("Show.mp3")));
         }},
        {"streamarchive off",
         "streamarchive off",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_FALSE(t.Aud.IsStreamArchiveActive()); }},
        {"silencedetector on",
         "silencedetector on",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_TRUE(Profile().QOn()); }},
        {"silencedetector timeout",
         "silencedetector timeout 30",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_EQ(Profile().QInterval(), 30); }},
        {"silencedetector playlist",
         "silencedetector playlist /lists/Fill.m3u",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_EQ(Profile().QList(), "/lists/Fill.m3u"); }},
        {"silencedetector foo", "silencedetector foo", TCmdOrigin::Item, nullptr, -1,
         "silencedetector: invalid parameter", nullptr},
        {"setdtmfsource 2",
         "setdtmfsource 2",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_EQ(PlayerIni().DTMFSource(), 2);
             EXPECT_TRUE(t.Sched.Calls.contains("UpdateDTMFChecker"));
         }},
        {"setdtmfsource an address",
         "setdtmfsource http://s/Live",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) {
             // An address in place of a number selects source 1 and is stored as the URL. The row
             // above left the source at 2, so the 1 is this command's doing.
             EXPECT_EQ(PlayerIni().DTMFSource(), 1);
             EXPECT_EQ(PlayerIni().DTMFUrl(), "http://s/Live");
         }},
        {"stopoverlays",
         "stopoverlays",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             EXPECT_TRUE(t.Aud.Calls.contains("StopOverlayPlayers"));
         }},
        {"disablevo",
         "disablevo",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_FALSE(VoiceInsertsEnabled().load()); }},
        {"enablevo",
         "enablevo",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest&, const TScheduleCmdRes&) { EXPECT_TRUE(VoiceInsertsEnabled().load()); }},
        {"relaystart",
         "relaystart http://r/Stream",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // The address is passed on with its capital letter. The next row shows that Remote
             // may not name a local file here.
             EXPECT_TRUE(t.Aud.Calls.contains("StartRelay http://r/Stream"));
         }},
        {"relaystart of a file from outside", "relaystart /etc/passwd", TCmdOrigin::Remote, nullptr, -1,
         "relaystart: invalid parameter", nullptr},
        {"relaystop",
         "relaystop",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_TRUE(t.Aud.Calls.contains("StopRelay 1")); }},
        {"eqpreset",
         "eqpreset Flat",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             const TDSPItemC& eq = (*PlayerIni().DSPList)[0];
             EXPECT_EQ(eq.PresetName(), "Flat");
             // The item ends up with one parameter for each band in use, the number SystemIni()
             // gives.
             EXPECT_EQ(eq.Params().size(), SystemIni().BandsNum());
             EXPECT_TRUE(t.Aud.Calls.contains("EqualizerChanged 0"));
         }},
        {"eqpreset missing", "eqpreset Nope", TCmdOrigin::Item, nullptr, -1,
         "Equalizer preset \"Nope\" not found.", nullptr},
        {"poweroff",
         "poweroff",
         TCmdOrigin::Event,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_EQ(t.Powered, QStringList{"off"}); }},
        {"reboot",
         "reboot",
         TCmdOrigin::Cart,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) {
             // The fixture only notes down the request, so the test goes on after "poweroff". The
             // list still holds "off" from the row above, which is why both entries are expected.
             EXPECT_EQ(t.Powered, (QStringList{"off", "reboot"}));
         }},
        {"adsupdate starts the advert scheduler",
         "adsupdate",
         TCmdOrigin::Item,
         nullptr,
         -1,
         {},
         [](ShellTest& t, const TScheduleCmdRes&) { EXPECT_TRUE(t.Logged("Spotplanner")); }},
    };
    for (const TCase& c : cases)
        RunCase(c);
}

// Both kinds of outside caller are refused each of these ten commands while a user without
// administrator rights is logged in. The same text from a playlist item still runs, so the limit
// depends on the caller and not on the command alone.
TEST_F(ExecCmdTest, OutsideCallersNeedTheAdministratorForDangerousCommands) {
    LoginWithoutAdmin();
    const char* refused[] = {
        "poweroff",  "reboot",    "run /bin/true",       "send ttyS0 x",     "generate X",
        "adsupdate", "adsremote", "download http://h/x", "makelibrary x|/m", "streamarchive /tmp/x.mp3"};
    for (const char* text : refused) {
        for (TCmdOrigin origin : {TCmdOrigin::Remote, TCmdOrigin::Outside}) {
            const TScheduleCmdRes r = Shell->ExecCmd(text, -1, origin);
            // The message begins with the command's own name, so only the common ending is
            // compared.
            EXPECT_TRUE(r.ErrMsg.endsWith(": permission denied")) << text;
        }
    }
    // An error message alone would not show that nothing happened, so the records of the fakes are
    // searched as well.
    EXPECT_TRUE(Powered.isEmpty());
    // The bar belongs to the record's format and keeps the filter from matching other records that
    // merely contain "run".
    EXPECT_TRUE(Sched.Calls.filter("run|").isEmpty());
    EXPECT_TRUE(Bc.Calls.filter("download").isEmpty());
    // The same texts from a playlist item run.
    Shell->ExecCmd("run /bin/true", -1, TCmdOrigin::Item);
    // Exactly one record, the item's own. The refused calls above must have added none.
    EXPECT_EQ(Sched.Calls.filter("run|").size(), 1);
}

// The command returns before the archive is finished, so the results are waited for. The rest of
// the line is one file name, spaces included.
TEST_F(ExecCmdTest, CreatesABackupWithItsDateFilledIn) {
    // The last check compares the full list of statistics calls, so anything recorded before the
    // command has to go first.
    Bc.Calls.clear();
    const TScheduleCmdRes r =
        Shell->ExecCmd("createbackup " + Root.filePath("bk ?yyyy.zip"), -1, TCmdOrigin::Item);
    EXPECT_TRUE(r.ErrMsg.isEmpty());
    // "?yyyy" becomes the year of the station's clock, and the given extension is replaced: in
    // 2030, "bk ?yyyy.zip" would be written as "bk 2030.7z".
    const QString expected = Root.filePath("bk " + QString::number(GetStationNow().date().year()) + ".7z");
    EXPECT_TRUE(MainThreadWaitFor([&] { return QFile::exists(expected); }, 30000)) << expected.toStdString();
    // The statistics database is closed while the data folder is packed.
    EXPECT_TRUE(MainThreadWaitFor([&] { return Bc.Calls.contains("StartStatsCollection"); }, 30000));
    // Both call names share this part, so one filter picks them out in the order they were made.
    const QStringList stats = Bc.Calls.filter("StatsCollection");
    // One stop followed by one start. Two starts, or a start before the stop, would fail here.
    EXPECT_EQ(stats, (QStringList{"StopStatsCollection", "StartStatsCollection"}));
}
