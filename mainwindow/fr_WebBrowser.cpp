#include "mainwindow/fr_WebBrowser.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_codepage.h"
#include "platform/system/kx_process.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QVBoxLayout>

#include <csignal>
#include <unistd.h>

namespace kx {

namespace {

// How long a program that was asked to close may take before it is ended,
// and before it is killed.
constexpr int kCloseGraceMs = 5000;
constexpr int kKillAfterMs = 8000;

// A program whose frame is gone: collected the moment it ends (its end
// descriptor is watched, so it does not linger as a zombie), and ended when
// it does not close by itself.
void Reap(std::shared_ptr<sys::TChildProcess> p) {
    if (!p || p->Wait(0)) return;
    QObject* app = QCoreApplication::instance();
    if (!app) return;
    const int fd = p->OpenEndDescriptor();
    if (fd >= 0) {
        auto* end = new QSocketNotifier(fd, QSocketNotifier::Read, app);
        QObject::connect(end, &QSocketNotifier::activated, end, [p, end, fd] {
            end->setEnabled(false);
            p->Wait(0);
            ::close(fd);
            end->deleteLater();
        });
    }
    QTimer::singleShot(kCloseGraceMs, app, [p] {
        if (!p->Wait(0)) p->Signal(SIGTERM);
    });
    QTimer::singleShot(kKillAfterMs, app, [p] {
        if (!p->Wait(0)) p->Signal(SIGKILL);
    });
}

} // namespace

TWebBrowserFr::TWebBrowserFr(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // A window of its own, for the program's window to live in.
    Panel1->setAttribute(Qt::WA_NativeWindow);
    v->addWidget(Panel1);
    FEndpoint = ipc::TIpcEndpoint::Open(-1, [this](const ipc::TIpcMessage& m) { return Handle(m); });
}

TWebBrowserFr::~TWebBrowserFr() {
    // Asked to close, never waited for: deleting a tab must not stall.
    if (FEndpoint && FChild != 0) FEndpoint->Post(FChild, ipc::WM_CLOSE_REQUEST, 0, 0);
    delete FChildWindow.data();
    delete FEndWatch;
    if (FEndFd >= 0) ::close(FEndFd);
    Reap(std::move(FProcess));
}

int32_t TWebBrowserFr::EndpointId() const {
    return FEndpoint ? FEndpoint->Id() : 0;
}

qint64 TWebBrowserFr::ProgramPid() const {
    return FProcess ? FProcess->Pid() : 0;
}

void TWebBrowserFr::InitWb() {
    ipc::WriteBrowserHistory(sys::UnicodeToAnsi(Profile().BrowserHistory()));
    const quint64 panel =
        QGuiApplication::platformName() == QLatin1String("xcb") ? quint64(Panel1->winId()) : 0;
    const ipc::TBrowserCommand cmd = ipc::BrowserCommandLine(ProgramFolder(), panel, EndpointId());
    sys::TSpawnOptions options;
    options.stdOut = sys::kStdNull;
    options.stdErr = sys::kStdNull;
    // A program that cannot be started leaves the tab empty, without a message.
    FProcess = sys::StartProcess(QStringList{cmd.Program} + cmd.Arguments, options);
    WatchProgramEnd();
}

// A program that ends while its tab lives (it crashed, or was killed) is
// collected at once: the process descriptor becomes readable at its end.
void TWebBrowserFr::WatchProgramEnd() {
    if (!FProcess) return;
    FEndFd = FProcess->OpenEndDescriptor();
    if (FEndFd < 0) return;
    FEndWatch = new QSocketNotifier(FEndFd, QSocketNotifier::Read, this);
    connect(FEndWatch, &QSocketNotifier::activated, this, [this] {
        FEndWatch->setEnabled(false);
        FProcess->Wait(0);
    });
}

void TWebBrowserFr::SetLastNavAddress(const QString& address) {
    FLastNavAddress = address;
    if (!FEndpoint || FChild == 0) return;
    int32_t result = 0;
    FEndpoint->SendCopyData(FChild, EndpointId(), ipc::kBrowserAddressDwData,
                            ipc::EncodeBrowserAddress(address), 2000, &result);
}

void TWebBrowserFr::FrameResize() {
    if (FChildX11 == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (!FChildWindow) FChildWindow = QWindow::fromWinId(WId(FChildX11));
    if (FChildWindow) FChildWindow->setGeometry(0, 0, Panel1->width(), Panel1->height());
}

void TWebBrowserFr::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    FrameResize();
}

int32_t TWebBrowserFr::Handle(const ipc::TIpcMessage& m) {
    // Only the program this frame started may speak to it.
    if (!FProcess || m.PeerPid != FProcess->Pid()) return 0;
    if (m.CopyData) {
        if (const auto a = ipc::DecodeBrowserAddress(m.DwData, m.Data)) {
            FLastNavAddress = *a;
            return 1;
        }
        return 0;
    }
    switch (m.Msg) {
    case ipc::WM_BROWSER_ATTACH:
        FChild = m.WParam;
        FChildX11 = quint32(m.LParam);
        // Answered after the attach returns: the program waits for it.
        QTimer::singleShot(0, this, [this] {
            SetLastNavAddress(FLastNavAddress);
            FrameResize();
        });
        return 1;
    case ipc::WM_BROWSER_HISTORY_CHANGED:
        Profile().BrowserHistory = sys::AnsiToUnicode(ipc::ReadBrowserHistory());
        return 0;
    default:
        return 0;
    }
}

} // namespace kx
