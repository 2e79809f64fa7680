/*
 * Shows a picture in a borderless window, scaled down to the work area's height and centred there.
 * Open is the way in: it refuses shortly after a close, closes the view still open and records the
 * new one in OpenView. A click, a lost focus and a lost activation all lead through close() to
 * closeEvent, which stamps gLastClosed and clears the record for the next Open.
 */
#include "library/frm_coverview.h"

#include "toolkit/kx_clock.h"

#include <QtCore/QPointer>

#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <atomic>

namespace kx {

namespace {
QPointer<TCoverViewFrm>& OpenView() {
    static QPointer<TCoverViewFrm> view; // the one cover view of the process
    return view;
}
// Half the minimum reads as long ago, yet Open can subtract it from the clock without overflow.
std::atomic<int64_t> gLastClosed{INT64_MIN / 2};
} // namespace

// Only the height is limited: 3000 x 2000 in a work area 1050 high gets limit 1000, ratio 0.5 and
// 1500 x 1000.
QSize TCoverViewFrm::ViewSize(QSize picture, int workAreaHeight) {
    if (picture.isEmpty()) return {};
    const int limit = workAreaHeight - 50;
    if (limit > 0 && picture.height() > limit) {
        const double ratio = double(limit) / picture.height();
        return {std::max(1, int(picture.width() * ratio)), limit};
    }
    return picture;
}

TCoverViewFrm* TCoverViewFrm::Current() {
    return OpenView().data();
}

TCoverViewFrm* TCoverViewFrm::Open(const QImage& picture, QWidget* owner) {
    const int64_t since = Clock().Ticks() - gLastClosed.load();
    // Tested before the old view is closed below, since that close stamps gLastClosed too and
    // would block its own replacement.
    if (since >= 0 && since < kReopenGuardMs) return nullptr;
    if (picture.isNull()) return nullptr;
    if (TCoverViewFrm* old = OpenView().data()) old->close();
    auto* view = new TCoverViewFrm(picture, owner);
    OpenView() = view;
    view->show();
    view->activateWindow();
    view->setFocus();
    return view;
}

TCoverViewFrm::TCoverViewFrm(const QImage& picture, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("CoverViewFrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = ViewSize(picture.size(), area.height());
    FBitmap = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setFixedSize(size);
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void TCoverViewFrm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, FBitmap);
}

void TCoverViewFrm::mousePressEvent(QMouseEvent*) {
    close();
}

void TCoverViewFrm::focusOutEvent(QFocusEvent*) {
    // FWasActive keeps a view that is still being opened from closing before it was ever active.
    if (FWasActive && isVisible() && !isActiveWindow()) close();
}

void TCoverViewFrm::changeEvent(QEvent* event) {
    // Losing the activation it once had closes the view.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FWasActive = true;
        else if (FWasActive && isVisible())
            close();
    }
    QWidget::changeEvent(event);
}

void TCoverViewFrm::closeEvent(QCloseEvent* event) {
    FBitmap = QImage();
    gLastClosed = Clock().Ticks();
    if (OpenView() == this) OpenView() = nullptr;
    event->accept();
}

} // namespace kx
