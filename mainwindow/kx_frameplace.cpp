#include "mainwindow/kx_frameplace.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <climits>

namespace kx {

QPoint KeepTitleBarOnAScreen(QPoint at, int width, int titleHeight, const std::vector<QRect>& screens) {
    if (screens.empty()) return at;
    const QRect title(at, QSize(std::max(1, width), std::max(1, titleHeight)));
    // Shown: its whole height and some of its width (room to grab it) on one screen.
    const int grab = std::min(title.width(), 40);
    for (const QRect& s : screens) {
        const QRect on = s.intersected(title);
        if (on.height() >= title.height() && on.width() >= grab) return at;
    }
    const QRect* nearest = &screens.front();
    long best = LONG_MAX;
    for (const QRect& s : screens) {
        const long dx = std::max({0, s.left() - title.right(), title.left() - s.right()});
        const long dy = std::max({0, s.top() - title.bottom(), title.top() - s.bottom()});
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = &s;
        }
    }
    const QRect& s = *nearest;
    const int x = std::clamp(at.x(), s.left() - title.width() + grab, s.right() + 1 - grab);
    const int y = std::clamp(at.y(), s.top(), std::max(s.top(), s.bottom() + 1 - title.height()));
    return {x, y};
}

namespace {

// The window's placer (no meta-object of its own: findChild would take any child).
TFramePlacer* PlacerOf(const QWidget& window) {
    for (QObject* c : window.children())
        if (auto* p = dynamic_cast<TFramePlacer*>(c)) return p;
    return nullptr;
}

} // namespace

void TFramePlacer::Place(QWidget& window, QPoint at) {
    window.move(at);
    TFramePlacer* placer = PlacerOf(window);
    if (!placer) placer = new TFramePlacer(window, at);
    placer->FAt = at;
    placer->FPlaced = false;
    placer->CheckSoon();
}

QPoint WindowFramePos(const QWidget& window) {
    const TFramePlacer* placer = PlacerOf(window);
    const bool framed = window.isVisible() && window.frameGeometry() != window.geometry();
    if (placer && !framed && placer->FSeen) return placer->FLast;
    return window.pos();
}

TFramePlacer::TFramePlacer(QWidget& window, QPoint at) : QObject(&window), FWindow(window), FAt(at) {
    window.installEventFilter(this);
}

bool TFramePlacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &FWindow) return false;
    const QEvent::Type t = event->type();
    if (t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) Check();
    return false;
}

// The manager frames the window without moving its client area, so no
// event may tell: the place is checked a few times after it was set, too.
void TFramePlacer::CheckSoon() {
    for (const int ms : {50, 200, 500, 1000, 2000, 4000})
        QTimer::singleShot(ms, this, [this] { Check(); });
}

void TFramePlacer::Check() {
    if (!FWindow.isVisible() || FWindow.isMaximized() || FWindow.isFullScreen()) return;
    // Framed: the frame reaches beyond the client area.
    if (FWindow.frameGeometry() == FWindow.geometry()) return;
    if (!FPlaced) {
        FPlaced = true;
        if (FWindow.pos() != FAt) {
            FWindow.move(FAt);
            return;
        }
    }
    FSeen = true;
    FLast = FWindow.pos();
}

} // namespace kx
