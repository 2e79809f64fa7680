/*
 * Carries five times and one flag from the player settings into a modal dialog and back.
 * ShowTeaserSettings drives the round trip: Load fills a value struct, SetValues puts it into the
 * controls and remembers what each one shows, and after OK Values compares the controls with that
 * memory before Store writes the result. The enum in TTeaserSettingsValues is the shared index, so
 * Ms, kMaxSeconds, FShown and the array from Spins have to keep one order. SetValues must run
 * before Values, which relies on the remembered state.
 */
#include "playout/frm_teasersettings.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>

namespace kx {

// ---------------------------------------------------------------- values

void TTeaserSettingsValues::Load(const TPlayerIni& ini) {
    // The braces fill Ms by position, so this order must stay that of the enum; Store reads the
    // same slots by name.
    Ms = {ini.VOFadeIn(), ini.VOMix(), ini.VOFadeOut(), ini.VOExcludeShort(), ini.VOExcludeLong()};
    ExcludeFileTypes = ini.VOExFileTypes();
}

void TTeaserSettingsValues::Store(TPlayerIni& ini) const {
    ini.VOFadeIn = Ms[FadeIn];
    ini.VOMix = Ms[Mix];
    ini.VOFadeOut = Ms[FadeOut];
    ini.VOExcludeShort = Ms[Short];
    ini.VOExcludeLong = Ms[Long];
    ini.VOExFileTypes = ExcludeFileTypes;
}

int TTeaserSettingsValues::ToMs(double seconds) {
    // Rounding to the nearest whole number keeps a product that lands just under an integer from
    // losing a millisecond; 1.2 gives 1200.
    return int(std::lround(seconds * 1000));
}

// ---------------------------------------------------------------- the window

TTeaserSettingsFrm::TTeaserSettingsFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TeaserSettingsFrm"));
    setWindowTitle(QStringLiteral("Global Teaser Settings"));

    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto heading = [&](const char* name, const QString& text) {
        QLabel* l = label(name, text);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    auto spin = [this](const char* name, double max, double step) {
        auto* s = new QDoubleSpinBox(this);
        s->setObjectName(QLatin1String(name));
        // The precision is set before the range and any value because the box rounds both to its
        // number of decimals.
        s->setDecimals(1);
        s->setRange(0, max);
        s->setSingleStep(step);
        s->setSuffix(QStringLiteral(" sec"));
        s->setAlignment(Qt::AlignRight);
        s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        return s;
    };
    using V = TTeaserSettingsValues;
    lbTransitions = heading("lbTransitions", QStringLiteral("Transitions"));
    lbFadeIn = label("lbFadeIn", QStringLiteral("Fade In"));
    uFadeIn = spin("uFadeIn", V::kMaxSeconds[V::FadeIn], 0.1);
    lbMix = label("lbMix", QStringLiteral("Mix"));
    uMix = spin("uMix", V::kMaxSeconds[V::Mix], 0.1);
    lbFadeOut = label("lbFadeOut", QStringLiteral("Fade Out"));
    uFadeOut = spin("uFadeOut", V::kMaxSeconds[V::FadeOut], 0.1);
    lbExceptions = heading("lbExceptions", QStringLiteral("Track exceptions"));
    lbShort = label("lbShort", QStringLiteral("Exclude tracks shorter than"));
    uShort = spin("uShort", V::kMaxSeconds[V::Short], 1);
    lbLong = label("lbLong", QStringLiteral("Exclude tracks longer than"));
    uLong = spin("uLong", V::kMaxSeconds[V::Long], 1);
    chExcludeFT = new QCheckBox(QStringLiteral("Exclude file types"), this);
    chExcludeFT->setObjectName(QStringLiteral("chExcludeFT"));
    btHelp = new QPushButton(QStringLiteral("?"), this);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    // Push buttons in a QDialog are auto-default and would take Enter when focused. Switching that
    // off here and on Cancel leaves Enter to OK.
    btHelp->setAutoDefault(false);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setAutoDefault(false);

    // The edits stand right of the longest label of their group: one grid
    // column for the labels of both groups does that.
    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(lbTransitions, row++, 0, 1, 2);
    // Only the second addWidget advances row, which keeps a label and its edit on the same line.
    for (auto [l, s] :
         {std::pair{lbFadeIn, uFadeIn}, std::pair{lbMix, uMix}, std::pair{lbFadeOut, uFadeOut}}) {
        l->setBuddy(s);
        grid->addWidget(l, row, 0);
        grid->addWidget(s, row++, 1);
    }
    grid->setRowMinimumHeight(row++, ScaleToDpi(8));
    grid->addWidget(lbExceptions, row++, 0, 1, 2);
    for (auto [l, s] : {std::pair{lbShort, uShort}, std::pair{lbLong, uLong}}) {
        l->setBuddy(s);
        grid->addWidget(l, row, 0);
        grid->addWidget(s, row++, 1);
    }
    grid->addWidget(chExcludeFT, row++, 0, 1, 2);
    // Column 2 holds no widget; it takes the spare width so that the edits stay next to their
    // labels when the dialog is widened.
    grid->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btHelp);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    // The help path is built at each click, so it uses the language folder resolved at that
    // moment.
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/Teasers.htm")); });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (owner) move(owner->geometry().center() - rect().center());
}

std::array<QDoubleSpinBox*, TTeaserSettingsValues::Count> TTeaserSettingsFrm::Spins() const {
    // Callers index this array with the enum's values, so a new time needs its spin box at the
    // matching position.
    return {uFadeIn, uMix, uFadeOut, uShort, uLong};
}

void TTeaserSettingsFrm::SetValues(const TTeaserSettingsValues& v) {
    FLoaded = v;
    const auto spins = Spins();
    // The range test looks at the stored milliseconds because the box has already clamped its own
    // value. No box can show -1, so Values sees such a field as changed: a Mix of 70000 ms shows
    // as 60.0 and is returned as 60000.
    for (size_t i = 0; i < spins.size(); ++i) {
        spins[i]->setValue(v.Ms[i] / 1000.0);
        // A value outside the limits is shown clamped, and stored so on OK.
        FShown[i] =
            v.Ms[i] >= 0 && v.Ms[i] <= TTeaserSettingsValues::ToMs(TTeaserSettingsValues::kMaxSeconds[i])
                ? spins[i]->value()
                : -1;
    }
    chExcludeFT->setChecked(v.ExcludeFileTypes);
}

TTeaserSettingsValues TTeaserSettingsFrm::Values() const {
    // Starting from the loaded values keeps the milliseconds of untouched fields. The exact
    // comparison of doubles works because both sides come from value() of the same box; a field
    // changed and then set back to what it showed counts as unchanged.
    TTeaserSettingsValues v = FLoaded;
    const auto spins = Spins();
    for (size_t i = 0; i < spins.size(); ++i)
        if (spins[i]->value() != FShown[i]) v.Ms[i] = TTeaserSettingsValues::ToMs(spins[i]->value());
    v.ExcludeFileTypes = chExcludeFT->isChecked();
    return v;
}

void TTeaserSettingsFrm::showEvent(QShowEvent* event) {
    // Font and captions are applied before the base handler, and again on each later show event.
    ApplySystemDialogFont(this);
    TranslateWindow(this, QStringLiteral("TeaserSettings.Captions"));
    QDialog::showEvent(event);
}

bool ShowTeaserSettings(QWidget* owner) {
    TModalDialog<TTeaserSettingsFrm> d(owner);
    TTeaserSettingsValues v;
    v.Load(PlayerIni());
    d->SetValues(v);
    // The dialog is tested again after exec because Values reads its controls. Leaving here on
    // Cancel keeps the player settings untouched.
    if (d.exec() != QDialog::Accepted || !d) return false;
    d->Values().Store(PlayerIni());
    return true;
}

} // namespace kx
