#pragma once
// The effects window ("DSP"), of which only its automatic gain page
// ("AutoAmp AGC") is shown: on/off, target and quiet levels in dB, rate,
// delay, pre-scanning, and named presets (Presets/AutoAmp/<name>.prs, four
// little-endian floats). Every change after the first show goes to the
// program at once (TAutoGainHost). One window at a time; closing frees it.
// Main thread only.

#include "audio/AudioEngine.h"

#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace kx {

class TLBar;

// Where the automatic gain lives (the shell's effects record and playout).
struct TAutoGainHost {
    std::function<TAutoAmpSettings()> Get;
    std::function<void(const TAutoAmpSettings&)> Set;
    std::function<QString()> PresetName;
    std::function<void(const QString&)> SetPresetName;
};

// The preset's values made safe: levels within 0.0001 … 1, rate 0.01 … 1,
// delay 0.1 … 10 s; NaN takes the default value.
FX_AUTOAMPPRESET ClampAutoGain(const FX_AUTOAMPPRESET& p);

class TFXFrm : public QDialog {
    Q_OBJECT
public:
    explicit TFXFrm(TAutoGainHost host, QWidget* owner = nullptr);
    QCheckBox *chOn, *chPrescan;
    QComboBox* cbPreset;
    QPushButton *btSave, *btDelete, *btDefault, *btClose;
    TLBar *tbTarget, *tbQuiet, *tbRate, *tbDelay;

    // Sets the controls from the program's values; applies them unless it
    // is the first time.
    void LoadControls();
    void Apply();
    void SelectPreset(const QString& name);
    void Save();
    void Delete();
    void Default();

private:
    void FillPresets();
    TAutoGainHost FHost;
    bool FShown = false, FLoading = false;
};

// Creates the window once and shows it (only the automatic gain page).
void ShowFXPage(const TAutoGainHost& host, int page);
TFXFrm* FXWindow();

} // namespace kx
