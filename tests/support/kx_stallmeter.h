#pragma once
// Measures how long a piece of work held up the calling thread: wall time
// minus the time the thread only waited for a processor (the run-queue delay
// the kernel keeps in /proc/thread-self/schedstat), so that a busy machine
// does not count as a stall while waiting on a lock, a pipe or a process
// still does.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kx::test {

// Milliseconds the calling thread has waited for a processor so far; 0 when
// the kernel does not tell.
inline double RunQueueWaitMs() {
    QFile f("/proc/thread-self/schedstat");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() / 1e6 : 0;
}

// True while the machine has more runnable work than processors (the load
// average of the last minute): a thread waiting on a lock then also waits
// for its holder to get a processor, and wall-clock figures say little.
inline bool MachineOverloaded() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly)) return false;
    return f.readAll().split(' ').value(0).toDouble() > double(std::thread::hardware_concurrency());
}

class TStallMeter {
public:
    // Runs the work and returns how long it held the thread up, in ms.
    template <class F> double Time(F&& work) {
        const double wait0 = RunQueueWaitMs();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const double stall = std::max(0.0, wall - (RunQueueWaitMs() - wait0));
        MaxMs = std::max(MaxMs, stall);
        return stall;
    }
    double MaxMs = 0;
};

} // namespace kx::test
