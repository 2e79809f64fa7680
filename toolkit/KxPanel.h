#pragma once
// TKxPanel: a panel with a one-pixel frame in a chosen colour (black until
// set), the framed container of the main window and the auxiliary players.
// Main thread only.

#include <QtGui/QColor>
#include <QtWidgets/QFrame>

namespace kx {

class TKxPanel : public QFrame {
    Q_OBJECT
public:
    explicit TKxPanel(QWidget* parent = nullptr);
    QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor FFrameColor{0, 0, 0};
};

} // namespace kx
