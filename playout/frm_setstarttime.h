#pragma once
// The "Start time" dialog: the time of day at which the selected playlist
// row is to start (for the start-time calculation only) and "Continuous
// calculation". The last time accepted is remembered for the program's run
// (midnight included); before the first, the next full hour is offered.
// Made for each call, modal, freed afterwards. Main thread only.

#include <QtCore/QDateTime>
#include <QtWidgets/QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace kx {

struct TStartTimeChoice {
    double Time = 0; // time of day as a fraction of a day
    bool Continuous = false;
};

class TfrmSetStartTime : public QDialog {
public:
    explicit TfrmSetStartTime(QWidget* owner = nullptr);

    // Sets the picker to the remembered time (the next full hour after now
    // when none is remembered) and the box to the profile's
    // ContinuousStartTime.
    void Prepare(const QDateTime& now);
    // The picked time and the box.
    TStartTimeChoice Choice() const;

    QLabel* Label1;
    QTimeEdit* DateTimePicker1;
    QCheckBox* chContinuous;
    QLabel* Label2;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;
};

// The time offered when none is remembered: the next full hour (0:00 after
// 23:00), as a fraction of a day.
double NextFullHour(const QDateTime& now);
// The time last accepted; none before the first.
std::optional<double> RememberedStartTime();
void ForgetRememberedStartTime();

// Shows the dialog; on OK remembers and returns the choice, on Cancel none.
std::optional<TStartTimeChoice> ShowSetStartTimeDialog(QWidget* owner);

} // namespace kx
