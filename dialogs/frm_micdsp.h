#pragma once
// The microphone's DSP window ("DSP"): the microphone chain's frame and
// the switch that lets the main (music) chain process the microphone too.
// One window for the program's life; closing it stores the switch and
// moves the main chain's hook accordingly. Main thread only.

#include <QtWidgets/QDialog>

class QCheckBox;

namespace kx {

class TDSPManagerFr;

class TMicDSPFrm : public QDialog {
    Q_OBJECT
public:
    explicit TMicDSPFrm(QWidget* owner = nullptr);
    TDSPManagerFr* DSPManager;
    QCheckBox* chApplyMainDSP;
    // Fills the switch (what showing the window does).
    void LoadControls();
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kx
