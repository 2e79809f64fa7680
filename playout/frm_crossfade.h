#pragma once
// The "Crossfades" window: the fade-in, mix and fade-out rules of the track
// categories. Music (category 1, with the profile's MixThreshold as its
// detection threshold) has a group of its own that is written back when the
// window closes, in any way; every other category (2 and up) is chosen from
// a list, and each change of its controls is written at once.
//
// Detection thresholds are stored as linear amplitudes and shown in dB with
// one decimal; a stored value outside 0.0001 … 1000 (−80 … +60 dB) is
// clamped, and the clamped value stored, when it is shown.
//
// TCrossfadeLogic reads and writes the profile and needs no display;
// TCrossfadeFrm shows it. One window at a time, modeless, freed on close.
// Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kx {

class TPlaylist;
class TProfile;
class TPlFileType;

class TCrossfadeLogic {
public:
    // The category controls' Tag: which setting of the chosen category a
    // control writes.
    enum TField {
        ftIsMix = 1,
        ftIsFadeOut = 2,
        ftMix = 3,
        ftFadeOut = 4,
        ftDoNotMix = 5,
        ftIsFadeIn = 6,
        ftFadeIn = 7,
        ftOverrideMix = 8,
        ftMixPointDetect = 9,
        ftMixPointThreshold = 10,
        ftStartFadeoutOnMix = 11,
    };

    static constexpr double kMinThreshold = 0.0001; // −80 dB
    static constexpr double kMaxThreshold = 1000;   // +60 dB

    // What the controls of one group show. Times in seconds, the threshold
    // in dB (one decimal).
    struct TValues {
        bool IsFadeIn = false;
        double FadeIn = 0;
        bool IsMix = false;
        double Mix = 0;
        bool MixPointDetect = false;
        double ThresholdDb = 0;
        bool IsFadeOut = false;
        double FadeOut = 0;
        bool StartFadeoutOnMix = false;
        bool DoNotMix = false; // categories only
        double OverrideMix = 0;
    };

    explicit TCrossfadeLogic(TProfile& profile);

    // The threshold as shown: the stored value clamped to 0.0001 … 1000
    // (an unreadable value counts as the lowest), the clamped value left in
    // linear, and its dB rounded to one decimal.
    static double ThresholdToDb(double& linear);
    static double DbToThreshold(double dB);

    // The names of categories 2 … last, in list order.
    QStringList CategoryNames() const;
    // The category of list entry i (category i + 2), null when there is none.
    TPlFileType* Category(int listIndex) const;
    // List entry i's colours: its own or the profile's playlist background
    // and main font colour.
    QColor CategoryBackground(int listIndex) const;
    QColor CategoryText(int listIndex) const;
    QColor ListBackground() const;

    // Music: category 1 and the profile's MixThreshold (clamped and stored
    // back when out of range). Save writes all of it.
    TValues LoadMusic();
    void SaveMusic(const TValues& v);
    // List entry i's values (its threshold clamped and stored back); the
    // defaults when there is no such category.
    TValues LoadCategory(int listIndex);
    // Writes one setting of list entry i: booleans as 0 / 1, times in
    // seconds, the threshold in dB. False when there is no such category or
    // no such field.
    bool WriteCategoryField(int listIndex, int tag, double value);

private:
    TProfile& FProfile;
};

class TCrossfadeFrm : public QDialog {
public:
    // pl: the controller of the playing list, renumbered on OK (may be null).
    // editTypes: opens the settings window on its page of track categories.
    TCrossfadeFrm(TPlaylist* pl, std::function<void()> editTypes, QWidget* owner = nullptr);
    ~TCrossfadeFrm() override;

    TCrossfadeLogic& Logic() { return FLogic; }

    // The music group.
    QGroupBox* gbMusic;
    QCheckBox* cbmusfadein;
    QDoubleSpinBox* musin;
    QCheckBox* cbmusmix;
    QDoubleSpinBox* musmix;
    QCheckBox* chDetectMix;
    QDoubleSpinBox* uMixThreshold;
    QCheckBox* cbmusfade;
    QDoubleSpinBox* musfade;
    QCheckBox* chFadeOutOnMix;
    QLabel *lbMusSec1, *lbMusSec2, *lbMusSec3, *lbMusDb;
    // The category group.
    QGroupBox* gbFileTypes;
    QComboBox* cbFileType;
    QPushButton* btnEditTypes;
    QCheckBox* cbjinfadein;
    QDoubleSpinBox* jinfadein;
    QCheckBox* cbjinmix;
    QDoubleSpinBox* jinmix;
    QCheckBox* chFTDetectMix;
    QDoubleSpinBox* uFTMixThreshold;
    QCheckBox* cbjinfade;
    QDoubleSpinBox* jinfade;
    QCheckBox* chFTFadeOutOnMix;
    QCheckBox* chFileTypeOverrideMix;
    QDoubleSpinBox* flOverrideMix;
    QLabel *lbFTSec1, *lbFTSec2, *lbFTSec3, *lbFTSec4, *lbFTDb;
    // "?" and "OK".
    QPushButton* Button1;
    QPushButton* Button2;

    // Opens a help topic (the program's help file and "::/crossfades.htm").
    std::function<void(const QString& topic)> OpenHelp;

    // Set while a category's values are loaded into the controls: nothing
    // is written back meanwhile.
    bool SkipFTUpdate = false;

    // Fills the list again and chooses its first entry.
    void FillFileTypes();
    // Loads list entry i into the category controls.
    void SelectFileType(int listIndex);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The one handler of the category controls: the sender's Tag says what
    // it writes.
    void FTUpdate(QObject* sender);
    void LoadMusic();
    void SaveMusic();
    void CopyMusicCaptions();
    void OkClick();

    TCrossfadeLogic FLogic;
    TPlaylist* FPlaylist;
    std::function<void()> FEditTypes;
    // The music group holds the profile's values (from the first show on);
    // before that there is nothing to write back.
    bool FMusicLoaded = false;
};

// Creates the window on first use and shows it; later calls bring the
// existing window to the front.
TCrossfadeFrm* ShowCrossfadeSettings(TPlaylist* pl, std::function<void()> editTypes, QWidget* owner);
// The window while it exists, else null.
TCrossfadeFrm* CrossfadeFrm();

} // namespace kx
