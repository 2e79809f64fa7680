// The tab strip: tab-change events only for the changes the owner did not
// skip, the right-press order, the add and close buttons, the hint and font
// events, drags, and a picture of a strip for reviewers.
#include "toolkit/kx_tabstrip.h"

#include "controls_testutil.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QDragMoveEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <vector>

using namespace kx;

namespace {

// A shown strip with three tabs and a counter of tab-change events. The strip is 600 pixels wide
// so that room stays free beside the tabs, which the tests use at x 590 as a place where no tab is
// hit.
struct StripFixture : ::testing::Test {
    TKxTabStrip strip;
    int changes = 0;
    void SetUp() override {
        strip.resize(600, 26);
        // Hooked up before the tabs are added, so that an event raised by adding them would be
        // counted too.
        strip.OnTabChange = [this] { ++changes; };
        for (const char* c : {"PL0", "CART1", "NOTE2"})
            strip.AddTab(QString::fromLatin1(c));
        strip.show();
        // Pending events are handled first, so that the tab rectangles are settled when a test
        // asks for them.
        QApplication::processEvents();
    }
    QPoint Centre(int i) const { return strip.tabRect(i).center(); }
};

TEST_F(StripFixture, EditsRaiseNoTabChangeAndUserClicksDo) {
    EXPECT_EQ(changes, 0) << "adding tabs is no tab change";
    EXPECT_EQ(strip.Tabs(), (QStringList{"PL0", "CART1", "NOTE2"}));
    test::Click(&strip, Centre(2));
    EXPECT_EQ(strip.ActiveTab(), 2);
    EXPECT_EQ(changes, 1);
    // This deletes the active tab, so another tab or none becomes the active one, yet the counter
    // must stay at 1: only a change made by choosing a tab counts.
    strip.DeleteTab(2);
    strip.ClearTabs();
    strip.AddTab(QStringLiteral(""));
    EXPECT_EQ(changes, 1) << "deleting, clearing and the placeholder raise nothing";
    EXPECT_EQ(strip.TabCount(), 1);
}

TEST_F(StripFixture, SkipTabChangeEventSwallowsOneChangeOnly) {
    strip.SkipTabChangeEvent = true;
    strip.SetActiveTab(1);
    EXPECT_EQ(changes, 0);
    // The flag is used up by the first change, so the owner has to set it again before each change
    // it wants to keep silent.
    EXPECT_FALSE(strip.SkipTabChangeEvent);
    strip.SetActiveTab(2);
    EXPECT_EQ(changes, 1);
    // A skip set for a change that does not happen is dropped too.
    strip.SkipTabChangeEvent = true;
    // Tab 2 is active already, so nothing changes, but the flag is still cleared. If it stayed
    // set, it would swallow the next real change, and the count below would remain at 1.
    strip.SetActiveTab(2);
    EXPECT_FALSE(strip.SkipTabChangeEvent);
    strip.SetActiveTab(0);
    EXPECT_EQ(changes, 2);
    strip.SetActiveTab(7); // outside the strip
    // An index outside the strip is ignored: the active tab stays and no event is raised.
    EXPECT_EQ(strip.ActiveTab(), 0);
    EXPECT_EQ(changes, 2);
}

// A right press first raises OnMouseDown, then stores the tab that was hit, then opens the menu if
// there was one. A handler therefore still sees the index of the previous press: -1 at first, then
// 1 during the second press.
TEST_F(StripFixture, RightPressRaisesMouseDownBeforeTheIndexAndTheMenu) {
    QMenu menu;
    strip.TabMenu = &menu;
    std::vector<int> seenIdx;
    strip.OnMouseDown = [&](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
        if (b == Qt::RightButton) seenIdx.push_back(strip.RightClickTabIdx());
    };
    test::SendMouse(&strip, QEvent::MouseButtonPress, Centre(1), Qt::RightButton);
    EXPECT_EQ(strip.RightClickTabIdx(), 1);
    // The menu has to open without waiting for a choice. With a blocking call, SendMouse would
    // return only after the menu was closed, and it would no longer be visible here.
    EXPECT_TRUE(menu.isVisible());
    // Closed by hand, so that the visibility check further down speaks for the second press alone.
    menu.hide();
    test::SendMouse(&strip, QEvent::MouseButtonPress, QPoint(590, 10), Qt::RightButton);
    EXPECT_EQ(strip.RightClickTabIdx(), -1) << "a press beside the tabs hits no tab";
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(seenIdx, (std::vector<int>{-1, 1})) << "mouse-down comes before the index is set";
    EXPECT_EQ(changes, 0) << "a right press shows no other tab";
}

TEST_F(StripFixture, AddButtonRaisesMouseDownFirstAndSitsRightOfTheLastTab) {
    strip.SetShowAddButton(true);
    QApplication::processEvents();
    QStringList order;
    strip.OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { order << QStringLiteral("down"); };
    strip.OnAddClick = [&] { order << QStringLiteral("add"); };
    // The click is made from code, without a mouse press, so the strip itself must raise
    // OnMouseDown ahead of OnAddClick.
    strip.AddButton()->click();
    EXPECT_EQ(order, (QStringList{"down", "add"}));
    // AddBtnPos() is in screen coordinates and is mapped back for the comparison. It lies just
    // under the button: QRect::bottom() is the last row inside, so the first free row is one more.
    const QPoint pos = strip.mapFromGlobal(strip.AddBtnPos());
    EXPECT_GT(pos.x(), strip.tabRect(2).right());
    EXPECT_EQ(pos.y(), strip.AddButton()->geometry().bottom() + 1);
}

TEST_F(StripFixture, CloseButtonAnswerDecides) {
    strip.SetShowCloseButtons(true);
    std::vector<int> asked;
    bool answer = false;
    // The owner answers through the close parameter. The handler reads answer at each call, so the
    // test can change its mind between two requests.
    strip.OnCloseTab = [&](int i, bool& close) {
        asked.push_back(i);
        close = answer;
    };
    // The signal is emitted directly in place of a press on the close button, which spares the
    // test from finding that button.
    emit strip.tabCloseRequested(1);
    EXPECT_EQ(strip.TabCount(), 3) << "a negative answer keeps the tab";
    answer = true;
    emit strip.tabCloseRequested(1);
    EXPECT_EQ(strip.Tabs(), (QStringList{"PL0", "NOTE2"}));
    EXPECT_EQ(asked, (std::vector<int>{1, 1}));
}

// The second marker belongs to a tab, not to a position, and its tab is drawn bold. Deleting tab 0
// moves the marker from 2 to 1, and deleting the marked tab resets it to -1.
TEST_F(StripFixture, MarkerFollowsDeletesAndDrawsBold) {
    strip.SetActiveTab2(2);
    // The handler changes the font it is handed, so an owner can add to a tab's style without
    // building a font from scratch.
    strip.OnGetTabFont = [](int i, QFont& f) {
        if (i == 0) f.setItalic(true);
    };
    EXPECT_TRUE(strip.TabFont(2).bold());
    EXPECT_FALSE(strip.TabFont(1).bold());
    EXPECT_TRUE(strip.TabFont(0).italic());
    strip.DeleteTab(0);
    EXPECT_EQ(strip.ActiveTab2(), 1) << "the marker stays on its tab";
    strip.DeleteTab(1);
    EXPECT_EQ(strip.ActiveTab2(), -1) << "the marked tab is gone";
    strip.SetActiveTab2(9);
    EXPECT_EQ(strip.ActiveTab2(), -1);
}

TEST_F(StripFixture, ExchangeSwapsCaptionsAndWidthIsShared) {
    strip.ExchangeTabs(0, 1);
    EXPECT_EQ(strip.Tabs(), (QStringList{"CART1", "PL0", "NOTE2"}));
    // With one index outside the strip nothing is swapped, so the order from the first exchange
    // must remain.
    strip.ExchangeTabs(0, 5);
    EXPECT_EQ(strip.Tabs(), (QStringList{"CART1", "PL0", "NOTE2"}));
    // Three tabs could take 200 pixels each out of 600, so the maximum decides. With 23 tabs only
    // about 26 would be left for each, and the shared width stops at the minimum instead.
    strip.TabMaxWidth = 150;
    EXPECT_EQ(strip.TabWidth(), 150);
    for (int i = 0; i < 20; ++i)
        strip.AddTab(QStringLiteral("T%1").arg(i));
    EXPECT_EQ(strip.TabWidth(), strip.TabMinWidth);
    strip.SetCaption(0, QStringLiteral("renamed"));
    EXPECT_EQ(strip.Caption(0), QStringLiteral("renamed"));
}

TEST_F(StripFixture, HintAndDragEvents) {
    strip.OnHint = [](int i, QString& hint) {
        // The hint arrives filled with the caption, so tab 0, left alone by the handler, shows PL0
        // and tab 1 shows nothing.
        if (i == 1) hint.clear();
    };
    EXPECT_EQ(strip.TabHint(0), QStringLiteral("PL0"));
    EXPECT_EQ(strip.TabHint(1), QString());
    EXPECT_EQ(strip.TabHint(-1), QString());

    std::vector<QPoint> seen;
    strip.OnDragOver = [&](QObject*, QPoint p, bool& accept) {
        seen.push_back(p);
        accept = strip.tabAt(p) >= 0;
    };
    // Drag events keep only a pointer to the data, so it has to outlive the three events built
    // from it.
    QMimeData data;
    data.setText(QStringLiteral("rows"));
    QDragEnterEvent enter(Centre(2), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent over(Centre(2), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &over);
    EXPECT_TRUE(over.isAccepted());
    QDragMoveEvent beside(QPoint(590, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &beside);
    EXPECT_FALSE(beside.isAccepted());
    // The lower bound leaves it open whether the enter event asks OnDragOver as well or only the
    // two moves do.
    EXPECT_GE(seen.size(), 2u);
}

TEST_F(StripFixture, Screenshot) {
    strip.SetShowAddButton(true);
    strip.SetShowCloseButtons(true);
    strip.SetActiveTab2(0);
    strip.SetColors({QColor(40, 44, 52), QColor(90, 110, 140), QColor(60, 66, 78), Qt::white, QColor(255, 160, 0)});
    strip.setObjectName(QStringLiteral("rkSmartTabs1"));
    QApplication::processEvents();
    const QImage img = strip.grab().toImage();
    ASSERT_FALSE(img.isNull());
    // Pictures go to the folder named by the environment variable, or to the current directory if
    // it is not set.
    const QString folder = qEnvironmentVariable("KX_BUILD_DIR", QDir::currentPath()) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(img.save(folder + QStringLiteral("/rkSmartTabs1.png")));
    // tabRect() counts in widget coordinates and pixelColor() in image pixels, so the two agree
    // only at a device pixel ratio of 1.
    EXPECT_NE(img.pixelColor(strip.tabRect(0).center()), img.pixelColor(strip.tabRect(1).center()))
        << "the shown tab is drawn apart";
}

} // namespace
