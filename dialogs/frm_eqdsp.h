#pragma once
// The built-in effects' windows: the equaliser ("Equalizer", twelve band
// sliders of whole decibels, -10 … +10), its band layout ("EQ Bands") and
// the compressor ("Compressor", gain, threshold, ratio, attack, release).
// Each edits one chain item: a moved control rewrites the item's Params
// and updates the running effect at once; named presets are files of the
// data folder (ov_dsppresets.h). One window of each kind at a time; it is
// freed when it closes, storing the item's preset name. Main thread only.

#include "foundation/ov_settypes.h"

#include <QtWidgets/QDialog>

#include <array>
#include <functional>

class QComboBox;
class QHBoxLayout;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace kx {

class TLBar;

// Questions of the preset buttons (tests answer them).
struct TPresetAsk {
    // The name to save under ("" cancels); prefilled with the box's text.
    std::function<QString(const QString& prefill)> Name;
    std::function<bool(const QString& text, const QString& caption)> Confirm;
    std::function<void(const QString& text, const QString& caption)> Error;
};

struct TPresetKind;

// What both windows share: the edited item, the preset box with its save,
// delete, reset and OK buttons, and the close that stores the preset name.
class TBuiltInDSPFrm : public QDialog {
    Q_OBJECT
public:
    TDSPItemC* D;
    bool InitFinished = false;
    QComboBox* cbPresets;
    QPushButton *btReset, *btSave, *btDelete, *btOK;
    TPresetAsk Asks;

    // Loads the named preset into the controls (nothing when it is gone).
    virtual void SelectPreset(const QString& name) = 0;
    // Deletes the preset named in the box, after asking.
    void Delete();
    // Closing stores the item's preset name; the window is then freed.
    void done(int r) override;

protected:
    TBuiltInDSPFrm(TDSPItemC& item, const TPresetKind& kind, const char* name, const QString& caption,
                   QWidget* owner);
    // The preset row (box, save, delete, reset, extra buttons, OK).
    QHBoxLayout* PresetRow(std::initializer_list<QPushButton*> extra = {});
    void FillPresets(const QString& select);
    const TPresetKind& FKind;
};

class TEqDSPFrm : public TBuiltInDSPFrm {
    Q_OBJECT
public:
    explicit TEqDSPFrm(TDSPItemC& item, QWidget* owner = nullptr);
    ~TEqDSPFrm() override;

    std::array<QSlider*, 12> Bands{};
    std::array<QLabel*, 12> Levels{}, Freqs{};
    QPushButton* btBands;

    // Binds the window to an item and shows its values (the first show).
    void Bind(TDSPItemC& item);
    void LoadBands();
    void UpdateBandLabels();
    void SelectPreset(const QString& name) override;
    void Reset();
    void Save();
    // The band layout dialog; it runs through here (tests drive it).
    std::function<int(QDialog&)> Exec;

private:
    void BandMoved(int band);
    void StoreParams();
};

class TDSPEqBandsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDSPEqBandsFrm(QWidget* owner = nullptr);
    QSpinBox* seBands;
    QDoubleSpinBox* seBandwidth;
    std::array<QSpinBox*, 12> Centres{};
    void accept() override;

private:
    void EnableRows();
};

class TCompressorDSPFrm : public TBuiltInDSPFrm {
    Q_OBJECT
public:
    explicit TCompressorDSPFrm(TDSPItemC& item, QWidget* owner = nullptr);
    ~TCompressorDSPFrm() override;
    TLBar *tbGain, *tbThreshold, *tbRatio, *tbAttack, *tbRelease;

    std::array<double, 5> Values() const;
    void SetValues(const std::array<double, 5>& v);
    void Reset();
    void SelectPreset(const QString& name) override;
    void Save();

private:
    void Changed();
};

// The single windows.
void ShowEqualizerWindow(TDSPItemC& item);
void CloseEqualizerWindow();
// Rebinds an open equaliser window to the item (a preset command loaded
// the item's values) and shows them.
void UpdateEqualizerWindow(TDSPItemC& item);
TEqDSPFrm* EqualizerWindow();
void ShowCompressorWindow(TDSPItemC& item);
void CloseCompressorWindow();
TCompressorDSPFrm* CompressorWindow();

} // namespace kx
