/*
 * Keeps one progress window for the process and drives it from an operation that occupies the main
 * thread. The order is ShowProgressWindow, repeated updates, then CloseProgressWindow; each lets
 * pending events run, so the window can paint and notice Escape. Cancelling only sets a shared
 * flag: the operation has to read it and stop by itself.
 */
#include "toolkit/frm_progress.h"

#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

namespace kx {

namespace {

// The QPointer turns null when the window is destroyed, and the free functions then leave the
// window alone.
QPointer<TPFrm>& Instance() {
    static QPointer<TPFrm> instance; // the one progress window of the process
    return instance;
}

// Other handlers can run inside this call, so callers must expect state they share with them to
// change.
void RunEventLoopOnce() {
    QCoreApplication::processEvents();
}

} // namespace

std::atomic<bool>& ProgressCancelFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

TPFrm::TPFrm(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("PFrm"));
    setWindowTitle(QStringLiteral("Progress"));
    setFixedSize(383, 71);
    Label1 = new QLabel(QStringLiteral("..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 6, 260, 15);
    Label5 = new QLabel(QStringLiteral("Elapsed:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->setGeometry(250, 6, 70, 15);
    Label6 = new QLabel(QStringLiteral("00:00:00"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label6->setGeometry(322, 6, 53, 15);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 25, 367, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    Label2 = new QLabel(QStringLiteral("Press ESC to cancel"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 48, 364, 15);
    Instance() = this;
}

TPFrm::~TPFrm() = default;

TPFrm* ProgressWindow() {
    return Instance().data();
}

void TPFrm::MarkStart() {
    FStart = GetTicks64();
}

// Escape does not reach QDialog, which would call reject; the window stays visible until the
// operation ends.
void TPFrm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        ProgressCancelFlag() = true;
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TPFrm::reject() {
    // Escape reaches keyPressEvent; a close from the window manager lands here.
    ProgressCancelFlag() = true;
    // QDialog's closeEvent calls reject and ignores the close if the window is still visible
    // afterwards, so this is needed.
    hide();
}

void TPFrm::closeEvent(QCloseEvent* e) {
    ProgressCancelFlag() = true;
    QDialog::closeEvent(e);
}

void TPFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Runs before the centring, which therefore uses any size set here.
    if (OnPrepare) OnPrepare(*this);
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->window()->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
}

void ShowProgressWindow(const QString& caption) {
    TPFrm* f = ProgressWindow();
    if (!f) return;
    f->show();
    // Set after show, because OnPrepare runs during it and may change the captions.
    f->Label1->setText(caption);
    f->ProgressBar1->setValue(0);
    f->MarkStart();
    // Cleared before events run, so an Escape handled by the next call still counts.
    ProgressCancelFlag() = false;
    RunEventLoopOnce();
}

void UpdateProgressWindow(double position, const QString& detail) {
    TPFrm* f = ProgressWindow();
    if (!f) return;
    // A negative position leaves the bar as it was; fractions are cut off, so 42.9 shows as 42.
    if (position >= 0) f->ProgressBar1->setValue(int(position));
    f->Label2->setText(detail);
    f->Label6->setText(MsToHourMinSec(GetTicks64() - f->StartTicks()));
    RunEventLoopOnce();
}

void CloseProgressWindow() {
    TPFrm* f = ProgressWindow();
    if (!f) return;
    // This sets the cancel flag even after a normal end, so read the flag before closing.
    f->close();
    RunEventLoopOnce();
}

// Neither shows the window nor clears the flag; call ShowProgressWindow first, since an earlier
// close leaves the flag set.
void CollectMediaFilesWithProgress(const QString& folder, QStringList& list) {
    TCollectOptions options;
    options.cancel = &ProgressCancelFlag();
    options.onFolder = [](const QString& dir) {
        if (TPFrm* f = ProgressWindow())
            f->Label2->setText(ShortenPathToWidth(dir, QFontMetrics(f->Label2->font()), f->Label2->width()));
        RunEventLoopOnce();
    };
    CollectMediaFiles(folder, list, options);
}

} // namespace kx
