// The real web page program in a real web tab frame on a real X server,
// showing pages of a local web server: its window inside the panel, the
// address records both ways, typing and the shared history, the buttons,
// and how it ends.
#include "tests/support/kx_screenshot.h"
#include "webbrowser/tests/web_fixture.h"

#include <QtGui/QScreen>

#include <sys/wait.h>

namespace kx::test {
namespace {

class WebProgramX11 : public WebProgramFixture {};

// The geometry xwininfo reports for a window: "WxH+X+Y" of its line.
QString TreeLine(const QString& tree, quint64 window) {
    const QString hex = QStringLiteral("0x%1").arg(window, 0, 16);
    for (const QString& l : tree.split(u'\n'))
        if (l.trimmed().startsWith(hex + u' ')) return l.trimmed();
    return {};
}

TEST_F(WebProgramX11, ThePageShowsInsideThePanelAndFollowsItsSize) {
    KX_NEED_X11();
    KX_NEED_TOOL("xwininfo");
    TWebBrowserFr* f = NewTab(Url("/studio"));
    ASSERT_TRUE(WaitFor([&] { return f->ChildWindow() != 0; }));
    EXPECT_EQ(f->ChildWindow(), int32_t(f->ProgramPid())) << "attached with its own endpoint";
    ASSERT_TRUE(WaitFor([&] { return Loaded("/studio"); })) << Requests().join('\n').toStdString();
    auto childLine = [&] {
        const auto r = RunTool("xwininfo", {"-tree", "-id", QString::number(f->Panel1->winId())});
        return TreeLine(QString::fromUtf8(r.out), f->ChildX11Window());
    };
    auto hasSize = [&](QSize s) {
        return childLine().contains(QStringLiteral(" %1x%2+0+0").arg(s.width()).arg(s.height()));
    };
    ASSERT_TRUE(WaitFor([&] { return hasSize(f->Panel1->size()); }))
        << RunTool("xwininfo", {"-tree", "-id", QString::number(f->Panel1->winId())}).out.toStdString()
        << " child " << std::hex << f->ChildX11Window();

    Host.resize(800, 500);
    ASSERT_TRUE(WaitFor([&] { return f->Panel1->size() == QSize(800, 500) && hasSize(QSize(800, 500)); }))
        << childLine().toStdString();

    // The host's picture (as the X server draws it) shows the page.
    EXPECT_TRUE(WaitFor([&] { return ShowsPage(30, 30); }));
    SaveScreenshot(Host.screen()->grabWindow(Host.winId()).toImage(), QStringLiteral("wb_main_in_web_tab"));
}

// A new tab has no address yet: the page stays empty and no message box
// covers it (the picture's middle shows the next page, not a box).
TEST_F(WebProgramX11, ANewTabWithoutAddressShowsNoMessage) {
    KX_NEED_X11();
    TWebBrowserFr* f = NewTab(QString());
    ASSERT_TRUE(WaitFor([&] { return f->ChildWindow() != 0; }));
    f->SetLastNavAddress(Url("/next"));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/next"); }));
    EXPECT_TRUE(WaitFor([&] { return ShowsPage(Host.width() / 2, Host.height() / 2); }));
}

TEST_F(WebProgramX11, AddressRecordsTravelBothWaysAndStrangersChangeNothing) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    TWebBrowserFr* f = NewTab(Url("/first"));
    ASSERT_TRUE(WaitFor([&] { return f->ChildWindow() != 0 && Loaded("/first"); }));
    const int32_t program = int32_t(f->ProgramPid());

    // 254 characters from the frame: exactly that address.
    const QString base = Url("/");
    const QString a254 = base + QString(254 - base.size(), u'a');
    f->SetLastNavAddress(a254);
    ASSERT_TRUE(WaitFor([&] { return Served(a254.mid(base.size() - 1)) == 1; }))
        << Requests().join('\n').toStdString();

    // A record of the form 1 + n (255 characters, 256 bytes) from the host's
    // process: all 255 characters.
    auto host = ipc::TIpcEndpoint::Open(-1, [](const ipc::TIpcMessage&) { return 0; });
    ASSERT_TRUE(host);
    const QString a255 = base + QString(255 - base.size(), u'b');
    QByteArray rec = char(255) + a255.toLatin1();
    int32_t result = 0;
    ASSERT_TRUE(host->SendCopyData(program, host->Id(), 1, rec, 5000, &result));
    ASSERT_TRUE(WaitFor([&] { return Served(a255.mid(base.size() - 1)) == 1; }));

    // Records that change nothing: another dwData, no data, another process.
    ASSERT_TRUE(
        host->SendCopyData(program, host->Id(), 2, ipc::EncodeBrowserAddress(Url("/dw2")), 5000, &result));
    ASSERT_TRUE(host->SendCopyData(program, host->Id(), 1, {}, 5000, &result));
    const QString stranger = QStringLiteral(R"(
import socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
a = sys.argv[2].encode()
data = bytes([len(a)]) + a + bytes(254 - len(a))
s.sendall(struct.pack('<IB3xIIiiII', 0x314D584B, 4, 1, 0x4A, 0, 0, 1, len(data)) + data)
s.settimeout(5); r = s.recv(32); print(struct.unpack('<IB3xIIiiII', r)[5])
)");
    const auto r = RunTool("python3", {"-c", stranger, ipc::EndpointPath(program), Url("/stranger")});
    EXPECT_EQ(r.out.trimmed(), "0") << r.err.toStdString();
    f->SetLastNavAddress(Url("/after"));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/after"); }));
    EXPECT_EQ(Served("/dw2") + Served("/stranger"), 0);
    EXPECT_EQ(f->LastNavAddress(), Url("/after")) << "records from the frame are not sent back";

    // Typed with Enter: the frame hears it (as a record) and the page goes there.
    TypeAddress(f->ChildX11Window(), Url("/typed"));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/typed"); }))
        << Requests().join('\n').toStdString() << RunTool("xdotool", {"getmouselocation"}).out.toStdString()
        << " focus " << RunTool("xdotool", {"getwindowfocus"}).out.toStdString() << std::hex << " child "
        << f->ChildX11Window() << RunTool("xwininfo", {"-root", "-tree"}).out.toStdString();
    EXPECT_TRUE(WaitFor([&] { return f->LastNavAddress() == Url("/typed"); }));
    // 300 characters typed reach the frame as their first 254.
    const QString a300 = base + QString(300 - base.size(), u'c');
    TypeAddress(f->ChildX11Window(), a300);
    EXPECT_TRUE(WaitFor([&] { return f->LastNavAddress() == a300.left(254); })) << f->LastNavAddress().size();

    ASSERT_TRUE(WaitFor([&] { return Loaded(a300.mid(base.size() - 1)); }));

    // A file address: an error box, and the page shown stays (the local file
    // would show on white).
    const int windows = VisibleWindows(program).size();
    TypeAddress(f->ChildX11Window(), QStringLiteral("file:///etc/passwd"));
    EXPECT_TRUE(WaitFor([&] { return VisibleWindows(program).size() > windows; })) << "the error box";
    Pause(500);
    EXPECT_TRUE(WaitFor([&] { return ShowsPage(30, 30); }));
}

TEST_F(WebProgramX11, TypedAddressesMakeTheSharedHistoryOfEveryTab) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    TWebBrowserFr* a = NewTab(Url("/a"));
    TWebBrowserFr* b = NewTab(Url("/b"));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/a") && Loaded("/b"); }));
    for (int i = 1; i <= 9; ++i) {
        TypeAddress((i % 2 ? a : b)->ChildX11Window(), Url(QStringLiteral("/h%1").arg(i)));
        ASSERT_TRUE(WaitFor([&] { return Loaded(QStringLiteral("/h%1").arg(i)); })) << i;
    }
    QString expected;
    for (int i = 9; i >= 2; --i)
        expected += Url(QStringLiteral("/h%1").arg(i)) + QStringLiteral("\r\n");
    EXPECT_EQ(QString::fromLatin1(ipc::ReadBrowserHistory()), expected);
    ASSERT_TRUE(WaitFor([&] { return Profile().BrowserHistory() == expected; }))
        << "WM_BROWSER_HISTORY_CHANGED copied the block into the profile";

    // Known already: the order stays, and the frame still hears of it.
    Profile().BrowserHistory = QString();
    TypeAddress(a->ChildX11Window(), Url("/h5"));
    EXPECT_TRUE(WaitFor([&] { return Profile().BrowserHistory() == expected; }));
    EXPECT_EQ(QString::fromLatin1(ipc::ReadBrowserHistory()), expected);

    // The other tab's list offers what this one entered: open the list of b
    // (F4) and pick its second entry.
    TypeAddress(b->ChildX11Window(), QString(), false);
    Xdo({"key", "F4"});
    Pause(300);
    Xdo({"key", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitFor([&] { return b->LastNavAddress() == Url("/h8"); }))
        << b->LastNavAddress().toStdString();
    EXPECT_EQ(QString::fromLatin1(ipc::ReadBrowserHistory()), expected) << "picking changes no history";
}

TEST_F(WebProgramX11, ALongHistoryIsCutAndAMissingBlockFailsNothing) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    // Eight addresses of 375 characters: 3016 characters with their CR LF.
    QByteArray history;
    for (int i = 0; i < 8; ++i)
        history += Url(QStringLiteral("/old%1/").arg(i)).toLatin1().leftJustified(375, 'o') + "\r\n";
    // The tab writes the profile's history into the block when it starts.
    Profile().BrowserHistory = QString::fromLatin1(history);
    TWebBrowserFr* f = NewTab(Url("/start"));
    ASSERT_TRUE(WaitFor([&] { return f->ChildWindow() != 0 && Loaded("/start"); }));
    TypeAddress(f->ChildX11Window(), Url("/new"));
    ASSERT_TRUE(WaitFor([&] { return ipc::ReadBrowserHistory().startsWith(Url("/new\r\n").toLatin1()); }));
    const QByteArray cut = ipc::ReadBrowserHistory();
    EXPECT_EQ(cut.size(), 2046);
    EXPECT_TRUE(cut.endsWith(history.left(2046 - Url("/new\r\n").size()).right(20))) << "the last line cut";

    // A program without the block (its temporary folder cannot hold the
    // block's key): typing still navigates and reaches the frame, the history
    // reads empty and the host's block stays as it was.
    qputenv("TMPDIR", QString(Base + "/missing/tmp").toUtf8());
    Profile().BrowserHistory = QStringLiteral("http://kept/\r\n");
    TWebBrowserFr* g = NewTab(Url("/blockless"));
    ASSERT_TRUE(WaitFor([&] { return g->ChildWindow() != 0 && Loaded("/blockless"); }));
    TypeAddress(g->ChildX11Window(), Url("/typed-blockless"));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/typed-blockless"); }));
    EXPECT_TRUE(WaitFor([&] { return g->LastNavAddress() == Url("/typed-blockless"); }));
    EXPECT_EQ(ipc::ReadBrowserHistory(), "http://kept/\r\n");
}

// Whether the button at x of the program's bar shows its coloured image
// (enabled) rather than the grey one.
bool Coloured(QScreen* screen, quint64 window, int x) {
    const QImage img = screen->grabWindow(WId(window), x, 2, 22, 22).toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int i = 0; i < img.width(); ++i) {
            const QColor c = img.pixelColor(i, y);
            if (std::abs(c.red() - c.blue()) > 40 || std::abs(c.green() - c.blue()) > 40) return true;
        }
    return false;
}

TEST_F(WebProgramX11, BackForwardRefreshAndStop) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    TWebBrowserFr* f = NewTab(Url("/one"));
    ASSERT_TRUE(WaitFor([&] { return f->ChildWindow() != 0 && Loaded("/one"); }));
    const quint64 w = f->ChildX11Window();
    const int program = int(f->ProgramPid());
    const int windows = VisibleWindows(program).size();
    Keys(w, {"alt+Left"}); // Back with no earlier page
    Pause(500);
    EXPECT_EQ(VisibleWindows(program).size(), windows) << "nothing shown";
    EXPECT_EQ(Served("/one"), 1);
    EXPECT_EQ(Shown("/one"), 1);
    EXPECT_FALSE((RaiseHost(), Coloured(Host.screen(), w, 2))) << "Back is disabled";

    f->SetLastNavAddress(Url("/two"));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/two"); }));
    EXPECT_TRUE(WaitFor([&] { return (RaiseHost(), Coloured(Host.screen(), w, 2)); }))
        << "Back enabled after two pages";
    EXPECT_FALSE((RaiseHost(), Coloured(Host.screen(), w, 26))) << "Forward still disabled";
    Keys(w, {"alt+Left"});
    ASSERT_TRUE(WaitFor([&] { return Shown("/one") == 2; }))
        << Requests().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(WaitFor([&] { return (RaiseHost(), Coloured(Host.screen(), w, 26)); })) << "Forward enabled";
    Keys(w, {"alt+Right"});
    ASSERT_TRUE(WaitFor([&] { return Shown("/two") == 2; }));

    // Refresh asks the server again, past any cache.
    const int twos = Served("/two");
    Keys(w, {"F5"});
    ASSERT_TRUE(WaitFor([&] { return Served("/two") == twos + 1; }));
    EXPECT_TRUE(Requests().filter(QStringLiteral("/two ")).last().contains(QStringLiteral("no-cache")))
        << Requests().join('\n').toStdString();

    // Stop ends the loading of a page the server holds back.
    f->SetLastNavAddress(Url("/slow"));
    ASSERT_TRUE(WaitFor([&] { return Served("/slow") == 1; }));
    Pause(300);
    Keys(w, {"Escape"});
    EXPECT_TRUE(WaitFor([&] { return Requests().contains(QStringLiteral("aborted /slow")); }));
}

TEST_F(WebProgramX11, EndsOnTheCloseRequestAndWithItsHost) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    KX_NEED_TOOL("xmessage");
    // The close request of the panel's owner: exit code 0 within 2 s.
    quint64 window = 0;
    auto frame = ipc::TIpcEndpoint::Open(-1, [&window](const ipc::TIpcMessage& m) {
        if (m.Msg != ipc::WM_BROWSER_ATTACH || m.CopyData) return 0;
        window = quint32(m.LParam);
        return 1;
    });
    QWidget panel;
    panel.resize(300, 200);
    panel.show();
    const QString exe = Program + "/orvalis_webbrowser";
    auto p = THelperProgram::Start({exe, QString::number(panel.winId()), QString::number(frame->Id())});
    ASSERT_TRUE(p);
    ASSERT_TRUE(WaitFor([&] { return window != 0; }));
    // WM_BROWSER_SETSIZE: at (0, 0) of the panel with that size.
    auto geometry = [&] {
        const QString info = QString::fromUtf8(RunTool("xwininfo", {"-id", QString::number(window)}).out);
        const auto value = [&](const char* key) {
            const qsizetype at = info.indexOf(QLatin1String(key));
            return at < 0 ? -1 : info.mid(at + qsizetype(strlen(key))).section(u'\n', 0, 0).trimmed().toInt();
        };
        return QList<int>{value("Relative upper-left X:"), value("Relative upper-left Y:"), value("Width:"),
                          value("Height:")};
    };
    // Put into the panel first, with the panel's size.
    ASSERT_TRUE(WaitFor([&] { return geometry() == QList<int>{0, 0, 300, 200}; }));
    ASSERT_TRUE(frame->Post(int32_t(p->Pid()), ipc::WM_BROWSER_SETSIZE, 250, 150));
    EXPECT_TRUE(WaitFor([&] {
        return geometry() == QList<int>{0, 0, 250, 150};
    })) << geometry()[2]
        << 'x' << geometry()[3];
    // How soon it ends is the web program benchmark's; here only that it ends.
    ASSERT_TRUE(frame->Post(int32_t(p->Pid()), ipc::WM_CLOSE_REQUEST, 0, 0));
    ASSERT_TRUE(p->Wait(RealTimeMs(15000)));
    EXPECT_EQ(p->ExitCode(), 0);

    // Both arguments 0: ends at once, nothing mapped.
    auto zero = THelperProgram::Start({exe, "0", "0"});
    ASSERT_TRUE(zero);
    ASSERT_TRUE(zero->Wait(RealTimeMs(15000)));
    EXPECT_EQ(zero->ExitCode(), 0);

    // No frame: an unattached borderless window off-screen, which still ends
    // when the process owning the panel is killed.
    auto host = THelperProgram::Start({"xmessage", "-name", "webhost", "host"});
    ASSERT_TRUE(host);
    QStringList hw;
    ASSERT_TRUE(WaitFor([&] {
        hw = QString::fromUtf8(RunTool("xdotool", {"search", "--onlyvisible", "--classname", "webhost"}).out)
                 .split(u'\n', Qt::SkipEmptyParts);
        return !hw.isEmpty();
    }));
    auto alone = THelperProgram::Start({exe, hw.first()});
    ASSERT_TRUE(alone);
    // Its window off-screen (the toolkit may make the window anew once, when
    // the page view first draws: asked until it holds).
    QString where;
    EXPECT_TRUE(WaitFor([&] {
        for (const QString& w : VisibleWindows(alone->Pid())) {
            where = QString::fromUtf8(RunTool("xwininfo", {"-id", w}).out);
            if (where.contains(QStringLiteral("Absolute upper-left X:  -1000"))) return true;
        }
        return false;
    })) << where.toStdString();
    host->Signal(SIGKILL);
    EXPECT_TRUE(alone->Wait(RealTimeMs(15000)));
}

// A player that cannot embed windows (Wayland) gives no panel: the page
// opens in a window of its own, the frame is told (no X11 id) and heard,
// and the close request still ends the program.
TEST_F(WebProgramX11, WithoutAPanelThePageHasAWindowOfItsOwn) {
    KX_NEED_X11();
    bool attached = false;
    int32_t lParam = -1, program = 0;
    std::unique_ptr<ipc::TIpcEndpoint> frame;
    frame = ipc::TIpcEndpoint::Open(-1, [&](const ipc::TIpcMessage& m) {
        if (m.Msg != ipc::WM_BROWSER_ATTACH || m.CopyData) return 0;
        attached = true;
        lParam = m.LParam;
        program = m.WParam;
        QueueInMainThread([&] {
            int32_t r = 0;
            frame->SendCopyData(program, frame->Id(), 1, ipc::EncodeBrowserAddress(Url("/own")), 5000, &r);
        });
        return 1;
    });
    THelperOptions options;
    options.env = {"QT_QPA_PLATFORM=offscreen"};
    auto p =
        THelperProgram::Start({Program + "/orvalis_webbrowser", "0", QString::number(frame->Id())}, options);
    ASSERT_TRUE(p);
    ASSERT_TRUE(WaitFor([&] { return attached; }));
    EXPECT_EQ(lParam, 0);
    EXPECT_EQ(program, int32_t(p->Pid()));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/own"); })) << Requests().join('\n').toStdString();
    ASSERT_TRUE(frame->Post(program, ipc::WM_CLOSE_REQUEST, 0, 0));
    ASSERT_TRUE(p->Wait(RealTimeMs(15000)));
    EXPECT_EQ(p->ExitCode(), 0);
}

} // namespace
} // namespace kx::test
