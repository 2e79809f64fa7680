// The left panel's file explorer in the real player on an X server: the
// folder tree opens at the profile's folder, Ins adds the clicked file to
// the playlist, a file dragged from the tree or a cart of the cart wall onto
// the playlist lands there, and the folder chosen last is where the tree opens after a SIGTERM and a
// new start. Nodes are found through the accessibility bus; the playlist is
// read back through the message layer.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRect>

using namespace kx;
using namespace kx::e2e;

namespace {

// Where the tree's node with that caption is on the screen, once shown.
QRect NodeRect(const QString& bus, pid_t pid, const QString& caption) {
    QRect r;
    WaitFor(
        [&] {
            r = ButtonRect(bus, pid, caption, "tree item,table cell,list item");
            return !r.isNull();
        },
        int(test::RealTimeMs(30000)));
    return r;
}

void ClickAt(QPoint p) {
    Xdo({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    Xdo({"click", "1"});
}

// The operator's drag with the left button, in steps so that the program
// sees the drag start and the target under the pointer.
void DragTo(QPoint from, QPoint to) {
    Xdo({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
    Xdo({"mousedown", "1"});
    for (int i = 1; i <= 12; ++i) {
        const QPoint at = from + (to - from) * i / 12;
        Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        WaitFor([] { return false; }, 40);
    }
    WaitFor([] { return false; }, 300);
    Xdo({"mouseup", "1"});
}

} // namespace

TEST(ExplorerX11, InsAndADragFromTheTreeAddToThePlaylistAndTheFolderIsKept) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    TDesktopStation ds;
    KX_NEED(ds.Start(), "a private PulseAudio server and openbox");
    TStation& st = ds.St;
    TScreenReaderBus reader;
    ASSERT_TRUE(reader.Start(st.Env));
    reader.Join(st.Env);

    const QString music = st.Root.filePath("Music");
    ASSERT_TRUE(QDir().mkpath(music + "/Evening"));
    for (const char* name : {"alpha.wav", "beta.wav", "Evening/gamma.wav", "delta.wav"})
        ASSERT_TRUE(QFile::rename(st.Tone("t.wav", 440, 1), music + "/" + name));
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    {
        TProfileStd p;
        p.ExplorerPath = music;
        p.LeftTabIdx = 0;
        // A cart wall in work zone 2 beside the playlist.
        p.WorkZones = 2;
        TPlaylistTab& wall = p.Zone2Tabs->Add();
        wall.Caption = "Carts";
        wall.TabType = 2;
        TCartPanelSetItem& set = p.CartPanelSetZ2->Add();
        set.Cols = 2;
        set.Rows = 1;
        TCartItem& c = set.CartItems->Add();
        c.FN = music + "/delta.wav";
        c.Title = "Station ID";
        c.Len = 1000;
        set.CartItems->Add();
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }

    QString window;
    auto player = ds.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    pid_t pid = pid_t(player->processId());

    // The tree has opened the profile's folder: its files are shown.
    const QRect alpha = NodeRect(reader.Address, pid, "alpha.wav");
    Screenshot("explorer_start");
    ASSERT_FALSE(alpha.isNull()) << "the tree opens at the profile's folder";
    ClickAt(alpha.center());
    Type({"Insert"});
    QString list;
    EXPECT_TRUE(WaitFor([&] { return (list = PlayingList(st, pid)).contains("alpha.wav"); },
                        int(test::RealTimeMs(20000))))
        << list.toStdString();

    // beta.wav dragged onto the playlist, under the transport buttons.
    const QRect beta = NodeRect(reader.Address, pid, "beta.wav");
    const QRect play = ButtonRect(reader.Address, pid, "Play");
    ASSERT_FALSE(beta.isNull());
    ASSERT_FALSE(play.isNull());
    ClickAt(beta.center());
    WaitFor([] { return false; }, 800); // no double click
    DragTo(beta.center(), QPoint(play.center().x(), play.bottom() + 150));
    EXPECT_TRUE(WaitFor([&] { return (list = PlayingList(st, pid)).contains("beta.wav"); },
                        int(test::RealTimeMs(20000))))
        << list.toStdString();
    EXPECT_EQ(list.count("alpha.wav"), 1) << list.toStdString();
    EXPECT_EQ(list.count("beta.wav"), 1) << list.toStdString();
    EXPECT_TRUE(NodeRect(reader.Address, pid, "beta.wav").isValid()) << "the node stays in the tree";

    // A cart dragged onto the playlist adds its file.
    QRect cart;
    ASSERT_TRUE(WaitFor(
        [&] {
            cart = ButtonRect(reader.Address, pid, "Station ID", "label");
            return !cart.isNull();
        },
        int(test::RealTimeMs(30000))));
    DragTo(cart.center(), QPoint(play.center().x(), play.bottom() + 150));
    EXPECT_TRUE(WaitFor([&] { return (list = PlayingList(st, pid)).contains("delta.wav"); },
                        int(test::RealTimeMs(20000))))
        << list.toStdString();

    // The folder chosen last is kept through a SIGTERM.
    ClickAt(NodeRect(reader.Address, pid, "Evening").center());
    Stop(player);
    TProfileStd saved;
    ASSERT_TRUE(saved.Read(st.Data() + "Profile/Default.prf"));
    EXPECT_EQ(saved.ExplorerPath(), music + "/Evening");

    player = ds.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    pid = pid_t(player->processId());
    EXPECT_FALSE(NodeRect(reader.Address, pid, "gamma.wav").isNull()) << "the tree opens at the kept folder";
    Stop(player);
}
