/*
 * Turns mouse input into a slider position and draws the control into an image that painting
 * merely copies. A press or drag passes through PositionAt to SetPosition, which limits the value,
 * tells the owner, renders and asks for a repaint. The widget at the end forwards Qt's events in
 * its own coordinates.
 */
#include "toolkit/KxTrack.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace kx {

void TKxTrackLogic::SetPosition(int v) {
    if (v == FPos) return;
    FPos = std::clamp(v, 0, MaxPosition);
    // The handler runs before the render, so a position it sets itself is already in the image
    // drawn next.
    if (OnPosChange) OnPosChange();
    Render();
    DoRepaint();
}

int TKxTrackLogic::PositionAt(int x, int width, int sliderWidth) {
    const int range = width - sliderWidth;
    // Without room to travel the division below would be by zero. Otherwise, with width 100 and a
    // slider of 10, x 50 gives 45 / 90 × 1000 = 500, and x 100 gives 1055, which SetPosition
    // limits to 999.
    if (range <= 0) return 0;
    return int(double(x - sliderWidth / 2) / range * 1000.0);
}

void TKxTrackLogic::SetBackColor(const QColor& color) {
    FBColor = color;
    Render();
    DoRepaint();
}

void TKxTrackLogic::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(button, shift, x, y);
    F_down = true;
    // LockPos is read after OnMouseDown, so the handler can still lock the slider against this
    // very press.
    if (!LockPos) SetPosition(PositionAt(x, ClientSize().width(), FImgSlider.width()));
}

void TKxTrackLogic::MouseMove(Qt::KeyboardModifiers shift, int x, int y) {
    if (F_down && !LockPos) SetPosition(PositionAt(x, ClientSize().width(), FImgSlider.width()));
    if (OnMouseMove) OnMouseMove(shift, x, y);
}

void TKxTrackLogic::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(button, shift, x, y);
    // Cleared last, so OnMouseUp still sees Dragging() as true.
    F_down = false;
}

void TKxTrackLogic::Render() {
    const QSize client = ClientSize();
    if (client.isEmpty()) {
        BM = QImage();
        return;
    }
    if (BM.size() != client) BM = QImage(client, QImage::Format_ARGB32_Premultiplied);
    BM.fill(FBColor);
    QPainter p(&BM);
    const int w = client.width(), h = client.height();
    if (!FImgBack.isNull()) {
        const int y0 = int(h / 2.0 - FImgBack.height() / 2.0);
        p.drawImage(QRect(0, y0, w - 3, FImgBack.height()), FImgBack);
    }
    if (!FImgSlider.isNull()) {
        const int x = int(FPos / 1000.0 * (w - FImgSlider.width()));
        const int y = -int(FImgSlider.height() / 2.0 - h / 2.0);
        p.drawImage(x, y, FImgSlider);
    }
}

void TKxTrackLogic::Paint(QPainter& painter) {
    if (BM.size() != ClientSize()) Render();
    if (!BM.isNull()) painter.drawImage(0, 0, BM);
}

TKxTrack::TKxTrack(QWidget* parent) : QWidget(parent) {
    // Qt then skips clearing the background, so the image has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // OnMouseMove fires for every move, not only while pressed
    resize(100, 16);
}

void TKxTrack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p);
}

void TKxTrack::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
}

void TKxTrack::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    MouseMove(e->modifiers(), pos.x(), pos.y());
}

void TKxTrack::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    MouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
}

} // namespace kx
