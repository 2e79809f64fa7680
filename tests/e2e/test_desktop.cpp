// The player on a desktop: a real X server with a window manager (openbox)
// that decides which window is active, driven with xdotool as an operator
// drives it. The profile menu loads the profiles of the data folder, the
// switch of automatic saving holds across a restart, a second start brings
// the minimised window back to the front, and Ctrl+J opens the crossfade
// window only for a user with the settings right.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_accounts.h"
#include "tests/e2e/e2e_recording.h"

#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QRegularExpression>

#include <csignal>
#include <string>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

QString ActiveWindowName() {
    return Xdo({"getactivewindow", "getwindowname"});
}

// File (Alt+F) › (New, Open..., Save, Save As..., Print, Save profile…,
// Load profile, Save profile automatically): the File menu opens with its
// first item active.
const QStringList kToLoadProfile{"Down", "Down", "Down", "Down", "Down", "Down"};
const QStringList kToAutoSave{"Down", "Down", "Down", "Down", "Down", "Down", "Down"};

QByteArray ProfileText(const QStringList& tabs) {
    QByteArray items;
    for (const QString& t : tabs)
        items += "    item\n      Caption = '" + t.toUtf8() + "'\n    end\n";
    items.chop(1);
    return "object TProfileStd\n  PlaylistTabs = <\n" + items + ">\n  LastPlaylistTabIndex = 0\nend\n";
}

} // namespace

TEST(ProfilesX11, LoadMenuListsTheProfilesAndTheAutoSaveSwitchHoldsAcrossARestart) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    const QString eve = st.Tone("eve.wav", 440, 5), morning = st.Tone("morning.wav", 660, 5);
    const QString profiles = st.Data() + "Profile/";
    QDir().mkpath(profiles);
    ASSERT_TRUE(test::WriteAll(profiles + "Evening.prf", ProfileText({"EVENING"})));
    ASSERT_TRUE(test::WriteAll(profiles + "Evening_0.m3u", "#EXTM3U\n" + eve.toUtf8() + "\n"));
    ASSERT_TRUE(test::WriteAll(profiles + "Morning.prf", ProfileText({"MORNING A", "MORNING B"})));
    ASSERT_TRUE(test::WriteAll(profiles + "Morning_0.m3u", "#EXTM3U\n" + morning.toUtf8() + "\n"));
    ASSERT_TRUE(
        test::WriteAll(profiles + "lastprofile.ini", "[LastProfile]\r\nLastProfileName=Evening.prf\r\n"));
    const auto lastProfile = [&] { return QString::fromUtf8(test::ReadAll(profiles + "lastprofile.ini")); };

    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    EXPECT_TRUE(PlayingList(st, pid).contains("eve.wav"));

    // The submenu lists the two profiles (in name order); the second loads
    // the morning's tabs and list.
    ASSERT_TRUE(InMenu(window, pid, "alt+f", kToLoadProfile, {"Down"})) << "File › Load profile";
    Screenshot("mLoadProfile");
    Type({"Return"});
    EXPECT_TRUE(WaitFor([&] { return lastProfile().contains("LastProfileName=Morning.prf"); },
                        int(test::RealTimeMs(10000))))
        << lastProfile().toStdString();
    const QString list = PlayingList(st, pid);
    EXPECT_TRUE(list.contains("morning.wav")) << list.toStdString();
    EXPECT_FALSE(list.contains("eve.wav"));
    Screenshot("mLoadProfile_loaded");
    // The first item loads the evening again.
    ASSERT_TRUE(InMenu(window, pid, "alt+f", kToLoadProfile, {"Return"})) << "File › Load profile";
    EXPECT_TRUE(WaitFor([&] { return lastProfile().contains("LastProfileName=Evening.prf"); },
                        int(test::RealTimeMs(10000))))
        << lastProfile().toStdString();
    EXPECT_TRUE(PlayingList(st, pid).contains("eve.wav"));

    // "Save profile automatically" switched off is in the profile at once,
    // and still off after a restart: switching it again turns it on.
    const auto autoSave = [&] {
        const QByteArray text = test::ReadAll(profiles + "Evening.prf");
        return text.contains("AutoSavePrf = False") ? 0 : 1;
    };
    ASSERT_EQ(autoSave(), 1);
    ASSERT_TRUE(InMenu(window, pid, "alt+f", kToAutoSave + QStringList{"Return"})) << "the File menu";
    EXPECT_TRUE(WaitFor([&] { return autoSave() == 0; }, int(test::RealTimeMs(10000))));
    Stop(player);
    EXPECT_EQ(autoSave(), 0);

    player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    const pid_t pid2 = pid_t(player->processId());
    EXPECT_EQ(autoSave(), 0);
    ASSERT_TRUE(InMenu(window, pid2, "alt+f", kToAutoSave + QStringList{"Return"})) << "the File menu";
    EXPECT_TRUE(WaitFor([&] { return autoSave() == 1; }, int(test::RealTimeMs(10000))));
    Stop(player);
}

TEST(SecondStartX11, BringsTheMinimisedWindowToTheFrontAndSaysSo) {
    KX_NEED_DESKTOP();
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const QString title = Xdo({"getwindowname", window});
    ASSERT_TRUE(title.startsWith("Orvalis")) << title.toStdString();
    Xdo({"windowminimize", "--sync", window});
    // the window manager moves the focus away a moment after the minimise
    ASSERT_TRUE(WaitFor([&] { return ActiveWindowName() != title; }, int(test::RealTimeMs(10000))));

    auto second = st.Start({});
    ASSERT_TRUE(second->waitForFinished(int(test::RealTimeMs(20000))));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(st.Errors(1), "Orvalis is already running here; its window was brought to the front.\n");
    EXPECT_TRUE(WaitFor([&] { return ActiveWindowName() == title; }, int(test::RealTimeMs(10000))))
        << ActiveWindowName().toStdString();
    EXPECT_EQ(FindWindow(pid_t(player->processId()), "^Orvalis"), window); // shown again
    Stop(player);
}

// SIGTERM (log-off, system shutdown) with each of the player's windows
// open, modeless and modal: the program closes those windows, ends in order
// with exit code 0, and has saved its settings and its playlist.
TEST(CloseWithAWindowOpenX11, SigtermEndsInOrderAndSaves) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    st.Tone("tone.wav", 440, 120);
    const struct {
        const char* name;
        QStringList keys;
        const char* title; // of the window the keys open
    } windows[] = {
        {"queue", {"ctrl+q"}, "^Playback queue$"},       // Control › Playback queue, modeless
        {"print", {"ctrl+p"}, "^(Export/Print|Error)$"}, // File › Export/Print, modal
        {"archive", {"ctrl+t"}, "^Stream Archive$"},     // Tools › Stream archive, modal
        {"message", {"ctrl+h"}, "^Orvalis$"},            // a message box: Spot Planner is not installed
        {"settings", {"ctrl+shift+o"}, "^Settings$"},    // Tools › Settings, modal
        {"zone", {"ctrl+4"}, "^Orvalis$"},       // View › Work zones › Additional, the zone window
        {"login", {"ctrl+shift+l"}, "^Log In$"}, // Lock: a log-in that cannot be cancelled
    };
    const QString ini = st.Data() + "player.ini", list = st.Data() + "Profile/Default_0.m3u";
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        QString window;
        const int start = st.FStarts;
        auto player = d.Player(window, {"file", "tone.wav"});
        ASSERT_FALSE(window.isEmpty()) << st.Errors(start).constData();
        const pid_t pid = pid_t(player->processId());
        Keys(window, w.keys);
        EXPECT_TRUE(
            WaitFor([&] { return !FindWindow(pid, w.title).isEmpty(); }, int(test::RealTimeMs(30000))));
        Screenshot(QStringLiteral("close_with_%1").arg(w.name));
        QFile::remove(ini); // written again at the close (the first start has none yet)
        QFile::remove(list);
        Stop(player);
        EXPECT_TRUE(player->exitStatus() == QProcess::NormalExit && player->exitCode() == 0)
            << "exit code " << player->exitCode() << "\n"
            << st.Errors(start).constData();
        EXPECT_TRUE(QFile::exists(ini));
        EXPECT_TRUE(test::ReadAll(list).contains("tone.wav"));
    }
}

// Ctrl+P when the program runs as root (CI runs tests as root): the print
// window opens (its web engine without a sandbox) or a message says why it
// cannot; the program plays on either way and still closes in order.
TEST(PrintAsTheUserX11, PrintWindowOrItsMessageAndTheAirGoesOn) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("parecord");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    st.Tone("tone.wav", 440, 120);
    QString window;
    auto player = d.Player(window, {"file", "tone.wav"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    Keys(window, {"ctrl+p"});
    QString shown;
    ASSERT_TRUE(WaitFor([&] { return !(shown = FindWindow(pid, "^(Export/Print|Error)$")).isEmpty(); },
                        int(test::RealTimeMs(60000))))
        << st.Errors(0).constData();
    Screenshot("print_as_user");
    // Two seconds of what the null sink plays, recorded after the attempt.
    TSinkRecording rec(st.Root.filePath("after.wav"));
    ASSERT_TRUE(rec.Start(st.Env));
    EXPECT_TRUE(WaitFor([&] { return rec.Seconds() > 2; }, int(test::RealTimeMs(20000))));
    rec.Stop();
    EXPECT_EQ(player->state(), QProcess::Running) << st.Errors(0).constData();
    EXPECT_FALSE(e2e::SoundingStretches(test::ReadAll(rec.Wav), 48000).empty());
    Stop(player);
}

// Closing the window asks first; the question's window is wide enough for
// the window manager to show its whole caption beside the title bar's
// picture and buttons (openbox's default theme: a bold 8 point title,
// about 8 pixels a letter at most, and four buttons of about 20).
TEST(CloseQuestionX11, ShowsItsWholeCaption) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    Keys(window, {"alt+F4"});
    QString question;
    ASSERT_TRUE(WaitFor([&] { return !(question = FindWindow(pid, "^Close Orvalis$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    const QString geometry = Xdo({"getwindowgeometry", question});
    const QRegularExpressionMatch m = QRegularExpression(R"(Geometry: (\d+)x(\d+))").match(geometry);
    ASSERT_TRUE(m.hasMatch()) << geometry.toStdString();
    const QString caption = QStringLiteral("Close Orvalis");
    EXPECT_GE(m.captured(1).toInt(), 8 * int(caption.size()) + 5 * 20) << geometry.toStdString();
    Screenshot("CloseQuestion");
    // "No": the program goes on.
    Keys(question, {"Escape"});
    EXPECT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Close Orvalis$").isEmpty(); }, int(test::RealTimeMs(10000))));
    EXPECT_EQ(player->state(), QProcess::Running);
    Stop(player);
}

// Ctrl+J (Tools › Crossfades) as the logged-in user may: a presenter without
// the settings right is refused and no window opens; with every right the
// "Crossfades" window opens, and Escape closes it.
TEST(CrossfadesX11, CtrlJOpensTheWindowOnlyWithTheSettingsRight) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    // The accounts as the user manager stores them: "Admin" and the
    // presenter, who is logged in at the start.
    const QString stored = StoredAccounts("presenter", kUACNewUserPerms & ~UACPermBit(ucSettings));
    ASSERT_FALSE(stored.isEmpty());
    const auto writeSystemIni = [&](const QString& users) { WriteSystemIniAccounts(st.Data(), users); };
    QDir().mkpath(st.Data());
    writeSystemIni(stored);

    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    pid_t pid = pid_t(player->processId());
    Keys(window, {"ctrl+j"});
    QString refusal;
    ASSERT_TRUE(WaitFor([&] { return !(refusal = FindWindow(pid, "^UAC$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Keys(refusal, {"Return"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^UAC$").isEmpty(); }, int(test::RealTimeMs(10000))));
    // A round trip through the player's message loop: the command has ended.
    EXPECT_EQ(st.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(),
              QByteArray::number(0x4F52564C));
    EXPECT_TRUE(FindWindow(pid, "^Crossfades$").isEmpty()) << "opened without the right";
    Stop(player);

    // A fresh list: "Admin" alone, with every right.
    writeSystemIni(QString());
    player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    pid = pid_t(player->processId());
    Keys(window, {"ctrl+j"});
    QString crossfades;
    ASSERT_TRUE(WaitFor([&] { return !(crossfades = FindWindow(pid, "^Crossfades$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    EXPECT_TRUE(FindWindow(pid, "^UAC$").isEmpty());
    Screenshot("crossfades_window");
    Keys(crossfades, {"Escape"});
    EXPECT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Crossfades$").isEmpty(); }, int(test::RealTimeMs(10000))));
    EXPECT_EQ(player->state(), QProcess::Running);
    Stop(player);
}
