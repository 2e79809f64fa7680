/*
 * Runs a progress window for long loops that stay on the main thread. ShowProgress disables the
 * owner and clears the cancel flag, SetProgress updates the window and pumps events so that a
 * Cancel click can arrive, and HideProgress enables the owner again. The window merely raises the
 * flag; the loop has to test ProgressCancelled() and end itself. Flag and window pointer are
 * shared by the whole file, so there is one operation at a time.
 */
#include "base/frm_baseprogress.h"

#include "base/base_helpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kx {

namespace {
bool gCancelled = false;
// QPointer turns null when its widget is destroyed, so later calls find no window instead of a
// dangling pointer.
QPointer<TProgressFrm> gWindow;
QPointer<QWidget> gMain;
} // namespace

bool ProgressCancelled() {
    return gCancelled;
}
void SetProgressCancelled(bool on) {
    gCancelled = on;
}
TProgressFrm* BaseProgressWindow() {
    return gWindow.data();
}
void SetProgressMainWindow(QWidget* main) {
    gMain = main;
}

// The dialog gets no Qt parent; owner is just remembered for HideProgress(). The window flags give
// a title bar without a close button.
TProgressFrm::TProgressFrm(QWidget* owner)
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FOwner(owner) {
    setObjectName(QStringLiteral("Progress"));
    setModal(false);
    auto* v = new QVBoxLayout(this);
    lbCurOp = new QLabel(QStringLiteral("Current operation:"), this);
    lbCurOp->setObjectName(QStringLiteral("lbCurOp"));
    lbCurItem = new QLabel(this);
    lbCurItem->setObjectName(QStringLiteral("lbCurItem"));
    lbCurItem->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    v->addWidget(lbCurOp);
    v->addWidget(lbCurItem);
    v->addWidget(ProgressBar1);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(btnCancel);
    v->addLayout(h);
    setMinimumWidth(360);
    connect(btnCancel, &QPushButton::clicked, this, [] { gCancelled = true; });
}

void TProgressFrm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        gCancelled = true;
        return; // the window stays until its loop closes it
    }
    QDialog::keyPressEvent(e);
}

// The base class is not called, so a close request leaves the window open and counts as a cancel.
void TProgressFrm::reject() {
    gCancelled = true;
}

void ShowProgress(const QString& operation, QWidget* owner) {
    // Closes a window still open from an earlier operation, which also enables that window's owner
    // before the new one is disabled.
    HideProgress();
    if (!owner) owner = gMain.data();
    auto* w = new TProgressFrm(owner);
    w->setAttribute(Qt::WA_DeleteOnClose);
    TranslateBaseForm(w, QStringLiteral("Progress.Captions"));
    w->lbCurOp->setText(operation);
    w->ProgressBar1->setValue(0);
    gCancelled = false;
    gWindow = w;
    if (owner) owner->setEnabled(false);
    w->setEnabled(true);
    // A window of its own (a child window would be disabled with its
    // owner), kept above the owner as its transient.
    w->winId();
    // The winId() call above creates the native window; before it windowHandle() would be null.
    if (owner && owner->window()->windowHandle())
        w->windowHandle()->setTransientParent(owner->window()->windowHandle());
    w->show();
    if (owner) CenterWindowOver(w, owner->window());
    QCoreApplication::processEvents();
}

void HideProgress() {
    TProgressFrm* w = gWindow.data();
    if (!w) return;
    // Cleared before events are processed below, so a nested HideProgress() or SetProgress() finds
    // no window and returns.
    gWindow.clear();
    QWidget* owner = w->Owner();
    // close() would ask reject(), which only raises the cancel flag: the
    // window is hidden and freed instead.
    w->hide();
    // Deletion waits for the event loop, because this call may come from inside one of the
    // window's own handlers.
    w->deleteLater();
    if (owner) {
        owner->setEnabled(true);
        owner->activateWindow();
    }
    QCoreApplication::processEvents();
}

void SetProgress(double position, const QString& item) {
    TProgressFrm* w = gWindow.data();
    if (!w) return;
    // A negative position, such as -1, changes the text alone; 49.5 rounds to 50.
    if (position >= 0) w->ProgressBar1->setValue(int(std::lround(position)));
    w->lbCurItem->setText(item);
    QCoreApplication::processEvents();
}

} // namespace kx
