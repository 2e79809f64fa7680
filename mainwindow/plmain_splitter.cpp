/*
 * Draws the splitter's handles as flat bars and moves them by hand, so that a guard can refuse any
 * step of a drag. TSplitter makes a TSplitterHandle for its gaps, and the handle reads colour and
 * guard back from its splitter while it paints and is dragged.
 */
#include "mainwindow/plmain_splitter.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace kx {

namespace {

class TSplitterHandle : public QSplitterHandle {
public:
    TSplitterHandle(Qt::Orientation o, TSplitter* parent) : QSplitterHandle(o, parent), FSplitter(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), FSplitter->Color());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        FOffset = Pick(e->position().toPoint());
        FPressed = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!FPressed || !(e->buttons() & Qt::LeftButton)) return;
        // Subtracting the grab point keeps the handle under the mouse: grabbed 2 pixels in and
        // dragged to 502, it asks for 500. If that is legal, a 1000-pixel splitter with a 5-pixel
        // handle offers CanResize 1000 - 500 - 5 = 495.
        const int pos = Pick(FSplitter->mapFromGlobal(e->globalPosition().toPoint())) - FOffset;
        const int legal = closestLegalPosition(pos);
        const int extent = orientation() == Qt::Horizontal ? FSplitter->width() : FSplitter->height();
        const int newSize = extent - legal - FSplitter->handleWidth();
        if (FSplitter->CanResize && !FSplitter->CanResize(newSize)) return;
        moveSplitter(legal);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) FPressed = false;
    }

private:
    int Pick(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

    TSplitter* FSplitter;
    int FOffset = 0;
    bool FPressed = false;
};

} // namespace

TSplitter::TSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setOpaqueResize(true);
}

void TSplitter::SetColor(const QColor& color) {
    FColor = color;
    for (int i = 0; i < count(); ++i)
        if (QSplitterHandle* h = handle(i)) h->update();
}

QSplitterHandle* TSplitter::createHandle() {
    return new TSplitterHandle(orientation(), this);
}

} // namespace kx
