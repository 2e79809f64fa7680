// How the real player's windows are drawn on a desktop at 1200 × 750, read
// from the screen: the tool bars of an AUX and a NOTE tab in a work zone
// show each button whole and none over another, the notes' font boxes name
// a family and a size, a cart cell shows its cart's name, and the windows
// opened from the menus lie wholly on the screen with their titles whole.
#include "tests/e2e/e2e_looks.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtGui/QImage>

using namespace kx;
using namespace kx::e2e;

namespace {

// A profile of one playlist tab and two work zones: zone 2 holds an AUX and
// a NOTE tab (the one shown is `shownZone2`), zone 3 a cart wall of two
// carts, the first named "Station ID".
bool WriteZonesProfile(const QString& profile, const QString& cart, int shownZone2) {
    TProfileStd p;
    p.PlaylistTabs->Clear();
    p.PlaylistTabs->Add().Caption = "Music";
    p.WorkZones = 3;
    p.FormWidth = 1200; // as the operator left it
    p.FormHeight = 750;
    p.Zone2Tabs->Clear();
    TPlaylistTab& aux = p.Zone2Tabs->Add();
    aux.Caption = "AUX";
    aux.TabType = 6;
    TPlaylistTab& note = p.Zone2Tabs->Add();
    note.Caption = "Notes";
    note.TabType = 7;
    p.Zone2TabIndex = shownZone2;
    p.CartPanelSetZ2->Clear();
    p.CartPanelSetZ2->Add().PanelType = -1;
    p.CartPanelSetZ2->Add().PanelType = -1;
    p.Zone3Tabs->Clear();
    TPlaylistTab& wall = p.Zone3Tabs->Add();
    wall.Caption = "Carts";
    wall.TabType = 2;
    p.Zone3TabIndex = 0;
    p.CartPanelSetZ3->Clear();
    TCartPanelSetItem& set = p.CartPanelSetZ3->Add();
    set.Cols = 2;
    set.Rows = 2;
    TCartItem& c = set.CartItems->Add();
    c.FN = cart;
    c.Title = "Station ID";
    c.Len = 5000;
    for (int i = 0; i < 3; ++i)
        set.CartItems->Add();
    return p.Save(profile);
}

// The whole screen as the X server shows it.
QImage Screen(const QString& name) {
    Screenshot(name);
    return QImage(BuildDir() + "/screenshots/" + name + ".png");
}

// Whether dark text ink reaches the inner edges of a button's rectangle: a
// caption cut by its button (or drawn over by a neighbour) runs into them,
// a whole one keeps the button's padding free.
bool InkAtEdges(const QImage& screen, const QRect& r) {
    if (r.width() < 12 || r.height() < 8) return true;
    for (int y = r.top() + r.height() / 4; y <= r.bottom() - r.height() / 4; ++y)
        for (int x : {r.left() + 2, r.left() + 3, r.right() - 3, r.right() - 2})
            if (screen.valid(x, y) && qGray(screen.pixel(x, y)) < 80) return true;
    return false;
}

// The frame of the X window as the window manager placed it (x, y, w, h).
QRect WindowFrame(const QString& window) {
    const QString g = Xdo({"getwindowgeometry", window});
    const auto pos = QRegularExpression(R"(Position: (-?\d+),(-?\d+))").match(g);
    const auto size = QRegularExpression(R"(Geometry: (\d+)x(\d+))").match(g);
    if (!pos.hasMatch() || !size.hasMatch()) return {};
    return {pos.captured(1).toInt(), pos.captured(2).toInt(), size.captured(1).toInt(),
            size.captured(2).toInt()};
}

QRect ScreenRect() {
    const auto m = QRegularExpression(R"((\d+) (\d+))").match(Xdo({"getdisplaygeometry"}));
    return m.hasMatch() ? QRect(0, 0, m.captured(1).toInt(), m.captured(2).toInt()) : QRect();
}

struct TDrawingStation {
    TDesktopStation D;
    TScreenReaderBus Bus;
    QString Window;
    std::unique_ptr<QProcess> Player;
    pid_t Pid = 0;
    bool Start(int shownZone2) {
        if (!D.Start() || !Bus.Start(D.St.Env)) return false;
        Bus.Join(D.St.Env);
        QDir().mkpath(D.St.Data() + "Profile");
        const QString cart = D.St.Tone("id.wav", 660, 5);
        if (!WriteZonesProfile(D.St.Data() + "Profile/Default.prf", cart, shownZone2) ||
            !test::WriteAll(D.St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"))
            return false;
        Player = D.Player(Window);
        if (Window.isEmpty()) return false;
        Pid = pid_t(Player->processId());
        Xdo({"windowmove", "--sync", Window, "0", "0"});
        return true;
    }
};

// Waits until a screen reader finds every push button named in `names`
// shown (with the further roles asked for); `shown` is what it found last.
bool ButtonsShown(const TDrawingStation& s, const QStringList& names, const QString& roles,
                  QList<TShownObject>& shown) {
    return WaitFor(
        [&] {
            shown = ShownObjects(s.Bus.Address, s.Pid, roles);
            int found = 0;
            for (const TShownObject& o : shown)
                found += o.Role == "push button" && names.contains(o.Name);
            return found == names.size();
        },
        int(test::RealTimeMs(30000)));
}

} // namespace

// The AUX tab in zone 2 at 1200 × 750: its tool bar's buttons lie side by
// side or in rows, none over another, none cutting its caption; the cart
// wall in zone 3 shows its cart's name in the cell.
TEST(LooksDrawingX11, AuxToolBarInAZoneAndANamedCart) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("ffmpeg");
    TDrawingStation s;
    KX_NEED(s.Start(0), "a private PulseAudio server, openbox and the accessibility bus");
    const QStringList tools{"New", "Open", "Save", "Add files", "Add folder", "Delete", "Settings"};
    QList<TShownObject> shown;
    ASSERT_TRUE(ButtonsShown(s, tools, "label", shown)) << "the AUX tab's tool bar";
    const QImage screen = Screen("looks_aux_zone");
    ASSERT_FALSE(screen.isNull());
    QList<TShownObject> bar;
    for (const TShownObject& o : shown)
        if (o.Role == "push button" && tools.contains(o.Name)) bar << o;
    for (int i = 0; i < bar.size(); ++i) {
        SCOPED_TRACE(bar[i].Name.toStdString());
        EXPECT_FALSE(InkAtEdges(screen, bar[i].Rect)) << "the caption is cut or drawn over";
        for (int j = i + 1; j < bar.size(); ++j)
            EXPECT_FALSE(bar[i].Rect.intersects(bar[j].Rect)) << "over " << bar[j].Name.toStdString();
    }
    bool named = false;
    for (const TShownObject& o : shown)
        named = named || (o.Role == "label" && o.Name == "Station ID" && o.Rect.height() >= 10);
    EXPECT_TRUE(named) << "the cart cell shows its cart's name";

    // The FX page (F4) in the left panel: the effect chain's buttons whole,
    // the gain read-out whole ("off") instead of a stray "of".
    Keys(s.Window, {"F4"});
    const QStringList chain{"Add", "Remove", "Move up", "Move down", "Configure"};
    ASSERT_TRUE(ButtonsShown(s, chain, "label", shown)) << "the FX page";
    const QImage fx = Screen("looks_fx_page");
    for (const TShownObject& o : shown) {
        if (o.Role == "push button" && chain.contains(o.Name)) {
            SCOPED_TRACE(o.Name.toStdString());
            EXPECT_FALSE(InkAtEdges(fx, o.Rect)) << "the caption is cut";
        }
        if (o.Role == "label") EXPECT_NE(o.Name, "of");
    }
    bool readOut = false;
    for (const TShownObject& o : shown)
        readOut = readOut || (o.Role == "label" && o.Name == "off" && o.Rect.width() >= 12);
    EXPECT_TRUE(readOut) << "the automatic gain's read-out";
    Stop(s.Player);
}

// The NOTE tab in zone 2: its tool bar is one row, its paragraph buttons
// are pictures (no letters), its font box names a family without foundry
// and its size box a size.
TEST(LooksDrawingX11, NotesToolBarIsOneRowWithItsFontAndSize) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("ffmpeg");
    TDrawingStation s;
    KX_NEED(s.Start(1), "a private PulseAudio server, openbox and the accessibility bus");
    const QStringList buttons{"B", "I", "U", "L", "C", "R"};
    QList<TShownObject> shown;
    ASSERT_TRUE(ButtonsShown(s, buttons, "combo box", shown)) << "the NOTE tab's tool bar";
    Screen("looks_note_zone");
    QList<QRect> row;
    for (const TShownObject& o : shown)
        if (buttons.contains(o.Name)) row << o.Rect;
    for (const QRect& r : row)
        EXPECT_EQ(r.top(), row[0].top()) << "the tool bar wraps";
    const QString tree = AtspiTree(s.Bus.Address, s.Pid);
    QStringList combos;
    for (const QString& line : tree.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() >= 3 && f[1] == "combo box") combos << f[2];
    }
    EXPECT_TRUE(combos.filter(QRegularExpression(R"(\[\w+\]$)")).isEmpty()) << combos.join('|').toStdString();
    EXPECT_FALSE(combos.filter(QRegularExpression(R"(^\d+$)")).isEmpty())
        << "a size: " << combos.join('|').toStdString();
    Stop(s.Player);
}

// The playlist's row menu on an empty list offers no command on the
// selected rows' files and lies on the screen; the timed pause window shows
// its whole title; Broadcasting statistics opens wholly on the screen.
TEST(LooksDrawingX11, MenusAndWindowsLieWholeOnTheScreen) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("ffmpeg");
    TDrawingStation s;
    KX_NEED(s.Start(0), "a private PulseAudio server, openbox and the accessibility bus");
    const QRect screen = ScreenRect();
    ASSERT_FALSE(screen.isNull());

    Xdo({"mousemove", "--sync", "600", "400"});
    Xdo({"click", "3"});
    QList<TShownObject> menu;
    ASSERT_TRUE(WaitFor(
        [&] {
            menu.clear();
            for (const TShownObject& o : ShownObjects(s.Bus.Address, s.Pid, "menu item"))
                if (o.Role == "menu item") menu << o;
            return !menu.isEmpty();
        },
        int(test::RealTimeMs(20000))))
        << "the row menu";
    Screenshot("looks_row_menu");
    QRect all;
    for (const TShownObject& o : menu)
        all = all.united(o.Rect);
    EXPECT_TRUE(screen.contains(all))
        << all.x() << "," << all.y() << " " << all.width() << "x" << all.height();
    bool offered = false;
    for (const QString& line : AtspiTree(s.Bus.Address, s.Pid).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() >= 4 && f[1] == "menu item" && f[2] == "Delete files from disk" &&
            f[3].contains("showing"))
            offered = offered || f[3].split(',').contains("enabled");
    }
    EXPECT_FALSE(offered) << "Delete files from disk with no row selected";
    Type({"Escape"});

    auto pause = MenuPath(s.Bus.Address, s.Pid, "Playlist > Insert timed pause...");
    QString timed;
    ASSERT_TRUE(WaitFor([&] { return !(timed = FindWindow(s.Pid, "^Timed pause$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Screenshot("looks_timed_pause");
    const QString caption = QStringLiteral("Timed pause");
    // openbox's title: a bold 8 point font, about 8 pixels a letter at most,
    // beside its picture and buttons of about 20 pixels each.
    EXPECT_GE(WindowFrame(timed).width(), 8 * int(caption.size()) + 5 * 20);
    Keys(timed, {"Escape"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(s.Pid, "^Timed pause$").isEmpty(); }, int(test::RealTimeMs(10000))));
    pause->Finish(int(test::RealTimeMs(10000)));

    auto stats = MenuPath(s.Bus.Address, s.Pid, "Tools > Broadcasting statistics...");
    QString window;
    ASSERT_TRUE(WaitFor([&] { return !(window = FindWindow(s.Pid, "^Broadcasting statistics$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    Screenshot("looks_stats_window");
    const QRect frame = WindowFrame(window);
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height() << s.D.St.Errors(0).constData();
    stats->Finish(int(test::RealTimeMs(10000)));
    Stop(s.Player);
}

// A profile of larger rows loaded from the File menu while the playlist
// shows: the rows drawn then are what a full repaint of the list draws (no
// row left at its old place under or over the new ones).
TEST(LooksDrawingX11, RowsAfterAProfileLoadAreDrawnOnceEach) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("ffmpeg");
    TDrawingStation s;
    QStringList rows;
    for (int i = 0; i < 8; ++i)
        rows << s.D.St.Tone(QStringLiteral("row%1.wav").arg(i), 300 + 50 * i, 2);
    QDir().mkpath(s.D.St.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(s.D.St.Data() + "Profile/Big_0.m3u", rows.join('\n').toUtf8()));
    {
        TProfileStd big;
        big.PlaylistTabs->Clear();
        big.PlaylistTabs->Add().Caption = "Big";
        big.MainFont->Name = "DejaVu Sans";
        big.MainFont->Height = -17;
        big.PlaylistItemSpacing = 14;
        big.FormWidth = 1200;
        big.FormHeight = 750;
        ASSERT_TRUE(big.Save(s.D.St.Data() + "Profile/Big.prf"));
    }
    ASSERT_TRUE(test::WriteAll(s.D.St.Data() + "Profile/Default_0.m3u", rows.join('\n').toUtf8()));
    KX_NEED(s.Start(0), "a private PulseAudio server, openbox and the accessibility bus");
    // The first profile's rows are shown, then the other's are loaded.
    auto load = MenuPath(s.Bus.Address, s.Pid, "File > Load profile > Big");
    load->Finish(int(test::RealTimeMs(20000)));
    QRect tab;
    ASSERT_TRUE(WaitFor([&] { return !(tab = ButtonRect(s.Bus.Address, s.Pid, "Big", "page tab")).isNull(); },
                        int(test::RealTimeMs(20000))))
        << "the loaded profile's tab";
    WaitFor([] { return false; }, 1000); // the list's own updates of the new rows
    // The rows under the tab and the list's header.
    const QRect list(tab.left() + 4, tab.bottom() + 30, 480, 260);
    const QImage shown = Screen("looks_rows_after_load").copy(list);
    // A full repaint: the window hidden and shown again.
    Xdo({"windowminimize", "--sync", s.Window});
    Xdo({"windowactivate", "--sync", s.Window});
    WaitFor([] { return false; }, 1000);
    const QImage repainted = Screen("looks_rows_repainted").copy(list);
    ASSERT_FALSE(shown.isNull());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != repainted.pixel(x, y);
    EXPECT_LT(differing, shown.width() * shown.height() / 200) << "rows drawn at two heights";
    Stop(s.Player);
}
