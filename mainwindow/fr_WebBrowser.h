#pragma once
// TWebBrowserFr: the frame of a web tab. It starts the web page program
// (orvalis_webbrowser) with the X11 id of its host panel Panel1 and its own
// message endpoint, lets the program's window live inside Panel1 and keeps
// it sized to the panel, tells it where to go, and keeps the address the
// user last went to (the tab stores it at the next profile save) and the
// shared address history (the profile's BrowserHistory).
//
// Only the program this frame started is listened to. Deleting the frame
// posts the close request and never waits for the program; the process is
// handed to a reaper that collects it when it ends (and ends it when it
// does not). Under Wayland, or with no X11 id, the page keeps its own window.
// Main thread only.

#include "mainwindow/ov_zoneframes.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <memory>

class QSocketNotifier;
class QWindow;

namespace kx {

namespace ipc {
class TIpcEndpoint;
struct TIpcMessage;
} // namespace ipc
namespace sys {
class TChildProcess;
} // namespace sys

class TWebBrowserFr : public QFrame, public IWebTabFrame {
    Q_OBJECT
public:
    explicit TWebBrowserFr(QWidget* parent = nullptr);
    ~TWebBrowserFr() override;

    QWidget* Panel1 = nullptr;

    // ---- IWebTabFrame
    QString LastNavAddress() const override { return FLastNavAddress; }
    // Stores the address and sends it to the program (nothing goes out
    // before the program attached).
    void SetLastNavAddress(const QString& address);

    // Writes the history into the block and starts the program.
    void InitWb();
    // Sizes the program's window to Panel1.
    void FrameResize();

    int32_t ChildWindow() const { return FChild; }
    quint64 ChildX11Window() const { return FChildX11; }
    int32_t EndpointId() const;
    qint64 ProgramPid() const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int32_t Handle(const ipc::TIpcMessage& m);

    void WatchProgramEnd();

    std::unique_ptr<ipc::TIpcEndpoint> FEndpoint;
    std::shared_ptr<sys::TChildProcess> FProcess; // shared with the reaper once the frame goes
    int FEndFd = -1;                                // readable when the program has ended
    QSocketNotifier* FEndWatch = nullptr;
    QString FLastNavAddress;
    int32_t FChild = 0;
    quint64 FChildX11 = 0;
    QPointer<QWindow> FChildWindow; // a foreign window: ours to move, not to own
};

} // namespace kx
