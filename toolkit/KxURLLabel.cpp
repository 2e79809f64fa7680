/*
 * Styles the label as a link and turns a completed click into OnClick or, without a handler, into
 * opening the address.
 */
#include "toolkit/KxURLLabel.h"

#include "platform/system/kx_shell.h"

#include <QtGui/QMouseEvent>

namespace kx {

TKxURLLabel::TKxURLLabel(QWidget* parent) : QLabel(parent) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
}

void TKxURLLabel::mousePressEvent(QMouseEvent* e) {
    FClick.Press(e);
    QLabel::mousePressEvent(e);
}

void TKxURLLabel::mouseReleaseEvent(QMouseEvent* e) {
    // QLabel handles the release first, so no base class code runs after the click handler.
    QLabel::mouseReleaseEvent(e);
    if (!FClick.Release(e, this)) return;
    if (OnClick)
        OnClick();
    else if (!URL.isEmpty())
        sys::OpenWithDefaultApp(URL);
}

} // namespace kx
