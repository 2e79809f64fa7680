#pragma once
// TForm9: the window of the web page program. A browser bar (Back, Forward,
// Refresh, Stop and the address box with the last addresses) over the page
// view W. Started with the X11 id of a web tab's panel and the endpoint of
// the tab's frame, it tells the frame it runs (WM_BROWSER_ATTACH), puts
// itself into the panel, goes where the frame says and tells the frame
// where the user went; the address history is the shared block of
// platform/ipc/browser_ipc. Only the process that owns the panel is heard.
// Without a panel (a player that cannot embed windows) the window is one of
// its own and the frame's program is the one heard. Main thread.

#include "webbrowser/wb_rules.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QWidget>

#include <sys/types.h>

#include <functional>
#include <memory>

class QToolButton;
class QWebEngineView;

namespace kx {

namespace ipc {
class TIpcEndpoint;
struct TIpcMessage;
} // namespace ipc

namespace web {
class TCloseEvent;
} // namespace web

// The address box: opening its list first runs OnDropDown.
class TNavComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

class TForm9 : public QWidget {
    Q_OBJECT
public:
    TForm9(const web::TWebCommandLine& command, web::TCloseEvent& closeEvent, QWidget* parent = nullptr);
    ~TForm9() override;

    QToolButton* BitBtn1 = nullptr; // Back
    QToolButton* BitBtn2 = nullptr; // Forward
    QToolButton* BitBtn3 = nullptr; // Refresh
    QToolButton* BitBtn4 = nullptr; // Stop
    TNavComboBox* cbNav = nullptr;
    QWebEngineView* W = nullptr;

    QString FLastNavAddress;
    QString BrowserHistory;

    // The process that owns the panel: the only one heard (0: nobody).
    void SetOwnerPid(pid_t pid) { FOwnerPid = pid; }
    pid_t OwnerPid() const { return FOwnerPid; }

    // Opens the program's message endpoint (its process id). False when it
    // cannot be had: the program then neither sends nor hears.
    bool OpenEndpoint(QString* error = nullptr);
    // After the window is shown: the disabled images, and with a frame the
    // attach (sent to the frame, then posted to itself).
    void FormShow();

    // Goes to the address box's text; with sendLast the frame is told.
    void NavigateTo(bool sendLast);
    // Sends FLastNavAddress to the frame as an address record.
    void SendLastNavAddress();

    // ---- Message handlers
    // wParam 0 (posted to itself): the window goes into the panel.
    void WMBrowserAttach(int32_t wParam);
    // An address record from the frame: navigate there (not sent back).
    int32_t WMCopyData(const ipc::TIpcMessage& m);
    // Position (0, 0) of the parent, the given size; negative sizes ignored.
    void WMBrowserSetSize(int32_t width, int32_t height);
    // Sets the close event: the close thread ends the program.
    void WMCloseRequest();

    // ---- The address box
    // Enter: the history gets the address, the frame hears of it, and the
    // page goes there.
    void AddressEntered();
    // An address picked from the list: navigated to, the history unchanged.
    void AddressChosen(int index);
    // The list is about to open: refilled from the shared block.
    void RefillHistoryList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int32_t Dispatch(const ipc::TIpcMessage& m);
    void ShowError(const QString& message);
    void FitIntoPanel();
    void MapInPanel();
    void SettleSurface();
    void FollowPageHistory();

    web::TWebCommandLine FCommand;
    web::TCloseEvent& FCloseEvent;
    std::unique_ptr<ipc::TIpcEndpoint> FEndpoint;
    pid_t FOwnerPid = 0;
    bool FAttached = false;
};

} // namespace kx
