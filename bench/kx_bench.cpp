/*
 * Turns Google Benchmark results into BENCH lines and gives hand-timed benchmarks their clocks,
 * medians and tool runs. Main runs the registered benchmarks through a silent collector that keeps
 * times in nanoseconds under each full benchmark name, then looks up both names of a figure,
 * converts them to its unit and passes them to Print. Alternate builds on the clocks and Median,
 * and FfmpegBench on RunTool. A negative reference means "none" throughout, which is why Median
 * returns -1 for no samples.
 */
#include "bench/kx_bench.h"

#include <QtCore/QFileInfo>

#include <QtCore/QDir>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

extern char** environ;

namespace kxbench {

namespace {

struct TTimes {
    double real = 0, cpu = 0; // per iteration, ns
};

// Replaces the console output: results are only stored, so stdout is left to the BENCH lines.
class TCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, TTimes> ns;
    std::map<std::string, std::string> errors;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregates such as mean or stddev are skipped. Repetitions share one name, so the
            // last one stands.
            if (r.run_type != Run::RT_Iteration) continue;
            // A failed run gets no entry in ns; Main finds its message in errors instead.
            if (r.error_occurred) {
                errors[r.benchmark_name()] = r.error_message;
                continue;
            }
            // The adjusted times are per iteration in the run's own unit. For a run in ms the
            // scale is 1e9 / 1e3 = 1e6, so 2.5 ms is stored as 2.5e6 ns.
            const double scale = benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                 benchmark::GetTimeUnitMultiplier(r.time_unit);
            ns[r.benchmark_name()] = {r.GetAdjustedRealTime() * scale, r.GetAdjustedCPUTime() * scale};
        }
    }
    // Returning false here would make the library skip the benchmarks.
    bool ReportContext(const Context&) override { return true; }
    void Finalize() override {}
};

// The inverse of the collector's scaling: 2.5e6 with "ms" gives 2.5. An unknown unit is passed
// through as nanoseconds.
double FromNs(double ns, const std::string& unit) {
    if (unit == "us") return ns / 1e3;
    if (unit == "ms") return ns / 1e6;
    if (unit == "s") return ns / 1e9;
    return ns;
}

// Rewinds first, because the child wrote through a duplicate of this descriptor and the two share
// one file offset, now at the end. A read error other than EINTR ends the loop with the bytes
// gathered so far.
QByteArray ReadAll(int fd) {
    QByteArray bytes;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, n);
    }
    return bytes;
}

double Secs(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

// With ours=3 and ref=2 the ratio is 1.5, so above 1 means ours took longer when times are
// compared. A reference of exactly 0 prints ratio 0 to avoid the division.
void Print(const std::string& name, double ours, double ref, const std::string& unit, const std::string& refIs) {
    if (ref < 0)
        std::printf("BENCH %s ours=%.6g ref=- ratio=- unit=%s ref_is=%s\n", name.c_str(), ours, unit.c_str(),
                    refIs.empty() ? "-" : refIs.c_str());
    else
        std::printf("BENCH %s ours=%.6g ref=%.6g ratio=%.4g unit=%s ref_is=%s\n", name.c_str(), ours, ref,
                    ref > 0 ? ours / ref : 0.0, unit.c_str(), refIs.c_str());
    std::fflush(stdout);
}

void Fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark cannot measure: %s\n", why.c_str());
    std::exit(1);
}

// A steady clock has no meaningful zero, so only differences between two calls count; setting the
// system time does not disturb them.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// With cpu set, work that ours or ref hands to other threads is not counted. Zero rounds give -1
// for both.
TPair Alternate(int rounds, bool cpu, const std::function<void()>& ours, const std::function<void()>& ref) {
    std::vector<double> o, r;
    auto timed = [&](const std::function<void()>& f) {
        const double t0 = cpu ? ThreadCpuSeconds() : WallSeconds();
        f();
        return (cpu ? ThreadCpuSeconds() : WallSeconds()) - t0;
    };
    for (int i = 0; i < rounds; ++i) {
        o.push_back(timed(ours));
        r.push_back(timed(ref));
    }
    return {Median(o), Median(r)};
}

// Sorts its own copy. For an even count it takes the upper middle value: {4, 1, 3, 2} gives v[2] =
// 3.
double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TToolRun RunTool(const QString& program, const QStringList& args) {
    TToolRun r;
    // Memory files instead of pipes: the tool can write any amount without a reader, so waiting
    // for its end cannot deadlock on a full pipe. Close-on-exec drops these descriptors in the
    // tool, while the copies made as 1 and 2 stay open.
    const int out = memfd_create("kxbench-out", MFD_CLOEXEC), err = memfd_create("kxbench-err", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
        return r;
    }
    // This owns the argument strings. argv points into them, so it is filled only once they are
    // complete, and they must live until the spawn.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // A tool that reads its input gets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_adddup2(&fa, err, 2);
    pid_t pid = -1;
    const double t0 = WallSeconds();
    // Searches PATH and returns an error number. When that is not 0, nothing is waited for and the
    // code stays -1.
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned == 0) {
        int status = 0;
        rusage use{};
        pid_t w;
        // A signal can interrupt the wait, so it is repeated; otherwise the child would be left
        // unreaped and its times lost.
        do
            w = wait4(pid, &status, 0, &use);
        while (w < 0 && errno == EINTR);
        r.wall = WallSeconds() - t0;
        r.cpu = Secs(use.ru_utime) + Secs(use.ru_stime);
        // A tool ended by a signal keeps -1, so Ok() is false for it as well.
        if (w == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
        r.out = ReadAll(out);
        r.err = ReadAll(err);
    }
    ::close(out);
    ::close(err);
    return r;
}

TFfmpegTimes FfmpegBench(const QStringList& args) {
    TFfmpegTimes t;
    // -benchmark prints at info level; -nostats keeps the progress lines out.
    const TToolRun r =
        RunTool(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostats", "-v", "info", "-benchmark"} + args);
    t.err = r.err;
    if (!r.Ok()) return t;
    // For "utime=1.20s stime=0.05s rtime=0.40s" cpu becomes 1.25 and rtime 0.40.
    static const QRegularExpression re(QStringLiteral("utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s"));
    const auto m = re.match(QString::fromUtf8(r.err));
    if (!m.hasMatch()) return t;
    t.cpu = m.captured(1).toDouble() + m.captured(2).toDouble();
    t.rtime = m.captured(3).toDouble();
    t.ok = true;
    return t;
}

int Main(int argc, char** argv, const std::vector<TFigure>& figures) {
    // Takes the library's own flags out of argv. A filter that leaves out a figure's benchmark
    // makes that figure fail below.
    benchmark::Initialize(&argc, argv);
    TCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    int status = 0;
    for (const TFigure& f : figures) {
        auto measured = [&](const std::string& gb, double& value) {
            auto it = collector.ns.find(gb);
            if (it == collector.ns.end()) {
                auto e = collector.errors.find(gb);
                std::fprintf(stderr, "benchmark cannot measure %s: %s has %s\n", f.name.c_str(), gb.c_str(),
                             e == collector.errors.end() ? "no result" : e->second.c_str());
                return false;
            }
            value = FromNs(f.cpu ? it->second.cpu : it->second.real, f.unit);
            return true;
        };
        double ours = 0, ref = -1;
        // A figure without a reference keeps ref at -1, which Print shows as "-". A failed figure
        // sets the status, but the remaining ones are still printed.
        if (!measured(f.ours, ours) || (!f.ref.empty() && !measured(f.ref, ref))) {
            status = 1;
            continue;
        }
        Print(f.name, ours, ref, f.unit, f.refIs);
    }
    benchmark::Shutdown();
    return status;
}

bool WriteFile(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The first line starting with exactly "UID=" wins. Trimming also removes the CR of a Windows line
// end: "UID=ab12\r" gives "ab12".
QByteArray ReadUid(const QString& programFolder) {
    QFile f(programFolder + "/uid.ini");
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("UID=")) return line.mid(4).trimmed();
    return {};
}

} // namespace kxbench
