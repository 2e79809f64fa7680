/*
 * Places layout items left to right and starts a new row where the next one would cross the edge.
 * Arrange does the work for both uses: heightForWidth measures with it and setGeometry places with
 * it, so the two agree.
 */
#include "toolkit/kx_wraprow.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace kx {

TKxWrapRow::~TKxWrapRow() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// Hands the item over to the caller; the destructor relies on the null at an empty list to end its
// loop.
QLayoutItem* TKxWrapRow::takeAt(int index) {
    return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
}

QSize TKxWrapRow::sizeHint() const {
    // One row when there is room.
    int w = 0, h = 0;
    for (QLayoutItem* item : FItems) {
        if (item->isEmpty()) continue;
        w += item->sizeHint().width() + spacing();
        h = std::max(h, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

// The largest single item is enough, as each can stand in a row of its own.
QSize TKxWrapRow::minimumSize() const {
    QSize least;
    for (QLayoutItem* item : FItems)
        if (!item->isEmpty()) least = least.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return least + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TKxWrapRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int TKxWrapRow::Arrange(const QRect& rect, bool place) const {
    const QRect r = rect.marginsRemoved(contentsMargins());
    int x = r.x(), y = r.y(), row = 0;
    for (QLayoutItem* item : FItems) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        // QRect::right() is one less than the edge, hence the + 1: at width 100 an item from 53,
        // 47 wide, still fits. The first in a row never wraps, however wide.
        if (x > r.x() && x + size.width() > r.right() + 1) {
            x = r.x();
            y += row + spacing();
            row = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + spacing();
        row = std::max(row, size.height());
    }
    return y + row - rect.y() + contentsMargins().bottom();
}

} // namespace kx
