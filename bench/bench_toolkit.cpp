// Toolkit figures: the cost of one log call against one fwrite of the same
// line, and the round trip of RunInMainThread from a worker.
#include "bench/kx_bench.h"
#include "toolkit/kx_log.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const QString kLine = QStringLiteral("[2026-01-01 12:00:00] Playing: Artist - A fairly ordinary title (3:45)");

void BM_LogLine(benchmark::State& state) {
    QTemporaryDir dir;
    kx::TLog log(dir.filePath("bench.txt"), kx::TLogEncoding::Utf8, 0, 10000000);
    for (auto _ : state) log.Log(kLine);
}
BENCHMARK(BM_LogLine);

void BM_FwriteLine(benchmark::State& state) {
    QTemporaryDir dir;
    FILE* f = std::fopen(QFile::encodeName(dir.filePath("ref.txt")).constData(), "ab");
    const QByteArray bytes = kLine.toUtf8() + "\r\n";
    for (auto _ : state) std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fclose(f);
}
BENCHMARK(BM_FwriteLine);

// The main thread serves the queue while a worker makes round trips.
void BM_RunInMainThread(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> trips{0};
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!go) std::this_thread::yield();
        int x = 0;
        while (!stop) {
            kx::RunInMainThread([&x] { ++x; });
            ++trips;
        }
        done = true;
        kx::NotifyMainThread();
    });
    for (auto _ : state) {
        const int64_t before = trips.load();
        go = true;
        kx::MainThreadWaitFor([&] { return trips.load() > before; });
    }
    stop = true;
    go = true;
    kx::MainThreadWaitFor([&] { return done.load(); }); // serves the last trip
    worker.join();
}
BENCHMARK(BM_RunInMainThread)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kxbench::Main(argc, argv,
                         {{"log_line", "BM_LogLine", "BM_FwriteLine", "ns", "fwrite_of_the_same_line"},
                          {"run_in_main_thread", "BM_RunInMainThread/real_time", "", "us", "-"}});
}
