/*
 * Runs two modal dialogs: one checks for a newer version and shows the outcome, the other
 * downloads the installer with a progress bar. The first show of each starts a worker, whose
 * callbacks hold a guarded pointer to the dialog and do nothing once it is destroyed. The check's
 * outcome is kept in the dialog and decides whether its install link opens the download dialog or
 * the web site. Closing the download dialog in any way gives up its worker; closing the check
 * dialog leaves the check to finish unheard.
 */
#include "dialogs/frm_checkupdate.h"

#include "broadcast/ov_net.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_translate.h"
#include "platform/system/kx_shell.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

// A page or folder the desktop could not open: said in a box and kept in
// the event log.
void LaunchFailed(QWidget* owner, const QString& reason) {
    // Logged first, because the box blocks until it is dismissed.
    AddLogEntry(reason, lkError);
    QMessageBox::critical(owner, QStringLiteral("Error"), reason);
}

} // namespace

// A variable, so the way links are opened can be replaced. An address whose scheme is not https is
// dropped without a message; a failed launch is logged and shown in a box without an owner window.
std::function<void(const QString& url)> gOpenSupportLink = [](const QString& url) {
    if (UrlScheme(url) != QLatin1String("https")) return;
    sys::OpenWithDefaultApp(
        url, [](const QString& reason) { LaunchFailed(nullptr, reason); }, nullptr);
};

namespace {

QLabel* Label(QWidget* parent, const char* name, const QString& text, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// The target "#" is a dummy: QLabel does not open links itself by default but emits linkActivated,
// and the connected handler picks the real address. The text is escaped because the label renders
// it as HTML.
QLabel* Link(QWidget* parent, const char* name, const QString& text) {
    QLabel* l = Label(parent, name, QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()));
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return l;
}

} // namespace

// ---------------------------------------------------------------- check dialog

TCheckUpdateFrm::TCheckUpdateFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TCheckUpdateFrm"));
    setWindowTitle(QStringLiteral("Check for Updates"));
    auto* form = new QFormLayout;
    lblInstalled = Label(this, "lblInstalled", QString());
    lblCurrent = Label(this, "lblCurrent", QStringLiteral("please wait..."));
    form->addRow(Label(this, "Label1", QStringLiteral("Installed version:"), true), lblInstalled);
    form->addRow(Label(this, "Label2", QStringLiteral("Current version:"), true), lblCurrent);
    pnlResult = new QWidget(this);
    pnlResult->setObjectName(QStringLiteral("pnlResult"));
    lblMessage = Label(pnlResult, "lblMessage", QStringLiteral("A new version of Orvalis is available!"));
    lnkInstall = Link(pnlResult, "lnkInstall", QStringLiteral("Install the latest version"));
    lnkWhatsNew = Link(pnlResult, "lnkWhatsNew", QStringLiteral("What's new"));
    auto* panel = new QVBoxLayout(pnlResult);
    panel->addWidget(lblMessage);
    panel->addWidget(lnkInstall);
    panel->addWidget(lnkWhatsNew);
    pnlResult->hide();
    // Stays hidden and outside the layout; it only holds the caption that ShowCheckResult copies
    // into lblMessage, in whatever wording it has by then.
    lblLatest = Label(this, "lblLatest", QStringLiteral("You're using the latest version."));
    lblLatest->hide();
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(pnlResult);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(380, 200);
    ErrorBox = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
    OpenDownload = [this] { ShowDownloadUpdate(this); };
    connect(lnkInstall, &QLabel::linkActivated, this, [this] {
        // One link with two jobs: after a failed check its caption offers the web site instead,
        // and it is hidden when the version is the latest.
        if (FOutcome == TCheckOutcome::Newer)
            OpenDownload();
        else
            gOpenSupportLink(QString::fromLatin1(kMakerWebSite));
    });
    connect(lnkWhatsNew, &QLabel::linkActivated, this,
            [] { gOpenSupportLink(QString::fromLatin1(kMakerNewsPage)); });
    // The flag spans the dialog's whole life, from here to the destructor, not just the time it is
    // visible.
    SetCheckDialogOpen(true);
}

TCheckUpdateFrm::~TCheckUpdateFrm() {
    SetCheckDialogOpen(false);
}

void TCheckUpdateFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Later show events, such as after a hide, must not translate again or start a second check.
    if (FStarted) return;
    FStarted = true;
    TranslateWindow(this, QStringLiteral("Update.Captions"));
    // A translated link caption comes as plain text: it stays a link.
    for (QLabel* l : {lnkInstall, lnkWhatsNew})
        if (!l->text().startsWith(QLatin1String("<a ")))
            l->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(l->text().toHtmlEscaped()));
    // The dialog keeps no handle on the check thread and cannot stop it, so both callbacks test
    // this pointer before touching the window.
    const QPointer<TCheckUpdateFrm> self(this);
    auto* t = new TCheckLatestThrd(
        false,
        [self] {
            if (self) self->ShowCheckResult();
        },
        true,
        [self](const QString& text) {
            if (self && self->ErrorBox) self->ErrorBox(text);
        });
    // Filled before the thread runs, so the installed version is readable during the check, while
    // lblCurrent still says "please wait...".
    lblInstalled->setText(GetUpdateCheckResult().InstalledVer);
    t->Start();
}

// Works on one copy of the result, so the version shown and the one compared belong together. It
// then sets texts and visibility by the outcome.
void TCheckUpdateFrm::ShowCheckResult() {
    const TUpdateCheckResult r = GetUpdateCheckResult();
    FShown = true;
    pnlResult->show();
    lblCurrent->setText(r.LatestVer);
    FOutcome = CheckOutcome(r.InstalledVer, r.LatestVer);
    switch (FOutcome) {
    case TCheckOutcome::Failed:
        // Set after the window was translated, so this caption and the message below appear as
        // written here.
        lnkInstall->setText(QStringLiteral("<a href=\"#\">Visit our web site to download the latest version</a>"));
        lnkInstall->show();
        lnkWhatsNew->hide();
        lblMessage->setText(QStringLiteral("An error occurred while checking for updates."));
        break;
    // The captions from the constructor, or their translations, already fit this case, so only
    // visibility changes.
    case TCheckOutcome::Newer:
        lnkInstall->show();
        lnkWhatsNew->show();
        break;
    case TCheckOutcome::Latest:
        lnkInstall->hide();
        lnkWhatsNew->hide();
        lblMessage->setText(lblLatest->text());
        break;
    }
}

void ShowCheckUpdates(QWidget* parent) {
    TCheckUpdateFrm dlg(parent);
    dlg.exec();
}

// ---------------------------------------------------------------- download dialog

TDownloadUpdateFrm::TDownloadUpdateFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TDownloadUpdateFrm"));
    setWindowTitle(QStringLiteral("Downloading"));
    lblStatus = Label(this, "lblStatus", QStringLiteral("Downloading..."));
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblStatus->setWordWrap(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The amounts stand in lblStatus, so the bar shows no percentage of its own.
    ProgressBar1->setTextVisible(false);
    btnOpenFolder = new QPushButton(QStringLiteral("Open folder"), this);
    btnOpenFolder->setObjectName(QStringLiteral("btnOpenFolder"));
    // Enabled by WmDownloadDone once the installer has been stored.
    btnOpenFolder->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOpenFolder, &QPushButton::clicked, this, [this] {
        sys::OpenWithDefaultApp(
            QFileInfo(UpdateInstallerFileName()).absolutePath(),
            [this](const QString& reason) { LaunchFailed(this, reason); }, this);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOpenFolder);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    resize(400, 130);
    // True means the user chose Yes, which makes StartDownload's Done handler open the web site;
    // either answer then closes the dialog.
    AskError = [this](const QString& text) {
        return QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
}

// For a dialog destroyed without done(); otherwise the thread has already been handed over.
TDownloadUpdateFrm::~TDownloadUpdateFrm() {
    StopDownload();
}

void TDownloadUpdateFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (FStarted) return;
    FStarted = true;
    TranslateWindow(this, QStringLiteral("Download.Captions"));
    StartDownload();
}

// Address and callbacks are all set before Start, so the thread finds them complete when it runs.
// The callbacks also test FClosing, because the dialog object outlives done() for a moment.
void TDownloadUpdateFrm::StartDownload() {
    lblStatus->setText(QStringLiteral("Downloading..."));
    const QPointer<TDownloadUpdateFrm> self(this);
    FThread = std::make_unique<TUpdateDownloadThrd>();
    FThread->Url = Url;
    FThread->Progress = [self](int64_t received, int64_t total) {
        if (self && !self->FClosing) self->WmDownloadProgress(received, total);
    };
    FThread->Done = [self](const QString& error) {
        if (!self || self->FClosing) return;
        if (!error.isEmpty()) {
            const QString text = QStringLiteral("An error occurred while downloading: ") + error +
                                 QStringLiteral("\r\nDo you want to visit our web site to download the update "
                                                "manually?");
            if (self->AskError && self->AskError(text)) gOpenSupportLink(QString::fromLatin1(kMakerWebSite));
        }
        // The question box above runs its own event loop, in which the dialog may have been
        // destroyed, so the pointer is tested again.
        if (self) self->WmDownloadDone(error.isEmpty() ? 0 : 1);
    };
    FThread->Start();
}

// FClosing is set first to silence callbacks still to come. Moving FThread out leaves it null, so
// the destructor's call after done() has nothing left to free, and a dialog that was not shown has
// none either.
void TDownloadUpdateFrm::StopDownload() {
    FClosing = true;
    if (FThread) FreeThreadInBackground(std::move(FThread));
}

void TDownloadUpdateFrm::WmDownloadProgress(int64_t received, int64_t total) {
    // With no known size the received amount stands in for the total: after 5 MB the bar is full
    // and the text reads "5.0 MB / 5.0 MB".
    if (total <= 0) total = received;
    // The bar counts in KB, so files past 2 GB fit its integer range.
    ProgressBar1->setMaximum(int(total / 1024));
    // A file of 3 GB counts as 3145728 here, far below the limit of a 32-bit int.
    ProgressBar1->setValue(int(received / 1024));
    // 1048576 bytes make one MB, so 1572864 received bytes show as "1.5 MB".
    lblStatus->setText(QString::asprintf("%.1f MB / %.1f MB", double(received) / 1048576.0, double(total) / 1048576.0));
}

// Failure closes the dialog through reject(), the question having been asked already. Success
// keeps it open, so the user can open the folder.
void TDownloadUpdateFrm::WmDownloadDone(int failed) {
    if (failed) {
        reject();
        return;
    }
    btnOpenFolder->setEnabled(true);
    // Only after enabling: Qt gives no focus to a disabled button.
    btnOpenFolder->setFocus();
    // Added below the last progress line, so the final size stays readable.
    lblStatus->setText(lblStatus->text() + QStringLiteral("\nDownloaded successfully: ") + UpdateInstallerFileName());
}

// Reached from Cancel, Escape and the failure path alike, and also after a finished download,
// where it only hands over the ended thread.
void TDownloadUpdateFrm::done(int r) {
    // Cancel ends a running transfer; its partial file goes with it.
    StopDownload();
    QDialog::done(r);
}

void ShowDownloadUpdate(QWidget* parent) {
    TDownloadUpdateFrm dlg(parent);
    dlg.exec();
}

} // namespace kx
