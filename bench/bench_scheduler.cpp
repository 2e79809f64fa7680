// Scheduler figures: one pass over 10,000 events (the due check of every
// event on the station clock) beside a prepared SQLite statement that selects
// the due events from an in-memory table of the same events, and the wall
// time of one virtual week of the scheduler with its test fixture of about a
// hundred events of every kind.
#include "bench/kx_bench.h"
#include "bench/kx_benchhost.h"
#include "bench/kx_benchstation.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/ov_playlist.h"
#include "scheduler/ov_scheduler.h"
#include "tests/support/kx_sourcepath.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace kx;

// The neighbours of the engine: nothing plays, commands do nothing.
class TWindow : public ISchedulerHost,
                public IMainPlayer,
                public ICommandInterpreter,
                public kxbench::TOneListHost {
public:
    // The switch is on and manual mode is off, while the player below reports nothing playing and
    // no time left.
    TScheduleSwitch ScheduleSwitch() const override { return TScheduleSwitch::On; }
    bool ManualScheduleMode() const override { return false; }
    bool MicButtonDown() const override { return false; }
    bool SkipNextRunAfterRunNow() const override { return false; }
    void ScrollScheduleRowIntoView(int) override {}
    void RepaintScheduleList() override {}
    void RepaintMainWindow() override {}
    void UpdateStatusDisplay() override {}
    void SetNowPlayingMixMarker(int32_t) override {}
    void ShowErrorMessage(const QString&, const QString&) override {}
    void LoadNotepadTab(int, int, const QString&, bool) override {}
    void ScheduleSwitchChanged() override {}
    bool IsPlaying() const override { return false; }
    bool IsPaused() const override { return false; }
    int64_t RemainingMs() const override { return 0; }
    float HandOverMs() const override { return 0; }
    void ActionPlay() override {}
    void ActionNext() override {}
    // Returns only the class of the command and carries nothing out, so a due event costs the
    // engine's own work and no playback.
    TScheduleCmdRes ExecCmd(const QString& command, int) override {
        TScheduleCmdRes r;
        r.Code = ClassifyCommand(command);
        return r;
    }
};

constexpr int kEvents = 10000;
// A Monday at midnight UTC, so the virtual week runs from 1 to 7 June.
const int64_t kStartWall = QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

// The same 10,000 events for both sides: times of day, weekday masks, dates,
// weeks of the month, repeat series and hours mode, a few disabled.
struct TEventSpec {
    bool Enabled = true;
    // Seconds since midnight, 0 to 86399.
    int TodSec = 0;
    bool UseDate = false, EveryYear = false, UseDays = true, UseWeeks = false;
    // Set only when UseDate is on; both AddEvents and PrepareSqlite check that flag before they
    // read it.
    QDate Date;
    // Days starts with Sunday. The fifth character of Weeks also stands for the last seven days of
    // a month, as the SQL reads it.
    QString Days = QStringLiteral("1111111"), Weeks = QStringLiteral("00000");
    bool Repeat = false, Limit = false;
    // Per is in minutes and must not be 0, because PrepareSqlite divides by it. Count is used as
    // the number of runs only when Limit is set.
    int Per = 10, Count = 1;
    int TimeType = 0;
    QString Hours;
    int Minute = 0, Second = 0;
};

// The fixed seed gives the same events on every run. The order of the pick calls is part of that:
// one more call changes all events after it.
std::vector<TEventSpec> MakeEvents() {
    std::mt19937 rng(10000);
    // Gives 0 to n - 1. A plain remainder is used because the results of the standard
    // distributions differ between libraries.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    // Each place is switched on with a chance of two in three. A mask may come out all '0', and
    // such an event is never due.
    auto mask = [&](int n, char on) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(pick(3) ? on : '0');
        return s;
    };
    std::vector<TEventSpec> out;
    for (int i = 0; i < kEvents; ++i) {
        TEventSpec e;
        e.TodSec = pick(86400);
        // One draw decides the kind: 30% weekday masks, 10% dates, 10% weeks of the month, 30%
        // repeats and 20% hours mode. The disabled 5% lie inside the weekday share, since the
        // second test starts a new chain.
        const int kind = pick(100);
        if (kind < 5) e.Enabled = false;
        if (kind < 30) {
            e.Days = mask(7, '1');
        } else if (kind < 40) {
            e.UseDate = true;
            e.EveryYear = pick(2);
            e.UseDays = pick(2);
            e.Date = QDate(2026, 1, 1).addDays(pick(365));
        } else if (kind < 50) {
            e.UseWeeks = true;
            e.Weeks = mask(5, '1');
            e.Days = mask(7, '1');
        } else if (kind < 80) {
            e.Repeat = true;
            e.Per = 1 + pick(180);
            e.Limit = pick(2);
            e.Count = 1 + pick(100);
        } else {
            e.TimeType = 1;
            e.Hours = mask(24, '1');
            e.Minute = pick(60);
            e.Second = pick(60);
        }
        out.push_back(e);
    }
    return out;
}

// A scheduler engine on a playlist controller, with its own folder.
struct TSide {
    // Members are destroyed in reverse order, so the engine goes before the playlist, and both go
    // before the list, window and folder they were given.
    QTemporaryDir Dir;
    TWindow Window;
    TKxListModel List;
    std::unique_ptr<TPlaylist> Playlist;
    std::unique_ptr<TSchedulerEngine> Engine;
    TSide() {
        Window.List = &List;
        Playlist = std::make_unique<TPlaylist>(&Window);
        Playlist->SetLVM(&List);
        Playlist->SetLV(&List);
        // The same window object fills all three interface roles the engine asks for.
        Engine = std::make_unique<TSchedulerEngine>(Window, *Playlist, Window, Window);
        // Each side keeps this file in its own folder, so the side made by VirtualWeek shares none
        // with the one in main.
        Engine->SetStartMemoryFile(Dir.filePath("resumeevents.ini"));
    }
};

// The benchmark functions receive only their State, so main and PrepareSqlite leave the shared
// objects here before the benchmarks run.
TVirtualClock* gClock = nullptr;
TSide* gOurs = nullptr;
sqlite3* gDb = nullptr;
sqlite3_stmt* gDue = nullptr;

void AddEvents(TSchedulerEngine& engine, const std::vector<TEventSpec>& specs) {
    for (const TEventSpec& s : specs) {
        auto e = std::make_unique<TSchedule>();
        e->EnabledEvent = s.Enabled;
        // Day number plus fraction of a day; without a date the whole part is 0, so 21600 seconds
        // become 0.25.
        e->Time = (s.UseDate ? EncodeDate(s.Date) : 0) + s.TodSec / 86400.0;
        e->UseDate = s.UseDate;
        e->EveryYear = s.EveryYear;
        e->UseDaysOfWeek = s.UseDays;
        e->SetDaysText(s.Days);
        e->UseWeeks = s.UseWeeks;
        e->SetWeeksText(s.Weeks);
        e->bRepeat = s.Repeat;
        e->nRepeatPer = s.Per;
        e->RepeatLimit = s.Limit;
        e->nRepeat = s.Count;
        e->TimeType = s.TimeType;
        e->Hours = s.Hours;
        e->Minutes = QString::number(s.Minute);
        e->Seconds = QString::number(s.Second);
        e->FileName = QStringLiteral("next");
        engine.AddEvent(std::move(e));
    }
}

// One pass every 240 ms of virtual time, as the timer runs it.
void BM_SchedulerPass(benchmark::State& state) {
    for (auto _ : state) {
        // Moving the clock first gives each pass a new moment, so the passes do not check one
        // instant over and over.
        gClock->Advance(kSchedulerTimerMs);
        gOurs->Engine->RunSchedulerPass();
    }
}

// The same selection as one prepared statement over the same events.
const char* const kDueSql = R"(
SELECT id FROM ev WHERE enabled AND
 (CASE WHEN use_date AND use_days THEN (CASE WHEN every_year THEN ?5 >= md ELSE ?3 >= day END)
                                       AND substr(days, ?2, 1) <> '0'
       WHEN use_date THEN (CASE WHEN every_year THEN ?5 = md ELSE ?3 = day END)
       WHEN use_days THEN substr(days, ?2, 1) <> '0'
       ELSE 1 END)
 AND (NOT use_weeks OR substr(weeks, ?4, 1) <> '0' OR (substr(weeks, 5, 1) <> '0' AND ?6))
 AND (CASE
   WHEN rep AND time_type <> 1 THEN
     (SELECT m < runs AND tod + m * per + 0.432 - ?1 < 0.864 FROM
        (SELECT MAX(0, CAST((?1 - 4.0 - tod - 0.432) / per AS INTEGER) +
                       ((?1 - 4.0 - tod - 0.432) / per > CAST((?1 - 4.0 - tod - 0.432) / per AS INTEGER))) AS m))
   WHEN time_type <> 0 THEN
     (SELECT h BETWEEN 0 AND 23 AND substr(hours, h + 1, 1) = '1'
             AND h * 3600 + minute * 60 + second - ?1 > -4 AND h * 3600 + minute * 60 + second - ?1 < 0.864 FROM
        (SELECT CAST((?1 - minute * 60 - second + 4) / 3600 AS INTEGER) AS h))
   ELSE tod - ?1 > -4 AND tod - ?1 < 0.864 END))";

// A plain event is due from 0.864 s before its time until 4 s after it. For repeats the SQL rounds
// up to the first run m not yet too late: start 3600, period 600 and moment 4801 give 1196.568 /
// 600, so m = 2 and the run at 4800 is due if runs exceeds 2. Hours mode finds its hour h the same
// way: 10:15:20 at moment 36922 gives 36006 / 3600, so h = 10.
void BM_SqliteDue(benchmark::State& state) {
    int64_t t = kStartWall;
    for (auto _ : state) {
        t += kSchedulerTimerMs;
        // The reference moment lies one second behind the clock. The first round is therefore
        // still 31 May, at second 86399.24 of that day.
        const double c = double(t - 1000) / 1000.0; // reference moment, seconds
        const double e = std::fmod(c, 86400.0);
        const QDateTime d = QDateTime::fromMSecsSinceEpoch(t - 1000, Qt::UTC);
        const QDate day = d.date();
        sqlite3_bind_double(gDue, 1, e);
        // Qt counts Monday as 1 and Sunday as 7; this turns Sunday into 1 and Monday into 2, the
        // place in the days text.
        sqlite3_bind_int(gDue, 2, day.dayOfWeek() % 7 + 1);
        sqlite3_bind_int64(gDue, 3, int64_t(EncodeDate(day)));
        // Days 1 to 7 give 1, and days 29 to 31 give 5.
        sqlite3_bind_int(gDue, 4, (day.day() - 1) / 7 + 1);
        // Month and day as one number, 601 for 1 June, in the same form as the md column, so that
        // comparing numbers compares dates within a year.
        sqlite3_bind_int(gDue, 5, day.month() * 100 + day.day());
        // True in the last seven days of the month: in June from the 24th, as 24 + 7 is more than
        // 30.
        sqlite3_bind_int(gDue, 6, day.day() + 7 > day.daysInMonth());
        int rows = 0;
        while (sqlite3_step(gDue) == SQLITE_ROW)
            ++rows;
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(gDue);
        benchmark::DoNotOptimize(rows);
    }
}

// Fills the table and leaves gDb and gDue open for the benchmark; main closes both.
bool PrepareSqlite(const std::vector<TEventSpec>& specs) {
    if (sqlite3_open(":memory:", &gDb) != SQLITE_OK) return false;
    const char* schema =
        "CREATE TABLE ev(id INTEGER PRIMARY KEY, enabled, tod REAL, use_date, every_year, day, md, "
        "use_days, days TEXT, use_weeks, weeks TEXT, rep, per REAL, runs, time_type, hours TEXT, "
        "minute, second)";
    if (sqlite3_exec(gDb, schema, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(gDb, "INSERT INTO ev VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    // One transaction around all rows saves a commit for each insert.
    sqlite3_exec(gDb, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t i = 0; i < specs.size(); ++i) {
        const TEventSpec& s = specs[i];
        const QByteArray days = s.Days.toLatin1(), weeks = s.Weeks.toLatin1(), hours = s.Hours.toLatin1();
        sqlite3_bind_int64(ins, 1, int64_t(i));
        sqlite3_bind_int(ins, 2, s.Enabled);
        sqlite3_bind_double(ins, 3, s.TodSec);
        sqlite3_bind_int(ins, 4, s.UseDate);
        sqlite3_bind_int(ins, 5, s.EveryYear);
        // Undated events store 0 here and in md; the query reads the two columns only when
        // use_date is set.
        sqlite3_bind_int64(ins, 6, s.UseDate ? int64_t(EncodeDate(s.Date)) : 0);
        sqlite3_bind_int(ins, 7, s.UseDate ? s.Date.month() * 100 + s.Date.day() : 0);
        sqlite3_bind_int(ins, 8, s.UseDays);
        // SQLITE_TRANSIENT makes SQLite copy the text. The byte arrays end with each round, while
        // the bindings outlast sqlite3_reset.
        sqlite3_bind_text(ins, 9, days.constData(), int(days.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 10, s.UseWeeks);
        sqlite3_bind_text(ins, 11, weeks.constData(), int(weeks.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 12, s.Repeat);
        sqlite3_bind_double(ins, 13, s.Per * 60.0);
        // Without a limit, the number of whole periods in a day: 180 minutes give 8 runs, 7
        // minutes give 205.
        sqlite3_bind_int(ins, 14, s.Limit ? s.Count : 1440 / s.Per);
        sqlite3_bind_int(ins, 15, s.TimeType);
        sqlite3_bind_text(ins, 16, hours.constData(), int(hours.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 17, s.Minute);
        sqlite3_bind_int(ins, 18, s.Second);
        if (sqlite3_step(ins) != SQLITE_DONE) return false;
        sqlite3_reset(ins);
    }
    sqlite3_exec(gDb, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(ins);
    // Prepared after the table exists, because SQLite resolves table and column names at this
    // point.
    return sqlite3_prepare_v2(gDb, kDueSql, -1, &gDue, nullptr) == SQLITE_OK;
}

BENCHMARK(BM_SchedulerPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteDue)->Unit(benchmark::kMillisecond);

// One virtual week of the test fixture, on the virtual clock: seconds of wall time.
double VirtualWeek(const QString& fixture) {
    // A fresh side, so the 10,000 benchmark events take no part in the week.
    TSide side;
    const QString copy = side.Dir.filePath("week.sdl");
    // The engine gets a copy to work on, so the fixture in the source tree is not the file it has
    // open.
    QFile::copy(fixture, copy);
    // An empty schedule counts as a failure too, as a week without events would give a meaningless
    // time.
    if (!side.Engine->LoadSchedule(copy, false) || side.Engine->EventCount() == 0) return -1;
    // The benchmarks have moved the clock on, so it is set back to the start of the week.
    gClock->SetWallMs(kStartWall);
    side.Engine->ApplyScheduleSwitch();
    const auto t0 = std::chrono::steady_clock::now();
    for (int hour = 0; hour < 7 * 24; ++hour) {
        gClock->Advance(3600 * 1000);
        // Work queued for the main thread runs after each virtual hour instead of piling up until
        // the end of the week.
        ProcessMainThreadQueue();
    }
    // Shutdown happens before the time is read, so its cost is part of the figure.
    side.Engine->Shutdown();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same virtual week with only a bare timer at the scheduler's interval
// counting its ticks: seconds of wall time, -1 when it did not tick.
double BareTimerWeek() {
    gClock->SetWallMs(kStartWall);
    int64_t ticks = 0;
    TTimer timer(kSchedulerTimerMs);
    timer.OnTimer = [&ticks] { ++ticks; };
    timer.Start();
    const auto t0 = std::chrono::steady_clock::now();
    for (int hour = 0; hour < 7 * 24; ++hour) {
        gClock->Advance(3600 * 1000);
        ProcessMainThreadQueue();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    timer.Stop();
    // A week holds 604,800,000 ms, which is 2,520,000 ticks at 240 ms; one missing tick at the
    // edge is accepted.
    return ticks >= 7 * 24 * 3600 * 1000 / kSchedulerTimerMs - 1 ? wall : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    // kStartWall and BM_SqliteDue count days in UTC, so the station's time zone has to agree with
    // them.
    ApplyTimeZone(QStringLiteral("0"));

    // Declared before the engine's side, so the clock is destroyed after it.
    TVirtualClock clock(1000000, kStartWall);
    TScopedClock scope(clock);
    gClock = &clock;

    const std::vector<TEventSpec> specs = MakeEvents();
    TSide ours;
    AddEvents(*ours.Engine, specs);
    gOurs = &ours;
    if (!PrepareSqlite(specs)) {
        std::fprintf(stderr, "the SQLite reference could not be prepared: %s\n",
                     gDb ? sqlite3_errmsg(gDb) : "");
        return 1;
    }
    // The result is kept until the end, so the week figures are still measured and printed.
    const int rc =
        kxbench::Main(argc, argv,
                      {{"scheduler_pass_10k", "BM_SchedulerPass", "BM_SqliteDue", "ms",
                        "\"prepared SQLite statement selecting the due events from an in-memory table of "
                        "the same 10,000 events\""}});
    // The engine goes before the week runs, so only one scheduler is alive on the clock then.
    ours.Engine.reset();
    gOurs = nullptr;
    // The statement must be finalized first; sqlite3_close refuses a connection that still has
    // one.
    sqlite3_finalize(gDue);
    sqlite3_close(gDb);

    // Built from this source file's folder, so the working directory does not matter.
    const QString fixture =
        kx::test::SourceFolder(__FILE__) + QStringLiteral("/../scheduler/tests/data/week.sdl");
    const double week = VirtualWeek(fixture);
    if (week < 0) {
        std::fprintf(stderr, "the week fixture %s could not be loaded\n", qPrintable(fixture));
        return 1;
    }
    const double bare = BareTimerWeek();
    if (bare < 0) kxbench::Fail("the bare timer did not tick through the week");
    kxbench::Print(
        "scheduler_week_virtual", week, bare, "s",
        "the same virtual week advanced the same way with only a bare TTimer at the scheduler's 240 ms "
        "interval counting its ticks");
    FinalizeSettingsModule();
    return rc;
}
