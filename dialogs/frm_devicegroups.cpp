/*
 * Builds the boxes for the sound devices on two settings pages and keeps their labels in step with
 * the records held by SystemIni(). One number ties everything together: the row in the name table
 * is also the index of the label, the button and the record. A click opens a device dialog for
 * that number; an accepted dialog changes the record and notes this in variables owned by the
 * caller, and then the labels are read again. The constructor leaves the labels empty and the
 * switches unset, so the owner has to call the update methods and LoadMixerSwitches, and
 * StoreMixerSwitches to write the switches back.
 */
#include "dialogs/frm_devicegroups.h"

#include "dialogs/frm_devices.h"
#include "dialogs/frm_inputdevices.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace kx {

namespace {

struct TGroupNames {
    const char *Group, *Caption, *Label, *Button;
};
// The order is fixed by the records: the code below refers to 2 (pre-listen), 3 (jingles), 4 (cart
// wall) and 5 and 6 (AUX) by number.
const TGroupNames kOutputs[7] = {
    {"gbMixer", "Main sound card", "lbMixerDev", "Button16"},
    {"gbMonitor", "Monitor sound card", "lbMonitorDev", "Button22"},
    {"gbPrelisten", "Pre-listen", "lbPrelistenDev", "Button21"},
    {"gbJinglesDevice", "Jingles", "lbJingleDev", "btJinDev"},
    {"gbCartDevice", "Cart wall", "lbCartDev", "btCartDev"},
    {"gbAUX1", "AUX 1", "lbAUX1Dev", "btAUX1"},
    {"gbAux2", "AUX 2", "lbAUX2Dev", "btAUX2"},
};
const TGroupNames kInputs[3] = {
    {"gbMicInput", "MIC button", "lbMicBtnDev", "btMicInput"},
    {"gbInput1", "Input 1", "lbInput1Dev", "btLine1Input"},
    {"gbInput2", "Input 2", "lbInput2Dev", "btLine2Input"},
};

struct TGroup {
    QGroupBox* Box;
    QLabel* Label;
    QPushButton* Button;
};

// The returned pointers own nothing: the label and the button belong to the box, and the box to
// its parent.
TGroup MakeGroup(QWidget* parent, const TGroupNames& n) {
    auto* box = new QGroupBox(QString::fromLatin1(n.Caption), parent);
    box->setObjectName(QLatin1String(n.Group));
    auto* row = new QHBoxLayout(box);
    auto* label = new QLabel(box);
    label->setObjectName(QLatin1String(n.Label));
    auto* button = new QPushButton(QStringLiteral("Change..."), box);
    button->setObjectName(QLatin1String(n.Button));
    // Seven buttons say "Change...": a screen reader tells them apart.
    button->setAccessibleName(QStringLiteral("%1: %2").arg(box->title(), button->text()));
    row->addWidget(label, 1);
    row->addWidget(button);
    return {box, label, button};
}

// The device's name as the sound layer describes it now; "" when the
// layer cannot describe it.
QString OutputName(int method, int idx) {
    const std::vector<TDeviceRow> rows = OutputDeviceRows(method, false);
    // Searches for the device index, not the list position; a negative row means the device is not
    // listed now.
    const int row = RowForDevice(rows, method, idx);
    return row >= 0 ? rows[size_t(row)].Text : QString();
}

} // namespace

// restartIdx and inputChanged are kept as references, so the caller's variables must live as long
// as this object, which is deleted with the dialog.
TDeviceGroups::TDeviceGroups(QWidget* dialog, QFormLayout* playback, QFormLayout* recording,
                             std::vector<int>& restartIdx, bool& inputChanged)
    : QObject(dialog), FDialog(dialog), FRestart(restartIdx), FInputChanged(inputChanged) {
    setObjectName(QStringLiteral("DeviceGroups"));
    Exec = [](QDialog& d) { return d.exec(); };
    if (playback) {
        QWidget* page = playback->parentWidget();
        // Never shown; it only holds the text that NoDeviceText hands to the labels.
        FNoDevice = new QLabel(QStringLiteral("No device"), page);
        FNoDevice->setObjectName(QStringLiteral("sNoDevice"));
        FNoDevice->hide();
        for (int i = 0; i < 7; ++i) {
            TGroup g = MakeGroup(page, kOutputs[i]);
            FOutLabels[i] = g.Label;
            FOutButtons[i] = g.Button;
            playback->addRow(g.Box);
            // i is captured by value, so each button keeps its own number after the loop has
            // ended.
            connect(g.Button, &QPushButton::clicked, this, [this, i] { OpenDeviceDialog(i); });
            // Only jingles and the cart wall can be switched to the main sound card, so only these
            // two boxes get the check box.
            if (i == 3 || i == 4) {
                auto* mixer = new QCheckBox(QStringLiteral("Main soundcard"), g.Box);
                mixer->setObjectName(i == 3 ? QStringLiteral("chJinMixer") : QStringLiteral("chCartMixer"));
                g.Box->layout()->addWidget(mixer);
                (i == 3 ? FJinMixer : FCartMixer) = mixer;
                // clicked comes from the user only, not from setChecked; LoadMixerSwitches
                // therefore calls SwitchClicked itself.
                connect(mixer, &QCheckBox::clicked, this, &TDeviceGroups::SwitchClicked);
            }
        }
    }
    if (recording) {
        QWidget* page = recording->parentWidget();
        for (int i = 0; i < 3; ++i) {
            TGroup g = MakeGroup(page, kInputs[i]);
            FInLabels[i] = g.Label;
            recording->addRow(g.Box);
            connect(g.Button, &QPushButton::clicked, this, [this, i] { OpenInputDialog(i); });
        }
    }
}

QString TDeviceGroups::NoDeviceText() const {
    return FNoDevice ? FNoDevice->text() : QStringLiteral("No device");
}

void TDeviceGroups::UpdateOutputDeviceLabels() {
    TOutputDevicesList& list = *SystemIni().OutputDevice;
    const bool byInterface = SystemIni().UseInterfaceName();
    for (int i = 0; i < 7 && i < list.Count(); ++i) {
        // Null when the playback page was not built.
        if (!FOutLabels[i]) continue;
        const TOutputDevice& d = list[i];
        const int method = d.Method();
        if (method < 0) {
            FOutLabels[i]->setText(NoDeviceText());
            continue;
        }
        const int idx = d.GetDeviceIdx(byInterface);
        // For jingles, the cart wall and AUX, device 0 of method 0 counts as no device too; the
        // first three outputs show its name instead.
        if (i >= 3 && method == 0 && idx == 0) {
            FOutLabels[i]->setText(NoDeviceText());
            continue;
        }
        QString name = OutputName(method, idx);
        // A JACK server that cannot be described keeps the name it had.
        if (name.isEmpty()) name = method == 2 ? d.DeviceName2() : QStringLiteral("Error!");
        FOutLabels[i]->setText(DeviceLabelText(OutputMethodName(method), name));
    }
}

void TDeviceGroups::UpdateInputDeviceLabels() {
    TInputDevicesList& list = *SystemIni().Inputs;
    const bool byInterface = SystemIni().UseInterfaceName();
    for (int i = 0; i < 3 && i < list.Count(); ++i) {
        if (!FInLabels[i]) continue;
        const TInputDevice& d = list[i];
        const int method = d.Method();
        if (method < 0) {
            FInLabels[i]->setText(NoDeviceText());
            continue;
        }
        // Method 3 has no rows of its own here and looks its device up among those of method 0;
        // the label still names method 3.
        const std::vector<TDeviceRow> rows = InputDeviceRows(method == 3 ? 0 : method, byInterface);
        const int idx = d.GetDeviceIdx(byInterface);
        QString name;
        for (const TDeviceRow& r : rows)
            if (r.Index == idx) name = r.Text;
        if (name.isEmpty()) name = method == 2 ? d.DeviceName2() : QStringLiteral("Error!");
        FInLabels[i]->setText(DeviceLabelText(InputMethodName(method), name));
    }
}

// Edits one record through the dialog. The record changes only after OK, apart from the type of
// the AUX outputs, which is set before the dialog opens.
void TDeviceGroups::OpenDeviceDialog(int output) {
    TOutputDevicesList& list = *SystemIni().OutputDevice;
    if (output < 0 || output >= list.Count()) return;
    TOutputDevice& d = list[output];
    TDevicesFrm dlg(FDialog);
    // Must come before LoadFrom, which fills the device list according to this flag.
    dlg.UseInterfaceName = SystemIni().UseInterfaceName();
    // Only the main and the monitor output may be set to no device. The others also lose JACK and
    // ALSA, which leaves PulseAudio as the one driver to click.
    if (output <= 1) {
        dlg.cbNoDevice->setEnabled(true);
    } else {
        dlg.cbAsio->setEnabled(false);
        dlg.cbWasapi->setEnabled(false);
    }
    if (output == 5 || output == 6) d.DevType = odRegular;
    dlg.LoadFrom(d);
    if (Exec(dlg) == QDialog::Accepted) {
        // An output accepted twice is listed twice.
        if (output != 2) FRestart.push_back(output);
        StoreOutputChoice(dlg.Choice(), d);
        // Has to follow StoreOutputChoice, since it copies the sample rate from the record just
        // written.
        if (output == 0) SystemIni().MixerFreq = d.SampleFreq();
    }
    // Runs after Cancel too, because the list of devices may have changed while the dialog was
    // open.
    UpdateOutputDeviceLabels();
}

void TDeviceGroups::OpenInputDialog(int input) {
    TInputDevicesList& list = *SystemIni().Inputs;
    if (input < 0 || input >= list.Count()) return;
    TInputDevicesFrm dlg(FDialog);
    dlg.UseInterfaceName = SystemIni().UseInterfaceName();
    dlg.cbNoDevice->setEnabled(true);
    // The dialog gets a pointer to the record itself, so there is no store step here as there is
    // for outputs. Both this and UseInterfaceName must be set before LoadFromRecord.
    dlg.D = &list[input];
    dlg.LoadFromRecord();
    if (Exec(dlg) == QDialog::Accepted) FInputChanged = true;
    UpdateInputDeviceLabels();
}

void TDeviceGroups::LoadMixerSwitches() {
    TOutputDevicesList& list = *SystemIni().OutputDevice;
    // A ticked switch stands for odNotUsed: the output has no device of its own in use. A list too
    // short for the record leaves the box as it is.
    if (FJinMixer && list.Count() > 3) FJinMixer->setChecked(list[3].DevType() == odNotUsed);
    if (FCartMixer && list.Count() > 4) FCartMixer->setChecked(list[4].DevType() == odNotUsed);
    SwitchClicked();
}

void TDeviceGroups::StoreMixerSwitches() {
    TOutputDevicesList& list = *SystemIni().OutputDevice;
    // Without the check box the record keeps its type; an unticked box sets odRegular whatever the
    // type was.
    if (FJinMixer && list.Count() > 3) list[3].DevType = FJinMixer->isChecked() ? odNotUsed : odRegular;
    if (FCartMixer && list.Count() > 4) list[4].DevType = FCartMixer->isChecked() ? odNotUsed : odRegular;
}

// Greys out the label and the button of an output that is switched to the main card. A missing
// check box counts as unticked.
void TDeviceGroups::SwitchClicked() {
    const bool jin = FJinMixer && FJinMixer->isChecked(), cart = FCartMixer && FCartMixer->isChecked();
    for (int i : {3, 4}) {
        const bool off = i == 3 ? jin : cart;
        if (FOutLabels[i]) FOutLabels[i]->setEnabled(!off);
        if (FOutButtons[i]) FOutButtons[i]->setEnabled(!off);
    }
}

} // namespace kx
