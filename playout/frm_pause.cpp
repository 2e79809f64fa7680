/*
 * Asks for a pause length and a broadcast title and turns the length into an item text such as
 * "pause #90". ShowTimedPauseDialog drives the sequence: Load seeds the fields from an existing
 * item, the modal loop runs, and ItemText and Title are read only after OK. PauseSeconds on the
 * way in and ItemText on the way out clamp to the same limits.
 */
#include "playout/frm_pause.h"

#include "foundation/ov_translate.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_tokens.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <algorithm>

namespace kx {

TTimedPauseFrm::TTimedPauseFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TimedPauseFrm"));
    setWindowTitle(QStringLiteral("Timed pause"));

    Label1 = new QLabel(QStringLiteral("Enter duration"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit2 = new QSpinBox(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setRange(kMinSeconds, kMaxSeconds);
    Edit2->setValue(kMinSeconds);
    Edit2->setAlignment(Qt::AlignRight);
    Edit2->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Label2 = new QLabel(QStringLiteral("sec"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("Set broadcast title:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Label1->setBuddy(Edit2);
    Label3->setBuddy(Edit1);

    auto* duration = new QHBoxLayout;
    duration->addWidget(Edit2, 1);
    duration->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(duration);
    layout->addWidget(Label3);
    layout->addWidget(Edit1);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // The title bar shows the whole caption.
    resize(std::max(179, WholeCaptionWidth(this, windowTitle())), 144);
    // Must follow resize, because rect().center() depends on the final size. For a 179 by 144
    // dialog and an owner centred at (500, 300), the top left corner goes to (411, 229).
    if (owner) move(owner->geometry().center() - rect().center());
}

int TTimedPauseFrm::PauseSeconds(const QString& item) {
    // The parsed value is in milliseconds: "pause #90" gives 90000 and so 90. Less than a second
    // divides to 0 and is raised to 1. Clamping in 64 bits comes before the cast, so a huge value
    // cannot wrap.
    const int64_t seconds = ParseDurationParam(item) / 1000;
    return int(std::clamp<int64_t>(seconds, kMinSeconds, kMaxSeconds));
}

void TTimedPauseFrm::Load(const QString& existing, const QString& existingTitle) {
    // No existing item means a new pause: the fields keep their starting values and existingTitle
    // is ignored as well.
    if (existing.isEmpty()) return;
    Edit2->setValue(PauseSeconds(existing));
    Edit1->setText(existingTitle);
}

QString TTimedPauseFrm::ItemText() const {
    // A number typed but not yet taken by the field counts, kept in range.
    bool ok = false;
    // An empty or non-numeric field leaves ok false, and the spin box's own value is used instead.
    // A typed 0 gives "pause #1".
    const qlonglong typed = Edit2->text().trimmed().toLongLong(&ok);
    const int seconds = ok ? int(std::clamp<qlonglong>(typed, kMinSeconds, kMaxSeconds)) : Edit2->value();
    return QStringLiteral("pause #%1").arg(seconds);
}

QString TTimedPauseFrm::Title() const {
    return Edit1->text();
}

void TTimedPauseFrm::showEvent(QShowEvent* event) {
    ApplySystemDialogFont(this);
    TranslateWindow(this, QStringLiteral("AddPause.Captions"));
    QDialog::showEvent(event);
}

bool ShowTimedPauseDialog(QString& item, QString& title, const QString& existing,
                          const QString& existingTitle, QWidget* owner) {
    // Clearing comes before Load, so existing and existingTitle must not refer to the same strings
    // as item and title. After Cancel both outputs stay empty.
    item.clear();
    title.clear();
    TModalDialog<TTimedPauseFrm> d(owner);
    d->Load(existing, existingTitle);
    if (d.exec() != QDialog::Accepted) return false;
    item = d->ItemText();
    title = d->Title();
    return true;
}

} // namespace kx
