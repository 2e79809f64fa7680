/*
 * Shows the microphone's effect chain in an embedded frame, with a switch for sending the
 * microphone through the main chain too. The switch is read from the system settings at each show
 * and written back at each close, after which the main chain is attached anew.
 */
#include "dialogs/frm_micdsp.h"

#include "audio/audio_init.h"
#include "dialogs/fr_dspmanager.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TMicDSPFrm::TMicDSPFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("MicDSPFrm"));
    setWindowTitle(QStringLiteral("DSP"));
    auto* top = new QVBoxLayout(this);
    DSPManager = new TDSPManagerFr(this);
    DSPManager->setObjectName(QStringLiteral("DSPManager"));
    DSPManager->SetDSPList(&*PlayerIni().MicDSPList);
    const TSystemIni& s = SystemIni();
    DSPManager->Chain.VSTUseTextUI = s.ScreenReaderMode() && s.ScreenReaderVSTTextUI();
    top->addWidget(DSPManager, 1);
    chApplyMainDSP = new QCheckBox(QStringLiteral("Apply main (music) DSP to microphone"), this);
    chApplyMainDSP->setObjectName(QStringLiteral("chApplyMainDSP"));
    top->addWidget(chApplyMainDSP);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    top->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(420, 320);
}

void TMicDSPFrm::LoadControls() {
    // The tick is the inverse of the stored setting: separate chains mean that it is off.
    chApplyMainDSP->setChecked(!SystemIni().SeparateMicAndMusicDSP());
}

void TMicDSPFrm::showEvent(QShowEvent* event) {
    PrepareDialog(this);
    TranslateWindow(this, QStringLiteral("MicDSP.Captions"));
    LoadControls();
    QDialog::showEvent(event);
}

// OK, Escape and the title bar's close button all end here in a QDialog, so each of them stores
// the switch and there is no cancel. The setting is written before AssignMainDSP so that the hook
// is placed with the new value in effect.
void TMicDSPFrm::done(int r) {
    SystemIni().SeparateMicAndMusicDSP = !chApplyMainDSP->isChecked();
    TAudioInit::AssignMainDSP(); // the main chain's hook on the music mixer or the whole mix
    QDialog::done(r);
}

} // namespace kx
