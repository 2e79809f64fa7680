#pragma once
// "Send Bug Reports": every report the crash handler and the freeze check
// left in the data folder ("bugreport*.txt") is packed into one ZIP archive
// and posted to the bug-report service by a worker, TBugreportSender; each
// step is a line of the dialog's log. Passwords of the settings and the
// credentials of addresses never leave the machine: the packed copies have
// them replaced by "*****" (the files in the data folder stay as they are).
//
// The worker reaches the dialog only by queued calls that check a guarded
// pointer and the dialog's closing flag, so nothing reaches a dialog that
// began to close; on close the worker is asked to stop and freed in the
// background, and the main thread never waits for it.

#include "toolkit/kx_threads.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QPlainTextEdit;
class QPushButton;

namespace kx {

// <data folder>Temp/bugreports.zip
QString GetBugReportZipFileName();
// The reports of the data folder (subfolders are not searched).
QStringList FindBugReports();
// Every non-empty configured password (remote control, FTP, e-mail, MySQL,
// each output's password and admin password). Main thread.
QStringList BugReportSecrets();
// The text with each secret and the credentials of any address
// ("scheme://user:password@") replaced by "*****".
QByteArray ScrubReport(QByteArray text, const QStringList& secrets);

// Posts the archive as the file part "bugreport_zip" to the bug-report
// service's "/script/bugreport/sendzipbugreport.php"; false with error set.
bool UploadBugReportZip(const QString& zipFileName, QString& error);

using TBRSCallback = std::function<void(const QString& line)>;

class TBugreportSender final : public TThread {
public:
    // callback: runs on the main thread for each log line; errorBox: the
    // error box (main thread); both are dropped when stopped by then.
    TBugreportSender(TBRSCallback callback, std::function<void(const QString&)> errorBox, QStringList secrets);
    ~TBugreportSender() override;

    QString FS;
    QString FError;
    TBRSCallback FCallback;

    // The pause before each report is added (1000 ms).
    int PauseMs = 1000;

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void Log(const QString& text);
    void ShowError();
    // Waits ms or until a stop is asked; false when stopped.
    bool Pause(int ms);
    bool WriteArchive(const QStringList& files, QString& error);

    std::function<void(const QString&)> FErrorBox;
    QStringList FSecrets;
    std::mutex FLock;
    std::condition_variable FWake;
};

class TSendBugReportsFrm final : public QDialog {
    Q_OBJECT
public:
    explicit TSendBugReportsFrm(QWidget* parent = nullptr);
    ~TSendBugReportsFrm() override;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btnOK = nullptr;
    // The error box (tests replace it); main thread.
    std::function<void(const QString& text)> ErrorBox;
    int PauseMs = 1000;

    void StartBugReportSender();
    void AddLine(const QString& line);
    bool Closing() const { return FClosing; }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void StopSender();
    std::unique_ptr<TBugreportSender> T;
    bool FStarted = false;
    bool FClosing = false;
};

// Opens the dialog modally.
void ShowSendBugReports(QWidget* parent = nullptr);

} // namespace kx
