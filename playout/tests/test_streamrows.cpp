// An Internet radio row of the playing list: what its station says (the
// song titles of a live Icecast mount) is what the row, the now-playing bar
// and the title outputs show, as the options of the profile want it.
#include "playout/tests/test_playout_support.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace playouttest {
namespace {

class StreamRows : public PlayoutFixture {
protected:
    void SetUp() override {
        PlayoutFixture::SetUp();
        PlainMusicRules();
    }
    // Advances the virtual clock no faster than real time (the stream
    // arrives in real time: a faster clock would drain its buffer) until
    // pred holds or a real-time limit has passed.
    template <class P> bool AdvanceUntil(P pred, int64_t ms) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(kx::test::RealTimeMs(ms));
        int64_t advanced = 0;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            H->Advance(50);
            advanced += 50;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(advanced));
        }
        return true;
    }
    QString RowTitle(int row) const { return List._items.Get(row)->SubItems[1]; }
    bool Sent(const QString& title) const {
        return !Host.Titles.empty() && Host.Titles.back() == title &&
               std::find(Host.Exports.begin(), Host.Exports.end(), title) != Host.Exports.end() &&
               !Host.BarTitles.empty() && Host.BarTitles.back() == title;
    }
    QString Seen(int row) const {
        return QStringLiteral("row: %1; sent: %2; bar: %3; log: %4")
            .arg(RowTitle(row), Host.Titles.empty() ? QString() : Host.Titles.back(),
                 Host.BarTitles.empty() ? QString() : Host.BarTitles.back(), LogText());
    }
};

TEST_F(StreamRows, TheStationsTitlesReachTheRowTheNowPlayingBarAndTheOutputs) {
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("curl");
    kx::test::TIcecast ic;
    KX_NEED(ic.Start(), "a private icecast2 server");
    auto source = ic.Feed("/radio.mp3", 440, "Test Radio");
    ASSERT_TRUE(source) << ic.ErrorLog().toStdString();
    const QString url = ic.Url("/radio.mp3");

    struct Case {
        bool IncludeName;
        QString RowBroadcastTitle; // the row's own title for the outputs
        QString First, Second;     // what is shown for "One" and then "Two"
    };
    const Case cases[] = {
        {false, {}, "One", "Two"},
        {true, {}, "One (Test Radio)", "Two (Test Radio)"},
        {false, "Our Station", "Our Station", "Our Station"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("include name %1, row title '%2'")
                         .arg(c.IncludeName)
                         .arg(c.RowBroadcastTitle)
                         .toStdString());
        Profile().IncludeStreamNameInTitle = c.IncludeName;
        ASSERT_TRUE(ic.SetTitle("/radio.mp3", "One"));
        List._ClearList();
        Host.Titles.clear();
        Host.Exports.clear();
        Host.BarTitles.clear();
        Host.SilenceResets = 0;
        AddRow(url);
        List._items.Get(0)->BroadcastTitle = c.RowBroadcastTitle;
        E->ActionPlay();
        ASSERT_TRUE(AdvanceUntil([&] { return RowTitle(0) == c.First && Sent(c.First); }, 30000))
            << Seen(0).toStdString();

        // The next song: the row and the outputs follow (after the part of
        // the network buffer that is still to be heard).
        // A row with a title of its own keeps it through the notice.
        const size_t exported = Host.Exports.size();
        ASSERT_TRUE(ic.SetTitle("/radio.mp3", "Two"));
        ASSERT_TRUE(AdvanceUntil(
            [&] { return Host.Exports.size() > exported && RowTitle(0) == c.Second && Sent(c.Second); },
            30000))
            << Seen(0).toStdString();
        // the station's news counted as sound for the silence detector
        EXPECT_GT(Host.SilenceResets, 0);
        E->StopPlayout(0);
        H->Advance(200);
    }
}

} // namespace
} // namespace playouttest
