// The web tab with the real web page program on a real X server, showing
// pages of a local web server: the program's window inside the tab's panel,
// the address both ways, the shared history block, strangers ignored, a tab
// deleted while its program does not answer, a killed program. A stand-in
// program shows what the real one cannot: a program that dies at once. The
// history block and the address record without a window.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "mainwindow/fr_WebBrowser.h"
#include "mainwindow/ov_zones.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_stallmeter.h"
#include "tests/support/kx_xvfb.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_threads.h"
#include "webbrowser/tests/web_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <csignal>

#include <sys/wait.h>

namespace kx::test {
namespace {

TEST(BrowserIpc, HistoryBlockKeepsAtMost2046BytesAndRecordsAtMost254Characters) {
    ASSERT_TRUE(ipc::OpenBrowserHistoryMapping());
    EXPECT_TRUE(ipc::BrowserHistoryMappingName().endsWith(QStringLiteral("-%1").arg(getuid())));
    ipc::WriteBrowserHistory({});
    EXPECT_EQ(ipc::ReadBrowserHistory(), QByteArray()) << "an empty block is an empty history";
    QByteArray long3000(3000, 'h');
    long3000[2045] = 'L';
    ipc::WriteBrowserHistory(long3000);
    const QByteArray back = ipc::ReadBrowserHistory();
    EXPECT_EQ(back.size(), 2046);
    EXPECT_EQ(back.back(), 'L');
    ipc::WriteBrowserHistory("a\r\nb\r\n");
    EXPECT_EQ(ipc::ReadBrowserHistory(), "a\r\nb\r\n") << "a shorter text ends at its zero byte";

    const QString address300 = QStringLiteral("http://example.org/") + QString(281, u'x');
    const QByteArray rec = ipc::EncodeBrowserAddress(address300);
    EXPECT_EQ(rec.size(), 255);
    EXPECT_EQ(uchar(rec[0]), 254);
    EXPECT_EQ(ipc::DecodeBrowserAddress(1, rec), address300.left(254));
    QByteArray lying = ipc::EncodeBrowserAddress(QStringLiteral("http://a/"));
    lying[0] = char(250); // a length beyond the data: never more than size − 1
    lying.truncate(12);
    EXPECT_EQ(ipc::DecodeBrowserAddress(1, lying)->size(), 11);
    EXPECT_FALSE(ipc::DecodeBrowserAddress(2, rec).has_value());
    EXPECT_FALSE(ipc::DecodeBrowserAddress(1, {}).has_value());
    const ipc::TBrowserCommand cmd = ipc::BrowserCommandLine(QStringLiteral("/opt/o"), 0, 1073741825);
    EXPECT_EQ(cmd.Program, QStringLiteral("/opt/o/orvalis_webbrowser"));
    EXPECT_EQ(cmd.Arguments, (QStringList{"0", "1073741825"}));
}

// The web page program's own fixture: the real program, a page server,
// keys through the X server.
class WebTabX11 : public WebProgramFixture {
public:
    static void Type(TWebBrowserFr* f, const QString& address) { TypeAddress(f->ChildX11Window(), address); }
};

TEST_F(WebTabX11, TheProgramLivesInThePanelAndTheAddressTravelsBothWays) {
    KX_NEED_X11();
    KX_NEED(HaveTool("xwininfo"), "xwininfo (x11-utils, scripts/install-deps)");
    KX_NEED_TOOL("xdotool");
    TWebBrowserFr* f = NewTab(Url("/studio"));
    ASSERT_TRUE(WaitFor([&] { return f->ChildWindow() != 0; }));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/studio"); })) << ReadAll(ServerLog).constData();
    EXPECT_EQ(
        ReadAll(QStringLiteral("/proc/%1/cmdline").arg(f->ProgramPid())).split('\0').mid(1, 2),
        (QList<QByteArray>{QByteArray::number(f->Panel1->winId()), QByteArray::number(f->EndpointId())}));
    EXPECT_EQ(f->ChildWindow(), int32_t(f->ProgramPid()));
    // The program's window is a child of the panel's X11 window.
    const QString hex = QStringLiteral("0x%1").arg(f->ChildX11Window(), 0, 16);
    ASSERT_TRUE(WaitFor([&] {
        const auto r = RunTool("xwininfo", {"-children", "-id", QString::number(f->Panel1->winId())});
        return QString::fromUtf8(r.out).contains(hex);
    })) << hex.toStdString();

    // The user goes somewhere: the frame keeps it, and the tab stores it at
    // the next profile save.
    Type(f, Url("/weather"));
    ASSERT_TRUE(WaitFor([&] { return f->LastNavAddress() == Url("/weather"); }));
    ASSERT_TRUE(WaitFor([&] { return Profile().BrowserHistory() == Url("/weather\r\n"); }))
        << "0x8069 copies the block into BrowserHistory";
    TPlaylistTabs tabs;
    TPlaylistTab& t = tabs.Add();
    t.TabType = tkWEB;
    TKxPageControl2 pages;
    pages.AddTab();
    auto* onPage = new TWebBrowserFr(pages.GetPage(0));
    onPage->setProperty("kxPageComponent", true);
    onPage->SetLastNavAddress(f->LastNavAddress());
    SaveZoneWebAddresses(tabs, pages);
    EXPECT_EQ(t.FileName(), Url("/weather"));

    // A 300-character address reaches the program as its first 254.
    const QString base = Url("/");
    const QString a300 = base + QString(300 - base.size(), u'z');
    f->SetLastNavAddress(a300);
    EXPECT_TRUE(WaitFor([&] { return Loaded(a300.left(254).mid(base.size() - 1)); }));
}

TEST_F(WebTabX11, TwoTabsShareTheHistoryAndStrangersAreIgnored) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    TWebBrowserFr* a = NewTab(Url("/a"));
    TWebBrowserFr* b = NewTab(Url("/b"));
    ASSERT_TRUE(WaitFor([&] { return Loaded("/a") && Loaded("/b"); }));
    Type(a, Url("/first"));
    ASSERT_TRUE(WaitFor([&] { return Profile().BrowserHistory().contains(QStringLiteral("first")); }));
    Type(b, Url("/second"));
    ASSERT_TRUE(WaitFor([&] { return Profile().BrowserHistory() == Url("/second\r\n") + Url("/first\r\n"); }))
        << Profile().BrowserHistory().toStdString();
    // Picking from b's list (F4 opens it, refilled from the block) what a
    // entered moves nothing in the history.
    Keys(b->ChildX11Window(), {"ctrl+l", "F4"});
    Pause(300);
    Xdo({"key", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitFor([&] { return b->LastNavAddress() == Url("/first"); }))
        << b->LastNavAddress().toStdString();
    EXPECT_EQ(QString::fromLatin1(ipc::ReadBrowserHistory()), Url("/second\r\n") + Url("/first\r\n"));

    // An attach and an address from a process the frame did not start.
    int32_t result = -1;
    const int32_t before = a->ChildWindow();
    auto stranger = ipc::TIpcEndpoint::Open(-1, [](const ipc::TIpcMessage&) { return 0; });
    EXPECT_TRUE(stranger->Send(a->EndpointId(), ipc::WM_BROWSER_ATTACH, 4242, 77, 5000, &result));
    EXPECT_EQ(result, 0);
    // Both were handled when their answers came back.
    EXPECT_TRUE(stranger->SendCopyData(
        a->EndpointId(), 0, 1, ipc::EncodeBrowserAddress(QStringLiteral("http://evil/")), 5000, &result));
    EXPECT_EQ(a->ChildWindow(), before);
    EXPECT_EQ(a->ChildX11Window() == 77, false);
    EXPECT_NE(a->LastNavAddress(), QStringLiteral("http://evil/"));
}

TEST_F(WebTabX11, DeletingATabNeverStallsAndAKilledProgramLeavesNoZombie) {
    KX_NEED_X11();
    TWebBrowserFr* f = NewTab(Url("/a"));
    ASSERT_TRUE(WaitFor([&] { return f->ChildWindow() != 0 && Loaded("/a"); }));
    const pid_t pid = pid_t(f->ProgramPid());
    // The program stops answering; deleting the tab posts the close request
    // and returns at once (waiting for the stopped program would never end;
    // the bound leaves room for a busy machine).
    ::kill(pid, SIGSTOP);
    QElapsedTimer t;
    t.start();
    delete f;
    EXPECT_LT(t.elapsed(), RealTimeMs(1000));
    ::kill(pid, SIGCONT);
    EXPECT_TRUE(WaitFor([&] { return Ended(pid); }, 4000)) << "the close request ends the program";

    // A program killed from outside is collected.
    TWebBrowserFr* g = NewTab(Url("/b"));
    ASSERT_TRUE(WaitFor([&] { return g->ChildWindow() != 0; }));
    const pid_t gp = pid_t(g->ProgramPid());
    ::kill(gp, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return ::kill(gp, 0) != 0; })) << "no zombie left behind";
    delete g;
}

// What the real program cannot show: a program that dies at once leaves the
// tab empty, without a message, and is collected.
TEST_F(WebTabX11, AProgramThatDiesAtOnceLeavesTheTabEmpty) {
    KX_NEED_X11();
    QFile::remove(Program + "/orvalis_webbrowser");
    ASSERT_TRUE(QFile::link(QStringLiteral(KX_FAKE_WEBBROWSER), Program + "/orvalis_webbrowser"));
    qputenv("FAKE_WEB_EXIT", "3");
    TWebBrowserFr* f = NewTab(Url("/never"));
    qunsetenv("FAKE_WEB_EXIT");
    const pid_t pid = pid_t(f->ProgramPid());
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return ::kill(pid, 0) != 0; })) << "collected";
    EXPECT_EQ(f->ChildWindow(), 0);
    f->SetLastNavAddress(Url("/later"));
    EXPECT_EQ(f->LastNavAddress(), Url("/later"));
    delete f;
}

} // namespace
} // namespace kx::test
