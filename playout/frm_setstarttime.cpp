/*
 * Asks for the start time used in calculations and whether they run continuously. Times are kept
 * as fractions of a day, so 0.5 is noon. ShowSetStartTimeDialog calls Prepare before the dialog
 * runs and Choice after OK, and stores the chosen time for the next opening.
 */
#include "playout/frm_setstarttime.h"

#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>

#include <cmath>

namespace kx {

namespace {

// Shared by all openings of the dialog and empty until Prepare first runs or after a reset.
std::optional<double>& Remembered() {
    static std::optional<double> time;
    return time;
}

constexpr double kDayMs = 86400000.0;

// Rounding absorbs the error of fractions such as 1/24. The remainder turns a full day, 1.0, into
// 00:00, because QTime has no valid time at 86400000 ms.
QTime TimeOfDay(double fraction) {
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(fraction * kDayMs) % 86400000));
}

} // namespace

// Always moves on to the following hour: 14:00 and 14:59 both give 15/24 = 0.625. From 23:00 it
// gives 0.0, midnight, rather than 1.0.
double NextFullHour(const QDateTime& now) {
    const int hour = now.time().hour();
    return hour == 23 ? 0.0 : (hour + 1) / 24.0;
}

std::optional<double> RememberedStartTime() {
    return Remembered();
}

void ForgetRememberedStartTime() {
    Remembered().reset();
}

TfrmSetStartTime::TfrmSetStartTime(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSetStartTime"));
    setWindowTitle(QStringLiteral("Start time"));

    Label1 = new QLabel(QStringLiteral("Set start time for track:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    DateTimePicker1 = new QTimeEdit(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    Label1->setBuddy(DateTimePicker1);
    chContinuous = new QCheckBox(QStringLiteral("Continuous calculation"), this);
    chContinuous->setObjectName(QStringLiteral("chContinuous"));
    Label2 = new QLabel(
        QStringLiteral(
            "Note: start time used for calculation purposes only, this will not start the playback."),
        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(DateTimePicker1);
    layout->addWidget(chContinuous);
    layout->addWidget(Label2);
    layout->addStretch();
    layout->addLayout(buttons);

    // A continuous calculation counts from the playing row: no time to pick.
    connect(chContinuous, &QCheckBox::toggled, this, [this](bool on) { DateTimePicker1->setEnabled(!on); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    resize(197, 173);
    if (owner) move(owner->geometry().center() - rect().center());
}

void TfrmSetStartTime::Prepare(const QDateTime& now) {
    // The proposal is stored at once, so after a cancel the same time is offered again until
    // ForgetRememberedStartTime is called, even if that hour has passed.
    if (!Remembered()) Remembered() = NextFullHour(now);
    DateTimePicker1->setTime(TimeOfDay(*Remembered()));
    chContinuous->setChecked(Profile().ContinuousStartTime());
    // toggled fires only when the box changes, so the time field is set here to match in either
    // case.
    DateTimePicker1->setEnabled(!chContinuous->isChecked());
}

TStartTimeChoice TfrmSetStartTime::Choice() const {
    // Takes in digits still being typed, which time() might not reflect yet. 15:00:00 then gives
    // 54000000 / 86400000 = 0.625.
    DateTimePicker1->interpretText();
    return {DateTimePicker1->time().msecsSinceStartOfDay() / kDayMs, chContinuous->isChecked()};
}

void TfrmSetStartTime::showEvent(QShowEvent* event) {
    ApplySystemDialogFont(this);
    TranslateWindow(this, QStringLiteral("StartTime.Captions"));
    QDialog::showEvent(event);
}

std::optional<TStartTimeChoice> ShowSetStartTimeDialog(QWidget* owner) {
    TModalDialog<TfrmSetStartTime> d(owner);
    d->Prepare(GetStationNow());
    // A cancel leaves the remembered time as it was and returns nothing.
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    const TStartTimeChoice c = d->Choice();
    // Only the time is kept here; the continuous flag goes back to the caller in the result.
    Remembered() = c.Time;
    return c;
}

} // namespace kx
