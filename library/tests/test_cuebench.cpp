// The track editor's launcher against small fake editors: the arguments
// they get, the working folder, which exit codes answer, the launch for one
// file with no list, and a missing editor.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "library/thrd_cuebench.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <csignal>
#include <memory>

namespace kx {
namespace {

using test::ReadAll;
using test::RealTimeMs;
using test::WriteAll;

struct TEdited {
    int Idx;
    const void* Ref;
    bool operator==(const TEdited&) const = default;
};

class CuebenchLauncher : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Program, Out;
    QObject Window; // the receiver of the answers
    std::vector<TEdited> Edited;
    QStringList Errors;

    void SetUp() override {
        Program = Dir.path() + "/prog/";
        Out = Dir.path() + "/out";
        QDir().mkpath(Program);
        QDir().mkpath(Out);
        SetDataFolders(Program, Dir.path() + "/data/");
        SetCurrentProfilePath(Dir.path() + "/data/Profile/On Air.prf");
        qputenv("KX_FAKE_OUT", Out.toUtf8());
        SetErrorSink([this](const QString& t) { Errors << t; });
    }
    void TearDown() override {
        SetErrorSink({});
        TCuebenchLauncherThrd::SetMainWindow(nullptr, {}, {});
    }

    // An editor that writes down its arguments (NUL-separated), its working
    // folder and its pid, waits for "go" when asked to, and exits with code.
    void FakeEditor(int code, bool waitForGo = false) {
        const QString f = Program + "Cuebench";
        // The pid file appears whole (written aside, then moved), so a
        // reader never takes a half-written one for no pid at all.
        QString script = QStringLiteral("#!/bin/sh\npwd > \"$KX_FAKE_OUT/cwd\"\n"
                                        "echo $$ > \"$KX_FAKE_OUT/pid.tmp\"\n"
                                        "mv \"$KX_FAKE_OUT/pid.tmp\" \"$KX_FAKE_OUT/pid\"\n");
        // Waiting for "go" ends when the test's folder is gone, so an editor
        // of a failed test does not wait on for ever.
        if (waitForGo)
            script += QStringLiteral("while [ ! -e \"$KX_FAKE_OUT/go\" ]; do\n"
                                     "  [ -d \"$KX_FAKE_OUT\" ] || exit 9\n  sleep 0.01\ndone\n");
        script += QStringLiteral("out=\"$KX_FAKE_OUT/args\"\n: > \"$out.tmp\"\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                                 "mv \"$out.tmp\" \"$out\"\nexit %1\n")
                      .arg(code);
        WriteAll(f, script.toUtf8());
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(Out + "/args");
        QFile::remove(Out + "/pid");
    }
    template <class Pred> bool WaitFor(Pred done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < RealTimeMs(ms)) {
            ProcessMainThreadQueue();
            QThread::msleep(5);
        }
        ProcessMainThreadQueue();
        return done();
    }
    QStringList Args() {
        if (!WaitFor([&] { return QFile::exists(Out + "/args"); })) return {"<not started>"};
        QStringList a = QString::fromUtf8(ReadAll(Out + "/args")).split(QChar(0));
        a.removeLast();
        return a;
    }
    // Until the editor's process has ended and been reaped.
    bool EditorGone() {
        const pid_t pid = ReadAll(Out + "/pid").trimmed().toInt();
        return pid > 0 && WaitFor([&] { return ::kill(pid, 0) != 0; });
    }
    void Launch(const QString& file, int idx, const void* ref, int64_t wnd) {
        auto* t = new TCuebenchLauncherThrd;
        t->FN = file;
        t->Prf = CurrentProfilePath();
        t->Idx = idx;
        t->Ref_Item = ref;
        t->Wnd = wnd;
        t->Receiver = &Window;
        t->OnTrackEdited = [this](int i, const void* r) { Edited.push_back({i, r}); };
        t->Start();
    }
};

TEST_F(CuebenchLauncher, ArgumentsArriveUnchangedAndOnlyExitOneAnswers) {
    const int rowA = 0, rowB = 0;
    const struct {
        const char* Name;
        int Exit;
        QString File;
        int64_t Wnd;
        bool Answers;
    } cases[] = {
        {"edited", 1, Dir.path() + "/My \"Show\" $HOME 'x'.mp3", 4321, true},
        {"not edited", 0, Dir.path() + "/plain.mp3", 4321, false},
        {"other code", 3, Dir.path() + "/a  b.flac", 4321, false},
        {"no steps: negated handle", 1, Dir.path() + "/$(true) ;.ogg", -4321, true},
        {"no handle given", 1, Dir.path() + "/c.mp3", -1, false},
    };
    int idx = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeEditor(c.Exit);
        Edited.clear();
        const void* ref = idx % 2 ? static_cast<const void*>(&rowA) : &rowB;
        Launch(c.File, idx, ref, c.Wnd);
        EXPECT_EQ(Args(), (QStringList{c.File, "--profile=" + Dir.path() + "/data/Profile/On Air.prf",
                                       "--handle=" + QString::number(c.Wnd == -1 ? 0 : c.Wnd)}));
        EXPECT_EQ(ReadAll(Out + "/cwd").trimmed(), QDir(Program).canonicalPath().toUtf8());
        if (c.Answers) {
            ASSERT_TRUE(WaitFor([&] { return !Edited.empty(); }));
            EXPECT_EQ(Edited, (std::vector<TEdited>{{idx, ref}}));
        } else {
            // Its waiter has seen the end; an answer would have been queued.
            ASSERT_TRUE(EditorGone());
            EXPECT_TRUE(Edited.empty());
        }
        ++idx;
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(CuebenchLauncher, SimpleLaunchPassesNoHandleAndAnswersTheMainWindow) {
    std::vector<TEdited> main;
    QObject form;
    TCuebenchLauncherThrd::SetMainWindow(
        &form, [] { return 777; },
        [&](int i, const void* r) {
            main.push_back({i, r});
        });
    FakeEditor(1);
    const QString file = Dir.path() + "/Log \"line\" $1.mp3";
    TCuebenchLauncherThrd::StartSimple(file);
    EXPECT_EQ(TCuebenchLauncherThrd::LastSimpleFile(), file);
    EXPECT_EQ(Args(),
              (QStringList{file, "--profile=" + Dir.path() + "/data/Profile/On Air.prf", "--handle=0"}));
    ASSERT_TRUE(WaitFor([&] { return !main.empty(); }));
    EXPECT_EQ(main, (std::vector<TEdited>{{-2, nullptr}}));
}

TEST_F(CuebenchLauncher, AnswerAfterTheReceiverIsGoneIsDropped) {
    auto receiver = std::make_unique<QObject>();
    FakeEditor(1, true);
    auto* t = new TCuebenchLauncherThrd;
    t->FN = Dir.path() + "/x.mp3";
    t->Idx = 1;
    t->Wnd = 99;
    t->Receiver = receiver.get();
    bool called = false;
    t->OnTrackEdited = [&](int, const void*) { called = true; };
    t->Start();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(Out + "/pid"); }));
    receiver.reset();
    WriteAll(Out + "/go", {});
    ASSERT_TRUE(EditorGone());
    // Another launch answers after the first one's waiter has ended.
    FakeEditor(1);
    Launch(Dir.path() + "/y.mp3", 2, nullptr, 99);
    ASSERT_TRUE(WaitFor([&] { return !Edited.empty(); }));
    EXPECT_FALSE(called);
}

TEST_F(CuebenchLauncher, MissingEditorIsLoggedWithItsErrorCode) {
    QFile::remove(Program + "Cuebench");
    Launch(Dir.path() + "/x.mp3", 0, nullptr, 5);
    ASSERT_TRUE(WaitFor([&] { return !Errors.isEmpty(); }));
    EXPECT_EQ(Errors, QStringList{"Unable to start Cuebench. Error code: 2"});
    EXPECT_TRUE(Edited.empty());
}

} // namespace
} // namespace kx
