// The playlist files and the add commands of the real player on a desktop,
// as the operator reaches them from the keyboard: a list saved with Ctrl+S
// (the file chooser asks where), cleared with File › New and opened again
// with Ctrl+O has the same rows in the same order; Playlist › Add folder...
// appends the tracks of the chosen folder in natural order (track2 before
// track10).
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_need.h"

using namespace kx;
using namespace kx::e2e;

namespace {

// The file names of a playlist's rows (m3u text), in order.
QStringList Names(const QString& m3u) {
    QStringList out;
    for (const QString& line : m3u.split('\n', Qt::SkipEmptyParts)) {
        const QString l = line.trimmed();
        if (!l.isEmpty() && !l.startsWith('#')) out << QFileInfo(l).fileName();
    }
    return out;
}

// The player's windows titled as `title` other than `except`, first one.
QString OtherWindow(pid_t pid, const QString& title, const QString& except) {
    const QStringList all =
        Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", title}).split('\n');
    for (const QString& w : all)
        if (!w.isEmpty() && w != except) return w;
    return {};
}

// A question box of the player, titled as `title` (the main window aside),
// answered with a key.
bool Answer(pid_t pid, const QString& title, const QString& main, const QString& key) {
    QString box;
    if (!WaitFor([&] { return !(box = OtherWindow(pid, title, main)).isEmpty(); },
                 int(test::RealTimeMs(20000))))
        return false;
    Keys(box, {key});
    return WaitFor([&] { return OtherWindow(pid, title, main).isEmpty(); }, int(test::RealTimeMs(10000)));
}

// A player whose one playlist tab holds `rows` (no file bound to the tab)
// and that does not ask on exit.
class PlaylistFilesX11 : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_TOOL("sox");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        QDir().mkpath(St.Data() + "Profile");
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    }
    void StartWith(const QStringList& rows) {
        QByteArray list = "#EXTM3U\n";
        for (const QString& r : rows)
            list += r.toUtf8() + "\n";
        ASSERT_TRUE(WriteOneTabPlaylist(St, list));
        Player = D.Player(Window);
        ASSERT_FALSE(Window.isEmpty()) << St.Errors(0).constData();
        Pid = pid_t(Player->processId());
    }
    TDesktopStation D;
    TStation& St = D.St;
    std::unique_ptr<QProcess> Player;
    QString Window;
    pid_t Pid = 0;
};

} // namespace

TEST_F(PlaylistFilesX11, SavedWithCtrlSClearedWithNewAndOpenedWithCtrlOHasTheSameRows) {
    const QStringList rows{St.Tone("one.wav", 440, 60), St.Tone("two.wav", 550, 60),
                           St.Tone("three.wav", 660, 60)};
    StartWith(rows);
    const QStringList names{"one.wav", "two.wav", "three.wav"};
    ASSERT_EQ(Names(PlayingList(St, Pid)), names);

    // The tab has no file yet: Ctrl+S asks where to save it.
    const QString saved = St.Media + "/show.m3u8";
    Keys(Window, {"ctrl+s"});
    ASSERT_TRUE(ChooseFile(Pid, "^Save As$", saved)) << St.Errors(0).constData();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(saved); }, int(test::RealTimeMs(10000))));
    EXPECT_EQ(Names(QString::fromUtf8(test::ReadAll(saved))), names);

    // New asks whether to save the list first (naming its file); No clears it.
    Keys(Window, {"ctrl+n"});
    Screenshot("playlistfiles_new_question");
    ASSERT_TRUE(Answer(Pid, "^Orvalis$", Window, "alt+n"));
    ASSERT_TRUE(WaitFor([&] { return Names(PlayingList(St, Pid)).isEmpty(); }, int(test::RealTimeMs(10000))))
        << PlayingList(St, Pid).toStdString();

    // Ctrl+O brings the saved rows back, in their order.
    Keys(Window, {"ctrl+o"});
    ASSERT_TRUE(ChooseFile(Pid, "^Open$", saved)) << St.Errors(0).constData();
    QStringList back;
    EXPECT_TRUE(WaitFor(
        [&] {
            back = Names(PlayingList(St, Pid));
            return back == names;
        },
        int(test::RealTimeMs(10000))))
        << back.join(',').toStdString();
    Stop(Player);
}

TEST_F(PlaylistFilesX11, AddFolderAppendsTheFolderTracksInNaturalOrder) {
    const QString first = St.Tone("first.wav", 440, 60);
    StartWith({first});
    const QString folder = St.Media + "/show";
    QDir().mkpath(folder);
    for (const char* name : {"track10.wav", "track2.wav", "Track1.wav", "track9.wav"})
        test::RunTool("sox",
                      {"-n", "-r", "48000", "-c", "2", folder + "/" + name, "synth", "2", "sine", "500"});

    // Playlist › (Add files..., Add folder...): the menu opens with its first
    // item active.
    ASSERT_TRUE(InMenu(Window, Pid, "alt+p", {"Down", "Return"})) << "the Playlist menu";
    ASSERT_TRUE(ChooseFile(Pid, "^Select Directory$", folder)) << St.Errors(0).constData();
    const QStringList want{"first.wav", "Track1.wav", "track2.wav", "track9.wav", "track10.wav"};
    QStringList got;
    EXPECT_TRUE(WaitFor(
        [&] {
            got = Names(PlayingList(St, Pid));
            return got == want;
        },
        int(test::RealTimeMs(20000))))
        << got.join(',').toStdString();
    Stop(Player);
}
