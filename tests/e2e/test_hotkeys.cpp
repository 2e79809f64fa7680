// The hot keys and item dialogs of the real player on a desktop: the
// operator opens Tools › Hot keys..., gives "Play" a new key there, and from
// then on that key starts the loaded playlist while the old one no longer
// does; the profile keeps the new key. A stream address typed into
// Playlist › Add URL... becomes a row that plays.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_tones.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <csignal>
#include <memory>
#include <string>

using namespace kx;
using namespace kx::e2e;

namespace {

// A screen reader's click on the menu item of that caption (its menu open
// or not), until a window of the player whose title matches shows; its
// xdotool id, or empty. The click waits for what the item runs (a modal
// dialog ends it), so the window is looked for while it runs. A click that
// failed (the item not there yet) is made again only while no window has
// shown: a second click would replace the window the test goes on with.
QString OpenByMenuItem(const QString& bus, pid_t pid, const QString& caption, const QString& title) {
    QString window;
    std::unique_ptr<test::TPipedChild> click;
    WaitFor(
        [&] {
            window = FindWindow(pid, title);
            if (!window.isEmpty()) return true;
            if (!click || (click->Wait(0) && click->ExitCode() != 0))
                click = std::make_unique<test::TPipedChild>(
                    QStringList{kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                                QString::number(pid), "menu", caption},
                    QStringList{"DBUS_SESSION_BUS_ADDRESS=" + bus});
            return false;
        },
        int(test::RealTimeMs(30000)));
    return window;
}

// A round trip through the player's message loop: the keys the X server
// delivered before it have been handled.
void RoundTrip(TStation& st, pid_t pid) {
    EXPECT_EQ(st.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(),
              QByteArray::number(0x4F52564C));
}

// A desktop with a screen reader's bus, a player that does not ask on exit,
// and what the null sink plays, recorded from before the player starts.
class TDeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_SCREEN_READER();
        KX_NEED_TOOL("sox");
        KX_NEED_TOOL("ffmpeg");
        KX_NEED_TOOL("parecord");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        ASSERT_TRUE(Bus.Start(St.Env));
        Bus.Join(St.Env);
        QDir().mkpath(St.Data());
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
        Rec = std::make_unique<TSinkRecording>(St.Root.filePath("heard.wav"));
        ASSERT_TRUE(Rec->Start(St.Env, 50));
    }
    TDesktopStation D;
    TStation& St = D.St;
    TScreenReaderBus Bus;
    std::unique_ptr<TSinkRecording> Rec;
};

class HotKeysX11 : public TDeskTest {};
class ItemDialogsX11 : public TDeskTest {};

} // namespace

TEST_F(HotKeysX11, AKeyGivenToPlayInItsWindowStartsPlaybackAndTheOldKeyNoLonger) {

    const QString programme = St.Tone("programme.wav", 1000, 300);
    const QString list = St.Media + "/show.m3u8";
    ASSERT_TRUE(test::WriteAll(list, ("#EXTM3U\r\n" + programme + "\r\n").toUtf8()));

    QString window;
    auto player = D.Player(window, {"list", list});
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    // Tools › Hot keys...: the keyboard starts on Play's key field; Space
    // captures, K becomes Play's key, Escape closes the window.
    const QString hotKeys = OpenByMenuItem(Bus.Address, pid, "Hot keys...", "^Hot keys$");
    ASSERT_FALSE(hotKeys.isEmpty()) << St.Errors(0).constData();
    Keys(hotKeys, {"space"});
    Screenshot("hotkeys_e2e_capturing");
    Type({"k"});
    Type({"Escape"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Hot keys$").isEmpty(); }, int(test::RealTimeMs(20000))));

    // The old key P, then the new key K, to the main window.
    Keys(window, {"p"});
    RoundTrip(St, pid);
    const double silentUntil = Rec->Seconds();
    Keys(window, {"k"});
    ASSERT_TRUE(WaitFor([&] { return TailLevel(Rec->Wav, 1000) > 0.05f; }, int(test::RealTimeMs(30000))))
        << St.Report().join('\n').toStdString() << St.Errors(0).constData();
    Rec->Stop();
    // P had not started the playlist: nothing sounded before K, and the
    // report holds one start of the track (a play key pressed while it
    // plays starts it again).
    const auto heard = SoundingStretches(test::ReadAll(Rec->Wav), 48000);
    ASSERT_FALSE(heard.empty());
    EXPECT_GE(heard.front().start, silentUntil) << "the tone began before the new key was pressed";
    RoundTrip(St, pid);
    const QStringList report = St.Report();
    EXPECT_EQ(report.filter("|programme|").size(), 1) << report.join('\n').toStdString();

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(60000))));
    EXPECT_EQ(player->exitCode(), 0) << St.Errors(0).constData();
    TProfileStd saved;
    ASSERT_TRUE(saved.Read(St.Data() + "Profile/Default.prf"));
    EXPECT_EQ((*saved.HotKeys)[1].Value(), int('K'));
}

// Playlist › Add URL...: the address the operator types into the dialog
// becomes a row of the playlist, and the play key plays that stream from a
// local HTTP server.
TEST_F(ItemDialogsX11, AStreamAddedThroughItsDialogPlays) {

    const QString served = St.Root.filePath("served");
    QDir().mkpath(served);
    // A network stream as stations serve them: MP3.
    test::RunTool("ffmpeg",
                  {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=700:duration=120", "-af",
                   "volume=4", "-ac", "2", "-ar", "44100", "-b:a", "128k", served + "/stream.mp3"});
    test::TPipedChild http(
        {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served});
    ASSERT_TRUE(http.Started());
    ASSERT_TRUE(http.ReadUntil([](const QByteArray& out) { return out.contains(") ..."); }, 20000))
        << http.Output().constData();
    const QString port = QString::fromUtf8(http.Output()).section(" port ", 1).section(' ', 0, 0);
    const QString url = "http://127.0.0.1:" + port + "/stream.mp3";

    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    const QString dialog = OpenByMenuItem(Bus.Address, pid, "Add URL...", "^Enter URL$");
    ASSERT_FALSE(dialog.isEmpty()) << St.Errors(0).constData();
    Xdo({"windowactivate", "--sync", dialog});
    Xdo({"type", "--delay", "20", url});
    Type({"Return"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(pid, "^Enter URL$").isEmpty(); }, int(test::RealTimeMs(20000))));
    RoundTrip(St, pid);
    EXPECT_TRUE(PlayingList(St, pid).contains(url));

    // The play key of the profile plays the new row.
    Keys(window, {"p"});
    EXPECT_TRUE(WaitFor([&] { return TailLevel(Rec->Wav, 700) > 0.05f; }, int(test::RealTimeMs(30000))))
        << St.Report().join('\n').toStdString() << St.Errors(0).constData() << " recorded " << Rec->Seconds()
        << " s, sounding " << SoundingStretches(test::ReadAll(Rec->Wav), 48000).size() << " level "
        << TailLevel(Rec->Wav, 700);
    Stop(player);
}
