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
#include "tests/support/kx_xvfb.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <signal.h>

namespace kx::test {

class WebProgramFixture : public ShellTest {
public:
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
        ASSERT_TRUE(Server->Start(QString::fromUtf8(ReadAll(QStringLiteral(KX_SOURCE_DIR
                                                                          "/webbrowser/tests/page_server.py"))),
                                  {QString::number(Port), ServerLog}, Url("/probe")));
    }
    void TearDown() override {
        Server.reset();
        ShellTest::TearDown();
    }

    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(path); }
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
        return Requests().filter(QRegularExpression(QStringLiteral("^/shown\\?%1&").arg(
                                     QRegularExpression::escape(path)))).size();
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
    // The user clicks into the program's address box, empties it, types and
    // (with enter) presses Enter; keys go through the X server.
    static void TypeAddress(quint64 window, const QString& text, bool enter = true) {
        const QString w = QString::number(window);
        Xdo({"mousemove", "--window", w, "300", "12", "click", "1"});
        Pause(150);
        Xdo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        Xdo({"type", "--delay", "1", text});
        if (enter) Xdo({"key", "Return"});
    }
    static void Click(quint64 window, int x, int y) {
        Xdo({"mousemove", "--window", QString::number(window), QString::number(x), QString::number(y), "click",
             "1"});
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
