// The web page program in a host window on the X server, as a web tab holds
// it, with a page of a local web server (python3's http.server):
//  - webpage_start_to_loaded: ms from starting the program to the page,
//    embedded in the host's panel, having loaded (the page's load handler
//    asks the server for /loaded). Expected under 3 s on the CI machine.
//  - webpage_close_request: ms from the host's close request to the end of
//    the program.
// The reference of both: a bare QWebEngineView program (this one, run with
// --bare-page) loading a page of the same server as a top-level window, and
// ending when a line reaches its standard input. Needs an X server
// (DISPLAY).
#include "bench/kx_bench.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <unistd.h>

#include <vector>

namespace {

using namespace kx;

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ProcessMainThreadQueue();
    }
    return true;
}

// The bare program: the page in a plain web view, closed on a line of input.
int BarePage(int argc, char** argv) {
    // What any web engine program needs: shared GL contexts, and no sandbox
    // when run as root (it cannot run there).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(800, 500);
    view.load(QUrl(QString::fromLocal8Bit(argv[2])));
    view.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        view.close();
        app.quit();
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) kxbench::Fail("needs an X server (DISPLAY)");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (argc > 2 && QByteArray(argv[1]) == "--bare-page") return BarePage(argc, argv);
    QApplication app(argc, argv);
    ipc::UseToolkitMainThread();
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toUtf8());

    int port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    const QString log = dir.filePath("server.log");
    QProcess server;
    server.start("python3", {KX_SOURCE_DIR "/webbrowser/tests/page_server.py", QString::number(port), log});
    if (!server.waitForStarted(10000)) kxbench::Fail("python3 does not start");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    auto served = [&](const QByteArray& what) {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(what);
    };

    QWidget host;
    host.resize(800, 500);
    host.show();
    std::unique_ptr<ipc::TIpcEndpoint> frame;
    QString address;
    frame = ipc::TIpcEndpoint::Open(-1, [&](const ipc::TIpcMessage& m) -> int32_t {
        if (m.Msg != ipc::WM_BROWSER_ATTACH || m.CopyData) return 0;
        const int32_t program = m.WParam;
        QueueInMainThread([&frame, &address, program] {
            int32_t r = 0;
            frame->SendCopyData(program, frame->Id(), ipc::kBrowserAddressDwData,
                                ipc::EncodeBrowserAddress(address), 5000, &r);
        });
        return 1;
    });
    if (!frame) kxbench::Fail("no message endpoint");
    WaitFor([] { return false; }, 300);

    std::vector<double> start, close, bareStart, bareClose;
    for (int round = 0; round < 5; ++round) {
        address = QStringLiteral("%1/page%2").arg(base).arg(round);
        const QByteArray loaded = QStringLiteral("/loaded?/page%1 ").arg(round).toUtf8();
        QProcess program;
        QElapsedTimer t;
        t.start();
        program.start(KX_BUILD_DIR "/programs/orvalis_webbrowser",
                      {QString::number(host.winId()), QString::number(frame->Id())});
        if (!WaitFor([&] { return served(loaded); }, 30000)) kxbench::Fail("the page did not load");
        start.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        frame->Post(int32_t(program.processId()), ipc::WM_CLOSE_REQUEST, 0, 0);
        if (!WaitFor([&] { return program.state() == QProcess::NotRunning; }, 10000))
            kxbench::Fail("the program did not end on the close request");
        close.push_back(double(t.nsecsElapsed()) / 1e6);

        const QByteArray bareLoaded = QStringLiteral("/loaded?/bare%1 ").arg(round).toUtf8();
        QProcess bare;
        t.restart();
        bare.start(QCoreApplication::applicationFilePath(),
                   {"--bare-page", QStringLiteral("%1/bare%2").arg(base).arg(round)});
        if (!WaitFor([&] { return served(bareLoaded); }, 30000))
            kxbench::Fail("the bare web view did not load");
        bareStart.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        bare.write("close\n");
        if (!WaitFor([&] { return bare.state() == QProcess::NotRunning; }, 10000))
            kxbench::Fail("the bare web view did not end");
        bareClose.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    server.kill();
    server.waitForFinished();
    kxbench::Print("webpage_start_to_loaded", kxbench::Median(start), kxbench::Median(bareStart), "ms",
                   "a bare QWebEngineView program started and loading a page of the same server");
    kxbench::Print("webpage_close_request", kxbench::Median(close), kxbench::Median(bareClose), "ms",
                   "the same bare QWebEngineView program from a line on its input to its end");
    return 0;
}
