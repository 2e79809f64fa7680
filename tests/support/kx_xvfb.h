#pragma once
// Tests that need a real X server (foreign windows, the X11 window state,
// pictures as X draws them).
//
// Such a test lives in a suite whose name ends in "X11":
//
//   TEST(TaskbarX11, SkipStateFollowsTheTab) { KX_NEED_X11(); ... }
//
// kx_tests (cmake/kx.cmake) registers these suites with CTest apart from the
// others, with QT_QPA_PLATFORM=xcb, KX_TEST_X11=1 and the label "x11"; every
// other test renders offscreen. scripts/test runs CTest inside one xvfb-run,
// so they all draw on its server. Started without an X server (ctest -R on a
// desktop-less machine), the test program starts itself again under its own
// xvfb-run (EnsureXServer, called by the widget test main).

#include "tests/support/kx_need.h"

#include <QtGui/QGuiApplication>

namespace kx::test {

// Before the application object exists: when this process runs X11 tests
// (KX_TEST_X11=1), gives it no session bus unless it has one, and when it has
// no DISPLAY, replaces it with the same command under xvfb-run. Without xvfb-run the process renders offscreen instead
// and KX_NEED_X11 reports the missing server.
void EnsureXServer(int argc, char** argv);

} // namespace kx::test

// The test runs on an X server (fails in CI, skips elsewhere, when not).
#define KX_NEED_X11()                                                                                   \
    KX_NEED(QGuiApplication::platformName() == QLatin1String("xcb"),                                    \
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)")
