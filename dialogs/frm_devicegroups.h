#pragma once
// The sound device groups of the settings dialog: seven outputs on the
// Playback page and three inputs on the Recording page, each a label with
// the device's current name and a "Change..." button that opens the device
// dialog on the record of the system settings. An accepted output dialog
// notes the output for re-initialisation on the settings dialog's OK (the
// pre-listen output excepted); an accepted input dialog marks the inputs
// changed. Main thread only.

#include <QtCore/QObject>

#include <functional>
#include <vector>

class QCheckBox;
class QDialog;
class QFormLayout;
class QLabel;
class QPushButton;

namespace kx {

class TDevicesFrm;
class TInputDevicesFrm;

class TDeviceGroups : public QObject {
    Q_OBJECT
public:
    // Builds the groups on the two pages' forms (either may be null).
    TDeviceGroups(QWidget* dialog, QFormLayout* playback, QFormLayout* recording, std::vector<int>& restartIdx,
                  bool& inputChanged);

    void UpdateOutputDeviceLabels();
    void UpdateInputDeviceLabels();
    void OpenDeviceDialog(int output);
    void OpenInputDialog(int input);
    // The "Main soundcard" switches from the records (and their effect on
    // the groups).
    void LoadMixerSwitches();
    void StoreMixerSwitches();

    // Shows a device dialog modally and returns its result; tests drive the
    // dialog from here (default: exec).
    std::function<int(QDialog&)> Exec;
    // The no-device text (the hidden label sNoDevice).
    QString NoDeviceText() const;

private:
    void SwitchClicked();
    QWidget* FDialog;
    std::vector<int>& FRestart;
    bool& FInputChanged;
    QLabel* FOutLabels[7] = {};
    QLabel* FInLabels[3] = {};
    QPushButton* FOutButtons[7] = {};
    QCheckBox *FJinMixer = nullptr, *FCartMixer = nullptr;
    QLabel* FNoDevice = nullptr;
};

} // namespace kx
