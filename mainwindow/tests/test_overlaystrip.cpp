// Overlays through the real shell, scheduler and window: a scheduled overlay
// event opens its tab on the log strip (rkSmartTabs5) with its frame, the
// strip's close button cancels it, and the tab goes when the overlay ends;
// "stopoverlays" drops every overlay tab at once.
#include "foundation/ov_schedule.h"
#include "foundation/ov_services.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/composed_window.h"
#include "playout/fr_overlay.h"
#include "scheduler/ov_scheduler.h"
#include "scheduler/ov_scheduler_due.h"
#include "shell/ov_shellscheduler.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QPointer>
#include <QtWidgets/QTreeWidget>

namespace kx::test {
namespace {

class OverlayStripTest : public ComposedSchedulerTest {
public:
    // An overlay event ms of virtual time from now on the station clock.
    TSchedule& OverlayIn(int64_t ms, const QString& file, const QString& task) {
        auto e = std::make_unique<TSchedule>();
        e->Time = TimeOfDayFraction(WallMsToDays(TStationClock::Now(TimeZoneOffsetSeconds()).WallMs + ms));
        e->FileName = file;
        e->TaskName = task;
        e->Above = true;
        e->MuteLev = 30;
        TSchedule& added = *Engine()->Event(Engine()->AddEvent(std::move(e)));
        Engine()->UpdateScheduleList();
        return added;
    }
    QString Tone(const QString& name, double seconds, int hz) {
        const QString path = Base + "/" + name;
        RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", QString::number(seconds),
                        "sine", QString::number(hz), "gain", "-6"});
        return path;
    }
    TOverlayPlaybackFr* FrameOfTab(int i) {
        QWidget* page = Form->pcOverlay->GetPage(i);
        return page ? page->findChild<TOverlayPlaybackFr*>() : nullptr;
    }
};

TEST_F(OverlayStripTest, AnOverlayEventShowsItsTabUntilItEnds) {
    KX_NEED_TOOL("sox");
    StartPlayer();
    TKxTabStrip& strip = *Form->rkSmartTabs5;
    ASSERT_EQ(strip.TabCount(), 1);
    OverlayIn(2000, Tone("news.wav", 3, 3000), "News");
    ASSERT_TRUE(H->AdvanceUntil([&] { return strip.TabCount() == 2; }, 5000));
    EXPECT_EQ(strip.Caption(1), "News");
    EXPECT_EQ(strip.ActiveTab(), 1) << "the new tab is shown";
    QPointer<TOverlayPlaybackFr> fr = FrameOfTab(1);
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->TabName, "Schedule: news.wav");
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 30);
    H->Advance(500);
    ASSERT_TRUE(fr->D());
    EXPECT_FALSE(fr->tbVolume->isVisibleTo(fr)) << "an event's overlay has no volume bar";
    // The screenshot of the overlay frame (fr_overlay) as the strip shows it.
    SaveScreenshot(fr->grab().toImage(), "overlay_frame");
    ASSERT_TRUE(H->AdvanceUntil([&] { return strip.TabCount() == 1; }, 6000));
    EXPECT_FALSE(fr) << "the frame went with its tab";
    EXPECT_EQ(strip.ActiveTab(), 0);
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 100);
    EXPECT_TRUE(GetVolObjList().empty());

    // The strip's close button cancels an overlay; "stopoverlays" drops the rest.
    OverlayIn(1000, Tone("long1.wav", 30, 2200), "One");
    OverlayIn(1000, Tone("long2.wav", 30, 1400), "Two");
    ASSERT_TRUE(H->AdvanceUntil([&] { return strip.TabCount() == 3; }, 4000));
    bool close = true;
    Form->rkSmartTabs5CloseTab(1, close);
    EXPECT_FALSE(close) << "the strip never drops the tab itself";
    ASSERT_TRUE(H->AdvanceUntil([&] { return strip.TabCount() == 2; }, 2000)) << "gone after its fade";
    EXPECT_EQ(strip.Caption(1), "Two");
    // the relay's object (through the audio extras, as the relay registers)
    // and a cart cell's hold the playlist down beside it
    Composed->Audio().AddVolObj(0);
    int cartRef = AddVolObj(35, false, nullptr, [&] { cartRef = 0; });
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 0);
    Shell->ExecCmd("stopoverlays", -1, TCmdOrigin::Item);
    EXPECT_EQ(strip.TabCount(), 1);
    EXPECT_TRUE(GetVolObjList().empty());
    EXPECT_EQ(cartRef, 0);
    EXPECT_EQ(Shell->GetMinOverlayVolume(), 100);
}

} // namespace
} // namespace kx::test
