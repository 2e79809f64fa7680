#pragma once
// Benchmark support: Google Benchmark runs the figures; Main() prints each
// figure as one line "BENCH <name> ours=<n> ref=<n> ratio=<r> unit=<u> ref_is=<what>".
//
// A figure is printed only when both sides were measured: a benchmark that
// could not measure its reference (a tool missing, its output unreadable,
// the work not done) says why on stderr and the program exits non-zero.

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <string>
#include <vector>

namespace kxbench {

struct TFigure {
    std::string name;   // BENCH name
    std::string ours;   // Google Benchmark name of our side
    std::string ref;    // Google Benchmark name of the reference, empty: none
    std::string unit;   // "ns", "us", "ms", "s"
    std::string refIs;  // what the reference is
    bool cpu = false;   // compare the CPU time of the timing thread instead of wall time
};

// Runs the registered benchmarks and prints the figures. Returns non-zero
// when a figure or its named reference has no measurement.
int Main(int argc, char** argv, const std::vector<TFigure>& figures);

// Prints one figure measured by other means (ref < 0: no reference).
void Print(const std::string& name, double ours, double ref, const std::string& unit, const std::string& refIs);

// Says why a figure cannot be measured and ends the program with status 1.
[[noreturn]] void Fail(const std::string& why);

double WallSeconds();

// Whole-program benchmarks: writes a file (its folder made), and the UID
// of the program folder's "uid.ini" (empty when none).
bool WriteFile(const QString& file, const QByteArray& bytes);
QByteArray ReadUid(const QString& programFolder);
double CpuSeconds();       // this process, every thread
double ThreadCpuSeconds(); // the calling thread
double Median(std::vector<double> v);

// Runs ours and the reference alternately, rounds times each, and returns
// the median seconds of each (the calling thread's CPU time when cpu, else
// wall time): on a busy machine the two meet the same conditions.
struct TPair {
    double ours = 0, ref = 0;
};
TPair Alternate(int rounds, bool cpu, const std::function<void()>& ours, const std::function<void()>& ref);

// A tool run to its end: its exit code, what it wrote, its wall time and
// its own CPU time (user + system, from wait4), process start included.
struct TToolRun {
    int code = -1; // -1: did not start or did not exit normally
    QByteArray out, err;
    double wall = 0, cpu = 0;
    bool Ok() const { return code == 0; }
};
TToolRun RunTool(const QString& program, const QStringList& args);

// ffmpeg's own figures from -benchmark: the transcode after its inputs are
// opened, without process start, probing or shutdown. rtime is wall time,
// cpu its utime + stime. ok is false when ffmpeg failed or printed no figure.
struct TFfmpegTimes {
    bool ok = false;
    double rtime = 0, cpu = 0;
    QByteArray err;
};
TFfmpegTimes FfmpegBench(const QStringList& args);

} // namespace kxbench
