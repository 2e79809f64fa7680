// The link to the player and the track editor over the message layer, with
// stand-in peers: the ping and the insert order, the library-update record
// read back by an independent reader, the track editor's command line, its
// step requests and its end.
#include "base/base_link.h"
#include "base/frm_basemain.h"
#include "base/frm_scheduleupdate.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_copydata.h"
#include "foundation/ov_messages.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPlainTextEdit>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kx;

namespace {

struct TPeer {
    QList<ipc::TIpcMessage> Got;
    // Read anew for each message, so a test can change it between two sends.
    int32_t Answer = kPingAnswer;
    std::unique_ptr<ipc::TIpcEndpoint> Ep;
    TPeer() {
        // The handler captures this object's address, so a peer must stay where it was built for
        // as long as its endpoint lives.
        Ep = ipc::TIpcEndpoint::Open(-1, [this](const ipc::TIpcMessage& m) {
            Got << m;
            return Answer;
        });
    }
    // True once at least n messages have arrived, false when the time runs out first.
    bool WaitFor(size_t n) {
        return MainThreadWaitFor([&] { return size_t(Got.size()) >= n; }, test::RealTimeMs(5000));
    }
};

// A socket at an endpoint's address that takes connections and never answers.
struct TSilentPeer {
    int32_t Id = 0x4FFF0001;
    int Fd = -1;
    TSilentPeer() {
        Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(ipc::EndpointPath(Id));
        // A socket file left behind by an earlier run would make bind fail.
        QFile::remove(ipc::EndpointPath(Id));
        // The structure starts zeroed and its last byte is never written, so the path stays
        // terminated.
        std::strncpy(a.sun_path, path.constData(), sizeof(a.sun_path) - 1);
        EXPECT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        // The kernel completes connections to a listening socket without any accept call. The
        // sender therefore connects and writes as usual, then waits for a reply that does not
        // come.
        EXPECT_EQ(::listen(Fd, 8), 0);
    }
    ~TSilentPeer() {
        ::close(Fd);
        // Closing a Unix socket leaves its file in place, so it is removed separately.
        QFile::remove(ipc::EndpointPath(Id));
    }
};

} // namespace

TEST(BaseLink, ExportPingsThenOrdersTheInsert) {
    basetest::SettingsOnce();
    ipc::UseToolkitMainThread();
    auto self = ipc::TIpcEndpoint::Open(-1, [](const ipc::TIpcMessage&) { return 0; });
    ASSERT_TRUE(self);
    TPeer player;
    ASSERT_TRUE(player.Ep);
    for (int pos = 1; pos <= 3; ++pos) {
        player.Got.clear();
        ASSERT_TRUE(SendPlaylistToPlayer(*self, player.Ep->Id(), pos));
        ASSERT_TRUE(player.WaitFor(2));
        EXPECT_EQ(player.Got[0].Msg, uint32_t(WM_PING));
        EXPECT_EQ(player.Got[1].Msg, uint32_t(WM_LOAD_PLAYLIST_FILE));
        EXPECT_EQ(player.Got[1].WParam, 1);
        // The insert position sits above the low 16 bits, which hold 1: position 2 gives 2 * 65536
        // + 1 = 131073.
        EXPECT_EQ(player.Got[1].LParam, (pos << 16) + 1);
    }
    // Another answer: nothing inserted.
    player.Got.clear();
    player.Answer = kPingAnswer + 1;
    EXPECT_FALSE(SendPlaylistToPlayer(*self, player.Ep->Id(), 1));
    // Runs whatever is still queued, so that an order sent by mistake would be counted below.
    ProcessMainThreadQueue();
    EXPECT_EQ(player.Got.size(), 1);
    // No player, and a player that never answers: back within the time-out.
    EXPECT_FALSE(SendPlaylistToPlayer(*self, 0, 1));
    TSilentPeer silent;
    // Timed because a silent peer must not hold up the caller for good; the limit is 5.5 seconds,
    // scaled by the test support.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(SendPlaylistToPlayer(*self, silent.Id, 1));
    EXPECT_LT(t.elapsed(), test::RealTimeMs(5500));
}

TEST(BaseLink, LibraryUpdateCommandAndRecord) {
    KX_NEED_TOOL("python3");
    basetest::SettingsOnce();
    const QString music = "/srv/Music Library/";
    // Only a file directly in the music folder is cut down to its bare name, and the folder is
    // compared without regard to case. A file in a subfolder keeps its full path.
    EXPECT_EQ(LibraryUpdateName("/srv/Music Library/Rock.xml", music), "Rock.xml");
    EXPECT_EQ(LibraryUpdateName("/srv/music library/Rock.xml", music), "Rock.xml");
    EXPECT_EQ(LibraryUpdateName("/srv/Music Library/sub/Rock.xml", music), "/srv/Music Library/sub/Rock.xml");
    struct Case {
        QString name, folders, command;
        bool refused;
    };
    // Longer than the record's command field, which has 2049 UTF-16 units.
    const QString longFolder(2100, u'x');
    // Folders come one a line and are trimmed. A blank line between two others stays as an empty
    // pair of quotes, but a wholly empty text adds no folder. Quotes, bars and line breaks would
    // upset the command's own syntax, so they are refused.
    const std::vector<Case> cases = {
        {"Rock.xml", "/a\n\n  /b c  ", R"(makelibrary "Rock.xml"|"/a"|""|"/b c")", false},
        {"Rock.xml", "", R"(makelibrary "Rock.xml")", false},
        {"Ro\"ck.xml", "/a", {}, true},
        {"Rock.xml", "/a|b", {}, true},
        {"Rock\n.xml", "/a", {}, true},
        {"Rock.xml", longFolder, {}, true},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(LibraryUpdateCommand(c.name, c.folders, &error), c.command) << c.name.toStdString();
        // A refusal shows twice: the command is empty and the error text is filled.
        EXPECT_EQ(!error.isEmpty(), c.refused) << c.name.toStdString();
    }
    // The record a stand-in player receives, read field by field.
    ipc::UseToolkitMainThread();
    auto self = ipc::TIpcEndpoint::Open(-1, [](const ipc::TIpcMessage&) { return 0; });
    TPeer player;
    player.Answer = 1;
    const QString cmd = LibraryUpdateCommand("Rock.xml", "/a\n", nullptr);
    const std::array<bool, 7> days = {true, false, true, false, false, false, true};
    // The return value is the player's own answer, 1 here and 0 at the end of the test.
    EXPECT_EQ(SendLibraryUpdate(*self, player.Ep->Id(), days, 0.125, cmd), 1);
    ASSERT_EQ(player.Got.size(), 1);
    const ipc::TIpcMessage& m = player.Got[0];
    EXPECT_TRUE(m.CopyData);
    EXPECT_EQ(m.DwData, uint32_t(CD_LIBRARY_UPDATE));
    // Seven day characters and one byte of padding make 8, the time adds 8, and 2049 units of two
    // bytes add 4098. That is 4114, rounded up to 4120 to keep the double's alignment.
    ASSERT_EQ(m.Data.size(), 4120);
    // Python unpacks by fixed offsets and shares no code with the writer, so a mistake made alike
    // in writing and reading would still show.
    const auto py = test::RunTool(
        "python3",
        {"-c",
         "import struct,sys;b=sys.stdin.buffer.read();d=b[0:7].decode('ascii');t=struct.unpack('<d',b[8:16])[0];"
         "c=b[16:16+2049*2].decode('utf-16-le').split('\\x00')[0];print(d);print(t);print(c)"},
        m.Data);
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QStringList lines = QString::fromUtf8(py.out).split('\n');
    EXPECT_EQ(lines.value(0), "1010001");
    EXPECT_EQ(lines.value(1), "0.125");
    EXPECT_EQ(lines.value(2), cmd);
    const auto back = TLibraryUpdateRecord::Read(m.Data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Command, cmd);
    EXPECT_EQ(QByteArray(back->Days.data(), 7), "1010001");
    player.Answer = 0;
    EXPECT_EQ(SendLibraryUpdate(*self, player.Ep->Id(), days, 0.5, cmd), 0);
}

TEST(BaseLink, ScheduleDialogKeepsItsChoices) {
    basetest::SettingsOnce();
    TBaseIni ini;
    // Only two of seven days are given; the missing five count as chosen, which amounts to
    // "0111111".
    ini.AUDays = "01";
    ini.AUFolders = "/x\n/y";
    ini.AUTime = 0.25;
    TScheduleUpdateFrm f(ini, nullptr, true);
    // Padded with "1"; Monday first on screen and in tab order.
    EXPECT_FALSE(f.cb[0]->isChecked());
    EXPECT_TRUE(f.cb[1]->isChecked());
    EXPECT_TRUE(f.cb[6]->isChecked());
    QList<QCheckBox*> chain;
    // The focus chain is a ring that also holds other widgets, so the cast picks out the boxes.
    // The loop ends only once seven are found.
    for (QWidget* w = f.cb[1]; chain.size() < 7; w = w->nextInFocusChain())
        if (auto* box = qobject_cast<QCheckBox*>(w)) chain << box;
    EXPECT_EQ(chain, (QList<QCheckBox*>{f.cb[1], f.cb[2], f.cb[3], f.cb[4], f.cb[5], f.cb[6], f.cb[0]}));
    EXPECT_DOUBLE_EQ(f.Current().Time, 0.25);
    QStringList shown;
    int32_t answer = 1;
    // Replaces the real sending, so no player is needed and the lambda's variable sets the
    // outcome. The message hook likewise collects texts instead of showing boxes.
    f.Send = [&](const TScheduleUpdate&, QString*) { return answer; };
    f.Message = [&](const QString& text, const QString& caption, bool) { shown << caption + ": " + text; };
    f.ScheduleClick();
    answer = 0;
    f.ScheduleClick();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith("Success: Automatic library update successfully scheduled."));
    EXPECT_TRUE(shown[1].startsWith("Error: An error occurred"));
    f.cb[0]->setChecked(true);
    f.show();
    test::SaveScreenshot(f.grab().toImage(), "base_frm_scheduleupdate");
    // Closing writes the choices back to the settings. With the first box now ticked, all seven
    // days are "1".
    f.close();
    EXPECT_EQ(ini.AUDays(), "1111111");
    EXPECT_EQ(ini.AUFolders(), "/x\n/y");
}

TEST(BaseLink, TrackEditorArgumentsStepsAndEnd) {
    basetest::SettingsOnce();
    ipc::UseToolkitMainThread();
    QTemporaryDir dir;
    // A stand-in editor that writes its arguments, one a line.
    const QString folder = dir.path() + "/prog/";
    QDir().mkpath(folder);
    const QString out = dir.filePath("argv.txt");
    // The pause keeps the script alive long enough for the row to be marked "stale" before the
    // editor's end triggers the re-read.
    test::WriteAll(folder + "Cuebench",
                   QStringLiteral("#!/bin/sh\nsleep 0.3\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n").arg(out).toUtf8());
    // The script can be started only once it has the execute permission.
    QFile::setPermissions(folder + "Cuebench", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    basetest::OpenTrackStore(dir.filePath("tracks.db"));
    TBaseIni ini;
    ini.OpenLastBase = false;
    TMainFrm form(ini, ParseBaseCommandLine({"Base", "fromplayer", "77", " ", "/p/Default.prf"}));
    // Not in the program folder: the menu item says so.
    EXPECT_EQ(form.Action("CueBench1")->text(),
              OutsideProgramMissingText("Cue Bench", ProgramFolder() + "Cuebench"));
    EXPECT_FALSE(form.Action("CueBench1")->isEnabled());
    // Set after the menu check above, which relies on the program being absent from the default
    // folder.
    form.CuebenchFolder = folder;
    auto self = ipc::TIpcEndpoint::Open(-1, [&form](const ipc::TIpcMessage& m) { return form.WndProc(m); });
    form.Endpoint = self.get();
    TPlaylistEntryArr rows;
    // Quotes, a dollar sign and spaces arrive unchanged only if the path is passed as one
    // argument, without a shell splitting or expanding it.
    const QString odd = "/music/My \"odd\" $HOME song.mp3";
    rows.push_back(basetest::Entry("A", "One", 1000, odd));
    rows.push_back(basetest::Entry("B", "Two"));
    rows.push_back(basetest::Entry("C", "Three"));
    form.Library().Append(rows);
    form.RefreshRows();

    ASSERT_TRUE(form.StartCuebenchForRow(0));
    // The editor's end re-reads the row.
    form.Library().Row(0)->E.title = "stale";
    ASSERT_TRUE(MainThreadWaitFor([&] { return form.Library().Row(0)->E.title != "stale"; },
                                  test::RealTimeMs(10000)));
    // The shell creates the file before the loop writes to it, so existence is not enough; three
    // line ends mean that all arguments are there.
    ASSERT_TRUE(MainThreadWaitFor([&] { return QFile::exists(out) && test::ReadAll(out).count('\n') == 3; },
                                  test::RealTimeMs(10000)))
        << test::ReadAll(out).constData() << test::ReadAll(folder + "Cuebench").constData();
    // The handle passed on is the negated endpoint id.
    EXPECT_EQ(QString::fromUtf8(test::ReadAll(out)).split('\n').mid(0, 3),
              (QStringList{odd, "--profile=/p/Default.prf", QStringLiteral("--handle=%1").arg(-self->Id())}));
    EXPECT_FALSE(form.StartCuebenchForRow(7));

    // Step requests from a stand-in editor.
    TPeer editor;
    form.ListView()->SelectOnly(0);
    // Row 0 has no row before it, so the editor is told there is no file and the selection stays.
    form.WMCuebenchStep(-1, editor.Ep->Id());
    ASSERT_TRUE(editor.WaitFor(1));
    EXPECT_EQ(editor.Got[0].Msg, uint32_t(WM_CUEBENCH_NOFILE));
    EXPECT_EQ(form.ListView()->FirstSelected(), 0);
    editor.Got.clear();
    // A successful step sends the path as a data record and also moves the selection to that row.
    form.WMCuebenchStep(1, editor.Ep->Id());
    ASSERT_TRUE(editor.WaitFor(1));
    EXPECT_TRUE(editor.Got[0].CopyData);
    EXPECT_EQ(editor.Got[0].DwData, uint32_t(CD_CUEBENCH_FILE));
    EXPECT_EQ(TCuebenchFileRecord::Read(editor.Got[0].Data)->Path, form.Library().Row(1)->E.filename);
    EXPECT_EQ(form.ListView()->FirstSelected(), 1);
    // A path too long for the record: no file.
    editor.Got.clear();
    form.Library().Row(2)->E.filename = "/" + QString(1100, u'x') + ".mp3";
    form.WMCuebenchStep(1, editor.Ep->Id());
    ASSERT_TRUE(editor.WaitFor(1));
    EXPECT_EQ(editor.Got[0].Msg, uint32_t(WM_CUEBENCH_NOFILE));
    EXPECT_EQ(form.ListView()->FirstSelected(), 1);
    // The end of the editor for a row that is gone changes nothing.
    const int count = form.Library().RowCount();
    form.WMTrackEdited(99);
    EXPECT_EQ(form.Library().RowCount(), count);
    // The arguments are the current row, the step and the row count. The result is -1 without a
    // current row, for a step of zero or past the end; otherwise row plus step, as in 1 - 1 = 0.
    EXPECT_EQ(CuebenchStepTarget(-1, 1, 3), -1);
    EXPECT_EQ(CuebenchStepTarget(2, 0, 3), -1);
    EXPECT_EQ(CuebenchStepTarget(2, 1, 3), -1);
    EXPECT_EQ(CuebenchStepTarget(1, -1, 3), 0);
    // The endpoint was declared after the form and is destroyed before it, so the form must let go
    // of the pointer first.
    form.Endpoint = nullptr;
    CloseTrackInfoStorage();
}

TEST(BaseLink, ExportWritesTheSelectionOrTheShownRows) {
    basetest::SettingsOnce();
    TBaseIni ini;
    ini.OpenLastBase = false;
    TMainFrm form(ini, ParseBaseCommandLine({"Base"}));
    TPlaylistEntryArr rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back(basetest::Entry(i % 2 ? "Odd" : "Even", QString::number(i)));
    form.Library().Append(rows);
    TBaseSearchTexts texts;
    texts[0] = "ODD";
    form.Library().ApplyFilter(texts);
    form.RefreshRows();
    // Nothing has been selected yet, so all shown rows go out, here "1" and "3".
    form.ExportClick();
    QString m3u = QString::fromUtf8(test::ReadAll(DBTempFileName()));
    EXPECT_TRUE(m3u.contains("Odd - 1.mp3") && m3u.contains("Odd - 3.mp3")) << m3u.toStdString();
    EXPECT_FALSE(m3u.contains("Even"));
    // Row 1 counts among the shown rows and is the entry "3". That "1" is then missing also proves
    // that the file is replaced, not appended to.
    form.ListView()->SelectOnly(1);
    form.ExportClick();
    m3u = QString::fromUtf8(test::ReadAll(DBTempFileName()));
    EXPECT_TRUE(m3u.contains("Odd - 3.mp3"));
    EXPECT_FALSE(m3u.contains("Odd - 1.mp3"));
}
