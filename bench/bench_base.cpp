// The music library window on a 100,000-entry library: opening the file to
// rows shown and totals, against xmllint streaming the same file; one
// filter pass, against the sqlite3 command line counting the same LIKE
// match over the same rows imported from the window's CSV export. During
// the filter pass the event loop is served at least every 50 ms.
#include "base/base_exports.h"
#include "base/frm_basemain.h"
#include "bench/kx_bench.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

// BM_Open compares against the literal "Tracks: 100000", and the figure names and reference texts
// in main spell the count out too, so they must change together with this.
constexpr int kEntries = 100000;
constexpr int kMatches = 10000; // titles holding "Tune 7" … every tenth entry

// The library, CSV and query files all lie inside dir, and QTemporaryDir deletes them when it is
// destroyed, so one TSetup has to last through every benchmark.
struct TSetup {
    QTemporaryDir dir;
    QString file, csv, query;
    kx::TBaseIni ini;
    std::unique_ptr<kx::TMainFrm> form;
};

// Nobody can answer a dialog here: a message ends the run as a failure, and a file question gets
// an empty name. Message has no return statement, so it relies on Fail not coming back.
struct TQuietDialogs : kx::IBaseDialogs {
    kx::TBaseAnswer Message(const QString& text, const QString&, kx::TBaseAsk) override {
        kxbench::Fail(("the window said: " + text).toStdString());
    }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// Built once, on the first call. main makes that call before the benchmarks start, so generating
// the files is in no measured time.
TSetup& Setup() {
    static std::unique_ptr<TSetup> s = [] {
        auto s = std::make_unique<TSetup>();
        s->file = s->dir.filePath("lib.xml");
        s->csv = s->dir.filePath("lib.csv");
        kx::TPlaylistEntryArr list(kEntries);
        // The index in the file name keeps every entry distinct. For i = 12347:
        // /music/123/12347.mp3, "Artist 623", "Tune 7 of the day", "Album 33", time 192347. The
        // tune number is a single digit, so "Tune 7" can't also turn up as "Tune 70".
        for (int i = 0; i < kEntries; ++i) {
            list[size_t(i)].filename = QStringLiteral("/music/%1/%2.mp3").arg(i / 100).arg(i);
            list[size_t(i)].artist = QStringLiteral("Artist %1").arg(i % 977);
            list[size_t(i)].title = QStringLiteral("Tune %1 of the day").arg(i % 10);
            list[size_t(i)].album = QStringLiteral("Album %1").arg(i % 131);
            list[size_t(i)].time = 180000 + i % 60000;
        }
        kx::TTrackBase::SaveBase(s->file, list);
        std::vector<const kx::TPlaylistEntry*> ptrs;
        // These point into list, which must not be resized before FormatBaseCsv has run.
        for (const auto& e : list)
            ptrs.push_back(&e);
        kxbench::WriteFile(s->csv, kx::FormatBaseCsv(ptrs));
        // The shell times statements it reads, not one given as an argument.
        s->query = s->dir.filePath("count.sql");
        // The table t is made by the .import in BM_Sqlite, which takes the column names from the
        // first CSV line. LIKE ignores ASCII case, so "tune 7" finds "Tune 7".
        kxbench::WriteFile(s->query, "select count(*) from t where title like '%tune 7%';\n");
        s->ini.OpenLastBase = false;
        s->form = std::make_unique<kx::TMainFrm>(s->ini, kx::ParseBaseCommandLine({"Base"}),
                                                 std::make_unique<TQuietDialogs>());
        s->form->resize(1000, 600);
        s->form->show();
        return s;
    }();
    return *s;
}

// Every pass loads the same file into the same window. A count that stays at kEntries also shows
// that loading replaces the previous entries instead of adding to them.
void BM_Open(benchmark::State& state) {
    TSetup& s = Setup();
    for (auto _ : state) {
        s.form->LoadLibraryFile(s.file);
        if (s.form->Library().Count() != kEntries || s.form->TracksText() != "Tracks: 100000" ||
            !s.form->DurationText().startsWith("Duration: ")) {
            state.SkipWithError("the library was not shown whole");
            break;
        }
    }
}
// The minimum time becomes part of the benchmark's name, "BM_Open/min_time:3.000", by which main
// pairs it with its reference.
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Xmllint(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        const kxbench::TToolRun r = kxbench::RunTool("xmllint", {"--stream", "--noout", s.file});
        if (!r.Ok()) {
            state.SkipWithError("xmllint failed");
            break;
        }
    }
}
BENCHMARK(BM_Xmllint)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The maximum over all filter passes, trial runs of the benchmark library included. main reads it
// after the benchmarks and derives the exit code from it.
double gMaxGapMs = 0;

void BM_Filter(benchmark::State& state) {
    TSetup& s = Setup();
    // Lets this benchmark run without BM_Open before it.
    if (s.form->Library().Count() != kEntries) s.form->LoadLibraryFile(s.file);
    // A zero timer runs each time the event loop is served.
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer pump;
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gMaxGapMs = std::max(gMaxGapMs, double(now - last) / 1e6);
        last = now;
    });
    for (auto _ : state) {
        // Done before the clock starts, so it counts towards the filter time but not towards the
        // gap.
        s.form->SearchBox(1)->setText(QStringLiteral("tune 7"));
        pump.start();
        clock.start();
        last = 0;
        // Nothing in this loop serves events, so the pump ticks only when ApplyFilter does so
        // itself.
        s.form->ApplyFilter();
        // Closes the last gap, which no tick would report. With ticks at 20 and 45 ms and a return
        // at 80 ms the gaps are 20, 25 and 35 ms. Without any tick the whole pass is one gap.
        gMaxGapMs = std::max(gMaxGapMs, double(clock.nsecsElapsed() - last) / 1e6);
        pump.stop();
        if (s.form->Library().RowCount() != kMatches) {
            state.SkipWithError("the filter found another number of entries");
            break;
        }
    }
}
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The query's own run time as sqlite3's timer reports it, after the import.
void BM_Sqlite(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        // The order matters: the import runs first and the timer is switched on after it, so only
        // the query is reported.
        const kxbench::TToolRun r = kxbench::RunTool(
            "sqlite3", {":memory:", "-cmd", ".mode csv", "-cmd", ".import " + s.csv + " t", "-cmd", ".timer on",
                        ".read " + s.query});
        const QString out = QString::fromUtf8(r.out);
        const QRegularExpressionMatch m = QRegularExpression("Run Time: real ([0-9.]+)").match(out);
        if (!r.Ok() || !out.startsWith(QString::number(kMatches)) || !m.hasMatch()) {
            state.SkipWithError(("sqlite3 said: " + r.out + r.err).constData());
            break;
        }
        // Given in seconds, as sqlite3 prints it. Through UseManualTime it replaces the measured
        // time, leaving out process start and import.
        state.SetIterationTime(m.captured(1).toDouble());
    }
}
// Each run imports the whole table first: a fixed number of runs.
BENCHMARK(BM_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(15)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Setup();
    const int rc = kxbench::Main(
        argc, argv,
        {{"base_open_100k", "BM_Open/min_time:3.000", "BM_Xmllint/min_time:3.000", "ms",
          "xmllint --stream --noout over the same 100000-entry library file (process start included)"},
         {"base_filter_100k", "BM_Filter/min_time:3.000", "BM_Sqlite/iterations:15/manual_time", "ms",
          "sqlite3 counting title LIKE '%tune 7%' over the same rows imported from the CSV export (the query's "
          "own run time), the same 10000 entries found"}});
    if (rc != 0) return rc;
    kxbench::Print("base_filter_event_gap", gMaxGapMs, 50, "ms",
                   "the longest time the event loop went unserved during a filter pass, against 50 ms");
    // A gap above 50 ms fails the run even when both benchmarks passed.
    return gMaxGapMs <= 50 ? 0 : 1;
}
