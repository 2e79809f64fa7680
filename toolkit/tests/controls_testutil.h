#pragma once
// Input and pixel helpers for the tests of the toolkit's controls.

#include "toolkit/KxShellTreeView.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace kx::test {

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                      ? Qt::NoButton
                                      : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QCoreApplication::sendEvent(w, &e);
}

inline void Click(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(w, QEvent::MouseButtonPress, pos, button);
    SendMouse(w, QEvent::MouseButtonRelease, pos, button);
}

inline void Enter(QWidget* w, QPoint pos) {
    QEnterEvent e{QPointF(pos), QPointF(pos), QPointF(w->mapToGlobal(pos))};
    QCoreApplication::sendEvent(w, &e);
}

inline void SendKey(QWidget* w, QEvent::Type type, int key) {
    QKeyEvent e(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QCoreApplication::sendEvent(w, &e);
}

inline void PressSpace(QWidget* w) {
    SendKey(w, QEvent::KeyPress, Qt::Key_Space);
    SendKey(w, QEvent::KeyRelease, Qt::Key_Space);
}

// The widget rendered into an image of its size.
inline QImage Render(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    w->render(&img);
    return img;
}

inline QImage Canvas(int w, int h, QColor fill = Qt::white) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// Waits until no folder listing runs or waits, the tree's walk is done and
// its icon thread sleeps; the main thread serves the threads' calls and its
// events meanwhile, as the event loop would.
inline bool SettleShellTree(TKxShellTreeView* tree, int64_t timeoutMs = 60000) {
    return MainThreadWaitFor(
        [tree] {
            QCoreApplication::processEvents();
            return EnumCount() == 0 && ShellEnumThreadsAlive() == 0 && PendingMainThreadClosures() == 0 &&
                   (!tree || (!tree->WalkPending() && tree->IconThread()->Idle()));
        },
        timeoutMs);
}

} // namespace kx::test
