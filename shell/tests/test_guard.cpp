// The guard program against a fake player: what ends, hangs or reports a
// fatal error is restarted with the resume marker; a clean close is not;
// after too many restarts the guard gives up. Real processes in real time,
// with the guard's times shortened.
#include "shell/ov_watchdog.h"

#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace kx;
using namespace kx::test;

namespace {

QString GuardBinary() {
    return QStringLiteral(KX_BUILD_DIR) + "/programs/orvalis_guard";
}

bool WaitUntil(const std::function<bool()>& pred, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred()) return true;
        QThread::msleep(20);
    }
    return pred();
}

class GuardTest : public ::testing::Test {
public:
    QTemporaryDir Root;
    QString Work, Fake;
    std::vector<std::string> Env;

    void SetUp() override {
        KX_NEED_TOOL("python3");
        Work = Root.filePath("work");
        QDir().mkpath(Work);
        QDir().mkpath(Root.filePath("run"));
        QFile::setPermissions(Root.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Fake = Root.filePath("fake_player.py");
        QFile::copy(QStringLiteral(KX_SOURCE_DIR) + "/shell/tests/fake_player.py", Fake);
        QFile::setPermissions(Fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A restarted player has the hang time to give its first answer: on a
        // busy machine the fake's start (a Python interpreter) can take
        // seconds, so the hang time leaves room for it.
        for (const QString& e :
             {"KX_FAKE_DIR=" + Work, "XDG_RUNTIME_DIR=" + Root.filePath("run"),
              "XDG_DATA_HOME=" + Root.filePath("xdg"), QStringLiteral("ORVALIS_GUARD_PING_MS=100"),
              QStringLiteral("ORVALIS_GUARD_ANSWER_MS=300"),
              QStringLiteral("ORVALIS_GUARD_HANG_MS=%1").arg(RealTimeMs(10000)),
              QStringLiteral("ORVALIS_GUARD_WINDOW_MS=600000"),
              QStringLiteral("ORVALIS_GUARD_END_WAIT_MS=1500")})
            Env.push_back(e.toStdString());
    }

    // No fake player outlives its test (they would hold the test's output).
    void TearDown() override {
        for (const pid_t p : Started())
            if (CommandLine(p).contains(Fake)) ::kill(p, SIGKILL);
    }

    // The fake players started so far, by process id.
    QList<pid_t> Started() const {
        QList<pid_t> out;
        for (const QString& f : QDir(Work).entryList({"started.*"}, QDir::Files)) {
            bool ok = false;
            const pid_t pid = pid_t(f.mid(8).toInt(&ok));
            if (ok) out << pid;
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Waits for a fake player other than those known; 0 when none came.
    pid_t NextStarted(const QList<pid_t>& known, int ms = 30000) {
        pid_t found = 0;
        WaitUntil(
            [&] {
                for (pid_t p : Started())
                    if (!known.contains(p)) found = p;
                return found != 0;
            },
            int(RealTimeMs(ms)));
        return found;
    }
    void Tell(pid_t pid, const QByteArray& what, const char* file = "do") {
        WriteAll(QStringLiteral("%1/%2.%3").arg(Work, file).arg(pid), what);
    }
    // A helper of the test (kx_helperprocess.h): it and what it starts end
    // with the test however that ends.
    std::unique_ptr<THelperProgram> Run(const QStringList& args) {
        THelperOptions o;
        o.env = Env;
        o.log = Root.filePath("helpers.log");
        return THelperProgram::Start(args, o);
    }
    QString LogFile() const { return Root.filePath("xdg") + "/Kestrane/Orvalis_4718/Log/orvalis_guard.txt"; }
    QString Log() const { return QString::fromUtf8(ReadAll(LogFile())); }
    // The fake players that were running when pid started.
    QList<pid_t> RunningAtStart(pid_t pid) const {
        QList<pid_t> out;
        const QList<QByteArray> lines =
            ReadAll(QStringLiteral("%1/started.%2").arg(Work).arg(pid)).split('\n');
        for (const QByteArray& p : lines.value(1).split(' '))
            if (!p.isEmpty()) out << pid_t(p.toInt());
        return out;
    }
    static QStringList CommandLine(pid_t pid) {
        QStringList out;
        for (const QByteArray& a : ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0'))
            if (!a.isEmpty()) out << QString::fromLocal8Bit(a);
        return out;
    }
};

} // namespace

TEST_F(GuardTest, RestartsWhatEndsHangsOrFailsAndGivesUpAfterFiveRestarts) {
    auto first = Run({Fake});
    ASSERT_TRUE(first);
    ASSERT_NE(NextStarted({}), 0);
    auto guard = Run({GuardBinary(), QString::number(first->Pid()), Fake});
    ASSERT_TRUE(guard);
    const QString marker = QString::fromLatin1(kWatchdogResumeMarker);

    // Each row makes the present player fail; the guard restarts it and
    // logs why. The first player is not the guard's child (it sees how it
    // ended while it is a zombie); the others are.
    struct Row {
        const char* how;
        bool restarts;
        const char* logged; // after "Process <pid> "
    } rows[] = {
        {"crash", true, "ended by signal SIGSEGV (11): restarting"},
        {"exit 3", true, "ended with exit code 3: restarting"},
        {"answer 0", true, "reports a fatal error: killing and restarting"},
        {"SIGSTOP", true, "has not answered for "},
        {"crash", true, "ended by signal SIGSEGV (11): restarting"},
        // the sixth within the window: the guard gives up
        {"crash", false, "ended by signal SIGSEGV (11): restarting"},
    };
    pid_t present = first->Pid();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.how);
        const QList<pid_t> known = Started();
        const QByteArray how = r.how;
        if (how == "answer 0")
            Tell(present, "0", "answer");
        else if (how == "SIGSTOP")
            ::kill(present, SIGSTOP);
        else
            Tell(present, how);
        if (!r.restarts) {
            ASSERT_TRUE(guard->Wait(RealTimeMs(15000)));
            EXPECT_EQ(guard->ExitCode(), 1);
            EXPECT_TRUE(Log().contains(QStringLiteral("Process %1 %2").arg(present).arg(r.logged)))
                << Log().toStdString();
            EXPECT_TRUE(Log().contains("Giving up: 5 restarts within 600 s")) << Log().toStdString();
            // The guard has ended: its log tells every start it made.
            EXPECT_EQ(Log().count("Restarted as process"), 5);
            break;
        }
        const pid_t next = NextStarted(known);
        ASSERT_NE(next, 0) << Log().toStdString();
        EXPECT_TRUE(Log().contains(QStringLiteral("Process %1 %2").arg(present).arg(r.logged)))
            << Log().toStdString();
        // The old one is gone (a hung or failing one was killed).
        EXPECT_TRUE(WaitUntil(
            [&] {
                return ::kill(present, 0) != 0 ||
                       ReadAll(QStringLiteral("/proc/%1/stat").arg(present)).contains(") Z");
            },
            int(RealTimeMs(5000))));
        const QStringList args = CommandLine(next);
        ASSERT_GE(args.size(), 2);
        EXPECT_EQ(args.mid(args.size() - 2), QStringList({marker, QString::number(guard->Pid())}));
        EXPECT_TRUE(Log().contains(QStringLiteral("Restarted as process %1").arg(next)));
        present = next;
    }
    if (first->Wait(0) == false) first->Signal(SIGKILL);
}

// The player started in advance takes the restart over: it waits, without
// having started as a player, until the present one fails; then it is the
// new player at once. The next one is started in advance in its turn; one
// that ended by itself is not taken (the restart starts the player afresh);
// one still waiting ends with the guard.
TEST_F(GuardTest, APlayerStartedInAdvanceTakesOverTheRestartAndEndsWithTheGuard) {
    Env.push_back("ORVALIS_GUARD_STANDBY_MS=200");
    auto first = Run({Fake});
    ASSERT_TRUE(first);
    ASSERT_NE(NextStarted({}), 0);
    auto guard = Run({GuardBinary(), QString::number(first->Pid()), Fake});
    ASSERT_TRUE(guard);
    // The processes started in advance, in the order the log names them.
    auto inAdvance = [this] {
        QList<pid_t> out;
        const QRegularExpression line("Started process (\\d+) in advance");
        for (auto it = line.globalMatch(Log()); it.hasNext();)
            out << pid_t(it.next().captured(1).toInt());
        return out;
    };
    ASSERT_TRUE(WaitUntil([&] { return !inAdvance().isEmpty(); }, int(RealTimeMs(10000))))
        << Log().toStdString();
    const pid_t standby = inAdvance().first();
    const QString marker = QString::fromLatin1(kWatchdogResumeMarker);
    EXPECT_EQ(CommandLine(standby).mid(CommandLine(standby).size() - 2),
              QStringList({marker, QString::number(guard->Pid())}));
    EXPECT_FALSE(Started().contains(standby)) << "it waits for its word";

    Tell(first->Pid(), "crash");
    EXPECT_EQ(NextStarted({first->Pid()}), standby);
    EXPECT_TRUE(Log().contains(QStringLiteral("Restarted as process %1 (started in advance)").arg(standby)))
        << Log().toStdString();
    EXPECT_TRUE(RunningAtStart(standby).isEmpty()) << "it went on once the crashed player had ended";
    ASSERT_TRUE(WaitUntil([&] { return inAdvance().size() == 2; }, int(RealTimeMs(10000))))
        << Log().toStdString();
    const pid_t gone = inAdvance().last();
    ::kill(gone, SIGKILL);
    ASSERT_TRUE(WaitUntil(
        [&] { return Log().contains(QStringLiteral("Process %1 started in advance ended").arg(gone)); },
        int(RealTimeMs(10000))))
        << Log().toStdString();
    Tell(standby, "crash");
    const pid_t fresh = NextStarted({first->Pid(), standby});
    ASSERT_NE(fresh, 0) << Log().toStdString();
    EXPECT_NE(fresh, gone);
    EXPECT_TRUE(Log().contains(QStringLiteral("Restarted as process %1\n").arg(fresh)))
        << Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return inAdvance().size() == 3; }, int(RealTimeMs(10000))))
        << Log().toStdString();
    const pid_t next = inAdvance().last();

    guard->Signal(SIGTERM);
    ASSERT_TRUE(guard->Wait(RealTimeMs(5000)));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(next));
            return stat.isEmpty() || stat.contains(") Z");
        },
        int(RealTimeMs(5000))))
        << "the one waiting ended with the guard";
    EXPECT_FALSE(Started().contains(next));
    Tell(fresh, "exit 0");
}

TEST_F(GuardTest, ACleanCloseIsNotRestarted) {
    auto player = Run({Fake});
    ASSERT_TRUE(player);
    ASSERT_NE(NextStarted({}), 0);
    auto guard = Run({GuardBinary(), QString::number(player->Pid()), Fake});
    ASSERT_TRUE(guard);
    ASSERT_TRUE(WaitUntil([&] { return Log().contains("Watching"); }, int(RealTimeMs(10000))));
    // What the player's close does: the guard first, then its own end.
    guard->Signal(SIGTERM);
    ASSERT_TRUE(guard->Wait(RealTimeMs(5000)));
    EXPECT_EQ(guard->ExitCode(), 0);
    EXPECT_FALSE(guard->Signaled());
    Tell(player->Pid(), "exit 0");
    ASSERT_TRUE(player->Wait(RealTimeMs(5000)));
    // The guard ended before the player: its log is complete, and nothing
    // was restarted.
    EXPECT_TRUE(Log().contains("Stopped"));
    EXPECT_FALSE(Log().contains("Restarted")) << Log().toStdString();
    EXPECT_EQ(Started(), QList<pid_t>({player->Pid()}));
}

TEST_F(GuardTest, RestartModeStartsTheProgramOnceAfterTheOldOneEnded) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the old process ends" : "the old process hangs");
        for (const pid_t p : Started())
            QFile::remove(QStringLiteral("%1/started.%2").arg(Work).arg(p));
        auto old = Run({Fake});
        ASSERT_TRUE(old);
        ASSERT_NE(NextStarted({}), 0);
        auto guard = Run({GuardBinary(), "--restart", QString::number(old->Pid()), Fake});
        ASSERT_TRUE(guard);
        // The old process is told to end once the guard watches it.
        ASSERT_TRUE(WaitUntil(
            [&] { return Log().contains(QStringLiteral("Waiting for process %1 to end").arg(old->Pid())); },
            int(RealTimeMs(10000))))
            << Log().toStdString();
        if (ends) Tell(old->Pid(), "exit 0");
        ASSERT_TRUE(guard->Wait(RealTimeMs(10000)));
        EXPECT_EQ(guard->ExitCode(), 0);
        ASSERT_TRUE(old->Wait(RealTimeMs(5000)));
        EXPECT_EQ(old->Signaled(), !ends) << "a process that does not end is killed";
        const pid_t next = NextStarted({old->Pid()});
        ASSERT_NE(next, 0);
        EXPECT_EQ(Started().size(), 2);
        EXPECT_TRUE(CommandLine(next).filter(kWatchdogResumeMarker).isEmpty());
        EXPECT_FALSE(RunningAtStart(next).contains(old->Pid()))
            << "nothing starts while the old process runs";
        Tell(next, "exit 0");
    }
}

// The log is kept to a bounded size: a line that would take it past the
// limit first moves it to its one previous generation.
TEST_F(GuardTest, TheLogIsRotatedAtTheLimitKeepingOneOldCopy) {
    const QString prv = QFileInfo(LogFile()).absolutePath() + "/orvalis_guard_prv.txt";
    struct Row {
        const char* name;
        int64_t size; // of the log before the guard starts
        bool rotates;
    } rows[] = {
        {"well under the limit", kGuardLogMaxBytes - 4096, false},
        {"the first line crosses the limit", kGuardLogMaxBytes - 10, true},
        {"over the limit", kGuardLogMaxBytes + 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QDir().mkpath(QFileInfo(LogFile()).absolutePath());
        const QByteArray before(r.size, 'x');
        ASSERT_TRUE(WriteAll(LogFile(), before));
        ASSERT_TRUE(WriteAll(prv, "an older copy\n"));
        auto player = Run({Fake});
        ASSERT_TRUE(player);
        ASSERT_NE(NextStarted({}), 0);
        auto guard = Run({GuardBinary(), QString::number(player->Pid()), Fake});
        ASSERT_TRUE(guard);
        ASSERT_TRUE(WaitUntil([&] { return Log().contains("Watching"); }, int(RealTimeMs(10000))));
        guard->Signal(SIGTERM);
        ASSERT_TRUE(guard->Wait(RealTimeMs(5000)));
        const QByteArray now = ReadAll(LogFile());
        EXPECT_TRUE(now.contains("Watching") && now.contains("Stopped"));
        EXPECT_LE(now.size(), kGuardLogMaxBytes);
        if (r.rotates) {
            EXPECT_EQ(ReadAll(prv), before) << "the previous generation is the old log";
            EXPECT_FALSE(now.contains("xxx"));
        } else {
            EXPECT_TRUE(now.startsWith(before));
            EXPECT_EQ(ReadAll(prv), "an older copy\n");
        }
        Tell(player->Pid(), "exit 0");
        ASSERT_TRUE(player->Wait(RealTimeMs(5000)));
        for (const pid_t p : Started())
            QFile::remove(QStringLiteral("%1/started.%2").arg(Work).arg(p));
    }
}
