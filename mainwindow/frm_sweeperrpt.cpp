#include "mainwindow/frm_sweeperrpt.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_text.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace kx {

TSweeperRepeat TSweeperRepeat::From(const TPlayerIni& ini) {
    TSweeperRepeat r;
    r.NoRepeatArtist = ini.SwDoNotRepeatArtist();
    r.ArtistMinutes = std::clamp(int(ini.SwDoNotRepeatArtistTime()), 0, kMaxMinutes);
    r.NoRepeatTrack = ini.SwDoNotRepeatTrack();
    r.TrackMinutes = std::clamp(int(ini.SwDoNotRepeatTrackTime()), 0, kMaxMinutes);
    return r;
}

void TSweeperRepeat::WriteTo(TPlayerIni& ini) const {
    ini.SwDoNotRepeatArtist = NoRepeatArtist;
    ini.SwDoNotRepeatArtistTime = ArtistMinutes;
    ini.SwDoNotRepeatTrack = NoRepeatTrack;
    ini.SwDoNotRepeatTrackTime = TrackMinutes;
}

namespace {

QSpinBox* MinutesBox(QWidget* parent, const char* name) {
    auto* b = new QSpinBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setRange(0, TSweeperRepeat::kMaxMinutes);
    b->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return b;
}

QLabel* Named(QLabel* l, const char* name) {
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

TSweeperRptFrm::TSweeperRptFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("SweeperRptFrm"));
    setWindowTitle(QStringLiteral("Sweeper repeat protection"));

    cbNoRptArtist = new QCheckBox(QStringLiteral("Do not repeat artist for:"), this);
    cbNoRptArtist->setObjectName(QStringLiteral("cbNoRptArtist"));
    uNoRptArt = MinutesBox(this, "uNoRptArt");
    Edit7Button = new QToolButton(this);
    Edit7Button->setObjectName(QStringLiteral("Edit7Button"));
    Edit7Button->setArrowType(Qt::DownArrow);
    Label8 = Named(new QLabel(this), "Label8");
    Label8->hide();
    cbNoRptTrack = new QCheckBox(QStringLiteral("Do not repeat track for:"), this);
    cbNoRptTrack->setObjectName(QStringLiteral("cbNoRptTrack"));
    uNoRptTrack = MinutesBox(this, "uNoRptTrack");
    Edit4Button = new QToolButton(this);
    Edit4Button->setObjectName(QStringLiteral("Edit4Button"));
    Edit4Button->setArrowType(Qt::DownArrow);
    Label13 = Named(new QLabel(this), "Label13");
    Label13->hide();

    pmInterval = new QMenu(this);
    pmInterval->setObjectName(QStringLiteral("pmInterval"));
    for (const TIntervalPreset& p : kIntervalPresets) {
        QAction* a = pmInterval->addAction(QString::fromLatin1(p.Caption));
        a->setData(p.Minutes);
        connect(a, &QAction::triggered, this, [this, m = p.Minutes] { ApplyPreset(FPresetForArtist, m); });
    }

    btHelp = new QPushButton(QStringLiteral("?"), this);
    btHelp->setObjectName(QStringLiteral("btHelp"));

    auto* grid = new QGridLayout;
    grid->addWidget(cbNoRptArtist, 0, 0);
    grid->addWidget(uNoRptArt, 0, 1);
    grid->addWidget(Edit7Button, 0, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("min"), this), "Label7"), 0, 3);
    grid->addWidget(Label8, 1, 1, 1, 3);
    grid->addWidget(cbNoRptTrack, 2, 0);
    grid->addWidget(uNoRptTrack, 2, 1);
    grid->addWidget(Edit4Button, 2, 2);
    grid->addWidget(Named(new QLabel(QStringLiteral("min"), this), "Label12"), 2, 3);
    grid->addWidget(Label13, 3, 1, 1, 3);
    QHBoxLayout* buttons = OkCancelRow(this, Button1, Button2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->insertWidget(0, btHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(400, 170);
    if (owner) move(owner->geometry().center() - rect().center());

    connect(uNoRptArt, &QSpinBox::valueChanged, this, [this] { MinutesToDurationLabel(uNoRptArt, Label8); });
    connect(uNoRptTrack, &QSpinBox::valueChanged, this, [this] { MinutesToDurationLabel(uNoRptTrack, Label13); });
    connect(Edit7Button, &QToolButton::clicked, this, [this] { IntervalButtonClick(true); });
    connect(Edit4Button, &QToolButton::clicked, this, [this] { IntervalButtonClick(false); });
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/sweepers.htm")); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TSweeperRptFrm::Load(const TSweeperRepeat& v) {
    cbNoRptArtist->setChecked(v.NoRepeatArtist);
    uNoRptArt->setValue(v.ArtistMinutes);
    cbNoRptTrack->setChecked(v.NoRepeatTrack);
    uNoRptTrack->setValue(v.TrackMinutes);
    UpdateLabels();
}

TSweeperRepeat TSweeperRptFrm::Values() const {
    uNoRptArt->interpretText();
    uNoRptTrack->interpretText();
    TSweeperRepeat v;
    v.NoRepeatArtist = cbNoRptArtist->isChecked();
    v.ArtistMinutes = uNoRptArt->value();
    v.NoRepeatTrack = cbNoRptTrack->isChecked();
    v.TrackMinutes = uNoRptTrack->value();
    return v;
}

void TSweeperRptFrm::ApplyPreset(bool artist, int minutes) {
    (artist ? uNoRptArt : uNoRptTrack)->setValue(minutes);
    UpdateLabels();
}

void TSweeperRptFrm::IntervalButtonClick(bool artist) {
    FPresetForArtist = artist;
    PopupMenuBelow(artist ? static_cast<QWidget*>(uNoRptArt) : uNoRptTrack, pmInterval);
}

void TSweeperRptFrm::UpdateLabels() {
    MinutesToDurationLabel(uNoRptArt, Label8);
    MinutesToDurationLabel(uNoRptTrack, Label13);
}

void TSweeperRptFrm::showEvent(QShowEvent* event) {
    TranslateWindow(this, QStringLiteral("TrackListRepeat.Captions"));
    PrepareDialog(this);
    UpdateLabels();
    QDialog::showEvent(event);
}

void ShowSweeperRepeatDialog(QWidget* owner) {
    TModalDialog<TSweeperRptFrm> d(owner);
    d->Load(TSweeperRepeat::From(PlayerIni()));
    if (d.exec() == QDialog::Accepted) d->Values().WriteTo(PlayerIni());
}

} // namespace kx
