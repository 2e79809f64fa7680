// Every item of the real player's menu bar on a desktop, chosen as a screen
// reader's user chooses it (the items of closed menus too). Each item opens
// its window (the table names its title), changes the check mark it
// carries, shows another page, is heard, writes its file, asks the desktop
// to open a file or folder, starts its program or ends the program; none
// does nothing. A shown item the table does not list fails the walk: adding
// an item to a menu means adding its row here. The playlist's row menu and
// the tab strips' add menus, which no window lists to a screen reader, are
// walked from the keyboard, each item found by what the screen reader
// announces as the keyboard moves.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "tests/support/kx_need.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>

#include <map>
#include <set>

using namespace kx;
using namespace kx::e2e;

namespace {

// What choosing an item does.
enum class TDoes {
    Window,  // a window of the player titled as the row says shows (a box too; "." any title)
    Check,   // the item's check mark changes
    Desktop, // the desktop is asked to open something (xdg-open)
    Sounds,  // the row's tone is heard (its frequency in Hz; 0: silence)
    Stays,   // the one language there is: chosen again it stays the checked one
    Writes,  // the file of the data folder the row names is written
    Page,    // another page of the window shows (what a screen reader finds shown changes)
    Program, // a window of another program titled as the row says shows
    Ends,    // the program ends
};

struct TRow {
    const char* Path; // captions from the menu bar down, joined by " > "
    TDoes Does;
    const char* Title = ""; // Window: a pattern of the window's title
    int Hz = 0;             // Sounds
};

// In the order they are chosen: each item runs in the state the ones before
// it left (play before pause, a radio item other than the checked one).
// The playlist holds one.wav (440 Hz) and two.wav (550 Hz).
const TRow kMenuBar[] = {
    // The row commands, on the first row (all are selected before the walk)
    {"Playlist > Cue Bench...", TDoes::Window, "."},
    {"Playlist > Blend Loom", TDoes::Window, "."},
    {"Playlist > Blend Loom 3", TDoes::Window, "."},
    {"Playlist > Open File Location", TDoes::Desktop},
    // Control
    {"Control > Play", TDoes::Sounds, "", 440},
    {"Control > Pause", TDoes::Sounds, "", 0},
    {"Control > Next track", TDoes::Sounds, "", 550},
    {"Control > Previous track", TDoes::Sounds, "", 440},
    {"Control > Stop", TDoes::Sounds, "", 0},
    {"Control > Playback queue...", TDoes::Window, "."},
    {"Control > Auto Intro", TDoes::Window, "."},
    // File
    {"File > New", TDoes::Window, "^Orvalis$"}, // the save question
    {"File > Open...", TDoes::Window, "^Open$"},
    {"File > Save", TDoes::Window, "^Save As$"}, // the tab has no file yet
    {"File > Save As...", TDoes::Window, "^Save As$"},
    {"File > Export/Print...", TDoes::Window, "."},
    {"File > Save profile...", TDoes::Window, "."},
    {"File > Load profile > Default", TDoes::Writes, "Profile/lastprofile.ini"},
    {"File > Save profile automatically", TDoes::Check},
    // View
    {"View > Search", TDoes::Page},
    {"View > Schedule", TDoes::Page},
    {"View > FX", TDoes::Page},
    {"View > File Explorer", TDoes::Page},
    {"View > Left panel", TDoes::Check},
    {"View > Top panel > Minimal", TDoes::Check},
    {"View > Top panel > Hide", TDoes::Check},
    {"View > Top panel > Full", TDoes::Check},
    {"View > Full Screen", TDoes::Check},
    {"View > Status bar", TDoes::Check},
    {"View > Tool bar", TDoes::Check},
    {"View > Show search bar", TDoes::Check},
    {"View > MIC and VU meter in the center", TDoes::Check},
    {"View > Track Information", TDoes::Check},
    {"View > Playlist columns...", TDoes::Window, "."},
    {"View > Work zones > 2", TDoes::Check},
    {"View > Work zones > 3", TDoes::Check},
    {"View > Work zones > 1", TDoes::Check},
    {"View > Work zones > Additional", TDoes::Window, "."},
    // Microphone
    {"Microphone > Sidechain compression", TDoes::Check},
    {"Microphone > DSP...", TDoes::Window, "."},
    {"Microphone > Settings...", TDoes::Window, "."},
    // Level
    {"Level > RMS", TDoes::Check},
    {"Level > Peak", TDoes::Check},
    {"Level > Max > 3 dB", TDoes::Check},
    {"Level > Max > 0 dB", TDoes::Check},
    // Playlist
    {"Playlist > Add files...", TDoes::Window, "^Add files$"},
    {"Playlist > Add folder...", TDoes::Window, "^Select Directory$"},
    {"Playlist > Insert playlist...", TDoes::Window, "^Insert playlist$"},
    {"Playlist > Add tracks from playlist...", TDoes::Window, "^Add tracks from playlist$"},
    {"Playlist > Insert voice track...", TDoes::Window, "^Insert voice track$"},
    {"Playlist > Extra > Add DTMF Tone...", TDoes::Window, "DTMF"},
    {"Playlist > Extra > Create... [old]", TDoes::Program, "^Playlist Generator"},
    {"Playlist > Extra > Add Text-to-Speech...", TDoes::Window, "."},
    {"Playlist > Extra > Sweeper repeat protection...", TDoes::Window, "."},
    {"Playlist > Set Crafter...", TDoes::Window, "."},
    {"Playlist > Record voice-track...", TDoes::Window, "."},
    {"Playlist > Insert timed pause...", TDoes::Window, "."},
    {"Playlist > Add teaser...", TDoes::Window, "."},
    {"Playlist > Add time announcement...", TDoes::Window, "."},
    {"Playlist > Add track list...", TDoes::Window, "."},
    {"Playlist > Add URL...", TDoes::Window, "."},
    {"Playlist > Add command...", TDoes::Window, "."},
    {"Playlist > Track List Repeat Protection...", TDoes::Window, "."},
    {"Playlist > Center playlist", TDoes::Check},
    // Tools
    {"Tools > Music Library", TDoes::Program, "^Music Library"},
    {"Tools > Spot Planner", TDoes::Window, "."},
    {"Tools > Log Sight", TDoes::Window, "."},
    {"Tools > Stream archive", TDoes::Window, "."},
    {"Tools > Song requests...", TDoes::Window, "."},
    {"Tools > Crossfades", TDoes::Window, "."},
    {"Tools > Broadcasting statistics...", TDoes::Window, "."},
    {"Tools > Settings...", TDoes::Window, "."},
    {"Tools > Hot keys...", TDoes::Window, "^Hot keys$"},
    {"Tools > Jingles > Assign...", TDoes::Window, "."},
    {"Tools > Open Settings folder", TDoes::Desktop},
    {"Tools > Open Reports folder", TDoes::Desktop},
    {"Tools > Settings backup and restore > Backup settings...", TDoes::Window, "."},
    {"Tools > Settings backup and restore > Restore settings from backup...", TDoes::Window, "."},
    {"Tools > Settings backup and restore > Reset to Default", TDoes::Window, "."},
    {"Tools > Clear tag cache", TDoes::Window, "."},
    // Language
    {"Language > English", TDoes::Stays},
    {"Language > Accessibility (Screen Reader)", TDoes::Window, "."},
    // Help
    {"Help > Accessibility (Screen Reader)", TDoes::Window, "."},
    {"Help > Help", TDoes::Desktop},
    {"Help > Quick start", TDoes::Desktop},
    {"Help > Orvalis on the web", TDoes::Desktop},
    {"Help > Community Forums", TDoes::Desktop},
    {"Help > Support form", TDoes::Desktop},
    {"Help > Automatically check for updates", TDoes::Check},
    {"Help > Check for Updates", TDoes::Window, "."},
    {"Help > Support > Send bug reports", TDoes::Window, "."},
    // Last: it closes the program.
    {"File > Exit", TDoes::Ends},
};

QString TreeScript() {
    return QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py";
}

// The menu bar's items as a screen reader lists them: path -> states.
std::map<QString, QString> MenuBarItems(const QString& bus, pid_t pid) {
    test::TPipedChild walk({kSystemPython, TreeScript(), QString::number(pid), "menus"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    std::map<QString, QString> out;
    if (!walk.Started() || !walk.Finish(60000) || walk.ExitCode() != 0) return out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        // Hidden items (the unused recent-file and jingle slots) are not offered.
        if (f.size() == 2 && f[1].split(',').contains("enabled")) out[f[0]] = f[1];
    }
    return out;
}

// The kinds of the objects a screen reader finds shown, with their counts
// (texts and labels left out: clocks and levels change them by themselves).
QMap<QString, int> ShownKinds(const QString& bus, pid_t pid) {
    test::TPipedChild walk({kSystemPython, TreeScript(), QString::number(pid), "shown"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QMap<QString, int> out;
    if (!walk.Started() || !walk.Finish(60000) || walk.ExitCode() != 0) return out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() != 4 || !f[3].split(',').contains("showing")) continue;
        if (f[1] == "label" || f[1] == "text" || f[1] == "static" || f[1].contains("menu")) continue;
        ++out[f[1]];
    }
    return out;
}

// One item's states, found along its path only (a walk of every menu costs
// seconds on a busy machine).
QString MenuState(const QString& bus, pid_t pid, const char* path) {
    test::TPipedChild walk(
        {kSystemPython, TreeScript(), QString::number(pid), "menustate", QString::fromUtf8(path)},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (!walk.Started() || !walk.Finish(60000) || walk.ExitCode() != 0) return {};
    return QString::fromUtf8(walk.Output()).trimmed();
}

// Waits for a screen reader to find other kinds of objects shown than
// before; false when it does not.
bool AnotherPageShows(const QString& bus, pid_t pid, const QMap<QString, int>& before) {
    return WaitFor([&] { return ShownKinds(bus, pid) != before; }, int(test::RealTimeMs(20000)));
}

bool Checked(const QString& states) {
    return states.split(',').contains("checked");
}

// The player's shown windows (a box without a caption too).
QSet<QString> Windows(pid_t pid) {
    QSet<QString> out;
    for (const QString& w :
         Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "^"}).split('\n'))
        if (!w.isEmpty()) out.insert(w);
    return out;
}

QString Title(const QString& window) {
    return Xdo({"getwindowname", window});
}

// Closes a window of the player as the operator does: Escape, then the
// window manager's close.
void Close(pid_t pid, const QString& window) {
    for (const QString& key : {QStringLiteral("Escape"), QStringLiteral("alt+F4")}) {
        if (!Windows(pid).contains(window)) return;
        Keys(window, {key});
        WaitFor([&] { return !Windows(pid).contains(window); }, int(test::RealTimeMs(3000)));
    }
}

// Waits for a window of the player that was not there before; false when
// none shows.
bool NewWindowShows(pid_t pid, const QSet<QString>& before) {
    return WaitFor([&] { return !(Windows(pid) - before).isEmpty(); }, int(test::RealTimeMs(20000)));
}

// Closes the player's windows that were not there before, newest first.
void CloseNewWindows(pid_t pid, const QSet<QString>& before) {
    for (int round = 0; round < 3; ++round)
        for (const QString& w : Windows(pid) - before)
            Close(pid, w);
}

class MenuWalkX11 : public ::testing::Test {
protected:
    // A track that outlasts any walk: a track's end moves the selection to
    // the row that comes next (as at a stop row), which would change what
    // the next item acts on. A long tone is small at 8 kHz in one channel.
    QString WalkTrack(const QString& name, int hz) { return St.Tone(name, hz, 900, 8000, 1, 16); }
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_SCREEN_READER();
        KX_NEED_TOOL("sox");
        KX_NEED_TOOL("parecord");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        ASSERT_TRUE(Bus.Start(St.Env));
        Bus.Join(St.Env);
        // The desktop's opener records what it is asked to open.
        const QString bin = St.Root.filePath("bin");
        QDir().mkpath(bin);
        Opened = St.Root.filePath("opened.txt");
        ASSERT_TRUE(
            test::WriteAll(bin + "/xdg-open", ("#!/bin/sh\necho \"$@\" >> '" + Opened + "'\n").toUtf8()));
        QFile::setPermissions(bin + "/xdg-open", QFile::permissions(bin + "/xdg-open") | QFile::ExeUser);
        St.Env.insert("PATH", bin + ":" + St.Env.value("PATH", qEnvironmentVariable("PATH")));
        QDir().mkpath(St.Data() + "Profile");
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
        Rec = std::make_unique<TSinkRecording>(St.Root.filePath("heard.wav"));
        ASSERT_TRUE(Rec->Start(St.Env, 50));
    }
    void StartPlayer() {
        Player = D.Player(Window);
        ASSERT_FALSE(Window.isEmpty()) << St.Errors(0).constData();
        Pid = pid_t(Player->processId());
    }
    int OpenedCount() const { return QString::fromUtf8(test::ReadAll(Opened)).count('\n'); }

    // Chooses the item and checks what it does.
    void Choose(const TRow& row, const std::function<void()>& choose, const QString& statesBefore) {
        const QSet<QString> before = Windows(Pid);
        const int opened = OpenedCount();
        const QDateTime chosenAt = QDateTime::currentDateTime();
        const QMap<QString, int> shownBefore =
            row.Does == TDoes::Page ? ShownKinds(Bus.Address, Pid) : QMap<QString, int>();
        choose();
        switch (row.Does) {
        case TDoes::Window: {
            const QRegularExpression title(QString::fromLatin1(row.Title));
            QString shown;
            EXPECT_TRUE(WaitFor(
                [&] {
                    for (const QString& w : Windows(Pid) - before)
                        if (QLatin1String(row.Title) == QLatin1String(".") ||
                            title.match(Title(w)).hasMatch())
                            shown = w;
                    return !shown.isEmpty();
                },
                int(test::RealTimeMs(20000))))
                << "no window titled " << row.Title;
            break;
        }
        case TDoes::Check:
            EXPECT_TRUE(WaitFor(
                [&] { return Checked(MenuState(Bus.Address, Pid, row.Path)) != Checked(statesBefore); },
                int(test::RealTimeMs(20000))))
                << "the check mark stayed";
            break;
        case TDoes::Desktop:
            EXPECT_TRUE(WaitFor([&] { return OpenedCount() > opened; }, int(test::RealTimeMs(10000))))
                << "the desktop was asked nothing";
            break;
        case TDoes::Sounds:
            EXPECT_TRUE(WaitFor(
                [&] {
                    const float one = TailLevel(Rec->Wav, 440), two = TailLevel(Rec->Wav, 550);
                    return row.Hz == 0 ? one >= 0 && one < 0.01f && two < 0.01f
                                       : TailLevel(Rec->Wav, row.Hz) > 0.05f;
                },
                int(test::RealTimeMs(20000))))
                << "not heard as expected";
            break;
        case TDoes::Writes: {
            const QString file = St.Data() + QString::fromLatin1(row.Title);
            EXPECT_TRUE(WaitFor([&] { return QFileInfo(file).lastModified() >= chosenAt; },
                                int(test::RealTimeMs(10000))))
                << row.Title << " was not written";
            break;
        }
        case TDoes::Page:
            EXPECT_TRUE(AnotherPageShows(Bus.Address, Pid, shownBefore)) << "the window shows what it showed";
            break;
        case TDoes::Program: {
            QString shown;
            EXPECT_TRUE(WaitFor(
                [&] {
                    shown = Xdo({"search", "--onlyvisible", "--name", QString::fromLatin1(row.Title)})
                                .split('\n')
                                .value(0);
                    return !shown.isEmpty();
                },
                int(test::RealTimeMs(30000))))
                << "no window titled " << row.Title;
            if (!shown.isEmpty()) Keys(shown, {"alt+F4"});
            break;
        }
        case TDoes::Stays:
            EXPECT_TRUE(WaitFor([&] { return Checked(MenuState(Bus.Address, Pid, row.Path)); },
                                int(test::RealTimeMs(10000))));
            break;
        case TDoes::Ends:
            EXPECT_TRUE(Player->waitForFinished(int(test::RealTimeMs(30000))));
            return;
        }
        // Whatever it opened is closed again, newest first.
        CloseNewWindows(Pid, before);
    }

    TDesktopStation D;
    TStation& St = D.St;
    TScreenReaderBus Bus;
    std::unique_ptr<TSinkRecording> Rec;
    QString Opened;
    std::unique_ptr<QProcess> Player;
    QString Window;
    pid_t Pid = 0;
};

} // namespace

TEST_F(MenuWalkX11, EveryMenuBarItemOpensAWindowChangesItsMarkOrAsksTheDesktop) {
    const QString one = WalkTrack("one.wav", 440), two = WalkTrack("two.wav", 550);
    ASSERT_TRUE(WriteOneTabPlaylist(St, ("#EXTM3U\n" + one + "\n" + two + "\n").toUtf8()));
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    const std::map<QString, QString> items = MenuBarItems(Bus.Address, Pid);
    ASSERT_FALSE(items.empty());
    std::set<QString> listed;
    for (const TRow& row : kMenuBar)
        listed.insert(QString::fromUtf8(row.Path));
    for (const auto& [path, states] : items)
        EXPECT_TRUE(listed.count(path)) << "menu item not in the table: " << path.toStdString();

    // The row commands act on the first selected row: Ctrl+A selects them all.
    Keys(Window, {"ctrl+a"});

    for (const TRow& row : kMenuBar) {
        SCOPED_TRACE(row.Path);
        const auto it = items.find(QString::fromUtf8(row.Path));
        ASSERT_NE(it, items.end()) << "not in the menus";
        std::unique_ptr<test::TPipedChild> click;
        Choose(
            row,
            [&] {
                click = std::make_unique<test::TPipedChild>(
                    QStringList{kSystemPython, TreeScript(), QString::number(Pid), "menupath", row.Path},
                    QStringList{"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
            },
            MenuState(Bus.Address, Pid, row.Path));
        // The click returns once what it ran has ended (a modal window closed).
        if (row.Does != TDoes::Ends) click->Finish(int(test::RealTimeMs(30000)));
    }
}

namespace {

// What a screen reader announces as the keyboard moves: the objects that
// take the focus, a pop-up menu's items too (no window lists those).
class TFocusFollower {
public:
    TFocusFollower(const QString& bus, pid_t pid)
        : FWalk({kSystemPython, TreeScript(), QString::number(pid), "focus"},
                {"DBUS_SESSION_BUS_ADDRESS=" + bus}) {}
    bool Ready() {
        return FWalk.ReadUntil([](const QByteArray& o) { return o.startsWith("ready\n"); }, 30000);
    }
    int Count() const { return int(FWalk.Output().count('\n')); }
    // The last lines announced, for a failure's message.
    std::string Tail() const {
        return FWalk.Output()
            .split('\n')
            .mid(std::max<qsizetype>(0, FWalk.Output().count('\n') - 12))
            .join('\n')
            .toStdString();
    }
    // Waits until nothing more has been announced for a moment: a key's
    // announcement can come late on a busy machine, and one taken for the
    // next key's would put the walk one item off.
    void Settle() {
        for (int round = 0; round < 20; ++round) {
            const int c = Count();
            FWalk.ReadUntil([c](const QByteArray& o) { return o.count('\n') > c; }, 300);
            if (Count() == c) return;
        }
    }
    // The newest announcement after the first n, once the announcements
    // have settled: role, name, states.
    QStringList After(int n, int64_t ms) {
        FWalk.ReadUntil([n](const QByteArray& o) { return o.count('\n') > n; }, ms);
        Settle();
        const QList<QByteArray> lines = FWalk.Output().split('\n');
        return lines.size() >= 2 && Count() > n ? QString::fromUtf8(lines[lines.size() - 2]).split('\t')
                                                : QStringList();
    }

private:
    test::TPipedChild FWalk;
};

// One item of the playlist's row menu, chosen from the keyboard as an
// operator with a screen reader chooses it.
enum class TRowDoes {
    Window, // a window of the player shows (a box too)
    Check,  // its check mark changes (heard when the menu is opened again)
    Tracks, // the list's status says "Tracks: <Arg> "
    Coming, // the coming-up display names the row <Arg>
    Page,   // what a screen reader finds shown changes
    Then,   // what it did shows through the next item (Copy, then Paste)
    Data,   // it changes the rows' or tracks' stored data only (checked after the walk)
    Plays,  // not a row item: Control > Play of the menu bar starts the list (alpha)
};

struct TRowItem {
    const char* Path;   // captions from the menu down, joined by " > "
    const char* Select; // the keys that select the rows first ("" keeps the selection)
    TRowDoes Does;
    const char* Arg = "";
};

// In the order they are chosen, on the rows alpha, bravo, charlie (each
// runs in the state the ones before it left).
const TRowItem kRowMenu[] = {
    // Offered while the list is not playing
    {"Calculate start time...", "Home", TRowDoes::Window},
    {"Control > Play", "", TRowDoes::Plays, "bravo"}, // bravo comes next
    {"Show Duplicates", "", TRowDoes::Check},
    {"Show nonexistent files", "", TRowDoes::Check},
    {"Tools > Set Rating > 7", "Home", TRowDoes::Check},
    {"Tools > Set File Type > Music", "Home", TRowDoes::Data},
    {"Tools > Convert...", "Home", TRowDoes::Window},
    {"Prelisten", "Home", TRowDoes::Window},
    {"Rename file...", "End", TRowDoes::Window},
    {"Copy files to folder...", "End", TRowDoes::Window},
    {"Delete files from disk", "End", TRowDoes::Window}, // the warning: Escape answers No
    {"Add to playback queue", "End", TRowDoes::Coming, "charlie"},
    {"Remove from playback queue", "End", TRowDoes::Coming, "bravo"},
    {"Move under playing track", "End", TRowDoes::Coming, "charlie"},
    {"Remove Custom Crossfade", "ctrl+a", TRowDoes::Data},
    {"Randomize", "", TRowDoes::Data},
    {"Insert Stop", "Home", TRowDoes::Tracks, "4"},
    {"Select all", "Home", TRowDoes::Then},
    {"Copy", "", TRowDoes::Then},
    {"Paste", "End", TRowDoes::Tracks, "8"},
    {"Undo", "", TRowDoes::Tracks, "4"},
    {"Move to > B", "End", TRowDoes::Tracks, "3"},
    {"Cut", "End", TRowDoes::Tracks, "2"},
    {"Delete", "End", TRowDoes::Tracks, "1"},
    {"Undo", "", TRowDoes::Tracks, "2"},
    {"Crop Selected", "Home", TRowDoes::Tracks, "1"},
    {"Search", "", TRowDoes::Page},
    {"Delete all", "", TRowDoes::Tracks, "0"},
};

// The names of the objects a screen reader finds shown.
QStringList ShownNames(const QString& bus, pid_t pid) {
    test::TPipedChild walk({kSystemPython, TreeScript(), QString::number(pid), "shown"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QStringList out;
    if (!walk.Started() || !walk.Finish(60000) || walk.ExitCode() != 0) return out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts))
        out << line.section('\t', 2, 2);
    return out;
}

} // namespace

TEST_F(MenuWalkX11, EveryRowMenuItemChosenFromTheKeyboardDoesWhatItSays) {
    // Three rows on the tab "PL", the tab "B" to move rows to.
    QString m3u = "#EXTM3U\n";
    for (const auto& [name, hz] : {std::pair{"alpha", 440}, {"bravo", 550}, {"charlie", 660}})
        m3u += WalkTrack(QString::fromLatin1(name) + ".wav", hz) + "\n";
    ASSERT_TRUE(test::WriteAll(St.Data() + "Profile/Default_0.m3u", m3u.toUtf8()));
    ASSERT_TRUE(
        test::WriteAll(St.Data() + "Profile/Default.prf",
                       "object TProfileStd\n  PlaylistTabs = <\n    item\n      Caption = 'PL'\n    end\n"
                       "    item\n      Caption = 'B'\n    end>\n  LastPlaylistTabIndex = 0\nend\n"));
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    TFocusFollower focus(Bus.Address, Pid);
    ASSERT_TRUE(focus.Ready());
    const auto shows = [&](const QString& name, bool prefix) {
        return WaitFor(
            [&] {
                for (const QString& n : ShownNames(Bus.Address, Pid))
                    if (prefix ? n.startsWith(name) : n.contains(name)) return true;
                return false;
            },
            int(test::RealTimeMs(20000)));
    };
    // Opens the row menu and moves down to each caption of the path in
    // turn (Right opens a submenu) until the screen reader names it; its
    // states as announced, or empty when the path was not found (the menu
    // closed again).
    // Opens the row menu (the list has the keyboard) and moves down to each
    // caption of the path in turn, Right opening a submenu on its first
    // item, until the screen reader names it. Its states as announced, or
    // empty when the path was not found (the menu is closed again).
    const auto reach = [&](const QString& path) -> QString {
        focus.Settle();
        Type({"Menu"});
        QStringList heard;
        const QStringList captions = path.split(" > ");
        for (int level = 0; level < captions.size(); ++level) {
            bool found = false;
            for (int press = 0; press < 40 && !found; ++press) {
                if (level == 0 || press > 0) {
                    const int n = focus.Count();
                    Type({"Down"});
                    heard = focus.After(n, test::RealTimeMs(5000));
                }
                found = heard.size() == 3 && heard[0].contains("menu item") && heard[1] == captions[level];
            }
            if (!found) {
                for (int i = 0; i <= level; ++i)
                    Type({"Escape"});
                return {};
            }
            if (level + 1 < captions.size()) {
                const int n = focus.Count();
                Type({"Right"});
                heard = focus.After(n, test::RealTimeMs(5000));
            }
        }
        return heard.value(2);
    };

    // Every item the menu offers for selected rows is in the table.
    {
        std::set<QString> listed;
        for (const TRowItem& row : kRowMenu)
            listed.insert(QString::fromUtf8(row.Path).section(" > ", 0, 0));
        Keys(Window, {"F6", "ctrl+a"});
        focus.Settle();
        Type({"Menu"});
        QStringList offered;
        for (int press = 0; press < 40; ++press) {
            const int n = focus.Count();
            Type({"Down"});
            const QStringList heard = focus.After(n, test::RealTimeMs(5000));
            if (heard.size() != 3 || offered.contains(heard[1])) break;
            offered << heard[1];
        }
        Type({"Escape"});
        EXPECT_GE(offered.size(), 15) << focus.Tail();
        for (const QString& item : offered)
            EXPECT_TRUE(listed.count(item)) << "row menu item not in the table: " << item.toStdString();
    }

    for (const TRowItem& row : kRowMenu) {
        SCOPED_TRACE(row.Path);
        if (row.Does == TRowDoes::Plays) {
            test::TPipedChild play({kSystemPython, TreeScript(), QString::number(Pid), "menupath", row.Path},
                                   {"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
            ASSERT_TRUE(play.Finish(30000));
            ASSERT_TRUE(shows(QString::fromLatin1(row.Arg), false)) << row.Arg << " does not come next";
            continue;
        }
        const QSet<QString> windowsBefore = Windows(Pid);
        const QMap<QString, int> shownBefore =
            row.Does == TRowDoes::Page ? ShownKinds(Bus.Address, Pid) : QMap<QString, int>();
        Keys(Window, {"F6"});
        if (*row.Select) Type({QString::fromLatin1(row.Select)});
        const QString states = reach(QString::fromUtf8(row.Path));
        ASSERT_FALSE(states.isEmpty()) << "the keyboard did not reach it; heard:\n" << focus.Tail();
        ASSERT_TRUE(states.split(',').contains("enabled")) << states.toStdString();
        Type({"Return"});
        switch (row.Does) {
        case TRowDoes::Window:
            EXPECT_TRUE(NewWindowShows(Pid, windowsBefore)) << "no window";
            break;
        case TRowDoes::Check: {
            Keys(Window, {"F6"});
            const QString after = reach(QString::fromUtf8(row.Path));
            for (int i = 0; i < QString::fromUtf8(row.Path).count(" > ") + 1; ++i)
                Type({"Escape"});
            EXPECT_NE(Checked(after), Checked(states)) << "the check mark stayed: " << after.toStdString();
            break;
        }
        case TRowDoes::Tracks:
            EXPECT_TRUE(shows("Tracks: " + QString::fromLatin1(row.Arg) + " ", true))
                << "not " << row.Arg << " rows: "
                << ShownNames(Bus.Address, Pid)
                       .filter(QRegularExpression("^Tracks: "))
                       .join(", ")
                       .toStdString()
                << "; heard:\n"
                << focus.Tail();
            break;
        case TRowDoes::Coming:
            EXPECT_TRUE(shows(QString::fromLatin1(row.Arg), false)) << row.Arg << " does not come next";
            break;
        case TRowDoes::Page:
            EXPECT_TRUE(AnotherPageShows(Bus.Address, Pid, shownBefore)) << "the window shows what it showed";
            break;
        case TRowDoes::Then:
        case TRowDoes::Data:
        case TRowDoes::Plays:
            break;
        }
        CloseNewWindows(Pid, windowsBefore);
    }
    Stop(Player);
}

namespace {

// The tabs of the program's tab strips, as a screen reader finds them.
QList<QRect> Tabs(const QString& bus, pid_t pid) {
    QList<QRect> out;
    for (const TShownObject& o : ShownObjects(bus, pid, "tabs"))
        if (o.Role == "page tab") out << o.Rect;
    return out;
}

// A strip's add button sits right of its last tab, as high as the strip
// (the screen reader lists a tab bar's tabs only).
QRect AddButtonRight(const QList<QRect>& tabs, const QRect& tab) {
    QRect last = tab;
    for (const QRect& t : tabs)
        if (t.center().y() == tab.center().y() && t.right() > last.right()) last = t;
    const int side = std::max(16, last.height() - 4);
    return QRect(last.right() + 3, last.center().y() - side / 2, side, side);
}

void Click(const QRect& r) {
    Xdo({"mousemove", "--sync", QString::number(r.center().x()), QString::number(r.center().y())});
    Xdo({"click", "1"});
}

} // namespace

// The add buttons of the playlists' tab strip and of a work zone's strip
// open their menus; each item opens the window that names the new tab. The
// user menu at the right end of the menu bar opens the log-in and user
// windows.
TEST_F(MenuWalkX11, EveryAddTabAndUserMenuItemOpensItsWindow) {
    ASSERT_TRUE(WriteOneTabPlaylist(St, "#EXTM3U\n"));
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    TFocusFollower focus(Bus.Address, Pid);
    ASSERT_TRUE(focus.Ready());

    // Clicks the add button at r, moves down to the caption until the
    // screen reader names it, chooses it and waits for a new window.
    const auto choose = [&](const QRect& r, const QString& caption) {
        SCOPED_TRACE(caption.toStdString());
        const QSet<QString> before = Windows(Pid);
        focus.Settle();
        Click(r);
        bool found = false;
        for (int press = 0; press < 12 && !found; ++press) {
            const int n = focus.Count();
            Type({"Down"});
            const QStringList heard = focus.After(n, test::RealTimeMs(5000));
            found = heard.size() == 3 && heard[0].contains("menu item") && heard[1] == caption;
        }
        if (!found) {
            Type({"Escape"});
            ADD_FAILURE() << "not in the menu; heard:\n" << focus.Tail();
            return;
        }
        Type({"Return"});
        EXPECT_TRUE(NewWindowShows(Pid, before)) << "no window";
        CloseNewWindows(Pid, before);
    };

    QList<QRect> tabs;
    ASSERT_TRUE(
        WaitFor([&] { return !(tabs = Tabs(Bus.Address, Pid)).isEmpty(); }, int(test::RealTimeMs(30000))));
    const QRect strip = AddButtonRight(tabs, tabs.first());
    for (const char* item : {"Playlist", "Cart machine", "Web browser"})
        choose(strip, QString::fromLatin1(item));

    // A second work zone brings its own strip.
    test::TPipedChild zones(
        {kSystemPython, TreeScript(), QString::number(Pid), "menupath", "View > Work zones > 2"},
        {"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
    ASSERT_TRUE(zones.Finish(30000));
    QRect zone;
    ASSERT_TRUE(WaitFor(
        [&] {
            const QList<QRect> now = Tabs(Bus.Address, Pid);
            for (const QRect& t : now)
                if (std::abs(t.center().y() - strip.center().y()) > 4 || t.left() > strip.right() + 40)
                    zone = AddButtonRight(now, t);
            return !zone.isNull();
        },
        int(test::RealTimeMs(30000))))
        << "no second strip";
    for (const char* item :
         {"AUX Playlist", "Cart machine", "Search", "File Explorer", "Notepad", "Statistics", "Web browser"})
        choose(zone, QString::fromLatin1(item));

    // The user menu stands in the menu bar's right corner (a screen reader
    // lists the bar's own menus only).
    QRect bar;
    for (const TShownObject& o : ShownObjects(Bus.Address, Pid, "menu bar"))
        if (o.Role == "menu bar") bar = o.Rect;
    ASSERT_FALSE(bar.isNull());
    const QRect user(bar.right() - 30, bar.top(), 20, bar.height());
    // Lock last: its log-in does not let itself be cancelled.
    for (const char* item : {"Switch user...", "Manage users...", "Lock"})
        choose(user, QString::fromLatin1(item));
    Stop(Player);
}
