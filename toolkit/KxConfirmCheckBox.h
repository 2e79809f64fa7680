#pragma once
// TKxConfirmCheckBox: a check box whose owner may refuse a change. Before
// every toggle (mouse, Space or SetChecked) OnBeforeChange is asked; a
// refused toggle changes nothing and notifies nothing. Main thread only.

#include "toolkit/kx_controls.h"

#include <QtWidgets/QCheckBox>

#include <functional>

namespace kx {

class TKxConfirmCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TKxConfirmCheckBox(QWidget* parent = nullptr);
    explicit TKxConfirmCheckBox(const QString& text, QWidget* parent = nullptr);

    // allowChange starts true; set it false to refuse the toggle.
    std::function<void(bool& allowChange)> OnBeforeChange;
    // Fired after every toggle, whichever way it came.
    TKxNotify OnClick;

    // The program's way to toggle: asks OnBeforeChange like a click does.
    // Returns whether the state is now `checked`.
    bool SetChecked(bool checked);

protected:
    void nextCheckState() override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    bool AllowChange();
    void Init();
    bool FAsked = false; // the release being handled was already allowed
};

} // namespace kx
