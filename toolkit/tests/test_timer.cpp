#include "toolkit/kx_timer.h"

#include "tests/support/kx_harness.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include "tests/support/kx_testutil.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace kx;

namespace {
struct TFiring {
    std::string name;
    int64_t at;
    bool operator==(const TFiring&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TFiring& f) { return os << f.name << "@" << f.at; }
} // namespace

TEST(VirtualTimers, FireAtTheirTimesInOrder) {
    test::TTimeHarness h(7); // a step that divides none of the intervals
    const int64_t t0 = h.Now();
    std::vector<TFiring> log;
    auto rec = [&](const char* n) { return [&log, &h, n, t0] { log.push_back({n, h.Now() - t0}); }; };

    TTimer a(30), b(50), c(70);
    a.OnTimer = rec("a");
    b.OnTimer = rec("b");
    b.SetOneShot(true);
    c.OnTimer = rec("c");
    a.Start();
    b.Start();
    c.Start();
    h.Advance(150);

    const std::vector<TFiring> want{{"a", 30}, {"b", 50}, {"a", 60}, {"c", 70}, {"a", 90}, {"a", 120}, {"c", 140}, {"a", 150}};
    EXPECT_EQ(log, want);
    EXPECT_FALSE(b.Enabled());
}

TEST(VirtualTimers, TiesFireInArmingOrderAndHandlersMayChangeTimers) {
    TVirtualClock clock;
    TScopedClock scope(clock);
    std::vector<std::string> log;
    TTimer y(20), x(20);
    y.OnTimer = [&] { log.push_back("y"); };
    x.OnTimer = [&] { log.push_back("x"); };
    y.Start();
    x.Start();
    clock.Advance(20);
    EXPECT_EQ(log, (std::vector<std::string>{"y", "x"}));
    x.Stop();
    y.Stop();
    log.clear();

    TTimer first(20), second(20);
    auto victim = std::make_unique<TTimer>(20);
    first.SetOneShot(true);
    first.OnTimer = [&] {
        log.push_back("first");
        victim.reset();          // destroying another due timer from a handler
        second.SetInterval(100); // restarts the countdown of a due timer
    };
    second.OnTimer = [&] { log.push_back("second"); };
    victim->OnTimer = [&] { log.push_back("victim"); };
    first.Start();
    victim->Start();
    second.Start();
    clock.Advance(119);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    clock.Advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST(VirtualTimers, ZeroIntervalAndDisabledNeverFire) {
    TVirtualClock clock;
    TScopedClock scope(clock);
    int fired = 0;
    TTimer zero(0, true), off(10, false);
    zero.OnTimer = [&] { ++fired; };
    off.OnTimer = [&] { ++fired; };
    clock.Advance(1000);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.ArmedCount(), 0);
}

TEST(VirtualTimers, HandlerMayDeleteItsOwnTimer) {
    TVirtualClock clock;
    TScopedClock scope(clock);
    auto t = std::make_unique<TTimer>(10);
    int fired = 0;
    t->OnTimer = [&] {
        ++fired;
        t.reset();
    };
    t->Start();
    clock.Advance(100);
    EXPECT_EQ(fired, 1);
}

TEST(VirtualTimers, QueuedWorkIsDrainedBetweenFirings) {
    TVirtualClock clock;
    TScopedClock scope(clock);
    std::vector<std::string> log;
    TTimer t(10);
    t.SetOneShot(true);
    t.OnTimer = [&] { log.push_back("timer"); };
    t.Start();
    std::thread([&] { QueueInMainThread([&] { log.push_back("queued"); }); }).join();
    clock.Advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"queued", "timer"}));
}

// A machine waking from suspend: ticks and wall time have jumped, and each
// periodic timer fires once at the new time, not once per missed period.
TEST(VirtualTimers, SuspendFiresEachDueTimerOnce) {
    test::TTimeHarness h(10);
    const int64_t t0 = h.Now(), w0 = h.Clock().WallMs();
    std::vector<TFiring> log;
    TTimer a(100), later(700000);
    a.OnTimer = [&] { log.push_back({"a", h.Now() - t0}); };
    later.OnTimer = [&] { log.push_back({"later", h.Now() - t0}); };
    a.Start();
    later.Start();
    h.Clock().Suspend(600000);
    EXPECT_EQ(log, (std::vector<TFiring>{{"a", 600000}}));
    EXPECT_EQ(h.Clock().WallMs() - w0, 600000);
    h.Advance(100000);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const TFiring& f) { return f.name == "a"; }), 1 + 1000);
    EXPECT_NE(std::find(log.begin(), log.end(), TFiring{"later", 700000}), log.end());
}

// A process-wide object made under a test's clock keeps its timer after the
// clock is gone: using and destroying it then is harmless.
TEST(VirtualTimers, TimerOutlivingItsClock) {
    std::unique_ptr<TTimer> t;
    {
        test::TTimeHarness h(10);
        t = std::make_unique<TTimer>(100);
        t->Start();
    }
    t->Stop();
    t->Start();
    t.reset();
}

TEST(VirtualTimers, GetTicks64AndNowFollowTheVirtualClock) {
    TVirtualClock clock(5000, 1000000000000);
    TScopedClock scope(clock);
    EXPECT_EQ(GetTicks64(), 5000);
    clock.Advance(250);
    EXPECT_EQ(GetTicks64(), 5250);
    EXPECT_EQ(NowUtc().toMSecsSinceEpoch(), 1000000000250);
}

TEST(SystemTimers, OneShotFiresFromTheEventLoop) {
    QEventLoop loop;
    TTimer t(1);
    t.SetOneShot(true);
    bool fired = false;
    t.OnTimer = [&] {
        fired = true;
        loop.quit();
    };
    t.Start();
    loop.exec();
    EXPECT_TRUE(fired);
}

namespace {
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Repeating timers of the system clock tick on their period's grid, and the
// ones due at one moment run without the thread sleeping in between: three
// timers started at odd moments share their wake-ups.
TEST(SystemTimers, RepeatingTimersDueTogetherShareOneWakeUp) {
    struct TTick {
        int timer;
        int64_t at;
        int sleeps; // times the thread slept before this tick
    };
    std::vector<TTick> ticks;
    int sleeps = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    const auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
    const int64_t periods[] = {50, 100, 200};
    std::vector<std::unique_ptr<TTimer>> timers;
    std::vector<int64_t> started;
    QEventLoop loop;
    for (int i = 0; i < 3; ++i) {
        // started 7 ms apart: their own countdowns would never meet
        QTimer::singleShot(7, &loop, &QEventLoop::quit);
        loop.exec();
        timers.push_back(std::make_unique<TTimer>(periods[i]));
        timers.back()->OnTimer = [&, i] { ticks.push_back({i, SteadyMs(), sleeps}); };
        started.push_back(SteadyMs());
        timers.back()->Start();
    }
    QTimer::singleShot(int(kx::test::RealTimeMs(1000)), &loop, &QEventLoop::quit);
    loop.exec();
    timers.clear();
    QObject::disconnect(counter);

    int shared = 0, slower = 0;
    std::vector<bool> first(3, true);
    for (const TTick& t : ticks) {
        SCOPED_TRACE(testing::Message() << "timer " << t.timer << " at " << t.at);
        if (first[size_t(t.timer)]) EXPECT_GE(t.at, started[size_t(t.timer)] + periods[t.timer]); // never early
        first[size_t(t.timer)] = false;
        if (t.timer == 0) continue;
        // the 100 and 200 ms ticks fall on 50 ms ticks: the same pass, no sleep between
        ++slower;
        shared += std::any_of(ticks.begin(), ticks.end(),
                              [&](const TTick& o) { return o.timer == 0 && o.sleeps == t.sleeps; });
    }
    ASSERT_GT(slower, 3);
    // (a 50 ms tick that a busy machine made late by a whole period is
    // skipped, and a slower one may then tick alone)
    EXPECT_GE(shared * 10, slower * 9) << shared << " of " << slower << " slower ticks shared a wake-up";
}

// A handler may destroy a timer due in the same pass, or run a nested event
// loop in which the other timers go on ticking.
TEST(SystemTimers, AHandlerMayDestroyATimerDueWithItOrWaitInANestedLoop) {
    QEventLoop loop;
    auto victim = std::make_unique<TTimer>(50);
    int victimTicks = 0, nestedTicks = 0, outerTicks = 0;
    victim->OnTimer = [&] { ++victimTicks; };
    TTimer other(50);
    other.OnTimer = [&] { ++nestedTicks; };
    TTimer killer(50);
    killer.OnTimer = [&] {
        if (++outerTicks > 1) return;
        victim.reset();
        QEventLoop nested;
        QTimer::singleShot(int(kx::test::RealTimeMs(300)), &nested, &QEventLoop::quit);
        const int before = nestedTicks;
        nested.exec();
        EXPECT_GT(nestedTicks, before) << "the other timer stood still in the nested loop";
        loop.quit();
    };
    victim->Start();
    other.Start();
    killer.Start();
    loop.exec();
    EXPECT_LE(victimTicks, 1);
}
