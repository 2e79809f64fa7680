/*
 * Paints a one-pixel FFrameColor outline after QFrame's own painting, with NoFrame set so that
 * QFrame adds no border of its own.
 */
#include "toolkit/KxPanel.h"

#include <QtGui/QPainter>

namespace kx {

TKxPanel::TKxPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

void TKxPanel::SetFrameColor(const QColor& c) {
    FFrameColor = c;
    update();
}

void TKxPanel::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(QPen(FFrameColor, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kx
