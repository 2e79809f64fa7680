/*
 * Two small dialogs edit the microphone's side-chain values in the system settings and the
 * start-up options in the player settings. Both leave the copying to their caller: UpdateControls
 * before showing, then UpdateSettings once the dialog was accepted. OK only closes with accept, so
 * without that last call the edits go nowhere. The form keeps and reuses its dialogs, so
 * UpdateControls is needed before each showing, or edits cancelled earlier would still be in the
 * controls. UpdateSettings changes the shared settings objects and makes no call to save them.
 */
#include "dialogs/frm_sidechain.h"

#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "toolkit/TBar.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kx {

// Adds one row to the grid: caption, bar and the bar's own value label. The name becomes the
// objectName, and prec is the number of decimals, 1 for the threshold and 0 for the times.
TLBar* AddLabelledBar(QWidget* parent, QGridLayout* grid, const char* name, const QString& caption, float min,
                      float max, int prec, const QString& unit) {
    auto* bar = new TLBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setOrientation(Qt::Horizontal);
    bar->SetPrec(prec);
    bar->SetMinValue(min);
    bar->SetMaxValue(max);
    bar->SetUnit(unit);
    bar->SetLabelSpacing(8);
    bar->setMinimumWidth(220);
    // Read once, before anything is added, because the caption would raise the count and spread
    // the three cells over different rows. Qt reports one row for an empty grid, so the first bar
    // lands in row 1 and row 0 stays empty.
    const int row = grid->rowCount();
    // The labels live in the grid's cells; the bar keeps them as its own.
    grid->addWidget(new QLabel(caption, parent), row, 0);
    grid->addWidget(bar, row, 1);
    grid->addWidget(bar->ValueLabel(), row, 2);
    if (bar->CaptionLabel()) bar->CaptionLabel()->hide(); // the grid's own caption shows instead
    return bar;
}

// The controls start without the stored values. The four time bars begin at 1 ms, so a time of
// zero cannot be chosen.
TSidechainFrm::TSidechainFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("SidechainFrm"));
    setWindowTitle(QStringLiteral("Sidechain compressor"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    tbThreshold = AddLabelledBar(this, grid, "tbThreshold", QStringLiteral("Threshold"), -30, 0, 1, QStringLiteral("dB"));
    tbAttack = AddLabelledBar(this, grid, "tbAttack", QStringLiteral("Attack"), 1, 1000, 0, QStringLiteral("ms"));
    tbRelease = AddLabelledBar(this, grid, "tbRelease", QStringLiteral("Release"), 1, 2000, 0, QStringLiteral("ms"));
    tbFadeIn = AddLabelledBar(this, grid, "tbFadeIn", QStringLiteral("Fade in"), 1, 2000, 0, QStringLiteral("ms"));
    tbFadeOut = AddLabelledBar(this, grid, "tbFadeOut", QStringLiteral("Fade out"), 1, 2000, 0, QStringLiteral("ms"));
    top->addLayout(grid);
    auto* row = new QHBoxLayout;
    btReset = new QPushButton(QStringLiteral("Reset"), this);
    btReset->setObjectName(QStringLiteral("btReset"));
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    row->addWidget(btReset);
    row->addStretch();
    row->addWidget(btOK);
    top->addLayout(row);
    connect(btReset, &QPushButton::clicked, this, &TSidechainFrm::Reset);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TSidechainFrm::showEvent(QShowEvent* event) {
    PrepareDialog(this);
    QDialog::showEvent(event);
}

// Moves only the bars. The stored values stay until UpdateSettings runs, so closing the dialog
// without OK undoes a reset.
void TSidechainFrm::Reset() {
    tbThreshold->SetValue(-10);
    tbAttack->SetValue(50);
    tbRelease->SetValue(300);
    tbFadeIn->SetValue(50);
    tbFadeOut->SetValue(75);
}

// The bars work in float. Whole milliseconds up to 2000 fit exactly, so an untouched time comes
// back unchanged.
void TSidechainFrm::UpdateControls() {
    const TSystemIni& s = SystemIni();
    tbThreshold->SetValue(float(s.MicSidechainThreshold()));
    tbAttack->SetValue(float(s.MicSidechainAttack()));
    tbRelease->SetValue(float(s.MicSidechainRelease()));
    tbFadeIn->SetValue(float(s.MicSidechainFadeIn()));
    tbFadeOut->SetValue(float(s.MicSidechainFadeOut()));
}

void TSidechainFrm::UpdateSettings() {
    TSystemIni& s = SystemIni();
    // Widening from float keeps its rounding: a bar value of -10.1 is stored as about -10.1000004.
    s.MicSidechainThreshold = double(tbThreshold->Value());
    // Whole milliseconds, cut (49.9 is 49).
    s.MicSidechainAttack = int(std::trunc(tbAttack->Value()));
    s.MicSidechainRelease = int(std::trunc(tbRelease->Value()));
    s.MicSidechainFadeIn = int(std::trunc(tbFadeIn->Value()));
    s.MicSidechainFadeOut = int(std::trunc(tbFadeOut->Value()));
}

TStartupOptionsFrm::TStartupOptionsFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("StartupOptionsFrm"));
    setWindowTitle(QStringLiteral("Startup Options"));
    auto* top = new QVBoxLayout(this);
    chStartMinimized = new QCheckBox(QStringLiteral("Start minimized"), this);
    chStartMinimized->setObjectName(QStringLiteral("chStartMinimized"));
    top->addWidget(chStartMinimized);
    auto* row = new QHBoxLayout;
    auto* delay = new QLabel(QStringLiteral("Delay startup"), this);
    delay->setObjectName(QStringLiteral("Label1"));
    seDelay = new QSpinBox(this);
    seDelay->setObjectName(QStringLiteral("seDelay"));
    // Qt holds the value within this range: a stored delay of 150 would show as 100, and
    // UpdateSettings would then write 100.
    seDelay->setRange(0, 100);
    auto* seconds = new QLabel(QStringLiteral("seconds"), this);
    seconds->setObjectName(QStringLiteral("Label2"));
    row->addWidget(delay);
    row->addWidget(seDelay);
    row->addWidget(seconds);
    top->addLayout(row);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    top->addWidget(btOK, 0, Qt::AlignRight);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Runs at each showing, so the captions follow a language changed since the last time.
void TStartupOptionsFrm::showEvent(QShowEvent* event) {
    TranslateWindow(this, QStringLiteral("StartupOptions.Captions"));
    PrepareDialog(this);
    QDialog::showEvent(event);
}

void TStartupOptionsFrm::UpdateControls() {
    chStartMinimized->setChecked(PlayerIni().StartMinimized());
    seDelay->setValue(PlayerIni().StartupDelay());
}

// Call only after the dialog was accepted; it writes both values whether or not they changed.
void TStartupOptionsFrm::UpdateSettings() {
    PlayerIni().StartMinimized = chStartMinimized->isChecked();
    PlayerIni().StartupDelay = seDelay->value();
}

} // namespace kx
