// Schedule files: every key and its order, the reader's defaults, files
// written by the Windows program, damaged files, saving only the selected
// events, and what Python's configparser reads of a file we save.
#include "scheduler/ov_schedulefile.h"
#include "scheduler/tests/scheduler_fixture.h"
#include "tests/support/kx_sourcepath.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace schedtest {
namespace {

// Saves events to schedule files and loads them back, comparing the fields, the raw bytes and the
// state the engine keeps about its current file. Input files made elsewhere come from the data
// folder beside this source, while files the tests write go into the fixture's Dir.
// ScheduleEventValues gives an event's keys and values in file form, and serves as the reference
// for both the engine's own reader and Python's. Loading replaces the events unless the second
// argument asks to append, so references to events taken earlier must not be used after a
// replacing load.
QString DataPath(const char* name) {
    return kx::test::SourceFolder(__FILE__) + QStringLiteral("/data/") + QString::fromUtf8(name);
}

class ScheduleFileTest : public SchedulerTest {
protected:
    QString Path(const char* name) { return Dir.filePath(QString::fromUtf8(name)); }
    QString Saved(const QString& file) { return QString::fromUtf8(kx::test::ReadAll(file)); }
};

// Line breaks inside FileName cannot stand in a one-line value, so they are written as tabs and
// turned back into \r\n by the reader. The blanks around the whole text are dropped on the way.
TEST_F(ScheduleFileTest, WritesEveryKeyInOrderAndReadsItBack) {
    TSchedule& a = Add([](TSchedule& e) {
        e.FileName = QStringLiteral("  /m/one.mp3\r\nnext\r\n/m/two.mp3  ");
        e.Time = EncodeDate(QDate(2024, 2, 29)) + At(8, 0);
        e.TaskName = QStringLiteral("Morning 100% ; #1");
        e.SetDaysText(QStringLiteral("0111110"));
        e.bRepeat = true;
        e.nRepeatPer = 15;
        e.DelTaskTime = EncodeDate(QDate(2025, 1, 2)) + At(23, 59, 58);
        e.FontColor = 255;
        e.GroupName = QStringLiteral("Ads");
    });
    // Both flags are set so that the checks after the load can tell a reset from a value that was
    // never changed.
    a.StartFlag = true;
    a.WasStartedLast = true;
    ASSERT_TRUE(E->SaveSchedule(Path("a.sdl")));
    const QByteArray bytes = kx::test::ReadAll(Path("a.sdl"));
    // The file opens with the UTF-8 byte order mark and its lines end in \r\n.
    ASSERT_TRUE(
        bytes.startsWith("\xEF\xBB\xBF[event0]\r\nEnabledEvent=1\r\nDateTime=2024-02-29 08:00:00\r\n"));
    EXPECT_TRUE(bytes.contains("FileName=/m/one.mp3\tnext\t/m/two.mp3\r\n"));
    QStringList keys;
    for (const auto& [k, v] : ScheduleEventValues(a))
        keys << k;
    // The order is part of the format here: a new key or a moved one has to be entered in this
    // list too.
    EXPECT_EQ(
        keys.join(u','),
        "EnabledEvent,DateTime,FileName,TaskName,UseDate,EveryYear,Immediately,Above,MuteLev,Days,Weeks,"
        "UseWeeks,DelPrev,DoNotRunIfStopped,PausePlaylist,Shuffle,Repeat,RepeatPeriod,RepeatCount,"
        "RepeatLimit,Enqueue,ClearPlaylist,UseDaysOfWeek,Hours,Minutes,Seconds,TimeType,MaxTimeWaitOn,"
        "DoNotMarkAsScheduled,MaxTimeWaitSec,WaitAction,TaskNameAsTitle,DTMFOn,DTMFString,DTMFExitOn,"
        "DTMFExitString,DTMFOnly,FontColor,BackColor,GroupName,UseFillers,FillersRecurse,FillersSource,"
        "FillerMaxAmount,Minimized,DelTask,DelTaskTime,DelTaskUseDate,DelTaskEveryYear,ID");
    // The .bak is there after the very first save, when there was no older file to keep.
    EXPECT_TRUE(QFileInfo::exists(Path("a.sdl") + ".bak"));
    EXPECT_EQ(E->CurrentScheduleFile(), Path("a.sdl"));

    // Loaded again: the same event, run-time state reset. Loading replaces the events, so
    // what `a` held is taken before.
    const QString id = a.Id;
    const auto written = ScheduleEventValues(a);
    ASSERT_TRUE(E->LoadSchedule(Path("a.sdl"), false));
    ASSERT_EQ(E->EventCount(), 1);
    const TSchedule& b = *E->Event(0);
    EXPECT_EQ(b.FileName, "/m/one.mp3\r\nnext\r\n/m/two.mp3");
    EXPECT_EQ(b.Id, id);
    EXPECT_EQ(ScheduleEventValues(b), written) << "every key as written";
    EXPECT_FALSE(b.StartFlag);
    EXPECT_FALSE(b.WasStartedLast);
    EXPECT_EQ(b.IntTimeToStart, 2147483647.0);
    EXPECT_EQ(b.ItemImageIndex, 57) << "set by the list rebuild: a repeating file, not started last";
}

TEST_F(ScheduleFileTest, WindowsFilesLoadAsWritten) {
    // The short date in windows_ansi.sdl is read by the default locale, so that has to be set
    // before the load.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(E->LoadSchedule(DataPath("windows_utf8.sdl"), false));
    ASSERT_EQ(E->EventCount(), 2);
    const TSchedule& a = *E->Event(0);
    EXPECT_EQ(a.Time, EncodeDate(QDate(2024, 2, 29)) + At(8, 0));
    EXPECT_EQ(a.FileName, "C:\\Music\\News.mp3\r\nnext\r\nD:\\Jingles\\Bed.mp3");
    EXPECT_EQ(a.TaskName, QStringLiteral("Morning news \u00e9t\u00e9"));
    EXPECT_TRUE(a.Imm);
    EXPECT_EQ(a.MuteLev, 35);
    // "101": 1, 0, 1, a zero character, then the default 1s; only Monday is off.
    EXPECT_EQ(a.Days, (std::array<char, 7>{'1', '0', '1', '\0', '1', '1', '1'}));
    // The same pattern as Days, but the places behind the zero character default to '0': '0', '1',
    // zero, '0', '0'.
    EXPECT_EQ(a.Weeks, (std::array<char, 5>{'0', '1', '\0', '0', '0'}));
    // Only the character '0' switches a day off, so the zero character at index 3 counts as on.
    EXPECT_TRUE(a.IsDayEnabled(3) && !a.IsDayEnabled(1));
    EXPECT_EQ(a.nRepeatPer, 0);
    EXPECT_EQ(a.nRepeat, 3);
    EXPECT_EQ(a.MaxTimeWaitSec, 90);
    EXPECT_EQ(a.MaxTimeWaitAction, 1);
    EXPECT_EQ(a.DTMFString, "123,45");
    EXPECT_EQ(a.FontColor, 255);
    // Colours are signed: this one lies 5 above the lowest 32-bit integer and must keep its sign.
    EXPECT_EQ(a.BackColor, -2147483643);
    EXPECT_FALSE(a.FillersRecurse);
    EXPECT_TRUE(a.Minimized);
    EXPECT_EQ(a.DelTaskAction, 2);
    EXPECT_EQ(a.Id, "ABCDEFGHIJKLMNOPQRST");
    // Missing keys take the reader's defaults; a duplicate ID gets a fresh one.
    const TSchedule& b = *E->Event(1);
    EXPECT_EQ(b.Time, EncodeDate(QDate(2024, 2, 29)) + At(8, 0)) << "seconds are optional";
    EXPECT_EQ(b.MuteLev, 50) << "not 70 as a new event";
    EXPECT_EQ(b.FillerMaxAmount, 120);
    EXPECT_EQ(b.nRepeatPer, 10);
    EXPECT_EQ(b.nRepeat, 1);
    EXPECT_EQ(b.Hours, "000000000000000000000000");
    EXPECT_TRUE(b.DelPrev && b.UseDaysOfWeek && b.EnabledEvent && b.FillersRecurse);
    EXPECT_EQ(b.FontColor, -2147483640);
    EXPECT_EQ(b.DaysText(), "1111111");
    EXPECT_NE(b.Id, a.Id);
    EXPECT_EQ(b.Id.size(), 20);

    // windows-1252 without a mark, the short date of the system, bad values.
    ASSERT_TRUE(E->LoadSchedule(DataPath("windows_ansi.sdl"), true));
    // Appending puts the two new events behind the two already loaded, at indexes 2 and 3.
    ASSERT_EQ(E->EventCount(), 4);
    const TSchedule& c = *E->Event(2);
    EXPECT_EQ(c.FileName, QStringLiteral("C:\\Musique\\Caf\u00e9.mp3"));
    EXPECT_EQ(c.Time, EncodeDate(QDate(2024, 2, 29)) + At(8, 0));
    EXPECT_EQ(c.MuteLev, 50) << "a value that is no number reads as the default";
    const TSchedule& d = *E->Event(3);
    // A date that cannot be read gives 0 and does not fail the load; no error is reported for it
    // either.
    EXPECT_EQ(d.Time, 0.0);
    EXPECT_EQ(d.Days, (std::array<char, 7>{'1', '0', '\0', '1', '1', '1', '1'}));
    EXPECT_EQ(d.Id.size(), 20);
    EXPECT_EQ(E->CurrentScheduleFile(), DataPath("windows_utf8.sdl")) << "appending keeps the current file";
    EXPECT_TRUE(Host.Errors.empty());
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());

    // An identifier-less event gets a new identifier on every load.
    const QString first = d.Id;
    // This load replaces the events, so the one that was at index 3 is now at index 1. Its
    // identifier was copied before, as d refers to an event that is now gone.
    ASSERT_TRUE(E->LoadSchedule(DataPath("windows_ansi.sdl"), false));
    EXPECT_NE(E->Event(1)->Id, first);
}

TEST_F(ScheduleFileTest, MissingDamagedAndUnwritableFiles) {
    Add([](TSchedule& e) { e.FileName = QStringLiteral("/m/keep.mp3"); });
    // This save also leaves good.sdl.bak, which the damaged file further down is recovered from.
    ASSERT_TRUE(E->SaveSchedule(Path("good.sdl")));
    // A missing file changes nothing and says nothing.
    EXPECT_FALSE(E->LoadSchedule(Path("missing.sdl"), false));
    EXPECT_EQ(E->EventCount(), 1);
    EXPECT_EQ(E->CurrentScheduleFile(), Path("good.sdl"));
    EXPECT_TRUE(Host.Errors.empty());

    // A file that is not text (a crash left garbage) is read from its .bak.
    ASSERT_TRUE(
        kx::test::WriteAll(Path("good.sdl"), QByteArray("\xEF\xBB\xBF[event0]\r\nFileName=\xFF\xFE", 24)));
    // The mark and the section line are intact, but the last two of the 24 bytes, FF and FE, can
    // never occur in UTF-8.
    ASSERT_TRUE(E->LoadSchedule(Path("good.sdl"), false));
    ASSERT_EQ(E->EventCount(), 1);
    EXPECT_EQ(E->Event(0)->FileName, "/m/keep.mp3");
    // Without a .bak: an error, and the events stay.
    ASSERT_TRUE(kx::test::WriteAll(Path("bad.sdl"), QByteArray("[event0]\r\nFileName=a\0b\r\n", 23)));
    // The explicit length above keeps the zero byte in the data; a plain C string would end at it.
    // WriteAll is used instead of SaveSchedule, so there is no .bak to turn to.
    EXPECT_FALSE(E->LoadSchedule(Path("bad.sdl"), false));
    // One error in all: the recovery from the .bak before it was silent.
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_TRUE(Host.Errors[0].startsWith("Error!: Unable to load scheduled events! (")) << Host.Errors[0];
    EXPECT_EQ(E->EventCount(), 1);
    EXPECT_EQ(E->CurrentScheduleFile(), Path("good.sdl"));
    // A file without sections is an empty schedule.
    ASSERT_TRUE(kx::test::WriteAll(Path("empty.sdl"), "; nothing\r\n"));
    // An empty schedule is a successful load, so it removes the events and becomes the current
    // file, which the last check of this test relies on.
    EXPECT_TRUE(E->LoadSchedule(Path("empty.sdl"), false));
    EXPECT_EQ(E->EventCount(), 0);

    // A save that cannot be written says so and leaves the old file.
    Add([](TSchedule&) {});
    // A directory under that name makes the write fail without any change of permissions.
    QDir().mkpath(Path("dir.sdl"));
    EXPECT_FALSE(E->SaveSchedule(Path("dir.sdl")));
    ASSERT_EQ(Host.Errors.size(), 2u);
    EXPECT_TRUE(Host.Errors[1].startsWith("Error!: Unable to save scheduled events! (")) << Host.Errors[1];
    EXPECT_EQ(E->CurrentScheduleFile(), Path("empty.sdl"));
}

TEST_F(ScheduleFileTest, SavesOnlySelectedEventsAndWritesMasksWithoutZeros) {
    for (int i = 0; i < 5; ++i)
        Add([i](TSchedule& e) { e.FileName = QStringLiteral("/m/%1.mp3").arg(i); });
    // Two characters leave a zero character at index 2 of the mask. The text written ends before
    // it, giving "01".
    SetMaskFromText(E->Event(1)->Weeks, QStringLiteral("01"));
    // The selection is made on list rows, so the rows must exist before FindScheduleListItem can
    // turn an event index into a row.
    E->UpdateScheduleList();
    Rows.SetSelected(E->FindScheduleListItem(1), true);
    Rows.SetSelected(E->FindScheduleListItem(3), true);
    ASSERT_TRUE(E->SaveSchedule(Path("sel.sdl"), soSelectedOnly | soDoNotChangeCurrentFile));
    TKxIniFile ini(Path("sel.sdl"));
    // Sections keep the index of their event and are not numbered afresh, so gaps are normal.
    EXPECT_EQ(ini.ReadSections(), QStringList({"event1", "event3"}));
    EXPECT_EQ(ini.ReadString("event1", "Weeks"), "01");
    EXPECT_EQ(ini.ReadString("event3", "Days"), "1111111");
    // A zero byte in the file would make the reader refuse it as damaged.
    EXPECT_FALSE(kx::test::ReadAll(Path("sel.sdl")).contains('\0'));
    // Nothing was loaded or saved before, and soDoNotChangeCurrentFile keeps this save from naming
    // a current file.
    EXPECT_TRUE(E->CurrentScheduleFile().isEmpty());
}

TEST_F(ScheduleFileTest, PythonConfigparserReadsEveryKeyAsWeWroteIt) {
    // Without python3 the test fails and is not skipped, so a missing tool cannot pass unnoticed.
    if (!kx::test::HaveTool("python3")) GTEST_FAIL() << "python3 is needed";
    Add([](TSchedule& e) {
        e.FileName = QStringLiteral(
            "/m/S\u00e3o Paulo.mp3\r\nweather s\u00e3o paulo,br\r\nrun /bin/echo \"a b\" $HOME");
        // The values carry characters that an INI reader may treat as syntax: % for interpolation,
        // ; and # for comments, = as a separator and [x] as a section.
        e.TaskName = QStringLiteral("50% = half; #tag [x]");
        e.DTMFString = QStringLiteral("1#,*2");
        e.Hours = QStringLiteral("000000001000000000000001");
        e.Minutes = QStringLiteral("0, 30");
    });
    Add([](TSchedule& e) {
        // A bare \n, unlike the \r\n in FileName above, must not break the value into a second
        // line of the file.
        e.TaskName = QStringLiteral("multi\nline");
        e.SetWeeksText(QStringLiteral("0"));
        SetMaskFromText(e.Days, QStringLiteral("01"));
    });
    ASSERT_TRUE(E->SaveSchedule(Path("py.sdl")));
    const auto r =
        kx::test::RunTool(QStringLiteral("python3"),
                          {kx::test::SourceFolder(__FILE__) + "/sdl_configparser.py", Path("py.sdl")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject all = QJsonDocument::fromJson(r.out).object();
    ASSERT_EQ(all.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject section = all.value(QStringLiteral("event%1").arg(i)).toObject();
        const auto ours = ScheduleEventValues(*E->Event(i));
        // The count catches extra keys, and also a missing key whose value is empty: toString() of
        // an absent key gives an empty text, which the loop below would take as equal.
        EXPECT_EQ(section.size(), int(ours.size()));
        for (const auto& [key, value] : ours)
            EXPECT_EQ(section.value(key).toString(), value) << "event" << i << " " << key.toStdString();
    }
}

} // namespace
} // namespace schedtest
