#include "foundation/ov_errorreport.h"

#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kx;

namespace {
class ErrorReport : public ::testing::Test {
protected:
    void SetUp() override { ProcessMainThreadQueue(); }
    void TearDown() override {
        SetErrorSink({});
        ProcessMainThreadQueue();
        SetErrorSink([](const QString&) {}); // drain what the test left kept
        SetErrorSink({});
    }
    std::vector<QString> FLog;
    TErrorSink Recorder() {
        return [this](const QString& t) { FLog.push_back(t); };
    }
};
} // namespace

TEST_F(ErrorReport, MainThreadReportIsImmediateAndLosesLineBreaks) {
    SetErrorSink(Recorder());
    ReportError("first part\r\nsecond\npart");
    ASSERT_EQ(FLog.size(), 1u);
    EXPECT_EQ(FLog[0], "first partsecondpart");
}

TEST_F(ErrorReport, KeptUntilASinkRegistersThenInOrder) {
    ReportError("early 1");
    std::thread([] { ReportError("early 2 from a worker"); }).join();
    ProcessMainThreadQueue();
    ReportError("early 3");
    EXPECT_TRUE(FLog.empty());
    SetErrorSink([this](const QString& t) {
        FLog.push_back(t);
        if (t == "early 1") ReportError("made while delivering"); // goes behind the kept ones
    });
    EXPECT_EQ(FLog,
              (std::vector<QString>{"early 1", "early 2 from a worker", "early 3", "made while delivering"}));
    SetErrorSink({});
    ReportError("late");
    EXPECT_EQ(FLog.size(), 4u);
    SetErrorSink(Recorder());
    EXPECT_EQ(FLog.back(), "late");
}

TEST_F(ErrorReport, KeptReportsAreBounded) {
    for (int i = 0; i < kMaxKeptErrorReports + 5; ++i)
        ReportError(QString::number(i));
    SetErrorSink(Recorder());
    ASSERT_EQ(FLog.size(), size_t(kMaxKeptErrorReports) + 1);
    EXPECT_EQ(FLog[0], "5 earlier error reports were dropped");
    EXPECT_EQ(FLog[1], "5");
    EXPECT_EQ(FLog.back(), QString::number(kMaxKeptErrorReports + 4));
}

// Eight threads report at once; every report arrives, each thread's in order.
TEST_F(ErrorReport, EightThreadsKeepTheirOrder) {
    SetErrorSink(Recorder());
    constexpr int kThreads = 8, kEach = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &ready] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int n = 0; n < kEach; ++n)
                ReportError(QStringLiteral("%1:%2\r\n").arg(t).arg(n));
        });
    // The main thread serves the queue while the workers report.
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (auto& th : threads)
            th.join();
        done = true;
        NotifyMainThread();
    });
    MainThreadWaitFor([&] { return done.load(); }, 60000);
    joiner.join();
    ProcessMainThreadQueue();

    ASSERT_EQ(FLog.size(), size_t(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const QString& line : FLog) {
        const QStringList parts = line.split(u':');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        const int t = parts[0].toInt(), n = parts[1].toInt();
        ASSERT_EQ(n, next[size_t(t)]) << "thread " << t;
        ++next[size_t(t)];
    }
}
