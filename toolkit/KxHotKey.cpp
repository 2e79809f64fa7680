/*
 * Draws a framed, centred caption and reports a click or a Space release through OnClick. FClick
 * gets every press and judges at the release whether the pair was a click, so both mouse handlers
 * must keep feeding it. Caption and focus changes request a repaint, and Paint reads both afresh.
 */
#include "toolkit/KxHotKey.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace kx {

TKxHotKey::TKxHotKey(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void TKxHotKey::SetCaption(const QString& caption) {
    if (caption == FCaption) return;
    FCaption = caption;
    setAccessibleName(caption);
    update();
}

QPoint TKxHotKey::CaptionPos() const {
    const QFontMetrics fm(font());
    // Width 100 and text 40 give x = 30; text wider than the box gives a negative x, cutting both
    // ends alike.
    return {(width() - fm.horizontalAdvance(FCaption)) / 2, (height() - fm.height()) / 2};
}

void TKxHotKey::Paint(QPainter& p) {
    p.setPen(QPen(FBorderColor, 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one pixel more than the rectangle's size, hence the −1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(font());
    p.setPen(palette().color(QPalette::Text));
    const QFontMetrics fm(font());
    p.drawText(QRect(CaptionPos(), QSize(fm.horizontalAdvance(FCaption), fm.height())),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, FCaption);
    if (hasFocus()) DrawFocusRect(p, rect().adjusted(1, 1, -1, -1), this);
}

void TKxHotKey::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p);
}

void TKxHotKey::mousePressEvent(QMouseEvent* e) {
    FClick.Press(e);
    QWidget::mousePressEvent(e);
}

void TKxHotKey::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    if (FClick.Release(e, this) && OnClick) OnClick();
}

void TKxHotKey::keyReleaseEvent(QKeyEvent* e) {
    // Holding Space sends auto-repeat releases too; only the real one counts.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        if (OnClick) OnClick();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void TKxHotKey::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void TKxHotKey::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

} // namespace kx
