#pragma once
// The input device dialog ("Input device"): one recording input's driver
// (PulseAudio, ALSA, JACK or not used), its device, its JACK ports and
// switches. It edits the record D in place on OK. Main thread only.

#include "dialogs/ov_devicedlg.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QStackedWidget;

namespace kx {

class TInputDevicesFrm : public QDialog {
    Q_OBJECT
public:
    explicit TInputDevicesFrm(QWidget* owner = nullptr);

    QRadioButton *cbAsio, *cbWasapi, *cbDirectSound, *cbNoDevice;
    QComboBox* cbDevice;
    QStackedWidget* PageControl1;
    QCheckBox *chEventDriven, *chStereo, *chKeepAlive;
    QComboBox *cbAsioChan0, *cbAsioChan1;
    QStringList DeviceIds;
    bool UseInterfaceName = false;
    // The record edited; set before the dialog is shown.
    TInputDevice* D = nullptr;

    // Fills the controls from D (what showing the dialog does).
    void LoadFromRecord();
    TInputChoice Choice() const;
    void DriverChanged();
    void cbDeviceChange();
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int CheckedMethod() const;
    std::vector<TDeviceRow> FRows;
    bool FLoaded = false;
};

} // namespace kx
