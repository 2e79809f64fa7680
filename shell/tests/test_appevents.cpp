// The application events: the idle pass, hints, help, minimising, and the
// exceptions that reach the message loop.
#include "shell/tests/shell_fixture.h"

#include "foundation/ov_broadcast.h"
#include "foundation/ov_errorreport.h"
#include "platform/ipc/kx_ipc.h"
#include "shell/ov_appevents.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

#include <new>
#include <stdexcept>
#include <thread>

using namespace kx;
using namespace kx::test;

namespace {

class TIdleThread final : public TThread {
protected:
    void Execute() override {}
};

// A widget whose handler of one event throws what it is told.
class TThrowingWidget : public QWidget {
public:
    std::function<void()> Throw;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) Throw();
        return QWidget::event(e);
    }
};

} // namespace

class AppEventsTest : public ShellTest {
public:
    std::unique_ptr<TApplicationEvents> Events;
    QStringList Topics;
    void SetUp() override {
        ShellTest::SetUp();
        Events = std::make_unique<TApplicationEvents>(Win, Dlg);
        Events->OpenHelp = [this](const QString& topic) {
            Topics << topic;
            return true;
        };
    }
    void TearDown() override {
        Events.reset();
        TPlayerShell::HealthFlag() = 1;
        ShellTest::TearDown();
    }
    void Idle() {
        bool done = false;
        Events->Idle(done);
        EXPECT_TRUE(done);
    }
};

TEST_F(AppEventsTest, OnAirLabelFollowsTheOutputs) {
    TIdleThread reader;
    struct Row {
        bool broadcast, showOnAir, enabled, running;
        int width;
        uint32_t back, text;
    } rows[] = {
        {true, true, true, false, kOnAirWidth, kOffAirBack, kOffAirText}, // nothing connected
        {true, true, true, true, kOnAirWidth, kOnAirBack, kOnAirText},    // one output on air
        {true, true, false, true, kOnAirWidth, kOffAirBack, kOffAirText}, // running but not enabled
        {true, false, true, true, 0, 0, 0},                               // ShowOnAir off: hidden
        {false, true, true, true, 0, 0, 0},                               // broadcasting off: hidden
    };
    PlayerIni().BOutputs->Add();
    TBroadcastOutput& out = (*PlayerIni().BOutputs)[0];
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.broadcast << r.showOnAir << r.enabled << r.running);
        Win.OnAirWidth = 84;
        Win.OnAirBack = Win.OnAirText = 0;
        Win.Calls.clear();
        PlayerIni().bEnableBroadcast = r.broadcast;
        PlayerIni().ShowOnAir = r.showOnAir;
        out.bEnabled = r.enabled;
        out.ReaderThrd = r.running ? &reader : nullptr;
        Idle();
        EXPECT_EQ(Win.OnAirWidth, r.width);
        EXPECT_EQ(Win.OnAirBack, r.back);
        EXPECT_EQ(Win.OnAirText, r.text);
        // The width is written only when it changes.
        EXPECT_EQ(Win.Calls.filter("OnAirWidth").size(), r.width == 84 ? 0 : 1);
        Win.Calls.clear();
        Idle();
        EXPECT_TRUE(Win.Calls.filter("OnAirWidth").isEmpty());
    }
    out.ReaderThrd = nullptr;
}

TEST_F(AppEventsTest, ButtonAndStatisticsRefreshesAreRateLimited) {
    struct Step {
        int64_t advance;
        int buttons, stats; // totals after the idle pass
    } steps[] = {
        {0, 1, 1}, // both start at 0: the first pass refreshes both
        {50, 1, 1},     {51, 1, 2}, // more than 100 ms after the last
        {100, 1, 2},    {1, 1, 3},  {9797, 1, 4},
        {1, 1, 4},      {1, 2, 4}, // 10001 ms after the first
    };
    for (const Step& s : steps) {
        H->Advance(s.advance);
        Idle();
        EXPECT_EQ(Win.ButtonRefreshes, s.buttons) << "at +" << s.advance;
        EXPECT_EQ(Win.StatsRefreshes, s.stats) << "at +" << s.advance;
    }
}

TEST_F(AppEventsTest, HintMinimiseAndHelp) {
    Events->Hint("Plays the next track");
    EXPECT_EQ(Win.Panel0, "Plays the next track");
    Events->Minimize();
    EXPECT_EQ(Win.MenuAlignments, 1);
    for (const int command : {0, 1, 15}) {
        bool callHelp = true;
        EXPECT_TRUE(Events->Help(command, 4711, callHelp));
        EXPECT_FALSE(callHelp);
    }
    ASSERT_EQ(Topics.size(), 3);
    for (const QString& t : Topics) EXPECT_EQ(t, ProgramFolder() + "Lang/En/help.chm::/playback.htm");
}

TEST_F(AppEventsTest, FatalExceptionsFromEveryEntryClearTheHealthFlag) {
    SystemIni().IsWatchdog = true;
    Start();
    ASSERT_TRUE(Shell->OpenMessageEndpoint());
    Events->Install();
    const int before = LogTexts().size();

    // A timer handler, a queued closure and a widget event each throw.
    TTimer timer(100, true);
    timer.OnTimer = [&timer] {
        timer.Stop();
        throw std::bad_alloc();
    };
    H->Advance(150);
    std::thread([] { QueueInMainThread([] { throw std::system_error(ENOMEM, std::generic_category(), "map"); }); })
        .join();
    ProcessMainThreadQueue();
    TThrowingWidget w;
    w.Throw = [] { throw std::bad_alloc(); };
    QEvent user(QEvent::User);
    TKxApplication::DeliverGuarded(&w, &user);
    H->Advance(50); // the error reports reach the log

    const QStringList lines = LogTexts().mid(before);
    EXPECT_EQ(lines.filter("std::bad_alloc").size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("map").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(kFatalRestartLine).size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(Dlg.Asked().empty()) << "no box for a fatal error";

    // The guard's question over the message layer, from another process's
    // point of view: answered 0 from now on.
    std::atomic<int> answer{-1};
    std::thread asker([&] {
        int32_t r = -1;
        if (ipc::SendDirect(Shell->EndpointId(), WM_HEALTH_QUERY, 0, 0, 5000, &r)) answer = r;
    });
    MainThreadWaitFor([&] { return answer.load() != -1; }, 10000);
    asker.join();
    EXPECT_EQ(answer.load(), 0);
}

TEST_F(AppEventsTest, OtherExceptionsShowTheErrorBoxAndLeaveTheProgramHealthy) {
    SystemIni().IsWatchdog = true;
    Events->Install();
    TTimer timer(100, true);
    timer.OnTimer = [&timer] {
        timer.Stop();
        throw std::runtime_error("Invalid date: 31.02.");
    };
    H->Advance(150);
    ASSERT_EQ(Dlg.Asked().size(), 1u);
    EXPECT_EQ(Dlg.Asked()[0].Text, "Invalid date: 31.02.");
    EXPECT_EQ(TPlayerShell::HealthFlag(), 1);
    // Fatal, but not in watchdog mode: logged, no box, still healthy.
    SystemIni().IsWatchdog = false;
    timer.OnTimer = [&timer] {
        timer.Stop();
        throw std::bad_alloc();
    };
    timer.Start();
    H->Advance(150);
    EXPECT_EQ(Dlg.Asked().size(), 1u);
    EXPECT_EQ(TPlayerShell::HealthFlag(), 1);
}
