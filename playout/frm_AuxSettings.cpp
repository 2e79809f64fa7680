/*
 * Lets the user choose a playlist tab's AUX output and whether fades apply to it. The constructor
 * builds the controls and presets them from the tab; OK calls Store and then accepts, while Cancel
 * rejects and leaves the tab's values as they were.
 */
#include "playout/frm_AuxSettings.h"

#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TAuxSettingsFrm::TAuxSettingsFrm(TPlaylistTab& tab, QWidget* owner) : QDialog(owner), FTab(tab) {
    setObjectName(QStringLiteral("AuxSettingsFrm"));
    setWindowTitle(QStringLiteral("AUX"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    chOutIdx = new QComboBox(this);
    chOutIdx->setObjectName(QStringLiteral("chOutIdx"));
    // The row index itself is what Store saves as the output, so reordering these entries changes
    // the meaning of stored values.
    chOutIdx->addItems({QStringLiteral("None"), QStringLiteral("Main soundcard"), QStringLiteral("AUX1"),
                        QStringLiteral("AUX2")});
    auto* label = new QLabel(QStringLiteral("Output device:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setBuddy(chOutIdx);
    form->addRow(label, chOutIdx);
    v->addLayout(form);
    chUseFade = new QCheckBox(QStringLiteral("Apply Fade in and Fade out for playback"), this);
    chUseFade->setObjectName(QStringLiteral("chUseFade"));
    v->addWidget(chUseFade);
    v->addLayout(OkCancelRow(this, btOK, btCancel));
    connect(btOK, &QPushButton::clicked, this, [this] {
        Store();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Preset only from a stored output the list knows.
    const int out = FTab.AuxOutput();
    // With four entries, 0 to 3 are accepted. For -1 or 4 the first entry stays selected and the
    // fade box unchecked, whatever fade was stored.
    if (out >= 0 && out < chOutIdx->count()) {
        chOutIdx->setCurrentIndex(out);
        chUseFade->setChecked(FTab.AuxFade());
    }
    if (SettingsModuleReady()) {
        TranslateWindow(this, QStringLiteral("Aux.Settings.Captions"));
        PrepareDialog(this);
    }
    // Fixed last, because translated captions can change the size the layout needs.
    setFixedSize(sizeHint());
}

void TAuxSettingsFrm::Store() {
    FTab.AuxOutput = chOutIdx->currentIndex();
    FTab.AuxFade = chUseFade->isChecked();
}

} // namespace kx
