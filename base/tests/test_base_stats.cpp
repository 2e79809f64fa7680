// Library statistics: the edge cases as one table through the dialog and
// its thread, the track information of the shortest and longest track, and
// entries deleted while the thread counts.
#include "base/base_dialogs.h"
#include "base/base_library.h"
#include "base/frm_basemain.h"
#include "base/frm_stats.h"
#include "base/ov_stats.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listview.h"

#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTreeWidget>

using namespace kx;

namespace {

// Stores caption and text joined by a bar, so one string comparison checks both.
struct TAnswers : IBaseDialogs {
    QStringList Messages;
    TBaseAnswer Message(const QString& text, const QString& caption, TBaseAsk) override {
        Messages << caption + "|" + text;
        return TBaseAnswer::Ok;
    }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// The window with its library for one test. Members are destroyed in reverse order, so main goes
// before ini; ans points at the object handed over to main and must not be used once that is gone.
struct StatEnv {
    TBaseIni ini;
    TAnswers* ans = nullptr;
    std::unique_ptr<TMainFrm> main;
    StatEnv() {
        basetest::SettingsOnce();
        ini.OpenLastBase = false;
        auto a = std::make_unique<TAnswers>();
        ans = a.get();
        main = std::make_unique<TMainFrm>(ini, ParseBaseCommandLine({"Base"}), std::move(a));
    }
    // Appending changes the library only; RefreshRows follows so that the list, whose selection is
    // checked later, has the rows too.
    void Fill(const TPlaylistEntryArr& entries) {
        main->Library().Append(entries);
        main->RefreshRows();
    }
};

// The counter is static and runs on across cases and tests, so a title such as T7 depends on what
// ran before. Expected titles are therefore read from the entry and not written out.
TPlaylistEntry E(const QString& artist, int64_t ms, const QString& year = {}, const QString& genre = {},
                 int64_t size = 0) {
    static int n = 0;
    TPlaylistEntry e = basetest::Entry(artist, QStringLiteral("T%1").arg(++n), ms);
    e.year = year;
    e.genre = genre;
    e.size = size;
    return e;
}

// Pumps the main thread until the count ends, then runs what is still queued so the labels are
// final. A timeout fails the test, but the ASSERT returns only from this helper and the caller
// goes on.
void WaitCounted(TStatFrm& f) {
    ASSERT_TRUE(MainThreadWaitFor([&] { return !f.Counting(); }, test::RealTimeMs(20000)));
    ProcessMainThreadQueue();
}

QStringList Rows(const QTreeWidget* t) {
    QStringList out;
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        out << t->topLevelItem(i)->text(0) + "=" + t->topLevelItem(i)->text(1);
    return out;
}

} // namespace

TEST(BaseStats, EdgeCases) {
    struct Case {
        const char* name;
        TPlaylistEntryArr entries;
        QString shortest, longest, average, genre, year, artists;
        QStringList rows;
        // It serves as the expected row as well, since no filter is set and rows stand in entry
        // order.
        int longestIndex; // entry whose information a click on the longest shows (-1: nothing)
    };
    // Durations are cut to whole seconds before use, so 999 ms counts as 0, and 125500 and 125900
    // ms tie at 125 with the first one winning. Zero durations are left out of the average and
    // marked by the star: 61 + 125 + 125 = 311, divided by 3 gives 103, where dividing by 4 would
    // give 77. Genres and artists are grouped without regard to case under the first spelling, and
    // blank ones are not counted.
    const Case cases[] = {
        {"empty library", {}, "0 sec (00:00 min)", "0 sec (00:00 min)", "0 sec (00:00 min)", "<unknown>",
         "<unknown>", "<unknown>", {}, -1},
        {"every duration 0", {E("A", 0), E("B", 999)}, "0 sec (00:00 min) *", "0 sec (00:00 min) *",
         "0 sec (00:00 min) *", "<unknown>", "<unknown>", "2", {"A=1", "B=1"}, -1},
        {"equal longest: the first", {E("A", 61000), E("B", 125500), E("C", 125900), E("D", 0)},
         "61 sec (01:01 min) *", "125 sec (02:05 min) *", "103 sec (01:43 min) *", "<unknown>", "<unknown>", "4",
         {"A=1", "B=1", "C=1", "D=1"}, 1},
        {"year tie goes to the first sorted", {E("A", 1000, "2001", "Rock"), E("A", 1000, "1999", "pop"),
                                               E("A", 1000, "2001", "POP"), E("A", 1000, "1999", " ")},
         "1 sec (00:01 min)", "1 sec (00:01 min)", "1 sec (00:01 min)", "pop", "1999", "1", {"A=4"}, 0},
        {"artists without regard to case", {E("ABBA", 3000), E("abba", 2000), E("Other", 1000), E(" ", 1000)},
         "1 sec (00:01 min)", "3 sec (00:03 min)", "1 sec (00:01 min)", "<unknown>", "<unknown>", "2",
         {"ABBA=2", "Other=1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps rows and messages from carrying over; the dialog is
        // declared after it and so is destroyed first.
        StatEnv env;
        env.Fill(c.entries);
        TStatFrm f(*env.main);
        f.StartCount();
        // Checked before the wait: StartCount itself fills in the number of entries.
        EXPECT_EQ(f.lbCount->text(), QString::number(c.entries.size()));
        WaitCounted(f);
        EXPECT_EQ(f.lbShortest->text(), c.shortest);
        EXPECT_EQ(f.lbLongest->text(), c.longest);
        EXPECT_EQ(f.lbAverage->text(), c.average);
        EXPECT_EQ(f.lbGenre->text(), c.genre);
        EXPECT_EQ(f.lbYear->text(), c.year);
        EXPECT_EQ(f.lbArtists->text(), c.artists);
        EXPECT_EQ(Rows(f.ListView1), c.rows);
        EXPECT_FALSE(f.lbSize->text().endsWith(" +"));
        // True asks for the longest track. With no duration above 0 there is none, and the click
        // must stay silent.
        f.TrackClick(true);
        if (c.longestIndex < 0) {
            EXPECT_TRUE(env.ans->Messages.isEmpty());
        } else {
            ASSERT_EQ(env.ans->Messages.size(), 1);
            const TPlaylistEntry& e = c.entries[size_t(c.longestIndex)];
            EXPECT_TRUE(env.ans->Messages[0].startsWith("Track information|Title: " + e.title + "\r\nArtist: "));
            EXPECT_TRUE(env.ans->Messages[0].endsWith("\r\nFilename: " + e.filename));
            // Seven line breaks make eight lines, from Title to Filename.
            EXPECT_EQ(env.ans->Messages[0].count("\r\n"), 7);
            EXPECT_EQ(env.main->ListView()->FirstSelected(), c.longestIndex);
        }
    }
}

TEST(BaseStats, SizesAndMemory) {
    StatEnv env;
    env.Fill({E("A", 1000, {}, {}, 3 * 1024 * 1024), E("B", 1000, {}, {}, 1024 * 1024 * 1024)});
    TStatFrm f(*env.main);
    f.StartCount();
    // Size and memory are read before the wait: the size has to come from the thread, while the
    // memory is already worked out from the number of entries.
    EXPECT_EQ(f.lbSize->text(), QStringLiteral("<wait>"));
    EXPECT_EQ(f.lbMemory->text(), QString::asprintf("%.2f KB", 2.0 * sizeof(TPlaylistEntry) / 1024.0));
    WaitCounted(f);
    // 3 MB and 1 GB are 3072 + 1048576 = 1051648 KB, which is 1.003 GB and shows as 1.00.
    EXPECT_EQ(f.lbSize->text(), QLocale().toString(1051648.0, 'f', 0) + " KB (1.00 GB)");
    // The dialog has not been shown yet, so isVisible would be false in either case; isVisibleTo
    // tells whether the bar itself was hidden.
    EXPECT_FALSE(f.Gauge1->isVisibleTo(&f));
    f.show();
    test::SaveScreenshot(f.grab().toImage(), "base_frm_stats");
}

// Entries deleted while the thread counts: the size is marked " +" and the
// thread never reads a freed entry (it counts its own copy).
TEST(BaseStats, DeletingDuringTheCount) {
    StatEnv env;
    TPlaylistEntryArr many;
    // So many entries keep the thread busy long enough for the removal below to fall within the
    // count.
    for (int i = 0; i < 200000; ++i)
        many.push_back(E(QStringLiteral("Artist %1").arg(i % 500), 1000 + i, QString::number(1950 + i % 70), "rock",
                         4096));
    env.Fill(many);
    TStatFrm f(*env.main);
    f.StartCount();
    std::vector<int> rows;
    for (int r = 0; r < 150000; ++r)
        rows.push_back(r);
    // Removes the first 150000 of 200000 entries before anything waits for the thread.
    env.main->Library().RemoveRows(rows);
    env.main->RefreshRows();
    WaitCounted(f);
    EXPECT_TRUE(f.lbSize->text().endsWith(" +")) << f.lbSize->text().toStdString();
    EXPECT_EQ(f.lbArtists->text(), QStringLiteral("500"));
}
