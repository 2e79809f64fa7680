// The music library program started by the player: it adds the tracks of a
// folder, edits a property of them (written into the files) and hands them
// to the running player, whose playlist then holds them.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_text.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

QStringList PlaylistFiles(const QString& playlist) {
    QStringList out;
    for (const QString& l : DecodeTextBytes(test::ReadAll(playlist)).split(QRegularExpression("\r?\n")))
        if (!l.isEmpty() && !l.startsWith('#')) out << l;
    return out;
}

QString ProbeArtist(const QString& file) {
    return QString::fromUtf8(test::RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=artist", "-of",
                                                       "default=nw=1:nk=1", file})
                                 .out)
        .trimmed();
}

// Waits for the program to end, answering No to what it asks (save the
// changed library?).
bool EndedAnsweringNo(QProcess& program) {
    return WaitFor(
        [&] {
            if (program.waitForFinished(500)) return true;
            Type({"n"});
            return false;
        },
        int(test::RealTimeMs(30000)));
}

// The player's playlist as it saves it when it is closed.
QStringList PlaylistAtClose(TStation& st, QProcess& player) {
    ::kill(pid_t(player.processId()), SIGTERM);
    if (!player.waitForFinished(int(test::RealTimeMs(30000)))) return {QStringLiteral("(the player did not end)")};
    return PlaylistFiles(st.Data() + "Profile/Default_0.m3u");
}

} // namespace

TEST(BaseEntriesX11, AddsAFolderEditsItsTracksAndSendsThemToThePlayer) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("sox");
    TStation st;
    st.Tone("long.wav", 400, 60);
    const QString folder = st.Media + "/new";
    QDir().mkpath(folder);
    QStringList tracks;
    for (int i = 0; i < 3; ++i) {
        tracks << folder + QStringLiteral("/Band - Song %1.mp3").arg(i);
        ASSERT_EQ(test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                           QStringLiteral("sine=frequency=%1:duration=3").arg(500 + 100 * i),
                                           "-metadata", QStringLiteral("title=Song %1").arg(i), tracks.last()})
                      .exitCode,
                  0);
    }
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    {
        TBaseIni ini;
        ini.OpenLastBase = false;
        ini.LastDir = folder;
        ini.SPPos = 1; // "To the end of playlist"
        QDir().mkpath(st.Data() + "Profile");
        SaveSettings(ini, st.Data() + "base.ini");
    }
    // The player, out of sight.
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000)))) << st.Errors(0).constData();
    const qint64 playerId = player->processId();

    auto wm = StartWindowManager(st.Root.filePath("xdg-config"));
    KX_NEED(wm != nullptr, "openbox on the X server");
    st.UseTestDisplay();
    TBaseFromPlayer started = StartBaseFromPlayer(st, playerId);
    auto& base = started.Process;
    const pid_t pid = started.Pid;
    const QString window = started.Window;
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    Xdo({"windowsize", "--sync", window, "1000", "600"});
    Xdo({"windowactivate", "--sync", window});
    test::RunTool("sleep", {"0.5"});

    // Add > Add folder...: the browser opens at the last folder; OK adds it.
    Keys(window, {"alt+a", "o"});
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Browse for Folder").isEmpty(); },
                        int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"0.5"});
    Screenshot("base_e2e_addfolder");
    Type({"Return"});
    test::RunTool("sleep", {"2"});
    Xdo({"windowactivate", "--sync", window});
    Screenshot("base_e2e_added");

    // Select all, Edit > Track Properties...: a new artist for every track.
    Keys(window, {"ctrl+a"});
    Keys(window, {"alt+e", "p"});
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Track Properties").isEmpty(); },
                        int(test::RealTimeMs(10000))))
        << st.Errors(1).constData();
    test::RunTool("sleep", {"0.5"});
    Xdo({"type", "--delay", "30", "Edited Artist"});
    Screenshot("base_e2e_tagedit");
    Type({"Return"});
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const QString& t : tracks)
                if (ProbeArtist(t) != "Edited Artist") return false;
            return true;
        },
        int(test::RealTimeMs(20000))));

    // Tools > Export to player: the player appends the tracks.
    Xdo({"windowactivate", "--sync", window});
    Keys(window, {"ctrl+a"});
    Keys(window, {"ctrl+e"});
    ASSERT_TRUE(WaitFor([&] { return PlaylistFiles(st.Data() + "Temp/DBTemp.m3u8").size() == 3; },
                        int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"1"});
    // Closing asks to save the changed library: No.
    Screenshot("base_e2e_exported");
    ::kill(pid, SIGTERM);
    test::RunTool("sleep", {"1"});
    Screenshot("base_e2e_closing");
    ASSERT_TRUE(EndedAnsweringNo(*base));
    const QStringList saved = PlaylistAtClose(st, *player);
    ASSERT_EQ(saved.size(), 4) << saved.join('\n').toStdString();
    EXPECT_TRUE(saved[0].endsWith("long.wav"));
    QStringList added = saved.mid(1);
    added.sort();
    EXPECT_EQ(added, tracks);
}

// "Schedule automatic library update...": the running player adds the event
// and keeps it in the schedule it saves at close.
TEST(BaseEntriesX11, ScheduledLibraryUpdateReachesThePlayersSchedule) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    TStation st;
    st.Tone("long.wav", 400, 60);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    const QString lib = st.Media + "/Station Rock.xml";
    TPlaylistEntryArr none;
    TTrackBase::SaveBase(lib, none);
    {
        TBaseIni ini;
        ini.OpenLastBase = false;
        ini.AUDays = "0100100"; // Monday and Thursday
        ini.AUTime = 0.25;      // 06:00
        ini.AUFolders = st.Media + "/in";
        SaveSettings(ini, st.Data() + "base.ini");
    }
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000)))) << st.Errors(0).constData();
    const qint64 playerId = player->processId();
    auto wm = StartWindowManager(st.Root.filePath("xdg-config"));
    KX_NEED(wm != nullptr, "openbox on the X server");
    st.UseTestDisplay();
    TBaseFromPlayer started = StartBaseFromPlayer(st, playerId, lib);
    auto& base = started.Process;
    const pid_t pid = started.Pid;
    const QString window = started.Window;
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    Xdo({"windowactivate", "--sync", window});
    test::RunTool("sleep", {"0.5"});
    Keys(window, {"alt+t", "h"});
    QString dialog;
    ASSERT_TRUE(WaitFor([&] { return !(dialog = FindWindow(pid, "^Schedule automatic")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"0.5"});
    Screenshot("base_e2e_schedule");
    Keys(dialog, {"alt+s"});
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Success$").isEmpty(); }, int(test::RealTimeMs(20000))));
    Type({"Return"});
    test::RunTool("sleep", {"0.5"});
    Keys(dialog, {"alt+c"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Schedule automatic").isEmpty(); },
                        int(test::RealTimeMs(10000))));
    Stop(base);
    ::kill(pid_t(playerId), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    const QStringList sdl = QDir(st.Data() + "Presets/Schedule").entryList({"*.sdl"});
    ASSERT_FALSE(sdl.isEmpty());
    const QString text = DecodeTextBytes(test::ReadAll(st.Data() + "Presets/Schedule/" + sdl.first()));
    EXPECT_TRUE(text.contains("LibraryUpdate-Station Rock.xml")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nDays=0100100")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nDateTime=1899-12-30 06:00:00")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("makelibrary \"%1\"|\"%2/in\"").arg(lib, st.Media))) << text.toStdString();
    // The dialog kept its choices for the next time.
    TBaseIni back;
    LoadSettings(back, st.Data() + "base.ini");
    EXPECT_EQ(back.AUDays(), "0100100");
}

// "Export to player" at each of its three places: the end of the playlist,
// after the playing track and after the player's cursor (the last row an
// export after the cursor put in is the new cursor). The player's playlist,
// saved at close, holds each group where it was sent.
TEST(BaseEntriesX11, ExportsAtEachPositionOfThePlayersPlaylist) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    TStation st;
    st.Tone("long.wav", 400, 180);
    QDir().mkpath(st.Data());
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    QDir().mkpath(st.Data() + "Profile");
    auto player = st.Start({"file", "long.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000)))) << st.Errors(0).constData();
    const qint64 playerId = player->processId();
    auto wm = StartWindowManager(st.Root.filePath("xdg-config"));
    KX_NEED(wm != nullptr, "openbox on the X server");
    st.UseTestDisplay();

    // One library per group of three tracks; position 1 end, 2 after the
    // playing track, 3 after the cursor.
    struct TExport {
        QString Group;
        int Position;
    };
    const TExport exports[] = {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 3}};
    QMap<QString, QStringList> groups;
    for (const TExport& e : exports) {
        TPlaylistEntryArr lib;
        for (int i = 0; i < 3; ++i) {
            const QString f = st.Tone(QStringLiteral("%1%2.wav").arg(e.Group).arg(i), 300 + 50 * i, 1);
            groups[e.Group] << f;
            TPlaylistEntry t = EmptyPlaylistEntry();
            t.filename = f;
            t.title = QFileInfo(f).completeBaseName();
            t.time = 1000;
            lib.push_back(t);
        }
        const QString library = st.Media + "/" + e.Group + ".xml";
        TTrackBase::SaveBase(library, lib);
        TBaseIni ini;
        ini.OpenLastBase = false;
        ini.SPPos = e.Position;
        SaveSettings(ini, st.Data() + "base.ini");

        SCOPED_TRACE(e.Group.toStdString());
        TBaseFromPlayer started = StartBaseFromPlayer(st, playerId, library);
        auto& base = started.Process;
        const pid_t pid = started.Pid;
        const QString window = started.Window;
        ASSERT_FALSE(window.isEmpty());
        test::RunTool("sleep", {"0.5"});
        Keys(window, {"ctrl+a"});
        Keys(window, {"ctrl+e"});
        ASSERT_TRUE(WaitFor([&] { return PlaylistFiles(st.Data() + "Temp/DBTemp.m3u8") == groups[e.Group]; },
                            int(test::RealTimeMs(10000))));
        ASSERT_TRUE(WaitFor([&] { return PlayingList(st, pid_t(playerId)).contains(groups[e.Group].last()); },
                            int(test::RealTimeMs(10000))));
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(EndedAnsweringNo(*base));
    }
    const QStringList saved = PlaylistAtClose(st, *player);
    // long, B (after the playing track), C (after the cursor, then on long),
    // D (after C's last row, the new cursor), A (sent to the end first).
    ASSERT_EQ(saved.size(), 13) << saved.join('\n').toStdString();
    EXPECT_TRUE(saved[0].endsWith("/long.wav"));
    EXPECT_EQ(saved.mid(1), groups["C"] + groups["D"] + groups["B"] + groups["A"]) << saved.join('\n').toStdString();
}
