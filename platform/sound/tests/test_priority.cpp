// The priorities that keep the sound going on a busy machine: the graph lock
// lends the render thread's real-time priority to a thread of ordinary
// priority that holds it, and a sound thread takes the highest priority the
// system grants it, never failing when it refuses.
#include "platform/sound/kx_soundcore.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kx::sound;

namespace {

// This thread's CPU time in ns.
int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Binds the calling thread to one CPU and gives it a policy.
bool Pin(int cpu, int policy, int prio) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_param sp{};
    sp.sched_priority = prio;
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0 &&
           pthread_setschedparam(pthread_self(), policy, &sp) == 0;
}

bool MayRunRealTime() {
    std::atomic<bool> ok{false};
    std::thread([&] {
        sched_param sp{};
        sp.sched_priority = 1;
        ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
    }).join();
    return ok;
}

} // namespace

// The classic inversion on one CPU: a thread of ordinary priority (low)
// holds the lock and needs a little more CPU; the render thread (high,
// FIFO 10) waits for it; a busy real-time thread of middle priority (FIFO
// 5) takes the CPU for a long while. Without inheritance, low gets no CPU
// until middle is done, and neither does high. With it, low runs at high's
// priority, lets go, and high has the lock while middle is still busy.
TEST(SoundPriority, GraphLockLendsTheRenderThreadsPriorityToItsHolder) {
    KX_NEED(MayRunRealTime(),
            "the right to run threads at real-time priority (CAP_SYS_NICE or RLIMIT_RTPRIO)");
    TGraphMutex lock;
    ASSERT_TRUE(lock.Inherits());
    const int cpu = sched_getcpu();
    ASSERT_GE(cpu, 0);
    std::atomic<bool> lowHolds{false}, highWaits{false}, middleDone{false}, pinned{true};
    std::atomic<int> highGotItMiddleDone{-1};

    std::thread low([&] {
        if (!Pin(cpu, SCHED_OTHER, 0)) pinned = false;
        lock.lock();
        lowHolds = true;
        while (!highWaits)
            std::this_thread::yield();
        const int64_t until = ThreadCpuNs() + 20'000'000; // 20 ms of work still to do under the lock
        while (ThreadCpuNs() < until) {
        }
        lock.unlock();
    });
    while (!lowHolds)
        std::this_thread::yield();
    std::thread high([&] {
        if (!Pin(cpu, SCHED_FIFO, 10)) pinned = false;
        highWaits = true;
        lock.lock();
        highGotItMiddleDone = middleDone ? 1 : 0;
        lock.unlock();
    });
    while (!highWaits)
        std::this_thread::yield();
    std::thread middle([&] {
        if (!Pin(cpu, SCHED_FIFO, 5)) pinned = false;
        // Busy, never blocking, for 300 ms of wall time (within the kernel's
        // real-time throttling, which leaves others 5% of each second).
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
        }
        middleDone = true;
    });
    middle.join();
    high.join();
    low.join();
    ASSERT_TRUE(pinned) << "could not bind the threads to one CPU with their policies";
    EXPECT_EQ(highGotItMiddleDone, 0) << "the render thread waited for the lock behind a busy middle thread";
}

// What a sound thread gets under each limit, seen from a child process that
// gave up root (so only the limits count): real time up to RLIMIT_RTPRIO,
// else the nice value RLIMIT_NICE allows (down to -11), else nothing, and
// never a failure.
TEST(SoundPriority, SoundThreadTakesWhatTheLimitsAllow) {
    KX_NEED(geteuid() == 0, "root, to start children with given limits and no right to raise them");
    struct TCase {
        const char* what;
        rlim_t rtprio, nice; // the child's limits
        TSoundPriority got;
        int policy, prio, niceValue; // what the thread runs at after
    } cases[] = {
        {"nothing allowed: unchanged", 0, 0, TSoundPriority::Unchanged, SCHED_OTHER, 0, 0},
        {"real time up to its limit", 5, 0, TSoundPriority::RealTime, SCHED_FIFO, 5, 0},
        {"real time at 10 under a higher limit", 50, 0, TSoundPriority::RealTime, SCHED_FIFO, 10, 0},
        {"no real time: nice -11", 0, 40, TSoundPriority::Nice, SCHED_OTHER, 0, -11},
        {"no real time: as nice as allowed", 0, 25, TSoundPriority::Nice, SCHED_OTHER, 0, -5},
    };
    // With the right (root here): real time at 10.
    std::thread([] {
        EXPECT_EQ(RaiseSoundThread(), TSoundPriority::RealTime);
        sched_param sp{};
        int policy = 0;
        pthread_getschedparam(pthread_self(), &policy, &sp);
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(sp.sched_priority, 10);
    }).join();
    constexpr int kCannotRaise = 20;
    int unchecked = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // the child: ordinary priority, the case's limits, no more root
            sched_param sp{};
            const rlimit rt{c.rtprio, c.rtprio}, nl{c.nice, c.nice};
            if (sched_setscheduler(0, SCHED_OTHER, &sp) != 0) _exit(10);
            if (setpriority(PRIO_PROCESS, 0, 0) != 0) _exit(11);
            if (setrlimit(RLIMIT_RTPRIO, &rt) != 0 || setrlimit(RLIMIT_NICE, &nl) != 0) _exit(kCannotRaise);
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(13);
            const TSoundPriority got = RaiseSoundThread();
            sched_param now{};
            int policy = 0;
            pthread_getschedparam(pthread_self(), &policy, &now);
            const int niceValue = getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
            char line[64];
            const int n = std::snprintf(line, sizeof line, "%d %d %d %d", int(got),
                                        policy & ~SCHED_RESET_ON_FORK, now.sched_priority, niceValue);
            _exit(write(out[1], line, size_t(n)) == n ? 0 : 3);
        }
        close(out[1]);
        char line[64] = {};
        const ssize_t n = read(out[0], line, sizeof line - 1);
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotRaise) {
            // a container may keep the hard limits where they are, even for root
            std::printf("not checked here (the limits cannot be raised): %s\n", c.what);
            ++unchecked;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child could not set itself up: " << WEXITSTATUS(status);
        ASSERT_GT(n, 0);
        int got = -1, policy = -1, prio = -1, niceValue = 99;
        ASSERT_EQ(std::sscanf(line, "%d %d %d %d", &got, &policy, &prio, &niceValue), 4) << line;
        EXPECT_EQ(got, int(c.got));
        EXPECT_EQ(policy, c.policy);
        EXPECT_EQ(prio, c.prio);
        EXPECT_EQ(niceValue, c.niceValue);
    }
    EXPECT_LT(unchecked, int(std::size(cases))) << "no case could be checked";
}
