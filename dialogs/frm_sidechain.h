#pragma once
// The side-chain dialog ("Sidechain compressor"): how the microphone ducks
// the music (threshold, attack, release, fade in and out), and the start-up
// options dialog ("Startup Options"): start minimised and the start-up
// delay. The settings dialog creates each on first use, keeps it while it
// is open and stores it on its OK (UpdateSettings). Main thread only.

#include <QtWidgets/QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;

class QGridLayout;

namespace kx {

class TLBar;

// A labelled slider row of a grid: caption, slider (value range lo … hi
// with prec decimals, unit) and its value text; used by the effect windows.
TLBar* AddLabelledBar(QWidget* parent, QGridLayout* grid, const char* name, const QString& caption, float lo,
                      float hi, int prec, const QString& unit);

class TSidechainFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSidechainFrm(QWidget* owner = nullptr);
    TLBar *tbThreshold, *tbAttack, *tbRelease, *tbFadeIn, *tbFadeOut;
    QPushButton *btReset, *btOK;
    void UpdateControls();
    void UpdateSettings();
    void Reset();

protected:
    void showEvent(QShowEvent* event) override;
};

class TStartupOptionsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TStartupOptionsFrm(QWidget* owner = nullptr);
    QCheckBox* chStartMinimized;
    QSpinBox* seDelay;
    QPushButton* btOK;
    void UpdateControls();
    void UpdateSettings();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kx
