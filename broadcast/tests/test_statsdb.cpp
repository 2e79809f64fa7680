// The listener-statistics database checked with the sqlite3 CLI as the
// peer: the schema and settings of a fresh file, the collection on the
// virtual clock, the query text and its answer next to the CLI's, the ends
// of a range, the sum of rounded averages, a closed database and a write
// lock held past the busy time-out.
#include "broadcast/ov_stats.h"

#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_services.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

using namespace kx;
using kx::test::RunTool;

// Drives a statistics database through its public calls and inspects the same file with separate
// sqlite3 processes, so storage and queries are judged by a second reader. SetUp builds the object
// but leaves it closed; each test calls Start itself, after setting up what it needs, and the file
// and its tables must exist before the CLI helpers query or insert. Outputs placed in the settings
// are what a collection reads, and the virtual clock triggers the timed ones. Reported errors
// gather in one list, which the tests check at their end, so a failure that merely returns nothing
// still shows.
class StatsDb : public ::testing::Test {
protected:
    kx::test::TTimeHarness Harness{1000, 1767268800000}; // 2026-01-01 12:00 UTC
    QTemporaryDir Dir;
    TPlayerIni Settings;
    QStringList Errors;
    std::unique_ptr<Tdm_stats> Db;
    void SetUp() override {
        KX_NEED_TOOL("sqlite3");
        // The callback's folder must be the one File() points into. Otherwise the CLI would look
        // at another database than the one under test.
        Db = std::make_unique<Tdm_stats>(Settings, [this] { return Dir.path() + "/"; });
        Db->FOnError = [this](Tdm_stats&, const QString& text) { Errors << text; };
    }
    QString File() const { return Dir.filePath("EncoderStats.db"); }
    QString Cli(const QString& sql) {
        // Each call is a process of its own and so sees only committed rows. The fixed separator
        // lets callers split columns, and a failing statement marks the test failed without ending
        // it.
        const auto r = RunTool("sqlite3", {"-separator", "|", File(), sql});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QString::fromUtf8(r.out).trimmed();
    }
    TBroadcastOutput& Output(const QString& id, bool enabled, int listeners) {
        TBroadcastOutput& o = Settings.BOutputs->Add();
        o.EncoderID = id;
        o.bEnabled = enabled;
        o.SetListeners(listeners);
        return o;
    }
    // Rows through the CLI: (eid, listeners, date, hour).
    void Insert(const QString& eid, const QList<int>& listeners, int date, int hour) {
        // All rows go in as one transaction in a single CLI run, each with minute 0.
        QString sql = "BEGIN;";
        for (int l : listeners)
            sql += QString("INSERT INTO stats VALUES('%1',%2,%3,%4,0);").arg(eid).arg(l).arg(date).arg(hour);
        Cli(sql + "COMMIT;");
    }
};

TEST_F(StatsDb, AFreshFolderGetsTheTwoTablesVersionOneAndWal) {
    Db->Start();
    ASSERT_TRUE(Db->Connected());
    // SQLite keeps the text of CREATE TABLE as it was written, so even the missing blank in
    // "INT,date" is part of the comparison.
    EXPECT_EQ(Cli(".schema"),
              "CREATE TABLE version (ver INT);\n"
              "CREATE TABLE stats (eid TEXT NOT NULL, listeners INT,date INT, hour INT, minute INT);");
    EXPECT_EQ(Cli("SELECT ver FROM version"), "1");
    // WAL mode and page size are stored in the database file, which is why another process can
    // read them back.
    EXPECT_EQ(Cli("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Cli("PRAGMA page_size"), "4096");
    // This row would be lost if the second Start built the tables anew, and a repeated set-up
    // would show as a second version row.
    Insert("AAAA", {3}, 46023, 1);
    Db->Stop();
    Db->Start(); // nothing changes
    EXPECT_EQ(Cli("SELECT count(*) FROM version"), "1");
    EXPECT_EQ(Cli("SELECT ver FROM version"), "1");
    EXPECT_EQ(Cli("SELECT count(*) FROM stats"), "1");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(StatsDb, TheTimerStoresEnabledOutputsWithAnIdEveryFiveMinutesWhileOpen) {
    Output("AAAA", true, 4);
    Output("BBBB", false, 9); // disabled
    Output("", true, 7);      // no id
    Output("CCCC", true, 2);
    // One mount read by three outputs (one disabled): one row, under the
    // first enabled one, with the highest count of the enabled ones, so
    // that the sums over outputs count the mount once.
    Output("DDDD", true, 3).sServer = "h:8000/live";
    Output("EEEE", false, 8).sServer = "h:8000/live";
    // Names the same mount in two parts, address and mount, against the single "h:8000/live"
    // above. Of the counts 3, 8 and 5 the 8 is disabled, so the row becomes DDDD with 5.
    TBroadcastOutput& stats = Output("FFFF", true, 5);
    stats.bUseRelay = true;
    stats.iRelayType = 1;
    stats.sRelayAddress = "h:8000";
    stats.sRelayMount = "/live";
    Db->Start();
    // One second short of the five minutes, so nothing may be stored yet.
    Harness.Advance(299000);
    EXPECT_EQ(Cli("SELECT count(*) FROM stats"), "0");
    Harness.Advance(1000); // 12:05
    const TDateTime now = DateTimeFromQDateTime(GetStationNow());
    const QString day = QString::number(int(now)), hour = QString::number(TimeOf(now).hour());
    EXPECT_EQ(Cli("SELECT eid, listeners, date, hour, minute FROM stats ORDER BY rowid"),
              QString("AAAA|4|%1|%2|5\nCCCC|2|%1|%2|5\nDDDD|5|%1|%2|5").arg(day, hour));
    // closed: the ticks do nothing; started again: they store again
    Db->Stop();
    // A full interval passes while closed and the count stays at 3. The next interval, with the
    // database open, adds the same three rows again, making 6.
    Harness.Advance(300000);
    Db->Start();
    EXPECT_EQ(Cli("SELECT count(*) FROM stats"), "3");
    Harness.Advance(300000);
    EXPECT_EQ(Cli("SELECT count(*) FROM stats"), "6");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(StatsDb, TheQueryTextAndItsAnswerMatchTheCli) {
    // The minutes of both ends are dropped: 23:30 becomes hour 23 of day 46022 and 10:15 becomes
    // hour 10 of day 46023, and both hours count whole.
    const TDateTime from = EncodeDate(QDate(2025, 12, 31)) + EncodeTime(QTime(23, 30));
    const TDateTime to = EncodeDate(QDate(2026, 1, 1)) + EncodeTime(QTime(10, 15));
    const QString hourly = Tdm_stats::CreateStatsSQL(srHour, from, to);
    EXPECT_EQ(
        hourly,
        "SELECT date, hour, sum(av) av FROM (SELECT eid, date, hour, round(avg(listeners)) av FROM stats "
        "WHERE "
        "((date = \"46022\" AND hour >= \"23\") OR (date > \"46022\")) AND ((date = \"46023\" AND hour <= "
        "\"10\") OR (date < \"46023\")) GROUP BY eid, date, hour) GROUP BY date, hour ORDER BY date, hour "
        "ASC");
    // The day form keeps the hour bounds and changes only the grouping and order. The hour is
    // still selected, so SQLite takes it from a row of the group.
    EXPECT_EQ(
        Tdm_stats::CreateStatsSQL(srDay, from, to),
        "SELECT date, hour, sum(av) av FROM (SELECT eid, date, hour, round(avg(listeners)) av FROM stats "
        "WHERE "
        "((date = \"46022\" AND hour >= \"23\") OR (date > \"46022\")) AND ((date = \"46023\" AND hour <= "
        "\"10\") OR (date < \"46023\")) GROUP BY eid, date) GROUP BY date ORDER BY date ASC");

    Db->Start();
    EXPECT_TRUE(Db->GetStats(hourly).empty());
    // Hours 21 and 22 lie before the range and 11 and 12 below lie after it; none of them may
    // appear in the answer.
    for (int h : {21, 22, 23})
        Insert("AAAA", {h}, 46022, h);
    for (int h = 0; h <= 12; ++h)
        Insert("AAAA", {h + 1}, 46023, h);
    // two outputs averaging 10.4 and 20.6 in hour 5: 10 + 21
    Cli("DELETE FROM stats WHERE date=46023 AND hour=5");
    // 52 / 5 = 10.4 rounds to 10 and 103 / 5 = 20.6 rounds to 21, so hour 5 gives 31. One average
    // over all ten rows would give 15.5.
    Insert("AAAA", {10, 10, 10, 10, 12}, 46023, 5);
    Insert("BBBB", {20, 21, 21, 20, 21}, 46023, 5);

    const TStatsData got = Db->GetStats(hourly);
    QStringList points;
    for (const TStatsDataItem& p : got)
        points << QString("%1 %2 %3").arg(p.Date).arg(p.Hour).arg(p.L);
    EXPECT_EQ(points,
              (QStringList{"2025-12-31 23 23", "2026-01-01 0 1", "2026-01-01 1 2", "2026-01-01 2 3",
                           "2026-01-01 3 4", "2026-01-01 4 5", "2026-01-01 5 31", "2026-01-01 6 7",
                           "2026-01-01 7 8", "2026-01-01 8 9", "2026-01-01 9 10", "2026-01-01 10 11"}));
    // The range is widened by 30 days before and one day after, so the hours cut off above now
    // count too, and both readers run the identical text.
    for (const TStatsResolution r : {srHour, srDay}) {
        const QString sql = Tdm_stats::CreateStatsSQL(r, from - 30, to + 1);
        QStringList cli;
        for (const QString& line : Cli(sql).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('|');
            // The CLI prints the raw day number and a real sum; they are brought into the date
            // text and whole count that GetStats returns.
            cli << QString("%1 %2 %3")
                       .arg(DateOf(f[0].toDouble()).toString("yyyy-MM-dd"))
                       .arg(f[1].toInt())
                       .arg(qRound(f[2].toDouble()));
        }
        QStringList ours;
        for (const TStatsDataItem& p : Db->GetStats(sql))
            ours << QString("%1 %2 %3").arg(p.Date).arg(p.Hour).arg(p.L);
        EXPECT_EQ(ours, cli) << r;
        // Two empty lists would also be equal.
        EXPECT_FALSE(ours.isEmpty());
    }
    Db->DeleteDataForEncoder("BBBB");
    EXPECT_EQ(Cli("SELECT count(*) FROM stats WHERE eid='BBBB'"), "0");
    Db->Stop();
    // A query on a closed database yields no points and, as the next check shows, reports no
    // error.
    EXPECT_TRUE(Db->GetStats(hourly).empty()); // closed
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(StatsDb, AWriteLockPastTheBusyTimeOutIsOneReportedErrorAndTheNextTickStores) {
    Output("AAAA", true, 4);
    // Far shorter than the three seconds the lock is held, so the wait has to run out.
    Db->BusyTimeoutMs = 200;
    Db->Start();
    // the CLI takes the write lock, says so, and keeps it for a while
    const QString marker = Dir.filePath("locked");
    // The arguments run in order within one session: the marker file appears only after the
    // transaction has begun and inserted its row, and the commit follows the sleep.
    auto cli = kx::test::THelperProgram::Start({"sqlite3", File(), "BEGIN IMMEDIATE;",
                                                "INSERT INTO stats VALUES('ZZZZ',1,1,1,1);",
                                                ".shell touch " + marker, ".shell sleep 3", "COMMIT;"});
    ASSERT_TRUE(cli);
    // Waits in real time, because the other process does not follow the virtual clock.
    ASSERT_TRUE(MainThreadWaitFor([&] { return QFile::exists(marker); }, kx::test::RealTimeMs(10000)));
    Db->CollectStats();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("locked")) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].endsWith(")")) << Errors[0].toStdString();
    // Once the process has ended, its row is committed and the lock is gone.
    ASSERT_TRUE(cli->Wait(kx::test::RealTimeMs(10000)));
    Db->CollectStats();
    // AAAA appears once and after ZZZZ: the failed collection left no row behind and was not made
    // up for later.
    EXPECT_EQ(Cli("SELECT eid FROM stats ORDER BY rowid"), "ZZZZ\nAAAA");
    EXPECT_EQ(Errors.size(), 1);
}

} // namespace
