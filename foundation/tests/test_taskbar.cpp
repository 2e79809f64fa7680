/*
 * Checks that adding and deleting a taskbar tab reports success even without an X server or a
 * window, and that under X11 the skip state follows those two calls and outlasts showing the
 * window.
 */
#include "foundation/ov_taskbar.h"

#include "tests/support/kx_xvfb.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

using namespace kx;

TEST(Taskbar, HarmlessWithoutX11) {
    QWindow w;
    EXPECT_TRUE(AddTaskbarTab(&w));
    EXPECT_TRUE(DeleteTaskbarTab(&w));
    EXPECT_TRUE(AddTaskbarTab(nullptr));
    if (QGuiApplication::platformName() != "xcb") {
        EXPECT_FALSE(IsSkippingTaskbar(&w));
    }
}

// On a real X server (an X11 suite: runs under Xvfb).
TEST(TaskbarX11, SkipStateFollowsTheTab) {
    KX_NEED_X11();
    QWindow w;
    // Creates the native window without showing it, so there is something to carry the state.
    w.create();
    EXPECT_FALSE(IsSkippingTaskbar(&w));
    QString error;
    EXPECT_TRUE(DeleteTaskbarTab(&w, &error)) << error.toStdString();
    EXPECT_TRUE(IsSkippingTaskbar(&w));
    w.show(); // showing keeps the state
    QCoreApplication::processEvents();
    EXPECT_TRUE(IsSkippingTaskbar(&w));
    w.hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(AddTaskbarTab(&w, &error)) << error.toStdString();
    EXPECT_FALSE(IsSkippingTaskbar(&w));
}
