#pragma once
// What the tests that drive the player on the suite's X server share: a
// window manager, a screen reader's buses, screenshots.

#include "tests/e2e/e2e_support.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>

namespace kx::e2e {

inline const QString kSystemPython = QStringLiteral("/usr/bin/python3");
inline const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// What a test that reads the program through a screen reader needs.
#define KX_NEED_SCREEN_READER()                                                                              \
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),                                                         \
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");             \
    KX_NEED_TOOL("dbus-daemon");                                                                             \
    KX_NEED_TOOL("xprop");                                                                                   \
    KX_NEED(QFile::exists(kx::e2e::kBusLauncher), "the accessibility bus (at-spi2-core)");                   \
    KX_NEED(                                                                                                 \
        kx::test::RunTool(kx::e2e::kSystemPython, {"-c", "import gi; gi.require_version('Atspi', '2.0')"})   \
                .exitCode == 0,                                                                              \
        "the system's Python with the Atspi typelib (gir1.2-atspi-2.0)")

// openbox on the suite's X server, ready once it names itself on the root
// window; it ends with the object. Null when it does not come up.
inline std::unique_ptr<test::THelperProgram> StartWindowManager(const QString& configHome) {
    QDir().mkpath(configHome);
    test::THelperOptions o;
    o.env = {("XDG_CONFIG_HOME=" + configHome).toStdString()};
    o.log = configHome + "/openbox.log";
    const auto named = [] {
        return test::RunTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, {}, 10000).out.contains("window id");
    };
    // The previous test's window manager has ended, but the X server may not
    // have let go of its selection yet: a plain openbox would see "a window
    // manager is already running" and quit. --replace waits for the old one
    // to go; an openbox that quits anyway is started again until the deadline.
    QElapsedTimer clock;
    clock.start();
    const int64_t limit = test::RealTimeMs(30000);
    std::unique_ptr<test::THelperProgram> wm;
    while (clock.elapsed() < limit) {
        if (!wm || wm->Wait(0)) wm = test::THelperProgram::Start({"openbox", "--sm-disable", "--replace"}, o);
        if (wm && WaitFor(named, 500)) return wm;
    }
    std::fprintf(stderr, "openbox did not name itself on the root window; it printed:\n%s\n",
                 test::ReadAll(o.log).constData());
    return nullptr;
}

// The whole X screen as build/screenshots/<name>.png.
inline void Screenshot(const QString& name) {
    const QString folder = BuildDir() + "/screenshots";
    QDir().mkpath(folder);
    test::RunTool("ffmpeg",
                  {"-y", "-loglevel", "error", "-f", "x11grab", "-i", qEnvironmentVariable("DISPLAY"),
                   "-frames:v", "1", folder + "/" + name + ".png"});
}

// A screen reader's session: a session bus of the test's own with the
// accessibility bus on it (the registry is started by that bus when the
// program first asks), its socket in the station's runtime folder. The
// launcher leaves the bus's address on the X server's root window, where Qt
// programs look first: it is taken away at the end, before later tests
// start theirs.
class TScreenReaderBus {
public:
    TScreenReaderBus() = default;
    TScreenReaderBus(const TScreenReaderBus&) = delete;
    TScreenReaderBus& operator=(const TScreenReaderBus&) = delete;
    bool Start(const QProcessEnvironment& station) {
        FSession = std::make_unique<test::TPipedChild>(
            QStringList{"dbus-daemon", "--session", "--nofork", "--print-address"});
        if (!FSession->Started() ||
            !FSession->ReadUntil([](const QByteArray& out) { return out.contains('\n'); }, 20000))
            return false;
        Address = QString::fromUtf8(FSession->Output()).section('\n', 0, 0).trimmed();
        if (!Address.startsWith("unix:")) return false;
        test::THelperOptions o;
        o.env = {"DBUS_SESSION_BUS_ADDRESS=" + Address.toStdString(),
                 "XDG_RUNTIME_DIR=" + station.value("XDG_RUNTIME_DIR").toStdString(),
                 "HOME=" + station.value("HOME").toStdString()};
        FLauncher = test::THelperProgram::Start({kBusLauncher, "--launch-immediately"}, o);
        return FLauncher != nullptr;
    }
    ~TScreenReaderBus() {
        if (!FLauncher) return;
        FLauncher.reset();
        test::RunTool("xprop", {"-root", "-remove", "AT_SPI_BUS"}, {}, 20000);
    }
    // The station's program reaches its screen reader on the X server of the suite.
    void Join(QProcessEnvironment& env) const {
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DBUS_SESSION_BUS_ADDRESS", Address);
        env.insert("QT_ACCESSIBILITY", "1");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    QString Address;

private:
    std::unique_ptr<test::TPipedChild> FSession;
    std::unique_ptr<test::THelperProgram> FLauncher;
};

// Every object of the program's windows as the accessibility bus shows them
// (tests/e2e/atspi_tree.py), one a line "depth<TAB>role<TAB>name<TAB>states";
// empty when the walk failed.
inline QString AtspiTree(const QString& bus, pid_t pid) {
    test::TPipedChild walk(
        {kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py", QString::number(pid)},
        {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (!walk.Started() || !walk.Finish(30000) || walk.ExitCode() != 0) return {};
    return QString::fromUtf8(walk.Output());
}

// What a test needs of the desktop, and a station on it with a sound card
// (on a display, a missing one is a question that waits). The window
// manager ends with the test however that ends.
struct TDesktopStation {
    test::TPulseServer Pulse;
    std::unique_ptr<test::THelperProgram> Wm;
    TStation St;

    bool Start() {
        if (!Pulse.Start()) return false;
        St.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
        St.UseTestDisplay();
        Wm = StartWindowManager(St.Root.filePath("wm-config"));
        return Wm != nullptr;
    }
    // Starts the player and waits for its start-up and its window.
    std::unique_ptr<QProcess> Player(QString& window, const QStringList& args = {}) {
        QFile::remove(St.Data() + "startuplog.txt");
        auto p = St.Start(args);
        const pid_t pid = pid_t(p->processId());
        if (!WaitFor([&] { return St.AllDone(); }, int(test::RealTimeMs(60000)))) return p;
        WaitFor([&] { return !(window = FindWindow(pid, "^Orvalis")).isEmpty(); },
                int(test::RealTimeMs(20000)));
        return p;
    }
};

#define KX_NEED_DESKTOP()                                                                                    \
    KX_NEED_TOOL("xdotool");                                                                                 \
    KX_NEED_TOOL("openbox");                                                                                 \
    KX_NEED_TOOL("xprop");                                                                                   \
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),                                                         \
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)")

// The operator's keys to whatever has the keyboard (an open menu keeps it).
inline void Type(const QStringList& keys) {
    for (const QString& k : keys)
        Xdo({"key", "--clearmodifiers", k});
}

// The program's shown windows (an open menu or dialog is one). A tool tip is
// not: it comes while the pointer rests on a button and goes at the click,
// so counted it would hide the menu the click opens.
inline int ShownWindows(pid_t pid) {
    int n = 0;
    for (const QString& id : Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", ""})
                                 .split('\n', Qt::SkipEmptyParts))
        if (!test::RunTool("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}, {}, 20000).out.contains("TOOLTIP")) ++n;
    return n;
}

// Waits for a window more than `before` (a menu opened).
inline bool Opens(pid_t pid, int before) {
    return WaitFor([&] { return ShownWindows(pid) > before; }, int(test::RealTimeMs(20000)));
}

// The operator's keys to the window, which the window manager makes active first.
inline void Keys(const QString& window, const QStringList& keys) {
    Xdo({"windowactivate", "--sync", window});
    Type(keys);
}

// A menu of the window opened by its key (Alt+F: File), then the keys to the
// menu once it is shown (typed sooner, on a busy machine they may reach the
// window under it); with inSubmenu, Right opens the submenu of the item
// reached and those keys go to it once it is shown. False when a menu did
// not show.
inline bool InMenu(const QString& window, pid_t pid, const QString& menuKey, const QStringList& keys,
                   const QStringList& inSubmenu = {}) {
    const int shown = ShownWindows(pid);
    Keys(window, {menuKey});
    if (!Opens(pid, shown)) return false;
    Type(keys);
    if (inSubmenu.isEmpty()) return true;
    Type({"Right"});
    if (!Opens(pid, shown + 1)) return false;
    Type(inSubmenu);
    return true;
}

// The files of the playing playlist, as the player writes them for the
// playlist generator (message 0x80DE).
inline QString PlayingList(TStation& st, pid_t pid) {
    const QString file = st.Data() + "Temp/PlaylistWindow.m3u8";
    QFile::remove(file);
    st.Peer({QString::number(pid), "post", "0x80DE"});
    WaitFor([&] { return QFile::exists(file); }, int(test::RealTimeMs(10000)));
    return QString::fromUtf8(test::ReadAll(file));
}

// What a screen reader finds shown of the program, as atspi_buttons.py
// lists it (its argument after the pid: "tabs", or further roles): role,
// name and screen rectangle of each object of some width.
struct TShownObject {
    QString Role, Name;
    QRect Rect;
};
inline QList<TShownObject> ShownObjects(const QString& bus, pid_t pid, const QString& what = {}) {
    QStringList args{QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_buttons.py", QString::number(pid)};
    if (!what.isEmpty()) args << what;
    test::TPipedChild walk(QStringList{kSystemPython} + args, {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    QList<TShownObject> out;
    if (!walk.Started() || !walk.Finish(30000) || walk.ExitCode() != 0) return out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 6 && f[4].toInt() > 0)
            out.push_back({f[0], f[1], QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt())});
    }
    return out;
}

// Where the program's visible push button with that name is (its
// accessible name, else its text), as a screen reader finds it; null when
// there is none. roles: further roles to look at, comma-separated ("tree
// item": a row's cell, by its text).
inline QRect ButtonRect(const QString& bus, pid_t pid, const QString& name, const QString& roles = {}) {
    for (const TShownObject& o : ShownObjects(bus, pid, roles))
        if (o.Role != "window" && o.Name == name) return o.Rect;
    return {};
}

// The centre of ButtonRect (null when there is none).
inline QPoint ButtonCentre(const QString& bus, pid_t pid, const QString& name, const QString& roles = {}) {
    const QRect r = ButtonRect(bus, pid, name, roles);
    return r.isNull() ? QPoint() : r.center();
}

// Waits for the button as ButtonCentre finds it and clicks it with the
// mouse; false when it does not show.
inline bool ClickButton(const QString& bus, pid_t pid, const QString& name) {
    QPoint at;
    if (!WaitFor(
            [&] {
                at = ButtonCentre(bus, pid, name);
                return !at.isNull();
            },
            int(test::RealTimeMs(30000))))
        return false;
    Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    Xdo({"click", "1"});
    return true;
}

// Types a path into the file chooser whose title matches and confirms it.
// Enter may first only close the chooser's completion list: it is pressed
// again while the chooser stays. False when the chooser does not show or
// does not go.
inline bool ChooseFile(pid_t pid, const QString& title, const QString& path) {
    QString chooser;
    if (!WaitFor([&] { return !(chooser = FindWindow(pid, title)).isEmpty(); }, int(test::RealTimeMs(20000))))
        return false;
    Xdo({"windowactivate", "--sync", chooser});
    // The name field has the keyboard; what it holds is replaced.
    Type({"ctrl+a"});
    Xdo({"type", "--delay", "5", path});
    for (int i = 0; i < 5; ++i) {
        Type({"Return"});
        if (WaitFor([&] { return FindWindow(pid, title).isEmpty(); }, int(test::RealTimeMs(3000))))
            return true;
    }
    return false;
}

// SIGTERM, and the player ends cleanly.
// The library window of a started Base, sized 1000x600 and active; empty
// when it did not show within 30 s.
inline QString LibraryWindow(pid_t pid) {
    QString window;
    if (!WaitFor([&] { return !(window = FindWindow(pid, "^Music Library")).isEmpty(); },
                 int(test::RealTimeMs(30000))))
        return {};
    Xdo({"windowsize", "--sync", window, "1000", "600"});
    Xdo({"windowactivate", "--sync", window});
    test::RunTool("sleep", {"0.5"});
    return window;
}

// Clicks a window's bottom row of buttons sharing its width: at share of the
// width, 22 px above its bottom edge, the window raised first. False when
// the window's size cannot be read.
inline bool ClickBottomRow(const QString& window, double share) {
    const QStringList geometry = Xdo({"getwindowgeometry", "--shell", window}).split('\n');
    const int w = geometry.filter("WIDTH=").value(0).section('=', 1).toInt();
    const int h = geometry.filter("HEIGHT=").value(0).section('=', 1).toInt();
    if (w <= 0) return false;
    Xdo({"windowactivate", "--sync", window});
    Xdo({"mousemove", "--window", window, QString::number(int(w * share)), QString::number(h - 22)});
    Xdo({"click", "1"});
    return true;
}

inline void Stop(std::unique_ptr<QProcess>& p) {
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(p->exitCode(), 0);
}

// Base started by a running player's menu command ("fromplayer", the
// player's endpoint, a library or a blank, the profile) and its library
// window once shown (empty when it did not come within 30 s).
struct TBaseFromPlayer {
    std::unique_ptr<QProcess> Process;
    pid_t Pid = 0;
    QString Window;
};
inline TBaseFromPlayer StartBaseFromPlayer(TStation& st, qint64 playerId, const QString& library = {}) {
    TBaseFromPlayer b;
    b.Process = st.Start({"fromplayer", QString::number(playerId), library.isEmpty() ? QStringLiteral(" ") : library,
                          st.Data() + "Profile/Default.prf"},
                         BuildDir() + "/programs/Base");
    b.Pid = pid_t(b.Process->processId());
    WaitFor([&] { return !(b.Window = FindWindow(b.Pid, "^Music Library")).isEmpty(); },
            int(test::RealTimeMs(30000)));
    return b;
}

// system.ini with the seven output roles: a role given a device plays there
// (role 0 on the server's default sink unless given), the others unused.
// A profile of one playlist tab, "PL", holding the given M3U text.
inline bool WriteOneTabPlaylist(TStation& st, const QByteArray& m3u) {
    return test::WriteAll(st.Data() + "Profile/Default_0.m3u", m3u) &&
           test::WriteAll(st.Data() + "Profile/Default.prf",
                          "object TProfileStd\n  PlaylistTabs = <\n    item\n      Caption = 'PL'\n"
                          "    end>\n  LastPlaylistTabIndex = 0\nend\n");
}

inline bool WriteOutputRoles(TStation& st, const std::map<int, QString>& devices) {
    QStringList items;
    for (int role = 0; role < 7; ++role) {
        const auto it = devices.find(role);
        const QString id = it != devices.end() ? it->second : role == 0 ? QStringLiteral(":default") : QString();
        QString item = QStringLiteral("    item\n      Method = %1\n").arg(id.isEmpty() ? -1 : 0);
        if (role > 0) item += id.isEmpty() ? "      DevType = odNotUsed\n" : "      DevType = odRegular\n";
        if (!id.isEmpty()) item += "      DeviceID = '" + id + "'\n";
        items << item + "    end";
    }
    return test::WriteAll(st.Data() + "system.ini",
                          ("object TSystemIni\n  OutputDevice = <\n" + items.join('\n') + ">\nend\n").toUtf8());
}

} // namespace kx::e2e
