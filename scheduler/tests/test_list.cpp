// The scheduler list's rows: weekday texts under an English and a
// Monday-first locale, dates of yearly events, groups and collapsed groups,
// the filter bar, the kept selection and the icons.
#include "scheduler/ov_schedulefile.h"
#include "scheduler/ov_schedulelist.h"
#include "scheduler/tests/scheduler_fixture.h"

namespace schedtest {
namespace {

const QString D = QStringLiteral("\u2013");

TEST(ScheduleRowTexts, WeekdaysUnderTwoLocales) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    TSchedule weekdays;
    weekdays.SetDaysText(QStringLiteral("0111110"));
    EXPECT_EQ(FormatEventWeekdays(weekdays, us, false, 0), D + "MTWTF" + D);
    EXPECT_EQ(FormatEventWeekdays(weekdays, us, true, 0), "MTWTF" + D + D);
    EXPECT_EQ(FormatEventWeekdays(weekdays, de, true, 0), "MDMDF" + D + D);
    // The zero character of a short mask is not "0": that day shows.
    weekdays.SetDaysText(QStringLiteral("0000000"));
    SetMaskFromText(weekdays.Days, QStringLiteral("1"));
    EXPECT_EQ(FormatEventWeekdays(weekdays, us, false, 0), "SM" + D + D + D + D + D);

    // A dated event without weekdays: "[X]" from its day on, nothing once past.
    const int64_t today = int64_t(EncodeDate(QDate(2026, 3, 2))); // a Monday
    TSchedule dated;
    dated.UseDate = true;
    dated.UseDaysOfWeek = false;
    dated.Time = EncodeDate(QDate(2026, 3, 4)) + 0.5; // next Wednesday
    EXPECT_EQ(FormatEventWeekdays(dated, us, false, today), D + D + D + "[W]" + D + D + D);
    dated.Time = EncodeDate(QDate(2026, 3, 1));
    EXPECT_EQ(FormatEventWeekdays(dated, us, false, today), "");

    // Yearly dates hide the year.
    TSchedule yearly;
    yearly.UseDate = yearly.EveryYear = true;
    yearly.Time = EncodeDate(QDate(2024, 6, 1));
    EXPECT_EQ(EventDateText(yearly, de), "01.06.**");
    const QLocale longYear(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_TRUE(EventDateText(yearly, longYear).endsWith("****")) << EventDateText(yearly, longYear);
    yearly.EveryYear = false;
    EXPECT_EQ(EventDateText(yearly, de), "01.06.24");
    yearly.UseDate = false;
    EXPECT_EQ(EventDateText(yearly, de), " ");

    EXPECT_EQ(EventActionDisplayText("/m/news.mp3"), "news.mp3 (/m/news.mp3)");
    EXPECT_EQ(EventActionDisplayText("next"), "next");
    EXPECT_EQ(EventActionDisplayText("http://radio/x.mp3"), "http://radio/x.mp3");
    EXPECT_EQ(EventActionDisplayText("a\r\nb"), "multiple: a | b");
}

TEST(ScheduleRowTexts, Icons) {
    struct {
        const char* file;
        bool repeat, last;
        const char* task;
        int icon;
    } cases[] = {{"/m/a.mp3", false, false, "", 56},
                 {"/m/a.mp3", true, false, "", 57},
                 {"/m/a.mp3", false, true, "", 58},
                 {"/m/a.mp3", true, true, "", 65},
                 {"/m/a.m3u8", false, false, "", 59},
                 {"/m/a.m3u", true, true, "", 66},
                 {"http://x/a.m3u", false, false, "", 56},
                 {"next", false, false, "", 62},
                 {"next", true, true, "", 67},
                 {"next", false, false, "[Spotplan]", 85}};
    for (const auto& c : cases) {
        TSchedule e;
        e.FileName = QString::fromUtf8(c.file);
        e.bRepeat = c.repeat;
        e.WasStartedLast = c.last;
        e.TaskName = QString::fromUtf8(c.task);
        EXPECT_EQ(EventIconIndex(e), c.icon) << c.file;
    }
}

class ListTest : public SchedulerTest {};

TEST_F(ListTest, GroupsFilterAndSelection) {
    Add([](TSchedule& e) {
        e.FileName = "/m/0.mp3";
        e.GroupName = "News";
    });
    Add([](TSchedule& e) {
        e.FileName = "/m/1.mp3";
        e.GroupName = "news";
        e.Minimized = true;
    });
    Add([](TSchedule& e) {
        e.FileName = "/m/2.mp3";
        e.SetDaysText("0111110");
        e.Above = true;
        e.MuteLev = 30;
    });
    Add([](TSchedule& e) {
        e.FileName = "/m/3.mp3";
        e.SetDaysText("1000000");
        e.EnabledEvent = false;
    });
    E->SetScheduleShowGroups(false);
    ASSERT_EQ(Rows.Count(), 4);
    EXPECT_EQ(E->FindScheduleListItem(2), 2);
    const TVirtualItem& r2 = *Rows._items[2];
    EXPECT_EQ(r2.PData, E->Event(2));
    EXPECT_EQ(r2.StrmID, 2);
    EXPECT_EQ(r2.SubItems[3], QStringLiteral("\u25CF"));
    EXPECT_EQ(r2.SubItems[4], "30");
    EXPECT_EQ(r2.SubItems[5], "/m/2.mp3");
    EXPECT_EQ(r2.ImageIndex, 56);

    // Groups: one header per group (case-insensitive), collapsed when an
    // event of it is minimized; that event has no row.
    E->SetScheduleShowGroups(true);
    ASSERT_EQ(E->ScheduleGroupNames().size(), 1u);
    EXPECT_TRUE(E->ScheduleGroupNames()[0].second);
    EXPECT_EQ(E->FindScheduleListItem(1), -1);
    int headers = 0;
    for (int i = 0; i < Rows.Count(); ++i)
        if (Rows._items[i]->IsGroupHeader) {
            ++headers;
            EXPECT_TRUE(Rows._items[i]->IsGroupMinimized);
            EXPECT_EQ(Rows._items[i]->GroupName, "News");
        }
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(Rows.Count(), 4);

    // The filter: only Sunday ticked hides the Monday-to-Friday event;
    // "Enabled" hides the disabled Sunday event too.
    E->SetScheduleShowGroups(false);
    TScheduleFilter f;
    f.Visible = true;
    f.Days = {true, false, false, false, false, false, false};
    E->SetScheduleFilter(f);
    E->UpdateScheduleList();
    EXPECT_EQ(E->FindScheduleListItem(2), -1);
    EXPECT_GE(E->FindScheduleListItem(3), 0);
    f.EnabledOnly = true;
    E->SetScheduleFilter(f);
    E->UpdateScheduleList();
    EXPECT_EQ(E->FindScheduleListItem(3), -1);
    E->SetScheduleFilter(TScheduleFilter{});

    // The selected position stays selected after a rebuild, whatever it shows.
    E->UpdateScheduleList();
    Rows.SetSelected(2, true);
    E->DeleteEvent(0);
    E->UpdateScheduleList();
    EXPECT_EQ(Rows.FirstSelected(), 2);
    EXPECT_EQ(Rows._items[2]->PData, E->Event(2));
}

} // namespace
} // namespace schedtest
