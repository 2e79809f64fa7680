/*
 * Tests how worker threads hand closures to the main thread, how threads are disposed of in the
 * background, the forced exit and the tick counter. The test bodies run on the main thread and
 * start workers that execute a closure given by the test. Closures passed on by a worker run only
 * when the main thread takes them from its queue, which WaitFor does while it waits and
 * ProcessMainThreadQueue does on demand. Data touched only by those closures therefore needs no
 * lock.
 */
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace kx;

namespace {

// A thread that runs a closure as its Execute().
class TLambdaThread : public TThread {
public:
    // The closure is handed the thread itself, so that it can ask Terminated(), which the using
    // declaration below makes public.
    explicit TLambdaThread(std::function<void(TLambdaThread&)> body) : TThread("TestThread"), FBody(std::move(body)) {}
    using TThread::Terminated;

protected:
    void Execute() override { FBody(*this); }

private:
    // Tests capture their locals by reference, so those must outlive the run: declare them before
    // the thread and wait for it to end.
    std::function<void(TLambdaThread&)> FBody;
};

} // namespace

TEST(MainThread, RunInMainThreadOnMainThreadRunsInline) {
    ASSERT_TRUE(IsMainThread());
    std::vector<int> order;
    RunInMainThread([&] {
        order.push_back(1);
        // Must run at once, between 1 and 3. Queuing it and waiting would block the main thread on
        // itself.
        RunInMainThread([&] { order.push_back(2); }); // nested, no re-entrancy guard
        order.push_back(3);
    });
    order.push_back(4);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainThread, WorkerRunInMainThreadWhileMainWaitsForThatWorker) {
    int counter = 0; // touched only on the main thread
    std::atomic<bool> sawMain{true};
    TLambdaThread worker([&](TLambdaThread&) {
        for (int i = 0; i < 200; ++i)
            RunInMainThread([&] {
                if (!IsMainThread()) sawMain = false;
                ++counter;
            });
    });
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(60000)); // would dead-lock with a plain join
    // Exactly 200 without draining the queue again, because each call returns to the worker only
    // after its closure has run.
    EXPECT_EQ(counter, 200);
    EXPECT_TRUE(sawMain);
}

TEST(MainThread, RunInMainThreadRethrowsInTheWorker) {
    std::string caught;
    TLambdaThread worker([&](TLambdaThread&) {
        try {
            RunInMainThread([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    worker.Start();
    ASSERT_TRUE(worker.WaitFor(60000));
    // Written by the worker and read here without a lock, which is sound only because the worker
    // has ended by now.
    EXPECT_EQ(caught, "boom");
}

TEST(MainThread, QueueInMainThreadKeepsOrderAndRunsInlineOnMain) {
    std::vector<int> seen;
    QueueInMainThread([&] { seen.push_back(-1); }); // main thread: at once
    ASSERT_EQ(seen.size(), 1u);

    TLambdaThread worker([&](TLambdaThread&) {
        // The index is captured by value, since the loop has usually moved on before the closure
        // runs.
        for (int i = 0; i < 1000; ++i) QueueInMainThread([&seen, i] { seen.push_back(i); });
    });
    worker.Start();
    // WaitFor drains while waiting; what is left is drained below.
    ASSERT_TRUE(worker.WaitFor(60000));
    ProcessMainThreadQueue();
    ASSERT_EQ(seen.size(), 1001u);
    // Shifted by one, because the entry -1 from the main thread comes first.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[size_t(i) + 1], i);
}

// Order is promised only among closures of the same thread, so each thread gets its own list and
// nothing is checked across threads.
TEST(MainThread, QueuedClosuresFromManyThreadsKeepPerThreadOrder) {
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::unique_ptr<TLambdaThread>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::make_unique<TLambdaThread>([&seen, t](TLambdaThread&) {
            for (int i = 0; i < kEach; ++i) QueueInMainThread([&seen, t, i] { seen[size_t(t)].push_back(i); });
        }));
        workers.back()->Start();
    }
    for (auto& w : workers) ASSERT_TRUE(w->WaitFor(60000));
    ProcessMainThreadQueue();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(int(seen[size_t(t)].size()), kEach);
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[size_t(t)][size_t(i)], i);
    }
}

TEST(ThreadDisposal, NullStartsNothing) {
    // Compared with the count at the start and not with zero, as disposers from earlier tests may
    // still be alive.
    const int before = TThreadTerminator::LiveCount();
    FreeThreadInBackground(nullptr);
    EXPECT_EQ(TThreadTerminator::LiveCount(), before);
}

TEST(ThreadDisposal, DisposerLivesUntilTheWorkerEnds) {
    std::atomic<bool> release{false};
    std::atomic<bool> sawTerminate{false};
    auto worker = std::make_unique<TLambdaThread>([&](TLambdaThread& self) {
        // Stands for a worker stuck in a network call: it notices the request
        // to stop but cannot return until released.
        while (!self.Terminated()) std::this_thread::yield();
        sawTerminate = true;
        while (!release) std::this_thread::yield();
    });
    worker->Start();
    const int before = TThreadTerminator::LiveCount();
    // Hands over ownership and asks the worker to stop, but does not wait for it: the worker
    // cannot return yet, as release is still false.
    FreeThreadInBackground(std::move(worker)); // returns at once
    EXPECT_EQ(TThreadTerminator::LiveCount(), before + 1);
    ASSERT_TRUE(MainThreadWaitFor([&] { return sawTerminate.load(); }, 60000));
    EXPECT_EQ(TThreadTerminator::LiveCount(), before + 1); // still waiting for the worker
    release = true;
    // Also keeps release and sawTerminate alive until the worker, which refers to them, is done.
    EXPECT_TRUE(MainThreadWaitFor([&] { return TThreadTerminator::LiveCount() == before; }, 60000));
}

TEST(ForcedExit, EndsAHungProcessWithNonZeroCode) {
    // The threadsafe style starts the test program afresh for the child process instead of going
    // on from a fork, which matters once threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScheduleForcedExit(200);
            // Shutdown hangs: the main thread waits for a thread that never ends.
            TLambdaThread hung([](TLambdaThread&) {
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            });
            hung.Start();
            hung.WaitFor();
        },
        ::testing::ExitedWithCode(kForcedExitCode), "forced exit");
}

TEST(Ticks, GetTicks64NeverDecreases) {
    int64_t last = GetTicks64();
    for (int i = 0; i < 10000; ++i) {
        const int64_t now = GetTicks64();
        // Equal readings are allowed, as calls in a tight loop may fall within the same tick.
        ASSERT_GE(now, last);
        last = now;
    }
}
