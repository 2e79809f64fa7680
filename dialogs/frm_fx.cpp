/*
 * Shows and edits the automatic gain settings in a single window that stays on top. The settings
 * themselves belong to the host: LoadControls reads them through FHost.Get into the controls, and
 * Apply writes the controls back through FHost.Set. Presets are stored as the 16 raw bytes of the
 * preset structure; choosing one changes the host first and then reloads the controls. FLoading
 * and FShown keep Apply quiet while controls are being filled and until the first load is done.
 */
#include "dialogs/frm_fx.h"

#include "dialogs/frm_sidechain.h"
#include "dialogs/ov_dsppresets.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/TBar.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <cstring>

namespace kx {

namespace {

// Closing the window deletes it (WA_DeleteOnClose), which sets this pointer to null, so the next
// ShowFXPage builds a new one.
QPointer<TFXFrm> gFX; // the process's one effects window

// Linear level to decibels: 1.0 gives 0 dB and 0.1 gives -20 dB. The lower limit of 0.0001 (-80
// dB) keeps zero and negative levels out of the logarithm.
double ToDb(float linear) {
    return 20.0 * std::log10(std::clamp(double(linear), 0.0001, 1.0));
}

float Clamp(float v, float lo, float hi, float fallback) {
    return float(ClampPresetValue(double(v), lo, hi, fallback));
}

} // namespace

// Levels are linear here, not dB: the quiet fallback 0.005623 is about -45 dB, the same value
// Default sets on the bar.
FX_AUTOAMPPRESET ClampAutoGain(const FX_AUTOAMPPRESET& p) {
    FX_AUTOAMPPRESET c;
    c.target_lev = Clamp(p.target_lev, 0.0001f, 1.0f, 1.0f);
    c.quiet_lev = Clamp(p.quiet_lev, 0.0001f, 1.0f, 0.005623f);
    c.rate = Clamp(p.rate, 0.01f, 1.0f, 0.05f);
    c.delay = Clamp(p.delay, 0.1f, 10.0f, 5.0f);
    return c;
}

TFXFrm::TFXFrm(TAutoGainHost host, QWidget* owner) : QDialog(owner), FHost(std::move(host)) {
    setObjectName(QStringLiteral("FXFrm"));
    setWindowTitle(QStringLiteral("DSP"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* top = new QVBoxLayout(this);
    auto* page = new QLabel(QStringLiteral("AutoAmp AGC"), this);
    page->setObjectName(QStringLiteral("tsAutoAmp"));
    top->addWidget(page);
    chOn = new QCheckBox(QStringLiteral("On"), this);
    chOn->setObjectName(QStringLiteral("chOn"));
    top->addWidget(chOn);
    auto* presets = new QHBoxLayout;
    cbPreset = new QComboBox(this);
    cbPreset->setObjectName(QStringLiteral("cbPreset"));
    cbPreset->setEditable(true);
    cbPreset->setMinimumWidth(160);
    btSave = new QPushButton(QStringLiteral("Save"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btDelete = new QPushButton(QStringLiteral("Delete"), this);
    btDelete->setObjectName(QStringLiteral("btDelete"));
    btDefault = new QPushButton(QStringLiteral("Default"), this);
    btDefault->setObjectName(QStringLiteral("btDefault"));
    for (QWidget* w : {static_cast<QWidget*>(cbPreset), static_cast<QWidget*>(btSave),
                       static_cast<QWidget*>(btDelete), static_cast<QWidget*>(btDefault)})
        presets->addWidget(w);
    top->addLayout(presets);
    auto* grid = new QGridLayout;
    auto bar = [&](const char* name, const QString& caption, float lo, float hi, int prec, const QString& unit) {
        TLBar* b = AddLabelledBar(this, grid, name, caption, lo, hi, prec, unit);
        b->OnValueChange = [this] { Apply(); };
        return b;
    };
    tbTarget = bar("tbTarget", QStringLiteral("Target lev."), -15, 0, 1, QStringLiteral("dB"));
    tbQuiet = bar("tbQuiet", QStringLiteral("Quiet lev."), -60, 0, 1, QStringLiteral("dB"));
    tbRate = bar("tbRate", QStringLiteral("Rate"), 0.01f, 1, 2, QString());
    tbDelay = bar("tbDelay", QStringLiteral("Delay"), 0.1f, 10, 1, QStringLiteral("sec"));
    top->addLayout(grid);
    chPrescan = new QCheckBox(QStringLiteral("Enable pre-scanning (recommended)"), this);
    chPrescan->setObjectName(QStringLiteral("chPrescan"));
    top->addWidget(chPrescan);
    auto* note = new QLabel(QStringLiteral("Not recommended to change parameters during playback."), this);
    note->setObjectName(QStringLiteral("lbNote"));
    top->addWidget(note);
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    top->addWidget(btClose, 0, Qt::AlignRight);
    // The clicked signal comes from the user only, so setChecked in LoadControls does not run
    // these handlers. Pre-scanning goes straight to the profile and not through the host.
    connect(chOn, &QCheckBox::clicked, this, [this] { Apply(); });
    connect(chPrescan, &QCheckBox::clicked, this, [this](bool on) { Profile().AutoAmpUsePrescan = on; });
    // Unlike a change of the current index, activated is sent only for a user's choice, so
    // refilling the list never loads a preset.
    connect(cbPreset, &QComboBox::activated, this, [this] { SelectPreset(cbPreset->currentText()); });
    connect(btSave, &QPushButton::clicked, this, &TFXFrm::Save);
    connect(btDelete, &QPushButton::clicked, this, &TFXFrm::Delete);
    connect(btDefault, &QPushButton::clicked, this, &TFXFrm::Default);
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    TranslateWindow(this, QStringLiteral("FX.Captions"));
    PrepareDialog(this);
    // Comes last because it needs every control to exist.
    LoadControls();
}

void TFXFrm::LoadControls() {
    const TAutoAmpSettings a = FHost.Get ? FHost.Get() : TAutoAmpSettings{};
    const FX_AUTOAMPPRESET p = ClampAutoGain(a.Preset);
    // Holds back Apply while the bars are set one by one; otherwise a new target level could be
    // stored together with the old quiet level.
    FLoading = true;
    tbTarget->SetValue(float(ToDb(p.target_lev)));
    tbQuiet->SetValue(float(ToDb(p.quiet_lev)));
    tbRate->SetValue(p.rate);
    tbDelay->SetValue(p.delay);
    chOn->setChecked(a.Enabled);
    chPrescan->setChecked(Profile().AutoAmpUsePrescan());
    FLoading = false;
    FillPresets();
    // After FillPresets, which puts the previous text back.
    cbPreset->setEditText(FHost.PresetName ? FHost.PresetName() : QString());
    // The first show takes the values as they are; later refreshes apply.
    if (FShown) Apply();
    // Set only after the test above, so the constructor's own call shows the values without
    // writing them to the host.
    FShown = true;
}

void TFXFrm::Apply() {
    if (FLoading || !FShown || !FHost.Set) return;
    // Starts from the host's current settings, so anything this window does not edit is kept.
    TAutoAmpSettings a = FHost.Get ? FHost.Get() : TAutoAmpSettings{};
    a.Enabled = chOn->isChecked();
    // The reverse of ToDb: -20 dB becomes 0.1. Rate and delay are stored as shown on their bars.
    a.Preset.target_lev = float(std::pow(10.0, double(tbTarget->Value()) / 20.0));
    a.Preset.quiet_lev = float(std::pow(10.0, double(tbQuiet->Value()) / 20.0));
    a.Preset.rate = tbRate->Value();
    a.Preset.delay = tbDelay->Value();
    FHost.Set(a);
}

void TFXFrm::FillPresets() {
    // Clearing and refilling an editable combo box changes its text, so what the user typed is
    // saved first and restored at the end.
    const QString text = cbPreset->currentText();
    cbPreset->clear();
    cbPreset->addItems(ListPresets(kAutoAmpPreset));
    cbPreset->setEditText(text);
}

void TFXFrm::SelectPreset(const QString& name) {
    const std::optional<QByteArray> b = ReadPresetBytes(kAutoAmpPreset, name);
    if (!b || !FHost.Get || !FHost.Set) return;
    // The bytes go over the current values; a shorter value leaves the rest.
    TAutoAmpSettings a = FHost.Get();
    // The copy here and the one in Save both rely on this size.
    static_assert(sizeof(FX_AUTOAMPPRESET) == 16);
    std::memcpy(&a.Preset, b->constData(), size_t(std::min<qsizetype>(b->size(), 16)));
    // Stored bytes can hold any numbers, so they are brought into range before the host gets them.
    a.Preset = ClampAutoGain(a.Preset);
    FHost.Set(a);
    // Must come before LoadControls, which shows the name it reads back from the host.
    if (FHost.SetPresetName) FHost.SetPresetName(name.left(50));
    LoadControls();
}

// Saves what the host holds, not what the controls show; edits have already reached the host
// through Apply. The cleaned name is shown even when it turns out empty and nothing is saved.
void TFXFrm::Save() {
    const QString name = CleanPresetName(cbPreset->currentText());
    cbPreset->setEditText(name);
    if (name.isEmpty() || !FHost.Get) return;
    const FX_AUTOAMPPRESET p = FHost.Get().Preset;
    QByteArray b(16, '\0');
    std::memcpy(b.data(), &p, 16);
    // The folder is made when missing, so that a save is never lost.
    WritePresetBytes(kAutoAmpPreset, name, b, true, nullptr);
    FillPresets();
}

// Removes the stored preset only; the host's current values stay in use. The name is cleaned as in
// Save so that both mean the same entry, and the text is emptied last because FillPresets would
// restore it.
void TFXFrm::Delete() {
    DeletePreset(kAutoAmpPreset, CleanPresetName(cbPreset->currentText()));
    FillPresets();
    cbPreset->setEditText(QString());
}

// Moves the four bars only; the On box, pre-scanning and the preset name keep their state.
void TFXFrm::Default() {
    tbTarget->SetValue(0);
    tbQuiet->SetValue(-45);
    tbRate->SetValue(0.05f);
    tbDelay->SetValue(5);
}

void ShowFXPage(const TAutoGainHost& host, int page) {
    (void)page; // the automatic gain page is the only one
    // The host is taken only when the window is made; while one exists, a later call reuses the
    // host it already has.
    if (!gFX)
        gFX = new TFXFrm(host); // shows the values as they are
    else
        gFX->LoadControls(); // a refresh applies them
    gFX->show();
    gFX->raise();
}

// Null when no effects window exists.
TFXFrm* FXWindow() {
    return gFX;
}

} // namespace kx
