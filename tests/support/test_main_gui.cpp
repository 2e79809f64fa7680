// Test main for widget tests (run under QT_QPA_PLATFORM=offscreen or Xvfb).
#include "tests/support/kx_xvfb.h"

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

int main(int argc, char** argv) {
    kx::test::EnsureXServer(argc, argv); // the X11 suites: under xvfb-run when no X server is there
    // With no display (CI, test discovery) widgets render offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
