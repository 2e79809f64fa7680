// Reordering stream outputs by a real mouse drag on an X server: the
// pressed row dropped on another row moves its output there.
#include "dialogs/frm_outputlists.h"
#include "dialogs/tests/page_host_fake.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_profile.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace kx;
using namespace kx::test;

namespace {

TEST(EncoderListDragX11, AMouseDragReordersOutputsAndRows) {
    TProfileStd profile;
    TBroadcastSettings settings;
    for (const char* name : {"One", "Two", "Three"}) settings.BOutputs->Add().sDisplayName = QString::fromUtf8(name);
    TFakePageHost host(profile);
    TEncoderListFr list(settings, host);
    list.resize(460, 240);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.LoadPage();
    QTreeWidget* lv = list.lvEncoders;
    QWidget* vp = lv->viewport();
    const QPoint from = lv->visualItemRect(lv->topLevelItem(0)).center() + QPoint(60, 0);
    const QPoint to = lv->visualItemRect(lv->topLevelItem(2)).center() + QPoint(60, 0);
    QTest::mouseClick(vp, Qt::LeftButton, {}, from);
    // The drag runs its own event loop, entered from the first timer's
    // moves; the later timers fire inside it, in their order: the mouse
    // reaches the third row and is released there.
    QTimer::singleShot(100, vp, [&] {
        QTest::mouseMove(vp, from + QPoint(0, 12));
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
    });
    QTimer::singleShot(300, vp, [&] { QTest::mouseMove(vp, to + QPoint(1, 0)); });
    QTimer::singleShot(500, vp, [&] { QTest::mouseRelease(vp, Qt::LeftButton, {}, to); });
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QTest::mouseMove(vp, from + QPoint(0, QApplication::startDragDistance() + 4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.BOutputs->GetItem(2).sDisplayName() == "One"; }, 10000));
    EXPECT_EQ(settings.BOutputs->GetItem(2).sDisplayName(), "One");
    EXPECT_EQ(settings.BOutputs->GetItem(0).sDisplayName(), "Two");
    EXPECT_EQ(lv->topLevelItem(2)->text(1), "3. One");
    EXPECT_EQ(lv->topLevelItemCount(), 3);
}

} // namespace
