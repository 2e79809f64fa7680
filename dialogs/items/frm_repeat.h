#pragma once
// "TrackList Repeat Protection": for how many minutes the track lists keep
// the same artist, track and album from playing again. Reads and writes the
// player settings itself (OK writes, Cancel does not). Modal, made per use.
// Main thread only.

#include <QtWidgets/QDialog>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kx {

class TPlayerIni;

// The six values of the dialog; minutes within 0 ... 20160.
struct TTrackListRepeat {
    static constexpr int kMaxMinutes = 20160;
    bool Artist = false, Track = false, Album = false;
    int ArtistMinutes = 0, TrackMinutes = 0, AlbumMinutes = 0;

    static TTrackListRepeat From(const TPlayerIni& ini); // minutes clamped
    void WriteTo(TPlayerIni& ini) const;
    bool operator==(const TTrackListRepeat&) const = default;
};

class TfrmRepeat : public QDialog {
public:
    explicit TfrmRepeat(QWidget* owner = nullptr);
    void Load(const TTrackListRepeat& v);
    TTrackListRepeat Values() const;
    // Opens the preset menu below row's minutes box (0 artist, 1 track, 2 album).
    void PresetButtonClick(int row);
    void ApplyPreset(int row, int minutes);
    void UpdateLabels();

    QCheckBox* cbRow[3];
    QSpinBox* seRow[3];
    QToolButton* btRow[3];
    QLabel* lbRow[3]; // the duration label
    QMenu* pmPresets;
    QPushButton *btOK, *btCancel;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int FPresetRow = 0;
};

// Shows the dialog on PlayerIni(); OK writes the six values.
void ShowTrackListRepeatDialog(QWidget* owner = nullptr);

} // namespace kx
