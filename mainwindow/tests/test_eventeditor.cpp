// The event editor's rules on real events, and its dialog driven with QTest.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "mainwindow/frm_event.h"
#include "mainwindow/ov_eventeditor.h"
#include "scheduler/ov_schedulefile.h"
#include "scheduler/ov_schedulesort.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>

#include <gtest/gtest.h>

namespace kx {
namespace {

// FileName keeps one action per line, parted by CRLF. LoadFromEvent splits it into rows, and more
// than one row turns SingleAction off. SetActionText takes the same joined form, so shrinking the
// rows to one must bring the plain box back.
TEST(EventEditorLogic, ActionLinesSwitchBetweenBoxAndMultipleActions) {
    TSchedule e;
    e.FileName = QStringLiteral("stop\r\nnext\r\n/music/a.mp3");
    TEventEditorLogic l;
    l.LoadFromEvent(e);
    EXPECT_FALSE(l.States().SingleAction); // "(multiple actions)", wizard and file choice off
    EXPECT_TRUE(l.States().InsertionEnabled);
    EXPECT_TRUE(l.States().AboveEnabled);
    EXPECT_EQ(l.ActionRows(), (QStringList{"stop", "next", "/music/a.mp3"}));
    // The blank row is dropped in the joining, so a single action is left and C.File is the bare
    // path, with no line break before it.
    l.SetActionText(
        TEventEditorLogic::JoinActionRows({QStringLiteral("  "), QStringLiteral("/music/a.mp3")}));
    EXPECT_TRUE(l.States().SingleAction);
    EXPECT_EQ(l.C.File, QStringLiteral("/music/a.mp3"));
}

// Runs each listed command word through Update and compares the result with ActionMayPlayOverAir,
// so the dialog state and that rule cannot drift apart. The totals at the end catch a word added
// to the list, or one whose over-the-air right changes.
TEST(EventEditorLogic, OverTheAirFollowsTheCommandWord) {
    TEventEditorLogic l;
    int air = 0;
    for (const QString& w : EventCommandWords()) {
        // Typed into the box: untrimmed, as the list gives it.
        l.C.Above = true;
        // Above was set again just before this, because Update clears it for a word that may not
        // play over the air. Without that reset one refused word would leave it false, and the
        // check of C.Above would fail at the next permitted word.
        l.C.File = w;
        l.Update();
        const bool may = ActionMayPlayOverAir(w);
        air += may;
        EXPECT_EQ(l.States().AboveEnabled, may) << w.toStdString();
        EXPECT_EQ(l.C.Above, may) << w.toStdString();
        EXPECT_FALSE(l.States().InsertionEnabled) << w.toStdString(); // checked over the air, or not possible
    }
    EXPECT_EQ(EventCommandWords().size(), 40);
    // stop, generate, getrandomplaylist, playrequestedsong (getfile is not a listed word).
    EXPECT_EQ(air, 4);
    // With Above out of the way, insertion depends on the command alone: stop allows it, while
    // next allows neither insertion nor playing over the air.
    l.C.Above = false;
    l.SetActionText(QStringLiteral("stop"));
    EXPECT_TRUE(l.States().InsertionEnabled);
    l.SetActionText(QStringLiteral("next"));
    EXPECT_FALSE(l.States().AboveEnabled);
    EXPECT_FALSE(l.States().InsertionEnabled);
}

// The icons weigh the repeats against the length of a day, and only while the limit is on. At 60
// minutes, 24 repeats make exactly 1440 and show nothing, 25 make 1500 and warn, and 49 make 2940,
// over two days, which is an error in place of the warning. A period of 1441 is an error even with
// one repeat.
TEST(EventEditorLogic, RepeatIcons) {
    struct Case {
        int per, cnt;
        bool limit, warn, err;
    };
    const Case cases[] = {{1441, 1, true, false, true},   {60, 25, true, true, false},
                          {60, 49, true, false, true},    {60, 49, false, false, false},
                          {1441, 1, false, false, false}, {60, 24, true, false, false}};
    for (const Case& c : cases) {
        TEventEditorLogic l;
        l.C.File = QStringLiteral("stop");
        l.C.Repeat = true;
        l.C.RepeatPer = c.per;
        l.C.RepeatCnt = c.cnt;
        l.C.RepeatLimit = c.limit;
        l.Update();
        EXPECT_EQ(l.States().RepeatWarning, c.warn) << c.per << "/" << c.cnt;
        EXPECT_EQ(l.States().RepeatError, c.err) << c.per << "/" << c.cnt;
    }
}

// Odd stored values go through a load and a save, to show which are corrected on loading and which
// only on saving.
TEST(EventEditorLogic, LoadAndSaveEdgeValues) {
    TSchedule e;
    e.FileName = QStringLiteral("/music/a.mp3");
    // A period of 0 is raised to 1 on loading, and the save writes that 1 back.
    e.nRepeatPer = 0;
    // Split for the two wait boxes: 125 seconds are 2 minutes and 5 seconds.
    e.MaxTimeWaitSec = 125;
    // The NUL at index 1 counts as a chosen day and the character '0' at index 2 does not, so the
    // save writes 1101111.
    e.Days = {'1', '\0', '0', '1', '1', '1', '1'};
    e.TimeType = 1;
    // One character short of the day's 24 hours. The save does not pad it or keep its ones, but
    // writes 24 zeros.
    e.Hours = QString(23, u'1');
    TEventEditorLogic l;
    l.LoadFromEvent(e);
    EXPECT_EQ(l.C.RepeatPer, 1);
    EXPECT_EQ(l.C.WaitMin, 2);
    EXPECT_EQ(l.C.WaitSec, 5);
    EXPECT_TRUE(l.C.Days[1]);
    EXPECT_FALSE(l.C.Days[2]);
    // The parts are simply added up: 30 * 60 + 60 = 1860. A seconds value of 60 is carried over,
    // not cut to 59.
    l.C.WaitMin = 30;
    l.C.WaitSec = 60;
    l.SaveToEvent(e);
    EXPECT_EQ(e.nRepeatPer, 1);
    EXPECT_EQ(e.MaxTimeWaitSec, 1860);
    EXPECT_EQ(e.DaysText(), QStringLiteral("1101111"));
    EXPECT_EQ(e.Hours, QString(24, u'0'));
    // No hour is marked after the save, so there is no start to count down to, and the time to
    // start is the largest signed 32-bit number.
    EXPECT_EQ(e.IntTimeToStart, 2147483647.0);
}

// OkRefusal hands back one of the two texts it is given, the first for a blank action and the
// second for a period that is too long. An empty result means OK may go on. Spaces alone count as
// blank.
TEST(EventEditorLogic, OkRefusesBlankActionAndLongPeriodWithoutLimit) {
    TEventEditorLogic l;
    l.C.File = QStringLiteral("   ");
    EXPECT_EQ(l.OkRefusal("blank", "long"), QStringLiteral("blank"));
    l.C.File = QStringLiteral("stop");
    l.C.Repeat = true;
    l.C.RepeatPer = 1441;
    EXPECT_EQ(l.OkRefusal("blank", "long"), QStringLiteral("long"));
    l.C.RepeatLimit = true;
    EXPECT_TRUE(l.OkRefusal("blank", "long").isEmpty());
    l.C.RepeatLimit = false;
    // 1440 minutes, exactly one day, is the longest period accepted without a limit; 1441 was
    // refused above until RepeatLimit was set.
    l.C.RepeatPer = 1440;
    EXPECT_TRUE(l.OkRefusal("blank", "long").isEmpty());
}

// Each year letter, small or capital, becomes one asterisk, so the length of the text and the
// other parts stay as they were.
TEST(EventEditorLogic, EveryYearFormat) {
    EXPECT_EQ(EveryYearDateFormat(QStringLiteral("dd.MM.yyyy")), QStringLiteral("dd.MM.****"));
    EXPECT_EQ(EveryYearDateFormat(QStringLiteral("M/d/YY")), QStringLiteral("M/d/**"));
}

// The days text begins with Sunday, and the flag says whether the week begins with Monday. The
// first day of the week gets the highest bit: Monday is 64 in a Monday week and 32 in a Sunday
// week. An event that does not use weekdays counts as all seven days, 64 + 32 + 16 + 8 + 4 + 2 + 1
// = 127, whatever its text says.
TEST(ScheduleSort, WeekdayKeyByWeekStart) {
    TSchedule monday, sunday, none;
    monday.SetDaysText(QStringLiteral("0100000"));
    sunday.SetDaysText(QStringLiteral("1000000"));
    none.UseDaysOfWeek = false;
    none.SetDaysText(QStringLiteral("0000000"));
    EXPECT_EQ(WeekdayMaskToInt(monday, true), 64);
    EXPECT_EQ(WeekdayMaskToInt(sunday, true), 1);
    EXPECT_EQ(WeekdayMaskToInt(sunday, false), 64);
    EXPECT_EQ(WeekdayMaskToInt(monday, false), 32);
    EXPECT_EQ(WeekdayMaskToInt(none, true), 127);
}

// Clicks on one column go through -1, 1 and 0, where 0 is unsorted. A click on another column
// starts again at -1.
TEST(ScheduleSort, ThreeClickCycleAndDisabledLast) {
    TSortState s;
    s = NextSortState(s, scDate);
    EXPECT_EQ(s.Direction, -1);
    s = NextSortState(s, scDate);
    EXPECT_EQ(s.Direction, 1);
    s = NextSortState(s, scDate);
    EXPECT_EQ(s.Direction, 0);
    s = NextSortState(s, scName);
    EXPECT_EQ(s.Column, scName);
    EXPECT_EQ(s.Direction, -1);

    TSchedule soon, off;
    soon.IntTimeToStart = 5000;
    off.IntTimeToStart = 1;
    off.EnabledEvent = false;
    // By time alone off would come first, 1 against 5000; being disabled outweighs that and puts
    // it behind.
    EXPECT_LT(CompareEventsByColumn(soon, off, scRunIn, false), 0);
}

// The dialog on settings of a data folder of its own.
class EventFrm : public ::testing::Test {
public:
    QTemporaryDir Dir;
    // The environment and the program folder must be ready before InitSettingsModule, which gets
    // its folders from setup. Profile() is changed only after that call.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", Dir.filePath("xdg").toUtf8());
        QDir().mkpath(Dir.filePath("prog"));
        TDataFolderSetup setup;
        setup.ProgramFolder = Dir.filePath("prog");
        setup.ExecutableName = "player";
        setup.AllUsersBase = Dir.filePath("varlib");
        InitSettingsModule(setup);
        Profile().ForceClock24h = true;
    }
};

TEST_F(EventFrm, OkRefusesBlankAndWritesTheTypedTime) {
    auto ev = std::make_unique<TSchedule>();
    QString error;
    TEventEditorPorts ports;
    // Catches the message in a string, so the refusal can be checked without a message box waiting
    // for an answer.
    ports.ShowError = [&](const QString&, const QString& text) { error = text; };
    TEventFrm f(nullptr, std::move(ev), true, {QStringLiteral("News")}, ports);
    f.show();
    f.Button1->click();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(f.isVisible());
    f._file->setEditText(QStringLiteral("next"));
    EXPECT_FALSE(f.cbAbove->isEnabled());
    EXPECT_FALSE(f.rightnow->isEnabled());
    // The second half lets this pass where no widget of the application has the focus, as when its
    // window is not active.
    EXPECT_TRUE(f._file->hasFocus() || !QApplication::focusWidget());
    f._time->setTime(QTime(10, 30, 0));
    f.Button1->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.EditItem().FileName, QStringLiteral("next"));
    // Time counts in days with the time of day as the fraction: 10:30 is 10.5 / 24 = 0.4375.
    // Taking off the floor removes the date, so the test does not depend on the day it runs.
    EXPECT_NEAR(f.EditItem().Time - std::floor(f.EditItem().Time), 10.5 / 24.0, 1e-6);
    EXPECT_TRUE(f.Button6->isHidden());
    // The panel has taken the event; a late OK (a screen reader can press
    // a hidden dialog's button) finds nothing to write into.
    const std::unique_ptr<TSchedule> taken = f.TakeEditItem();
    ASSERT_NE(taken, nullptr);
    f.Button1->click();
    EXPECT_EQ(taken->FileName, QStringLiteral("next"));
}

TEST_F(EventFrm, SaveAsNewLeavesTheSourceAndScreenshots) {
    TSchedule live;
    live.FileName = QStringLiteral("stop");
    live.TimeType = 1;
    auto copy = std::make_unique<TSchedule>();
    live.CloneTo(*copy);
    // Both must carry the same Id before the click, or the later check for a different one would
    // prove nothing about Button7.
    copy->Id = live.Id;
    TEventFrm f(nullptr, std::move(copy), false, {});
    f.show();
    test::SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_event_hours"));
    f.edTaskName->setText(QStringLiteral("copy"));
    f.Button7->click();
    EXPECT_TRUE(f.SaveAsNew);
    EXPECT_NE(f.EditItem().Id, live.Id);
    EXPECT_EQ(f.EditItem().TaskName, QStringLiteral("copy"));
    // The dialog owns only the copy, so the new name must not reach live.
    EXPECT_TRUE(live.TaskName.isEmpty());
}

} // namespace
} // namespace kx

namespace kx {
namespace {

TEST_F(EventFrm, ThreeActionsShowAsMultipleAndJoiningToOneBringsTheBoxBack) {
    auto ev = std::make_unique<TSchedule>();
    ev->FileName = QStringLiteral("stop\r\nnext\r\n/music/a.mp3");
    TEventEditorPorts ports;
    QStringList given;
    // Plays the multiple-actions window: rows comes in with the current actions and goes out with
    // the edited ones, and true means accepted. The blank second row is dropped, which leaves one
    // action and brings _file back.
    ports.EditActions = [&](QStringList& rows, const QString&) {
        given = rows;
        rows = {QStringLiteral("/music/a.mp3"), QStringLiteral("   ")};
        return true;
    };
    TEventFrm f(nullptr, std::move(ev), false, {}, ports);
    f.show();
    EXPECT_TRUE(f.edMultipleActns->isVisible());
    EXPECT_FALSE(f._file->isVisible());
    EXPECT_FALSE(f.BitBtn1->isEnabled());
    EXPECT_FALSE(f.Button4->isEnabled());
    EXPECT_TRUE(f.rightnow->isEnabled());
    test::SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_event_multiple_actions"));
    f.BitBtn3->click();
    EXPECT_EQ(given, (QStringList{"stop", "next", "/music/a.mp3"}));
    EXPECT_TRUE(f._file->isVisible());
    EXPECT_EQ(f._file->currentText(), QStringLiteral("/music/a.mp3"));
    f.Button1->click();
    EXPECT_EQ(f.EditItem().FileName, QStringLiteral("/music/a.mp3"));
}

TEST_F(EventFrm, TimeOfDayScreenshot) {
    auto ev = std::make_unique<TSchedule>();
    ev->FileName = QStringLiteral("/music/news.mp3");
    // 25 repeats of 60 minutes are 1500, past the 1440 of a day, so the warning image has to show.
    ev->bRepeat = true;
    ev->nRepeatPer = 60;
    ev->nRepeat = 25;
    ev->RepeatLimit = true;
    TEventFrm f(nullptr, std::move(ev), true, {});
    f.show();
    EXPECT_TRUE(f.imgRptWarning->isVisible());
    EXPECT_TRUE(f.Label10->isVisible());
    test::SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_event_time_of_day"));
}

TEST_F(EventFrm, SetDefaultWritesTheDefaultEventSection) {
    auto ev = std::make_unique<TSchedule>();
    ev->FileName = QStringLiteral("stop");
    ev->TaskName = QStringLiteral("Default news");
    TEventFrm f(nullptr, std::move(ev), true, {});
    f.show();
    // The folder for the presets is made first, since a file cannot be created in a folder that
    // does not exist; mkpath does no harm if it is there.
    QDir().mkpath(DataFolder() + QStringLiteral("Presets"));
    ASSERT_TRUE(f.SetDefaultClick());
    TKxIniFile ini(DefaultEventFile());
    TSchedule back;
    // Read into a fresh event, so the values compared can only come from the file and not from the
    // dialog.
    ReadScheduleEvent(ini, back, kDefaultEventSection);
    EXPECT_EQ(back.TaskName, QStringLiteral("Default news"));
    EXPECT_EQ(back.FileName, QStringLiteral("stop"));
}

} // namespace
} // namespace kx
