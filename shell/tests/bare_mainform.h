#pragma once
// TBareMainForm: a main window with only what the program shell needs of
// one, for the shell's tests (the player always runs on TForm1): the
// content panel Panel24 with the playlist pages pcPlaylist (one list view
// per playlist tab), the event log lvReport and the status bar StatusBar1,
// and the white cover pnLoading shown while the program starts. It shows
// what the shell keeps and forwards the window's events (close, resize,
// activation, page changes) to it. The parts of IShellWindow it has no
// control for keep their defaults. Main thread only.

#include "shell/frm_main.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QLabel;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;

namespace kx {

class TKxListView;
class TPlayerShell;

class TBareMainForm : public QWidget, public IShellWindow {
    Q_OBJECT
public:
    explicit TBareMainForm(QWidget* parent = nullptr);
    ~TBareMainForm() override;

    void SetShell(TPlayerShell* shell) { FShell = shell; }
    // The dialogs' system-font step: the window keeps Qt's system font.
    void DoInitSecondaryForm() {}

    // ---- IShellWindow
    int PageCount() const override;
    TKxListModel* PageList(int index) const override;
    void LoadPlaylistTabs(const TPlaylistTabs& tabs) override;
    int ActivePageIndex() const override;
    void SetActivePage(int index) override;
    void RepaintList(TKxListModel* list) override;
    TKxListModel* LogList() override;
    void Set_Caption(const QString& caption) override;
    void UpdateStatusDisplay() override;
    void ShowLoadingCover(bool shown) override;
    void ShowContent() override;
    void FocusShownList() override;
    void ScrollLogToEnd() override;
    void Minimize() override;
    bool IsMinimized() const override;
    void RestoreMainWindow() override;
    void BringToFront() override;
    // This window has no menu and no now-playing bar: nothing to show.
    void SetProfileMenu(const QStringList&) override {}
    void SetNowPlayingFadeMix(int, int) override {}
    void SetInputEnabled(bool enabled) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    TPlayerShell* FShell = nullptr;
    QWidget* FPanel24 = nullptr;
    QWidget* FLoading = nullptr;
    QTabWidget* FPages = nullptr;
    TKxListView* FReport = nullptr;
    QStatusBar* FStatus = nullptr;
    QLabel* FStatusText = nullptr;
    std::vector<TKxListView*> FLists; // null for pages that hold no list
    std::unique_ptr<QSystemTrayIcon> FTray;
    bool FQuitting = false;
};

} // namespace kx
