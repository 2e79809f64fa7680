// Help from the real programs on a desktop. The desktop's opener is a
// stand-in first on PATH that writes down each address it is given: F1 and
// the "?" and Help buttons of the player's and Base's windows must ask it
// for the shipped English help at the anchor of the window's topic.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/test_profile_desk.h"

#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

using namespace kx;
using namespace kx::e2e;

namespace {

// The addresses the opener was asked for, in order.
QStringList Opened(const QString& file) {
    return QString::fromUtf8(test::ReadAll(file)).split('\n', Qt::SkipEmptyParts);
}

// The address asked for after the first `before` ones; empty when none
// comes within 15 s.
QString NextOpened(const QString& file, int before) {
    QStringList all;
    WaitFor([&] { return (all = Opened(file)).size() > before; }, int(test::RealTimeMs(15000)));
    return all.value(before);
}

// The address is the English help of the program folder as a file://
// address, at the anchor (none: its top), and the help holds that anchor.
void ExpectHelpAt(const QString& address, const QString& anchor) {
    SCOPED_TRACE(("opened: \"" + address + "\"").toStdString());
    const QUrl url(address, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_TRUE(url.path().endsWith("/programs/Lang/En/help.html"));
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
    EXPECT_EQ(url.fragment(), anchor);
    if (!anchor.isEmpty())
        EXPECT_TRUE(test::ReadAll(url.toLocalFile()).contains(("id=\"" + anchor + "\"").toUtf8()));
}

// A station on the desktop with a screen reader's bus, whose opener is
// the recording stand-in.
class HelpKeysX11 : public TProfileDeskTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TProfileDeskTest::SetUp());
        if (IsSkipped()) return;
        const QString bin = St.Root.filePath("bin");
        QDir().mkpath(bin);
        OpenedFile = St.Root.filePath("opened.txt");
        ASSERT_TRUE(test::WriteAll(bin + "/xdg-open",
                                   ("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + OpenedFile + "'\n").toUtf8()));
        QFile::setPermissions(bin + "/xdg-open", QFile::permissions(bin + "/xdg-open") | QFile::ExeUser);
        St.Env.insert("PATH", bin + ":" + St.Env.value("PATH", qEnvironmentVariable("PATH")));
    }
    // The player on a playlist of one row, alpha.wav; outputs: the roles given.
    void StartPlayer(const std::map<int, QString>& roles) {
        ASSERT_TRUE(WriteOutputRoles(St, roles));
        ASSERT_TRUE(WriteOneTabPlaylist(St, ("#EXTM3U\n" + St.Tone("alpha.wav", 440, 60) + "\n").toUtf8()));
        Program = D.Player(Window);
        ASSERT_FALSE(Window.isEmpty()) << St.Errors(0).constData();
        Pid = pid_t(Program->processId());
    }
    int OpenedCount() const { return int(Opened(OpenedFile).size()); }
    // What pressing the keys in the window asks the opener for.
    QString OpenedOnKeys(const QString& window, const QStringList& keys) {
        const int before = OpenedCount();
        Keys(window, keys);
        return NextOpened(OpenedFile, before);
    }
    // What choosing the menu item (captions joined by " > ") as a screen
    // reader's user chooses it asks the opener for.
    QString OpenedOnMenu(const QString& path) {
        const int before = OpenedCount();
        test::TPipedChild menu({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                                QString::number(Pid), "menupath", path},
                               {"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
        const QString url = NextOpened(OpenedFile, before);
        menu.Finish(int(test::RealTimeMs(20000)));
        return url;
    }
    // What clicking the shown button asks the opener for (empty when the
    // button is not there).
    QString OpenedOnClick(const QString& button) {
        const int before = OpenedCount();
        if (!ClickButton(Bus.Address, Pid, button)) return QString();
        return NextOpened(OpenedFile, before);
    }
    // Waits for a window of the program whose title matches.
    QString WaitWindow(const QString& title) {
        QString w;
        WaitFor([&] { return !(w = FindWindow(Pid, title)).isEmpty(); }, int(test::RealTimeMs(20000)));
        return w;
    }

    QString OpenedFile;
    std::unique_ptr<QProcess> Program;
    QString Window;
    pid_t Pid = 0;
};

} // namespace

// F1 in the main window opens the help at its top (Help > Quick start at
// its topic), in the settings window the program's help topic, in the
// pre-listen window its own topic; the settings window's "?" opens the
// topic of the page shown.
TEST_F(HelpKeysX11, F1InThePlayersWindowsOpensTheirTopics) {
    ASSERT_TRUE(D.Pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxpfl", "rate=48000"}));
    ASSERT_NO_FATAL_FAILURE(StartPlayer({{2, "pulse:kxpfl"}}));

    ExpectHelpAt(OpenedOnKeys(Window, {"F1"}), "");
    ExpectHelpAt(OpenedOnMenu("Help > Quick start"), "orvalis__quick_start");

    Keys(Window, {"ctrl+shift+o"});
    const QString settings = WaitWindow("^Settings$");
    ASSERT_FALSE(settings.isEmpty());
    ExpectHelpAt(OpenedOnKeys(settings, {"F1"}), "playback");
    ExpectHelpAt(OpenedOnClick("?"), "general");
    Keys(settings, {"Escape"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(Pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));

    // The playlist's first row, pre-listened (Alt+R) in the pre-listen
    // window, which is titled by the file it plays.
    Keys(Window, {"Home", "alt+r"});
    const QString monitor = WaitWindow("alpha\\.wav$");
    ASSERT_FALSE(monitor.isEmpty()) << St.Errors(0).constData();
    ExpectHelpAt(OpenedOnKeys(monitor, {"F1"}), "setting_up_pfl");
    Keys(monitor, {"Escape"});
    Stop(Program);
}

// A pre-listen output that cannot be used is told in a box that sends the
// operator to its Help button: the button is there and opens the topic.
TEST_F(HelpKeysX11, ThePreListenDeviceBoxHasAHelpButtonThatOpensItsTopic) {
    ASSERT_NO_FATAL_FAILURE(StartPlayer({})); // no pre-listen output
    Keys(Window, {"Home", "alt+r"});
    ASSERT_FALSE(WaitWindow("^Preview device$").isEmpty()) << St.Errors(0).constData();
    ExpectHelpAt(OpenedOnClick("Help"), "setting_up_pfl");
    EXPECT_TRUE(
        WaitFor([&] { return FindWindow(Pid, "^Preview device$").isEmpty(); }, int(test::RealTimeMs(10000))));
    Stop(Program);
}

// Base: F1 opens the help at its top, Help > Contents... the library's own
// topic, and its pre-listen box's Help button the pre-listen topic.
TEST_F(HelpKeysX11, BasesF1ContentsAndPreListenHelpOpenTheirTopics) {
    ASSERT_TRUE(WriteOutputRoles(St, {})); // no pre-listen output
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.artist = "Band";
    e.title = "Song";
    e.filename = St.Tone("song.wav", 440, 5);
    e.time = 5000;
    const QString lib = St.Media + "/library.xml";
    TTrackBase::SaveBase(lib, TPlaylistEntryArr{e});
    TBaseIni ini;
    ini.OpenLastBase = false;
    SaveSettings(ini, St.Data() + "base.ini");
    Program = St.Start({lib}, BuildDir() + "/programs/Base");
    Pid = pid_t(Program->processId());
    Window = WaitWindow("^Music Library");
    ASSERT_FALSE(Window.isEmpty()) << St.Errors(0).constData();

    ExpectHelpAt(OpenedOnKeys(Window, {"F1"}), "");
    ExpectHelpAt(OpenedOnMenu("Help > Contents..."), "creating_a_music_library");
    // Return on the row pre-listens it; the output is not there.
    Keys(Window, {"Home", "Return"});
    ASSERT_FALSE(WaitWindow("^Preview device$").isEmpty()) << St.Errors(0).constData();
    ExpectHelpAt(OpenedOnClick("Help"), "setting_up_pfl");
    Stop(Program);
}
