#pragma once
// What a test needs of the machine: a tool, a peer, a facility.
//
// scripts/install-deps installs everything the suite needs, so where CI=true
// (as .ci/run sets it) something missing is a fault of the machine and fails
// the test; elsewhere (a developer's machine without the package) the test
// is skipped and says what it waits for. Every test that cannot run without
// something outside the build says so through KX_NEED, never by skipping on
// its own:
//
//   KX_NEED_TOOL("ffmpeg");
//   KX_NEED(server.Start(), "a private PulseAudio server");

#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

namespace kx::test {

// True where a missing need fails its test: the CI variable is set and is
// neither "false" nor "0".
bool MissingNeedFails();

} // namespace kx::test

// Fails (CI) or skips (elsewhere) the current test when cond does not hold;
// what (anything an ostream takes) names the need. Returns from the
// function it is used in, as GTEST_SKIP and GTEST_FAIL do.
#define KX_NEED(cond, what)                                                                             \
    do {                                                                                                \
        if (!(cond)) {                                                                                  \
            if (::kx::test::MissingNeedFails())                                                         \
                GTEST_FAIL() << "missing: " << what << " (scripts/install-deps provides it; CI runs "  \
                                                       "every test)";                                  \
            else                                                                                        \
                GTEST_SKIP() << "missing: " << what;                                                    \
        }                                                                                               \
    } while (false)

// A program on PATH.
#define KX_NEED_TOOL(program) KX_NEED(::kx::test::HaveTool(QStringLiteral(program)), program " is not installed")
