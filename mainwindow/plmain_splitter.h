#pragma once
// The main window's splitter: its handles are drawn as flat bars of the
// splitter's own colour, and a guard may refuse a drag (the rights and the
// minimum widths of the areas it divides).
// Main thread only.

#include <QtGui/QColor>
#include <QtWidgets/QSplitter>

#include <functional>

namespace kx {

class TSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit TSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);

    // Asked while the handle is dragged, with the size the widget after the
    // handle would get; false leaves the handle where it is.
    std::function<bool(int newSize)> CanResize;

protected:
    QSplitterHandle* createHandle() override;

private:
    QColor FColor{0xC7, 0xC7, 0xC7};
};

} // namespace kx
