#pragma once
// TKxHotKey: the cell that shows one assigned hot key in the hot-key
// settings: a framed box with its caption centred that can take the focus
// and be clicked (or Space pressed) to tell the dialog which cell to fill.
// It captures no keys itself. Main thread only.

#include "toolkit/kx_controls.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace kx {

class TKxHotKey : public QWidget {
    Q_OBJECT
public:
    explicit TKxHotKey(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QColor BorderColor() const { return FBorderColor; }
    void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }
    int Tag = 0;

    TKxNotify OnClick;

    // Where the caption is drawn: ((W − text width) div 2, (H − text height) div 2).
    QPoint CaptionPos() const;
    void Paint(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QString FCaption;
    QColor FBorderColor{0, 0, 0};
    TKxClickTracker FClick;
};

} // namespace kx
