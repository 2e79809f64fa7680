// Rules of the play-next engine that need little or no sound: the category
// and override slot of a started item, skip rules, queue mode, an expanded
// queue head, transport toggles, the intro countdown, the deferred start,
// and title publishing.
#include "playout/tests/test_playout_support.h"

namespace playouttest {
namespace {

class PlayoutRules : public PlayoutFixture {
protected:
    void SetUp() override {
        PlayoutFixture::SetUp();
        PlainMusicRules();
    }
    TPlFileType& Slot() { return Profile().FileTypes->GetItem(kCustomCategoryIndex); }
};

TEST_F(PlayoutRules, FadeSignTimes) {
    const struct {
        const char* text;
        const char* sign;
        double want;
    } cases[] = {
        {"Song ~3.5.mp3", "~", 3.5}, {"Song ~~12.mp3", "~~", 12}, {"Song ~x.mp3", "~", -1},
        {"Song 3.5.mp3", "~", -1},   {"Song ~3.5.mp3", "", -1},   {"a~1.2.3.mp3", "~", 1.2},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TPlayoutEngine::ParseFadeSignTime(c.text, c.sign), c.want) << c.text;
}

// The category whose rules apply, and the override slot built from the row's
// and the entry's own values.
TEST_F(PlayoutRules, CategoryAndOverrideSlot) {
    PlayerIni().FadeSign = "~";
    struct Case {
        const char* file;
        int rowFadeOut, rowMix;
        int entryMix;
        int wantCur, wantDetected;
        float wantSlotMix, wantSlotFadeOut;
        bool wantStartFadeoutOnMix;
    };
    Profile().FileTypes->GetItem(2).StartFadeoutOnMix = true; // Commercial
    const Case cases[] = {
        {"/m/Plain.wav", 0, 0, -1, 1, 1, 1.0f, 0.5f, false},
        {"/m/Commercial A.wav", 0, 0, -1, 2, 2, 0.0f, 0.0f, true},
        {"/m/Commercial B.wav", 3000, 0, -1, kCustomCategoryIndex, 2, 0.0f, 3.0f, false},
        {"/m/Plain.wav", 0, 4000, -1, kCustomCategoryIndex, 1, 4.0f, 0.5f, false},
        {"/m/Plain.wav", 0, 0, 2500, kCustomCategoryIndex, 1, 2.5f, 0.5f, false},
        {"/m/Faded ~3.5.wav", 0, 0, -1, kCustomCategoryIndex, 1, 3.5f, 3.5f, false},
        {"/m/Track.cda", 0, 0, -1, 0, 0, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        List._ClearList();
        AddRow(c.file);
        PVItem row = List._items.Get(0);
        row->FadeOut = c.rowFadeOut;
        row->Mix = c.rowMix;
        List.SetiMarked(0);
        TPlaylistEntry T = EmptyPlaylistEntry();
        T.filename = c.file;
        T.MixPoint = c.entryMix;
        E->ApplyCurrentTrackFileType(T, c.file);
        EXPECT_EQ(PL->CurFileType(), c.wantCur);
        EXPECT_EQ(PL->CurrentTrackType(), c.wantDetected);
        if (c.wantCur == kCustomCategoryIndex) {
            EXPECT_FLOAT_EQ(Slot().Mix, c.wantSlotMix);
            EXPECT_FLOAT_EQ(Slot().FadeOut, c.wantSlotFadeOut);
        }
        EXPECT_EQ(bool(Slot().StartFadeoutOnMix), c.wantStartFadeoutOnMix);
    }
    // the category itself keeps its rule
    EXPECT_TRUE(Profile().FileTypes->GetItem(2).StartFadeoutOnMix);
}

// "Do not play two or more tracks" and "Skip after scheduled tracks": only by
// normal progression, logged as skipped, the next row 50 ms later.
TEST_F(PlayoutRules, SkipRules) {
    TPlFileType& commercial = Profile().FileTypes->GetItem(2);
    commercial.IsMix = true;
    commercial.Mix = 1.0f;
    commercial.SkipTwoOrMore = true;
    AddRow(Tone("Commercial 1.wav", 2, 600));
    AddRow(Tone("Commercial 2.wav", 2, 1400));
    AddRow(Tone("Music 1.wav", 2, 2200));
    E->ActionPlay();
    H->Advance(3000);
    EXPECT_EQ(StartedFiles(), (std::vector<QString>{"Commercial 1.wav", "Music 1.wav"}));
    EXPECT_EQ(CountLog("The track was skipped because the \"Do not play two or more tracks\" option"), 1);
    EXPECT_EQ(List._items.Get(1)->ImageIndex, 54); // skipped: not played
    // Play on the skipped row starts it
    Started.clear();
    List.SelectOnly(1);
    E->ActionPlay();
    H->Advance(100);
    EXPECT_EQ(StartedFiles(), std::vector<QString>{"Commercial 2.wav"});

    // after a scheduled row, a commercial is skipped unless it is scheduled itself
    commercial.SkipTwoOrMore = false;
    commercial.SkipAfterScheduled = true;
    E->StopPlayout(0);
    List._ClearList();
    Started.clear();
    AddRow(Tone("Music 1.wav", 2, 2200), 24);
    AddRow(Tone("Commercial 1.wav", 2, 600), 24);
    AddRow(Tone("Commercial 2.wav", 2, 1400));
    AddRow(Tone("Music 2.wav", 2, 3000));
    E->ActionPlay();
    H->Advance(4000);
    EXPECT_EQ(StartedFiles(), (std::vector<QString>{"Music 1.wav", "Commercial 1.wav", "Music 2.wav"}));
    EXPECT_EQ(CountLog("The track was skipped because the \"Skip after scheduled tracks\" option"), 1);
}

// A queue-mode tab deletes each played row when the next one starts, except
// under Repeat list.
TEST_F(PlayoutRules, QueueModeDeletesPlayedRows) {
    Profile().PlaylistTabs->GetItem(0).QueueMode = true;
    AddRow(Tone("Q1.wav", 2, 600));
    AddRow(Tone("Q2.wav", 2, 1400));
    AddRow(Tone("Q3.wav", 2, 2200));
    E->ActionPlay();
    H->Advance(2500);
    EXPECT_EQ(StartedFiles(), (std::vector<QString>{"Q1.wav", "Q2.wav", "Q3.wav"}));
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(QFileInfo(RowText(0)).fileName(), "Q3.wav");
    EXPECT_EQ(List.FMarked, 0);
}

// A queued playlist row expands into rows that all play before the rest of
// the queue.
TEST_F(PlayoutRules, ExpandedQueueHeadPlaysWhole) {
    const QString a = Tone("PA.wav", 2, 600), b = Tone("PB.wav", 2, 1400), c = Tone("PC.wav", 2, 2200);
    const QString list = Dir.filePath("Block.m3u");
    ASSERT_TRUE(kx::test::WriteAll(list, ("#EXTM3U\n" + a + "\n" + b + "\n" + c + "\n").toUtf8()));
    AddRow(Tone("First.wav", 2, 3000));
    AddRow(Tone("Other.wav", 2, 3800));
    AddRow(Tone("Queued.wav", 2, 4600));
    AddRow(list);
    E->ActionPlay();
    H->Advance(100);
    TPlaybackQueue::Add(&List, List._items.Get(3)); // the playlist row
    TPlaybackQueue::Add(&List, List._items.Get(2)); // then "Queued"
    H->Advance(5500);
    // then the list goes on after the last queued row
    EXPECT_EQ(StartedFiles(),
              (std::vector<QString>{"First.wav", "PA.wav", "PB.wav", "PC.wav", "Queued.wav", "PA.wav"}));
    EXPECT_EQ(TPlaybackQueue::Count(), 0);
}

TEST_F(PlayoutRules, TransportToggles) {
    E->ClickRepeat();
    EXPECT_TRUE(PL->PlaybackOptions.RepeatTrack);
    E->ClickBreak();
    EXPECT_TRUE(PL->PlaybackOptions.Break);
    EXPECT_FALSE(PL->PlaybackOptions.RepeatTrack);
    E->ClickRepeat();
    EXPECT_FALSE(PL->PlaybackOptions.Break);
    E->ClickShuffle();
    E->ClickRepeatList();
    EXPECT_TRUE(PL->PlaybackOptions.RepeatList);
    EXPECT_FALSE(PL->PlaybackOptions.Shuffle);
    EXPECT_EQ(CountLogExact("Repeat: on"), 2);
    EXPECT_EQ(CountLogExact("Break: on"), 1);
    EXPECT_EQ(CountLogExact("Repeat list: on"), 1);
    E->SetBreakOneTrack(true);
    EXPECT_EQ(E->BreakCaption(), "1");
    E->SetBreakOneTrack(false);
    EXPECT_EQ(E->BreakCaption(), "");
    EXPECT_FALSE(Profile().Break1);
}

// Whoever changes a toggle or the one-track option, the window hears of it;
// "turn Repeat off after Next" acts on Next and Play, not on Previous.
TEST_F(PlayoutRules, EveryToggleChangeIsAnnouncedAndPreviousKeepsRepeat) {
    int announced = 0;
    E->OnOptionsChanged = [&] { ++announced; };
    const struct {
        const char* what;
        std::function<void()> run;
    } changes[] = {
        {"SetRepeat", [&] { E->SetRepeat(true); }},       {"ClickShuffle", [&] { E->ClickShuffle(); }},
        {"SetBreak", [&] { E->SetBreak(true); }},         {"ClickRepeatList", [&] { E->ClickRepeatList(); }},
        {"SetBreakOneTrack", [&] { E->SetBreakOneTrack(true); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const int before = announced;
        c.run();
        EXPECT_GT(announced, before);
    }
    AddRow(Tone("PrevKeeps.wav", 3, 600));
    AddRow(Tone("NextDrops.wav", 3, 900));
    E->DisableRepeatOnNext = true;
    E->SetRepeat(true);
    E->ActionPrev();
    EXPECT_TRUE(E->Repeat());
    const int before = announced;
    E->ActionNext();
    EXPECT_FALSE(E->Repeat());
    EXPECT_GT(announced, before);
    E->OnOptionsChanged = nullptr;
    E->StopPlayout(0);
    H->Advance(100);
}

// Countdowns of 500 ms or less are not shown; a shown one hides at its end.
TEST_F(PlayoutRules, IntroCountdown) {
    E->ShowIntroCountdown(500);
    H->Advance(100);
    EXPECT_FALSE(E->IntroCountdownRunning());
    E->ShowIntroCountdown(1500);
    EXPECT_EQ(Host.Posted.size(), 0u);
    H->Advance(1400);
    E->ShowIntroCountdown(0);
    H->Advance(300);
    EXPECT_FALSE(E->IntroCountdownRunning());
}

// Two deferred-start requests merge into one start; after a stop none starts.
TEST_F(PlayoutRules, DeferredStartMerges) {
    AddRow(Tone("D1.wav", 5, 600));
    AddRow(Tone("D2.wav", 5, 1400));
    AddRow(Tone("D3.wav", 5, 2200));
    E->ActionPlay();
    H->Advance(100);
    E->HandleMessage(WM_START_NEXT_TIMER, 0, 0);
    H->Advance(20);
    E->HandleMessage(WM_START_NEXT_TIMER, 0, 0);
    H->Advance(200);
    EXPECT_EQ(StartedFiles(), (std::vector<QString>{"D1.wav", "D2.wav"}));
    E->HandleMessage(WM_START_NEXT_TIMER, 0, 0);
    E->StopPlayout(0);
    H->Advance(200);
    EXPECT_EQ(Started.size(), 2u);
}

// Music under a voice track: lowered by MusicAttForVT, back when the voice
// track (the second source) has ended.
TEST_F(PlayoutRules, VoiceTrackAttenuationEnds) {
    AddRow(Tone("Bed.wav", 10, 600));
    E->ActionPlay();
    H->Advance(500);
    E->tmrVTMusicAttTimer();
    EXPECT_TRUE(E->VTMusicAttenuated());
    H->Advance(150);
    EXPECT_FALSE(E->VTMusicAttenuated()); // no second source plays
}

// Title publishing.
TEST_F(PlayoutRules, TitlesAndExport) {
    TPlaylistEntry T = EmptyPlaylistEntry();
    T.filename = "/m/Song.wav";
    T.artist = "Artist";
    T.title = "Song";
    AddRow(T.filename);
    List.SetiMarked(0);

    // a category that does not send titles: nothing for a row, all for -1
    PL->SetCurrentTrackType(2);
    Profile().FileTypes->GetItem(2).DoNotSendTitle = true;
    PL->ExportTrackInfo(T, 0, false);
    EXPECT_TRUE(Host.Titles.empty());
    EXPECT_TRUE(Host.Exports.empty());
    PL->ExportTrackInfo(T, -1, false);
    EXPECT_EQ(Host.Titles.size(), 1u);
    EXPECT_EQ(Host.Exports.size(), 1u);

    // two formats with a blank line between them alternate
    PL->SetCurrentTrackType(1);
    Host.Titles.clear();
    PlayerIni().BroadcastTitleFormat = "%artist - %title\n\n%title (%artist)";
    for (int i = 0; i < 3; ++i)
        PL->UpdateEncodersTitle(T, 0, false);
    EXPECT_EQ(Host.Titles, (std::vector<QString>{"Artist - Song", "Song (Artist)", "Artist - Song"}));
    // a row's own broadcast title wins, even over a custom format
    Host.Titles.clear();
    TPlaylistEntry own = T;
    own.BroadcastTitle = std::make_shared<const QString>("Station ID");
    PL->SetCurrentTrackType(2);
    Profile().FileTypes->GetItem(2).DoNotSendTitle = false;
    Profile().FileTypes->GetItem(2).CustomTitleFormat = true;
    Profile().FileTypes->GetItem(2).CustomTitleFormatStr = "[%title]";
    PL->UpdateEncodersTitle(own, 0, false);
    PL->UpdateEncodersTitle(T, 0, false);
    EXPECT_EQ(Host.Titles, (std::vector<QString>{"Station ID", "[Song]"}));
    // a dry run only stores the export's last playlist title
    Host.Titles.clear();
    PL->UpdateEncodersTitle(T, 0, true);
    EXPECT_TRUE(Host.Titles.empty());
    EXPECT_EQ(Host.LastPlaylistTitle(), "[Song]");

    // commands and ".command" files never publish; a pause only with its own title
    EXPECT_FALSE(PL->NeedUpdateTitle(
        [] {
            TPlaylistEntry e;
            e.filename = "next.command";
            return e;
        }(),
        0));

    // the relayed title with a fixed suffix, into the history
    PlayerIni().RelayTitleFormat = "%relaytitle (live)";
    Host.Titles.clear();
    RelayTitleHook(*PL, "Remote Show");
    EXPECT_EQ(PL->CurRelayInfo.title, "Remote Show (live)");
    ASSERT_FALSE(PlayedTracks().empty());
    EXPECT_EQ(PlayedTracks()[0].Title, "Remote Show (live)");
    EXPECT_TRUE(PlayedTracks()[0].TitleSent);
    EXPECT_EQ(Host.RelayHints, (std::vector<QString>{"Remote Show (live)"}));
    // the 100th entry asks for the history to be saved, once
    Host.Posted.clear();
    for (int i = 1; i < 100; ++i)
        RelayTitleHook(*PL, "x");
    int saves = 0;
    for (const TPosted& p : Host.Posted)
        saves += p.msg == WM_SAVE_PLAYED_TRACKS;
    EXPECT_EQ(saves, 1);

    // the empty state is exported with the empty-state text
    PlayerIni().StrNowPlayingEmpty = "Off air";
    Host.Exports.clear();
    E->SetNowPlayingTitle("Something");
    EXPECT_TRUE(Host.Exports.empty());
    EXPECT_EQ(Host.SongTitles.back(), "Something"); // the DSP plug-ins' title
    E->ClearNowPlaying();
    EXPECT_EQ(Host.Exports.size(), 1u);
    EXPECT_EQ(Host.Titles.back(), "Off air");
}

// The periodic title re-send and the re-send after an encoder connected.
TEST_F(PlayoutRules, TitleTimers) {
    PlayerIni().BroadcastTitleUpdateType = 1;
    PlayerIni().BroadcastTitleUpdatePeriod = 2;
    PlayerIni().BroadcastTitleFormat = "%title";
    PL->SetEncoderTitleUpdateTimer();
    AddRow("/m/Song.wav");
    List.SetiMarked(0);
    PL->CurTrackInfo = EmptyPlaylistEntry();
    PL->CurTrackInfo.filename = "/m/Song.wav";
    PL->CurTrackInfo.title = "Song";
    H->Advance(4100);
    EXPECT_EQ(Host.Titles, (std::vector<QString>{"Song", "Song"}));
    PL->CastTitleUpdateTimer().Start();
    H->Advance(5100);
    EXPECT_EQ(Host.Titles.size(), 5u); // two more periodic ones and the cast re-send
    EXPECT_FALSE(PL->CastTitleUpdateTimer().Enabled());
}

// The intro countdown of the next track starts at the current track's outro
// point and runs until the next track's intro ends; the next track does not
// start one of its own meanwhile.
TEST_F(PlayoutRules, IntroCountdownFromTheOutroPoint) {
    const QString a = Tone("CountA.wav", 8, 600), b = Tone("CountB.wav", 8, 1400);
    TPlaylistEntry p = EmptyPlaylistEntry();
    p.Outro = 4000;
    ASSERT_TRUE(SaveTrackInfo(a, p, 8));
    p = EmptyPlaylistEntry();
    p.Intro = 3000;
    ASSERT_TRUE(SaveTrackInfo(b, p, 8));
    AddRow(a);
    AddRow(b);
    E->ActionPlay();
    H->Advance(3900);
    EXPECT_FALSE(E->IntroCountdownRunning());
    Host.IntroBars.clear();
    H->Advance(200); // 4 s before the end of a
    ASSERT_FALSE(Host.IntroBars.empty());
    // outro 4000 + next intro 3000 - mix 1000
    EXPECT_NEAR(Host.IntroBars.back(), 6000, 5);
    EXPECT_TRUE(E->IntroCountdownRunning());
    H->Advance(5000); // b started at 7 s and keeps the running countdown
    EXPECT_EQ(Host.IntroBars.size(), 1u);
    EXPECT_TRUE(E->IntroCountdownRunning());
    H->Advance(1000);
    EXPECT_FALSE(E->IntroCountdownRunning());
    EXPECT_EQ(Host.IntroBars.back(), 0);
}

// A pause holds the intro countdown and its bar where they were; after the
// pause the countdown runs for the rest of the intro.
TEST_F(PlayoutRules, IntroCountdownStandsStillDuringAPause) {
    const QString b = Tone("CountP.wav", 8, 1400);
    TPlaylistEntry p = EmptyPlaylistEntry();
    p.Intro = 3000;
    ASSERT_TRUE(SaveTrackInfo(b, p, 8));
    AddRow(b);
    E->ActionPlay();
    H->Advance(1000);
    ASSERT_FALSE(Host.IntroBars.empty());
    EXPECT_NEAR(Host.IntroBars.back(), 3000, 5);
    E->Stack().Pause(0);
    H->Advance(5000);
    EXPECT_NE(Host.IntroBars.back(), 0); // still shown
    EXPECT_EQ(Host.IntroBarPauses, std::vector<bool>{true});
    E->Stack().Play();
    H->Advance(1800); // about 2000 ms of the intro were left
    EXPECT_NE(Host.IntroBars.back(), 0);
    EXPECT_EQ(Host.IntroBarPauses, (std::vector<bool>{true, false}));
    H->Advance(400);
    EXPECT_EQ(Host.IntroBars.back(), 0);
}

// Played-row upkeep: deleting a played row keeps the selection on its rows;
// the engine shows the cut label and the remaining-time flash it is asked
// for; the continuous start times of a list that does not play move on
// every second from the selected row.
TEST_F(PlayoutRules, PlayedRowsFlashAndStartTimes) {
    for (int i = 0; i < 5; ++i)
        AddRow(QStringLiteral("/m/Row%1.wav").arg(i));
    List.SelectOnly(3);
    List.SetSelected(4, true);
    E->DeletePlayedItem(&List, 1);
    EXPECT_EQ(List.Count(), 4);
    EXPECT_TRUE(List.Selected(2) && List.Selected(3));
    EXPECT_EQ(RowText(2), "/m/Row3.wav");
    EXPECT_EQ(E->LastPlayedTag(), -1);

    List.SelectOnly(1);
    E->SetContinuousStartTime(true);
    H->Advance(1000);
    const QString first = List._items.Get(1)->SubItems[0];
    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(List._items.Get(0)->SubItems[0].isEmpty());
    H->Advance(1000);
    EXPECT_NE(List._items.Get(1)->SubItems[0], first);
    E->SetContinuousStartTime(false);

    // The window's clock switches the flash; each 400 ms tick shows the
    // other phase (plain first), and switching it off leaves the
    // label plain at once.
    List._ClearList();
    AddRow(Tone("Flash.wav", 3, 600));
    E->ActionPlay();
    EXPECT_EQ(Host.CutLabels, (std::vector<QString>{"start: 0.0s end: 0.0s"}));
    H->Advance(1000);
    EXPECT_TRUE(Host.Flashes.empty()) << "the engine flashes only when asked";
    E->SetTrackEndFlash(true);
    H->Advance(1300);
    EXPECT_EQ(Host.Flashes, (std::vector<bool>{false, true, false}));
    E->SetTrackEndFlash(false);
    H->Advance(800);
    EXPECT_EQ(Host.Flashes, (std::vector<bool>{false, true, false, false}));
    EXPECT_FALSE(E->TrackEndFlashPhase());
}

} // namespace
} // namespace playouttest
