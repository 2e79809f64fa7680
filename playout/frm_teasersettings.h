#pragma once
// "Global Teaser Settings": the transition times and track exclusions every
// teaser uses, kept in the player settings in milliseconds and shown in
// seconds with one decimal. OK stores what is shown (seconds x 1000,
// rounded); a value within the limits that the operator did not change
// keeps its stored milliseconds (1234 ms shows as 1.2 s and stays 1234).
// The settings are saved with the player settings, not here.
// Made for each call, modal, freed afterwards. Main thread only.

#include <QtWidgets/QDialog>

#include <array>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace kx {

class TPlayerIni;

// The dialog's values without a display: the five times in seconds and the
// category exclusion.
struct TTeaserSettingsValues {
    enum { FadeIn, Mix, FadeOut, Short, Long, Count };
    // The dialog's upper limits in seconds (the lower ones are 0).
    static constexpr std::array<double, Count> kMaxSeconds{60, 60, 60, 600, 2000};

    std::array<int, Count> Ms{};
    bool ExcludeFileTypes = false;

    void Load(const TPlayerIni& ini);
    void Store(TPlayerIni& ini) const;
    // Seconds as shown -> milliseconds, rounded.
    static int ToMs(double seconds);
};

class TTeaserSettingsFrm : public QDialog {
public:
    explicit TTeaserSettingsFrm(QWidget* owner = nullptr);

    // Shows the values (seconds, clamped to the dialog's limits).
    void SetValues(const TTeaserSettingsValues& v);
    // The values as shown now; unchanged fields keep their milliseconds.
    TTeaserSettingsValues Values() const;

    QLabel* lbTransitions;
    QLabel* lbFadeIn;
    QDoubleSpinBox* uFadeIn;
    QLabel* lbMix;
    QDoubleSpinBox* uMix;
    QLabel* lbFadeOut;
    QDoubleSpinBox* uFadeOut;
    QLabel* lbExceptions;
    QLabel* lbShort;
    QDoubleSpinBox* uShort;
    QLabel* lbLong;
    QDoubleSpinBox* uLong;
    QCheckBox* chExcludeFT;
    QPushButton* btHelp;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::array<QDoubleSpinBox*, TTeaserSettingsValues::Count> Spins() const;
    TTeaserSettingsValues FLoaded;
    // The value each field showed after SetValues; -1 when the stored value
    // lay outside the limits (then what is shown is stored).
    std::array<double, TTeaserSettingsValues::Count> FShown{};
};

// Opens the dialog on the player settings; true when OK stored them.
bool ShowTeaserSettings(QWidget* owner);

} // namespace kx
