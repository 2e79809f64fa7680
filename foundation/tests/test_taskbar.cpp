#include "foundation/ov_taskbar.h"

#include "tests/support/kx_testutil.h"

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

// Runs on a real X server in a child process (see below).
TEST(Taskbar, X11ChildProcess) {
    if (qEnvironmentVariableIsEmpty("KX_TASKBAR_CHILD")) GTEST_SKIP() << "run by Taskbar.SkipStateOnX11";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWindow w;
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

TEST(Taskbar, SkipStateOnX11) {
    if (!test::HaveTool("xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    const auto r = test::RunTool("xvfb-run", {"-a", "env", "QT_QPA_PLATFORM=xcb", "KX_TASKBAR_CHILD=1",
                                              QCoreApplication::applicationFilePath(),
                                              "--gtest_filter=Taskbar.X11ChildProcess"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
}
