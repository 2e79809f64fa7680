// The shell with the real scheduler engine behind its scheduler interface:
// events fire on the virtual clock into the shell's playout and command
// interpreter, and the shell's scheduler commands, profiles and shutdown
// reach the engine.
#include "scheduler/ov_scheduler_due.h"
#include "foundation/ov_copydata.h"
#include "shell/ov_shellscheduler.h"
#include "shell/tests/shell_fixture.h"

#include <QtCore/QFileInfo>

using namespace kx;
using namespace kx::test;

namespace {

class ShellSchedulerTest : public ShellTest {
public:
    std::unique_ptr<TShellScheduler> Real;

    void BeforeSettings() override {
        Real = std::make_unique<TShellScheduler>(Win, Dlg);
        Real->OnEngineCreated = [this](TSchedulerEngine& e) {
            e.SetStartMemoryFile(Base + "/resumeevents.ini");
        };
        SchedulerInUse = Real.get();
    }
    void TearDown() override {
        ShellTest::TearDown();
        SchedulerInUse = nullptr;
        Real.reset();
    }

    TSchedulerEngine& E() { return *Real->Engine(); }

    // A daily event ms of virtual time from now on the station clock.
    TSchedule& EventIn(int64_t ms, const QString& file, const std::function<void(TSchedule&)>& set = {}) {
        auto e = std::make_unique<TSchedule>();
        e->Time = TimeOfDayFraction(WallMsToDays(TStationClock::Now(TimeZoneOffsetSeconds()).WallMs + ms));
        e->FileName = file;
        if (set) set(*e);
        return *E().Event(E().AddEvent(std::move(e)));
    }

    QString Playing() const {
        TAudioEngine* a = Shell->MainStreamStack() ? Shell->MainStreamStack()->A() : nullptr;
        return a ? a->FileName() : QString();
    }
};

TEST_F(ShellSchedulerTest, EventsFireIntoTheShellsPlayoutAndCommands) {
    Start();
    ASSERT_NE(Real->Engine(), nullptr);
    EXPECT_EQ(Shell->ExecCmd("scheduler on", -1, TCmdOrigin::Item).ErrMsg, "");
    EXPECT_TRUE(E().SchedulerTimer().Enabled());

    const QString bed = Tone(220, 60), jingle = Tone(880, 2);
    Shell->ExecCmd("playfile " + bed, -1, TCmdOrigin::Item);
    ASSERT_TRUE(H->AdvanceUntil([&] { return Playing() == bed; }, 2000));

    // An immediate event 5 s from now interrupts the bed on time.
    EventIn(5000, jingle, [](TSchedule& e) { e.Imm = true; });
    const int64_t due = H->Now() + 5000;
    ASSERT_TRUE(H->AdvanceUntil([&] { return Playing() == jingle; }, 10000)) << Playing().toStdString();
    EXPECT_GE(H->Now(), due - 1000); // the event's time is kept to the second
    EXPECT_LE(H->Now(), due + 1500);

    // A command event reaches the shell's interpreter (the volume slider).
    EventIn(3000, "setvol 40");
    ASSERT_TRUE(H->AdvanceUntil([&] { return Win.VolumePosition() == 400; }, 6000));

    // Suspended: only events that begin with "scheduler" fire.
    Shell->ExecCmd("scheduler off", -1, TCmdOrigin::Item);
    EXPECT_EQ(Real->ScheduleSwitch(), TScheduleSwitch::Suspended);
    EventIn(2000, "setvol 70");
    EventIn(12000, "scheduler on");
    H->Advance(8000);
    EXPECT_EQ(Win.VolumePosition(), 400);
    EXPECT_EQ(Real->ScheduleSwitch(), TScheduleSwitch::Suspended);
    H->Advance(6000);
    EXPECT_EQ(Real->ScheduleSwitch(), TScheduleSwitch::On);
    EXPECT_EQ(Win.VolumePosition(), 400); // its time has passed
}

TEST_F(ShellSchedulerTest, ShellCommandsProfilesAndShutdownReachTheEngine) {
    Start();
    auto add = [&](const QString& file, const QString& group) {
        EventIn(3600000, file, [&](TSchedule& e) { e.GroupName = group; });
    };
    add(Tone(440, 1), "News");
    add("load Evening.sdl", "");

    // Groups.
    EXPECT_EQ(Shell->ExecCmd("disablegroup news", -1, TCmdOrigin::Item).ErrMsg, "");
    EXPECT_FALSE(E().Event(0)->EnabledEvent);
    Shell->ExecCmd("enablegroup NEWS", -1, TCmdOrigin::Item);
    EXPECT_TRUE(E().Event(0)->EnabledEvent);

    // A schedule loaded by a command: the event that loads it does not load
    // it again at once, the others wait for their time.
    ASSERT_TRUE(E().SaveSchedule(DataFolder() + "Presets/Schedule/Evening.sdl", soDoNotChangeCurrentFile));
    E().ClearEventList();
    EXPECT_EQ(Shell->ExecCmd("load Evening.sdl", -1, TCmdOrigin::Item).ErrMsg, "");
    ASSERT_EQ(E().EventCount(), 2);
    EXPECT_FALSE(E().Event(0)->StartFlag);
    EXPECT_TRUE(E().Event(1)->StartFlag);
    EXPECT_EQ(QFileInfo(E().CurrentScheduleFile()).fileName(), "Evening.sdl");
    EXPECT_EQ(Shell->ExecCmd("load ../Evening.sdl", -1, TCmdOrigin::Item).ErrMsg, "load: invalid parameter");

    // The manual mode is what the engine asks of its main window.
    Shell->ExecCmd("set manual", -1, TCmdOrigin::Item);
    EXPECT_TRUE(Real->ManualScheduleMode());
    Shell->ExecCmd("clr manual", -1, TCmdOrigin::Item);
    EXPECT_FALSE(Real->ManualScheduleMode());

    // "getfile" is the engine's: the newest file of a folder.
    QDir().mkpath(Media + "/in");
    WriteAll(Media + "/in/old.wav", "x");
    QFile old(Media + "/in/old.wav");
    old.open(QIODevice::ReadWrite);
    old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
    old.close();
    WriteAll(Media + "/in/new.wav", "x");
    const TScheduleCmdRes got = Shell->ExecCmd("getfile " + Media + "/in /newest", -1, TCmdOrigin::Item);
    EXPECT_EQ(QFileInfo(got.StrRes).fileName(), "new.wav") << got.ErrMsg.toStdString();

    // The profile keeps the schedule beside it and brings it back.
    const QString prf = DataFolder() + "Profile/Station.prf";
    Shell->SaveProfile(prf, false);
    EXPECT_TRUE(QFileInfo::exists(DataFolder() + "Presets/Schedule/Station.sdl"));
    E().ClearEventList();
    Shell->LoadProfile(prf);
    EXPECT_EQ(E().EventCount(), 2);

    // The close stops the scheduler's timers before the profile is saved.
    Shell->ExecCmd("scheduler on", -1, TCmdOrigin::Item);
    EXPECT_TRUE(E().SchedulerTimer().Enabled());
    Shell->CloseProgram();
    H->Advance(100);
    ASSERT_TRUE(Shell->Closing());
    EXPECT_FALSE(E().SchedulerTimer().Enabled());
    EXPECT_FALSE(E().SchedulerCheckQueue().Enabled());
    Shell->FormDestroy();
    EXPECT_EQ(Real->Engine(), nullptr);
}

// Another program's library update and advert schedule reach the engine's
// event list through the window messages.
TEST_F(ShellSchedulerTest, RecordsFromOtherProgramsChangeTheEnginesEvents) {
    Start();
    TLibraryUpdateRecord u;
    u.Days = {'1', '1', '1', '1', '1', '0', '0'};
    u.StartTime = 0.125;
    u.Command = R"(makelibrary "main.xml")";
    ASSERT_EQ(DeliverCopyData(CD_LIBRARY_UPDATE, u.Write()), 1);
    ASSERT_EQ(E().EventCount(), 1);
    EXPECT_EQ(E().Event(0)->TaskName, "LibraryUpdate-main.xml");
    EXPECT_EQ(E().Event(0)->FileName, u.Command);

    // An unreadable advert schedule keeps the events as they are.
    EXPECT_EQ(DeliverCopyData(CD_ADS_SCHEDULE, TPathRecord{Media + "/missing.sdl"}.Write()), 0);
    EXPECT_EQ(E().EventCount(), 1);
}

// An event that waits for the playing item, coming while the list's last
// row plays: before the row's hand-over, at its end, or after it ended. It
// is played in every case; after the hand-over the list had run out, and
// the event used to wait for an advance that had already happened.
class EventAtTheListsEnd : public ShellSchedulerTest, public ::testing::WithParamInterface<int> {};

TEST_P(EventAtTheListsEnd, IsPlayed) {
    Start();
    Shell->ExecCmd("scheduler on", -1, TCmdOrigin::Item);
    const QString last = Tone(1200, 3), event = Tone(2000, 2);
    Fill(L0(), {last});
    L0()->SetSelected(0, true);
    Shell->aPlay();
    ASSERT_TRUE(H->AdvanceUntil([&] { return Playing() == last; }, 2000));
    H->Advance(GetParam());
    const int index = E().EventCount();
    EventIn(3600 * 1000, event); // due in an hour: started here by hand
    E().ScheduleStart(index, false);
    EXPECT_TRUE(H->AdvanceUntil([&] { return Playing() == event; }, 5000))
        << "playing: " << Playing().toStdString() << "\n"
        << LogTexts().join("\n").toStdString();
}

// ms after the row began (it lasts 3 s)
INSTANTIATE_TEST_SUITE_P(Moments, EventAtTheListsEnd, ::testing::Values(100, 1500, 2950, 3500));

} // namespace
