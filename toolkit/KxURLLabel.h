#pragma once
// TKxURLLabel: a label that looks like a link (navy, underlined, hand
// pointer) and opens its address with the desktop's default program when
// clicked and no OnClick handler is set. Main thread only.

#include "toolkit/kx_controls.h"

#include <QtWidgets/QLabel>

namespace kx {

class TKxURLLabel : public QLabel {
    Q_OBJECT
public:
    explicit TKxURLLabel(QWidget* parent = nullptr);

    QString URL;
    // When set, a click runs it and the address is not opened.
    TKxNotify OnClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TKxClickTracker FClick;
};

} // namespace kx
