// Listener statistics: one year of daily points read from a database of two
// outputs × one year of five-minute rows, against the sqlite3 CLI running
// the same text on the same file (its own ".timer" figure, without its
// start); and the longest stall of the main thread while the statistics
// frame reloads 365 days, against a plain thread running the same query with
// sqlite3 and handing its rows to the main thread in one closure that copies
// them, a bare shown QWidget repainted, the main loop measured the same way.
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "broadcast/fr_stats.h"
#include "broadcast/ov_stats.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace kx;

// Two outputs, every five minutes for 365 days up to now.
void FillYear(const QString& file, TDateTime now) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) kxbench::Fail("cannot open the database");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (?1, ?2, ?3, ?4, ?5)",
                       -1, &ins, nullptr);
    const int today = int(std::floor(now));
    int n = 0;
    for (int d = today - 365; d <= today; ++d)
        for (int slot = 0; slot < 288; ++slot)
            for (const char* eid : {"AAAA", "BBBB"}) {
                sqlite3_bind_text(ins, 1, eid, -1, SQLITE_STATIC);
                sqlite3_bind_int(ins, 2, (d * 31 + slot * 7 + n++) % 90);
                sqlite3_bind_int(ins, 3, d);
                sqlite3_bind_int(ins, 4, slot / 12);
                sqlite3_bind_int(ins, 5, slot % 12 * 5);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The plain reload's query on a thread of its own: the rows' values, or
// none when the query failed.
std::vector<double> QueryRows(const QString& file, const QString& sql) {
    std::vector<double> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                rows.push_back(sqlite3_column_double(st, c));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

double Ms(const std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    for (const char* id : {"AAAA", "BBBB"}) {
        TBroadcastOutput& o = PlayerIni().BOutputs->Add();
        o.bEnabled = true;
        o.EncoderID = id;
    }
    Tdm_stats db(PlayerIni(), [] { return DataFolder(); });
    db.Start();
    if (!db.Connected()) kxbench::Fail("the statistics database did not open");
    SetDmStats(&db);
    const QString file = DataFolder() + Tdm_stats::kFileName;
    const TDateTime now = NowDateTime();
    FillYear(file, now);
    const QString sql = Tdm_stats::CreateStatsSQL(srDay, now - 365, now);
    // the CLI times statements it reads, not those on its command line
    const QString sqlFile = dir.filePath("query.sql");
    if (!kxbench::WriteFile(sqlFile, sql.toUtf8() + ";\n")) kxbench::Fail("cannot write the query file");

    // ours: GetStats in this process; ref: the CLI's own timing of the query
    std::vector<double> ours, ref;
    size_t points = 0;
    for (int round = 0; round < 7; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        points = db.GetStats(sql).size();
        ours.push_back(Ms(std::chrono::steady_clock::now() - t0));
        const kxbench::TToolRun run =
            kxbench::RunTool("sqlite3", {"-init", "/dev/null", file, ".timer on", ".read " + sqlFile});
        if (!run.Ok()) kxbench::Fail("sqlite3 CLI failed: " + run.err.toStdString());
        const auto m = QRegularExpression(R"(Run Time: real ([0-9.]+))").match(QString::fromUtf8(run.out));
        if (!m.hasMatch()) kxbench::Fail("sqlite3 CLI printed no timing");
        if (run.out.count('\n') < 300) kxbench::Fail("sqlite3 CLI returned too few rows");
        ref.push_back(m.captured(1).toDouble() * 1000.0);
    }
    if (points < 300) kxbench::Fail("GetStats returned too few points");
    kxbench::Print("stats_query_365d", kxbench::Median(ours), kxbench::Median(ref), "ms", "\"sqlite3 CLI\"");

    // the frame's period change to 365 days reloads on the main thread
    kx::test::TStallMeter stalls;
    TStatsFr frame;
    frame.Init();
    frame.resize(616, 400);
    frame.show();
    size_t shown = 0;
    for (int round = 0; round < 5; ++round) {
        stalls.Time([&] { frame.SetStatPeriodIdx(7); });
        const auto t0 = std::chrono::steady_clock::now();
        while (frame.QueryRunning() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
            stalls.Time([] {
                ProcessMainThreadQueue();
                QApplication::processEvents();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (frame.QueryRunning()) kxbench::Fail("the frame's reload did not end");
        shown = frame.Logic().Points().size();
        stalls.Time([] { QApplication::processEvents(); }); // the chart's repaint
        frame.SetStatPeriodIdx(0);
    }
    if (shown < 300) kxbench::Fail("the frame read too few points");

    kx::test::TStallMeter plainStalls;
    QWidget bare;
    bare.resize(616, 400);
    bare.show();
    std::vector<double> taken;
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> done{false};
        std::thread worker;
        plainStalls.Time([&] {
            worker = std::thread([&] {
                const std::vector<double> rows = QueryRows(file, sql);
                QueueInMainThread([&taken, &bare, rows] {
                    taken = rows;
                    bare.update();
                });
                done = true;
            });
        });
        const auto t0 = std::chrono::steady_clock::now();
        while ((!done || PendingMainThreadClosures() > 0) &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
            plainStalls.Time([] {
                ProcessMainThreadQueue();
                QApplication::processEvents();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        plainStalls.Time([] { QApplication::processEvents(); });
    }
    if (taken.size() < 300) kxbench::Fail("the plain query read too few rows");
    kxbench::Print(
        "stats_reload_365d_stall", stalls.MaxMs, plainStalls.MaxMs, "ms",
        "longest main-thread stall of a plain thread running the same query with sqlite3 and handing "
        "its rows over in one copying closure, a bare shown QWidget repainted, measured the same way");
    SetDmStats(nullptr);
    return 0;
}
