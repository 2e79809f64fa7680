/*
 * Edits three on/off rules and their minutes in a modal form and copies them to and from the
 * player settings. From reads the settings, Load fills the widgets, and after OK Values and
 * WriteTo carry them back. Row 0 is the artist, 1 the track and 2 the album in the widget arrays,
 * the captions and both copy methods, so their order must stay the same. The rows share one preset
 * menu; FPresetRow holds the row it was opened for.
 */
#include "dialogs/items/frm_repeat.h"

#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_text.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace kx {

namespace {
// Used on reading, loading and writing, so a stored 50000 becomes 20160 and -5 becomes 0 whichever
// way it comes in.
int Clamp(int m) {
    return std::clamp(m, 0, TTrackListRepeat::kMaxMinutes);
}
} // namespace

TTrackListRepeat TTrackListRepeat::From(const TPlayerIni& ini) {
    TTrackListRepeat r;
    r.Artist = ini.DoNotRepeatArtist();
    r.ArtistMinutes = Clamp(ini.DoNotRepeatArtistTime());
    r.Track = ini.DoNotRepeatTrack();
    r.TrackMinutes = Clamp(ini.DoNotRepeatTrackTime());
    r.Album = ini.DoNotRepeatAlbum();
    r.AlbumMinutes = Clamp(ini.DoNotRepeatAlbumTime());
    return r;
}

// Clamps again because the fields are public and a caller may have filled them without From.
void TTrackListRepeat::WriteTo(TPlayerIni& ini) const {
    ini.DoNotRepeatArtist = Artist;
    ini.DoNotRepeatArtistTime = Clamp(ArtistMinutes);
    ini.DoNotRepeatTrack = Track;
    ini.DoNotRepeatTrackTime = Clamp(TrackMinutes);
    ini.DoNotRepeatAlbum = Album;
    ini.DoNotRepeatAlbumTime = Clamp(AlbumMinutes);
}

TfrmRepeat::TfrmRepeat(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmRepeat"));
    setWindowTitle(QStringLiteral("TrackList Repeat Protection"));
    static const char* const captions[3] = {"Do not repeat artist for:", "Do not repeat track for:",
                                            "Do not repeat album for:"};
    static const char* const names[3] = {"Artist", "Track", "Album"};
    pmPresets = new QMenu(this);
    pmPresets->setObjectName(QStringLiteral("pmPresets"));
    for (const TIntervalPreset& p : kIntervalPresets) {
        QAction* a = pmPresets->addAction(QString::fromLatin1(p.Caption));
        a->setData(p.Minutes);
        // The minutes are captured by value when the menu is built, but FPresetRow is read when
        // the action fires, which lets one menu serve all three rows.
        connect(a, &QAction::triggered, this, [this, m = p.Minutes] { ApplyPreset(FPresetRow, m); });
    }
    auto* grid = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        const QString n = QLatin1String(names[i]);
        cbRow[i] = new QCheckBox(QLatin1String(captions[i]), this);
        cbRow[i]->setObjectName(QStringLiteral("cbNoRpt") + n);
        seRow[i] = new QSpinBox(this);
        seRow[i]->setObjectName(QStringLiteral("se") + n);
        seRow[i]->setRange(0, TTrackListRepeat::kMaxMinutes);
        seRow[i]->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        btRow[i] = new QToolButton(this);
        btRow[i]->setObjectName(QStringLiteral("bt") + n);
        btRow[i]->setArrowType(Qt::DownArrow);
        lbRow[i] = new QLabel(this);
        lbRow[i]->setObjectName(QStringLiteral("lb") + n);
        auto* unit = new QLabel(QStringLiteral("min"), this);
        unit->setObjectName(QStringLiteral("lbUnit") + n);
        grid->addWidget(cbRow[i], i * 2, 0);
        grid->addWidget(seRow[i], i * 2, 1);
        grid->addWidget(btRow[i], i * 2, 2);
        grid->addWidget(unit, i * 2, 3);
        grid->addWidget(lbRow[i], i * 2 + 1, 1, 1, 3);
        connect(seRow[i], &QSpinBox::valueChanged, this, [this, i] { MinutesToDurationLabel(seRow[i], lbRow[i]); });
        connect(btRow[i], &QToolButton::clicked, this, [this, i] { PresetButtonClick(i); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(grid);
    layout->addLayout(OkCancelRow(this, btOK, btCancel));
    // The names the language file's section uses (shared with the sweeper dialog).
    btOK->setObjectName(QStringLiteral("Button1"));
    btCancel->setObjectName(QStringLiteral("Button2"));
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Must come before the move, which subtracts half of this dialog's own size to centre it on
    // the owner.
    adjustSize();
    if (owner) move(owner->geometry().center() - rect().center());
}

void TfrmRepeat::Load(const TTrackListRepeat& v) {
    const bool on[3] = {v.Artist, v.Track, v.Album};
    const int m[3] = {v.ArtistMinutes, v.TrackMinutes, v.AlbumMinutes};
    for (int i = 0; i < 3; ++i) {
        cbRow[i]->setChecked(on[i]);
        seRow[i]->setValue(Clamp(m[i]));
    }
    // setValue emits nothing when the value stays the same. A new box holds 0, so loading 0
    // minutes would leave its label blank without this call.
    UpdateLabels();
}

TTrackListRepeat TfrmRepeat::Values() const {
    // Takes over text still being typed, so the values do not depend on the box having lost the
    // focus.
    for (QSpinBox* s : seRow) s->interpretText();
    TTrackListRepeat v;
    v.Artist = cbRow[0]->isChecked();
    v.Track = cbRow[1]->isChecked();
    v.Album = cbRow[2]->isChecked();
    v.ArtistMinutes = seRow[0]->value();
    v.TrackMinutes = seRow[1]->value();
    v.AlbumMinutes = seRow[2]->value();
    return v;
}

void TfrmRepeat::PresetButtonClick(int row) {
    // Stored before the menu opens, because the menu actions read it to find their target.
    FPresetRow = std::clamp(row, 0, 2);
    PopupMenuBelow(seRow[FPresetRow], pmPresets);
}

void TfrmRepeat::ApplyPreset(int row, int minutes) {
    seRow[std::clamp(row, 0, 2)]->setValue(minutes);
    UpdateLabels();
}

void TfrmRepeat::UpdateLabels() {
    for (int i = 0; i < 3; ++i) MinutesToDurationLabel(seRow[i], lbRow[i]);
}

void TfrmRepeat::showEvent(QShowEvent* e) {
    TranslateWindow(this, QStringLiteral("TrackListRepeat.Captions"));
    PrepareDialog(this);
    // After the translation, so that the duration texts are the last ones written to the labels.
    UpdateLabels();
    QDialog::showEvent(e);
}

void ShowTrackListRepeatDialog(QWidget* owner) {
    TModalDialog<TfrmRepeat> d(owner);
    d->Load(TTrackListRepeat::From(PlayerIni()));
    // OK writes all six values, even untouched ones: a stored 50000 is replaced by 20160. Cancel
    // leaves it as it was.
    if (d.exec() == QDialog::Accepted) d->Values().WriteTo(PlayerIni());
}

} // namespace kx
