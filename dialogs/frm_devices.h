#pragma once
// The output device dialog ("Device"): the driver (PulseAudio, ALSA, JACK
// or none), the device of that driver, the sample rate, and the driver's
// own options: speakers and buffer size for PulseAudio and ALSA, event
// mode and exclusive use for ALSA, left and right ports for JACK. The
// settings dialog fills it from a device record and stores it back on OK
// (TOutputChoice). Main thread only.

#include "dialogs/ov_devicedlg.h"

#include <QtWidgets/QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace kx {

// What both device dialogs build alike.
namespace devicedlg {
template <class T> T* Named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
// The driver choices JACK, ALSA, PulseAudio and none (disabled until the
// caller enables it) in a group box of their own button group, each click
// running changed; in the order Asio, Wasapi, DirectSound, None.
QWidget* DriverChoices(QDialog* dlg, const QString& noneCaption, std::array<QRadioButton*, 4>& out,
                       const std::function<void()>& changed);
// OK and Cancel (btOK, btCancel) of the dialog.
QWidget* OkCancel(QDialog* dlg);
// Delete in the right channel list leaves it without a channel (mono):
// true when the event was that key and is handled.
bool DeleteClearsChannel(QComboBox* right, QObject* watched, QEvent* event);
} // namespace devicedlg

class TDevicesFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDevicesFrm(QWidget* owner = nullptr);

    // The controls (objectNames as named).
    QRadioButton *cbAsio, *cbWasapi, *cbDirectSound, *cbNoDevice;
    QComboBox* cbDevice;
    QComboBox* cbFreq;
    QPushButton* btAsioCP;
    QCheckBox *chEventDriven, *chExclusive;
    QStackedWidget* PageControl1;
    QSpinBox* uBuffer;
    QRadioButton *cbmfront, *cbmrear, *cbmrear2, *cbmcenter, *cbmall;
    QComboBox *cbAsioChan0, *cbAsioChan1;
    QPushButton* btVac;
    // The identifiers of the device list's rows.
    QStringList DeviceIds;
    bool UseInterfaceName = false;

    // Fills the dialog from a record (the driver, its device by the sound
    // layer's index, the rate and the driver's options).
    void LoadFrom(const TOutputDevice& d);
    // What the controls hold now.
    TOutputChoice Choice() const;
    // The device list refreshed for the checked driver (a driver click).
    void DriverChanged();
    // A device chosen: the JACK port lists follow it.
    void cbDeviceChange();

    // Messages (tests answer them).
    std::function<void(const QString&)> Inform;
    // Runs the virtual sound card dialog (default: TVacFrm modally).
    std::function<void()> ShowVac;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OpenJackControl();
    int CheckedMethod() const;
    std::vector<TDeviceRow> FRows;
};

} // namespace kx
