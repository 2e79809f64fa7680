/*
 * Runs one whole soak: it makes the sound library, sets up a station in a work folder, advances
 * virtual time in small steps while the fault plan strikes, then closes the station and prints the
 * checks. TCheckInput collects the evidence along the way, from start and restart times to two
 * resource measurements, the play history and the log, and RunChecks judges it at the end. The
 * result is 0 when every check passed, 1 when one failed and 2 when the run could not be set up.
 */
#include "tests/soak/soak_run.h"

#include "foundation/ov_datafolder.h"
#include "library/PlayedTracks.h"
#include "tests/soak/soak_checks.h"
#include "tests/soak/soak_faults.h"
#include "tests/soak/soak_library.h"
#include "tests/soak/soak_station.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <ctime>
#include <memory>
#include <shared_mutex>

namespace kx::soak {

namespace {

void Say(const QString& text) {
    // Flushed line by line, so progress shows at once even when the output goes to a pipe or file.
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString DefaultCache() {
    const QString env = qEnvironmentVariable("KX_SOAK_CACHE");
    if (!env.isEmpty()) return env;
    return QDir::homePath() + "/.cache/orvalis-soak";
}

// The station's clocks go forward on 2026-03-29 at 01:00 UTC (Europe/Berlin):
// the run starts early enough that the change falls inside it.
int64_t StartWallMs(double hours) {
    const int64_t change = QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    // The lead is 40 % of the run, at most 4 h, cut to whole minutes, and the start falls 20 s
    // past a minute. One hour gives 24 min, so 00:36:20 UTC; from 10 h on it is 21:00:20 UTC the
    // evening before.
    const int64_t before = std::min<int64_t>(4 * 3600000LL, int64_t(hours * 0.4 * 3600000.0));
    return change - before / 60000 * 60000 + 20000;
}

} // namespace

// figures may be null. It is filled only when the run gets to its end, not on the early returns
// with 2.
int RunSoak(const TSoakConfig& cfg, TSoakFigures* figures) {
    // The station's time zone, with its daylight-saving change.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // Must be set before the application object exists; a platform chosen by the caller is kept,
    // otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for as long as it lives, so they are static.
    static int argc = 1;
    static char name[] = "orvalis_soak";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    // An application the caller already has is used as it is, since Qt allows only one.
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);

    Say(QStringLiteral("soak: seed %1, %2 virtual hours (replay: scripts/soak --hours %2 --seed %1)")
            .arg(cfg.Seed)
            .arg(cfg.Hours));
    QElapsedTimer libTimer;
    libTimer.start();
    TSoakLibrary lib;
    QString error;
    if (!lib.Make(cfg.Cache.isEmpty() ? DefaultCache() : cfg.Cache, cfg.Seed, cfg.Jobs, &error)) {
        Say("soak: the library could not be made: " + error);
        return 2;
    }
    Say(QStringLiteral("soak: library of %1 files %2 in %3 s (%4)")
            .arg(lib.Items().size())
            .arg(lib.WasCached() ? "found" : "made")
            .arg(libTimer.elapsed() / 1000.0, 0, 'f', 1)
            .arg(lib.CacheFolder()));

    // Declared at this level so that the temporary folder lasts until the function returns; it is
    // then removed unless Keep is set.
    std::unique_ptr<QTemporaryDir> tmp;
    QString work = cfg.Work;
    if (work.isEmpty()) {
        tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/orvalis-soak-XXXXXX");
        tmp->setAutoRemove(!cfg.Keep);
        work = tmp->path();
    }
    // Everything in the work folder is deleted first, also when the caller named the folder, so it
    // must not hold anything worth keeping.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    TStationPaths paths{work, work + "/library", work + "/opt"};
    if (!lib.LinkInto(paths.Library, &error)) {
        Say("soak: " + error);
        return 2;
    }

    const int64_t runMs = int64_t(cfg.Hours * 3600000.0);
    // The station's own choices (track lists, shuffle) follow the seed too.
    SeedRandom(cfg.Seed);
    TSoakStation station(lib, paths, StartWallMs(cfg.Hours));
    if (!station.Prepare(&error)) {
        Say("soak: " + error);
        return 2;
    }
    QElapsedTimer wall;
    wall.start();
    station.Start(true);
    TFaultPlan plan(cfg.Seed, runMs, station);
    TCheckInput in;
    in.Station = &station;
    in.Plan = &plan;
    in.MaxGapMs = cfg.MaxGapMs;
    in.StationStart = StationTime();
    test::TTimeHarness& h = station.Harness();
    // Zero point of the run: fault times, samples and reports below are virtual ms since this
    // moment.
    const int64_t t0 = h.Now();
    // Hour 2 of a day; a short run measures after its restart.
    const double earlyHour = std::min(2.0, cfg.Hours * 0.6);
    bool early = false;
    int64_t nextReport = 3600000;
    // A 24 h run measures at 2 h (7200000 ms), a 1 h run at 0.6 h (2160000 ms).
    const int64_t earlyMs = int64_t(earlyHour * 3600000.0);
    TMemoryWindow earlyWindow, lateWindow;
    int64_t nextSample = 0;
    // The position is read back from the harness clock after each pass instead of being counted
    // up, so time that passes while a fault is applied is included.
    for (int64_t run = 0; run < runMs; run = h.Now() - t0) {
        if (cfg.Faults) {
            // Noted just before ApplyDue carries out the restart, so both values describe the
            // station ahead of it. The validity test lets this happen once.
            if (!in.RestartAt.isValid() && plan.RestartAtMs() <= run) {
                in.RestartAt = StationTime();
                in.RestartAudioMs = station.Listener().AudioMs();
            }
            plan.ApplyDue(run);
        }
        // Steps of at most one virtual second, so a fault is applied soon after it is due; the
        // last step is cut to end at runMs.
        h.Advance(std::min<int64_t>(1000, runMs - run));
        const int64_t now = h.Now() - t0;
        // One memory sample a virtual minute, kept only in the hour up to the early measurement
        // and in the last hour. At 24 h these are hours 1 to 2 and 23 to 24; in a short run the
        // two can overlap.
        if (now >= nextSample) {
            if (now > earlyMs - 3600000 && now <= earlyMs) earlyWindow.Sample();
            if (now > runMs - 3600000) lateWindow.Sample();
            nextSample += 60000;
        }
        // Taken at the first step that reaches the mark; the medians of the window then join the
        // single reading.
        if (!early && now >= earlyMs) {
            early = true;
            in.Early = MeasureResources(station, earlyHour);
            earlyWindow.MediansInto(in.Early);
        }
        if (h.Now() - t0 >= nextReport) {
            const TResources r = MeasureResources(station, double(nextReport) / 3600000.0);
            Say(QStringLiteral("soak: hour %1 on air after %2 s (resident %3 KiB: %9 anonymous, %10 files; heap %8 "
                               "KiB; %4 descriptors, %5 threads, %6 channels, %7 rows)")
                    .arg(nextReport / 3600000)
                    .arg(wall.elapsed() / 1000.0, 0, 'f', 1)
                    .arg(r.RssKb)
                    .arg(r.Fds)
                    .arg(r.Threads)
                    .arg(r.Channels)
                    .arg(r.Rows)
                    .arg(r.HeapKb)
                    .arg(r.AnonKb)
                    .arg(r.FileKb));
            nextReport += 3600000;
        }
    }
    // The late figures are taken before Close, while the station is still up, to be comparable
    // with the early ones.
    in.Late = MeasureResources(station, double(h.Now() - t0) / 3600000.0);
    lateWindow.MediansInto(in.Late);
    in.StationEnd = StationTime();
    const double wallSeconds = wall.elapsed() / 1000.0;
    {
        // The shared lock is held for the whole walk, as the iterators point into the live list.
        std::shared_lock lock(PlayedTracksLock());
        // newest first
        for (auto t = PlayedTracks().rbegin(); t != PlayedTracks().rend(); ++t) in.History << t->T.filename;
    }
    // The order matters: the station closes, the plan finishes its open work, and only then is the
    // log read, so lines written during either step are included.
    station.Close();
    plan.Finish();
    in.Log = ReadReportFolder(ReportFolderPath());

    Say("soak: faults (hour, kind, file, what happened):");
    for (const QString& n : plan.Notes()) Say("  " + n);
    const std::vector<TCheck> checks = RunChecks(in);
    bool passed = true;
    for (const TCheck& c : checks) {
        // One failure keeps the result false, yet the loop goes on so that each check is printed
        // with its findings.
        passed = passed && c.Passed;
        Say(QStringLiteral("soak: %1 %2").arg(c.Passed ? "PASS" : "FAIL", c.Name));
        for (const QString& f : c.Findings) Say("    " + f);
    }
    if (!cfg.LogOut.isEmpty()) {
        QFile out(cfg.LogOut);
        // The log copy is an extra: if it cannot be opened, the result stays the same.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream s(&out);
            // The run's folder differs from run to run; the log does not.
            for (const TLogLine& l : in.Log)
                s << QString(l.At.toString("yyyy-MM-dd HH:mm:ss") + ';' + l.Kind + ';' + l.Text + ';' + l.Extra)
                         .replace(work, QStringLiteral("$WORK"))
                  << '\n';
        }
    }
    const TGap longest = station.Listener().LongestGap();
    Say(QStringLiteral("soak: %1 virtual hours in %2 s of wall time; %3")
            .arg(cfg.Hours)
            .arg(wallSeconds, 0, 'f', 1)
            .arg(passed ? "every check passed" : "CHECKS FAILED"));
    if (figures) {
        figures->WallSeconds = wallSeconds;
        // Growth of the median resident memory in percent: 200000 KiB early and 210000 late give
        // 5. An early median of 0 gives 0 instead of a division by zero.
        figures->RssGrowthPct =
            in.Early.RssMedianKb > 0
                ? double(in.Late.RssMedianKb - in.Early.RssMedianKb) * 100.0 / double(in.Early.RssMedianKb)
                : 0;
        figures->LongestGapMs = longest.LengthMs;
        figures->Passed = passed;
    }
    return passed ? 0 : 1;
}

} // namespace kx::soak
