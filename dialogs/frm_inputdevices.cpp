/*
 * Lets the user pick a driver, a device and channels for one recording input, and writes the
 * result to the record D on OK. The controls depend on each other in a chain: the driver decides
 * the device list and the visible page, and for JACK the device decides the port lists. Loading
 * therefore walks the chain from the top, and a user's change rebuilds the lists that hang on it.
 * The choice is read from the controls only when the dialog is accepted, so cancelling leaves D as
 * it was.
 */
#include "dialogs/frm_inputdevices.h"

#include "dialogs/frm_devices.h"
#include "foundation/ov_translate.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

using devicedlg::Named;

TInputDevicesFrm::TInputDevicesFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("InputDevicesFrm"));
    setWindowTitle(QStringLiteral("Input device"));
    ApplySystemDialogFont(this);
    auto* top = new QVBoxLayout(this);
    std::array<QRadioButton*, 4> radios{};
    // The callback reads the radio buttons and cbDevice, which are assigned further down, so it
    // must not run before the constructor has set them.
    top->addWidget(devicedlg::DriverChoices(this, QStringLiteral("Not used"), radios, [this] { DriverChanged(); }));
    // The button order is not the method number: buttons 0, 1, 2 and 3 stand for methods 2, 1, 0
    // and -1, as CheckedMethod maps them.
    cbAsio = radios[0];
    cbWasapi = radios[1];
    cbDirectSound = radios[2];
    cbNoDevice = radios[3];
    cbDevice = Named(new QComboBox(this), "cbDevice");
    // Qt emits activated for the user's picks only, which is why LoadFromRecord calls
    // cbDeviceChange itself after setting the index.
    connect(cbDevice, &QComboBox::activated, this, [this] { cbDeviceChange(); });
    top->addWidget(cbDevice);
    PageControl1 = Named(new QStackedWidget(this), "PageControl1");
    auto* page0 = Named(new QWidget(PageControl1), "TabSheet1");
    auto* p0 = new QVBoxLayout(page0);
    chEventDriven = Named(new QCheckBox(QStringLiteral("Event-driven mode"), page0), "chEventDriven");
    chStereo = Named(new QCheckBox(QStringLiteral("Stereo"), page0), "chStereo");
    p0->addWidget(chEventDriven);
    p0->addWidget(chStereo);
    p0->addStretch();
    PageControl1->addWidget(page0);
    auto* page1 = Named(new QWidget(PageControl1), "TabSheet2");
    auto* p1 = new QFormLayout(page1);
    cbAsioChan0 = Named(new QComboBox(page1), "cbAsioChan0");
    cbAsioChan1 = Named(new QComboBox(page1), "cbAsioChan1");
    cbAsioChan1->installEventFilter(this);
    connect(cbAsioChan0, &QComboBox::activated, this, [this](int left) {
        cbAsioChan1->setCurrentIndex(PairedRightChannel(left, cbAsioChan1->currentIndex(), cbAsioChan1->count()));
    });
    chKeepAlive = Named(new QCheckBox(QStringLiteral("Keep channels initialized"), page1), "chKeepAlive");
    p1->addRow(QStringLiteral("Left:"), cbAsioChan0);
    p1->addRow(QStringLiteral("Right:"), cbAsioChan1);
    p1->addRow(chKeepAlive);
    PageControl1->addWidget(page1);
    PageControl1->addWidget(Named(new QWidget(PageControl1), "TabSheet3")); // not used
    top->addWidget(PageControl1);
    top->addWidget(devicedlg::OkCancel(this));
    TranslateWindow(this, QStringLiteral("Device.Captions"));
}

// With no button checked the record's own method is returned, so OK does not turn an input of
// another kind into "not used". Without a record the result is -1.
int TInputDevicesFrm::CheckedMethod() const {
    if (cbWasapi->isChecked()) return 1;
    if (cbAsio->isChecked()) return 2;
    if (cbDirectSound->isChecked()) return 0;
    if (cbNoDevice->isChecked()) return -1;
    return D ? D->Method() : -1; // no driver checked: the mixer input stays
}

// FRows, DeviceIds and the rows of cbDevice are filled in the same loop and must stay parallel,
// since Choice and cbDeviceChange use the combo box index in them. A method outside 0 to 2 gives
// an empty list.
void TInputDevicesFrm::DriverChanged() {
    const int method = CheckedMethod();
    cbDevice->clear();
    DeviceIds.clear();
    FRows = method >= 0 && method <= 2 ? InputDeviceRows(method, UseInterfaceName) : std::vector<TDeviceRow>{};
    for (const TDeviceRow& r : FRows) {
        cbDevice->addItem(r.Text, r.Index);
        DeviceIds << r.Id;
    }
    chStereo->setVisible(method == 0);
    chEventDriven->setVisible(method == 1);
    // Methods 0 and 1 share the first page and differ by which switch is visible, method 2 shows
    // the ports, and anything else gets the empty third page.
    PageControl1->setCurrentIndex(method == 0 || method == 1 ? 0 : method == 2 ? 1 : 2);
}

void TInputDevicesFrm::cbDeviceChange() {
    if (!cbAsio->isChecked()) return;
    // The port lists are emptied before the row is checked, so having no device selected leaves no
    // ports of an earlier device behind.
    cbAsioChan0->clear();
    cbAsioChan1->clear();
    const int row = cbDevice->currentIndex();
    if (row < 0 || row >= int(FRows.size())) return;
    const QStringList ports = JackChannelRows(FRows[size_t(row)].Index, true);
    cbAsioChan0->addItems(ports);
    cbAsioChan1->addItems(ports);
}

// The order follows the dependencies: driver, device list, device, port lists, ports. Each step
// refills what the next one selects from, so an index set earlier would be lost.
void TInputDevicesFrm::LoadFromRecord() {
    FLoaded = true;
    if (!D) return;
    switch (D->Method()) {
    case 0:
        cbDirectSound->setChecked(true);
        break;
    case 1:
        cbWasapi->setChecked(true);
        break;
    case 2:
        cbAsio->setChecked(true);
        break;
    case -1:
        cbNoDevice->setChecked(true);
        break;
    default: // the mixer input: no driver of this dialog
        break;
    }
    DriverChanged();
    cbDevice->setCurrentIndex(RowForInput(FRows, D->DeviceID()));
    cbDeviceChange();
    if (D->Method() == 2) {
        // A stored port the device does not have becomes no selection: with 2 ports, a stored 5
        // gives -1 and not some other port.
        cbAsioChan0->setCurrentIndex(D->Chan1() < cbAsioChan0->count() ? D->Chan1() : -1);
        cbAsioChan1->setCurrentIndex(D->Chan2() < cbAsioChan1->count() ? D->Chan2() : -1);
    }
    chStereo->setChecked(D->Stereo());
    chEventDriven->setChecked(D->EventDriven());
    chKeepAlive->setChecked(D->KeepAlive());
}

void TInputDevicesFrm::showEvent(QShowEvent* event) {
    // Loading happens once, so hiding and showing the dialog again keeps the user's changes, as
    // does a call of LoadFromRecord before the first show.
    if (!FLoaded) {
        PrepareDialog(this);
        LoadFromRecord();
    }
    QDialog::showEvent(event);
}

// With no device row, RowText and RowId keep their defaults. A channel index of -1 means that no
// port is selected.
TInputChoice TInputDevicesFrm::Choice() const {
    TInputChoice c;
    c.Method = CheckedMethod();
    c.Row = cbDevice->currentIndex();
    if (c.Row >= 0) {
        c.RowText = cbDevice->currentText();
        c.RowId = DeviceIds.value(c.Row);
    }
    c.Chan1 = cbAsioChan0->currentIndex();
    c.Chan2 = cbAsioChan1->currentIndex();
    c.Chan1Name = cbAsioChan0->currentText();
    c.Chan2Name = cbAsioChan1->currentText();
    c.Stereo = chStereo->isChecked();
    c.EventDriven = chEventDriven->isChecked();
    c.KeepAlive = chKeepAlive->isChecked();
    return c;
}

void TInputDevicesFrm::accept() {
    if (D) StoreInputChoice(Choice(), *D);
    QDialog::accept();
}

bool TInputDevicesFrm::eventFilter(QObject* watched, QEvent* event) {
    // Delete in the right channel list: a mono input.
    return devicedlg::DeleteClearsChannel(cbAsioChan1, watched, event) || QDialog::eventFilter(watched, event);
}

} // namespace kx
