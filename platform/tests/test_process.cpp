/*
 * Runs real programs (python3, sh, sleep, true) through StartProcess and RunProcess and compares
 * what they report with what was asked for. StartProcess hands back a child that the caller waits
 * on, while RunProcess feeds input, collects output and returns one result when the program has
 * ended or its time is up. Several checks read /proc, so they need Linux.
 */
#include "platform/system/kx_process.h"

#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace kx::sys;

TEST(Process, ArgumentsReachTheProgramUnchangedAndFilesAreNotInherited) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    // A descriptor opened without close-on-exec must not leak into the child.
    const int leaky = open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are taken, so a leak would show up as an extra number in the list the
    // child writes.
    ASSERT_GE(leaky, 3);
    // A shell on the way would change these: split at the space, strip the quotes, expand $PATH
    // and *, run the part after the semicolon, drop the empty one.
    const QStringList tricky = {"a b", "\"q\"", "$PATH", "*", "; rm -rf /", ""};
    int error = -1;
    auto child = StartProcess(
        QStringList{"python3", "-c",
                    "import os, sys\n"
                    "fds = sorted(int(f) for f in os.listdir('/proc/self/fd'))\n"
                    "open(sys.argv[1], 'w').write(repr((sys.argv[2:], fds, sys.stdin.read())))\n",
                    out} +
            tricky,
        &error);
    close(leaky);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(child->Wait(60000));
    EXPECT_EQ(child->ExitCode(), 0);
    const QString got = QString::fromUtf8(kx::test::ReadAll(out));
    // fds 0-2 plus the one listdir itself opens.
    EXPECT_EQ(got, "(['a b', '\"q\"', '$PATH', '*', '; rm -rf /', ''], [0, 1, 2, 3], '')")
        << got.toStdString();
}

TEST(Process, ExitCodesWaitsAndFailures) {
    auto child = StartProcess({"sh", "-c", "exit 7"});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Wait());
    EXPECT_TRUE(child->Finished());
    EXPECT_EQ(child->ExitCode(), 7);

    auto sleeper = StartProcess({"sleep", "60"});
    ASSERT_TRUE(sleeper);
    EXPECT_FALSE(sleeper->Wait(0)); // still running
    ::kill(sleeper->Pid(), SIGTERM);
    ASSERT_TRUE(sleeper->Wait(60000));
    // A child ended by a signal reports 128 plus its number, here 128 + 15 = 143. RunProcess below
    // gives -1 for the same case.
    EXPECT_EQ(sleeper->ExitCode(), 128 + SIGTERM);

    int error = 0;
    EXPECT_FALSE(StartProcess({"/no/such/program"}, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(StartProcess({}, &error));
    EXPECT_FALSE(SystemErrorText(ENOENT).isEmpty());

    // A child nobody waits for is reaped when it ends: no zombie remains.
    pid_t pid = 0;
    {
        auto detached = StartProcess({"true"});
        ASSERT_TRUE(detached);
        pid = detached->Pid();
    }
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    // Polls for at least 20 seconds (200000 × 100 µs) before giving up.
    for (int i = 0; i < 200000 && QFile::exists(stat); ++i)
        usleep(100); // the reaper runs on its own thread
    EXPECT_FALSE(QFile::exists(stat));
}

TEST(Process, RunProcessFeedsStdinCollectsBothStreamsAndEndsRunaways) {
    QTemporaryDir dir;
    // Much input and much output at once: neither side may stall.
    const QByteArray big(4 << 20, 'x');
    // cat writes while it still reads, and 4 MiB is far more than a pipe holds, so output must be
    // drained while input is being fed.
    TRunResult r = RunProcess({"sh", "-c", "cat; echo done >&2; pwd >&2"}, big, 60000, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, big);
    EXPECT_EQ(r.err, "done\n" + QFile::encodeName(dir.path()) + "\n");

    // A program that leaves without reading its input: no SIGPIPE ends us.
    r = RunProcess({"true"}, big, 60000);
    EXPECT_EQ(r.exitCode, 0);

    r = RunProcess({"sh", "-c", "kill -TERM $$"}, {}, 60000);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(r.timedOut);

    r = RunProcess({"sleep", "60"}, {}, 200);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);

    r = RunProcess({"/no/such/program"}, {}, 1000);
    EXPECT_EQ(r.exitCode, -1);
}

TEST(Process, StreamsAndEnvironmentAsTheCallerChooses) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.txt");
    // Close-on-exec keeps this descriptor itself out of the child, which gets the file as its
    // stdout through the options.
    const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    TSpawnOptions options;
    options.stdOut = fd;
    options.stdErr = kStdNull;
    options.env = {"KX_PROCESS_TEST=two words", "HOME=/nowhere"};
    auto child = StartProcess({"sh", "-c", "echo \"$KX_PROCESS_TEST|$HOME\"; readlink /proc/self/fd/2; "
                                           "env | grep -c '^HOME='"},
                              options);
    ::close(fd);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->Wait(60000));
    EXPECT_EQ(child->ExitCode(), 0);
    EXPECT_FALSE(child->Signaled());
    // The final 1 counts the HOME lines: the given value replaces an inherited one instead of
    // standing beside it.
    EXPECT_EQ(kx::test::ReadAll(out), "two words|/nowhere\n/dev/null\n1\n");
}
