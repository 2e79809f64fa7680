/*
 * Builds the equaliser, band layout and compressor windows and carries values between their
 * controls, the chain item's text parameters and the preset files. A moved control runs a handler
 * that rewrites Params as a whole and then asks the item's integrated effect, if there is one, to
 * update. InitFinished gates that path: it is false while a window loads or resets its controls,
 * so half-filled values do not reach the item. The number of bands and their frequencies come from
 * the shared system settings, not from the item, and are read again at each use.
 */
#include "dialogs/frm_eqdsp.h"

#include "audio/ov_dspmanager.h"
#include "dialogs/frm_sidechain.h"
#include "dialogs/ov_dsppresets.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "toolkit/TBar.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kx {

namespace {

// The process's one equaliser and one compressor window.
QPointer<TEqDSPFrm> gEq;
// Both pointers turn null by themselves when their window is deleted, so a close by the user needs
// no call of the Close functions below.
QPointer<TCompressorDSPFrm> gComp;

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// A cancelled name prompt gives the same empty string as an empty entry, and both Save methods
// stop on it.
TPresetAsk DefaultAsks(QWidget* w) {
    TPresetAsk a;
    a.Name = [w](const QString& prefill) {
        bool ok = false;
        const QString n = QInputDialog::getText(w, QStringLiteral("Save"), QStringLiteral("Preset name"),
                                                QLineEdit::Normal, prefill, &ok);
        return ok ? n : QString();
    };
    a.Confirm = [w](const QString& text, const QString& caption) {
        return QMessageBox::warning(w, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    a.Error = [w](const QString& text, const QString& caption) { QMessageBox::critical(w, caption, text); };
    return a;
}

// The windows have twelve fixed places, so the setting is forced into that range: 15 counts as 12
// and -1 as 0. Loops bounded by this value stay inside the arrays.
int BandsInUse() {
    return std::clamp(int(SystemIni().BandsNum()), 0, 12);
}

// An item without an integrated effect is no error; its Params simply hold the values.
void UpdateRunning(TDSPItemC* item) {
    if (!item) return;
    if (TIntegratedDSP* fx = IntDspOf(*item)) fx->UpdateDSP();
}

} // namespace

// ---------------------------------------------------------------- shared

TBuiltInDSPFrm::TBuiltInDSPFrm(TDSPItemC& item, const TPresetKind& kind, const char* name, const QString& caption,
                               QWidget* owner)
    : QDialog(owner), D(&item), FKind(kind) {
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    // Closing frees the window, so it must be created with new, and a plain pointer to it must not
    // be kept past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    cbPresets = new QComboBox(this);
    cbPresets->setObjectName(QStringLiteral("cbPresets"));
    cbPresets->setMinimumWidth(160);
    // The activated signal comes only from a choice by the user. FillPresets can therefore change
    // the row without loading a preset.
    connect(cbPresets, &QComboBox::activated, this, [this] { SelectPreset(cbPresets->currentText()); });
    btSave = Button(this, "btSave", QStringLiteral("Save"));
    btDelete = Button(this, "btDelete", QStringLiteral("Delete"));
    btReset = Button(this, "btReset", QStringLiteral("Reset"));
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    // Save and Reset are connected by the derived constructors, which have their own versions;
    // Delete serves both windows through FKind.
    connect(btDelete, &QPushButton::clicked, this, &TBuiltInDSPFrm::Delete);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    Asks = DefaultAsks(this);
}

QHBoxLayout* TBuiltInDSPFrm::PresetRow(std::initializer_list<QPushButton*> extra) {
    auto* row = new QHBoxLayout;
    row->addWidget(cbPresets);
    for (QPushButton* b : {btSave, btDelete, btReset})
        row->addWidget(b);
    for (QPushButton* b : extra)
        row->addWidget(b);
    row->addStretch();
    row->addWidget(btOK);
    return row;
}

// A name that is not in the list gives index -1, which leaves the box without a choice and its
// text empty. Delete then does nothing, and done stores an empty name.
void TBuiltInDSPFrm::FillPresets(const QString& select) {
    cbPresets->clear();
    cbPresets->addItems(ListPresets(FKind));
    cbPresets->setCurrentIndex(cbPresets->findText(select));
}

// Sliders, Params and the running effect keep their values; only the preset and the choice in the
// box go.
void TBuiltInDSPFrm::Delete() {
    const QString name = cbPresets->currentText();
    if (name.isEmpty() || !Asks.Confirm(QStringLiteral("Are you sure?"), QStringLiteral("Delete"))) return;
    DeletePreset(FKind, name);
    FillPresets(QString());
}

// The window can live on until the event loop deletes it, perhaps longer than the item. D is
// cleared for that time, and StoreParams, Changed and both Save methods return on a null D. A
// second call stores no name for the same reason.
void TBuiltInDSPFrm::done(int r) {
    if (D) D->PresetName = cbPresets->currentText();
    D = nullptr;
    InitFinished = false;
    QDialog::done(r);
}

// ---------------------------------------------------------------- equaliser

TEqDSPFrm::TEqDSPFrm(TDSPItemC& item, QWidget* owner)
    : TBuiltInDSPFrm(item, kEqPreset, "EqDSPFrm", QStringLiteral("Equalizer"), owner) {
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 12; ++i) {
        auto* level = new QLabel(QStringLiteral("0"), this);
        level->setObjectName(QStringLiteral("lbLevel%1").arg(i));
        level->setAlignment(Qt::AlignCenter);
        auto* band = new QSlider(Qt::Vertical, this);
        band->setObjectName(QStringLiteral("tbBand%1").arg(i));
        band->setRange(-10, 10);
        band->setPageStep(1);
        band->setTickPosition(QSlider::NoTicks);
        band->setMinimumHeight(120);
        auto* freq = new QLabel(this);
        freq->setObjectName(QStringLiteral("lbFreq%1").arg(i));
        freq->setAlignment(Qt::AlignCenter);
        grid->addWidget(level, 0, i);
        grid->addWidget(band, 1, i, Qt::AlignHCenter);
        grid->addWidget(freq, 2, i);
        Bands[size_t(i)] = band;
        Levels[size_t(i)] = level;
        Freqs[size_t(i)] = freq;
        // The signal also fires when code sets the slider, so BandMoved has to decide whether the
        // change is stored.
        connect(band, &QSlider::valueChanged, this, [this, i] { BandMoved(i); });
    }
    top->addLayout(grid);
    btBands = Button(this, "btBands", QStringLiteral("Bands"));
    top->addLayout(PresetRow({btBands}));
    connect(btSave, &QPushButton::clicked, this, &TEqDSPFrm::Save);
    connect(btReset, &QPushButton::clicked, this, &TEqDSPFrm::Reset);
    connect(btBands, &QPushButton::clicked, this, [this] {
        TDSPEqBandsFrm dlg(this);
        if (Exec(dlg) == QDialog::Accepted) UpdateBandLabels();
    });
    Exec = [](QDialog& d) { return d.exec(); };
    TranslateWindow(this, QStringLiteral("EqDSP.Captions"));
    PrepareDialog(this);
    // Bind comes last because it fills the sliders, labels and preset box made above, and it is
    // what turns storing on.
    Bind(item);
}

TEqDSPFrm::~TEqDSPFrm() = default;

// Also moves an open window to another item. Each setValue that changes a slider calls BandMoved,
// which without the cleared flag would write a half-loaded set over the values being read.
void TEqDSPFrm::Bind(TDSPItemC& item) {
    InitFinished = false;
    D = &item;
    LoadBands();
    UpdateBandLabels();
    FillPresets(D->PresetName());
    InitFinished = true;
}

void TEqDSPFrm::LoadBands() {
    const QStringList& p = D->Params();
    const int n = BandsInUse();
    for (int i = 0; i < 12; ++i) {
        bool ok = false;
        // ok stays false past the end of the list, so a missing entry and unreadable text both end
        // as 0, while "14" is pulled in to 10.
        const int v = i < p.size() ? p[i].toInt(&ok) : 0;
        if (i < n) Bands[size_t(i)]->setValue(ok ? std::clamp(v, -10, 10) : 0);
        // A slider set to the value it already has sends no signal, so the caption is written here
        // as well.
        Levels[size_t(i)]->setText(FormatBandGain(Bands[size_t(i)]->value()));
    }
}

// With five bands in use, columns 0 to 4 show and 5 to 11 are hidden with their slider values
// kept. A column without a stored band keeps the caption it had.
void TEqDSPFrm::UpdateBandLabels() {
    const int n = BandsInUse();
    const TEQBands& bands = *SystemIni().EQBands;
    for (int i = 0; i < 12; ++i) {
        if (i < bands.Count()) Freqs[size_t(i)]->setText(FormatBandFrequency(bands[i].CenterFreq()));
        for (QWidget* w : {static_cast<QWidget*>(Bands[size_t(i)]), static_cast<QWidget*>(Levels[size_t(i)]),
                           static_cast<QWidget*>(Freqs[size_t(i)])})
            w->setVisible(i < n);
    }
}

void TEqDSPFrm::BandMoved(int band) {
    Levels[size_t(band)]->setText(FormatBandGain(Bands[size_t(band)]->value()));
    if (InitFinished) StoreParams();
}

// The length of the list follows the bands in use: three bands at 3, 0 and -2 give "3", "0", "-2".
// Hidden sliders are left out.
void TEqDSPFrm::StoreParams() {
    if (!D) return;
    QStringList p;
    for (int i = 0; i < BandsInUse(); ++i)
        p << QString::number(Bands[size_t(i)]->value());
    D->Params = p;
    UpdateRunning(D);
}

// Storing happens through BandMoved: each slider that really moves rewrites Params, so after the
// last one the item holds the preset. A preset equal to the present positions writes nothing.
// Gains beyond the bands in use are skipped.
void TEqDSPFrm::SelectPreset(const QString& name) {
    const std::optional<QByteArray> b = ReadPresetBytes(kEqPreset, name);
    if (!b) return; // gone meanwhile, or not a preset
    const std::array<int, 12> g = DecodeEqPreset(*b);
    for (int i = 0; i < BandsInUse(); ++i)
        Bands[size_t(i)]->setValue(g[size_t(i)]);
    // Needed when the name did not come from the box; it does not send activated, so the preset is
    // not loaded twice.
    cbPresets->setCurrentIndex(cbPresets->findText(name));
}

// Storing is held back so that the item and the effect are updated once instead of once for each
// slider. The final store runs even if the sliders already stood at 0. Putting the former flag
// back keeps a call during loading from storing.
void TEqDSPFrm::Reset() {
    const bool was = InitFinished;
    InitFinished = false;
    for (int i = 0; i < BandsInUse(); ++i)
        Bands[size_t(i)]->setValue(0);
    InitFinished = was;
    if (InitFinished) StoreParams();
}

void TEqDSPFrm::Save() {
    if (!D) return;
    const QString name = CleanPresetName(Asks.Name(cbPresets->currentText()));
    if (name.isEmpty()) return;
    // The preset is made from the item's Params, not from the sliders. Places without an entry
    // stay 0: Params of "3" and "14" give 3, 10 and ten zeros.
    const QStringList& p = D->Params();
    if (p.size() > 12) return;
    std::array<int, 12> g{};
    for (int i = 0; i < p.size(); ++i)
        g[size_t(i)] = std::clamp(p[i].toInt(), -10, 10);
    QString error;
    if (!WritePresetBytes(kEqPreset, name, EncodeEqPreset(g), true, &error))
        Asks.Error(QStringLiteral("An error occurred: ") + error, QStringLiteral("Error"));
    FillPresets(name);
}

// ---------------------------------------------------------------- band layout

TDSPEqBandsFrm::TDSPEqBandsFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("DSPEqBandsFrm"));
    setWindowTitle(QStringLiteral("EQ Bands"));
    auto* form = new QFormLayout(this);
    seBands = new QSpinBox(this);
    seBands->setObjectName(QStringLiteral("seBands"));
    seBands->setRange(0, 12);
    seBandwidth = new QDoubleSpinBox(this);
    seBandwidth->setObjectName(QStringLiteral("seBandwidth"));
    seBandwidth->setRange(0.1, 6.0);
    seBandwidth->setSingleStep(0.1);
    seBandwidth->setDecimals(1);
    seBandwidth->setSuffix(QStringLiteral(" octaves"));
    form->addRow(QStringLiteral("Bands (0-12):"), seBands);
    form->addRow(QStringLiteral("Bandwidth (0.1-6):"), seBandwidth);
    const TSystemIni& s = SystemIni();
    for (int i = 0; i < 12; ++i) {
        auto* c = new QSpinBox(this);
        c->setObjectName(QStringLiteral("seBand%1").arg(i + 1));
        c->setRange(1, 25000);
        // A stored fraction is cut, so 62.5 shows as 62. A row without a stored band stays at the
        // lowest value, 1.
        if (i < s.EQBands->Count()) c->setValue(int((*s.EQBands)[i].CenterFreq()));
        Centres[size_t(i)] = c;
        form->addRow(QStringLiteral("Band %1:").arg(i + 1), c);
    }
    seBands->setValue(std::clamp(int(s.BandsNum()), 0, 12));
    seBandwidth->setValue(s.Bandwidth());
    connect(seBands, &QSpinBox::valueChanged, this, &TDSPEqBandsFrm::EnableRows);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btOK"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(box);
    // The band count was set before its signal was connected, so the first state of the rows has
    // to be set by hand.
    EnableRows();
    TranslateWindow(this, QStringLiteral("EqBands.Captions"));
    PrepareDialog(this);
}

// Rows beyond the count are greyed, not cleared; accept still stores their frequencies, and a
// higher count later brings them back.
void TDSPEqBandsFrm::EnableRows() {
    for (int i = 0; i < 12; ++i)
        Centres[size_t(i)]->setEnabled(i < seBands->value());
}

// The settings are written only here, so Cancel leaves them as they were.
void TDSPEqBandsFrm::accept() {
    TSystemIni& s = SystemIni();
    s.BandsNum = seBands->value();
    s.Bandwidth = float(seBandwidth->value());
    // The loop below writes twelve entries by index, so a shorter list must be filled up first.
    while (s.EQBands->Count() < 12)
        s.EQBands->Add();
    for (int i = 0; i < 12; ++i)
        (*s.EQBands)[i].CenterFreq = float(Centres[size_t(i)]->value());
    // Closes last, so that the new layout is in place when the equaliser's Exec returns and its
    // labels are refreshed.
    QDialog::accept();
}

// ---------------------------------------------------------------- compressor

TCompressorDSPFrm::TCompressorDSPFrm(TDSPItemC& item, QWidget* owner)
    : TBuiltInDSPFrm(item, kCompressorPreset, "CompressorDSPFrm", QStringLiteral("Compressor"), owner) {
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto bar = [&](const char* name, const QString& caption, float lo, float hi, int prec, const QString& unit) {
        TLBar* b = AddLabelledBar(this, grid, name, caption, lo, hi, prec, unit);
        // One handler serves all five bars, since Changed reads them all and rewrites the whole
        // list.
        b->OnValueChange = [this] { Changed(); };
        return b;
    };
    tbGain = bar("tbGain", QStringLiteral("Gain"), -30, 30, 0, QStringLiteral("dB"));
    tbThreshold = bar("tbThreshold", QStringLiteral("Threshold"), -30, 0, 0, QStringLiteral("dB"));
    tbRatio = bar("tbRatio", QStringLiteral("Ratio"), 1, 20, 1, QString());
    tbAttack = bar("tbAttack", QStringLiteral("Attack"), 1, 1000, 0, QStringLiteral("ms"));
    tbRelease = bar("tbRelease", QStringLiteral("Release"), 1, 2000, 0, QStringLiteral("ms"));
    top->addLayout(grid);
    top->addLayout(PresetRow());
    connect(btSave, &QPushButton::clicked, this, &TCompressorDSPFrm::Save);
    connect(btReset, &QPushButton::clicked, this, &TCompressorDSPFrm::Reset);
    TranslateWindow(this, QStringLiteral("CompressorDSP.Captions"));
    PrepareDialog(this);
    // The stored values, else the reset ones (Params stays as it was).
    const QStringList& p = D->Params();
    // Only a list of exactly five entries is read; any other length, an empty one included, shows
    // the reset values.
    if (p.size() == 5) {
        std::array<double, 5> v{};
        for (size_t i = 0; i < 5; ++i)
            v[i] = ClampPresetValue(ReadInvariantNumber(p[int(i)]), kCompressorMin[i], kCompressorMax[i],
                                    kCompressorReset[i]);
        // InitFinished is still false, so the Changed call that ends SetValues returns without
        // touching the item.
        SetValues(v);
    } else {
        SetValues(kCompressorReset);
    }
    FillPresets(D->PresetName());
    InitFinished = true;
}

TCompressorDSPFrm::~TCompressorDSPFrm() = default;

// This order is shared by Params, the limit and reset tables, the preset arrays and the bars in
// SetValues; a change here must be made in all of them.
std::array<double, 5> TCompressorDSPFrm::Values() const {
    return {tbGain->Value(), tbThreshold->Value(), tbRatio->Value(), tbAttack->Value(), tbRelease->Value()};
}

// Moves the bars with storing held back and then stores once. Changed is called even if no bar
// moved, so after loading a reset or preset is written in full.
void TCompressorDSPFrm::SetValues(const std::array<double, 5>& v) {
    const bool was = InitFinished;
    InitFinished = false;
    TLBar* bars[5] = {tbGain, tbThreshold, tbRatio, tbAttack, tbRelease};
    for (size_t i = 0; i < 5; ++i)
        bars[i]->SetValue(float(ClampPresetValue(v[i], kCompressorMin[i], kCompressorMax[i], kCompressorReset[i])));
    InitFinished = was;
    Changed();
}

void TCompressorDSPFrm::Changed() {
    if (!InitFinished || !D) return;
    QStringList p;
    // The value goes through single precision: 2.5 is written as "2.5", but 2.3 as
    // "2.29999995231628". Readers must not compare the text with the number shown.
    for (double v : Values())
        p << QString::number(double(float(v)), 'g', 15);
    D->Params = p;
    UpdateRunning(D);
}

void TCompressorDSPFrm::Reset() {
    SetValues(kCompressorReset);
}

// A preset that cannot be read leaves the bars and the item alone. Otherwise SetValues stores all
// five values in one step.
void TCompressorDSPFrm::SelectPreset(const QString& name) {
    const std::optional<QByteArray> b = ReadPresetBytes(kCompressorPreset, name);
    if (!b) return;
    SetValues(DecodeCompressorPreset(*b));
    cbPresets->setCurrentIndex(cbPresets->findText(name));
}

void TCompressorDSPFrm::Save() {
    if (!D) return;
    const QString name = CleanPresetName(Asks.Name(cbPresets->currentText()));
    if (name.isEmpty()) return;
    const QStringList& p = D->Params();
    if (p.size() > 5) return;
    std::array<double, 5> v{};
    for (int i = 0; i < p.size(); ++i)
        v[size_t(i)] = ReadInvariantNumber(p[i]);
    QString error;
    if (!WritePresetBytes(kCompressorPreset, name, EncodeCompressorPreset(v), true, &error)) {
        Asks.Error(QStringLiteral("Unable to save preset: ") + error, QStringLiteral("Error"));
        // After a failed write the box keeps its list and choice; only a written preset gets
        // selected.
        return;
    }
    FillPresets(name);
}

// ---------------------------------------------------------------- single windows

void ShowEqualizerWindow(TDSPItemC& item) {
    // Closing first lets the former window store its preset name, perhaps into this same item,
    // before the new window reads it.
    CloseEqualizerWindow();
    gEq = new TEqDSPFrm(item);
    gEq->show();
}

void CloseEqualizerWindow() {
    if (gEq) {
        TEqDSPFrm* w = gEq;
        // Cleared before done runs, so EqualizerWindow already reports none while the old window
        // is closing and waiting to be deleted.
        gEq = nullptr;
        w->done(QDialog::Accepted);
    }
}

// Without an open window this does nothing; it never opens one.
void UpdateEqualizerWindow(TDSPItemC& item) {
    if (gEq) gEq->Bind(item);
}

TEqDSPFrm* EqualizerWindow() {
    return gEq;
}

// There is no rebinding for the compressor: another item means a new window, after the old one has
// stored its preset name.
void ShowCompressorWindow(TDSPItemC& item) {
    CloseCompressorWindow();
    gComp = new TCompressorDSPFrm(item);
    gComp->show();
}

void CloseCompressorWindow() {
    if (gComp) {
        TCompressorDSPFrm* w = gComp;
        gComp = nullptr;
        w->done(QDialog::Accepted);
    }
}

// Null when no window is open, and also as soon as CloseCompressorWindow has begun.
TCompressorDSPFrm* CompressorWindow() {
    return gComp;
}

} // namespace kx
