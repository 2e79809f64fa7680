// The playlist generator run with fake generators: small shell scripts that
// the test writes, started as the real program would be.
#include "playout/thrd_createplaylist.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "playout/tests/playout_fixture.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace kx {
namespace {

// Each test writes a small shell script, lets TPlaylistGenerators run it as a separate process,
// and looks at two results: the pairs collected in HandOvers and the error lines read back from
// Log. Run() is the usual path: start, wait until idle, then empty the main thread's queue, after
// which both results can be checked. Exit code 0 leads to a hand-over, and the other endings
// tested lead to one logged error instead. The fixture owns the generators, so resetting the
// pointer is how a test ends them early.
class CreatePlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ScratchDataFolder();
        QDir().mkpath(DataFolder() + "Temp");
        // A list left by an earlier test would otherwise still lie there for the next one.
        QFile::remove(GeneratedPlaylistFileName());
        SetLogListView(&Log);
        // Far above the 30 s that Run() waits, so the limit plays no part unless a test lowers it.
        PlayerIni().GenerationTimeout = 600;
        Generators =
            std::make_unique<TPlaylistGenerators>([this](const QString& id, const QString& playlist) {
                HandOvers.push_back({id, playlist});
            });
    }
    void TearDown() override {
        // The generators go first, while Log is still attached; then the global log pointer is
        // cleared, because Log dies with the fixture.
        Generators.reset();
        SetLogListView(nullptr);
    }
    // An executable shell script with the body.
    QString Script(const QString& name, const QString& body) {
        // The same name may be used again: WriteOnly truncates, so each case of a table replaces
        // the script of the case before.
        const QString path = Dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closing flushes the text and ends the write access; a file still open for writing may be
        // refused when it is executed.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Column 0 of a log line holds its kind and column 1 its text; lines of other kinds are passed
    // over.
    QStringList Errors() const {
        QStringList out;
        for (int i = 0; i < Log.Count(); ++i)
            if (Log._items[i]->SubItems[0] == "error") out << Log._items[i]->SubItems[1];
        return out;
    }
    // Runs one generator to its end; the real time it took.
    int64_t Run(const QStringList& commandLine, const QString& eventId, int timeoutSec = 0,
                const QString& preset = "Evening") {
        QElapsedTimer t;
        t.start();
        // With timeoutSec 0 the limit comes from GenerationTimeout, which TimeLimit relies on.
        Generators->Start(preset, commandLine, eventId, timeoutSec);
        EXPECT_TRUE(Generators->WaitIdle(test::RealTimeMs(30000)));
        // Results queued for the main thread are delivered here, so callers can check HandOvers
        // and Errors() straight away.
        ProcessMainThreadQueue();
        return t.elapsed();
    }

    QTemporaryDir Dir;
    TKxListModel Log;
    std::unique_ptr<TPlaylistGenerators> Generators;
    std::vector<std::pair<QString, QString>> HandOvers;
};

// Codes 1 and 3 have a text of their own, while 5 shows empty brackets. In the signal case the
// shell kills itself ($$ is its own process id) and the code is given the shell's way, 128 + 9 =
// 137.
TEST_F(CreatePlaylistTest, ExitCodesAndHandOver) {
    const QString stack = GeneratedPlaylistFileName();
    struct TCase {
        const char* Name;
        QString Body;
        // Exit code 0 alone decides this: the hand-over also comes when no list was written.
        bool HandedOver;
        QString Error; // the logged line, empty none
    } cases[] = {
        {"writes the list", QString("echo /m/a.wav > '%1'\nexit 0").arg(stack), true, {}},
        {"success without a list", "exit 0", true, {}},
        {"too few tracks", "exit 1", false, "Listsmith Error: 1 (not enough tracks) preset: \"Evening\""},
        {"preset not found", "exit 3", false, "Listsmith Error: 3 (preset not found) preset: \"Evening\""},
        {"another code", "exit 5", false, "Listsmith Error: 5 () preset: \"Evening\""},
        {"killed by a signal", "kill -9 $$", false, "Listsmith Error: 137 () preset: \"Evening\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HandOvers.clear();
        Log._ClearList();
        Run({Script("gen.sh", c.Body)}, "EVENTID");
        if (c.HandedOver) {
            ASSERT_EQ(HandOvers.size(), 1u);
            EXPECT_EQ(HandOvers[0].first, "EVENTID");
            EXPECT_EQ(HandOvers[0].second, stack);
        } else {
            EXPECT_TRUE(HandOvers.empty());
        }
        // The whole list is compared, so a second error line or one after a success fails too.
        EXPECT_EQ(Errors(), c.Error.isEmpty() ? QStringList() : QStringList{c.Error});
    }
    // Without an event the Id stays empty.
    HandOvers.clear();
    Run({Script("gen.sh", "exit 0")}, {});
    ASSERT_EQ(HandOvers.size(), 1u);
    EXPECT_EQ(HandOvers[0].first, "");
}

// A program that cannot be started also gets code 2, like a timeout, but with the longer text that
// points to the settings.
TEST_F(CreatePlaylistTest, ProgramThatCannotStart) {
    Run({Dir.filePath("no-such-generator")}, "X", 0, "Night");
    EXPECT_TRUE(HandOvers.empty());
    EXPECT_EQ(Errors(), QStringList{"Listsmith Error/Timeout: 2 preset: \"Night\". Please try increasing the "
                                    "timeout in Settings->Scheduler."});
}

// GenerationTimeout 1: a sleeping generator is ended after about 1 s; one
// that ignores SIGTERM is killed 2 s later. Both are the timeout code.
TEST_F(CreatePlaylistTest, TimeLimit) {
    PlayerIni().GenerationTimeout = 1;
    struct TCase {
        const char* Name;
        QString Body;
        // The second script takes 1 s limit + 2 s grace = 3000 ms. In the first, exec puts sleep
        // in the shell's place, so the signal reaches the sleeping process itself.
        int64_t AtLeastMs, AboutMs;
    } cases[] = {
        {"sleeps", "exec sleep 30", 1000, 1000},
        {"ignores SIGTERM", "trap '' TERM\nwhile :; do sleep 0.1; done", 3000, 3000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HandOvers.clear();
        Log._ClearList();
        const int64_t took = Run({Script("slow.sh", c.Body)}, "E");
        std::printf("generator that %s ended after %lld ms\n", c.Name, static_cast<long long>(took));
        // 20 ms are allowed for timer rounding below; above, the margin covers starting the
        // process and a busy machine.
        EXPECT_GE(took, c.AtLeastMs - 20);
        EXPECT_LT(took, c.AboutMs + test::RealTimeMs(1500));
        EXPECT_TRUE(HandOvers.empty());
        EXPECT_EQ(Errors(), QStringList{"Listsmith Error: 2 (timeout) preset: \"Evening\""});
    }
}

// The preset name reaches the program as one argument, whatever it holds;
// an old generated list is gone before the program starts.
TEST_F(CreatePlaylistTest, ArgumentsAndOldList) {
    const QString stack = GeneratedPlaylistFileName();
    {
        QFile old(stack);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("/m/old.wav\n");
    }
    const QString out = Dir.filePath("args.txt");
    // The script first notes whether the old list is still there, then the number of arguments,
    // then each argument in brackets so that blanks show.
    const QString gen =
        Script("args.sh", QString("out='%1'\n"
                                  "if [ -e '%2' ]; then echo old-list > \"$out\"; "
                                  "else echo no-list > \"$out\"; fi\n"
                                  "echo $# >> \"$out\"\n"
                                  "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
                                  "exit 0")
                              .arg(out, stack));
    // Quotes, a variable, a double blank and a semicolon: a shell in between would split or expand
    // this.
    const QString preset = "My \"best\" $HOME 'mix'  ;rm -rf x";
    // The program itself is not counted, so $# is 3; the argument of a single blank must survive
    // as "[ ]".
    Run({gen, " ", "hidden", preset}, "E", 0, preset);
    EXPECT_EQ(QString::fromUtf8(test::ReadAll(out)).split('\n', Qt::SkipEmptyParts),
              (QStringList{"no-list", "3", "[ ]", "[hidden]", "[" + preset + "]"}));
    ASSERT_EQ(HandOvers.size(), 1u);
    EXPECT_FALSE(QFile::exists(stack)) << "the old list must not be taken for the new one";
}

// The owner's end stops the wait at once and hands nothing over; the
// program is left running.
TEST_F(CreatePlaylistTest, OwnerEndsDuringRun) {
    // The script creates this file first, so its presence proves that the program is running
    // before the owner ends.
    const QString started = Dir.filePath("started");
    const QString gen = Script("long.sh", QString("touch '%1'\nexec sleep 5").arg(started));
    // Neither the 60 s limit nor the 5 s sleep can end within the 1 s checked below, so a quick
    // return comes from the reset itself.
    Generators->Start("Evening", {gen}, "E", 60);
    ASSERT_TRUE(MainThreadWaitFor([&] { return QFile::exists(started); }, test::RealTimeMs(10000)));
    QElapsedTimer t;
    t.start();
    Generators.reset();
    EXPECT_LT(t.elapsed(), test::RealTimeMs(1000));
    // Anything still queued would be delivered now and show up in the two checks that follow.
    ProcessMainThreadQueue();
    EXPECT_TRUE(HandOvers.empty());
    EXPECT_TRUE(Errors().isEmpty());
}

} // namespace
} // namespace kx
