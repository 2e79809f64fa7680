// The watchdog guard as the player sees it: starting, adopting and ending
// the guard, and the periodic save.
#include "shell/tests/shell_fixture.h"

#include "foundation/ov_backup.h"
#include "shell/ov_watchdog.h"
#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QThread>

#include <csignal>
#include <sys/stat.h>

using namespace kx;
using namespace kx::test;

namespace {

// Runs the shell against different guard processes and checks what it starts, adopts, logs and
// ends. A missing program, a small script that records its arguments and the real guard binary
// take the guard's place in turn, and WatchdogGuardId() tells which process the shell holds. The
// helpers here judge from /proc whether a process still runs, so a guard's end can be seen from
// its pid alone. The last test needs no guard process: it moves the fixture's clock forward and
// looks at which settings files appear, and in what order.
QString GuardBinary() {
    return QStringLiteral(KX_BUILD_DIR) + "/programs/orvalis_guard";
}

bool Alive(pid_t pid) {
    // A zombie counts as ended.
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty()) return false;
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that closes it. In "123 (a) b) S 1" the state letter S comes two characters after
    // it.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

// Looks every 20 ms and once more after the last sleep, so an end during that sleep still counts.
// Only the sleeps are added up: 5000 means 250 of them, and the real wait can be a little longer.
bool EndsWithin(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (!Alive(pid)) return true;
        QThread::msleep(20);
    }
    return !Alive(pid);
}

// Modification time in nanoseconds since the epoch; 0 when the file cannot be examined, so a check
// for t > 0 also proves that the file exists.
int64_t ModifiedNs(const QString& file) {
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) return 0;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

TEST_F(ShellTest, WatchdogOffStartsNoGuardAndNoTimer) {
    Start();
    EXPECT_EQ(WatchdogGuardId(), 0);
    EXPECT_FALSE(Shell->WatchdogTimer().Enabled());
    EXPECT_FALSE(Logged("Watchdog error"));
    Shell->CloseRequest(crForced);
    EXPECT_EQ(Quits, 1);
}

TEST_F(ShellTest, AMissingGuardProgramIsLoggedAndTheStartGoesOn) {
    SystemIni().IsWatchdog = true;
    Start();
    EXPECT_TRUE(Logged("Watchdog error: No such file or directory"));
    EXPECT_EQ(WatchdogGuardId(), 0);
    // The timer runs without a guard: the periodic save does not depend on the guard having
    // started.
    EXPECT_TRUE(Shell->WatchdogTimer().Enabled());
    EXPECT_TRUE(StartupLogLines().contains("All done"));
}

TEST_F(ShellTest, TheGuardStartsWithItsArgumentsAndEndsAtClose) {
    // A stand-in guard that tells what it was given and waits.
    const QString script = Base + "/guard.sh";
    // A shell runs a trap only once its foreground command has returned, so the short sleeps keep
    // the answer to SIGTERM quick.
    WriteAll(script, "#!/bin/sh\necho \"$PWD|$*\" > \"$0.args\"\ntrap 'exit 0' TERM\n"
                     "while [ -e \"$0\" ]; do sleep 0.05; done\n"); // (ends with the test's folder)
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    GuardProgramInUse = script;
    RestartProgramInUse = "/opt/orvalis/player";
    MakeShell();
    SystemIni().IsWatchdog = true;
    Start();
    const pid_t guard = WatchdogGuardId();
    ASSERT_GT(guard, 0);
    EXPECT_FALSE(Logged("Watchdog error"));
    QByteArray args;
    // The script runs alongside the test, and its output file exists, still empty, before the line
    // is written; the loop therefore waits for content, for up to about 5 s.
    for (int i = 0; i < 250 && args.isEmpty(); ++i, QThread::msleep(20))
        args = ReadAll(script + ".args").trimmed();
    EXPECT_EQ(QString::fromUtf8(args),
              QDir(ProgramFolder()).absolutePath() + "|" + QString::number(::getpid()) + " /opt/orvalis/player");
    Shell->CloseRequest(crForced);
    EXPECT_TRUE(EndsWithin(guard, 5000));
    EXPECT_EQ(WatchdogGuardId(), 0);
}

TEST_F(ShellTest, TheResumeMarkerAdoptsOnlyOurGuard) {
    KX_NEED_TOOL("sleep");
    ASSERT_TRUE(QFile::exists(GuardBinary()));
    SystemIni().IsWatchdog = true;
    GuardProgramInUse = GuardBinary();
    // A real guard watching a sleeping process (it never restarts anything
    // in the time of this test), and a plain process that is no guard.
    // Helpers of the test (kx_helperprocess.h): none outlives it.
    auto sleeper = THelperProgram::Start({"sleep", "60"});
    ASSERT_TRUE(sleeper);
    THelperOptions quiet;
    quiet.env = {"ORVALIS_GUARD_HANG_MS=600000"};
    auto guard = THelperProgram::Start({GuardBinary(), QString::number(sleeper->Pid()), "/bin/true"}, quiet);
    ASSERT_TRUE(guard);
    auto other = THelperProgram::Start({"sleep", "60"});
    ASSERT_TRUE(other);

    // The marker's argument, the guard id expected after the start, and whether closing the shell
    // ends the real guard. The real guard's row must stay last, because the rows before it check
    // that this guard is still running.
    struct Row {
        QString id;
        int32_t adopted;
        bool guardEnds;
    } rows[] = {
        {QString::number(other->Pid()), int32_t(other->Pid()), false}, // never signalled: no guard
        {"12x", 0, false},
        {QString::number(guard->Pid()), int32_t(guard->Pid()), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id.toStdString());
        // Gives each row a fresh fixture within one test; the helper processes are locals and live
        // on across the rows.
        TearDown();
        SetUp();
        SystemIni().IsWatchdog = true;
        const QString tone = Tone(330, 5);
        TKxIniFile resume(ResumeFile(), TIniEncoding::Utf16LE);
        resume.WriteString("LastFile", "LastFileName", tone);
        resume.WriteInteger("LastFile", "LastFilePos", 1000);
        resume.WriteInteger("LastFile", "LastFileIdx", -1);
        resume.UpdateFile();
        MakeShell({"player", kWatchdogResumeMarker, r.id});
        Start();
        EXPECT_EQ(WatchdogGuardId(), r.adopted);
        EXPECT_TRUE(Shell->ResumeOption) << "playback resumed from the resume state";
        EXPECT_FALSE(Logged("Watchdog error"));
        EXPECT_TRUE(Shell->WatchdogTimer().Enabled());
        Shell->CloseRequest(crForced);
        // Where the guard must survive, the wait is expected to run out after 300 ms; in the last
        // row it may take up to 5 s to end.
        EXPECT_EQ(guard->Wait(r.guardEnds ? 5000 : 300), r.guardEnds);
        EXPECT_TRUE(Alive(other->Pid())) << "a process that is not our guard survives";
    }
    EXPECT_EQ(guard->ExitCode(), 0) << "SIGTERM ends the guard with code 0";
    EXPECT_FALSE(guard->Signaled());
    other->Signal(SIGKILL);
    sleeper->Signal(SIGKILL);
    other->Wait(5000);
    sleeper->Wait(5000);
}

TEST_F(ShellTest, TheWatchdogTimerSavesProfileSystemAndPlayerSettingsInOrder) {
    SystemIni().IsWatchdog = true;
    Start();
    const QString files[] = {CurrentProfilePath(), DataFolder() + "system.ini", DataFolder() + "player.ini"};
    // With the old files gone, a file found later can only come from a save made after this point.
    for (const QString& f : files) QFile::remove(f);
    H->SetStepMs(1000);
    // 598 s pass without a save and 2 s more bring it, which places the first save close to 600 s.
    H->Advance(598000);
    for (const QString& f : files) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    H->Advance(2000);
    int64_t previous = 0;
    for (const QString& f : files) {
        const int64_t t = ModifiedNs(f);
        EXPECT_GT(t, 0) << f.toStdString();
        // Equal times are accepted, since files written in quick succession can get the same
        // timestamp.
        EXPECT_GE(t, previous) << f.toStdString() << " in order";
        previous = t;
    }
    // A settings restore waiting for its restart holds every save.
    for (const QString& f : files) QFile::remove(f);
    HoldSettingsSaves(true);
    H->Advance(600000);
    HoldSettingsSaves(false);
    for (const QString& f : files) EXPECT_FALSE(QFile::exists(f)) << f.toStdString();
    // A save that was held back is not made up for on release; the files return within the next
    // 600 s.
    H->Advance(600000);
    for (const QString& f : files) EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
}
