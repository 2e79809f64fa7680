#pragma once
// "Check for Updates" and "Downloading": the interactive update check and
// the download of the installer. A downloaded installer is never run: there
// is no installer to run on this system (the suite comes from a package or
// a build), so the dialog saves the checked file and offers its folder.

#include "dialogs/ov_update.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kx {

// Opens an https address with the desktop (xdg-open); other schemes are
// refused. Tests replace it.
extern std::function<void(const QString& url)> gOpenSupportLink;

class TCheckUpdateFrm final : public QDialog {
    Q_OBJECT
public:
    explicit TCheckUpdateFrm(QWidget* parent = nullptr);
    ~TCheckUpdateFrm() override;

    QLabel *lblInstalled = nullptr, *lblCurrent = nullptr, *lblMessage = nullptr, *lblLatest = nullptr;
    QLabel *lnkInstall = nullptr, *lnkWhatsNew = nullptr;
    QWidget* pnlResult = nullptr;
    QPushButton* btnClose = nullptr;
    // The error box (tests replace it).
    std::function<void(const QString& text)> ErrorBox;
    // Runs ShowDownloadUpdate (tests replace it).
    std::function<void()> OpenDownload;

    void ShowCheckResult();
    // The outcome shown, once the result came.
    TCheckOutcome Outcome() const { return FOutcome; }
    bool ResultShown() const { return FShown; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    TCheckOutcome FOutcome = TCheckOutcome::Failed;
    bool FShown = false, FStarted = false;
};

class TDownloadUpdateFrm final : public QDialog {
    Q_OBJECT
public:
    explicit TDownloadUpdateFrm(QWidget* parent = nullptr);
    ~TDownloadUpdateFrm() override;

    QLabel* lblStatus = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton *btnOpenFolder = nullptr, *btnCancel = nullptr;
    // The error box with Yes and No (true: Yes). Tests replace it.
    std::function<bool(const QString& text)> AskError;
    // Empty: the download server's installer.
    QString Url;

    // The posted calls of the download worker (0x8000 and 0x8001).
    void WmDownloadProgress(int64_t received, int64_t total);
    void WmDownloadDone(int failed);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void StartDownload();
    void StopDownload();
    std::unique_ptr<TUpdateDownloadThrd> FThread;
    bool FStarted = false, FClosing = false;
};

void ShowCheckUpdates(QWidget* parent = nullptr);
void ShowDownloadUpdate(QWidget* parent = nullptr);

} // namespace kx
