// The web page program in a host window on the X server, as a web tab holds
// it, with a page of a local web server (python3's http.server):
//  - webpage_start_to_loaded: ms from starting the program to the page,
//    embedded in the host's panel, having loaded (the page's load handler
//    asks the server for /loaded). Expected under 3 s on the CI machine.
//  - webpage_close_request: ms from the host's close request to the end of
//    the program.
// No reference: nothing else does this work. Needs an X server (DISPLAY).
#include "bench/kx_bench.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) kxbench::Fail("needs an X server (DISPLAY)");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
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

    std::vector<double> start, close;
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
    }
    server.kill();
    server.waitForFinished();
    kxbench::Print("webpage_start_to_loaded", kxbench::Median(start), -1, "ms", "-");
    kxbench::Print("webpage_close_request", kxbench::Median(close), -1, "ms", "-");
    return 0;
}
