#pragma once
// THoursFrm ("Hours"): the hours mode of an event: on which hours of the
// day it runs, at which minutes of those hours and at which second. Modal,
// made per use. Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kx {

class TSchedule;

// The hours string: 24 characters, character N (from 1) "1" when hour N - 1
// is on, "0" otherwise.
constexpr int kHourCount = 24;
// An hours string that is not 24 characters long becomes 24 "0" characters.
QString NormalizedHours(const QString& hours);
// Checks the minutes text ("5, 15, 35"): each part an integer 0 to 59.
bool HoursMinutesValid(const QString& minutes);

// The dialog's state without a display.
class THoursLogic {
public:
    std::array<bool, kHourCount> HourOn{};
    // Checks the hour of each of the first 24 characters that is "1"; never
    // unchecks one.
    void SetControlsFromString(const QString& hours);
    QString GetStringFromControls() const;
    void SetAll(bool on) { HourOn.fill(on); }
};

class THoursFrm : public QDialog {
    Q_OBJECT
public:
    explicit THoursFrm(QWidget* owner = nullptr);

    void SetControlsFromString(const QString& hours);
    QString GetStringFromControls() const;

    std::array<QCheckBox*, kHourCount> HourBoxes{}; // CheckBox1 .. CheckBox24
    QCheckBox* CheckBox25 = nullptr;                 // "All"
    QLabel* lbMinutes = nullptr;
    QLineEdit* edMinutes = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit2 = nullptr; // the second as typed
    QSpinBox* UpDown2 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;

    // OK: refuses invalid minutes with the "Error" box and stays open.
    void Button1Click();
    // The error box (a window unless replaced).
    std::function<void(const QString& text)> ShowError;

protected:
    void showEvent(QShowEvent* event) override;
};

// The hours dialog on the event: an Hours value that is not 24 characters
// long is replaced by 24 "0" characters first (in ev, also when cancelled);
// the dialog gets Minutes, Seconds (0 when not an integer) and Hours; on OK
// Hours, Minutes and Seconds are written into ev and the result is true.
bool ShowHoursDialog(QWidget* owner, TSchedule& ev);

} // namespace kx
