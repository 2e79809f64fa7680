// Help from the real programs on a desktop. The desktop's opener is a
// stand-in first on PATH that writes down each address it is given: F1 and
// the "?" and Help buttons of the player's and Base's windows must ask it
// for the shipped English help at the anchor of the window's topic.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

using namespace kx;
using namespace kx::e2e;

namespace {

// Makes the station's data folder and puts the recording opener first on
// its PATH; the file the opener writes to.
QString RecordOpenedAddresses(TStation& st) {
    QDir().mkpath(st.Data() + "Profile");
    const QString bin = st.Root.filePath("bin");
    QDir().mkpath(bin);
    const QString opened = st.Root.filePath("opened.txt");
    test::WriteAll(bin + "/xdg-open", ("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opened + "'\n").toUtf8());
    QFile::setPermissions(bin + "/xdg-open", QFile::permissions(bin + "/xdg-open") | QFile::ExeUser);
    st.Env.insert("PATH", bin + ":" + st.Env.value("PATH", qEnvironmentVariable("PATH")));
    return opened;
}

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

// What pressing the keys in the window asks the opener for.
QString OpenedOnKeys(const QString& opened, const QString& window, const QStringList& keys) {
    const int before = int(Opened(opened).size());
    Keys(window, keys);
    return NextOpened(opened, before);
}

} // namespace

// F1 in the main window opens the help at its top, in the settings window
// the program's help topic, in the pre-listen window its own topic; the
// settings window's "?" opens the topic of the page shown.
TEST(HelpKeysX11, F1InThePlayersWindowsOpensTheirTopics) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    TDesktopStation D;
    KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
    ASSERT_TRUE(D.Pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxpfl", "rate=48000"}));
    TStation& St = D.St;
    TScreenReaderBus Bus;
    ASSERT_TRUE(Bus.Start(St.Env));
    Bus.Join(St.Env);
    const QString opened = RecordOpenedAddresses(St);
    ASSERT_TRUE(test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(WriteOutputRoles(St, {{2, "pulse:kxpfl"}}));
    ASSERT_TRUE(WriteOneTabPlaylist(St, ("#EXTM3U\n" + St.Tone("alpha.wav", 440, 60) + "\n").toUtf8()));

    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    ExpectHelpAt(OpenedOnKeys(opened, window, {"F1"}), "");

    Keys(window, {"ctrl+shift+o"});
    QString settings;
    ASSERT_TRUE(WaitFor([&] { return !(settings = FindWindow(pid, "^Settings$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    ExpectHelpAt(OpenedOnKeys(opened, settings, {"F1"}), "playback");
    int before = int(Opened(opened).size());
    ASSERT_TRUE(ClickButton(Bus.Address, pid, "?"));
    ExpectHelpAt(NextOpened(opened, before), "general");
    Keys(settings, {"Escape"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Settings$").isEmpty(); }, int(test::RealTimeMs(20000))));

    // The playlist's first row, pre-listened (Alt+R) in the pre-listen
    // window, which is titled by the file it plays.
    Keys(window, {"Home", "alt+r"});
    QString monitor;
    ASSERT_TRUE(WaitFor([&] { return !(monitor = FindWindow(pid, "alpha\\.wav$")).isEmpty(); },
                        int(test::RealTimeMs(20000))))
        << St.Errors(0).constData();
    ExpectHelpAt(OpenedOnKeys(opened, monitor, {"F1"}), "setting_up_pfl");
    Keys(monitor, {"Escape"});
    Stop(player);
}

// A pre-listen output that cannot be used is told in a box that sends the
// operator to its Help button: the button is there and opens the topic.
TEST(HelpKeysX11, ThePreListenDeviceBoxHasAHelpButtonThatOpensItsTopic) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    TDesktopStation D;
    KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& St = D.St;
    TScreenReaderBus Bus;
    ASSERT_TRUE(Bus.Start(St.Env));
    Bus.Join(St.Env);
    const QString opened = RecordOpenedAddresses(St);
    ASSERT_TRUE(test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(WriteOutputRoles(St, {})); // no pre-listen output
    ASSERT_TRUE(WriteOneTabPlaylist(St, ("#EXTM3U\n" + St.Tone("alpha.wav", 440, 60) + "\n").toUtf8()));

    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    Keys(window, {"Home", "alt+r"});
    QString box;
    ASSERT_TRUE(WaitFor([&] { return !(box = FindWindow(pid, "^Preview device$")).isEmpty(); },
                        int(test::RealTimeMs(20000))))
        << St.Errors(0).constData();
    const int before = int(Opened(opened).size());
    ASSERT_TRUE(ClickButton(Bus.Address, pid, "Help"));
    ExpectHelpAt(NextOpened(opened, before), "setting_up_pfl");
    EXPECT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Preview device$").isEmpty(); }, int(test::RealTimeMs(10000))));
    Stop(player);
}

// Base: F1 opens the help at its top, Help > Contents... the library's own
// topic, and its pre-listen box's Help button the pre-listen topic.
TEST(HelpKeysX11, BasesF1ContentsAndPreListenHelpOpenTheirTopics) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    TDesktopStation D;
    KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& St = D.St;
    TScreenReaderBus Bus;
    ASSERT_TRUE(Bus.Start(St.Env));
    Bus.Join(St.Env);
    const QString opened = RecordOpenedAddresses(St);
    ASSERT_TRUE(WriteOutputRoles(St, {})); // no pre-listen output
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.artist = "Band";
    e.title = "Song";
    e.filename = St.Tone("song.wav", 440, 5);
    e.time = 5000;
    const QString lib = St.Media + "/library.xml";
    TTrackBase::SaveBase(lib, TPlaylistEntryArr{e});
    {
        TBaseIni ini;
        ini.OpenLastBase = false;
        QDir().mkpath(St.Data() + "Profile");
        SaveSettings(ini, St.Data() + "base.ini");
    }
    auto base = St.Start({lib}, BuildDir() + "/programs/Base");
    const pid_t pid = pid_t(base->processId());
    QString window;
    ASSERT_TRUE(WaitFor([&] { return !(window = FindWindow(pid, "^Music Library")).isEmpty(); },
                        int(test::RealTimeMs(30000))))
        << St.Errors(0).constData();

    ExpectHelpAt(OpenedOnKeys(opened, window, {"F1"}), "");

    int before = int(Opened(opened).size());
    test::TPipedChild menu({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                            QString::number(pid), "menupath", "Help > Contents..."},
                           {"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
    ExpectHelpAt(NextOpened(opened, before), "creating_a_music_library");
    menu.Finish(int(test::RealTimeMs(20000)));

    // Return on the row pre-listens it; the output is not there.
    Keys(window, {"Home", "Return"});
    ASSERT_TRUE(
        WaitFor([&] { return !FindWindow(pid, "^Preview device$").isEmpty(); }, int(test::RealTimeMs(20000))))
        << St.Errors(0).constData();
    before = int(Opened(opened).size());
    ASSERT_TRUE(ClickButton(Bus.Address, pid, "Help"));
    ExpectHelpAt(NextOpened(opened, before), "setting_up_pfl");
    Stop(base);
}
