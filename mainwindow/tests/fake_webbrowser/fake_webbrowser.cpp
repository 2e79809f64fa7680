// A stand-in for the web page program in the web-tab tests: it follows the
// command line player starts it with (host panel X11 id, frame endpoint),
// puts a window of its own into the panel, attaches, and records what it
// receives in the file named by FAKE_WEB_LOG, one line each:
//   "args <panel> <endpoint>", "attached <result>", "nav <address>",
//   "close", "setsize <w> <h>".
// The test drives it through its endpoint (its process id):
//   copy-data dwData 2 "<address>": the user typed an address (the history
//   in the block gets it first, at most 8 kept; 0x8069 is posted; the
//   address goes to the frame);
//   copy-data dwData 3 "<address>": picked from the list (sent only);
//   message 0x9002: attach again.
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "platform/system/kx_codepage.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <sys/prctl.h>

#include <csignal>

using namespace kx;

namespace {

void Log(const QString& line) {
    QFile f(qEnvironmentVariable("FAKE_WEB_LOG"));
    if (f.open(QIODevice::Append)) f.write(line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char** argv) {
    // Ends with the program that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    const quint64 panel = args[1].toULongLong();
    const int32_t frame = args[2].toInt();
    Log(QStringLiteral("args %1 %2").arg(panel).arg(frame));
    ipc::UseToolkitMainThread();
    ipc::OpenBrowserHistoryMapping();

    QLabel page(QStringLiteral("fake web page"));
    page.setObjectName(QStringLiteral("FakePage"));
    page.setAutoFillBackground(true);
    page.setStyleSheet(QStringLiteral("background: #2a6; color: white; font-size: 20px"));
    page.resize(320, 200);
    if (panel != 0 && QGuiApplication::platformName() == QLatin1String("xcb")) {
        page.winId();
        if (QWindow* host = QWindow::fromWinId(WId(panel))) page.windowHandle()->setParent(host);
    }
    page.show();

    std::unique_ptr<ipc::TIpcEndpoint> self;
    auto attach = [&] {
        int32_t result = 0;
        const bool ok =
            self->Send(frame, ipc::WM_BROWSER_ATTACH, self->Id(), int32_t(page.winId()), 5000, &result);
        Log(QStringLiteral("attached %1").arg(ok ? result : -1));
    };
    auto sendAddress = [&](const QString& a) {
        int32_t r = 0;
        self->SendCopyData(frame, self->Id(), ipc::kBrowserAddressDwData, ipc::EncodeBrowserAddress(a), 5000,
                           &r);
    };
    self = ipc::TIpcEndpoint::Open(0, [&](const ipc::TIpcMessage& m) -> int32_t {
        if (m.CopyData && m.DwData == ipc::kBrowserAddressDwData) {
            if (const auto a = ipc::DecodeBrowserAddress(m.DwData, m.Data)) Log(QStringLiteral("nav ") + *a);
            return 1;
        }
        if (m.CopyData && (m.DwData == 2 || m.DwData == 3)) {
            const QString a = QString::fromUtf8(m.Data);
            if (m.DwData == 2) {
                QStringList h = sys::AnsiToUnicode(ipc::ReadBrowserHistory())
                                    .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
                if (!h.contains(a)) h.prepend(a);
                while (h.size() > 8)
                    h.removeLast();
                ipc::WriteBrowserHistory(
                    sys::UnicodeToAnsi(h.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
                self->Post(frame, ipc::WM_BROWSER_HISTORY_CHANGED, 0, 0);
            }
            QTimer::singleShot(0, &app, [&, a] { sendAddress(a); });
            return 1;
        }
        switch (m.Msg) {
        case ipc::WM_CLOSE_REQUEST:
            Log(QStringLiteral("close"));
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            return 0;
        case ipc::WM_BROWSER_SETSIZE:
            Log(QStringLiteral("setsize %1 %2").arg(m.WParam).arg(m.LParam));
            page.setGeometry(0, 0, m.WParam, m.LParam);
            return 0;
        case 0x9002:
            QTimer::singleShot(0, &app, attach);
            return 0;
        default:
            return 0;
        }
    });
    if (!self) return 3;
    QTimer::singleShot(0, &app, attach);
    const int rc = app.exec();
    ipc::CloseBrowserHistoryMapping();
    return rc;
}
