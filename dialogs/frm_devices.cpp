/*
 * Lets the user pick the driver, device, sample rate and driver options of one output. Each choice
 * narrows the next: the driver radio decides the device list through DriverChanged, and for JACK
 * the device decides the port lists through cbDeviceChange. LoadFrom walks the same path and then
 * lays the saved values over the defaults, while Choice reads the controls into a plain struct and
 * leaves the record to the caller. The devicedlg helpers at the top need only a QDialog, so they
 * are not tied to this one.
 */
#include "dialogs/frm_devices.h"

#include "dialogs/frm_vac.h"
#include "foundation/ov_translate.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

using devicedlg::Named;

// Fills out in the fixed order JACK, ALSA, PulseAudio, none; the caller tells the buttons apart by
// that index.
QWidget* devicedlg::DriverChoices(QDialog* dlg, const QString& noneCaption, std::array<QRadioButton*, 4>& out,
                                  const std::function<void()>& changed) {
    auto* drivers = Named(new QGroupBox(QStringLiteral("Driver"), dlg), "gbDriver");
    auto* dl = new QVBoxLayout(drivers);
    // A group of its own, so that a record of another driver (the input
    // mixer) can open with none checked.
    auto* group = new QButtonGroup(drivers);
    out = {Named(new QRadioButton(QStringLiteral("JACK"), drivers), "cbAsio"),
           Named(new QRadioButton(QStringLiteral("ALSA"), drivers), "cbWasapi"),
           Named(new QRadioButton(QStringLiteral("PulseAudio"), drivers), "cbDirectSound"),
           Named(new QRadioButton(noneCaption, drivers), "cbNoDevice")};
    // Off unless the caller allows it, as OpenDeviceDialog does for the first two outputs.
    out[3]->setEnabled(false);
    for (QRadioButton* r : out) {
        group->addButton(r);
        dl->addWidget(r);
        // clicked does not fire on setChecked, so code that checks a radio has to run the change
        // step itself, as LoadFrom does.
        QObject::connect(r, &QRadioButton::clicked, dlg, changed);
    }
    return drivers;
}

QWidget* devicedlg::OkCancel(QDialog* dlg) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btOK"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btCancel"));
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

// Returns true only for the Delete key in the right list, which tells Qt that the event is used
// up. Index -1 means no right port.
bool devicedlg::DeleteClearsChannel(QComboBox* right, QObject* watched, QEvent* event) {
    if (watched != right || event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete)
        return false;
    right->setCurrentIndex(-1);
    return true;
}

TDevicesFrm::TDevicesFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("DevicesFrm"));
    setWindowTitle(QStringLiteral("Device"));
    auto* top = new QVBoxLayout(this);
    std::array<QRadioButton*, 4> radios{};
    top->addWidget(devicedlg::DriverChoices(this, QStringLiteral("No Device (may be used on computers with no sound card)"),
                                            radios, [this] { DriverChanged(); }));
    // The captions, not the member names, tell the driver: cbAsio is JACK, cbWasapi is ALSA and
    // cbDirectSound is PulseAudio.
    cbAsio = radios[0];
    cbWasapi = radios[1];
    cbDirectSound = radios[2];
    cbNoDevice = radios[3];
    auto* form = new QFormLayout;
    cbDevice = Named(new QComboBox(this), "cbDevice");
    // activated fires only when the user picks a row, so filling the list or selecting a row in
    // code does not rebuild the ports.
    connect(cbDevice, &QComboBox::activated, this, [this] { cbDeviceChange(); });
    form->addRow(QStringLiteral("Device:"), cbDevice);
    cbFreq = Named(new QComboBox(this), "cbFreq");
    // Other rates can be typed in; Choice hands the text on unchecked.
    cbFreq->setEditable(true);
    cbFreq->addItems({"22050", "44100", "48000", "88200", "96000", "176400", "192000"});
    cbFreq->setCurrentText(QStringLiteral("48000"));
    form->addRow(QStringLiteral("Sample freq (Hz):"), cbFreq);
    top->addLayout(form);
    auto* opts = new QHBoxLayout;
    btAsioCP = Named(new QPushButton(QStringLiteral("JACK CP"), this), "btAsioCP");
    btAsioCP->hide();
    connect(btAsioCP, &QPushButton::clicked, this, [this] { OpenJackControl(); });
    chEventDriven = Named(new QCheckBox(QStringLiteral("Event-driven mode"), this), "chEventDriven");
    chExclusive = Named(new QCheckBox(QStringLiteral("Exclusive"), this), "chExclusive");
    for (QWidget* w : {static_cast<QWidget*>(btAsioCP), static_cast<QWidget*>(chEventDriven),
                       static_cast<QWidget*>(chExclusive)})
        opts->addWidget(w);
    top->addLayout(opts);

    // DriverChanged selects the pages by number, so the order of adding matters: 0 holds the
    // buffer and speakers for PulseAudio and ALSA, 1 the JACK ports.
    PageControl1 = Named(new QStackedWidget(this), "PageControl1");
    auto* page0 = Named(new QWidget(PageControl1), "TabSheet1");
    auto* p0 = new QVBoxLayout(page0);
    auto* bufRow = new QFormLayout;
    uBuffer = Named(new QSpinBox(page0), "uBuffer");
    uBuffer->setRange(0, 10000);
    uBuffer->setValue(500);
    bufRow->addRow(QStringLiteral("Buffer size (ms):"), uBuffer);
    p0->addLayout(bufRow);
    auto* speakers = Named(new QGroupBox(QStringLiteral("Speakers"), page0), "gbSpeakers");
    auto* sl = new QVBoxLayout(speakers);
    cbmfront = Named(new QRadioButton(QStringLiteral("Front speakers"), speakers), "cbmfront");
    cbmrear = Named(new QRadioButton(QStringLiteral("Rear (5.1) / Side speakers (7.1)"), speakers), "cbmrear");
    cbmrear2 = Named(new QRadioButton(QStringLiteral("Rear speakers (7.1)"), speakers), "cbmrear2");
    cbmcenter = Named(new QRadioButton(QStringLiteral("Center/LFE"), speakers), "cbmcenter");
    cbmall = Named(new QRadioButton(QStringLiteral("Default"), speakers), "cbmall");
    cbmall->setChecked(true);
    for (QRadioButton* r : {cbmfront, cbmrear, cbmrear2, cbmcenter, cbmall})
        sl->addWidget(r);
    p0->addWidget(speakers);
    PageControl1->addWidget(page0);
    auto* page1 = Named(new QWidget(PageControl1), "TabSheet2");
    auto* p1 = new QFormLayout(page1);
    p1->addRow(new QLabel(QStringLiteral("Output channels:"), page1));
    cbAsioChan0 = Named(new QComboBox(page1), "cbAsioChan0");
    cbAsioChan1 = Named(new QComboBox(page1), "cbAsioChan1");
    // Only the right list is watched, so Delete can clear the right port but not the left one.
    cbAsioChan1->installEventFilter(this);
    p1->addRow(QStringLiteral("Left:"), cbAsioChan0);
    p1->addRow(QStringLiteral("Right:"), cbAsioChan1);
    PageControl1->addWidget(page1);
    top->addWidget(PageControl1);

    auto* bottom = new QHBoxLayout;
    btVac = Named(new QPushButton(QStringLiteral("Virtual sound cards..."), this), "btVac");
    connect(btVac, &QPushButton::clicked, this, [this] {
        // A function set in ShowVac takes the place of the built-in dialog.
        if (ShowVac) {
            ShowVac();
        } else {
            TVacFrm vac(this);
            vac.exec();
        }
        DriverChanged(); // the lists follow the new cards
    });
    bottom->addWidget(btVac);
    bottom->addWidget(devicedlg::OkCancel(this));
    top->addLayout(bottom);

    Inform = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    TranslateWindow(this, QStringLiteral("Device.Captions"));
    PrepareDialog(this);
}

// The method numbers used throughout: 0 PulseAudio, 1 ALSA, 2 JACK. -1 means no device and is also
// the result when no radio is checked.
int TDevicesFrm::CheckedMethod() const {
    if (cbWasapi->isChecked()) return 1;
    if (cbAsio->isChecked()) return 2;
    if (cbDirectSound->isChecked()) return 0;
    return -1;
}

// Rebuilds all that depends on the driver. The previous device selection is lost, so LoadFrom
// selects the saved device afterwards.
void TDevicesFrm::DriverChanged() {
    const int method = CheckedMethod();
    cbDevice->clear();
    DeviceIds.clear();
    FRows = OutputDeviceRows(method, UseInterfaceName);
    // One loop fills both lists, so a row number means the same device in FRows, cbDevice and
    // DeviceIds. cbDeviceChange and Choice rely on this.
    for (const TDeviceRow& r : FRows) {
        cbDevice->addItem(r.Text, r.Index);
        DeviceIds << r.Id;
    }
    btAsioCP->setVisible(method == 2);
    chEventDriven->setVisible(method == 1);
    chExclusive->setVisible(method == 1);
    PageControl1->setVisible(method >= 0);
    if (method == 0 || method == 1) {
        PageControl1->setCurrentIndex(0);
        // Replaces the buffer size with the driver's default; LoadFrom must therefore set the
        // saved size after this call.
        uBuffer->setValue(DefaultBufSize(method));
    } else if (method == 2) {
        PageControl1->setCurrentIndex(1);
    }
}

void TDevicesFrm::cbDeviceChange() {
    if (!cbAsio->isChecked()) return;
    cbAsioChan0->clear();
    cbAsioChan1->clear();
    const int row = cbDevice->currentIndex();
    // With no device selected both port lists stay empty.
    if (row < 0 || row >= int(FRows.size())) return;
    const QStringList ports = JackChannelRows(FRows[size_t(row)].Index, false);
    cbAsioChan0->addItems(ports);
    cbAsioChan1->addItems(ports);
    // Starts with the first two ports as left and right. A single port gives a left channel only,
    // and no ports leave both unset.
    cbAsioChan0->setCurrentIndex(ports.isEmpty() ? -1 : 0);
    cbAsioChan1->setCurrentIndex(ports.size() > 1 ? 1 : -1);
}

// The order matters: the radio, the device list, the device, its ports, and only then the saved
// options, because each rebuilding step clears or resets what follows it.
void TDevicesFrm::LoadFrom(const TOutputDevice& d) {
    const int method = d.Method();
    QRadioButton* radio = method == 1 ? cbWasapi : method == 2 ? cbAsio : method == 0 ? cbDirectSound : cbNoDevice;
    radio->setChecked(true);
    DriverChanged();
    // A saved device that is not listed now gives a negative row, which leaves the list with
    // nothing selected.
    if (method >= 0) cbDevice->setCurrentIndex(RowForDevice(FRows, method, d.GetDeviceIdx(UseInterfaceName)));
    // Called by hand because setCurrentIndex does not emit activated; the ports must be in the
    // lists before the saved ones are selected below.
    cbDeviceChange();
    cbFreq->setCurrentText(QString::number(d.SampleFreq()));
    if (method == 0 || method == 1) {
        switch (d.Speakers()) {
        case kSpeakerFront:
            cbmfront->setChecked(true);
            break;
        case kSpeakerRear:
            cbmrear->setChecked(true);
            break;
        case kSpeakerRear2:
            cbmrear2->setChecked(true);
            break;
        case kSpeakerCenter:
            cbmcenter->setChecked(true);
            break;
        // A speaker value that matches none of the four cases is shown as Default.
        default:
            cbmall->setChecked(true);
        }
        uBuffer->setValue(d.BufSize());
        if (method == 1) {
            chEventDriven->setChecked(d.EventDriven());
            chExclusive->setChecked(d.Exclusive());
        }
    } else if (method == 2) {
        // A saved port past the end of the list selects nothing: with two ports, a saved 4 becomes
        // -1 instead of pointing at another port.
        cbAsioChan0->setCurrentIndex(d.Chan1() < cbAsioChan0->count() ? d.Chan1() : -1);
        cbAsioChan1->setCurrentIndex(d.Chan2() < cbAsioChan1->count() ? d.Chan2() : -1);
    }
    cbDevice->setFocus(); // the operator came to choose a device
}

// Reads hidden controls as well, so a JACK choice still carries a buffer size; Method tells which
// of the fields count.
TOutputChoice TDevicesFrm::Choice() const {
    TOutputChoice c;
    c.Method = CheckedMethod();
    c.Row = cbDevice->currentIndex();
    // With no row selected the text and the id keep their defaults, and Row stays -1.
    if (c.Row >= 0) {
        c.RowText = cbDevice->currentText();
        c.RowId = DeviceIds.value(c.Row);
    }
    c.SampleText = cbFreq->currentText();
    // The Default radio, or none checked, gives 0.
    c.Speakers = cbmfront->isChecked()    ? kSpeakerFront
                 : cbmrear->isChecked()   ? kSpeakerRear
                 : cbmrear2->isChecked()  ? kSpeakerRear2
                 : cbmcenter->isChecked() ? kSpeakerCenter
                                          : 0;
    c.BufSize = uBuffer->value();
    c.EventDriven = chEventDriven->isChecked();
    c.Exclusive = chExclusive->isChecked();
    c.Chan1 = cbAsioChan0->currentIndex();
    // -1 when the right port was cleared, which stands for a mono output.
    c.Chan2 = cbAsioChan1->currentIndex();
    c.Chan1Name = cbAsioChan0->currentText();
    c.Chan2Name = cbAsioChan1->currentText();
    return c;
}

bool TDevicesFrm::eventFilter(QObject* watched, QEvent* event) {
    // Delete in the right port list: a mono output.
    return devicedlg::DeleteClearsChannel(cbAsioChan1, watched, event) || QDialog::eventFilter(watched, event);
}

// Does nothing while no device is selected. The program is started detached, so it keeps running
// after this dialog closes.
void TDevicesFrm::OpenJackControl() {
    if (cbDevice->currentIndex() < 0) return;
    const QString prog = QStandardPaths::findExecutable(QStringLiteral("qjackctl"));
    // A program missing from the search path and one that fails to start end in the same message.
    if (prog.isEmpty() || !QProcess::startDetached(prog, {}))
        Inform(QStringLiteral("The JACK control program (qjackctl) is not installed."));
}

} // namespace kx
