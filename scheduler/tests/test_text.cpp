// The event text form of the remote control, and the import of advertisement
// schedules with every kind of bad file.
#include "scheduler/ov_schedulefile.h"
#include "scheduler/ov_scheduletext.h"
#include "scheduler/tests/scheduler_fixture.h"

#include <QtCore/QFile>

#include <sys/stat.h>

namespace schedtest {
namespace {

// Checks two ways in which events enter the scheduler as text. ScheduleToStrings writes an event
// as Name=value entries and StringsToSchedule reads them back, reporting a bad value as
// EScheduleTextError. UpdateSpotplanEvents takes a file of event sections, replaces the events
// named "[Spotplan]" and logs the outcome; when the file can't be read properly it returns false
// and the old events stay. The tests build such files in the fixture's folder and compare the
// event list and the log afterwards.
TEST(EventText, FiftyThreeLinesAndBack) {
    TSchedule e;
    e.FileName = QStringLiteral("/m/a.mp3\r\nnext");
    // Date and time add up to one number, whole days plus a fraction of a day.
    e.Time = EncodeDate(QDate(2026, 3, 2)) + EncodeTime(QTime(8, 30, 5));
    SetMaskFromText(e.Weeks, QStringLiteral("01"));
    const QStringList lines = ScheduleToStrings(e);
    ASSERT_EQ(lines.size(), 53);
    EXPECT_EQ(lines[0], "EnabledEvent=True");
    EXPECT_EQ(lines[48], "Id=" + e.Id);
    // DelTaskTime was never set, and a date-time of zero is written as 1899-12-30.
    EXPECT_EQ(lines.mid(49), QStringList({"Days=1111111", "Weeks=01", "Time=2026-03-02 08:30:05",
                                          "DelTaskTime=1899-12-30 00:00:00"}));
    // The line break in FileName stays inside its entry, so the 53 are list entries and not lines
    // of text.
    EXPECT_TRUE(lines.contains("FileName=/m/a.mp3\r\nnext"));
    EXPECT_TRUE(lines.contains("IntTimeToStart=0"));

    TSchedule back;
    StringsToSchedule(back, lines);
    EXPECT_EQ(ScheduleToStrings(back), lines);
}

TEST(EventText, PartialListsAndConversionErrors) {
    TSchedule e;
    e.TaskName = QStringLiteral("old");
    StringsToSchedule(e, {"TaskName=Morning", "Days=0111110"});
    EXPECT_EQ(e.TaskName, "Morning");
    EXPECT_EQ(e.DaysText(), "0111110");
    EXPECT_EQ(e.Weeks[0], '\0') << "the missing Weeks value ends the mask at once";
    EXPECT_TRUE(e.EnabledEvent);

    // The name is matched in lower case, but the value is not, so this switches an enabled event
    // off.
    StringsToSchedule(e, {"enabledevent=true"});
    EXPECT_FALSE(e.EnabledEvent) << "only \"True\" is true";

    TSchedule f;
    try {
        // MuteLev comes first in this list, yet FileName and Imm still get set: fields are read in
        // their declared order, so an error leaves the event partly updated.
        StringsToSchedule(f, {"MuteLev=loud", "FileName=/m/x.mp3", "Imm=True", "Shuffle=True"});
        FAIL() << "no error";
    } catch (const EScheduleTextError& err) {
        EXPECT_EQ(err.Message(), "'loud' is not a valid integer value");
    }
    EXPECT_EQ(f.FileName, "/m/x.mp3") << "declared before MuteLev: already set";
    EXPECT_TRUE(f.Imm);
    EXPECT_FALSE(f.Shuffle) << "declared after MuteLev: untouched";
    EXPECT_THROW(StringsToSchedule(f, {"Time=tomorrow"}), EScheduleTextError);
    StringsToSchedule(f, {"Time=2026-03-02 08:30"});
    // Seconds left out of the text count as zero.
    EXPECT_EQ(f.Time, EncodeDate(QDate(2026, 3, 2)) + EncodeTime(QTime(8, 30)));
}

class SpotplanTest : public SchedulerTest {
protected:
    QString Sdl(const QString& name, const QStringList& sections) {
        QString text;
        for (const QString& s : sections)
            text += s;
        const QString path = Dir.filePath(name);
        // The file starts with the UTF-8 byte order mark, which the UTF-16 case further down
        // lacks.
        kx::test::WriteAll(path, "\xEF\xBB\xBF" + text.toUtf8());
        return path;
    }
    static QString Section(int i, const QString& body) {
        // The body is put in last, so a percent sign in it can't be taken for a placeholder.
        return QStringLiteral("[event%1]\r\nTaskName=[Spotplan]\r\n%2\r\n").arg(i).arg(body);
    }
    QStringList Files() const {
        QStringList out;
        for (const auto& e : E->EventList())
            out << e->FileName;
        return out;
    }
};

TEST_F(SpotplanTest, ReplacesTheAdvertEventsKeepingTheOthers) {
    for (int i = 0; i < 7; ++i)
        Add([i](TSchedule& e) {
            e.FileName = QStringLiteral("/m/%1.mp3").arg(i);
            if (i == 1 || i == 4) e.TaskName = QStringLiteral("[Spotplan]");
        });
    // The tab in section 2 separates two actions; the send command costs the event its track as
    // well.
    const QString file =
        Sdl("ads.sdl", {Section(0, "FileName=/ads/a.mp3"), Section(1, "FileName=/ads/b.mp3"),
                        Section(2, "FileName=/ads/c.mp3\tsend com1 x"), Section(3, "FileName=/ads/d.mp3"),
                        Section(4, "FileName=run /bin/sh")});
    EXPECT_TRUE(E->UpdateSpotplanEvents(file));
    // The five other events keep their order and the three accepted adverts follow: 7 - 2 + 3 = 8.
    EXPECT_EQ(Files(), QStringList({"/m/0.mp3", "/m/2.mp3", "/m/3.mp3", "/m/5.mp3", "/m/6.mp3", "/ads/a.mp3",
                                    "/ads/b.mp3", "/ads/d.mp3"}));
    EXPECT_EQ(CountLog("Spotplan: events successfully updated"), 1);
    EXPECT_EQ(CountLog("Spotplan: an event that runs \"send com1 x\" was left out"), 1);
    EXPECT_EQ(CountLog("Spotplan: an event that runs \"run /bin/sh\" was left out"), 1);
    EXPECT_EQ(Rows.Count(), 8) << "the list shows the new events";
}

TEST_F(SpotplanTest, BadFilesKeepTheAdverts) {
    Add([](TSchedule& e) {
        e.FileName = "/ads/keep.mp3";
        e.TaskName = "[Spotplan]";
    });
    const QString fifo = Dir.filePath("fifo.sdl");
    // A plain open for reading would block here, as nothing ever writes to the pipe.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = Dir.filePath("zero.sdl");
    // Reading this link to its end would never finish.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    const QString big = Dir.filePath("big.sdl");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(65LL * 1024 * 1024)); // sparse
    }
    auto write = [&](const char* name, const QByteArray& bytes) {
        kx::test::WriteAll(Dir.filePath(name), bytes);
        return Dir.filePath(name);
    };
    // The explicit length carries the NUL into the array; without it the text would end at "a".
    const QString nul = write("nul.sdl", QByteArray("[event0]\r\nFileName=a\0b\r\n", 23));
    // C3 opens a two-byte sequence, but 28 is no continuation byte.
    const QString badUtf8 = write("utf8.sdl", "\xEF\xBB\xBF[event0]\r\nFileName=\xC3\x28\r\n");
    QByteArray utf16;
    // A zero after each ASCII byte gives little-endian UTF-16, here without a byte order mark.
    for (char c : QByteArray("[event0]\r\nFileName=x.mp3\r\n"))
        utf16.append(c).append('\0');
    const QString noBom16 = write("utf16.sdl", utf16);
    for (const QString& file : {Dir.filePath("missing.sdl"), fifo, zero, big, nul, badUtf8, noBom16}) {
        EXPECT_FALSE(E->UpdateSpotplanEvents(file)) << file;
        // An ASSERT, because the next line reads event 0 and needs it to exist.
        ASSERT_EQ(E->EventCount(), 1) << file;
        EXPECT_EQ(E->Event(0)->FileName, "/ads/keep.mp3");
    }
    int errors = 0;
    for (int i = 0; i < Log.Count(); ++i)
        errors += std::as_const(*Log._items[i]).SubItems[0] == "error";
    // Seven files, one error line for each.
    EXPECT_EQ(errors, 7);
    EXPECT_EQ(CountLog("Spotplan: events successfully updated"), 0);
}

TEST_F(SpotplanTest, OutOfRangeValuesLoadWithinBounds) {
    const QString file =
        Sdl("odd.sdl", {Section(0, "FileName=next\r\nRepeat=1\r\nRepeatLimit=1\r\n"
                                   "RepeatCount=2000000000\r\nRepeatPeriod=1\r\nDateTime=2024-02-30 25:61"),
                        Section(1, "FileName=next\r\nRepeat=1\r\nRepeatPeriod=-5"),
                        Section(2, "FileName=next\r\nRepeatCount=99999999999\r\nMuteLev=-40")});
    EXPECT_TRUE(E->UpdateSpotplanEvents(file));
    ASSERT_EQ(E->EventCount(), 3);
    // 2000000000 still fits in 32 bits (up to 2147483647) and is kept, while 99999999999 in
    // section 2 does not fit.
    EXPECT_EQ(E->Event(0)->nRepeat, 2000000000);
    EXPECT_EQ(E->Event(0)->Time, 0.0) << "an impossible date reads as the zero date-time";
    EXPECT_EQ(E->Event(2)->nRepeat, 1) << "beyond 32 bits: the default";
    StartAt(QDate(2026, 3, 2), QTime(0, 0, 30));
    // From 00:00:30 to 00:01:31 one full minute passes, 00:01:00, so each of the two repeating
    // events runs once.
    H.Advance(61 * 1000);
    // The period of -5 has been raised to 1.
    EXPECT_EQ(E->Event(1)->nRepeatPer, 1);
    // Every minute: the huge series and the negative period both run.
    EXPECT_EQ(Cmds.Calls.size(), 2u);
}

} // namespace
} // namespace schedtest
