#pragma once
// TSweeperRptFrm ("Sweeper repeat protection"): for how long the same artist
// and the same track may not be used again as a sweeper; program-wide
// settings of the player. Modal, made per use. Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kx {

class TPlayerIni;

// The four values of the dialog.
struct TSweeperRepeat {
    static constexpr int kMaxMinutes = 20160;
    bool NoRepeatArtist = false;
    int ArtistMinutes = 0;
    bool NoRepeatTrack = true;
    int TrackMinutes = 360;

    static TSweeperRepeat From(const TPlayerIni& ini); // minutes clamped to 0..20160
    void WriteTo(TPlayerIni& ini) const;
};

class TSweeperRptFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSweeperRptFrm(QWidget* owner = nullptr);

    void Load(const TSweeperRepeat& values);
    TSweeperRepeat Values() const;
    // Chooses preset minutes for the artist (artist true) or track time.
    void ApplyPreset(bool artist, int minutes);

    QCheckBox* cbNoRptArtist = nullptr;
    QSpinBox* uNoRptArt = nullptr; // the edit Edit7 with its up-down control
    QToolButton* Edit7Button = nullptr;
    QLabel* Label8 = nullptr;
    QCheckBox* cbNoRptTrack = nullptr;
    QSpinBox* uNoRptTrack = nullptr; // Edit4
    QToolButton* Edit4Button = nullptr;
    QLabel* Label13 = nullptr;
    QMenu* pmInterval = nullptr; // its items' data: the minutes
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *btHelp = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

public:
    // Opens pmInterval below the edit whose button was pressed.
    void IntervalButtonClick(bool artist);
    void UpdateLabels();

private:
    bool FPresetForArtist = true;
};

// Shows the dialog on PlayerIni() (without owner when owner is null); OK
// writes the four values into it in memory, Cancel changes nothing.
void ShowSweeperRepeatDialog(QWidget* owner = nullptr);

} // namespace kx
