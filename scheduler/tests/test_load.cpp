// 10,000 events due in the same second: every command event runs once in the
// first pass, the playlist events start one per pass (a start into the
// playing list ends the pass) while their window lasts, none twice, and a
// start that re-enters the pass (a message loop inside a command) does not
// run a nested pass.
#include "scheduler/tests/scheduler_fixture.h"

#include <set>

namespace schedtest {
namespace {

class LoadTest : public SchedulerTest {};

TEST_F(LoadTest, TenThousandEventsDueInOneSecond) {
    constexpr int kCommands = 5000, kPlaylists = 5000;
    for (int i = 0; i < kCommands; ++i)
        Add([](TSchedule& e) {
            e.Time = At(12, 0);
            e.FileName = QStringLiteral("setvol 80 80");
        });
    for (int i = 0; i < kPlaylists; ++i)
        Add([i](TSchedule& e) {
            e.Time = At(12, 0);
            e.FileName = QStringLiteral("/m/%1.mp3").arg(i);
        });
    int nested = 0;
    Cmds.OnCommand = [&](const QString& c, int) {
        const int64_t passes = E->PassCount();
        E->RunSchedulerPass(); // a message loop inside the command
        nested += E->PassCount() != passes;
        TScheduleCmdRes r;
        r.Code = ClassifyCommand(c);
        return r;
    };
    std::vector<std::pair<int, int64_t>> starts; // event index, tick
    E->OnEventStart = [&](const TSchedule& e, int64_t) { starts.push_back({E->IndexOfEvent(&e), H.Now()}); };
    StartAt(QDate(2026, 3, 2), QTime(11, 59, 58));
    const int64_t enabled = H.Now();
    H.Advance(15000);

    EXPECT_EQ(nested, 0);
    ASSERT_EQ(int(Cmds.Calls.size()), kCommands);
    std::set<int> commandEvents;
    for (const auto& c : Cmds.Calls)
        commandEvents.insert(c.Event);
    EXPECT_EQ(int(commandEvents.size()), kCommands) << "each command event once";

    // The passes inside the window (12:00:00.136 .. 12:00:05) each start the
    // next playlist event in list order.
    const int64_t noon = enabled + 2000;
    std::vector<int64_t> passes;
    for (int64_t t = enabled + kSchedulerTimerMs; t < enabled + 15000; t += kSchedulerTimerMs)
        if (t - noon > 136 && t - noon < 5000) passes.push_back(t);
    std::vector<std::pair<int, int64_t>> playlistStarts;
    for (const auto& s : starts)
        if (s.first >= kCommands) playlistStarts.push_back(s);
    ASSERT_EQ(playlistStarts.size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(playlistStarts[i].first, kCommands + int(i));
        EXPECT_EQ(playlistStarts[i].second, passes[i]);
    }
    EXPECT_EQ(RowTexts().size(), 1) << "each start replaced the rows of the one before (DelPrev)";
    std::printf("longest pass: %.1f ms over %lld passes (10,000 events, %d started in the first)\n",
                E->LongestPassUs() / 1000.0, static_cast<long long>(E->PassCount()), kCommands + 1);
}

} // namespace
} // namespace schedtest
