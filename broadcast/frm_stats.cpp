/*
 * Shows the statistics frame in a window of its own and carries its place and chosen period over
 * to the next use. ShowBroadcastStats hands out one window through gInstance; closing destroys it,
 * the guarded pointer turns null and the next call builds a new one. The frame is created at the
 * first show event, which also reads the stored period and place, and closeEvent writes both back.
 * Keys typed in a child control reach HandleKey through the event filter, those sent to the window
 * itself through keyPressEvent.
 */
#include "broadcast/frm_stats.h"

#include "broadcast/fr_stats.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_display.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>

namespace kx {

namespace {
QPointer<TBroadStatsFrm> gInstance; // the one window; main thread
} // namespace

TBroadStatsFrm::TBroadStatsFrm(QWidget* popupParent) : QWidget(popupParent, Qt::Window) {
    setObjectName(QStringLiteral("BroadStatsFrm"));
    setWindowTitle(QStringLiteral("Broadcasting statistics"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(616, 400);
    setMinimumSize(300, 300);
    KxPosSave1 = new TKxPosSave(this);
    KxPosSave1->setObjectName(QStringLiteral("KxPosSave1"));
    KxPosSave1->SetKey(QStringLiteral("OV.Stats"));
}

TBroadStatsFrm::~TBroadStatsFrm() = default;

QString TBroadStatsFrm::PosFileName() {
    const QString profile = CurrentProfilePath();
    const QFileInfo fi(profile);
    // For "show.ini" the suffix has 3 characters, so 8 - 3 - 1 = 4 are kept and the result is
    // "show.notespos". A name without an extension just gets the new one appended.
    if (fi.suffix().isEmpty()) return profile + QStringLiteral(".notespos");
    return profile.left(profile.size() - fi.suffix().size() - 1) + QStringLiteral(".notespos");
}

void TBroadStatsFrm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Qt sends a show event again when a hidden window reappears; a second pass would build
    // another frame and layout.
    if (FShownOnce) return;
    FShownOnce = true;
    Stats = new TStatsFr(this);
    Stats->setObjectName(QStringLiteral("Stats"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(8, 8, 8, 8);
    l->addWidget(Stats);
    Stats->Init();
    Stats->SetOnButtonClick([this] { close(); });
    Stats->SetStatPeriodIdx(Profile().StatPeriodIndex());
    PrepareDialog(this);
    KxPosSave1->SetIniFileName(PosFileName());
    // A position that RestorePos leaves unchanged is read below as "nothing stored".
    const QPoint unplaced = pos();
    KxPosSave1->RestorePos();
    // No place kept yet: over the main window, rather than wherever the
    // window manager puts a window that names none (partly below the
    // screen, at times).
    if (pos() == unplaced && parentWidget()) {
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }
    EnsureFormOnScreen(this);
    // The statistics' least size is known only now: the whole window,
    // title bar and buttons, stays on the screen's free area.
    layout()->activate();
    KeepFormWithinScreen(this);
    // Keys are seen by the window first, whichever control has the focus.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

bool TBroadStatsFrm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && HandleKey(*static_cast<QKeyEvent*>(e))) return true;
    return QWidget::eventFilter(watched, e);
}

bool TBroadStatsFrm::HandleKey(const QKeyEvent& e) {
    // The modifiers must match exactly: with Shift held as well the key is passed on.
    if (e.key() == Qt::Key_F && e.modifiers() == (Qt::ControlModifier | Qt::AltModifier) && Stats) {
        Stats->ShowDemoData();
        return true;
    }
    return false;
}

void TBroadStatsFrm::closeEvent(QCloseEvent* e) {
    KxPosSave1->SavePos();
    // Stats is still null when the window is closed without ever having been shown; the stored
    // period then stays as it was.
    if (Stats) Profile().StatPeriodIndex = Stats->StatPeriodIdx();
    QWidget::closeEvent(e);
}

void TBroadStatsFrm::keyPressEvent(QKeyEvent* e) {
    if (HandleKey(*e)) return;
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

TBroadStatsFrm* ShowBroadcastStats(QWidget* popupParent) {
    if (gInstance) {
        // An existing window keeps its first parent, popupParent is ignored here; showNormal also
        // brings it back from the minimized state.
        gInstance->showNormal();
        gInstance->raise();
        gInstance->activateWindow();
        return gInstance;
    }
    gInstance = new TBroadStatsFrm(popupParent);
    gInstance->show();
    return gInstance;
}

TBroadStatsFrm* BroadStatsFrm() {
    return gInstance;
}

} // namespace kx
