// A web tab of the real player on a desktop with a window manager (openbox):
// the web page program's window shows inside the tab (mapped, the page's
// colour on the screen where the tab is), and deleting the tab ends the
// program, which is collected at once rather than left a zombie.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_webpage.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_pyserver.h"

#include <QtGui/QImage>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// The share of the rectangle's pixels on the screen that have the colour.
double ShareOfColour(const QRect& r, QRgb colour) {
    const QString png = BuildDir() + "/screenshots/desktop_webtab_area.png";
    QDir().mkpath(BuildDir() + "/screenshots");
    test::RunTool("ffmpeg",
                  {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size",
                   QStringLiteral("%1x%2").arg(r.width()).arg(r.height()), "-i",
                   QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(r.x()).arg(r.y()),
                   "-frames:v", "1", png});
    const QImage img(png);
    if (img.isNull()) return 0;
    qint64 hits = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++hits;
    return double(hits) / double(img.width() * img.height());
}

} // namespace

TEST(DesktopWebTabX11, TheTabShowsThePageUnderAWindowManagerAndItsProgramIsCollectedWhenItCloses) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("xwininfo");
    KX_NEED_TOOL("ffmpeg");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    TScreenReaderBus bus;
    ASSERT_TRUE(bus.Start(st.Env));
    bus.Join(st.Env);
    st.Env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    const QString log = st.Root.filePath("server.log");
    test::TPyServer server;
    const QString url = StartPageServer(st, server);
    ASSERT_FALSE(url.isEmpty());
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    {
        TProfileStd p;
        p.WorkZones = 3;
        p.FormLeft = 0;
        p.FormTop = 0;
        p.FormWidth = 1200;
        p.FormHeight = 900;
        TPlaylistTab& t = p.Zone3Tabs->Add();
        t.TabType = 1; // web
        t.Caption = "Studio";
        t.FileName = url + "/studio";
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }
    QString window;
    auto player = d.Player(window);
    const pid_t pid = pid_t(player->processId());
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    ASSERT_TRUE(WaitFor([&] { return test::ReadAll(log).contains("/loaded?/studio "); },
                        int(test::RealTimeMs(30000))))
        << test::ReadAll(log).constData();
    ASSERT_EQ(WebPrograms(st).size(), 1);
    const pid_t web = WebPrograms(st).first();

    // The program's window is mapped inside the tab, and the page shows there.
    const auto field = [](const QString& info, const char* name) {
        return info.section(QLatin1String(name), 1, 1).section('\n', 0, 0).trimmed().toInt();
    };
    QString info;
    EXPECT_TRUE(WaitFor(
        [&] {
            // The program's largest window (the toolkit keeps small helper windows too).
            info.clear();
            for (const QString& id :
                 Xdo({"search", "--pid", QString::number(web)}).split('\n', Qt::SkipEmptyParts)) {
                const QString each = QString::fromUtf8(test::RunTool("xwininfo", {"-id", id}).out);
                if (field(each, "Width:") * field(each, "Height:") >
                    field(info, "Width:") * field(info, "Height:"))
                    info = each;
            }
            return info.contains("Map State: IsViewable");
        },
        int(test::RealTimeMs(10000))))
        << info.toStdString();
    const QRect area(field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"),
                     field(info, "Width:"), field(info, "Height:"));
    ASSERT_GT(area.width(), 100) << info.toStdString();
    ASSERT_GT(area.height(), 100) << info.toStdString();
    double green = 0;
    EXPECT_TRUE(WaitFor([&] { return (green = ShareOfColour(area, qRgb(0x2a, 0x7a, 0x3a))) > 0.3; },
                        int(test::RealTimeMs(15000))))
        << "the page's colour covers " << green << " of the tab";
    // The address bar (the rest of the program's window) is shown too: not
    // all of the window is the page.
    EXPECT_LT(green, 0.99);
    Screenshot("desktop_webtab_shown");

    // The tab's menu > Delete, confirmed: the program ends and is collected.
    QRect tab;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const TShownObject& o : ShownObjects(bus.Address, pid, "tabs"))
                if (o.Role == "page tab" && o.Name == "Studio") tab = o.Rect;
            return !tab.isNull();
        },
        int(test::RealTimeMs(20000))));
    Xdo({"windowactivate", "--sync", window});
    Xdo({"mousemove", "--sync", QString::number(tab.center().x()), QString::number(tab.center().y())});
    Xdo({"click", "3"});
    test::RunTool("sleep", {"0.5"});
    Type({"Down", "Down", "Return"});
    QString question;
    ASSERT_TRUE(WaitFor([&] { return !(question = FindWindow(pid, "^Delete tab")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    Keys(question, {"y"});
    // Ended within a while; collected within a second of its end.
    ASSERT_TRUE(WaitFor(
        [&] {
            const char s = ProcessState(web);
            return s == 0 || s == 'Z';
        },
        int(test::RealTimeMs(20000))));
    EXPECT_TRUE(WaitFor([&] { return ProcessState(web) == 0; }, int(test::RealTimeMs(1000))))
        << "the ended web page program is still a zombie";
    Stop(player);
}
