// The main window's menu commands driven as an operator drives them: the
// outside programs against fake programs that write down their arguments,
// the rights after a log-in, the languages, the event log and the file
// explorer.
#include "audio/AudioEngine.h"
#include "foundation/frm_uaclogin.h"
#include "foundation/ov_copydata.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "library/frm_notes.h"
#include "library/thrd_cuebench.h"
#include "mainwindow/fr_fileexplorer.h"
#include "mainwindow/ov_playerservices.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/tests/form_fixture.h"
#include "mainwindow/tests/inert_services.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/ov_playout.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/KxTrack.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_threads.h"
#include "toolkit/tests/controls_testutil.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>

#include <csignal>
#include <optional>

namespace kx::test {
namespace {

// The microphone DSP window's list as the rights leave it.
class TMicDSPServices : public TInertWindowServices {
public:
    // Empty until the first call, so a test can tell "never told" from "told false". The rights
    // test compares it with a filled optional, which an empty one never equals.
    std::optional<bool> MicDSPList;
    void SetMicDSPListEnabled(bool enabled) override { MicDSPList = enabled; }
};

// An AUX player frame: the page's frame with its list "LV".
class TAuxListFr : public QWidget {
public:
    explicit TAuxListFr(QWidget* parent) : QWidget(parent), LV(new TKxListView(this)) {
        LV->setObjectName(QStringLiteral("LV"));
    }
    // Created as a Qt child of the frame, so it goes with the frame; this pointer only borrows it.
    TKxListView* LV;
};

// The fixture shows a real main window on a shell with an open message endpoint and replaces
// outside programs with shell scripts in the program folder. A test writes a script with
// FakeProgram, triggers the menu action, and reads what the script was given with ArgsOf. Dialogs
// that would block are replaced through the menus' function hooks, and message boxes are collected
// in Dlg.
class MenusTest : public ShellTest {
public:
    std::unique_ptr<TForm1> Form;
    TMicDSPServices Svc;
    QString Out; // where the fake programs write their arguments

    // The base set-up comes first because the shell and the Base folder are its own. The endpoint
    // must be open before a test calls Handle(), and KX_FAKE_OUT must be in the environment before
    // a program starts, since the scripts inherit it from this process.
    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, &Svc, QSize(1100, 760));
        ASSERT_TRUE(Shell->OpenMessageEndpoint());
        Out = Base + "/fake-out";
        QDir().mkpath(Out);
        qputenv("KX_FAKE_OUT", Out.toUtf8());
    }
    // The order matters: the form lets go of the shell before the shell is destroyed, so it holds
    // no dangling pointer while it is still alive. Both are gone before the base class clears up.
    void TearDown() override {
        Form->SetShell(nullptr);
        Shell.reset();
        Form.reset();
        ShellTest::TearDown();
    }

    TForm1::TMenus& M() { return Form->Menus(); }

    // A fake program in the program folder: it writes its arguments,
    // NUL-terminated, to <Out>/<name>.args, then exits with the code.
    void FakeProgram(const QString& name, int exitCode, const QString& before = {}) {
        // The script collects its arguments in a .tmp file and renames it at the end, so a reader
        // that waits for the final name never sees a half-written list. The file is created before
        // the loop, so a start without arguments still leaves an empty one. The text in "before"
        // runs ahead of all this: a sleep there delays the list, an exec or exit prevents it.
        const QString f = Program + "/" + name;
        WriteAll(f, QStringLiteral("#!/bin/sh\n%1\nout=\"$KX_FAKE_OUT/%2.args\"\n: > \"$out.tmp\"\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                                   "mv \"$out.tmp\" \"$out\"\nexit %3\n")
                        .arg(before, name)
                        .arg(exitCode)
                        .toUtf8());
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The arguments the fake got, waiting for them (real time: a process).
    QStringList ArgsOf(const QString& name, int timeoutMs = 5000) {
        // The file stays after reading, so a test that starts the same program twice must remove
        // it in between, or it gets the first run's arguments again. The wait only sleeps and
        // handles no events: an answer queued for the main thread stays there until the test runs
        // the queue itself.
        const QString f = Out + "/" + name + ".args";
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(f) && t.elapsed() < RealTimeMs(timeoutMs))
            QThread::msleep(5);
        if (!QFile::exists(f)) return {"<not started>"};
        // A NUL follows every argument, so the split leaves one empty piece at the end: "a", NUL,
        // "b", NUL gives "a", "b" and "". That piece is dropped. An empty file gives one empty
        // piece and so an empty list, which differs from "<not started>".
        QStringList args = QString::fromUtf8(ReadAll(f)).split(QChar(0));
        args.removeLast();
        return args;
    }
    QString Handle() const { return QString::number(Shell->EndpointId()); }

    // Looked up anew at every call, so after a profile load or a change of page it gives the list
    // shown then.
    TKxListModel* Shown() { return Form->PageList(Form->ActivePageIndex()); }
    void Rows(const QStringList& files) {
        TKxListModel* lv = Shown();
        lv->_ClearList();
        Fill(lv, files);
        lv->UpdateCount();
    }
    void Trigger(QAction* a) {
        // An assertion in a helper leaves only the helper. A missing action is therefore reported
        // without a crash, and the test goes on after the call.
        ASSERT_NE(a, nullptr);
        a->trigger();
    }
    // Two tones in the shown list, the first one playing for half a second.
    QString PlayFirstOfTwoTones() {
        const QString first = Tone(800, 6);
        Rows({first, Tone(1600, 3)});
        Shown()->SelectOnly(0);
        Shell->aPlay();
        H->Advance(500);
        return first;
    }
};

// A space, double quotes, a dollar name and apostrophes: a command line put together as text and
// read by a shell would split, expand or unquote this. It arrives unchanged only when it is handed
// over as one argument.
const QString kOdd = QStringLiteral("/m/My \"Show\" $HOME 'x'.mp3");

TEST_F(MenusTest, OutsideProgramsGetTheirArgumentsExactly) {
    // The profile path carries quotes, a space and a dollar name too, since some of the programs
    // get it as an argument or as part of one.
    const QString profile = Base + "/Profile/Night \"Shift\" $PATH.prf";
    SetCurrentProfilePath(profile);
    for (const char* p : {"Setcrafter", "Base", "Logsight", "Spotplanner", "Voxtaker"})
        FakeProgram(p, 0);
    const QString opt = Program + "/";
    Trigger(M().Setcrafter1);
    // The programs expect the player's handle in different forms: behind "-plwnd=", "--handle=" or
    // "-player=", or bare. Whole lists are compared, so an extra, missing or split argument fails
    // as well.
    EXPECT_EQ(ArgsOf("Setcrafter"), QStringList{"-plwnd=" + Handle()});
    Trigger(M().MusicLibrary1);
    // The third argument is a single space and has to survive as an argument of its own; if it
    // were trimmed or joined, the profile path would move to another position.
    EXPECT_EQ(ArgsOf("Base"), (QStringList{"fromplayer", Handle(), " ", profile}));
    Trigger(M().Logsight1);
    EXPECT_EQ(ArgsOf("Logsight"), (QStringList{"-profile=" + profile, "--handle=" + Handle()}));
    Trigger(M().Spotplanner1);
    EXPECT_EQ(ArgsOf("Spotplanner"), QStringList{"-player=" + Handle()});
    Trigger(M().Recordvoicetrack1);
    EXPECT_EQ(ArgsOf("Voxtaker"), QStringList{Handle()});
    // A program that was not found would have left a message box here, as
    // MissingOutsideProgramSaysSo shows.
    EXPECT_TRUE(Dlg.Asked().empty());
}

TEST_F(MenusTest, CrossfadeEditorGetsHeadAndGroupsByteForByte) {
    FakeProgram("Blendloom", 0);
    // These defaults end up in the head of the record, in thousandths and eight digits wide:
    // fade-in 0.5 gives 00000500 and fade-out 1.2 gives 00001200. The mix of 3.0 is switched off,
    // so its field is 00000000 and the value 3000 must not appear.
    TPlFileType& general = (*Profile().FileTypes)[1];
    general.FadeIn = 0.5f;
    general.IsFadeIn = true;
    general.Mix = 3.0f;
    general.IsMix = false;
    general.FadeOut = 1.2f;
    general.IsFadeOut = true;
    Rows({kOdd, "/m/b c.mp3", "/m/d.mp3"});
    for (int i = 0; i < 3; ++i) {
        TVirtualItem& r = *Shown()->_items.Get(i);
        // Three rows with equal values give equal groups, so the expected record is the head
        // followed by one copy of the group per file.
        r.CueIn = 1500, r.FadeIn = -1, r.FadeOut = 250, r.CueOut = -1, r.Mix = -1, r.Level = 0.8;
    }
    Shown()->SelectOnly(1); // Blend Loom 3 on the last-but-one row: two files
    Trigger(M().BlendLoom31);
    // Six fields of eight characters in the order cue-in, fade-in, fade-out, cue-out, mix, level:
    // 1500, -1, 250, -1, -1, 80. A negative value keeps the width with its sign in front, as
    // -0000001, and the level of 0.8 is sent as 80.
    const QString group = "00001500-000000100000250-0000001-000000100000080";
    // Four fields of eight digits and a plus sign. The last number, 00001234, only holds the
    // place: the checks keep the first 24 characters and put the real endpoint id behind them.
    const QString head = "00000500000000000000120000001234+";
    QStringList args = ArgsOf("Blendloom");
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0], "/m/b c.mp3");
    EXPECT_EQ(args[2], head.left(24) + FormatCrossfadeValue(Shell->EndpointId()) + "+" + group + group);

    // Without this, ArgsOf would find the first run's file at once and not wait for the second
    // run.
    QFile::remove(Out + "/Blendloom.args");
    Shown()->SelectOnly(0);
    Trigger(M().BlendLoom31);
    args = ArgsOf("Blendloom");
    // With three files the record keeps its place as the third argument and the third file comes
    // after it. The count of groups grows with the files, here to three.
    EXPECT_EQ(args, (QStringList{kOdd, "/m/b c.mp3",
                                 head.left(24) + FormatCrossfadeValue(Shell->EndpointId()) + "+" + group +
                                     group + group,
                                 "/m/d.mp3"}));

    // On the last row nothing starts.
    QFile::remove(Out + "/Blendloom.args");
    Shown()->SelectOnly(2);
    Trigger(M().BlendLoom1);
    // When nothing starts, as expected, this wait runs to its end, so it is much shorter than the
    // usual one.
    EXPECT_EQ(ArgsOf("Blendloom", 300), QStringList{"<not started>"});
}

TEST_F(MenusTest, TrackEditorExitingWithOneRereadsItsRow) {
    FakeProgram("Cuebench", 1);
    SetCurrentProfilePath(Base + "/Profile/a b.prf");
    Rows({"/m/x.mp3", kOdd});
    Shown()->_items.Get(1)->CheckedIntro = true;
    Shown()->SelectOnly(1);
    QList<int> edited;
    // The hook reports the row index in place of the real reading, so the test needs no track file
    // on disk.
    M().TrackEdited = [&](TKxListModel*, int i) { edited << i; };
    Trigger(M().Cuebench1);
    EXPECT_EQ(ArgsOf("Cuebench"),
              (QStringList{kOdd, "--profile=" + Base + "/Profile/a b.prf", "--handle=" + Handle()}));
    QElapsedTimer t;
    t.start();
    // The program's end is noticed off the main thread and its answer comes through the
    // main-thread queue, so the loop has to run that queue. The clock restarts at each call. On a
    // timeout the lambda just returns and leaves the verdict to the check that follows it.
    auto waitEdited = [&] {
        t.start();
        while (edited.isEmpty() && t.elapsed() < RealTimeMs(5000)) {
            ProcessMainThreadQueue();
            QThread::msleep(5);
        }
    };
    waitEdited();
    EXPECT_EQ(edited, QList<int>{1});

    // Exit code 0: nothing to read again. Once that program is gone, one
    // that exits with 1 for the other row is read again: only that row comes.
    FakeProgram("Cuebench", 0, "echo $$ > \"$KX_FAKE_OUT/cuebench.pid\"");
    QFile::remove(Out + "/Cuebench.args");
    edited.clear();
    Form->StartCuebenchForRow(0, false);
    // Here the handle comes with a minus sign before it, unlike in the run from the menu above.
    EXPECT_EQ(ArgsOf("Cuebench").value(2), "--handle=-" + Handle());
    // The script writes its process id before its arguments, so once ArgsOf has returned, the id
    // is complete in its file.
    const pid_t quiet = ReadAll(Out + "/cuebench.pid").trimmed().toInt();
    ASSERT_GT(quiet, 0);
    t.start();
    // Signal 0 sends nothing and only asks whether the process exists. An ended process still
    // counts as existing until its parent has collected the exit code, so the call fails only
    // after the player has taken that code.
    while (::kill(quiet, 0) == 0 && t.elapsed() < RealTimeMs(5000)) // until its waiter has reaped it
        QThread::msleep(5);
    ASSERT_NE(::kill(quiet, 0), 0);
    // The script is replaced only when the earlier run is gone, because a shell reads its script
    // while it executes it. Waiting also keeps the answers of the two runs apart.
    FakeProgram("Cuebench", 1);
    Form->StartCuebenchForRow(1, false);
    waitEdited();
    // A 0 in this list would mean that exit code 0 had been taken for a change.
    EXPECT_EQ(edited, QList<int>{1});
}

// Rows may move while the editor runs: its answer reaches the row it was
// started for where that row is now, and never a row holding another entry.
TEST_F(MenusTest, TrackEditorAnswerFollowsItsMovedRow) {
    // (it stops waiting once the test's folder is gone, should the test fail first)
    FakeProgram("Cuebench", 1,
                "while [ ! -e \"$KX_FAKE_OUT/go\" ]; do [ -d \"$KX_FAKE_OUT\" ] || exit 9; sleep 0.01; done");
    Rows({"/m/x.mp3", kOdd});
    Shown()->SelectOnly(1);
    QList<int> edited;
    M().TrackEdited = [&](TKxListModel*, int i) { edited << i; };
    // The row menu's track editor (the playlist panel's service).
    Form->PanelServices().OpenTrackEditor();
    TVirtualItem first;
    // Sub-item 5 holds the row's file name. The new entry goes in at the top and pushes the edited
    // row from index 1 to 2.
    first.SubItems[5] = "/m/new.mp3";
    Shown()->_insert(0, first);
    ASSERT_EQ(RowFileName(Shown(), 2), kOdd);
    // Lets the fake go on, write its arguments and exit with 1. By now the row has moved, so an
    // answer that used the old index would report 1.
    WriteAll(Out + "/go", {});
    QElapsedTimer t;
    t.start();
    while (edited.isEmpty() && t.elapsed() < RealTimeMs(5000)) {
        ProcessMainThreadQueue();
        QThread::msleep(5);
    }
    EXPECT_EQ(edited, QList<int>{2});

    // The same answers given directly: the row found by itself, not by its
    // old place; a row that now holds another entry is left alone.
    const void* row = Shown()->_items.Get(2);
    edited.clear();
    // The old place 1 is passed on purpose although the row is now at 2; the address wins and 2 is
    // reported.
    Form->TrackEditedRow(Shown(), 1, row, kOdd);
    EXPECT_EQ(edited, QList<int>{2});
    // The same item with another file name: the address still fits, the name no longer does, so
    // the answer is dropped.
    Shown()->_items.Get(2)->SubItems[5] = "/m/other.mp3";
    edited.clear();
    Form->TrackEditedRow(Shown(), 2, row, kOdd);
    // Row 1 does hold /m/x.mp3 here, so place and name both fit. Without the item's address that
    // is not enough, and nothing is reported.
    Form->TrackEditedRow(Shown(), 1, nullptr, "/m/x.mp3");
    EXPECT_TRUE(edited.isEmpty());
}

// From the event log the editor gets no handle; after a change the main
// window reads the rows of that file again.
TEST_F(MenusTest, TrackEditorFromTheEventLogAnswersTheMainWindow) {
    FakeProgram("Cuebench", 1);
    TKxListView* log = Form->lvReport;
    log->_ClearList();
    TVirtualItem r;
    r.SubItems[0] = "playback";
    // In the event log, sub-item 2 holds the file name, not sub-item 5 as in a playlist. The
    // command has to take the file from there.
    r.SubItems[2] = kOdd;
    log->_insert(0, r);
    log->UpdateCount();
    log->SelectOnly(0);
    QList<int> edited;
    M().TrackEdited = [&](TKxListModel* list, int i) {
        // A log line belongs to no playlist, so the hook gets no list and the index -2 in place of
        // a row. Which file was edited is asked from the launcher, checked at the end of the test.
        EXPECT_EQ(list, nullptr);
        edited << i;
    };
    Trigger(M().Cuebench2);
    EXPECT_EQ(ArgsOf("Cuebench"), (QStringList{kOdd, "--profile=" + CurrentProfilePath(), "--handle=0"}));
    QElapsedTimer t;
    t.start();
    while (edited.isEmpty() && t.elapsed() < RealTimeMs(5000)) {
        ProcessMainThreadQueue();
        QThread::msleep(5);
    }
    EXPECT_EQ(edited, QList<int>{-2});
    EXPECT_EQ(TCuebenchLauncherThrd::LastSimpleFile(), kOdd);
}

TEST_F(MenusTest, MissingOutsideProgramSaysSo) {
    // No fake is written in this test, so the program folder has no such program and the command
    // ends in a message.
    Trigger(M().Spotplanner1);
    // An assertion and not an expectation, because the next line reads the first entry, which must
    // exist.
    ASSERT_EQ(Dlg.Asked().size(), 1u);
    EXPECT_TRUE(Dlg.Asked()[0].Text.startsWith("Spot Planner is not installed"));
}

// The generator opens its endpoint three seconds after its start; the
// player waits for it on a timer and never holds up the main thread.
const char* kFakeListsmith = R"PY(
import os, socket, struct, sys, time
time.sleep(float(sys.argv[1]))
run = os.environ['XDG_RUNTIME_DIR'] + '/orvalis'
path = '%s/%d.sock' % (run, os.getpid())
srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
srv.bind(path)
os.chmod(path, 0o600)
srv.listen(4)
srv.settimeout(15)
H = struct.Struct('<IB3xIIiiII')
out = os.environ['KX_FAKE_OUT'] + '/listsmith.msg'
try:
    while True:
        conn, _ = srv.accept()
        b = b''
        while len(b) < H.size:
            chunk = conn.recv(H.size - len(b))
            if not chunk: break
            b += chunk
        if len(b) < H.size: continue
        magic, kind, seq, msg, w, l, dw, n = H.unpack(b)
        with open(out + '.tmp', 'w') as f:
            f.write('%d %x %d %d' % (kind, msg, w, l))
        os.rename(out + '.tmp', out)
        break
finally:
    os.unlink(path)
)PY";

TEST_F(MenusTest, PlaylistGeneratorGetsThePlayerHandleWithoutStall) {
    KX_NEED(!QStandardPaths::findExecutable("python3").isEmpty(), "python3");
    WriteAll(Program + "/fake_listsmith.py", kFakeListsmith);
    // With exec, Python takes over the script's own process. The process id that names its socket
    // is then the id of the program that was started. The rest of the script is not reached, so no
    // argument file appears. The 3 is the delay in seconds before the socket opens.
    FakeProgram("Listsmith", 0, "exec python3 \"$(dirname \"$0\")/fake_listsmith.py\" 3");
    Trigger(M().startgen);
    TStallMeter meter;
    const QString msg = Out + "/listsmith.msg";
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(msg) && t.elapsed() < RealTimeMs(12000)) {
        // Only the work on the main thread is timed, not the pause after it. Each round moves the
        // test clock by 20 ms and then sleeps 20 ms, so the player's timer and the real process
        // advance at about the same pace.
        meter.Time([&] { H->Advance(20); });
        QThread::msleep(20);
    }
    ASSERT_TRUE(QFile::exists(msg));
    // The fake writes the kind, the message number in hexadecimal and the two parameters. The
    // first parameter must be the player's endpoint id, the second the fixed check value.
    EXPECT_EQ(QString::fromUtf8(ReadAll(msg)),
              QStringLiteral("2 8067 %1 %2").arg(Shell->EndpointId()).arg(kListsmithCheckValue));
    // The fake opens its socket after three seconds, and the clock here starts just after the
    // launch, so the bound lies a little below 3000.
    EXPECT_GE(t.elapsed(), 2900);
    // Waiting for the generator on the main thread would hold it for seconds;
    // the bound leaves room for a busy machine.
    EXPECT_LT(meter.MaxMs, double(RealTimeMs(250)));
    EXPECT_FALSE(M().Listsmith->Waiting());
    EXPECT_TRUE(Dlg.Asked().empty());
}

TEST_F(MenusTest, PlaylistGeneratorThatNeverRegistersGivesTheErrorBox) {
    // The process lives on for three seconds but never opens an endpoint. A successful start alone
    // must therefore not count as a running generator.
    FakeProgram("Listsmith", 0, "sleep 3");
    Trigger(M().startgen);
    // Lets the full number of tries pass at their interval, with 200 ms over, so the last one is
    // past before the box is looked for.
    H->Advance(TListsmithStarter::kTries * TListsmithStarter::kPollMs + 200);
    ASSERT_EQ(Dlg.Asked().size(), 1u);
    EXPECT_EQ(Dlg.Asked()[0].Text, LangStr(0));
    EXPECT_EQ(Dlg.Asked()[0].Caption, "Error starting playlist generator");
}

TEST_F(MenusTest, SettingsBackupWritesTheArchiveAndResetAsksFirst) {
    QDir().mkpath(Base + "/backups");
    QString proposed;
    // Stands in for the file dialog. It keeps the proposed name and answers with one lacking an
    // extension; the archive must then be found as station.zip.
    M().ChooseBackupFile = [&](const QString& p) {
        proposed = p;
        return Base + "/backups/station"; // typed without an extension
    };
    Form->Backupsettings1Click();
    EXPECT_TRUE(proposed.endsWith(GetStationNow().toString("yyyy-MM-dd") + ".zip"));
    // The progress window shows over the disabled window, and stays usable.
    QPointer<QWidget> progress = Form->findChild<QWidget*>("BackupProgressFrm");
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->isEnabled());
    QElapsedTimer t;
    t.start();
    // The main window is disabled while the backup runs, so its being enabled again marks the end.
    // The work reports through the main-thread queue, which must be run here.
    while (!Form->isEnabled() && t.elapsed() < 30000) {
        ProcessMainThreadQueue();
        QThread::msleep(10);
    }
    EXPECT_TRUE(Form->isEnabled());
    // A widget released with deleteLater goes only when its deferred-delete event is handled. No
    // event loop runs between these lines, so the event is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(progress) << "the progress window goes at the end";
    EXPECT_GT(QFileInfo(Base + "/backups/station.zip").size(), 0);
    // Only the folder of the chosen file is remembered, without the file name.
    EXPECT_EQ(Profile().SettingsBackupPath(), Base + "/backups");

    const size_t before = Dlg.Asked().size(); // the backup may have told its end
    // The answer must be waiting before the click, because the question is asked and answered
    // inside the call.
    Dlg.Answers.push_back(dbNo);
    Form->ResettoDefault1Click();
    ASSERT_EQ(Dlg.Asked().size(), before + 1);
    EXPECT_EQ(Dlg.Asked().back().Text, LangStr(31));
    EXPECT_EQ(Dlg.Asked().back().Caption, "Reset to Default");
}

TEST_F(MenusTest, StreamArchiveButtonAndLevelMeterClick) {
    QList<bool> opened;
    bool answer = true;
    // Stands in for the archive dialog. When it accepts, it sets the switch in the player's
    // settings first, and the caller then starts the recording; when it refuses, it leaves the
    // settings alone.
    M().ShowStreamArchive = [&](bool overrideState) {
        opened << overrideState;
        if (answer) PlayerIni().StreamArchiveOn = true;
        return answer;
    };
    PlayerIni().StreamArchiveMicOnly = false;
    Form->tbStreamArchiveClick(); // not recording: the dialog, opened on recording
    EXPECT_EQ(opened, QList<bool>{true});
    EXPECT_TRUE(Shell->Audio().IsStreamArchiveActive());
    // The button's picture follows the state: 93 while recording, 92 when off.
    EXPECT_EQ(M().StreamArchiveImage, 93);
    Form->tbStreamArchiveClick(); // recording: switched off without a dialog
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(PlayerIni().StreamArchiveOn());
    EXPECT_FALSE(Shell->Audio().IsStreamArchiveActive());
    EXPECT_EQ(M().StreamArchiveImage, 92);
    answer = false;
    Form->Streamarchive1Click(); // the stored choices; cancelled
    // The menu item passes false where the button passed true. The refusal leaves the recording
    // off and the picture as it was.
    EXPECT_EQ(opened, (QList<bool>{true, false}));
    EXPECT_EQ(M().StreamArchiveImage, 92);

    // The flag says that the click hit the top-level mark; handling the click must clear it.
    Form->KxLevelGraph22->HitTopLevel = true;
    Form->KxLevelGraph22->OnClick();
    EXPECT_FALSE(Form->KxLevelGraph22->HitTopLevel);
}

// "Auto Intro" opens the rule list for a user with the settings right; without
// that right the rights message comes and no window.
TEST_F(MenusTest, AutoIntroOpensTheRuleListOnlyWithTheSettingsRight) {
    QAction* item = Form->findChild<QAction*>(QStringLiteral("Autointro1"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Auto Intro");
    QStringList shown;
    QTimer closer;
    // A modal dialog holds the thread inside Trigger until it closes, so nothing after that line
    // could close it. The timer fires within the dialog's own event loop, notes which window came
    // and rejects it. It must be running before the action is triggered.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown << d->objectName();
            d->done(QDialog::Rejected);
        }
    });
    closer.start(20);
    Trigger(item);
    EXPECT_EQ(shown, QStringList{"AutoIntroFrm"});
    const size_t asked = Dlg.Asked().size();
    // The guest may play and nothing more. The same action is used again, so the difference comes
    // from the rights alone.
    ASSERT_TRUE(LoginGuest(UACPermBit(ucPlayback)));
    Trigger(item);
    closer.stop();
    EXPECT_EQ(shown.size(), 1) << "no window without the right";
    EXPECT_GT(Dlg.Asked().size(), asked) << "the rights message";
    UAC().ReadUsers();
}

// The hot-key item needs the settings right, the column items the layout
// right; each opens its window through the menus' hook.
TEST_F(MenusTest, HotKeyAndColumnItemsBehindTheirRights) {
    QStringList opened;
    // The hooks record the call in place of a window, so no modal loop has to be closed here.
    M().ShowHotKeys = [&] { opened << "hotkeys"; };
    M().ShowPlaylistColumns = [&] { opened << "columns"; };
    QAction* n48 = Form->findChild<QAction*>(QStringLiteral("N48"));
    QAction* cols = Form->findChild<QAction*>(QStringLiteral("Playlistcolumns1"));
    QAction* header = Form->findChild<QAction*>(QStringLiteral("Columns1"));
    ASSERT_TRUE(n48 && cols && header);
    EXPECT_TRUE(Form->pmPlaylistHeader->actions().contains(header));
    Trigger(n48);
    Trigger(cols);
    Trigger(header);
    // The item in the Columns menu of the list header and the one in the main menu lead to the
    // same window, hence "columns" twice.
    EXPECT_EQ(opened, (QStringList{"hotkeys", "columns", "columns"}));
    const size_t asked = Dlg.Asked().size();
    ASSERT_TRUE(LoginGuest(UACPermBit(ucPlayback)));
    Trigger(n48);
    Trigger(cols);
    Trigger(header);
    EXPECT_EQ(opened.size(), 3) << "no window without the right";
    EXPECT_GT(Dlg.Asked().size(), asked) << "the rights message";
    UAC().ReadUsers();
}

// ---------------------------------------------------------------- rights

TEST_F(MenusTest, RightsAsOneTableAfterEachLogIn) {
    // AUX players in zone 2 and in the zone window, and a playlist placed
    // in the zone window, which the log-in leaves alone.
    TZoneFrameRegistration aux(tkAUX,
                               [](const TZoneBuildArgs& a) -> QWidget* { return new TAuxListFr(a.Page); });
    TProfileStd p;
    p.WorkZones = 2;
    p.WorkZoneD = true;
    for (auto [tabs, kind] :
         {std::pair{&*p.Zone2Tabs, tkAUX}, std::pair{&*p.ZoneDTabs, tkPL}, std::pair{&*p.ZoneDTabs, tkAUX}}) {
        // The order of adding gives the page index: in the zone window the playlist becomes page 0
        // and the AUX player page 1, which the lookups below rely on.
        TPlaylistTab& t = tabs->Add();
        t.TabType = kind;
        t.Caption = QString::number(kind);
    }
    const QString prf = DataFolder() + "Profile/Zones.prf";
    QDir().mkpath(DataFolder() + "Profile");
    ASSERT_TRUE(p.Save(prf));
    // The pages are built while the profile loads, so the test's AUX kind has to be registered
    // before this line.
    Shell->LoadProfile(prf);
    H->Advance(100);
    TZoneFrm& zoneWindow = *Form->Zones().ZoneFrm;
    TKxPageControl2& pagesD = *zoneWindow.Zone->Pages;
    auto* aux2 = PageFrame<TAuxListFr>(*Form->pcZone2, 0);
    auto* auxD = PageFrame<TAuxListFr>(pagesD, 1);
    auto* plD = dynamic_cast<TKxListView*>(PageComponent(pagesD, 0));
    ASSERT_NE(aux2, nullptr);
    ASSERT_NE(auxD, nullptr);
    ASSERT_NE(plD, nullptr);

    TUACUser& dj = UAC().AddUser();
    dj.Username = "dj";
    // This user has the playlist rights but not the settings right, which keeps the gain control
    // and the administrator's items apart from the list's header and dragging.
    dj.Permissions = UACPermBit(ucPlayback) | UACPermBit(ucEditPlaylist) | UACPermBit(ucPlaylistLayout);
    TUACUser& guest = UAC().AddUser();
    guest.Username = "guest";
    guest.Permissions = 0;
    auto* lv = dynamic_cast<TKxListView*>(Form->PageList(0));
    ASSERT_NE(lv, nullptr);
    const struct {
        const char* user;
        // The columns are the expected states after the log-in. The gain column also serves for
        // the microphone DSP list, and adminItems for the buttons and the size grip of the zone
        // window.
        bool volumeLocked, togglesClickable, headerShown, drags, gain, adminItems;
    } table[] = {
        {"Admin", false, true, true, true, true, true},
        {"dj", false, true, true, true, false, false},
        {"guest", true, false, false, false, false, false},
    };
    // The placed playlist's state is noted before the log-ins, because the test asks that it stays
    // as it was, not that it has a certain value.
    const bool plHeaderBefore = !plD->Header()->isHidden(), plDragsBefore = plD->DragInsideList;
    // The button is pressed in before the log-ins, to show that taking away the click right does
    // not reset the state.
    Form->btRepeat->SetDown(true);
    for (const auto& row : table) {
        // The users come from most rights to none, so each later log-in has something to take away
        // and a control left over from the one before is noticed.
        ASSERT_TRUE(UAC().Login(row.user, "")) << row.user;
        SCOPED_TRACE(row.user);
        EXPECT_EQ(M().User2->title(), QStringLiteral("User1 [%1]").arg(row.user));
        EXPECT_EQ(Form->tbVol->LockPos, row.volumeLocked);
        EXPECT_EQ(Form->btRepeat->AllowUserClick, row.togglesClickable);
        EXPECT_TRUE(Form->btRepeat->Down()); // the state still shows
        EXPECT_EQ(lv->Header()->isHidden(), !row.headerShown);
        EXPECT_EQ(lv->DragInsideList, row.drags);
        EXPECT_EQ(lv->DragAllowBetweenLists, row.drags);
        EXPECT_EQ(Form->Gain->isEnabled(), row.gain);
        EXPECT_EQ(M().OpenSettingsfolder1->isEnabled(), row.adminItems);
        EXPECT_EQ(M().Settingsbackupandrestore1->menuAction()->isEnabled(), row.adminItems);
        for (TKxListView* auxList : {aux2->LV, auxD->LV}) {
            EXPECT_EQ(auxList->Header()->isHidden(), !row.headerShown);
            EXPECT_EQ(auxList->DragInsideList, row.drags);
        }
        EXPECT_EQ(Svc.MicDSPList, std::optional<bool>(row.gain));
        // Only the administrator here may move the interface: the zone
        // window keeps its minimise and maximise buttons and its size grip.
        EXPECT_EQ(bool(zoneWindow.windowFlags() & Qt::WindowMaximizeButtonHint), row.adminItems);
        // Equal minimum and maximum sizes make a window fixed, which is how the missing size grip
        // shows.
        EXPECT_EQ(zoneWindow.minimumSize() == zoneWindow.maximumSize(), !row.adminItems);
        // Qt hides a window when its flags change, so it has to be shown again after the buttons
        // are added or removed.
        EXPECT_TRUE(zoneWindow.isVisible());
    }
    EXPECT_EQ(!plD->Header()->isHidden(), plHeaderBefore);
    EXPECT_EQ(plD->DragInsideList, plDragsBefore);
    // The event log and the scheduler list are no playlist tabs: untouched.
    EXPECT_FALSE(Form->lvReport->Header()->isHidden());
}

// The window's own AUX kind: the tab holds the real auxiliary player, whose
// list follows the rights, and whose list, volume and loop go through the
// zone savers into the saved profile.
TEST_F(MenusTest, AuxTabsHoldTheRealPlayerThroughRightsAndProfileSaves) {
    TProfileStd p;
    p.WorkZones = 2;
    TPlaylistTab& t = p.Zone2Tabs->Add();
    t.TabType = tkAUX;
    t.Caption = "Studio B";
    t.AuxVolume = 640;
    t.AuxRepeat = true;
    // Two entries, so that one can be deleted later and the saved list shows both what stayed and
    // what went.
    t.PlaylistContents = "#EXTM3U\r\n#EXTINF:3,One\r\n/music/one.wav\r\n#EXTINF:4,Two\r\n/music/two.wav\r\n";
    const QString prf = DataFolder() + "Profile/Aux.prf";
    QDir().mkpath(DataFolder() + "Profile");
    ASSERT_TRUE(p.Save(prf));
    Shell->LoadProfile(prf);
    H->Advance(100);
    QWidget* page = PageComponent(*Form->pcZone2, 0);
    ASSERT_NE(dynamic_cast<ITabSettingsFrame*>(page), nullptr);
    // The page's widget answers the tab-settings interface, and the player itself is looked for
    // inside it.
    auto* aux = page->findChild<TAuxPlayerFr*>();
    ASSERT_NE(aux, nullptr);
    ASSERT_EQ(aux->LV->Count(), 2);
    EXPECT_EQ(aux->tbVol->value(), 640);
    EXPECT_TRUE(aux->Loop());

    TUACUser& guest = UAC().AddUser();
    guest.Username = "guest";
    guest.Permissions = 0;
    // The guest comes first and the administrator last: the rights are shown to return after being
    // withdrawn, and the edits below run with them.
    for (const auto& [user, allowed] : {std::pair{"guest", false}, std::pair{"Admin", true}}) {
        SCOPED_TRACE(user);
        ASSERT_TRUE(UAC().Login(user, ""));
        EXPECT_EQ(aux->LV->Header()->isHidden(), !allowed);
        EXPECT_EQ(aux->LV->DragInsideList, allowed);
    }

    aux->tbVol->setValue(300);
    aux->SetLoop(false);
    aux->LV->SelectOnly(0);
    aux->DeleteClick();
    const QString saved = DataFolder() + "Profile/AuxSaved.prf";
    Shell->SaveProfile(saved, true);
    // The saved file is read into a fresh profile, so the checks see what was written and not
    // values still in memory.
    TProfileStd back;
    ASSERT_TRUE(back.Read(saved));
    ASSERT_EQ(back.Zone2Tabs->Count(), 1);
    const TPlaylistTab& b = (*back.Zone2Tabs)[0];
    EXPECT_EQ(b.AuxVolume(), 300);
    EXPECT_FALSE(b.AuxRepeat());
    EXPECT_TRUE(b.PlaylistContents().contains("/music/two.wav")) << b.PlaylistContents().toStdString();
    EXPECT_FALSE(b.PlaylistContents().contains("/music/one.wav"));
    UAC().ReadUsers();
}

TEST_F(MenusTest, LockAcceptsAdminWithEmptyPasswordAndRefusesAWrongOne) {
    QStringList seen;
    // Queued before the lock opens, because Lock1Click returns only after the dialog has closed.
    // The lambda runs inside the dialog's event loop and works its controls there.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TUACLogin*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->close(); // a lock cannot be closed without a log-in
        EXPECT_TRUE(d->isVisible());
        d->edPass->setText("wrong");
        d->btnLogin->click();
        EXPECT_TRUE(d->isVisible());
        d->edPass->clear();
        d->btnLogin->click();
        // The entry also proves that the lambda ran to its end: a failed assertion inside it would
        // leave only the lambda, and the list would stay empty.
        seen << (d->isVisible() ? "open" : "closed");
    });
    Form->Lock1Click();
    EXPECT_EQ(seen, QStringList{"closed"});
    ASSERT_EQ(Dlg.Asked().size(), 1u);
    EXPECT_EQ(Dlg.Asked()[0].Text, "Password is incorrect.");
    EXPECT_EQ(Dlg.Asked()[0].Caption, "UAC");
    EXPECT_EQ(UAC().CurrentUser()->Username(), "Admin");
    EXPECT_EQ(M().User2->title(), "User1 [Admin]");
}

// ---------------------------------------------------------------- languages

TEST_F(MenusTest, LanguageMenuChoiceAndTranslation) {
    // An empty name or text writes no file, so a folder can lack either. The folder without a name
    // file must not appear in the menu.
    auto lang = [&](const QString& folder, const QByteArray& name, const QByteArray& ini) {
        QDir().mkpath(Program + "/Lang/" + folder);
        if (!name.isEmpty()) WriteAll(Program + "/Lang/" + folder + "/name", name);
        if (!ini.isEmpty()) WriteAll(Program + "/Lang/" + folder + "/lang.ini", ini);
    };
    lang("en", "English", "");
    lang("de", "Deutsch", "");
    lang("noname", "", "");
    // The file starts with a UTF-8 byte-order mark and has CRLF line ends. The first section must
    // still be recognised, or Lock1 would keep its text.
    lang("pt-BR", "Português",
         "\xEF\xBB\xBF[Form1.Captions]\r\nLock1=Bloquear\r\nAddtoplaylist1=Adicionar (Ins)\r\n"
         "[PlaylistColumns]\r\nc1=Título\r\n[Strings]\r\ns0=Gerador não iniciado\r\n");
    // A frame placed on the window (a FILE tab's explorer).
    auto* frame = new TFileExplorerFr(Form->pnlZ3);
    auto* lv = dynamic_cast<TKxListView*>(Form->PageList(0));
    const QString col0 = lv->Columns()[0].Caption, col2 = lv->Columns()[2].Caption;

    Form->BuildLanguageMenu();
    QStringList captions;
    QAction* pt = nullptr;
    for (QAction* a : M().LangGroup->actions()) {
        captions << a->text();
        if (a->text() == QString::fromUtf8("Português")) pt = a;
    }
    EXPECT_EQ(captions, (QStringList{"Deutsch", "English", QString::fromUtf8("Português")}));
    ASSERT_NE(pt, nullptr);
    Trigger(pt);
    EXPECT_EQ(SystemIni().LangDir(), "pt-BR");
    EXPECT_TRUE(pt->isChecked());
    EXPECT_EQ(M().Lock1->text(), "Bloquear");
    EXPECT_EQ(frame->Addtoplaylist1->text(), "Adicionar (Ins)");
    // The key c1 names the column with index 1, counted from 0, so the columns on either side must
    // keep the captions noted earlier.
    EXPECT_EQ(lv->Columns()[1].Caption, QString::fromUtf8("Título"));
    EXPECT_EQ(lv->Columns()[0].Caption, col0); // fewer columns named: the rest keep theirs
    EXPECT_EQ(lv->Columns()[2].Caption, col2);
    EXPECT_EQ(LangStr(0), QString::fromUtf8("Gerador não iniciado"));
    EXPECT_TRUE(M().startgen->text().endsWith(" [old]"));
    // The mark at the end of the generator's caption must be added once, even though texts are set
    // again when a language is applied.
    EXPECT_FALSE(M().startgen->text().endsWith(" [old] [old]"));

    // A language without a file keeps every text.
    for (QAction* a : M().LangGroup->actions())
        if (a->text() == "Deutsch") Trigger(a);
    EXPECT_EQ(SystemIni().LangDir(), "de");
    // Keeping the text means the text shown now: captions from the language chosen before stay,
    // because nothing names new ones. The strings behave differently and fall back to the built-in
    // ones.
    EXPECT_EQ(M().Lock1->text(), "Bloquear");
    EXPECT_EQ(lv->Columns()[1].Caption, QString::fromUtf8("Título"));
    EXPECT_EQ(LangStr(0), BuiltInLangStr(0));
}

TEST_F(MenusTest, ScreenReaderModeTogglesAndTells) {
    const bool was = SystemIni().ScreenReaderMode();
    Form->ScreenReaderMode1Click();
    EXPECT_EQ(SystemIni().ScreenReaderMode(), !was);
    ASSERT_EQ(Dlg.Asked().size(), 1u);
    EXPECT_EQ(Dlg.Asked()[0].Text, "Screen reader mode enabled. Please restart Orvalis.");
}

// ---------------------------------------------------------------- event log

TEST_F(MenusTest, EventLogColoursMenuDoubleClickAndCopy) {
    TKxListView* log = Form->lvReport;
    log->_ClearList();
    // The caption is the first column, so sub-items 0, 1 and 2 appear as columns 1, 2 and 3: type,
    // text and file name.
    auto add = [&](const char* kind, const QString& text, const QString& file) {
        TVirtualItem r;
        r.Caption = " 12:00:00";
        r.SubItems[0] = kind;
        r.SubItems[1] = text;
        r.SubItems[2] = file;
        log->_insert(log->Count(), r);
    };
    // DB_LOG stands where a file name would be and is no path. A double click on this row opens
    // the database log of the data folder instead.
    add("error", "Database error: gone. See log for details (double click to open log).", "DB_LOG");
    add("Error", "Not red", "");
    add("playback", "Played", "/m/a b.mp3");
    log->UpdateCount();
    TKxItemColors c;
    log->OnGetItemColors(log, 0, c);
    EXPECT_EQ(c.Font, QColor(Qt::red));
    TKxItemColors c2;
    log->OnGetItemColors(log, 1, c2);
    // The kind is compared with its case: "error" is red, "Error" is not. A fresh colour object is
    // used, so a value left from row 0 cannot hide a mistake.
    EXPECT_FALSE(c2.Font.isValid());
    EXPECT_EQ(log->Columns()[1].Caption, "Type");
    EXPECT_EQ(log->Columns()[3].Caption, "FileName");

    QStringList opened, prelistened;
    M().OpenWithDesktop = [&](const QString& p) {
        opened << p;
        return true;
    };
    M().ShowPrelisten = [&](const QString& f, bool extra, int row) {
        prelistened << QStringLiteral("%1 %2 %3").arg(f).arg(extra).arg(row);
    };
    Form->LogMenuPopup();
    EXPECT_FALSE(M().Openfilelocation1->isVisible());
    // A known text is put on the clipboard first, so that "nothing copied" can be told from "an
    // empty text copied".
    QGuiApplication::clipboard()->setText("before");
    Form->Copy1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before"); // nothing selected
    Form->lvReportDblClick();
    EXPECT_TRUE(opened.isEmpty());

    log->SelectOnly(0);
    Form->LogMenuPopup();
    EXPECT_TRUE(M().Openfilelocation1->isVisible());
    EXPECT_TRUE(M().Cuebench2->isVisible());
    Form->lvReportDblClick();
    EXPECT_EQ(opened, QStringList{DataFolder() + "Log/databaselog.txt"});
    // This row names no file, so the double click neither opens a log nor starts the prelisten
    // window.
    log->SelectOnly(1);
    Form->lvReportDblClick();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(prelistened.isEmpty());
    log->SelectOnly(2);
    Form->lvReportDblClick();
    // The extra flag is false and the row is -1, because the file comes from the log and not from
    // a playlist row.
    EXPECT_EQ(prelistened, QStringList{"/m/a b.mp3 0 -1"});
    Form->Copy1Click();
    // The copy takes the text column, not the type or the file name.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Played");

    SaveScreenshot(Form->Splitter1->grab().toImage(), log->objectName());
}

// ---------------------------------------------------------------- notes window

// The notes window follows the selected row, and the notes key of the
// window's services shows and hides it.
TEST_F(MenusTest, NotesWindowFollowsTheSelectedRow) {
    QDir().mkpath(Base + "/m");
    const QString noted = Base + "/m/noted.mp3", plain = Base + "/m/plain.mp3";
    WriteAll(noted, "a");
    WriteAll(plain, "b");
    QDir().mkpath(NotesFolder());
    // The note must be stored before its row is selected, since the window looks for it on the
    // change of selection.
    WriteAll(GetCommentFileName(noted), EncodeNotesText("Cue at 0:12"));
    Rows({noted, plain});
    TNotesFrm& notes = Form->NotesWindow();
    Shown()->SelectOnly(0);
    // The window reacts to the selection through a posted event, so the test has to deliver it
    // before looking.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(notes.isVisible());
    EXPECT_EQ(notes.Memo1->toPlainText(), "Cue at 0:12");
    // The text is changed without any save command. Moving to the next row has to store it in the
    // note of the row being left, which the test reads back from disk.
    notes.Memo1->setPlainText("Cue at 0:13");
    Shown()->SelectOnly(1);
    QCoreApplication::sendPostedEvents();
    // The second file has no note, so the window hides.
    EXPECT_FALSE(notes.isVisible());
    EXPECT_EQ(DecodeNotesText(ReadAll(GetCommentFileName(noted))), "Cue at 0:13");

    const std::unique_ptr<IMainWindowServices> services = MakePlayerWindowServices(*Form);
    services->ToggleNotesWindow();
    EXPECT_TRUE(notes.isVisible());
    services->ToggleNotesWindow();
    EXPECT_FALSE(notes.isVisible());

    // The profile key says whether the window follows the track; the
    // window's check item writes it back.
    TProfileStd p;
    // The key and the mode are opposites: false, for not following the track, puts the window in
    // simple mode and checks its item.
    p.NotesReadTag = false;
    Form->ApplyWindowState(p);
    EXPECT_TRUE(notes.SimpleMode());
    EXPECT_TRUE(notes.N3->isChecked());
    EXPECT_TRUE(notes.KxPosSave1->IniFileName().endsWith(".notespos"));
    Shown()->SelectOnly(0);
    QCoreApplication::sendPostedEvents();
    // In simple mode a row with a note no longer brings up the window, unlike at the start of the
    // test.
    EXPECT_FALSE(notes.isVisible());
    notes.N3->trigger();
    EXPECT_FALSE(notes.SimpleMode());
    // Unchecking the item leaves simple mode and turns the profile's key on again.
    EXPECT_TRUE(Profile().NotesReadTag());
}

// ---------------------------------------------------------------- file explorer

TEST_F(MenusTest, FileExplorerSearchInsertAndDoubleClick) {
    const QString music = Base + "/Music";
    for (const char* f : {"Rock/alpha one.mp3", "Rock/Beta.mp3", "Jazz/alpha two.mp3", "Jazz/Gamma.mp3"}) {
        QDir().mkpath(QFileInfo(music + "/" + f).path());
        WriteAll(music + "/" + f, "x");
    }
    WriteAll(music + "/To Jazz.desktop",
             ("[Desktop Entry]\nType=Link\nName=Jazz\nURL=file://" + music + "/Jazz\n").toUtf8());
    WriteAll(music + "/To Song.desktop",
             ("[Desktop Entry]\nType=Link\nName=Song\nURL=file://" + music + "/Rock/Beta.mp3\n").toUtf8());
    // The filter must name "desktop" as well as "mp3", or the two shortcut files would not be
    // listed for the searches below.
    ShellTreeExtFilter() = {"mp3", "desktop"};

    TFileExplorerFr frame;
    QStringList inserted, added;
    frame.InsertFile = [&](const QString& f) { inserted << f; };
    frame.AddTracks = [&](TKxShellTreeView* t) { added << t->SelectedPath(); };
    frame.resize(320, 480);
    frame.show();
    // The folder must be set before the tree is updated, since the update opens the tree at this
    // path.
    frame.Dir = music + "/Rock";
    frame.Init();
    frame.UpdateTree();
    ASSERT_TRUE(SettleShellTree(frame.KxShellTreeView1));
    TKxShellTreeView* tree = frame.KxShellTreeView1;
    EXPECT_EQ(tree->SelectedPath(), music + "/Rock");

    // Search: the first visible match, Enter the next; Jazz is collapsed.
    frame.Edit1->setText("ALPHA");
    frame.Edit1KeyUp(Qt::Key_A);
    EXPECT_EQ(tree->SelectedPath(), music + "/Rock/alpha one.mp3");
    frame.Edit1KeyUp(Qt::Key_Return);
    // "alpha two" would match too, but its folder is collapsed and the search covers only visible
    // nodes.
    EXPECT_EQ(tree->SelectedPath(), music + "/Rock/alpha one.mp3"); // nothing after it: stays
    frame.Edit1->setText("beta");
    frame.Edit1KeyUp(Qt::Key_Return);
    EXPECT_EQ(tree->SelectedPath(), music + "/Rock/Beta.mp3");
    // With no selection there is no node to go on from, so Enter has to begin at the top.
    tree->clearSelection();
    frame.Edit1->setText("rock");
    frame.Edit1KeyUp(Qt::Key_Return); // no selection: from the first node
    EXPECT_EQ(tree->SelectedPath(), music + "/Rock");

    // Insert adds through the window's command; a double click on a file inserts it.
    tree->setFocus();
    QKeyEvent ins(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(tree, &ins);
    EXPECT_EQ(added, QStringList{music + "/Rock"});
    QKeyEvent shiftIns(QEvent::KeyPress, Qt::Key_Insert, Qt::ShiftModifier);
    QApplication::sendEvent(tree, &shiftIns);
    // Insert with Shift held is not the add command, so the count stays at one.
    EXPECT_EQ(added.size(), 1);
    frame.Edit1->setText("Beta");
    frame.Edit1KeyUp(Qt::Key_A);
    frame.KxShellTreeView1DblClick();
    EXPECT_EQ(inserted, QStringList{music + "/Rock/Beta.mp3"});

    // A shortcut to a folder shows that folder; one to a file does nothing.
    frame.Dir = music;
    frame.UpdateTree();
    ASSERT_TRUE(SettleShellTree(tree));
    frame.Edit1->setText("To Song");
    frame.Edit1KeyUp(Qt::Key_A);
    ASSERT_TRUE(tree->SelectedPath().endsWith("To Song.desktop"));
    frame.KxShellTreeView1DblClick();
    // The shortcut points to an mp3, yet neither its target nor the shortcut itself is inserted.
    EXPECT_EQ(inserted.size(), 1);
    frame.Edit1->setText("To Jazz");
    frame.Edit1KeyUp(Qt::Key_A);
    frame.KxShellTreeView1DblClick();
    ASSERT_TRUE(SettleShellTree(tree));
    EXPECT_EQ(tree->SelectedPath(), music + "/Jazz");
    EXPECT_EQ(inserted.size(), 1);

    SaveScreenshot(frame.grab().toImage(), frame.objectName());

    // A stored folder that was deleted opens at the root.
    frame.Dir = music + "/Deleted";
    frame.UpdateTree();
    ASSERT_TRUE(SettleShellTree(tree));
    EXPECT_EQ(tree->SelectedPath(), "");
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Desktop");
}

TEST_F(MenusTest, FileTabsOfTheZonesAreExplorersOnTheirFolder) {
    const QString music = Base + "/Music";
    QDir().mkpath(music + "/Rock");
    QWidget page;
    TPlaylistTab tab;
    tab.FileName = music + "/Rock";
    TZoneBuildArgs args;
    // The arguments only point to the page and the tab, so both are declared first and outlive the
    // build.
    args.Page = &page;
    args.Tab = &tab;
    args.NoTreeRefresh = true;
    QWidget* built = ZoneFrameBuilder(tkFILE)(args);
    auto* frame = dynamic_cast<TFileExplorerFr*>(built);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget(), &page);
    EXPECT_EQ(frame->Dir, music + "/Rock");
    // The zone savers read the folder through the kind's interface.
    EXPECT_NE(dynamic_cast<IExplorerTabFrame*>(built), nullptr);
    // The frame is a child of the page. Deleting it here takes it off the page, so the page does
    // not delete it a second time.
    delete built;
}

TEST_F(MenusTest, AddFromExplorerInsertsAfterTheSelectedRowAndNeedsTheRight) {
    const QString music = Base + "/Music";
    QDir().mkpath(music);
    WriteAll(music + "/new.mp3", "x");
    ShellTreeExtFilter() = {"mp3"};
    TKxShellTreeView tree;
    tree.resize(300, 300);
    tree.show();
    tree.InitTree(music + "/new.mp3");
    ASSERT_TRUE(SettleShellTree(&tree));
    ASSERT_EQ(tree.SelectedPath(), music + "/new.mp3");
    Rows({"/m/1.mp3", "/m/2.mp3"});
    // Row 1 is selected, so the new track must land at index 2. With the selection cleared
    // afterwards, the same call adds at the end, at index 3.
    Shown()->SelectOnly(1);
    Form->AddTracksFromFileExplorerToPlaylist(&tree);
    ASSERT_EQ(Shown()->Count(), 3);
    EXPECT_EQ(std::as_const(Shown()->_items.Get(2)->SubItems)[5], music + "/new.mp3");
    Shown()->ClearSelectionFast();
    Form->AddTracksFromFileExplorerToPlaylist(&tree);
    ASSERT_EQ(Shown()->Count(), 4);
    EXPECT_EQ(std::as_const(Shown()->_items.Get(3)->SubItems)[5], music + "/new.mp3");

    TUACUser& guest = UAC().AddUser();
    guest.Username = "guest";
    guest.Permissions = 0;
    ASSERT_TRUE(UAC().Login("guest", ""));
    Form->AddTracksFromFileExplorerToPlaylist(&tree);
    // The guest has no rights, so the same call leaves the count at four.
    EXPECT_EQ(Shown()->Count(), 4);
}

// File › "Load profile" lists the profiles of the data folder and loads the
// one chosen; "Save profile automatically" shows the loaded profile's switch
// and stores the operator's choice; without the settings right the menu is
// closed.
TEST_F(MenusTest, ProfileMenuLoadsTheChosenProfileAndShowsItsSwitch) {
    // The submenu stays closed as long as there is nothing in it to load.
    EXPECT_FALSE(M().mLoadProfile->menuAction()->isEnabled()); // no profile yet
    Shell->SaveProfile(DataFolder() + "Profile/Evening", false);
    TProfileStd morning;
    ASSERT_TRUE(morning.Read(DataFolder() + "Profile/Evening.prf"));
    // The extra tab makes this profile three pages long against the other's two, so the page count
    // shows which one was really loaded. The auto-save switch differs as well.
    morning.PlaylistTabs->Add().Caption = "Third";
    morning.AutoSavePrf = false;
    ASSERT_TRUE(morning.Save(DataFolder() + "Profile/Morning & Noon.prf"));
    Shell->FillProfileMenu();
    QStringList items;
    for (QAction* a : M().mLoadProfile->actions())
        items << a->text();
    // A single "&" in a menu text marks the shortcut letter and would not be shown, so the name's
    // own sign is doubled. The file name keeps just one.
    EXPECT_EQ(items, (QStringList{"Evening", "Morning && Noon"}));
    EXPECT_TRUE(M().mLoadProfile->menuAction()->isEnabled());

    const struct {
        int item;
        const char* file;
        int pages;
        bool autoSave;
    } loads[] = {{1, "Morning & Noon.prf", 3, false}, {0, "Evening.prf", 2, true}};
    for (const auto& l : loads) {
        SCOPED_TRACE(l.file);
        Trigger(M().mLoadProfile->actions().value(l.item));
        // Loading rebuilds the pages, so it does not run within the click but waits in the event
        // queue.
        QCoreApplication::processEvents(); // the load is queued behind the click
        H->Advance(100);
        EXPECT_EQ(CurrentProfilePath(), DataFolder() + "Profile/" + l.file);
        EXPECT_EQ(Form->PageCount(), l.pages);
        EXPECT_EQ(M().mAutoSavePrf->isChecked(), l.autoSave);
    }
    // The operator's choice is in the file at once.
    Trigger(M().mAutoSavePrf);
    TProfileStd stored;
    ASSERT_TRUE(stored.Read(DataFolder() + "Profile/Evening.prf"));
    EXPECT_FALSE(stored.AutoSavePrf());

    ASSERT_TRUE(LoginGuest(UACPermBit(ucPlayback) | UACPermBit(ucProfile)));
    // The guest holds the profile right here but not the settings right, and the latter decides.
    EXPECT_FALSE(M().mLoadProfile->menuAction()->isEnabled());
    UAC().ReadUsers();
}

// The crossfade editor's new fade-out and mix point of the playing row move
// the now-playing bar's markers at once.
// The playing track changed in the editor: its stored mix point reaches the
// playing source and the now-playing bar.
TEST_F(MenusTest, EditedPlayingTrackMovesTheMixPoint) {
    const QString first = PlayFirstOfTwoTones();
    ASSERT_EQ(Shown()->iMarked(), 0);
    // Makes sure the value is not there beforehand; otherwise the check after the reread would
    // prove nothing.
    ASSERT_NE(Form->NPBar->MixPoint, 4200);
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.MixPoint = 4200;
    // The mix point is stored with the track and not in the row, which is how an editor outside
    // the player leaves it. The reread must fetch it from there.
    ASSERT_TRUE(SaveTrackInfo(first, e, 8));
    Form->RereadEditedTrack(Shown(), 0);
    EXPECT_EQ(Form->NPBar->MixPoint, 4200);
    ASSERT_NE(Shell->Engine()->Stack().A(), nullptr);
    // Label 1 of the playing source is its mix point. Checking it shows that the sound itself
    // follows the edit, not just the bar.
    EXPECT_EQ(int(Shell->Engine()->Stack().A()->GetTimeLabels(1)), 4200);
}

TEST_F(MenusTest, CrossfadeResultMovesTheNowPlayingMarkers) {
    const QString first = PlayFirstOfTwoTones();
    ASSERT_NE(Form->NPBar->MixPoint, 3300);
    TCrossfadeResultRecord x;
    // One slot is in use. Its file name is that of the playing track, which ties the result to the
    // row now playing.
    x.Count = 1;
    x.Slots[0].FileName = first;
    x.Slots[0].FadeOut = 1700;
    x.Slots[0].Mix = 3300;
    // The record is written to bytes and delivered like a message from the editor, so reading it
    // back is covered too. The answer 0 means that it was taken.
    EXPECT_EQ(DeliverCopyData(CD_CROSSFADE_RESULT, x.Write()), 0);
    EXPECT_EQ(Form->NPBar->FadeOut, 1700);
    EXPECT_EQ(Form->NPBar->MixPoint, 3300);
    // The marker's place is counted from the right edge: the bar's width less the column that
    // belongs to 3300.
    EXPECT_EQ(Form->NPBar->Zones().MixX, Form->NPBar->Size().width() - Form->NPBar->Col(3300));
}

} // namespace
} // namespace kx::test
