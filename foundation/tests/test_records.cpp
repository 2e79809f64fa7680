/*
 * Pins down the initial values, copying and text parsing of the records for playlist entries,
 * voice inserts and scheduled events. Each test builds its own records and touches no files, so
 * the tests do not depend on one another. The schedule tests go from a new object through its
 * random Id and CloneTo() to the day mask that IsDayEnabledOn() looks up by date.
 */
#include "foundation/BaseType.h"
#include "foundation/ov_schedule.h"
#include "foundation/tests/foundation_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

#include <set>

using namespace kx;
using kx::test::EncodeDateTime;

// The two kinds of blank entry are not interchangeable: a default-constructed one has its cue
// points at 0, a real position, while EmptyPlaylistEntry() marks all ten points with -1.
TEST(PlaylistEntry, FreshAndEmptyEntries) {
    const TPlaylistEntry fresh;
    EXPECT_EQ(fresh.time, 0);
    EXPECT_EQ(fresh.CueIn, 0);
    EXPECT_EQ(fresh.CueOut, 0);
    EXPECT_EQ(fresh.Level, 0.0);
    EXPECT_FALSE(fresh.HasBroadcastTitle());

    const TPlaylistEntry& e = EmptyPlaylistEntry();
    for (int32_t point : {e.Intro, e.Outro, e.CueIn, e.CueOut, e.FadeIn, e.FadeOut, e.MixPoint, e.HookIn,
                          e.HookOut, e.VoiceIns})
        EXPECT_EQ(point, -1);
    EXPECT_EQ(e.TrackLen, 0);
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.AddSilence, 0u);
    EXPECT_TRUE(e.filename.isEmpty());
}

TEST(PlaylistEntry, CopiesShareTheBroadcastTitle) {
    // A weak pointer does not keep the text alive, so expired() tells exactly when the last entry
    // holding it is gone.
    std::weak_ptr<const QString> watch;
    {
        TPlaylistEntry a = EmptyPlaylistEntry();
        a.BroadcastTitle = std::make_shared<const QString>("On air");
        watch = a.BroadcastTitle;
        TPlaylistEntry b = a;
        b.title = "changed";
        EXPECT_EQ(b.BroadcastTitle.get(), a.BroadcastTitle.get());
        EXPECT_TRUE(a.title.isEmpty());
        a = TPlaylistEntry(); // dropping one copy leaves the text to the other
        ASSERT_FALSE(watch.expired());
        EXPECT_EQ(*b.BroadcastTitle, "On air");
    }
    EXPECT_TRUE(watch.expired()); // and nothing leaks
}

// Parse() needs exactly three parts between bars: two or four parts and an empty text fail. A
// number that is empty or unreadable does not fail but becomes position 0 or probability 100.
TEST(VoiceInsertParams, Parse) {
    const struct {
        const char* text;
        bool ok;
        const char* path;
        int position, probability;
    } cases[] = {
        {"a.mp3|1|50", true, "a.mp3", 1, 50},         {"a.mp3|x|y", true, "a.mp3", 0, 100},
        {"/vt/folder||", true, "/vt/folder", 0, 100}, {"a.mp3|1", false, "", 0, 100},
        {"a.mp3|1|50|9", false, "", 0, 100},          {"", false, "", 0, 100},
    };
    for (const auto& c : cases) {
        TVIParams p;
        // A successful parse has to replace what the record held before.
        p.Path = "stale";
        EXPECT_EQ(p.Parse(c.text), c.ok) << c.text;
        // After a failed parse the fields are not checked, so the values in those rows of the
        // table have no meaning.
        if (!c.ok) continue;
        EXPECT_EQ(p.Path, QString(c.path)) << c.text;
        EXPECT_EQ(p.Position, c.position) << c.text;
        EXPECT_EQ(p.Probability, c.probability) << c.text;
    }
}

TEST(Schedule, Defaults) {
    const TSchedule s;
    EXPECT_EQ(s.DaysText(), "1111111");
    EXPECT_EQ(s.WeeksText(), "00000");
    EXPECT_EQ(s.MuteLev, 70);
    EXPECT_EQ(s.FillerMaxAmount, 90);
    EXPECT_EQ(s.MaxTimeWaitSec, 60);
    EXPECT_TRUE(s.DelPrev);
    EXPECT_TRUE(s.EnabledEvent);
    EXPECT_TRUE(s.UseDaysOfWeek);
    EXPECT_FALSE(s.UseDate);
    EXPECT_EQ(s.TimeType, 0);
    EXPECT_EQ(s.FontColor, clWindowText);
    EXPECT_EQ(s.BackColor, clWindow);
    EXPECT_TRUE(s.RndPlaylist.isEmpty());
    EXPECT_TRUE(QRegularExpression("^[A-Z]{20}$").match(s.Id).hasMatch()) << s.Id.toStdString();
}

// 200 ids of 20 letters give 4000 random letters, so a letter missing by mere chance is
// practically impossible.
TEST(Schedule, IdsAreUniqueAndUseEveryLetter) {
    std::set<QString> ids;
    QString letters;
    for (int i = 0; i < 200; ++i) {
        const TSchedule s;
        ids.insert(s.Id);
        letters += s.Id;
    }
    EXPECT_EQ(ids.size(), 200u);
    for (char c = 'A'; c <= 'Z'; ++c)
        EXPECT_TRUE(letters.contains(QChar(c))) << c;
    EXPECT_EQ(MakeRandomId(4).size(), 4);
}

TEST(Schedule, CloneKeepsIdentityAndOwnState) {
    TSchedule a;
    a.TaskName = "News";
    a.FileName = "/news/?hh.mp3";
    a.Time = EncodeDateTime(2024, 2, 29, 6, 0);
    a.EveryYear = true;
    a.SetDaysText("0111110");
    a.GroupName = "Morning";
    a.MuteLev = 30;
    a.DTMFString = "12#";
    a.StartedByDtmf = true;
    a.Cooldown = 0.5;
    a.Minimized = true;
    a.RndPlaylist << "a.m3u";
    a.FillerData.FillerInserted = true;
    a.FillerData.D.push_back(EmptyPlaylistEntry());

    TSchedule b;
    const QString bId = b.Id;
    // Gives b a list of its own, so that the check after cloning can tell a list left alone from
    // one that was copied or emptied.
    b.RndPlaylist << "b.m3u";
    a.CloneTo(b);
    EXPECT_EQ(b.TaskName, "News");
    EXPECT_EQ(b.FileName, a.FileName);
    EXPECT_EQ(b.Time, a.Time);
    EXPECT_TRUE(b.EveryYear);
    EXPECT_EQ(b.DaysText(), "0111110");
    EXPECT_EQ(b.GroupName, "Morning");
    EXPECT_EQ(b.MuteLev, 30);
    EXPECT_EQ(b.DTMFString, "12#");
    // Not copied: identity and per-event state.
    EXPECT_EQ(b.Id, bId);
    EXPECT_NE(b.Id, a.Id);
    EXPECT_FALSE(b.StartedByDtmf);
    EXPECT_EQ(b.Cooldown, 0.0);
    EXPECT_FALSE(b.Minimized);
    EXPECT_EQ(b.RndPlaylist, QStringList{"b.m3u"});
    EXPECT_FALSE(b.FillerData.FillerInserted);
    EXPECT_TRUE(b.FillerData.D.empty());
}

// Character 0 of the days text is Sunday and character 6 is Saturday, the same numbering as
// WeekdayOf() returns.
TEST(Schedule, Weekdays) {
    TSchedule s;
    s.SetDaysText("0111110"); // weekdays only
    // 2019-03-03 was a Sunday.
    const struct {
        int day;
        int weekday;
        bool on;
    } cases[] = {{3, 0, false}, {4, 1, true}, {8, 5, true}, {9, 6, false}, {10, 0, false}};
    for (const auto& c : cases) {
        // One second before midnight: rounding the date to the nearest day instead of cutting off
        // the time would give the next weekday.
        const TDateTime date = EncodeDateTime(2019, 3, c.day, 23, 59, 59);
        EXPECT_EQ(TSchedule::WeekdayOf(date), c.weekday) << c.day;
        EXPECT_EQ(s.IsDayEnabledOn(date), c.on) << c.day;
    }
    EXPECT_EQ(TSchedule::WeekdayOf(0), 6); // 1899-12-30, a Saturday
    // The day before day 0 is a Friday; a plain C++ remainder would turn negative here.
    EXPECT_EQ(TSchedule::WeekdayOf(-1), 5);
    s.SetDaysText("1x"); // any character but '0' is on; missing ones are off
    EXPECT_TRUE(s.IsDayEnabled(0));
    EXPECT_TRUE(s.IsDayEnabled(1));
    EXPECT_FALSE(s.IsDayEnabled(2));
    // 7 is past the last weekday and reads as off.
    EXPECT_FALSE(s.IsDayEnabled(7));
}
