#pragma once
// The grid-size dialog of a cart panel ("Resize Cart Wall"): columns and
// rows, 1 to 20 each. ShowResizeCartDialog rebuilds the grid with the
// chosen size, or at its current size when cancelled (playing carts stop).
// Main thread only.

#include <QtWidgets/QDialog>

#include <functional>

class QSpinBox;

namespace kx {

class TCartPanel;

class TResizeCartFrm final : public QDialog {
    Q_OBJECT
public:
    explicit TResizeCartFrm(QWidget* parent = nullptr);
    QSpinBox* UpDown1; // columns
    QSpinBox* UpDown2; // rows

protected:
    // Captions from the language file ("CartResize.Captions"), the dialog font.
    void showEvent(QShowEvent* event) override;
};

// Runs the dialog for the panel. The runner (tests) gets the dialog and
// returns whether it ended with OK; the default shows it modally.
using TResizeCartRunner = std::function<bool(TResizeCartFrm& dialog)>;
void SetResizeCartRunner(TResizeCartRunner runner);
void ShowResizeCartDialog(TCartPanel& panel);

} // namespace kx
