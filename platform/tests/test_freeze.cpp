#include "platform/system/kx_crash.h"
#include "platform/system/kx_freeze.h"

#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTimer>

#include <chrono>
#include <thread>

// The function that holds the child's main thread, with a plain C name so
// that the test finds it in the report as it is.
extern "C" __attribute__((noinline)) void KxFreezeBlock(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    asm volatile("" ::: "memory"); // keeps the loop from being a tail call
}

namespace {

QStringList Reports(const QString& folder) {
    return QDir(folder).entryList({"bugreport_*.txt"}, QDir::Files);
}

} // namespace

// The child: a 1 s freeze time, the main thread held for 2.5 s (paused or
// not, as its environment says), then it turns again and the child ends.
TEST(FreezeChild, DISABLED_Block) {
    kx::sys::InstallCrashHandler({qEnvironmentVariable("KX_FREEZE_DIR"), "freeze test 1.0", {}, "Plain", false});
    kx::sys::SetCrashStyleName("Dark Blue");
    const bool paused = qEnvironmentVariableIsSet("KX_FREEZE_PAUSED");
    kx::sys::StartFreezeCheck({1000, 50, paused});
    QTimer::singleShot(300, [] { KxFreezeBlock(2500); });
    // Turning again after the freeze: time for a second report, which must
    // not come.
    QTimer::singleShot(4500, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    kx::sys::StopFreezeCheck();
    EXPECT_EQ(kx::sys::FreezeReportCount(), paused ? 0 : 1);
}

TEST(FreezeCheck, OneReportPerFreezeNamingTheBlockingFunction) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        QTemporaryDir dir;
        QStringList env{"KX_FREEZE_DIR=" + dir.path()};
        if (paused) env << "KX_FREEZE_PAUSED=1";
        kx::test::TChildTest child("FreezeChild.DISABLED_Block", env);
        ASSERT_TRUE(child.Wait(60000));
        EXPECT_EQ(child.ExitCode(), 0) << "the freeze check never ends the process";
        const QStringList reports = Reports(dir.path());
        if (paused) {
            EXPECT_TRUE(reports.isEmpty()) << reports.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(reports.size(), 1) << reports.join(' ').toStdString();
        const QString text = QString::fromUtf8(kx::test::ReadAll(dir.filePath(reports[0])));
        const QStringList lines = text.split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[1], "program            : freeze test 1.0");
        EXPECT_EQ(lines[2], "style name         : Dark Blue");
        EXPECT_TRUE(text.contains("freeze             : the main thread has not turned for ")) << text.toStdString();
        const qsizetype trace = text.indexOf("main thread backtrace:");
        ASSERT_GE(trace, 0) << text.toStdString();
        EXPECT_GT(text.indexOf("KxFreezeBlock", trace), trace) << text.toStdString();
    }
}
