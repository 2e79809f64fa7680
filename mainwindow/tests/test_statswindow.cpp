// The statistics window and STATS tabs in the player's composed window: the
// tool button, the Tools item and a double click on the listeners' status
// panel all open the one window; a STATS tab holds the real statistics
// frame and keeps its period through a profile save and load.
#include "broadcast/fr_stats.h"
#include "broadcast/frm_stats.h"
#include "foundation/ov_profile.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/tests/composed_window.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/zebStatusBar.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

namespace kx::test {
namespace {

// Drives the composed player window and checks that each way of opening the statistics reaches one
// shared TBroadStatsFrm, found through BroadStatsFrm(), which is null while none is open. The
// second test takes a period index from a profile file into the tab's frame and back out to the
// file. Both start the window with StartComposed before touching Form or Shell, and TearDown
// closes a statistics window left open before the base fixture takes down the rest.
class StatsWindowTest : public ComposedWindowTest {
public:
    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }
    void TearDown() override {
        if (TBroadStatsFrm* f = BroadStatsFrm()) f->close();
        QApplication::processEvents();
        ComposedWindowTest::TearDown();
    }
    static void Click(QWidget* w) {
        const QPointF c(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        // The release names the left button as its cause but reports no buttons still held, as Qt
        // does once the last one is up.
        QMouseEvent release(QEvent::MouseButtonRelease, c, w->mapToGlobal(c), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
};

TEST_F(StatsWindowTest, TheButtonTheToolsItemAndTheStatusPanelOpenTheOneWindow) {
    StartComposed(QuietStart(), {1100, 760});
    ASSERT_EQ(BroadStatsFrm(), nullptr);
    ASSERT_NE(Form->btn1, nullptr);
    EXPECT_TRUE(Form->btn1->isVisible());
    Click(Form->btn1);
    TBroadStatsFrm* w = BroadStatsFrm();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->parentWidget(), Form) << "the main window is its parent window";
    QAction* item = Form->Menus().Broadcastingstatistics1;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Broadcasting statistics...");
    item->trigger();
    EXPECT_EQ(BroadStatsFrm(), w);
    // The handler is called directly, so this covers what the third panel's double click is wired
    // to, not the mouse handling of the bar.
    TzebStatusPanel& panel = Form->StatusBar1->Panels()[2];
    panel.OnDblClick(panel);
    EXPECT_EQ(BroadStatsFrm(), w);
    // Equal pointers alone would not reveal a second window left under the form; the recursive
    // child search does.
    EXPECT_EQ(Form->findChildren<TBroadStatsFrm*>().size(), 1);
    w->close();
    // The pointer is checked only after pending events have run, so a deletion deferred by close()
    // can finish first.
    QApplication::processEvents();
    EXPECT_EQ(BroadStatsFrm(), nullptr);
    item->trigger();
    EXPECT_NE(BroadStatsFrm(), nullptr);
}

TEST_F(StatsWindowTest, AStatsTabKeepsItsPeriodThroughAProfileSaveAndLoad) {
    StartComposed(QuietStart(), {1300, 800});
    const QString dir = DataFolder() + "Profile/";
    QDir().mkpath(dir);
    const QString file = dir + "Stats.prf";
    {
        TProfileStd p;
        p.WorkZones = 3;
        p.WorkZone3Size = 300;
        TPlaylistTab& t = p.Zone3Tabs->Add();
        t.TabType = tkSTATS;
        t.Caption = "Listeners";
        // Index 2 is the entry the combo box shows as "48 hours" below.
        t.StatPeriodIndex = 2;
        p.Save(file);
    }
    Shell->LoadProfile(file);
    H->Advance(100);
    auto* fr = PageFrame<TStatsFr>(*Form->pcZone3, 0);
    ASSERT_NE(fr, nullptr) << "the STATS builder of the composition";
    EXPECT_EQ(fr->StatPeriodIdx(), 2);
    EXPECT_EQ(fr->cbStatPeriod->currentText(), "48 hours");
    EXPECT_FALSE(fr->btOK->isVisible());
    // 5 differs from the 2 in the file, so reading 5 back proves that SaveProfile wrote the
    // frame's current choice.
    fr->SetStatPeriodIdx(5);
    Shell->SaveProfile(file, false);
    TProfileStd saved;
    // Reading into a fresh TProfileStd checks the file by itself, apart from the running window.
    ReadSettingsFile(saved, file);
    ASSERT_EQ(saved.Zone3Tabs->Count(), 1);
    EXPECT_EQ((*saved.Zone3Tabs)[0].StatPeriodIndex(), 5);
    Shell->LoadProfile(file);
    H->Advance(100);
    // The frame is looked up again after the load, since the earlier pointer may not outlive a
    // rebuild of the zone's tabs.
    fr = PageFrame<TStatsFr>(*Form->pcZone3, 0);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->StatPeriodIdx(), 5);
}

} // namespace
} // namespace kx::test
