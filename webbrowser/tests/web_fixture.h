#pragma once
// The web page program on a real X server: a host window holding a real
// web tab frame (TWebBrowserFr) whose program is the built
// orvalis_webbrowser, a local web server (page_server.py) that logs every
// request, and the means to act as the user (xdotool) and to look (xwininfo).
#include "foundation/ov_profile.h"
#include "mainwindow/fr_WebBrowser.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_pyserver.h"
#include "tests/support/kx_x11input.h"
#include "tests/support/kx_xvfb.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <signal.h>

namespace kx::test {

class WebProgramFixture : public ShellTest {
public:
    // The pointer and the keyboard are this test's alone.
    TX11InputLock InputLock;
    QWidget Host;
    std::unique_ptr<TPyServer> Server;
    int Port = 0;
    QString ServerLog;

    void SetUp() override {
        ShellTest::SetUp();
        ipc::UseToolkitMainThread();
        ASSERT_TRUE(QFile::link(QStringLiteral(KX_BUILD_DIR "/programs/orvalis_webbrowser"),
                                Program + "/orvalis_webbrowser"));
        // The history block is keyed by a file in the temporary folder: each
        // test keeps its own (tests run at once as one user). The program
        // inherits it.
        QDir().mkpath(Base + "/tmp");
        qputenv("TMPDIR", QString(Base + "/tmp").toUtf8());
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        ipc::OpenBrowserHistoryMapping();
        ipc::WriteBrowserHistory({});
        Host.resize(640, 400);
        new QVBoxLayout(&Host);
        Host.layout()->setContentsMargins(0, 0, 0, 0);
        Host.show();
        ServerLog = Base + "/server.log";
        Port = FreePort();
        Server = std::make_unique<TPyServer>();
        ASSERT_TRUE(Server->Start(
            QString::fromUtf8(ReadAll(QStringLiteral(KX_SOURCE_DIR "/webbrowser/tests/page_server.py"))),
            {QString::number(Port), ServerLog}, Url("/probe")));
    }
    void TearDown() override {
        Server.reset();
        ShellTest::TearDown();
    }

    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(path);
    }
    QStringList Requests() const {
        return QString::fromUtf8(ReadAll(ServerLog)).split(u'\n', Qt::SkipEmptyParts);
    }
    // How many requests for exactly this path the server saw.
    int Served(const QString& path) const {
        int n = 0;
        for (const QString& l : Requests())
            n += l.section(u' ', 0, 0) == path;
        return n;
    }
    bool Loaded(const QString& path) const { return Served(QStringLiteral("/loaded?") + path) > 0; }
    // How often the page was shown (loaded, or taken back from the cache).
    int Shown(const QString& path) const {
        return Requests()
            .filter(QRegularExpression(QStringLiteral("^/shown\\?%1&").arg(QRegularExpression::escape(path))))
            .size();
    }

    TWebBrowserFr* NewTab(const QString& address) {
        auto* f = new TWebBrowserFr(&Host);
        Host.layout()->addWidget(f);
        f->show();
        f->InitWb();
        f->SetLastNavAddress(address);
        return f;
    }
    static bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > RealTimeMs(ms)) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ProcessMainThreadQueue();
        }
        return true;
    }
    // Lets the other programs work for a while (the X server, the program).
    static void Pause(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ProcessMainThreadQueue();
        }
    }
    static bool Xdo(const QStringList& args) { return RunTool("xdotool", args).exitCode == 0; }
    // The user goes to the program's address box (Ctrl+L), types over what
    // is there and (with enter) presses Enter. Keys go through the X server
    // to the program's window, which gets the keyboard focus first (the
    // pointer is left alone: other tests' windows may lie over this one).
    static void TypeAddress(quint64 window, const QString& text, bool enter = true) {
        Keys(window, {"ctrl+l", "BackSpace"});
        if (!text.isEmpty()) Xdo({"type", "--delay", "1", text});
        if (enter) Xdo({"key", "Return"});
    }
    // Keys pressed in the program's window (its buttons: alt+Left Back,
    // alt+Right Forward, F5 Refresh, Escape Stop).
    static void Keys(quint64 window, const QStringList& keys) {
        Xdo({"windowfocus", "--sync", QString::number(window)});
        Pause(100);
        Xdo(QStringList{"key", "--clearmodifiers"} + keys);
    }
    // The host on top of whatever other windows show meanwhile.
    void RaiseHost() {
        Host.raise();
        QCoreApplication::processEvents();
    }
    // Whether the host's picture (as the X server draws it, the host raised
    // first) shows the test page's green at (x, y) from its bottom right.
    bool ShowsPage(int fromRight, int fromBottom) {
        RaiseHost();
        const QImage shot = Host.screen()->grabWindow(Host.winId()).toImage();
        const QColor c = shot.pixelColor(shot.width() - fromRight, shot.height() - fromBottom);
        return c.red() == 0x2a && c.green() == 0x7a && c.blue() == 0x3a;
    }
    // A process ended (gone or a zombie nobody collected yet).
    static bool Ended(pid_t pid) {
        const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.isEmpty()) return true;
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.size() > close + 2 && stat[close + 2] == 'Z';
    }
    // Visible windows of a process (xdotool).
    static QStringList VisibleWindows(pid_t pid) {
        const auto r = RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
        return QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
    }
};

} // namespace kx::test
