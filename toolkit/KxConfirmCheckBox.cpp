#include "toolkit/KxConfirmCheckBox.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

namespace kx {

TKxConfirmCheckBox::TKxConfirmCheckBox(QWidget* parent) : QCheckBox(parent) {
    Init();
}

TKxConfirmCheckBox::TKxConfirmCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    Init();
}

void TKxConfirmCheckBox::Init() {
    connect(this, &QAbstractButton::toggled, this, [this] {
        if (OnClick) OnClick();
    });
}

bool TKxConfirmCheckBox::AllowChange() {
    bool allow = true;
    if (OnBeforeChange) OnBeforeChange(allow);
    return allow;
}

bool TKxConfirmCheckBox::SetChecked(bool checked) {
    if (checked != isChecked() && AllowChange()) setChecked(checked);
    return isChecked() == checked;
}

void TKxConfirmCheckBox::nextCheckState() {
    // Mouse and Space were asked on release; click() from elsewhere is asked here.
    const bool asked = FAsked;
    FAsked = false;
    if (!asked && !AllowChange()) return;
    QCheckBox::nextCheckState();
}

void TKxConfirmCheckBox::mouseReleaseEvent(QMouseEvent* e) {
    // A release that would click: ask first; when refused, the button just
    // comes up again and neither the state nor clicked() changes.
    if (e->button() == Qt::LeftButton && isDown() && hitButton(e->position().toPoint())) {
        if (!AllowChange()) {
            setDown(false);
            e->accept();
            return;
        }
        FAsked = true;
    }
    QCheckBox::mouseReleaseEvent(e);
    FAsked = false;
}

void TKxConfirmCheckBox::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat() && isDown()) {
        if (!AllowChange()) {
            setDown(false);
            e->accept();
            return;
        }
        FAsked = true;
    }
    QCheckBox::keyReleaseEvent(e);
    FAsked = false;
}

} // namespace kx
