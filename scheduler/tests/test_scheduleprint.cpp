// Printing the schedule: the events filled into the template in list order,
// escaped and never expanded twice, the week order of the locale, the
// template's markers checked, and the failures that show no window.
#include "foundation/ov_schedule.h"
#include "playout/tests/playout_fixture.h"
#include "scheduler/ov_scheduleprint.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_sourcepath.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/print/print_template.h"

#include <gtest/gtest.h>

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTime>

#include <memory>
#include <vector>

using namespace kx;
using namespace kx::test;

namespace {

using TEvents = std::vector<std::unique_ptr<TSchedule>>;

// A TDateTime counts whole days, with the time of day as a fraction. The milliseconds since
// midnight are therefore divided by the 86,400,000 of a full day: 06:00:00 is 21,600,000 ms and
// adds 0.25.
TDateTime At(int y, int m, int d, int h, int n, int s) {
    return EncodeDate(QDate(y, m, d)) + QTime(h, n, s).msecsSinceStartOfDay() / 86400000.0;
}

// Appends an event that has no weekdays and starts on 1 January 2026 at 06:00, and returns it for
// further changes. The reference stays valid while the list grows, because the vector moves only
// the pointers and not the events they own.
TSchedule& Add(TEvents& list, const QString& name, const QString& file) {
    list.push_back(std::make_unique<TSchedule>());
    TSchedule& e = *list.back();
    e.TaskName = name;
    e.FileName = file;
    e.UseDaysOfWeek = false;
    e.Time = At(2026, 1, 1, 6, 0, 0);
    return e;
}

// Needs at least seven characters, Sunday first, so "0101010" means Monday, Wednesday and Friday.
// It also switches the weekdays on, so a caller that wants them off must reset the flag
// afterwards.
void Days(TSchedule& e, const char* sundayFirst) {
    e.UseDaysOfWeek = true;
    for (size_t i = 0; i < 7; ++i) e.Days[i] = sundayFirst[i];
}

// Twelve events covering every placeholder's cases.
TEvents Fixture() {
    // The order and the values here are tied to data/schedule_print_en_US.htm, which is compared
    // byte for byte. Adding, moving or changing an event means updating that file too.
    TEvents l;
    TSchedule& dated = Add(l, "Morning show", "/music/morning.m3u8");
    dated.UseDate = true;
    dated.Time = At(2026, 3, 14, 7, 30, 0);
    TSchedule& yearly = Add(l, "Christmas Eve", "/music/xmas/");
    yearly.UseDate = true;
    yearly.EveryYear = true;
    yearly.Time = At(2026, 12, 24, 18, 0, 5);
    TSchedule& hours = Add(l, "Top of the hour", "/jingles/id.mp3");
    hours.TimeType = 1;
    hours.bRepeat = true;
    hours.nRepeatPer = 15;
    hours.nRepeat = 4;
    Days(Add(l, "Mon Wed Fri", "news"), "0101010");
    Days(Add(l, "Every day", "saytime=/sounds/time"), "1111111");
    Add(l, "No weekdays", "stop");
    Add(l, "Three actions", "stop\r\nsetvol 50 0\r\nnext");
    // Markup characters in both the name and the file, and a placeholder inside the name: the name
    // has to come out escaped, with its %date still literal.
    Add(l, "<b>Rock & Roll</b> %date", "/music/a&b <live>.mp3");
    Add(l, "", "relaystop");
    TSchedule& repeats = Add(l, "Repeated", "next");
    repeats.bRepeat = true;
    repeats.nRepeatPer = 30;
    repeats.nRepeat = 3;
    Add(l, "Odd time type", "stopoverlays").TimeType = 2;
    Days(Add(l, "Weekend", "generate Weekend"), "1000001");
    return l;
}

// Gives each test its own data folder holding a copy of the shipped template, and collects what
// PrintSchedule reports through its ports.
class SchedulePrint_ : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Data;
    QStringList Errors;
    QString Url, Templ;
    void SetUp() override {
        ScratchDataFolder();
        // The trailing slash matters, since paths are built by plain joining, as in Data + "Temp".
        Data = Dir.path() + "/";
        QDir().mkpath(Data + "Templates");
        // QFile::copy does not create folders, so Templates has to exist first. A failed assertion
        // here keeps the test body from running.
        ASSERT_TRUE(QFile::copy(ShippedTemplate(), ScheduleTemplateFile(Data)));
    }
    static QString ShippedTemplate() {
        return SourceFolder(__FILE__) + "/../../data/Templates/PrintScheduler.htm";
    }
    // Errors grows with each message, and Url and Templ keep the values of the last window shown.
    // A test that expects a failure must clear what earlier calls left behind.
    bool Print(const TEvents& events, const QLocale& locale) {
        TPrintSchedulePorts ports;
        ports.ShowError = [&](const QString& e) { Errors << e; };
        ports.ShowWindow = [&](const QString& url, const QString& t) {
            Url = url;
            Templ = t;
        };
        return PrintSchedule(Data, events, locale, ports);
    }
    // The printed row of the event named name.
    static QString Row(const QString& page, const QString& name) {
        // The name is compared with the page's text, so it must be given as printed, after
        // escaping. With no such row the result is empty and the caller's contains() check fails.
        for (const QString& line : page.split("\r\n"))
            if (line.startsWith("<tr><td>" + name + "</td>")) return line;
        return {};
    }
};

TEST_F(SchedulePrint_, TwelveEventsGiveTheExpectedPage) {
    ASSERT_TRUE(Print(Fixture(), QLocale("en_US")));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    const QString page = SchedulePageFile(Data);
    EXPECT_EQ(Url, "file://" + QDir::cleanPath(page));
    EXPECT_EQ(Templ, ScheduleTemplateFile(Data));
    const QByteArray expected = ReadAll(SourceFolder(__FILE__) + "/data/schedule_print_en_US.htm");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(ReadAll(page), expected);
    // Leaves the real page in the working folder on a mismatch, so that it can be compared with
    // the expected file.
    if (ReadAll(page) != expected) WriteAll(QDir::currentPath() + "/schedule_print_en_US.actual.htm", ReadAll(page));

    // Under en_GB the week starts on Monday: the weekend prints Saturday first.
    ASSERT_TRUE(Print(Fixture(), QLocale("en_GB")));
    const QString gb = QString::fromUtf8(ReadAll(page)).mid(1);
    EXPECT_TRUE(Row(gb, "Weekend").contains("<td> Sat Sun</td>")) << Row(gb, "Weekend").toStdString();
    EXPECT_TRUE(Row(gb, "Mon Wed Fri").contains("<td> Mon Wed Fri</td>"));
    EXPECT_TRUE(Row(gb, "Morning show").contains("<td>14/03/2026</td>")) << Row(gb, "Morning show").toStdString();

    // The page is well-formed HTML, as is the shipped template.
    KX_NEED_TOOL("xmllint");
    for (const QString& f : {ShippedTemplate(), page}) {
        // With --noout xmllint prints no document, so whatever it does write is a complaint about
        // the page.
        const TToolResult r = RunTool("xmllint", {"--html", "--noout", f});
        EXPECT_EQ(r.exitCode, 0) << f.toStdString();
        EXPECT_TRUE(r.out.isEmpty() && r.err.isEmpty()) << r.err.toStdString();
    }
}

TEST_F(SchedulePrint_, PlaceholdersMarkersAndWeekdays) {
    struct TCase {
        const char* Template;
        QString Page; // without the byte-order mark
    } cases[] = {
        // The start marker's line end is dropped, never another character.
        {"<h>\r\n<!--EVENTITEMSTART--><tr>%name</tr><!--EVENTITEMEND--><f>", "<h>\r\n\r\n<tr>A</tr>\r\n<f>\r\n"},
        {"<h><!--EVENTITEMSTART-->\n%name|%name<!--EVENTITEMEND-->", "<h>\r\nA|A\r\n\r\n"},
        // A value is never expanded again; an unknown placeholder stays.
        {"<!--EVENTITEMSTART-->%name %names %filename%x<!--EVENTITEMEND-->", "\r\nA As %date&amp;%name%x\r\n\r\n"},
    };
    TEvents one;
    // The file name is itself made of placeholders. In the third template %filename gives
    // "%date&amp;%name", escaped but not filled in again, and %names gives "As": the value of
    // %name followed by the letter s.
    Add(one, "A", "%date&%name");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Template);
        TPrintTemplate parts;
        QString error;
        ASSERT_TRUE(SplitPrintTemplate(c.Template, QString::fromUtf16(kScheduleItemStart),
                                       QString::fromUtf16(kScheduleItemEnd), parts, error));
        // The head, the rows and the foot are each followed by CR LF. That is why the second page
        // ends in two line ends: one after "A|A" and one after its empty foot.
        EXPECT_EQ(FillScheduleTemplate(parts, one, QLocale("en_US")), c.Page);
    }

    // Refused templates name the marker.
    const struct {
        const char* Template;
        // The marker the message must contain. In the third template both markers exist, but no
        // end marker follows the start, so the end marker is the one named.
        const char* Named;
    } broken[] = {
        {"no markers", "<!--EVENTITEMSTART-->"},
        {"<!--EVENTITEMSTART--> no end", "<!--EVENTITEMEND-->"},
        {"<!--EVENTITEMEND--> x <!--EVENTITEMSTART-->", "<!--EVENTITEMEND-->"},
    };
    for (const auto& b : broken) {
        TPrintTemplate parts;
        QString error;
        EXPECT_FALSE(SplitPrintTemplate(b.Template, QString::fromUtf16(kScheduleItemStart),
                                        QString::fromUtf16(kScheduleItemEnd), parts, error));
        EXPECT_TRUE(error.contains(b.Named)) << error.toStdString();
        // The same broken template again, now read from disk by PrintSchedule: the splitter's
        // message must arrive once, behind the general prefix, and no window may open.
        WriteAll(ScheduleTemplateFile(Data), b.Template);
        Errors.clear();
        Url.clear();
        EXPECT_FALSE(Print({}, QLocale("en_US")));
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].startsWith("Failed to create HTML file for scheduler. Error: "));
        EXPECT_TRUE(Errors[0].contains(b.Named));
        EXPECT_TRUE(Url.isEmpty());
    }

    // Weekdays, as many ways as an event can hold them.
    const struct {
        const char* Days;
        bool Use;
        // Each day has a blank before it, while a full week becomes "All" in German too. The order
        // follows the locale: "1000001" gives Sunday first in en_US but Saturday first in de_DE,
        // where the week starts on Monday.
        const char* US;
        const char* DE;
    } days[] = {
        {"1111111", true, "All", "All"},
        {"0101010", true, " Mon Wed Fri", " Mo. Mi. Fr."},
        {"1000001", true, " Sun Sat", " Sa. So."},
        {"0000000", true, "", ""},
        {"0101010", false, "", ""},
    };
    for (const auto& d : days) {
        TSchedule e;
        Days(e, d.Days);
        // Has to come after Days(), which sets the flag to true; otherwise the last case would
        // print its days.
        e.UseDaysOfWeek = d.Use;
        EXPECT_EQ(ScheduleWeekdaysText(e, QLocale("en_US")), d.US) << d.Days;
        EXPECT_EQ(ScheduleWeekdaysText(e, QLocale("de_DE")), d.DE) << d.Days;
    }
}

TEST_F(SchedulePrint_, EmptyScheduleAndFailures) {
    WriteAll(ScheduleTemplateFile(Data), "\xEF\xBB\xBF<h>\n<!--EVENTITEMSTART-->\n<tr>%name</tr>\n<!--EVENTITEMEND-->\n<f>\n");
    ASSERT_TRUE(Print({}, QLocale("en_US")));
    // The three line ends after <h> are the head's own, the one added after the head, and the one
    // that followed the end marker. The template's LF endings come out as CR LF.
    EXPECT_EQ(ReadAll(SchedulePageFile(Data)), "\xEF\xBB\xBF<h>\r\n\r\n\r\n<f>\r\n");

    // A template in the ANSI code page (no mark) is read as such.
    WriteAll(ScheduleTemplateFile(Data), "<h>Caf\xE9</h><!--EVENTITEMSTART-->%name<!--EVENTITEMEND-->");
    TEvents one;
    Add(one, "Ünïcode", "x");
    ASSERT_TRUE(Print(one, QLocale("en_US")));
    // The template's single byte E9 comes out as é, next to a name from outside ASCII: the page is
    // UTF-8 whatever encoding the template had.
    EXPECT_EQ(QString::fromUtf8(ReadAll(SchedulePageFile(Data))), QString::fromUtf8("\xEF\xBB\xBF<h>Café</h>\r\nÜnïcode\r\n\r\n"));

    // No template: the message and nothing else.
    QFile::remove(ScheduleTemplateFile(Data));
    Url.clear();
    EXPECT_FALSE(Print(one, QLocale("en_US")));
    // Errors was not cleared before, so this also shows that the two successful prints above
    // reported nothing.
    EXPECT_EQ(Errors, QStringList{"Template file not found!"});
    EXPECT_TRUE(Url.isEmpty());

    // Temp cannot be a folder: the error, no window.
    WriteAll(ScheduleTemplateFile(Data), "<!--EVENTITEMSTART-->%name<!--EVENTITEMEND-->");
    // A folder left by the earlier prints would keep the file of the same name from being written.
    QDir(Data + "Temp").removeRecursively();
    WriteAll(Data + "Temp", "a file");
    Errors.clear();
    EXPECT_FALSE(Print(one, QLocale("en_US")));
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Failed to create HTML file for scheduler. Error: ")) << Errors[0].toStdString();
    EXPECT_TRUE(Url.isEmpty());
}

} // namespace
