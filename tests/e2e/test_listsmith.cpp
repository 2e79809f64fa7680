// The playlist generator as the player and the scheduler start it: the real
// Listsmith run unattended with the player's argument list on an X server
// (exit codes, the written list, no window shown), started interactively and
// closed by message, and its playlist handed to the real player, by its
// window and by the player's "generate" command.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "listsmith/LSMMain.h"
#include "listsmith/frmLsmLog.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

#include <csignal>
#include <unistd.h>

using namespace kx;
using namespace kx::e2e;

namespace {

QString ListsmithProgram() {
    return BuildDir() + "/programs/Listsmith";
}

bool Write(const QString& file, const QString& text) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    return test::WriteAll(file, text.toUtf8());
}

// An extended M3U of `n` entries (files need not exist for the generator).
QString Source(TStation& st, int n) {
    QString text = "#EXTM3U\r\n";
    for (int i = 0; i < n; ++i)
        text += QString("#EXTINF:200,Artist %1 - Song %1\r\n/music/song%1.mp3\r\n").arg(i);
    const QString file = st.Media + "/source.m3u8";
    Write(file, text);
    return file;
}

QString PresetText(const QString& source, int count, bool dontRepeat, int trackSrc = 1) {
    return QString(
               "[Step1]\r\nType=1\r\nCount=%1\r\nTrackSrc=%2\r\nBasePath=%3\r\n[Step2]\r\nDontRepeat=%4\r\n")
        .arg(count)
        .arg(trackSrc)
        .arg(source)
        .arg(dontRepeat ? 1 : 0);
}

QStringList Files(const QString& playlist) {
    QStringList files;
    for (const QString& l : DecodeTextBytes(test::ReadAll(playlist)).split(QRegularExpression("\r?\n")))
        if (!l.isEmpty() && !l.startsWith('#')) files << l;
    return files;
}

// Runs Listsmith to its end; true when a window of it was shown meanwhile.
bool RunToEnd(TStation& st, const QStringList& args, int* exitCode) {
    auto p = st.Start(args, ListsmithProgram());
    bool shown = false;
    const pid_t pid = pid_t(p->processId());
    while (!p->waitForFinished(50)) {
        if (!Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)}).isEmpty()) shown = true;
        const QString tree = QString::fromUtf8(test::RunTool("xwininfo", {"-root", "-tree"}).out);
        if (tree.contains("\"Playlist Generator\"")) shown = true;
        if (p->state() == QProcess::NotRunning) break;
    }
    *exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    return shown;
}

} // namespace

// The player's unattended start: " ", "hidden", the preset.
TEST(ListsmithX11, UnattendedRunsWriteTheListShowNothingAndTellTheResult) {
    KX_NEED_TOOL("xdotool");
    KX_NEED_TOOL("xwininfo");
    TStation st;
    st.UseTestDisplay();
    const QString source = Source(st, 30);
    const QString presets = st.Data() + "Presets/Generator/";
    const QString stack = st.Data() + "Temp/Stack.m3u8";
    // The first start lays the data folder out with the shipped presets.
    int code = -1;
    RunToEnd(st, {" ", "hidden", "Nothing here"}, &code);
    ASSERT_TRUE(QFile::exists(presets + "Default.prs.1"));
    ASSERT_TRUE(Write(presets + "Evening.prs", PresetText(source, 10, true)));
    ASSERT_TRUE(Write(presets + "Short.prs", PresetText(source, 40, true)));
    ASSERT_TRUE(Write(presets + "Blank.prs", PresetText(source, 5, false, 0)));
    ASSERT_TRUE(Write(presets + "Default.prs.1", PresetText(source, 7, false)));
    ASSERT_TRUE(Write(st.Data() + "Listsmith.ini", "[Options]\r\nLastPreset=Evening\r\n"));
    const struct {
        const char* name;
        QStringList args;
        int exitCode, entries;
    } cases[] = {
        {"a preset", {" ", "hidden", "Evening"}, 0, 10},
        {"too few tracks", {" ", "hidden", "Short"}, 1, 30},
        {"the blank default source", {" ", "hidden", "Blank"}, 1, 0},
        {"no preset name: the data folder's default", {" ", "hidden"}, 0, 7},
        {"a preset name outside the folder", {" ", "hidden", "../Generator/Evening"}, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(stack);
        const bool shown = RunToEnd(st, c.args, &code);
        EXPECT_FALSE(shown);
        EXPECT_EQ(code, c.exitCode) << st.Errors(st.FStarts - 1).constData();
        if (c.entries >= 0) {
            EXPECT_EQ(Files(stack).size(), c.entries);
            EXPECT_TRUE(test::ReadAll(stack).startsWith(QByteArray("\xFF\xFE#\0E\0", 6)));
        } else {
            EXPECT_FALSE(QFile::exists(stack));
        }
        EXPECT_EQ(TKxIniFile(st.Data() + "Listsmith.ini").ReadString("Options", "LastPreset"), "");
    }
}

// "Hidden" is no "hidden": the window comes up; WM_CLOSE_REQUEST closes it
// and the options are written.
TEST(ListsmithX11, AnyOtherSecondArgumentStartsTheWindow) {
    KX_NEED_TOOL("xdotool");
    TStation st;
    st.UseTestDisplay();
    auto p = st.Start({" ", "Hidden", "Evening"}, ListsmithProgram());
    const pid_t pid = pid_t(p->processId());
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Playlist Generator$").isEmpty(); },
                        int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    const auto ping = st.Peer({QString::number(pid), "send", "0x806A"});
    EXPECT_EQ(ping.out.trimmed().toLongLong(), kListsmithPingAnswer);
    st.Peer({QString::number(pid), "send", "0x8064"});
    ASSERT_TRUE(p->waitForFinished(int(test::RealTimeMs(20000))));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(TKxIniFile(st.Data() + "Listsmith.ini").ValueExists("Options", "FindTry"));
}

// The window, given the real player's endpoint by WM_PLAYER_HANDLE,
// generates and sends the list: the player shows the generated rows in
// place of its own, and the playlist it saves at close holds them.
TEST(ListsmithPlayer, SendToPlayerReplacesThePlayersPlaylist) {
    KX_NEED_TOOL("sox");
    TStation st;
    const QStringList tones = WriteGeneratorSource(st);
    ASSERT_EQ(tones.size(), 3);
    ASSERT_TRUE(Write(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    const int32_t playerId = int32_t(player->processId());

    // This process speaks on the station's message folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(st.Env.value("XDG_RUNTIME_DIR")));
    ipc::UseToolkitMainThread();
    SetDataFolders(BuildDir() + "/programs/", st.Data());
    TForm3 log;
    TListsmithWnd w(ListsmithCommandLine({}), &log);
    w.Ports.ErrorBox = [](const QString& text, const QString&) { ADD_FAILURE() << text.toStdString(); };
    auto endpoint = ConnectWindow(w, -1);
    ASSERT_TRUE(endpoint);
    w.FormCreate();
    w.FormShow();
    auto peer = std::make_unique<QProcess>();
    peer->setProcessEnvironment(st.Env);
    peer->start("python3", {PeerScript(), QString::number(endpoint->Id()), "post", "0x8067",
                            QString::number(playerId), QString::number(kListsmithCheckValue)});
    ASSERT_TRUE(MainThreadWaitFor([&] { return w.PlayerHandle() != 0; }, test::RealTimeMs(20000)));
    peer->waitForFinished();
    EXPECT_EQ(w.PlayerHandle(), playerId);

    w.RadioButton2->setChecked(true);
    w.Edit1->setText(st.Media + "/source.m3u8");
    w.cbRand->setChecked(false);
    w.CheckBox2->setChecked(true);
    w.UpDown3->setValue(3);
    w.Button8Click();
    ASSERT_EQ(w.ExitCode(), 0);
    EXPECT_EQ(Files(st.Data() + "Temp/Stack.m3u8"), (QStringList{tones[1], tones[2], tones[0]}));
    w.Button11Click();

    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    const QStringList saved = Files(st.Data() + "Profile/Default_0.m3u");
    EXPECT_EQ(saved, (QStringList{tones[1], tones[2], tones[0]})) << saved.join('\n').toStdString();
    endpoint.reset();
}

// A scheduled "generate" event: the player runs the real Listsmith with the
// preset, and plays the list it wrote.
TEST(ListsmithPlayer, TheGenerateCommandRunsListsmith) {
    KX_NEED_TOOL("sox");
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 90; }, 95000);
    TStation st;
    st.Tone("long.wav", 400, 90);
    const QString generated = st.Tone("generated one.wav", 1200, 20);
    ASSERT_TRUE(
        Write(st.Media + "/source.m3u8", "#EXTM3U\r\n#EXTINF:20,generated one\r\n" + generated + "\r\n"));
    ASSERT_TRUE(Write(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(Write(st.Data() + "Presets/Generator/Evening Mix.prs",
                      PresetText(st.Media + "/source.m3u8", 1, false)));
    QDateTime base = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(15000));
    base = base.addMSecs(1000 - base.time().msec());
    ASSERT_TRUE(Write(st.Data() + "Presets/Schedule/Default.sdl",
                      QString("\xEF\xBB\xBF[event0]\r\nDateTime=%1\r\nFileName=generate Evening Mix\r\n"
                              "TaskName=Generated\r\nImmediately=1\r\n")
                          .arg(base.toString("yyyy-MM-dd HH:mm:ss"))));
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return report.join('\n').contains("generated one");
        },
        int(test::RealTimeMs(45000))))
        << report.join('\n').toStdString() << st.Errors(0).constData();
    EXPECT_FALSE(report.join('\n').contains("Listsmith Error")) << report.join('\n').toStdString();
    EXPECT_EQ(Files(st.Data() + "Temp/Stack.m3u8"), QStringList{generated});
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
}

// The operator's way: the player's menu command (Ctrl+Shift+G) starts the
// real Listsmith and hands it the player's endpoint; its "Генерировать" and
// "Отправить в плеер" put the generated rows into the player's playlist.
TEST(ListsmithDesktopX11, ThePlayersCommandStartsListsmithAndItsListReachesThePlayer) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    const QStringList tones = WriteGeneratorSource(st);
    ASSERT_EQ(tones.size(), 3);
    QString preset = PresetText(st.Media + "/source.m3u8", 3, true);
    preset.replace("[Step2]\r\n", "[Step2]\r\nRandomSelection=0\r\n");
    ASSERT_TRUE(Write(st.Data() + "Presets/Generator/Desk.prs", preset));
    ASSERT_TRUE(Write(st.Data() + "Listsmith.ini", "[Options]\r\nLastPreset=Desk\r\n"));
    ASSERT_TRUE(Write(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    QString window;
    auto player = d.Player(window, {"file", "long.wav"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    Keys(window, {"ctrl+shift+g"});
    QString generator;
    ASSERT_TRUE(WaitFor(
        [&] {
            generator =
                Xdo({"search", "--onlyvisible", "--name", "^Playlist Generator$"}).split('\n').value(0);
            return !generator.isEmpty();
        },
        int(test::RealTimeMs(30000))));
    const QString pid = Xdo({"getwindowpid", generator});
    // The bottom row's six buttons share the width: "Генерировать" is the
    // second, "Отправить в плеер" the fifth.
    const auto click = [&](double share) { ASSERT_TRUE(ClickBottomRow(generator, share)); };
    const QString stack = st.Data() + "Temp/Stack.m3u8";
    click(2.5 / 12);
    ASSERT_TRUE(WaitFor([&] { return Files(stack).size() == 3; }, int(test::RealTimeMs(20000))));
    EXPECT_EQ(Files(stack), (QStringList{tones[1], tones[2], tones[0]}));
    click(8.9 / 12);
    // The player shows the rows; what it saves at close holds them.
    EXPECT_TRUE(WaitFor([&] { return PlayingList(st, pid_t(player->processId())).contains(tones[2]); },
                        int(test::RealTimeMs(20000))));
    st.Peer({pid, "send", "0x8064"});
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(Files(st.Data() + "Profile/Default_0.m3u"), (QStringList{tones[1], tones[2], tones[0]}));
}
