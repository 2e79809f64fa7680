// The player's window on a desktop with a window manager keeps its place:
// closed and started again ten times, its frame stays where it was, and a
// stored place that would hide the title bar brings the window back onto
// the screen.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// The window manager's frame around the window: its screen position (the
// client area's less the frame's left and top extents).
QPoint FrameOnScreen(const QString& window) {
    const QString info = QString::fromUtf8(test::RunTool("xwininfo", {"-id", window}).out);
    const auto x = QRegularExpression(R"(Absolute upper-left X:\s+(-?\d+))").match(info);
    const auto y = QRegularExpression(R"(Absolute upper-left Y:\s+(-?\d+))").match(info);
    const QString extents =
        QString::fromUtf8(test::RunTool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).out).section('=', 1);
    const QStringList e = extents.split(',');
    if (!x.hasMatch() || !y.hasMatch() || e.size() != 4) return {-10000, -10000};
    return {x.captured(1).toInt() - e[0].trimmed().toInt(), y.captured(1).toInt() - e[2].trimmed().toInt()};
}

bool WriteProfile(TStation& st, int left, int top) {
    return test::WriteAll(st.Data() + "Profile/Default.prf",
                          QStringLiteral("object TProfileStd\n  FormWidth = 900\n  FormHeight = 600\n"
                                         "  FormTop = %1\n  FormLeft = %2\nend\n")
                              .arg(top)
                              .arg(left)
                              .toUtf8());
}

class DesktopFrameX11 : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_TOOL("xwininfo");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        QDir().mkpath(St.Data() + "Profile");
        ASSERT_TRUE(
            test::WriteAll(St.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    }
    // Starts the player, waits until the window manager has framed its
    // window where it stays, and gives the frame's place.
    QPoint StartAndPlace(std::unique_ptr<QProcess>& player) {
        QString window;
        player = D.Player(window);
        if (window.isEmpty()) return {-10000, -10000};
        QPoint at = FrameOnScreen(window), last;
        // Settled: the same place twice, 300 ms apart.
        WaitFor(
            [&] {
                last = at;
                test::RunTool("sleep", {"0.3"});
                at = FrameOnScreen(window);
                return at == last;
            },
            int(test::RealTimeMs(10000)));
        return at;
    }
    TDesktopStation D;
    TStation& St = D.St;
};

} // namespace

TEST_F(DesktopFrameX11, TenStartsAndClosesLeaveTheFrameWhereItWas) {
    ASSERT_TRUE(WriteProfile(St, 200, 150));
    std::unique_ptr<QProcess> player;
    const QPoint first = StartAndPlace(player);
    ASSERT_NE(first, QPoint(-10000, -10000)) << St.Errors(0).constData();
    // The frame (title bar included) is where the profile says.
    EXPECT_LE((first - QPoint(200, 150)).manhattanLength(), 2) << first.x() << "," << first.y();
    Stop(player);
    for (int i = 1; i < 10; ++i) {
        const QPoint at = StartAndPlace(player);
        EXPECT_LE(std::abs(at.x() - first.x()), 2) << "start " << i << ": " << at.x() << "," << at.y();
        EXPECT_LE(std::abs(at.y() - first.y()), 2) << "start " << i << ": " << at.x() << "," << at.y();
        Stop(player);
    }
    const QString profile = QString::fromUtf8(test::ReadAll(St.Data() + "Profile/Default.prf"));
    EXPECT_TRUE(profile.contains(QStringLiteral("FormTop = %1").arg(first.y()))) << profile.toStdString();
}

TEST_F(DesktopFrameX11, ATitleBarStoredOffTheScreenComesBackOntoIt) {
    const QSize screen = [] {
        const QStringList wh = Xdo({"getdisplaygeometry"}).split(' ');
        return QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }();
    ASSERT_GT(screen.height(), 0);
    const struct {
        const char* what;
        int left, top;
    } cases[] = {{"above the screen", 100, -300}, {"below the screen", 100, screen.height() + 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteProfile(St, c.left, c.top));
        std::unique_ptr<QProcess> player;
        const QPoint at = StartAndPlace(player);
        ASSERT_NE(at, QPoint(-10000, -10000)) << St.Errors(St.FStarts - 1).constData();
        // The whole title bar (its top 20 px) shows.
        EXPECT_GE(at.y(), 0);
        EXPECT_LE(at.y() + 20, screen.height());
        EXPECT_GE(at.x(), -1);
        EXPECT_LT(at.x(), screen.width() - 20);
        Stop(player);
    }
}
