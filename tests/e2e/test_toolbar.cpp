// The main tool bar and the kept layout of the real player on a desktop, as
// an operator and a screen reader meet them: the tool bar's buttons are
// found by their names and run their commands (the left panel goes and
// comes back, the add-folder button asks for a folder); the left panel made
// narrower and the tool bar switched off in the View menu are as they were
// after a SIGTERM and a restart, the playlist's column layout (a hidden
// column among it) is kept through both, and the switch brings the tool
// bar back.
#include "tests/e2e/e2e_desktop.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <csignal>
#include <memory>
#include <string>

using namespace kx;
using namespace kx::e2e;

namespace {

// A screen reader's click on the menu item of that caption; true when the
// item was there.
bool ClickMenuItem(const QString& bus, pid_t pid, const QString& caption) {
    test::TPipedChild click({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                             QString::number(pid), "menu", caption},
                            {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    return click.Started() && click.Finish(30000) && click.ExitCode() == 0;
}

// A mouse drag on the X server from one point to another.
void Drag(QPoint from, QPoint to) {
    Xdo({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
    Xdo({"mousedown", "1"});
    // In steps, as a hand moves it, and a rest at the end before the release.
    for (int i = 1; i <= 8; ++i) {
        const QPoint at = from + (to - from) * i / 8;
        Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    }
    Xdo({"sleep", "0.3"});
    Xdo({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
    Xdo({"mouseup", "1"});
}

// The left edge of a window on the screen (xdotool's id).
int WindowX(const QString& window) {
    for (const QString& line : Xdo({"getwindowgeometry", "--shell", window}).split('\n'))
        if (line.startsWith("X=")) return line.mid(2).toInt();
    return 0;
}

class TToolBarDesk : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_SCREEN_READER();
        KX_NEED_TOOL("ffmpeg");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        ASSERT_TRUE(Bus.Start(St.Env));
        Bus.Join(St.Env);
        QDir().mkpath(St.Data());
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
        const QString programme = St.Tone("programme.wav", 440, 60);
        List = St.Media + "/show.m3u8";
        ASSERT_TRUE(test::WriteAll(List, ("#EXTM3U\r\n" + programme + "\r\n").toUtf8()));
    }

    // Starts the player and waits until a screen reader finds its transport.
    std::unique_ptr<QProcess> Start(const QStringList& args = {}) {
        auto p = D.Player(Window, args);
        Pid = pid_t(p->processId());
        WaitFor([&] { return !Rect("Prev. track").isNull(); }, int(test::RealTimeMs(30000)));
        return p;
    }
    void Terminate(std::unique_ptr<QProcess>& p) {
        ASSERT_EQ(::kill(Pid, SIGTERM), 0);
        ASSERT_TRUE(p->waitForFinished(int(test::RealTimeMs(60000))));
        EXPECT_EQ(p->exitCode(), 0) << St.Errors(0).constData();
    }
    QRect Rect(const QString& name, const QString& roles = {}) const {
        return ButtonRect(Bus.Address, Pid, name, roles);
    }
    std::unique_ptr<TProfileStd> Saved() const {
        auto p = std::make_unique<TProfileStd>();
        p->Read(St.Data() + "Profile/Default.prf");
        return p;
    }

    TDesktopStation D;
    TStation& St = D.St;
    TScreenReaderBus Bus;
    QString List, Window;
    pid_t Pid = 0;
};

class ToolBarX11 : public TToolBarDesk {};
class LayoutX11 : public TToolBarDesk {};

} // namespace

TEST_F(ToolBarX11, ItsButtonsAreFoundByNameAndRunTheirCommands) {
    auto player = Start();
    ASSERT_FALSE(Window.isEmpty()) << St.Errors(0).constData();
    // Every button of the row, as a screen reader names it.
    for (const char* name :
         {"New (Ctrl+N)", "Open (Ctrl+O)", "Save (Ctrl+S)", "Save As...", "Add file", "Add Folder",
          "Insert playlist", "Add tracks from playlist", "Settings (Ctrl+Shift+O)", "Stream archive",
          "Work zones: 1", "Work zones: 2", "Work zones: 3", "Left panel"})
        EXPECT_FALSE(Rect(name).isNull()) << name << " is not on the tool bar";
    Screenshot("ToolBarX11_row");

    // The left-panel button: the playlist zone takes the panel's room, and
    // gives it back at the second click.
    const int prevX = Rect("Prev. track").x();
    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "Left panel"));
    EXPECT_TRUE(WaitFor([&] { return Rect("Prev. track").x() < prevX - 200; }, int(test::RealTimeMs(10000))))
        << Rect("Prev. track").x() << " from " << prevX;
    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "Left panel"));
    EXPECT_TRUE(
        WaitFor([&] { return std::abs(Rect("Prev. track").x() - prevX) <= 3; }, int(test::RealTimeMs(10000))))
        << Rect("Prev. track").x() << " from " << prevX;

    // The add-folder button asks for the folder; Escape cancels it.
    const int shown = ShownWindows(Pid);
    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "Add Folder"));
    EXPECT_TRUE(WaitFor([&] { return ShownWindows(Pid) > shown; }, int(test::RealTimeMs(20000))));
    Screenshot("ToolBarX11_folder");
    Type({"Escape"});
    EXPECT_TRUE(WaitFor([&] { return ShownWindows(Pid) == shown; }, int(test::RealTimeMs(20000))));
    Terminate(player);
}

TEST_F(LayoutX11, PanelWidthColumnsAndTheToolBarSwitchSurviveASigtermAndARestart) {
    // The playlist's columns as the operator left them: a wide title and a
    // column hidden in the column dialog (width 0).
    const int widths[] = {30, 40, 333, 60, 0};
    {
        TProfileStd p;
        for (int i = 0; i < 5; ++i) {
            TMyColumn& c = p.Col_Master->Add();
            c.Idx = i;
            c.Width = widths[i];
        }
        QDir().mkpath(St.Data() + "Profile");
        ASSERT_TRUE(p.Save(St.Data() + "Profile/Default.prf"));
    }
    const auto columnsKept = [&](const TProfileStd& p) {
        if (p.Col_Master->Count() < 5) return false;
        for (int i = 0; i < 5; ++i)
            if ((*p.Col_Master)[i].Idx() != i || (*p.Col_Master)[i].Width() != widths[i]) return false;
        return true;
    };
    auto player = Start({"list", List});
    ASSERT_FALSE(Window.isEmpty()) << St.Errors(0).constData();
    const int leftBefore = Saved()->Sz_Width();

    // The splitter right of the left panel sits just left of the transport
    // row (the first button stands 9 pixels into the playlist zone): 60
    // pixels to the left, the left panel narrower.
    const QRect prev = Rect("Prev. track");
    Drag({prev.x() - 11, prev.center().y()}, {prev.x() - 11 - 60, prev.center().y()});
    ASSERT_TRUE(
        WaitFor([&] { return Rect("Prev. track").x() <= prev.x() - 50; }, int(test::RealTimeMs(10000))))
        << Rect("Prev. track").x() << " from " << prev.x();
    // Where the transport row starts in the window (the window manager may
    // place the window elsewhere after the restart).
    const int prevX = Rect("Prev. track").x() - WindowX(Window);

    // View › Tool bar: the row goes.
    ASSERT_TRUE(ClickMenuItem(Bus.Address, Pid, "Tool bar"));
    EXPECT_TRUE(WaitFor([&] { return Rect("New (Ctrl+N)").isNull(); }, int(test::RealTimeMs(10000))));
    Screenshot("LayoutX11_before");
    Terminate(player);

    {
        const auto saved = Saved();
        EXPECT_FALSE(saved->ShowToolBar());
        EXPECT_LE(saved->Sz_Width(), leftBefore - 50);
        EXPECT_TRUE(columnsKept(*saved));
    }

    // After the restart: the same panel width, no tool bar; the switch
    // brings the row back, and the columns are still as they were.
    player = Start();
    ASSERT_FALSE(Window.isEmpty()) << St.Errors(1).constData();
    Screenshot("LayoutX11_after");
    EXPECT_NEAR(Rect("Prev. track").x() - WindowX(Window), prevX, 2);
    EXPECT_TRUE(Rect("New (Ctrl+N)").isNull());
    ASSERT_TRUE(ClickMenuItem(Bus.Address, Pid, "Tool bar"));
    EXPECT_TRUE(WaitFor([&] { return !Rect("New (Ctrl+N)").isNull(); }, int(test::RealTimeMs(10000))));
    Terminate(player);
    const auto saved = Saved();
    EXPECT_TRUE(saved->ShowToolBar());
    EXPECT_TRUE(columnsKept(*saved));
}
