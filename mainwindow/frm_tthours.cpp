#include "mainwindow/frm_tthours.h"

#include "foundation/ov_schedule.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_utils.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <vector>

namespace kx {

QString NormalizedHours(const QString& hours) {
    return hours.size() == kHourCount ? hours : QString(kHourCount, u'0');
}

bool HoursMinutesValid(const QString& minutes) {
    std::vector<int> values;
    return ParseMinuteList(minutes, values);
}

void THoursLogic::SetControlsFromString(const QString& hours) {
    for (int i = 0; i < kHourCount && i < hours.size(); ++i)
        if (hours[i] == u'1') HourOn[size_t(i)] = true;
}

QString THoursLogic::GetStringFromControls() const {
    QString s;
    for (bool on : HourOn) s += on ? u'1' : u'0';
    return s;
}

THoursFrm::THoursFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("HoursFrm"));
    setWindowTitle(QStringLiteral("Hours"));

    auto* grid = new QGridLayout;
    for (int h = 0; h < kHourCount; ++h) {
        auto* box = new QCheckBox(QString::number(h), this);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(h + 1));
        HourBoxes[size_t(h)] = box;
        grid->addWidget(box, h / 6, h % 6);
    }
    CheckBox25 = new QCheckBox(QStringLiteral("All"), this);
    CheckBox25->setObjectName(QStringLiteral("CheckBox25"));
    QFont bold = CheckBox25->font();
    bold.setBold(true);
    CheckBox25->setFont(bold);
    grid->addWidget(CheckBox25, 4, 0, 1, 6);

    lbMinutes = new QLabel(QStringLiteral("Minutes"), this);
    lbMinutes->setObjectName(QStringLiteral("lbMinutes"));
    edMinutes = new QLineEdit(QStringLiteral("0"), this);
    edMinutes->setObjectName(QStringLiteral("edMinutes"));
    edMinutes->setToolTip(QStringLiteral("E.g. 10 or 5, 15, 35"));
    lbMinutes->setBuddy(edMinutes);
    Label3 = new QLabel(QStringLiteral("Second"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Edit2 = new QLineEdit(QStringLiteral("0"), this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Label3->setBuddy(Edit2);
    // The up-down arrows beside the second: they step the typed value
    // within 0..59, while a typed text is kept as it stands.
    UpDown2 = new QSpinBox(this);
    UpDown2->setObjectName(QStringLiteral("UpDown2"));
    UpDown2->setRange(0, 59);
    UpDown2->setFixedWidth(UpDown2->sizeHint().height());
    UpDown2->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
    UpDown2->setFocusPolicy(Qt::NoFocus);

    Button3 = new QPushButton(QStringLiteral("?"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->hide();

    auto* times = new QGridLayout;
    times->addWidget(lbMinutes, 0, 0);
    times->addWidget(edMinutes, 0, 1, 1, 2);
    times->addWidget(Label3, 1, 0);
    times->addWidget(Edit2, 1, 1);
    times->addWidget(UpDown2, 1, 2);
    QHBoxLayout* buttons = OkCancelRow(this, Button1, Button2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->insertWidget(0, Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(times);
    layout->addStretch(1);
    layout->addLayout(buttons);

    ShowError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };

    connect(CheckBox25, &QCheckBox::clicked, this, [this](bool on) {
        for (QCheckBox* b : HourBoxes) b->setChecked(on);
    });
    connect(UpDown2, &QSpinBox::valueChanged, this, [this](int v) { Edit2->setText(QString::number(v)); });
    connect(Edit2, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        if (ok && v >= 0 && v <= 59) {
            const QSignalBlocker block(UpDown2);
            UpDown2->setValue(v);
        }
    });
    connect(Button1, &QPushButton::clicked, this, &THoursFrm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void THoursFrm::SetControlsFromString(const QString& hours) {
    THoursLogic l;
    l.SetControlsFromString(hours);
    for (int h = 0; h < kHourCount; ++h)
        if (l.HourOn[size_t(h)]) HourBoxes[size_t(h)]->setChecked(true);
}

QString THoursFrm::GetStringFromControls() const {
    THoursLogic l;
    for (int h = 0; h < kHourCount; ++h) l.HourOn[size_t(h)] = HourBoxes[size_t(h)]->isChecked();
    return l.GetStringFromControls();
}

void THoursFrm::Button1Click() {
    if (!HoursMinutesValid(edMinutes->text())) {
        if (ShowError) ShowError(LangStr(55));
        return;
    }
    accept();
}

void THoursFrm::showEvent(QShowEvent* event) {
    PrepareDialog(this);
    UpDown2->setFixedHeight(Edit2->sizeHint().height());
    QDialog::showEvent(event);
}

bool ShowHoursDialog(QWidget* owner, TSchedule& ev) {
    ev.Hours = NormalizedHours(ev.Hours);
    TModalDialog<THoursFrm> d(owner);
    d->edMinutes->setText(ev.Minutes);
    bool ok = false;
    const int second = ev.Seconds.trimmed().toInt(&ok);
    d->Edit2->setText(QString::number(ok ? second : 0));
    if (ok && second >= 0 && second <= 59) {
        const QSignalBlocker block(d->UpDown2);
        d->UpDown2->setValue(second);
    }
    d->SetControlsFromString(ev.Hours);
    if (d.exec() != QDialog::Accepted) return false;
    ev.Hours = d->GetStringFromControls();
    ev.Minutes = d->edMinutes->text();
    ev.Seconds = d->Edit2->text();
    return true;
}

} // namespace kx
