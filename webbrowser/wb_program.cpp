#include "webbrowser/wb_program.h"

#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "webbrowser/wb_closethread.h"
#include "webbrowser/wb_main.h"
#include "webbrowser/wb_rules.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

#include <cstdio>

#include <unistd.h>

namespace kx {

namespace {

// Before the application object: the window is embedded through X11, and
// the web engine wants shared GL contexts. Its sandbox cannot run as root:
// there (a station PC run as root, the CI machine) the engine runs without
// it; for anybody else the sandbox stays on, whatever player passed down.
void PrepareEngine() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    else
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

} // namespace

int RunWebBrowser(int argc, char** argv) {
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const web::TWebCommandLine command = web::ParseWebCommandLine(raw);
    // Neither a panel nor a frame: nothing to show, the program closes at
    // once. A frame without a panel (a player that cannot embed windows,
    // under Wayland): the page opens in its own window.
    if (command.Panel == 0 && command.Frame == 0) return 0;

    PrepareEngine();
    // The history block, created when player has not made it yet; without
    // it the history reads empty and writes go nowhere.
    ipc::OpenBrowserHistoryMapping();
    web::TCloseEvent closeEvent;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvalis"));
    QApplication::setApplicationDisplayName(QStringLiteral("Web page"));
    QApplication::setQuitOnLastWindowClosed(false);
    ipc::UseToolkitMainThread();

    TForm9 window(command, closeEvent);
    // The owner of the panel (without one, the frame's program): its
    // messages are the only ones heard, and its end ends this program.
    window.SetOwnerPid(command.Panel != 0 ? web::X11WindowOwnerPid(command.Panel)
                                          : web::EndpointOwnerPid(command.Frame));
    if (command.Frame != 0) {
        QString error;
        if (!window.OpenEndpoint(&error))
            std::fprintf(stderr, "orvalis_webbrowser: no message endpoint: %s\n", qPrintable(error));
    }
    window.show();
    window.FormShow();
    web::StartCloseThread(window.OwnerPid(), closeEvent, [] { QCoreApplication::exit(0); });
    const int rc = QApplication::exec();
    ipc::CloseBrowserHistoryMapping();
    return rc;
}

} // namespace kx
