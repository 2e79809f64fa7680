/*
 * Builds a complete scheduler engine for each test, with fakes that record the calls they get and
 * answer from public fields. A test sets those fields, adds events with Add, stands the clock with
 * StartAt and then examines the recorded calls, the playing list or the log. The engine works on
 * references and pointers to the fixture's members, so they must exist before it and outlast it.
 * Settings and the playback queue are shared by the whole process, which is why SetUp puts them
 * into a known state each time.
 */
#pragma once
// Shared fixture of the scheduler tests: the settings in a scratch data
// folder, the virtual clock, the real playlist controller and playback queue
// on a fake main window, and recording fakes of every neighbour of the
// scheduler engine (window, main player, command interpreter, overlays,
// fillers, song requests, DTMF detector).

#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "playout/tests/playout_fixture.h"
#include "scheduler/ov_scheduler.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// QString in test failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    // Inline because several test sources may include this header; toStdString gives UTF-8.
    return os << s.toStdString();
}

namespace schedtest {

using namespace kx;

class TFakeSchedHost : public ISchedulerHost {
public:
    // The defaults describe a scheduler that is switched on, in neither manual mode nor with the
    // microphone button down; a test changes only what it is about.
    TScheduleSwitch Switch = TScheduleSwitch::On;
    bool Manual = false;
    bool Mic = false;
    bool SkipNext = false;
    std::vector<int> Scrolled;
    // One entry per box, caption and text joined as "caption: text".
    std::vector<QString> Errors; // message boxes
    struct TNote {
        int Zone, Tab;
        QString Content;
        bool MayRead;
    };
    std::vector<TNote> Notes;
    int StatusUpdates = 0;
    int ListRepaints = 0;
    std::vector<int32_t> MixMarkers;

    TScheduleSwitch ScheduleSwitch() const override { return Switch; }
    bool ManualScheduleMode() const override { return Manual; }
    bool MicButtonDown() const override { return Mic; }
    bool SkipNextRunAfterRunNow() const override { return SkipNext; }
    void ScrollScheduleRowIntoView(int row) override { Scrolled.push_back(row); }
    void RepaintScheduleList() override { ++ListRepaints; }
    // Leaves no trace, and neither does ScheduleSwitchChanged; a test that needs to see these
    // calls has to add a record for them.
    void RepaintMainWindow() override {}
    void UpdateStatusDisplay() override { ++StatusUpdates; }
    void SetNowPlayingMixMarker(int32_t ms) override { MixMarkers.push_back(ms); }
    void ShowErrorMessage(const QString& caption, const QString& text) override {
        Errors.push_back(caption + ": " + text);
    }
    void LoadNotepadTab(int zone, int tab, const QString& content, bool mayRead) override {
        Notes.push_back({zone, tab, content, mayRead});
    }
    void ScheduleSwitchChanged() override {}
};

// The main player: plays what the actions mark in the playing list.
class TFakePlayer : public IMainPlayer {
public:
    // Borrowed from the fixture, which sets it in SetUp; both actions dereference it without a
    // check.
    TKxListModel* List = nullptr;
    bool Playing = false, Paused = false;
    int64_t Remaining = 0;
    float HandOver = 0;
    int64_t NextLen = 0;
    bool ShuffleOn = false;
    std::vector<QString> Actions; // "play <row>", "next <row>"

    bool IsPlaying() const override { return Playing; }
    bool IsPaused() const override { return Paused; }
    int64_t RemainingMs() const override { return Remaining; }
    float HandOverMs() const override { return HandOver; }
    int64_t NextTrackDurationMs() const override { return NextLen; }
    bool Shuffle() const override { return ShuffleOn; }
    // Plays the first selected row, or row 0 without a selection. On an empty list nothing is
    // marked, yet Playing becomes true and "play 0" is recorded.
    void ActionPlay() override {
        const int sel = List->FirstSelected();
        const int row = sel >= 0 ? sel : 0;
        if (row < List->Count()) List->SetiMarked(row);
        Playing = true;
        Actions.push_back(QStringLiteral("play %1").arg(row));
    }
    // Goes by the marked row, not the selection: with row 2 marked it marks row 3 and records
    // "next 3". After the last row the mark stays where it is, but the call is still recorded.
    void ActionNext() override {
        const int row = List->FMarked + 1;
        if (row < List->Count()) List->SetiMarked(row);
        Playing = true;
        Actions.push_back(QStringLiteral("next %1").arg(row));
    }
};

class TFakeCommands : public ICommandInterpreter {
public:
    struct TCall {
        QString Command;
        int Event;
    };
    std::vector<TCall> Calls;
    // When set, its result replaces the default answer entirely.
    std::function<TScheduleCmdRes(const QString&, int)> OnCommand;
    TScheduleCmdRes ExecCmd(const QString& command, int eventIndex) override {
        // Recorded before the hook runs, so the hook already finds its own call in the list.
        Calls.push_back({command, eventIndex});
        if (OnCommand) return OnCommand(command, eventIndex);
        TScheduleCmdRes r;
        // StripQuotes changes its argument, hence the copy; the recorded command keeps its quotes.
        // Only Code is filled in, the rest of the result stays at its defaults.
        QString c = command;
        StripQuotes(c);
        r.Code = ClassifyCommand(c);
        return r;
    }
    QStringList Texts() const {
        QStringList out;
        for (const TCall& c : Calls)
            out << c.Command;
        return out;
    }
};

class TFakeOverlays : public IOverlayPlayers {
public:
    std::vector<TOverlayRequest> Created;
    std::vector<QString> Stopped;
    void CreateOverlayPlayer(const TOverlayRequest& r) override { Created.push_back(r); }
    int StopOverlaysByDtmf(const QString& codes) override {
        // Records the codes and reports 0 whatever is in Created.
        Stopped.push_back(codes);
        return 0;
    }
};

class TFakeSweepers : public ISweepers {
public:
    std::vector<QString> Preloads;
    std::vector<std::pair<QString, int>> Fills;
    // Keeps the Id instead of a reference, so the record stays valid after the event is deleted.
    void StartSweeperPreload(TSchedule& e) override { Preloads.push_back(e.Id); }
    void FillWithSweeper(TSchedule& e, int gap) override { Fills.push_back({e.Id, gap}); }
};

class TFakeRequests : public ISongRequests {
public:
    bool Ready = true;
    bool RequestedSongReady(const QString& command) override {
        // Ready set to false holds back only commands that ask for a requested song; all others
        // still count as ready.
        return Ready || ClassifyCommand(command) != cmdPlayRequestedSong;
    }
};

class TFakeDtmf : public IDtmfChecker {
public:
    bool Running = false;
    // Digits the test pretends were heard; they are returned again on every query until one asks
    // to clear them.
    QString Current;
    std::vector<QString> Calls;
    bool IsRunning() const override { return Running; }
    void Start(int source, const QString& url) override {
        Running = true;
        Calls.push_back(QStringLiteral("start %1 %2").arg(source).arg(url));
    }
    void Stop(bool keep) override {
        Running = false;
        Calls.push_back(QStringLiteral("stop %1").arg(keep));
    }
    QString Digits(bool clear) override {
        // Copied first, because the clearing would otherwise empty the answer too.
        const QString d = Current;
        if (clear) Current.clear();
        return d;
    }
};

// The UTC ms of a local date and time (the process's time zone).
inline int64_t LocalMs(const QDate& d, const QTime& t) {
    return QDateTime(d, t, Qt::LocalTime).toMSecsSinceEpoch();
}

// gtest creates a new fixture object for every test, so the fakes and lists start out empty; only
// process-wide state needs resetting by hand.
class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any use of the settings, so that they belong to the scratch folder.
        kx::test::ScratchDataFolder();
        ApplyTimeZone(QStringLiteral("0"));
        Profile().PlaylistTabs->Clear();
        // One tab, to go with the single page added below.
        Profile().PlaylistTabs->Add().Caption = QStringLiteral("Main");
        Profile().DoNotStartEventsWhenMicOn = false;
        Profile().DonotStartEventsWhenPaused = true;
        PlayerIni().DoNotActionWhenStoppedLegacy = false;
        PlayerIni().DTMFPeriod = 5;
        PlayerIni().DTMFPeriodAfter = 5;
        // The queue is global and could still hold entries from an earlier test.
        QueueList().clear();
        FHost.Reset();
        List = FHost.AddPage();
        PL = std::make_unique<TPlaylist>(&FHost);
        PL->SetLVM(List);
        PL->SetLV(List);
        Player.List = List;
        // Attached before the engine is built, so that lines logged during its construction are
        // caught as well.
        SetLogListView(&Log);
        TSchedulerNeighbours n;
        n.Overlays = &Overlays;
        n.Sweepers = &Sweepers;
        n.SongRequests = &Requests;
        n.Dtmf = &Dtmf;
        E = std::make_unique<TSchedulerEngine>(Host, *PL, Player, Cmds, n);
        // Lies in this test's own temporary directory, so no test finds the start memory of
        // another.
        E->SetStartMemoryFile(Dir.filePath(QStringLiteral("resumeevents.ini")));
        E->SetScheduleListView(&Rows);
    }
    void TearDown() override {
        // The engine goes first because it holds a reference to the playlist. The log view is
        // detached while Log still exists, as a later log line would otherwise reach a destroyed
        // list.
        E.reset();
        PL.reset();
        SetLogListView(nullptr);
        QueueList().clear();
    }

    // Stands the clock at a local date and time and starts the pass timer.
    void StartAt(const QDate& d, const QTime& t) {
        // The time is set first, so that applying the switch already sees it.
        H.Clock().SetWallMs(LocalMs(d, t));
        E->ApplyScheduleSwitch();
    }
    TSchedule& Add(const std::function<void(TSchedule&)>& set) {
        auto e = std::make_unique<TSchedule>();
        // All seven weekdays are on before set runs, so an event is not tied to the date of the
        // test unless set changes Days.
        e->Days = {'1', '1', '1', '1', '1', '1', '1'};
        set(*e);
        // The engine owns the event from here on; the returned reference is good only until that
        // event is deleted.
        const int i = E->AddEvent(std::move(e));
        return *E->Event(i);
    }
    // At(14, 30) is half past two with zero seconds, without a date of its own.
    static TDateTime At(int h, int m, int s = 0) { return EncodeTime(QTime(h, m, s)); }
    QDateTime LocalNow() const { return QDateTime::fromMSecsSinceEpoch(Clock().WallMs()); }

    // Rows of the playing list as item texts.
    QStringList RowTexts() const {
        QStringList out;
        for (int i = 0; i < List->Count(); ++i)
            out << std::as_const(*List->_items[i]).SubItems[5];
        return out;
    }
    // Appends rows with item texts and images (54 when 0).
    void AddRows(std::initializer_list<std::pair<const char*, int>> rows) {
        // An image of 0 stands for the default, so a row with image 0 cannot be made this way.
        for (const auto& [text, image] : rows) {
            TVirtualItem r;
            r.SubItems[5] = QString::fromUtf8(text);
            r.ImageIndex = image ? image : 54;
            r.EventId = -1;
            List->_insert(List->Count(), r);
        }
    }
    QStringList LogTexts() const {
        QStringList out;
        for (int i = 0; i < Log.Count(); ++i)
            out << std::as_const(*Log._items[i]).SubItems[1];
        return out;
    }
    // Counts entries equal to the whole text, case included; a part of a line does not match.
    int CountLog(const QString& text) const { return int(LogTexts().count(text)); }

    QTemporaryDir Dir;
    kx::test::TTimeHarness H{10};
    kx::test::TFakeHost FHost;
    TKxListModel* List = nullptr;
    TKxListModel Rows; // the scheduler list
    TKxListModel Log;
    std::unique_ptr<TPlaylist> PL;
    TFakeSchedHost Host;
    TFakePlayer Player;
    TFakeCommands Cmds;
    TFakeOverlays Overlays;
    TFakeSweepers Sweepers;
    TFakeRequests Requests;
    TFakeDtmf Dtmf;
    // Declared last and therefore destroyed first, so even without TearDown the engine would go
    // before the fakes it refers to.
    std::unique_ptr<TSchedulerEngine> E;
};

} // namespace schedtest
