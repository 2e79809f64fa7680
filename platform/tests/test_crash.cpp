#include "platform/system/kx_crash.h"

#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

// The crashing functions of the child, with plain C names so that the test
// finds them in the report's backtrace as they are.
extern "C" {
int* volatile gKxCrashNull = nullptr;
volatile bool gKxCrashDeeper = true;

// The sanitizers must not catch the store before the processor does.
__attribute__((noinline, no_sanitize("undefined", "address"))) void KxCrashNullPointer() {
    *gKxCrashNull = 1;
}

__attribute__((noinline)) void KxCrashAbort() {
    std::abort();
}

__attribute__((noinline)) void KxCrashThrow() {
    throw std::runtime_error("disk on fire");
}

// As "kill -SEGV" does, aimed at the calling thread.
__attribute__((noinline)) void KxCrashKill() {
    pthread_kill(pthread_self(), SIGSEGV);
    gKxCrashDeeper = !gKxCrashDeeper; // keeps the call above from being a tail call
}

__attribute__((noinline)) int KxCrashOverflow(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    if (gKxCrashDeeper) return KxCrashOverflow(depth + 1) + pad[0];
    return pad[0];
}
}

namespace {

constexpr const char* kStyle = "Dark Blue";
const QStringList kAsanOff = {
    "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0",
    // An exception of the child must reach the terminate handler, not gtest.
    "GTEST_CATCH_EXCEPTIONS=0"};

void Crash(const QByteArray& how) {
    if (how == "null") KxCrashNullPointer();
    if (how == "abort") KxCrashAbort();
    if (how == "throw") KxCrashThrow();
    if (how == "overflow") KxCrashOverflow(0);
    if (how == "kill") KxCrashKill();
}

struct TCrashCase {
    const char* how;
    const char* function; // expected in the backtrace
    int signal;
};

const TCrashCase kCases[] = {
    {"null", "KxCrashNullPointer", SIGSEGV},
    {"abort", "KxCrashAbort", SIGABRT},
    {"throw", "KxCrashThrow", SIGABRT},
    {"overflow", "KxCrashOverflow", SIGSEGV},
    {"kill", "KxCrashKill", SIGSEGV},
};

QStringList Reports(const QString& folder) {
    return QDir(folder).entryList({"bugreport_*.txt"}, QDir::Files);
}

} // namespace

// The child: installs the handler and crashes as its environment says.
TEST(CrashChild, DISABLED_Crash) {
    kx::sys::InstallCrashHandler({qEnvironmentVariable("KX_CRASH_DIR"), "crash test 1.0",
                                  {QStringLiteral("extra              : line")}, "Plain", false});
    kx::sys::SetCrashStyleName(QString::fromUtf8(kStyle));
    kx::sys::SetCrashWatchdog(qEnvironmentVariableIsSet("KX_CRASH_WATCHDOG"));
    const QByteArray how = qgetenv("KX_CRASH_HOW");
    if (qgetenv("KX_CRASH_THREAD") == "worker") {
        std::thread worker([how] {
            pthread_setname_np(pthread_self(), "crash-worker");
            kx::sys::PrepareCrashStackForThread();
            Crash(how);
        });
        worker.join();
    } else {
        Crash(how);
    }
    FAIL() << "survived";
}

TEST(CrashHandler, EachCrashLeavesOneReportAndEndsByTheSignal) {
    for (const bool worker : {false, true}) {
        for (const TCrashCase& c : kCases) {
            SCOPED_TRACE(std::string(c.how) + (worker ? " on a worker" : " on the main thread"));
            QTemporaryDir dir;
            QStringList env = kAsanOff;
            env << "KX_CRASH_DIR=" + dir.path() << QString("KX_CRASH_HOW=") + c.how
                << QString("KX_CRASH_THREAD=") + (worker ? "worker" : "main");
            if (worker) env << "KX_CRASH_WATCHDOG=1";
            kx::test::TChildTest child("CrashChild.DISABLED_Crash", env);
            ASSERT_TRUE(child.Started());
            ASSERT_TRUE(child.Wait(60000));
            EXPECT_TRUE(child.Signaled());
            EXPECT_EQ(child.ExitCode(), 128 + c.signal);

            const QStringList reports = Reports(dir.path());
            ASSERT_EQ(reports.size(), 1) << reports.join(' ').toStdString();
            EXPECT_TRUE(QRegularExpression("^bugreport_\\d{8}-\\d{6}\\.txt$").match(reports[0]).hasMatch())
                << reports[0].toStdString();
            const QString text = QString::fromUtf8(kx::test::ReadAll(dir.filePath(reports[0])));
            const QStringList lines = text.split('\n');
            ASSERT_GE(lines.size(), 3);
            EXPECT_TRUE(lines[0].startsWith("date/time          : ")) << text.toStdString();
            EXPECT_EQ(lines[1], "program            : crash test 1.0");
            EXPECT_EQ(lines[2], "style name         : Dark Blue");
            EXPECT_TRUE(text.contains("extra              : line"));
            EXPECT_TRUE(text.contains(QString("signal             : SIG") +
                                      (c.signal == SIGSEGV ? "SEGV" : "ABRT")))
                << text.toStdString();
            // The crashing function appears in the backtrace section.
            const qsizetype trace = text.indexOf("backtrace:");
            ASSERT_GE(trace, 0) << text.toStdString();
            EXPECT_GT(text.indexOf(c.function, trace), trace) << text.toStdString();
            EXPECT_TRUE(text.contains(worker ? "\"crash-worker\"" : "(main thread)")) << text.toStdString();
            if (QByteArray(c.how) == "throw") {
                EXPECT_TRUE(text.contains("exception message  : uncaught exception: disk on fire"))
                    << text.toStdString();
            }
            if (QByteArray(c.how) == "null") {
                EXPECT_TRUE(text.contains("fault address      : 0x0\n")) << text.toStdString();
            }
            if (QByteArray(c.how) == "kill") {
                EXPECT_TRUE(text.contains("sent by process    : ")) << text.toStdString();
                EXPECT_FALSE(text.contains("fault address")) << text.toStdString();
            }
            EXPECT_EQ(text.contains("Program will be restarted because of fatal error.\n"), worker);
        }
    }
}

TEST(CrashHandler, AnUnwritableFolderStillEndsTheProcess) {
    QTemporaryDir dir;
    // A folder below a plain file cannot be made, not even by root.
    ASSERT_TRUE(kx::test::WriteAll(dir.filePath("file"), "x"));
    for (const char* how : {"null", "throw"}) {
        SCOPED_TRACE(how);
        QStringList env = kAsanOff;
        env << "KX_CRASH_DIR=" + dir.filePath("file/reports") << QString("KX_CRASH_HOW=") + how;
        kx::test::TChildTest child("CrashChild.DISABLED_Crash", env);
        ASSERT_TRUE(child.Wait(60000));
        EXPECT_TRUE(child.Signaled());
        EXPECT_NE(child.ExitCode(), 0);
    }
}
